// Every prefix of every fixture goes through every parser: nothing may crash or read out of
// bounds (run under ASan/UBSan), and whatever a prefix yields must be consistent with the frame.
#include "codec/ProfinetDCPParser.hpp"

#include "ProfinetCore/codec/Fixtures.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

namespace parser = ProfinetDCPParser;

// Lengths run from 0 to the full size inclusive, so the empty frame and the untouched fixture are
// both covered. The parsers are checked against one another: whenever a higher one yields a
// record, the envelope decoded from the same prefix has to exist and agree with it.
TEST(TruncationSweep, EveryPrefixParsesToNothingOrAConsistentRecord) {
    for (std::size_t index = 0; index < fixtures::allFrames().size(); ++index) {
        const auto& whole = fixtures::allFrames()[index];
        for (std::size_t length = 0; length <= whole.size(); ++length) {
            SCOPED_TRACE("fixture " + std::to_string(index) + ", " + std::to_string(length) +
                         " bytes");
            const std::span<const uint8_t> frame(whole.data(), length);
            const auto envelope = parser::ethernetEnvelope(frame);
            if (envelope) {
                // The offset may equal the length: the link header is complete and no payload byte
                // follows.
                EXPECT_LE(envelope->payloadOffset, length);
                EXPECT_EQ(parser::vlanID(frame), envelope->vlanID);
            }
            if (const auto header = parser::responseHeader(frame)) {
                // ASSERT rather than EXPECT, because the next lines dereference the envelope.
                ASSERT_TRUE(envelope);
                // With an untagged payload offset of 14, for example, a 23-byte prefix must give
                // no header and 24 is the shortest that may.
                EXPECT_GE(length, envelope->payloadOffset + 10);
                // In an Ethernet frame the source address follows the six-byte destination, hence
                // offset 6 and length 6.
                EXPECT_EQ(header->sourceMAC, parser::macText(frame.subspan(6, 6)));
            }
            if (const auto device = parser::parseIdentifyResponseFrame(frame, "eth1")) {
                ASSERT_TRUE(envelope);
                EXPECT_EQ(device->vlanID, envelope->vlanID);
                EXPECT_TRUE(device->hasSource(ProfinetDCPDiscoverySource::dcpIdentify));
                // Six two-digit octets and five separators make 17 characters.
                EXPECT_EQ(device->macAddress.size(), 17U);
            }
            if (const auto result =
                    parser::parseGetResponseFrame(frame, 1, "00:1b:1b:12:34:56", "eth1")) {
                EXPECT_EQ(result->targetMAC, "00:1b:1b:12:34:56");
            }
            // The parsers take the expected transaction id, so the Set and signal parsers are
            // tried with both. The Set-IP and signal results are dropped: those calls are there
            // for the memory checks alone.
            for (const uint32_t xid : {2U, 3U}) {
                if (const auto result =
                        parser::parseSetNameResponseFrame(frame, xid, "00:1b:1b:12:34:56")) {
                    if (result->success) {
                        // A success may carry no block error or an explicit zero; value_or folds
                        // the two together.
                        EXPECT_EQ(result->blockError.value_or(0), 0);
                    }
                    EXPECT_FALSE(result->message.empty());
                }
                (void)parser::parseSetIPResponseFrame(frame, xid, "00:1b:1b:12:34:56");
                (void)parser::parseSignalResponseFrame(frame, xid, "00:1b:1b:12:34:56");
            }
            if (const auto device = parser::parseLLDPFrame(frame, "eth1")) {
                ASSERT_TRUE(envelope);
                EXPECT_EQ(envelope->etherType, parser::lldpEtherType);
                EXPECT_TRUE(device->hasSource(ProfinetDCPDiscoverySource::lldp));
            }
            for (const auto& device : parser::parseARPFrame(frame, "eth1")) {
                ASSERT_TRUE(envelope);
                // An ARP packet for IPv4 over Ethernet has 8 fixed bytes and two pairs of a 6-byte
                // and a 4-byte address: 8 + 2 * 10 = 28.
                EXPECT_GE(length, envelope->payloadOffset + 28);
                EXPECT_TRUE(device.ipAddress.has_value());
            }
        }
    }
}

TEST(TruncationSweep, ShorterFramesNeverKnowMore) {
    // A prefix of an Identify response decodes a subset of the whole frame's blocks, in order:
    // every field a prefix sets has the value the whole frame gives it.
    for (const auto& whole :
         {fixtures::identifyResponseOddBlocks, fixtures::identifyResponsePriorityTagged}) {
        const auto full = parser::parseIdentifyResponseFrame(whole, "eth1");
        ASSERT_TRUE(full);
        for (std::size_t length = 0; length <= whole.size(); ++length) {
            const auto device =
                parser::parseIdentifyResponseFrame(std::span(whole).first(length), "eth1");
            if (!device) {
                continue;
            }
            // The guards make the comparison one-way. A field missing from the prefix is fine,
            // since its block may lie beyond the cut, but a field the whole frame lacks fails,
            // because a set optional never equals an empty one.
            if (device->deviceName) {
                EXPECT_EQ(device->deviceName, full->deviceName);
            }
            if (device->ipAddress) {
                EXPECT_EQ(device->ipAddress, full->ipAddress);
            }
            if (device->deviceType) {
                EXPECT_EQ(device->deviceType, full->deviceType);
            }
            if (device->deviceInstance) {
                EXPECT_EQ(device->deviceInstance, full->deviceInstance);
            }
        }
    }
}

} // namespace
} // namespace profinet
