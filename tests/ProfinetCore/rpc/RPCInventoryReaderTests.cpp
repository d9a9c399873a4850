/*
 * Runs readInventory against a scripted device that takes the place of the transport, so no socket
 * and no real waiting are involved. A test fills the device's record table, picks how it treats
 * the Connect, runs one read, and checks the snapshot or error along with the requests the device
 * logged. Each send decodes the request, logs it and queues its answers at once; receive then
 * hands them out in order and reports a time-out when the queue is empty. The expected operation
 * lists use the RPC opnums 0 Connect, 1 Release, 2 Read and 5 Read Implicit.
 */
#include "rpc/ProfinetRPCInventoryEntry.hpp"
#include "rpc/ProfinetRPCInventoryReader.hpp"
#include "rpc/ProfinetRPCPackets.hpp"

#include "ProfinetCore/rpc/RPCFixtures.hpp"
#include "codec/ByteReader.hpp"
#include "codec/ByteWriter.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <tuple>

namespace profinet {
namespace {

namespace packets = ProfinetRPCPackets;
namespace rpcFixtures = fixtures::rpc;
using Entry = ProfinetRPCInventoryEntry;

// The expected messages below spell this address out, so it cannot be changed here alone.
constexpr const char* host = "192.168.0.11";

// What the device saw of one request. The fields from readSequence on keep their defaults for
// Connect and Release, because send decodes them for the two read operations only.
struct Sent {
    uint16_t operation = 0;
    uint32_t sequence = 0;
    // Counted in the read block, apart from the RPC header's sequence: after a Connect with
    // sequence 0, the first read has sequence 1 and readSequence 0.
    uint16_t readSequence = 0;
    // True when all 16 bytes of the AR UUID are zero, which marks a read outside any AR.
    bool nilAR = false;
    uint32_t api = 0;
    uint16_t slot = 0;
    uint16_t subslot = 0;
    uint16_t index = 0;
};

/// What a scripted device does with one record: serve its data, refuse it, or stay silent.
struct Served {
    // Refusal is the default, so a bare Served{} refuses.
    enum class Kind { data, refused, silent } kind = Kind::refused;
    std::vector<uint8_t> data;
    static Served with(std::vector<uint8_t> data) { return {Kind::data, std::move(data)}; }
};

// A device behind the transport, answering from a table of records, in either byte order.
class ScriptedDevice final : public ProfinetRPCTransport {
public:
    // Accept and refuse are well-formed answers, fault is a PDU of packet type 3, malformed is an
    // answer cut short, and silent queues nothing.
    enum class Connect { refuse, accept, silent, fault, malformed };

    // Applies to the answers only; send decodes requests the same way in both settings.
    bool littleEndian = true;
    Connect connect = Connect::refuse;
    // Refuses operation 2 whatever the table holds, while operation 5 is still served from it.
    bool refusesReadsOnAR = false;
    // Puts datagrams that do not belong to the request ahead of each regular answer.
    bool straysFirst = false;
    // Keyed by API, slot, subslot and index. A record that is not in the table is refused.
    std::map<std::tuple<uint32_t, uint16_t, uint16_t, uint16_t>, Served> records;
    std::vector<Sent> sent;

    void serve(uint32_t api, uint16_t slot, uint16_t subslot, uint16_t index, Served served) {
        // Assignment replaces an earlier entry, so a test can call serveStandardStack first and
        // then change single records.
        records[{api, slot, subslot, index}] = std::move(served);
    }

    // Decodes at fixed offsets and dereferences without a check, so the datagram must be a
    // complete request. The RPC header takes 80 bytes, with the sequence at 64 and the opnum at
    // 68, and the NDR header 20 more, which puts the first block at 100.
    tl::expected<void, ProfinetRPCServiceError> send(std::span<const uint8_t> datagram) override {
        Sent request;
        request.sequence = *readUInt32(datagram, 64);
        request.operation = *readUInt16(datagram, 68);
        auto block = datagram.subspan(100);
        if (request.operation == 2 || request.operation == 5) {
            // Within the block, 6 bytes of block header come first, then the sequence number at 6,
            // the AR UUID at 8 to 23, the API at 24, slot at 28, subslot at 30 and, after two
            // padding bytes, the index at 34.
            request.readSequence = *readUInt16(block, 6);
            request.nilAR = std::all_of(block.begin() + 8, block.begin() + 24,
                                        [](uint8_t byte) { return byte == 0; });
            request.api = *readUInt32(block, 24);
            request.slot = *readUInt16(block, 28);
            request.subslot = *readUInt16(block, 30);
            request.index = *readUInt16(block, 34);
        }
        // Logged before answering, so requests that meet silence are counted as well.
        sent.push_back(request);
        std::vector<uint8_t> activity(datagram.begin() + 40, datagram.begin() + 56);
        answer(activity, request);
        return {};
    }

    // The deadline is ignored: an empty queue is a time-out at once, which keeps the tests for
    // silent devices fast.
    tl::expected<std::vector<uint8_t>, ProfinetRPCServiceError>
    receive(Clock::time_point) override {
        if (queue.empty())
            return tl::unexpected(ProfinetRPCServiceError::receiveTimedOut(host));
        auto datagram = std::move(queue.front());
        queue.pop_front();
        return datagram;
    }

    // A nominal value, as receive does not wait.
    Clock::duration timeout() const override { return std::chrono::seconds(1); }

    std::vector<uint16_t> operations() const {
        std::vector<uint16_t> list;
        for (const auto& each : sent)
            list.push_back(each.operation);
        return list;
    }

private:
    // Queues the answer to one request, or returns early without queuing anything when the device
    // is to stay silent. Status and arguments exclude each other: a refusal has a status and no
    // arguments, a success has status zero and a block.
    void answer(const std::vector<uint8_t>& activity, const Sent& request) {
        std::vector<uint8_t> arguments;
        std::array<uint8_t, 4> status{};
        if (request.operation == 0) {
            if (connect == Connect::silent)
                return;
            if (connect == Connect::fault) {
                auto fault = build(activity, request.sequence, 0, {}, {});
                fault[1] = 3; // fault PDU
                // An answer without arguments is 100 bytes, 80 of header and 20 of NDR. Cutting it
                // to 84 leaves the header and a four-byte fault status, here zero.
                fault.resize(84);
                queue.push_back(std::move(fault));
                return;
            }
            if (connect == Connect::malformed) {
                queue.push_back(build(activity, request.sequence, 0, {}, {}));
                queue.back().resize(90); // shorter than its body length says
                return;
            }
            if (connect == Connect::refuse)
                status = {0xDB, 0x81, 0x01, 0x04};
            else
                arguments = fixtures::hex("81 01 00 1e 01 00 00 06");
        } else if (request.operation == 1) {
            arguments = fixtures::hex("81 14 00 1c 01 00");
        } else {
            auto found = records.find({request.api, request.slot, request.subslot, request.index});
            Served served = found == records.end() ? Served{} : found->second;
            // Comes after the lookup so that it overrides a record the table does hold.
            if (request.operation == 2 && refusesReadsOnAR)
                served = Served{};
            if (served.kind == Served::Kind::silent)
                return;
            if (served.kind == Served::Kind::refused) {
                // This status reappears byte by byte in the text of the reader's warning.
                status = {0xDE, 0x80, 0xB0, 0x0A};
            } else {
                // The read response header is 64 bytes, and the record follows it directly. Apart
                // from the block type 0x8009 it stays zero, its record length included.
                arguments.assign(64, 0);
                arguments[0] = 0x80;
                arguments[1] = 0x09;
                arguments.insert(arguments.end(), served.data.begin(), served.data.end());
            }
        }
        auto datagram = build(activity, request.sequence, request.operation, status, arguments);
        // Each stray differs from the real answer in one respect: another activity, the previous
        // sequence number, another opnum, or a length of 10 bytes, too short for a header. They
        // are queued first, so a reader that took any of them would miss the real answer.
        if (straysFirst) {
            auto otherActivity = activity;
            otherActivity[15] ^= 0xFF;
            queue.push_back(build(otherActivity, request.sequence, request.operation, status,
                                  arguments));
            // Sequence 0 has no predecessor; subtracting 1 would wrap around to 0xFFFFFFFF.
            if (request.sequence > 0)
                queue.push_back(build(activity, request.sequence - 1, request.operation, status,
                                      arguments));
            // The XOR gives a different opnum for any input and swaps the two reads: 5 becomes 2
            // and 2 becomes 5, so a Read Implicit first meets what looks like the answer to a
            // Read.
            queue.push_back(build(activity, request.sequence, request.operation ^ 7, status,
                                  arguments));
            queue.push_back(std::vector<uint8_t>(10, 0x04));
        }
        queue.push_back(std::move(datagram));
    }

    // Lays out the 80-byte RPC header, the 20-byte NDR header and then the arguments. Only the two
    // headers follow littleEndian; the arguments are copied unchanged, since PROFINET blocks are
    // big-endian in either case.
    std::vector<uint8_t> build(const std::vector<uint8_t>& activity, uint32_t sequence,
                               uint16_t operation, const std::array<uint8_t, 4>& status,
                               const std::vector<uint8_t>& arguments) const {
        ByteWriter writer(littleEndian ? ByteOrder::littleEndian : ByteOrder::bigEndian);
        writer.appendUInt8(4).appendUInt8(2).appendUInt8(0x0a).appendUInt8(0);
        writer.appendUInt8(littleEndian ? 0x10 : 0).appendZeros(3);
        writer.appendZeros(32); // object and interface UUID: not looked at
        // The first three UUID fields are numbers and must turn with the byte order: 6f 1d 2e 3c
        // goes out as 3c 2e 1d 6f in little-endian. The last eight bytes are copied as they are.
        auto uuid = ByteReader(activity);
        writer.appendUInt32(*uuid.readUInt32()).appendUInt16(*uuid.readUInt16());
        writer.appendUInt16(*uuid.readUInt16()).appendBytes(*uuid.readBytes(8));
        writer.appendUInt32(0).appendUInt32(1).appendUInt32(sequence).appendUInt16(operation);
        writer.appendUInt16(0xFFFF).appendUInt16(0xFFFF);
        // The body length counts the NDR header too: a 60-byte record gives 64 + 60 = 124 bytes of
        // arguments and a body of 144.
        writer.appendUInt16(static_cast<uint16_t>(20 + arguments.size()));
        writer.appendUInt16(0).appendUInt8(0).appendUInt8(0);
        // Packed with the first byte on top, so DE 80 B0 0A is sent as 0a b0 80 de in
        // little-endian and in reading order in big-endian.
        writer.appendUInt32(static_cast<uint32_t>(status[0] << 24 | status[1] << 16 |
                                                  status[2] << 8 | status[3]));
        auto length = static_cast<uint32_t>(arguments.size());
        writer.appendUInt32(length).appendUInt32(1500).appendUInt32(0).appendUInt32(length);
        writer.appendBytes(arguments);
        return writer.take();
    }

    std::deque<std::vector<uint8_t>> queue;
};

// Takes the I&M0 record from the last 60 bytes of the fixture and replaces its order number, which
// starts at 8 after the block header and the vendor ID. The field is 20 characters padded with
// blanks, so a longer text would run into the serial number. Everything else, such as firmware
// V2.9.4, stays the same in every record.
std::vector<uint8_t> im0Record(const std::string& orderNumber) {
    std::vector<uint8_t> record(rpcFixtures::im0AnswerLittleEndian.end() - 60,
                                rpcFixtures::im0AnswerLittleEndian.end());
    std::fill(record.begin() + 8, record.begin() + 28, ' ');
    std::copy(orderNumber.begin(), orderNumber.end(), record.begin() + 8);
    return record;
}

// An I&M0FilterData record of one 0x0030 block listing `entries` (each its own module entry).
std::vector<uint8_t> filterRecord(const std::vector<Entry>& entries, uint16_t apiCount = 1) {
    ByteWriter writer;
    writer.appendUInt16(0x0030).appendUInt16(0).appendUInt8(1).appendUInt8(0);
    writer.appendUInt16(apiCount);
    // With an API count of 0 the record ends after the count, and entries is not used.
    if (apiCount > 0) {
        writer.appendUInt32(0).appendUInt16(static_cast<uint16_t>(entries.size()));
        for (const auto& entry : entries) {
            writer.appendUInt16(entry.slot).appendUInt32(entry.moduleIdentNumber).appendUInt16(1);
            writer.appendUInt16(entry.subslot).appendUInt32(entry.submoduleIdentNumber);
        }
    }
    // The length is known only now. It leaves out the block type and the length field itself, 4
    // bytes: three entries make 14 + 3 * 14 = 56 bytes and a length of 52.
    writer.patchUInt16(2, static_cast<uint16_t>(writer.size() - 4));
    return writer.take();
}

// A RealIdentificationData 1.1 record of API 0 listing `entries` (each its own slot entry).
std::vector<uint8_t> realIdentificationRecord(const std::vector<Entry>& entries) {
    ByteWriter writer;
    // The minor version 1 matters: a 1.0 record has no API level, so the API count and number
    // written next would be read as slots.
    writer.appendUInt16(0x0013).appendUInt16(0).appendUInt8(1).appendUInt8(1);
    writer.appendUInt16(1).appendUInt32(0).appendUInt16(static_cast<uint16_t>(entries.size()));
    for (const auto& entry : entries) {
        writer.appendUInt16(entry.slot).appendUInt32(entry.moduleIdentNumber).appendUInt16(1);
        writer.appendUInt16(entry.subslot).appendUInt32(entry.submoduleIdentNumber);
    }
    writer.patchUInt16(2, static_cast<uint16_t>(writer.size() - 4));
    return writer.take();
}

// The default of 16 is more than the standard stack uses up, so the limit shows only in tests with
// a longer list or a smaller number.
ProfinetRPCReadRequest request(int64_t maximumReads = 16) {
    return {host, packets::remoteObjectUUID(0x002A, 0x0401), UUID::random(),
            {0x02, 0x00, 0x00, 0x5a, 0x00, 0x01}, maximumReads};
}

// The filter (0xF840) names just the access point, so the two ports can be found only through
// RealIdentificationData (0xF000). Tests replace or erase single records to leave this normal
// course.
void serveStandardStack(ScriptedDevice& device) {
    device.serve(0, 0, 0, 0xF840, Served::with(rpcFixtures::filterAccessPointOnly));
    device.serve(0, 0, 0, 0xF000, Served::with(rpcFixtures::realIdentificationV11));
    device.serve(0, 0, 1, 0xAFF0, Served::with(im0Record("6ES7 516-3AN01-0AB0")));
    device.serve(0, 0, 0x8001, 0x802A, Served::with(rpcFixtures::portDataOnePeer));
    device.serve(0, 0, 0x8002, 0x802A, Served::with(rpcFixtures::portDataTwoPeers));
}

// A failing ASSERT here leaves this helper only, and the calling test goes on with its own checks.
void expectStandardInventory(const ProfinetRPCInventorySnapshot& snapshot) {
    EXPECT_EQ(snapshot.host, host);
    ASSERT_EQ(snapshot.modules.size(), 1u);
    EXPECT_EQ(snapshot.modules[0].id(), "0-0-1");
    EXPECT_EQ(snapshot.modules[0].orderNumber, "6ES7 516-3AN01-0AB0");
    ASSERT_TRUE(snapshot.identity);
    EXPECT_EQ(snapshot.identity->firmwareVersion, "V2.9.4");
    // Both totals come from the filter's one entry; the ports that RealIdentificationData adds are
    // not counted.
    EXPECT_EQ(snapshot.totalModuleCount, 1);
    EXPECT_EQ(snapshot.totalSubslotCount, 1);
    EXPECT_FALSE(snapshot.truncated);
    ASSERT_EQ(snapshot.portRecords.size(), 2u);
    EXPECT_EQ(snapshot.portRecords[0].subslot, 0x8001);
    EXPECT_EQ(snapshot.portRecords[0].index, 0x802A);
    ASSERT_TRUE(snapshot.portRecords[0].portData);
    EXPECT_EQ(snapshot.portRecords[0].portData->peers.at(0).peerChassisID, "switch-line1");
    ASSERT_TRUE(snapshot.portRecords[1].portData);
    EXPECT_EQ(snapshot.portRecords[1].portData->peers.size(), 2u);
    // The record's bytes are kept unchanged next to the parsed data.
    EXPECT_EQ(snapshot.portRecords[1].rawData, rpcFixtures::portDataTwoPeers);
    EXPECT_TRUE(snapshot.warnings.empty());
    EXPECT_EQ(snapshot.message,
              "Read PROFINET RPC inventory from 192.168.0.11: 1 modules, 1 subslots.");
}

class StandardStack : public testing::TestWithParam<bool> {};

// The order is Connect, filter, I&M0, RealIdentificationData and two ports. A refused Connect
// leaves no AR, so the reads are all Read Implicit with a nil AR UUID and no Release follows.
TEST_P(StandardStack, RefusedARIsReadImplicitlyWithPortsFromRealIdentification) {
    ScriptedDevice device;
    device.littleEndian = GetParam();
    serveStandardStack(device);
    auto snapshot = readInventory(device, request());
    ASSERT_TRUE(snapshot) << snapshot.error().errorDescription();
    expectStandardInventory(*snapshot);
    EXPECT_EQ(device.operations(), (std::vector<uint16_t>{0, 5, 5, 5, 5, 5}));
    // The Connect uses up sequence 0 but no read number, so the read number is one behind: sent[3]
    // has sequence 3 and readSequence 2.
    for (size_t index = 0; index < device.sent.size(); ++index) {
        EXPECT_EQ(device.sent[index].sequence, index);
        if (index > 0) {
            EXPECT_EQ(device.sent[index].readSequence, index - 1);
            EXPECT_TRUE(device.sent[index].nilAR);
        }
    }
    EXPECT_EQ(device.sent[3].index, 0xF000);
}

// The result must equal the one without strays, in both byte orders.
TEST_P(StandardStack, StrayAndLateDatagramsArePassedOver) {
    ScriptedDevice device;
    device.littleEndian = GetParam();
    device.straysFirst = true;
    serveStandardStack(device);
    auto snapshot = readInventory(device, request());
    ASSERT_TRUE(snapshot) << snapshot.error().errorDescription();
    expectStandardInventory(*snapshot);
}

INSTANTIATE_TEST_SUITE_P(BothByteOrders, StandardStack, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& parameter) {
                             return parameter.param ? "LittleEndian" : "BigEndian";
                         });

// RealIdentificationData is read with Read Implicit even while an AR is open, hence the single 5
// among the reads. The Release comes last, after the port reads.
TEST(RPCInventoryReader, AcceptedARIsReadOnTheARAndReleased) {
    ScriptedDevice device;
    device.connect = ScriptedDevice::Connect::accept;
    serveStandardStack(device);
    auto snapshot = readInventory(device, request());
    ASSERT_TRUE(snapshot) << snapshot.error().errorDescription();
    expectStandardInventory(*snapshot);
    EXPECT_EQ(device.operations(), (std::vector<uint16_t>{0, 2, 2, 5, 2, 2, 1}));
    // The first read on the AR must carry its UUID.
    EXPECT_FALSE(device.sent[1].nilAR);
}

// The filter is asked twice, first on the AR and then as Read Implicit. The four later reads go
// straight to operation 5, so the refusal costs one extra request and not one for each record.
TEST(RPCInventoryReader, ReadsRefusedOnTheARFallBackToReadImplicit) {
    ScriptedDevice device;
    device.connect = ScriptedDevice::Connect::accept;
    device.refusesReadsOnAR = true;
    serveStandardStack(device);
    auto snapshot = readInventory(device, request());
    ASSERT_TRUE(snapshot) << snapshot.error().errorDescription();
    expectStandardInventory(*snapshot);
    // The first refusal teaches the reader; the AR is still released at the end.
    EXPECT_EQ(device.operations(), (std::vector<uint16_t>{0, 2, 5, 5, 5, 5, 5, 1}));
}

// A fault or a broken answer still shows that something is there, so the reader goes on, unlike
// after silence. No AR was opened, so there is no Release.
TEST(RPCInventoryReader, FaultedOrMalformedConnectLeavesTheReadToReadImplicit) {
    for (auto mode : {ScriptedDevice::Connect::fault, ScriptedDevice::Connect::malformed}) {
        ScriptedDevice device;
        device.connect = mode;
        serveStandardStack(device);
        auto snapshot = readInventory(device, request());
        ASSERT_TRUE(snapshot) << snapshot.error().errorDescription();
        expectStandardInventory(*snapshot);
        EXPECT_EQ(device.operations(), (std::vector<uint16_t>{0, 5, 5, 5, 5, 5}));
    }
}

// An unanswered Connect is final: the time-out is returned as the error and no read is tried.
TEST(RPCInventoryReader, SilentDeviceFailsAfterTheConnect) {
    ScriptedDevice device;
    device.connect = ScriptedDevice::Connect::silent;
    auto snapshot = readInventory(device, request());
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error(), ProfinetRPCServiceError::receiveTimedOut(host));
    EXPECT_EQ(snapshot.error().errorDescription(),
              "PROFINET RPC timed out while waiting for 192.168.0.11.");
    EXPECT_EQ(device.sent.size(), 1u);
}

// Three entries name two addresses. I&M0 is read once for each address, and both copies of 0-1-1
// get the order number A from the one read.
TEST(RPCInventoryReader, DuplicateFilterEntriesAreReadOnceAndKept) {
    ScriptedDevice device;
    device.serve(0, 0, 0, 0xF840,
                 Served::with(filterRecord({{0, 1, 1, 7, 1}, {0, 1, 1, 7, 1}, {0, 2, 32768, 8, 2}})));
    device.serve(0, 1, 1, 0xAFF0, Served::with(im0Record("A")));
    device.serve(0, 2, 32768, 0xAFF0, Served::with(im0Record("B")));
    // The filter lists no port submodule, so RealIdentificationData is asked; it lists none
    // either, which leaves the interface submodule's read as the only port read.
    device.serve(0, 0, 0, 0xF000,
                 Served::with(realIdentificationRecord({{0, 1, 1, 7, 1}, {0, 2, 32768, 8, 2}})));
    auto snapshot = readInventory(device, request());
    ASSERT_TRUE(snapshot);
    std::vector<std::tuple<uint16_t, uint16_t, uint16_t>> reads;
    for (const auto& each : device.sent)
        if (each.operation == 5)
            reads.push_back({each.slot, each.subslot, each.index});
    EXPECT_EQ(reads, (std::vector<std::tuple<uint16_t, uint16_t, uint16_t>>{{0, 0, 0xF840},
                                                                            {1, 1, 0xAFF0},
                                                                            {2, 32768, 0xAFF0},
                                                                            {2, 32768, 0x802A},
                                                                            {0, 0, 0xF000}}));
    ASSERT_EQ(snapshot->modules.size(), 3u);
    EXPECT_EQ(snapshot->modules[0].id(), "0-1-1");
    EXPECT_EQ(snapshot->modules[1].id(), "0-1-1");
    EXPECT_EQ(snapshot->modules[1].orderNumber, "A");
    // Subslots are counted with the duplicate, 3, while modules are counted by distinct slot, 2.
    EXPECT_EQ(snapshot->totalSubslotCount, 3);
    EXPECT_EQ(snapshot->totalModuleCount, 2);
    // The port read of 0-2-32768 was refused: a warning, no record.
    ASSERT_EQ(snapshot->warnings.size(), 1u);
    EXPECT_EQ(snapshot->warnings[0].code, "rpc.unsupported");
    EXPECT_EQ(snapshot->warnings[0].message,
              "The device refused the record read (PNIO status DE 80 B0 0A).");
    EXPECT_EQ(snapshot->warnings[0].technicalDetails, "PDPortDataReal API 0, Slot 2, Subslot 32768");
}

// The filter lists slots 20 down to 1. The reader sorts before it cuts, so slots 1 to 16 are read,
// while the snapshot keeps the filter's order: slot 20 stands in front without an order number and
// slot 1 at the back with M1.
TEST(RPCInventoryReader, LongListsAreCutAtTheReadLimit) {
    ScriptedDevice device;
    std::vector<Entry> entries;
    for (uint16_t slot = 20; slot > 0; --slot)
        entries.push_back({0, slot, 1, slot, 1});
    device.serve(0, 0, 0, 0xF840, Served::with(filterRecord(entries)));
    for (uint16_t slot = 1; slot <= 20; ++slot)
        device.serve(0, slot, 1, 0xAFF0, Served::with(im0Record("M" + std::to_string(slot))));
    auto snapshot = readInventory(device, request(16));
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->truncated);
    size_t im0Reads = 0;
    for (const auto& each : device.sent)
        if (each.index == 0xAFF0) {
            ++im0Reads;
            EXPECT_LE(each.slot, 16);
        }
    EXPECT_EQ(im0Reads, 16u);
    EXPECT_EQ(snapshot->modules.front().slot, 20);
    EXPECT_FALSE(snapshot->modules.front().orderNumber);
    EXPECT_EQ(snapshot->modules.back().orderNumber, "M1");
    EXPECT_EQ(snapshot->identity->orderNumber, "M1"); // the first read of the sorted list
}

// The limit governs the I&M0 and port reads but not the filter, which is still asked after the
// Connect. The listed access point stays unread, so the snapshot counts as truncated, and
// RealIdentificationData is not asked for ports that could not be read.
TEST(RPCInventoryReader, NoReadsAtAllWithALimitOfZero) {
    ScriptedDevice device;
    serveStandardStack(device);
    auto snapshot = readInventory(device, request(0));
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->truncated);
    EXPECT_EQ(device.operations(), (std::vector<uint16_t>{0, 5}));
    EXPECT_TRUE(snapshot->portRecords.empty());
}

// No filter is served, so it is refused and the reader falls back to I&M0 at 0/0/1 and 0/0/0. The
// first succeeds and saves the read; the refused filter and the refused 0/0/0 become warnings,
// with the filter in front.
TEST(RPCInventoryReader, FilterFailureBecomesTheFirstWarningWhenAnIdentityWasRead) {
    ScriptedDevice device;
    device.serve(0, 0, 1, 0xAFF0, Served::with(im0Record("6ES7")));
    auto snapshot = readInventory(device, request());
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->modules.empty());
    EXPECT_EQ(snapshot->identity->orderNumber, "6ES7");
    ASSERT_GE(snapshot->warnings.size(), 2u);
    EXPECT_EQ(snapshot->warnings[0].technicalDetails, "I&M0Filter");
    EXPECT_EQ(snapshot->warnings[1].technicalDetails, "I&M0 API 0, Slot 0, Subslot 0");
    EXPECT_EQ(snapshot->message, "Read PROFINET RPC I&M data from 192.168.0.11.");
}

// Two bytes are no complete block, and both fallback reads are refused. The error returned is the
// filter's own, not that of the reads tried after it.
TEST(RPCInventoryReader, FilterFailureEndsTheReadWhenNothingElseWasRead) {
    ScriptedDevice device;
    device.serve(0, 0, 0, 0xF840, Served::with({0x00, 0x30}));
    auto snapshot = readInventory(device, request());
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error(),
              ProfinetRPCServiceError::malformedResponse("I&M0 filter payload too short."));
}

// An empty list is a valid filter answer, so unlike a failed filter it does not turn missing
// identities into an error. Silence at 0/0/1 and the refusal at 0/0/0 give the two warnings.
TEST(RPCInventoryReader, EmptyFilterWithoutIdentityReadsButFindsNothing) {
    ScriptedDevice device;
    device.serve(0, 0, 0, 0xF840, Served::with(filterRecord({}, 0)));
    device.serve(0, 0, 1, 0xAFF0, Served{Served::Kind::silent, {}});
    auto snapshot = readInventory(device, request());
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->modules.empty());
    EXPECT_FALSE(snapshot->identity);
    ASSERT_EQ(snapshot->warnings.size(), 2u);
    EXPECT_EQ(snapshot->warnings[0].code, "rpc.timeout");
    EXPECT_EQ(snapshot->warnings[0].technicalDetails, "I&M0 API 0, Slot 0, Subslot 1");
    EXPECT_EQ(snapshot->message, "PROFINET RPC reached 192.168.0.11, but the device returned no "
                                 "parsable I&M records.");
}

TEST(RPCInventoryReader, InterfaceSubmoduleWithoutPortsStillLooksForThePorts) {
    // The filter lists the access point and the interface submodule, no port: the interface
    // is read as listed (and refused: it has no PDPortDataReal), and the ports come from
    // RealIdentificationData.
    ScriptedDevice device;
    serveStandardStack(device);
    // Replaces only the filter; the port and identification records of the standard stack stay in
    // place.
    device.serve(0, 0, 0, 0xF840,
                 Served::with(filterRecord({{0, 0, 1, 0x010E, 1}, {0, 0, 0x8000, 0x010E, 2}})));
    auto snapshot = readInventory(device, request());
    ASSERT_TRUE(snapshot) << snapshot.error().errorDescription();
    std::vector<std::pair<uint16_t, uint16_t>> reads;
    for (const auto& each : device.sent)
        if (each.index == 0x802A || each.index == 0xF000)
            reads.push_back({each.subslot, each.index});
    EXPECT_EQ(reads, (std::vector<std::pair<uint16_t, uint16_t>>{
                         {0x8000, 0x802A}, {0, 0xF000}, {0x8001, 0x802A}, {0x8002, 0x802A}}));
    ASSERT_EQ(snapshot->portRecords.size(), 2u);
    EXPECT_EQ(snapshot->portRecords[0].subslot, 0x8001);
    EXPECT_EQ(snapshot->portRecords[1].subslot, 0x8002);
    ASSERT_TRUE(snapshot->portRecords[0].portData);
    EXPECT_EQ(snapshot->portRecords[0].portData->peers.at(0).peerChassisID, "switch-line1");
    // The interface submodule refuses both of its records.
    ASSERT_EQ(snapshot->warnings.size(), 2u);
    EXPECT_EQ(snapshot->warnings[0].technicalDetails, "I&M0 API 0, Slot 0, Subslot 32768");
    EXPECT_EQ(snapshot->warnings[1].code, "rpc.unsupported");
    EXPECT_EQ(snapshot->warnings[1].technicalDetails, "PDPortDataReal API 0, Slot 0, Subslot 32768");
}

TEST(RPCInventoryReader, PortReadsShareOneLimitWithTheFallback) {
    // Two listed interface submodules use two of the three port reads; RealIdentificationData
    // gets the one left.
    ScriptedDevice device;
    serveStandardStack(device);
    device.serve(0, 0, 0, 0xF840,
                 Served::with(filterRecord({{0, 0, 1, 0x010E, 1}, {0, 0, 0x8000, 0x010E, 2},
                                            {0, 0, 0x9000, 0x010E, 2}})));
    auto snapshot = readInventory(device, request(3));
    ASSERT_TRUE(snapshot) << snapshot.error().errorDescription();
    std::vector<uint16_t> portReads;
    for (const auto& each : device.sent)
        if (each.index == 0x802A)
            portReads.push_back(each.subslot);
    // Subslot 0x8002 is listed and served too, but it would be the fourth port read with a limit
    // of 3. The two refused reads count against the limit although they give no record.
    EXPECT_EQ(portReads, (std::vector<uint16_t>{0x8000, 0x9000, 0x8001}));
    ASSERT_EQ(snapshot->portRecords.size(), 1u);
    EXPECT_EQ(snapshot->portRecords[0].subslot, 0x8001);
}

TEST(RPCInventoryReader, FailedReadLooksForNoPorts) {
    // The filter and both default I&M0 reads go unanswered: the read fails with the filter's
    // time-out whatever else the device holds, so it asks for nothing more but the Release.
    ScriptedDevice device;
    // An accepted AR is needed to see the Release, which must follow even when the read fails.
    device.connect = ScriptedDevice::Connect::accept;
    serveStandardStack(device);
    device.serve(0, 0, 0, 0xF840, Served{Served::Kind::silent, {}});
    device.serve(0, 0, 1, 0xAFF0, Served{Served::Kind::silent, {}});
    device.serve(0, 0, 0, 0xAFF0, Served{Served::Kind::silent, {}});
    auto snapshot = readInventory(device, request());
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error(), ProfinetRPCServiceError::receiveTimedOut(host));
    // Connect, filter, I&M0 at 0/0/1 and 0/0/0, Release.
    EXPECT_EQ(device.operations(), (std::vector<uint16_t>{0, 2, 2, 2, 1}));
}

// Without RealIdentificationData the reader tries subslots from 0x8001 upwards until one is
// refused. Here 0x8001 and 0x8002 answer and 0x8003 ends the search; neither that refusal nor the
// one of 0xF000 becomes a warning.
TEST(RPCInventoryReader, PortsAreProbedWhenRealIdentificationIsRefused) {
    ScriptedDevice device;
    serveStandardStack(device);
    device.records.erase({0, 0, 0, 0xF000});
    auto snapshot = readInventory(device, request());
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->portRecords.size(), 2u);
    EXPECT_TRUE(snapshot->warnings.empty());
    EXPECT_EQ(device.sent.back().subslot, 0x8003); // the refusal that ended the probe
}

TEST(RPCInventoryReader, PortRecordWithoutPDPortDataRealIsKept) {
    ScriptedDevice device;
    serveStandardStack(device);
    // A well-formed block of type 0x0210, not the 0x020F of PDPortDataReal. The record is kept
    // with its one block and no portData, and the reader does not warn about it.
    device.serve(0, 0, 0x8001, 0x802A, Served::with(fixtures::hex("02 10 00 04 01 00 00 00")));
    auto snapshot = readInventory(device, request());
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->portRecords.size(), 2u);
    EXPECT_FALSE(snapshot->portRecords[0].portData);
    EXPECT_EQ(snapshot->portRecords[0].blocks.size(), 1u);
    EXPECT_TRUE(snapshot->warnings.empty());
}

} // namespace
} // namespace profinet
