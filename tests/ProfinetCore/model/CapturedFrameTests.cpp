/*
 * Checks that captured frames compare and hash by timestamp and bytes together, so a copy is found
 * in an unordered set and a changed frame is not.
 */
#include "model/ProfinetCapturedFrame.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <unordered_set>

namespace profinet {
namespace {

TEST(ProfinetCapturedFrame, EqualityAndHashingTakeTimeAndBytes) {
    const ProfinetCapturedFrame frame{dateFromSecondsSince1970(1.25),
                                      {0x01, 0x0e, 0xcf, 0x00, 0x00, 0x00}};
    const auto hash = [](const ProfinetCapturedFrame& value) {
        return std::hash<ProfinetCapturedFrame>{}(value);
    };
    const ProfinetCapturedFrame copy = frame;
    EXPECT_EQ(copy, frame);
    EXPECT_EQ(hash(copy), hash(frame));

    // Each variant makes one small change: a microsecond, the last byte, or an extra zero byte
    // that leaves the original bytes as a prefix.
    auto later = frame;
    later.timestamp += std::chrono::microseconds(1);
    auto otherByte = frame;
    otherByte.bytes.back() = 0x01;
    auto longer = frame;
    longer.bytes.push_back(0x00);
    std::unordered_set<ProfinetCapturedFrame> frames{frame};
    for (const auto& changed : {later, otherByte, longer}) {
        EXPECT_NE(changed, frame);
        // Hashes may collide in general; this holds for these fixed values.
        EXPECT_NE(hash(changed), hash(frame));
        EXPECT_FALSE(frames.contains(changed));
    }
    EXPECT_TRUE(frames.contains(copy));
}

} // namespace
} // namespace profinet
