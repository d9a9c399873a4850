/*
 * Checks the static parsers of ProfinetRPCService on byte records, taken from fixtures or written
 * out as hex, with no device or socket involved. Inventory filter, identification and I&M0 records
 * each go straight to their own parser. Port data takes two steps: parseRecordBlocks splits a
 * record at its block headers, then parsePDPortDataReal decodes one of the blocks. Results are
 * tl::expected values, so the tests look at either a parsed value or an exact error. The last test
 * feeds shortened records to all of these parsers.
 */
#include "rpc/ProfinetRPCService.hpp"

#include "ProfinetCore/rpc/RPCFixtures.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

using fixtures::hex;
namespace rpcFixtures = fixtures::rpc;
using Entry = ProfinetRPCInventoryEntry;

// The I&M0 record is the last 60 bytes of the RPC answer, so it is cut from the end and the length
// of the RPC headers before it does not matter. The answer must hold at least 60 bytes, otherwise
// the iterator arithmetic leaves the vector.
std::vector<uint8_t> recordOf(const std::vector<uint8_t>& answer) {
    return std::vector<uint8_t>(answer.end() - 60, answer.end());
}

TEST(RPCRecordParsers, FilterOfAStandardStackListsTheAccessPoint) {
    auto entries = ProfinetRPCService::parseInM0FilterRecord(rpcFixtures::filterAccessPointOnly);
    ASSERT_TRUE(entries) << entries.error().errorDescription();
    // Entry values run in the order API, slot, subslot, module ident, submodule ident.
    EXPECT_EQ(*entries, (std::vector<Entry>{{0, 0, 1, 0x0001010E, 1}}));
}

// The first 70 bytes of this fixture hold the two other blocks, so the parser has to walk past
// them to reach the block with all four entries. Taking the first usable block would give one
// entry, as the fallback test below shows.
TEST(RPCRecordParsers, FilterTakesTheSubmoduleBlockWhereverItStands) {
    auto entries = ProfinetRPCService::parseInM0FilterRecord(rpcFixtures::filterThreeBlocks);
    ASSERT_TRUE(entries) << entries.error().errorDescription();
    EXPECT_EQ(*entries, (std::vector<Entry>{{0, 0, 1, 0x0001010E, 1},
                                            {0, 0, 0x8000, 0x0001010E, 2},
                                            {0, 0, 0x8001, 0x0001010E, 3},
                                            {0, 1, 1, 0x21, 1}}));
}

TEST(RPCRecordParsers, FilterFallsBackToTheDeviceBlock) {
    // Only 0x0031 and 0x0032: the device representative is the list.
    std::vector<uint8_t> record(rpcFixtures::filterThreeBlocks.begin(),
                                rpcFixtures::filterThreeBlocks.begin() + 28 + 42);
    // The cut keeps a 28-byte block and the 42-byte block after it. The single entry comes from
    // the first of them; ParserFailures passes the 42-byte block alone and gets an
    // unsupported-record error.
    auto entries = ProfinetRPCService::parseInM0FilterRecord(record);
    ASSERT_TRUE(entries) << entries.error().errorDescription();
    EXPECT_EQ(*entries, (std::vector<Entry>{{0, 0, 1, 0x0001010E, 1}}));
}

TEST(RPCRecordParsers, FilterKeepsDuplicatesAndSkipsEmptyModules) {
    // The length field counts the two version bytes and everything after them, but not itself or
    // the type. Here that is 2 + 2 + 6 + 8 + 12 + 8 + 6 = 44 = 0x2c, so the whole record has 48
    // bytes. Adding or removing a line of hex means changing this length too.
    auto record = hex("00 30 00 2c 01 00"
                      "00 02"                         // 2 APIs
                      "00 00 00 00 00 02"             // API 0, 2 modules
                      "00 01 00 00 00 07 00 02"       //   slot 1, 2 submodules
                      "00 01 00 00 00 01 00 01 00 00 00 01" // subslot 1 twice
                      "00 02 00 00 00 08 00 00"       //   slot 2, no submodules
                      "00 00 00 01 00 00");           // API 1, no modules
    auto entries = ProfinetRPCService::parseInM0FilterRecord(record);
    ASSERT_TRUE(entries) << entries.error().errorDescription();
    // Entries are made per submodule, not per module: slot 1 gives two equal ones, while slot 2
    // and API 1 announce zero children and give none. A zero count is valid input and must not
    // stop the walk.
    EXPECT_EQ(*entries, (std::vector<Entry>{{0, 1, 1, 7, 1}, {0, 1, 1, 7, 1}}));
}

// Both versions of the block must give the same kind of entry, with API 0 filled in. The expected
// lists differ only in subslot 0x8002, which the V10 fixture does not list.
TEST(RPCRecordParsers, RealIdentificationDataInBothVersions) {
    auto v11 = ProfinetRPCService::parseRealIdentificationData(rpcFixtures::realIdentificationV11);
    ASSERT_TRUE(v11) << v11.error().errorDescription();
    EXPECT_EQ(*v11, (std::vector<Entry>{{0, 0, 1, 0x0001010E, 1},
                                        {0, 0, 0x8000, 0x0001010E, 2},
                                        {0, 0, 0x8001, 0x0001010E, 3},
                                        {0, 0, 0x8002, 0x0001010E, 3}}));
    auto v10 = ProfinetRPCService::parseRealIdentificationData(rpcFixtures::realIdentificationV10);
    ASSERT_TRUE(v10) << v10.error().errorDescription();
    EXPECT_EQ(*v10, (std::vector<Entry>{{0, 0, 1, 0x0001010E, 1},
                                        {0, 0, 0x8000, 0x0001010E, 2},
                                        {0, 0, 0x8001, 0x0001010E, 3}}));
}

TEST(RPCRecordParsers, InM0OfAStandardStack) {
    auto identity = ProfinetRPCService::parseInM0Record(recordOf(rpcFixtures::im0AnswerLittleEndian));
    ASSERT_TRUE(identity) << identity.error().errorDescription();
    EXPECT_EQ(identity->vendorID, 0x002A);
    EXPECT_EQ(identity->orderNumber, "6ES7 516-3AN01-0AB0");
    EXPECT_EQ(identity->serialNumber, "C-H5N12345");
    EXPECT_EQ(identity->hardwareRevision, "5");
    EXPECT_EQ(identity->firmwareVersion, "V2.9.4");
}

TEST(RPCRecordParsers, InM0TextsAndRevisions) {
    // The following edits work on fixed offsets in the 60-byte record: order ID at 8 to 27, serial
    // number at 28 to 43, hardware revision at 44 and 45, firmware version at 46 to 49.
    auto record = recordOf(rpcFixtures::im0AnswerLittleEndian);
    // Order ID: text, blanks, then zero bytes; serial number all zero; revision 0; V3.2.1.
    auto order = hex("36 45 53 37 20 20 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    std::copy(order.begin(), order.end(), record.begin() + 8);
    std::fill(record.begin() + 28, record.begin() + 44, 0);
    record[44] = 0;
    record[45] = 0;
    // 0x56 is the letter V. Together with the bytes 3, 2, 1 it becomes "V3.2.1".
    record[46] = 0x56;
    record[47] = 3;
    record[48] = 2;
    record[49] = 1;
    auto identity = ProfinetRPCService::parseInM0Record(record);
    ASSERT_TRUE(identity);
    // Trailing blanks and zero bytes are both removed, so the 20-byte field shrinks to its four
    // letters.
    EXPECT_EQ(identity->orderNumber, "6ES7");
    // A text of zero bytes only is reported as absent, not as an empty string. Hardware revision 0
    // is treated the same way.
    EXPECT_EQ(identity->serialNumber, std::nullopt);
    EXPECT_EQ(identity->hardwareRevision, std::nullopt);
    EXPECT_EQ(identity->firmwareVersion, "V3.2.1");
    // With the prefix letter zero as well, the version keeps its three numbers and drops the
    // prefix. Unlike the hardware revision, an all-zero firmware version is still reported as
    // text.
    std::fill(record.begin() + 46, record.begin() + 50, 0);
    EXPECT_EQ(ProfinetRPCService::parseInM0Record(record)->firmwareVersion, "0.0.0");
    // Bytes 0 to 49 are enough, and the length in the block header is left as it was, so
    // parseInM0Record does not insist that the announced length is present. ParserFailures checks
    // the other side of this limit with 49 bytes.
    record.resize(50); // the revision counter and what follows are not needed
    EXPECT_TRUE(ProfinetRPCService::parseInM0Record(record));
}

TEST(RPCRecordParsers, BlocksWithTextFragments) {
    auto blocks = ProfinetRPCService::parseRecordBlocks(rpcFixtures::portDataOnePeer);
    ASSERT_TRUE(blocks) << blocks.error().errorDescription();
    ASSERT_EQ(blocks->size(), 1u);
    const auto& block = blocks->front();
    EXPECT_EQ(block.type, 0x020F);
    // The payload starts after the six header bytes, so this single block fills 80 bytes of the
    // record.
    EXPECT_EQ(block.payload.size(), 74u);
    // The fragments are readable runs found in the payload, in the order they occur. They come
    // from the splitter, before anything decodes the block as port data.
    EXPECT_EQ(block.textFragments,
              (std::vector<std::string>{"port-01", "port-002", "switch-line1"}));
    // An empty record is a success with no blocks, so a caller has to check for that before using
    // front().
    EXPECT_TRUE(ProfinetRPCService::parseRecordBlocks({})->empty());
}

// Runs both steps for a record that must hold at least one block, and decodes the first. It uses
// EXPECT because gtest's ASSERT macros return without a value and cannot stand in a function that
// returns one. If decoding fails, the test is marked failed and goes on with a default port.
ProfinetRPCPortDataReal portData(const std::vector<uint8_t>& record) {
    auto blocks = ProfinetRPCService::parseRecordBlocks(record);
    EXPECT_TRUE(blocks);
    auto port = ProfinetRPCService::parsePDPortDataReal(blocks->front());
    EXPECT_TRUE(port) << port.error().errorDescription();
    return port.value_or(ProfinetRPCPortDataReal{});
}

TEST(RPCRecordParsers, PortDataWithoutPeer) {
    auto port = portData(rpcFixtures::portDataNoPeer);
    EXPECT_EQ(port.slot, 0);
    EXPECT_EQ(port.subslot, 0x8001);
    EXPECT_EQ(port.ownPortID, "port-001");
    EXPECT_TRUE(port.peers.empty());
    // Nothing after the peer count is needed when there are no peers.
    std::vector<uint8_t> bare(rpcFixtures::portDataNoPeer.begin(),
                              rpcFixtures::portDataNoPeer.begin() + 22);
    // The length byte must follow the cut: 22 bytes minus the 4 of type and length leave 18. With
    // the old value parseRecordBlocks would refuse the block as longer than the record. The 22
    // bytes end with the peer count: OwnPortID has its length at byte 12 and its 8 characters at
    // 13 to 20, the count is byte 21.
    bare[3] = 18;
    EXPECT_EQ(portData(bare).ownPortID, "port-001");
}

// The 7-character port name and 12-character chassis name move the fields behind them away from
// the positions that 8-character names give, so the decoder cannot rely on fixed offsets.
TEST(RPCRecordParsers, PortDataWithOnePeerAndOddNames) {
    auto port = portData(rpcFixtures::portDataOnePeer);
    EXPECT_EQ(port.ownPortID, "port-01");
    ASSERT_EQ(port.peers.size(), 1u);
    ProfinetRPCPortPeer expected;
    expected.peerPortID = "port-002";
    expected.peerChassisID = "switch-line1";
    // Six raw bytes become lower-case hex pairs joined by colons.
    expected.peerMACAddress = "20:87:56:0c:4d:01";
    expected.lineDelayNanoseconds = 10;
    expected.mauType = 0x0010;
    expected.linkState = 1;
    expected.mediaType = 1;
    EXPECT_EQ(port.peers.front(), expected);
}

// MAU type, link state and media type stand once in the block, after the peers, and are copied
// into each peer. Names, MAC address and line delay belong to the single peer.
TEST(RPCRecordParsers, PortDataWithTwoPeersCopiesThePortValues) {
    auto port = portData(rpcFixtures::portDataTwoPeers);
    EXPECT_EQ(port.subslot, 0x8002);
    ASSERT_EQ(port.peers.size(), 2u);
    EXPECT_EQ(port.peers[0].peerChassisID, "plc-line1");
    EXPECT_EQ(port.peers[0].peerMACAddress, "28:63:36:a1:b2:c1");
    // This peer has no usable line delay and reports it as absent, while its neighbour in the same
    // block reports 50.
    EXPECT_EQ(port.peers[0].lineDelayNanoseconds, std::nullopt);
    EXPECT_EQ(port.peers[1].peerPortID, "port-002");
    EXPECT_EQ(port.peers[1].peerChassisID, "et200sp-1");
    EXPECT_EQ(port.peers[1].lineDelayNanoseconds, 50u);
    for (const auto& peer : port.peers) {
        EXPECT_EQ(peer.mauType, 0x0010);
        EXPECT_EQ(peer.linkState, 1);
        EXPECT_EQ(peer.mediaType, 1u);
    }
}

TEST(RPCRecordParsers, ParserFailures) {
    struct Case {
        const char* name;
        // The parsers return different value types. Mapping each value to void gives them one
        // signature, so a single table can hold them all.
        std::function<tl::expected<void, ProfinetRPCServiceError>()> parse;
        ProfinetRPCServiceError expected;
    };
    auto filter = [](std::vector<uint8_t> record) {
        // The closure keeps its own copy of the record, because it runs later, in the loop over
        // the table, when the argument is gone.
        return [record] {
            return ProfinetRPCService::parseInM0FilterRecord(record).map([](auto&&) {});
        };
    };
    auto im0 = [](std::vector<uint8_t> record) {
        return [record] { return ProfinetRPCService::parseInM0Record(record).map([](auto&&) {}); };
    };
    auto blocks = [](std::vector<uint8_t> record) {
        return [record] { return ProfinetRPCService::parseRecordBlocks(record).map([](auto&&) {}); };
    };
    auto port = [](std::vector<uint8_t> record) {
        return [record]() -> tl::expected<void, ProfinetRPCServiceError> {
            // Errors in the block header come from this split and are passed on unchanged. Cases
            // for this helper need at least one block, since front() is called without checking
            // for an empty list.
            auto split = ProfinetRPCService::parseRecordBlocks(record);
            if (!split)
                return tl::unexpected(split.error());
            return ProfinetRPCService::parsePDPortDataReal(split->front()).map([](auto&&) {});
        };
    };
    auto truncatedPeer = rpcFixtures::portDataOnePeer;
    // Size and length byte change together: 0x30 is 48, plus 4 makes 52 bytes. The header then
    // agrees with the cut, the split succeeds, and the error comes from parsePDPortDataReal. The
    // next two records are shortened in the same way.
    truncatedPeer.resize(4 + 0x30);
    truncatedPeer[3] = 0x30; // ends before the peer's line delay
    auto shortChassis = rpcFixtures::portDataOnePeer;
    shortChassis.resize(4 + 0x24);
    shortChassis[3] = 0x24; // ends inside the peer chassis ID
    auto noTail = rpcFixtures::portDataOnePeer;
    noTail.resize(4 + 0x3a);
    noTail[3] = 0x3a; // the port's values after the peer are missing
    auto badOwnLength = rpcFixtures::portDataNoPeer;
    badOwnLength[12] = 0x40; // OwnPortID longer than the block

    auto malformed = ProfinetRPCServiceError::malformedResponse;
    auto unsupported = ProfinetRPCServiceError::unsupportedRecord;
    // Texts are compared exactly, so the table also fixes the order of checks. For I&M0, 49 zero
    // bytes fail on size, while 50 zero bytes pass that check and fail on the block type. The
    // filter has the same step between 7 and 8 bytes.
    std::vector<Case> cases{
        {"filter too short", filter(hex("00 30 00 04 01 00 00")),
         malformed("I&M0 filter payload too short.")},
        {"filter of another block", filter(hex("00 20 00 04 01 00 00 00")),
         unsupported("Unexpected PROFINET RPC inventory block type.")},
        {"filter with only the module block",
         filter(std::vector<uint8_t>(rpcFixtures::filterThreeBlocks.begin() + 28,
                                     rpcFixtures::filterThreeBlocks.begin() + 70)),
         unsupported("Unexpected PROFINET RPC inventory block type.")},
        {"two APIs announced, one there",
         filter(hex("00 30 00 0a 01 00 00 02 00 00 00 00 00 00")),
         malformed("Truncated API section in I&M0 filter payload.")},
        {"module cut", filter(hex("00 30 00 0e 01 00 00 01 00 00 00 00 00 01 00 01 00 00")),
         malformed("Truncated module section in I&M0 filter payload.")},
        {"subslot cut",
         filter(hex("00 30 00 14 01 00 00 01 00 00 00 00 00 01 00 01 00 00 00 01 00 01 00 01 00")),
         malformed("Truncated subslot section in I&M0 filter payload.")},
        {"I&M0 too short", im0(std::vector<uint8_t>(49, 0)), malformed("I&M0 payload too short.")},
        {"I&M0 of another block", im0(std::vector<uint8_t>(50, 0)),
         unsupported("Unexpected PROFINET RPC I&M0 block type.")},
        {"block header cut after a good block",
         blocks([] {
             auto record = rpcFixtures::portDataNoPeer;
             // Three bytes cannot hold a six-byte block header. The whole split fails, and the
             // good block before them is not returned.
             record.insert(record.end(), {0x02, 0x0f, 0x00});
             return record;
         }()),
         malformed("Truncated PROFINET record block header.")},
        {"block length 1", blocks(hex("02 0f 00 01 01 00")),
         malformed("Invalid PROFINET record block length.")},
        {"block longer than the record", blocks(hex("02 0f 00 10 01 00")),
         malformed("Invalid PROFINET record block length.")},
        {"PDPortDataReal of another type", port(hex("02 10 00 04 01 00 00 00")),
         unsupported("Unsupported PDPortDataReal block 0x210 v1.0.")},
        {"PDPortDataReal of another version", port(hex("02 0f 00 04 01 01 00 00")),
         unsupported("Unsupported PDPortDataReal block 0x20f v1.1.")},
        {"PDPortDataReal header cut", port(hex("02 0f 00 06 01 00 00 00 00 00")),
         malformed("Truncated PDPortDataReal header.")},
        {"OwnPortID longer than the block", port(badOwnLength),
         malformed("Truncated PDPortDataReal OwnPortID.")},
        {"PeerChassisID cut", port(shortChassis),
         malformed("Truncated PDPortDataReal PeerChassisID.")},
        {"peer entry cut", port(truncatedPeer), malformed("Truncated PDPortDataReal peer entry.")},
        {"port values missing", port(noTail), malformed("Truncated PDPortDataReal peer entry.")},
    };
    for (const auto& each : cases) {
        auto result = each.parse();
        ASSERT_FALSE(result) << each.name;
        EXPECT_EQ(result.error(), each.expected) << each.name;
    }
}

// Has no expectations on results: it passes when every call returns, whatever the outcome. Each
// length from zero to the full record is tried, against parsers the record was not made for as
// well.
TEST(RPCRecordParsers, TruncationSweepsNeverReadOutside) {
    for (const auto* record :
         {&rpcFixtures::filterThreeBlocks, &rpcFixtures::realIdentificationV11,
          &rpcFixtures::portDataTwoPeers, &rpcFixtures::portDataOnePeer}) {
        for (size_t size = 0; size <= record->size(); ++size) {
            // A fresh vector of exactly this size makes a read past the cut leave the vector's
            // elements, where a memory checker can notice it.
            std::vector<uint8_t> cut(record->begin(), record->begin() + static_cast<long>(size));
            (void)ProfinetRPCService::parseInM0FilterRecord(cut);
            (void)ProfinetRPCService::parseRealIdentificationData(cut);
            (void)ProfinetRPCService::parseInM0Record(cut);
            if (auto split = ProfinetRPCService::parseRecordBlocks(cut))
                for (const auto& block : *split)
                    (void)ProfinetRPCService::parsePDPortDataReal(block);
            // The block as its header announces it, cut short.
            if (size >= 6) {
                // The split refuses a block whose header announces more than is there, so most
                // cuts would not reach parsePDPortDataReal. Building the block by hand goes around
                // the split. At size 6 its payload is empty, and the filter and identification
                // bytes are decoded as port data too.
                ProfinetRPCRecordBlock block{0x020F, 1, 0, {cut.begin() + 6, cut.end()}, {}};
                (void)ProfinetRPCService::parsePDPortDataReal(block);
            }
        }
    }
}

} // namespace
} // namespace profinet
