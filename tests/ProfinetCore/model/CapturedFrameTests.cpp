#include "json/Json.hpp"
#include "model/ProfinetCapturedFrame.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

TEST(ProfinetCapturedFrame, JsonRoundTripCarriesBytesAsBase64) {
    const ProfinetCapturedFrame frame{dateFromSecondsSince1970(1.25), {0x01, 0x0e, 0xcf, 0x00, 0x00, 0x00}};
    const auto encoded = json::encode(frame);
    EXPECT_EQ(json::dump(encoded), R"({"bytes":"AQ7PAAAA","timestamp":1250})");
    EXPECT_EQ(json::decode<ProfinetCapturedFrame>(encoded).value(), frame);
    EXPECT_EQ(std::hash<ProfinetCapturedFrame>{}(frame),
              std::hash<ProfinetCapturedFrame>{}(*json::decode<ProfinetCapturedFrame>(encoded)));
    EXPECT_FALSE(json::decodeText<ProfinetCapturedFrame>(R"({"bytes":"***","timestamp":1})"));
    EXPECT_FALSE(json::decodeText<ProfinetCapturedFrame>(R"({"bytes":"AA=="})"));
}

} // namespace
} // namespace profinet
