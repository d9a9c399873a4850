#include "session/ProfinetFrameBurst.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace profinet {
namespace {

/// After which frames (counted from 1) a burst of `planned` frames rests.
std::vector<std::size_t> restsOf(std::size_t planned) {
    std::vector<std::size_t> rests;
    for (std::size_t written = 1; written <= planned; ++written) {
        if (ProfinetFrameBurst::restsAfter(written, planned)) {
            rests.push_back(written);
        }
    }
    return rests;
}

TEST(ProfinetFrameBurst, RestsAfterEvery32ndFrameButNeverAfterTheLast) {
    const struct {
        std::size_t planned;
        std::vector<std::size_t> rests;
    } cases[] = {
        {0, {}},    {1, {}},        {31, {}},
        {32, {}},   // the 32nd is the last: nothing follows to wait for
        {33, {32}}, // 33 directed Identify targets: one rest, between 32 and 33
        {40, {32}}, // the Identify burst of 38 VLANs, untagged and VLAN 0
        {64, {32}}, {65, {32, 64}}, {100, {32, 64, 96}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(restsOf(testCase.planned), testCase.rests) << testCase.planned << " planned";
    }
    EXPECT_EQ(ProfinetFrameBurst::rest, std::chrono::milliseconds(10));
}

} // namespace
} // namespace profinet
