#include "session/ProfinetPassiveFrameAccumulator.hpp"

#include "../codec/Fixtures.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace profinet {
namespace {

using fixtures::hex;
using Source = ProfinetDCPDiscoverySource;

// --- frames as they arrive on en7 (adapter 02:00:00:00:00:01, 192.168.0.10) ------------------

/// plc-a answers DCP Identify-All.
const std::vector<uint8_t> dcpIdentifyResponse =
    hex("02 00 00 00 00 01"    // destination: the adapter
        "00 1b 1b aa 00 01"    // source: plc-a
        "88 92"                // EtherType PROFINET
        "fe ff"                // FrameID: Identify response
        "05 01"                // ServiceID Identify, ServiceType response success
        "00 00 10 01"          // Xid
        "00 00"                // reserved
        "00 28"                // DCPDataLength 40
        "02 02 00 07 00 00"    // Device properties / NameOfStation, length 7, BlockInfo
        "   70 6c 63 2d 61 00" // "plc-a", pad byte
        "02 03 00 06 00 00"    // Device properties / Device ID, length 6, BlockInfo
        "   00 2a 01 0e"       //   VendorID 0x002a (Siemens), DeviceID 0x010e
        "01 02 00 0e 00 01"    // IP / IP parameter, length 14, BlockInfo "IP set"
        "   c0 a8 00 14 ff ff ff 00 c0 a8 00 01"); // 192.168.0.20/24 gateway 192.168.0.1

/// The same answer to another request: only the Xid differs.
const std::vector<uint8_t> dcpIdentifyResponseOtherXid =
    hex("02 00 00 00 00 01 00 1b 1b aa 00 01 88 92 fe ff 05 01"
        "00 00 20 02" // Xid
        "00 00 00 28"
        "02 02 00 07 00 00 70 6c 63 2d 61 00"
        "02 03 00 06 00 00 00 2a 01 0e"
        "01 02 00 0e 00 01 c0 a8 00 14 ff ff ff 00 c0 a8 00 01");

/// io-b answers DCP Identify-All without an IP parameter block.
const std::vector<uint8_t> dcpIdentifyResponseWithoutIP =
    hex("02 00 00 00 00 01" // destination: the adapter
        "00 1b 1b aa 00 02" // source: io-b
        "88 92 fe ff 05 01" // PROFINET, Identify response success
        "00 00 10 02 00 00" // Xid, reserved
        "00 0c"             // DCPDataLength 12
        "02 02 00 06 00 00" // Device properties / NameOfStation, length 6, BlockInfo
        "   69 6f 2d 62"    // "io-b"
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"); // Ethernet padding

/// plc-a advertises itself over LLDP with its Siemens identity.
const std::vector<uint8_t> lldpAdvertisement = hex(
    "01 80 c2 00 00 0e"                            // destination: nearest bridge
    "00 1b 1b aa 00 01"                            // source: plc-a
    "88 cc"                                        // EtherType LLDP
    "02 06 07 70 6c 63 2d 61"                      // Chassis ID, locally assigned: "plc-a"
    "04 0f 07"                                     // Port ID, locally assigned:
    "   70 6f 72 74 2d 30 30 31 2e 70 6c 63 2d 61" //   "port-001.plc-a"
    "06 02 00 14"                                  // Time to live 20 s
    "0c 3a"                                        // System description, 58 bytes:
    "   53 37 2c 20 43 50 55 20 31 35 31 36 2d 33" // "S7, CPU 1516-3"
    "   20 50 4e 2f 44 50 2c 20"                   // " PN/DP, "
    "   36 45 53 37 20 35 31 36 2d 33 41 4e 30 31 2d 30 41 42 30 2c 20" // "6ES7 516-3AN01-0AB0, "
    "   48 57 3a 20 35 2c 20 46 57 3a 20 56 32 2e 39"                   // "HW: 5, FW: V2.9"
    "10 0c"                // Management address, 12 bytes:
    "   05 01 c0 a8 00 14" //   IPv4 192.168.0.20
    "   02 00 00 00 01 00" //   ifIndex 1, no OID
    "00 00");              // End of LLDPDU

/// plc-a answers the adapter's ARP request.
const std::vector<uint8_t> arpReply =
    hex("02 00 00 00 00 01"             // destination: the adapter
        "00 1b 1b aa 00 01"             // source: plc-a
        "08 06"                         // EtherType ARP
        "00 01 08 00 06 04"             // Ethernet, IPv4, address lengths 6 and 4
        "00 02"                         // operation: reply
        "00 1b 1b aa 00 01 c0 a8 00 14" // sender plc-a, 192.168.0.20
        "02 00 00 00 00 01 c0 a8 00 0a" // target the adapter, 192.168.0.10
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"); // padding

/// io-b asks who has 192.168.0.1: only the sender names a device.
const std::vector<uint8_t> arpRequest =
    hex("ff ff ff ff ff ff" // destination: broadcast
        "00 1b 1b aa 00 02" // source: io-b
        "08 06 00 01 08 00 06 04"
        "00 01"                         // operation: request
        "00 1b 1b aa 00 02 c0 a8 00 1e" // sender io-b, 192.168.0.30
        "00 00 00 00 00 00 c0 a8 00 01" // target unknown, 192.168.0.1
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

/// A UDP datagram of some PC: another EtherType altogether.
const std::vector<uint8_t> ipv4Datagram =
    hex("ff ff ff ff ff ff 00 50 56 00 00 07"
        "08 00" // EtherType IPv4
        "45 00 00 1c 00 00 00 00 40 11 00 00 c0 a8 00 63 c0 a8 00 ff"
        "00 89 00 89 00 08 00 00"
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

/// Cyclic real-time data shares the PROFINET EtherType but names no device.
const std::vector<uint8_t> cyclicRealTimeData =
    hex("00 1b 1b aa 00 02 00 1b 1b aa 00 01"
        "88 92" // EtherType PROFINET
        "80 01" // FrameID 0x8001: RT class 1 cyclic data
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
        "00 00 00 00 00 00 00 00 00 00 00 00"
        "12 34 35 00"); // cycle counter, data status, transfer status

/// Shorter than an Ethernet header.
const std::vector<uint8_t> runtFrame = hex("ff ff ff ff ff ff 00 1b 1b aa");

/// The frame with an 802.1Q tag carrying `tagControl` inserted after the source MAC.
std::vector<uint8_t> tagged(std::vector<uint8_t> frame, uint16_t tagControl) {
    const std::array<uint8_t, 4> tag{0x81, 0x00, uint8_t(tagControl >> 8), uint8_t(tagControl)};
    frame.insert(frame.begin() + 12, tag.begin(), tag.end());
    return frame;
}

// --- expectations --------------------------------------------------------------------------

/// What a test looks at in a stored record.
struct Sighting {
    std::string id;
    std::set<Source> sources;
    std::optional<std::string> ipAddress;
    bool operator==(const Sighting&) const = default;
};

void PrintTo(const Sighting& sighting, std::ostream* out) {
    *out << sighting.id << " " << sighting.ipAddress.value_or("-") << " {";
    for (const auto source : sighting.sources) {
        *out << toString(source) << " ";
    }
    *out << "}";
}

std::vector<Sighting> sightings(const ProfinetDeviceSnapshot& devices) {
    std::vector<Sighting> result;
    for (const auto& device : *devices) {
        result.push_back({device.id(), device.discoverySources, device.ipAddress});
    }
    std::sort(result.begin(), result.end(),
              [](const auto& left, const auto& right) { return left.id < right.id; });
    return result;
}

struct Flags {
    bool dcp = true;
    bool lldp = true;
    bool arp = true;
};

struct SequenceCase {
    std::string name;
    Flags flags;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<bool> yields;
    ProfinetPassiveFrameAccumulator::FrameCounts counts;
    std::vector<uint16_t> vlanIDs;
    std::vector<Sighting> devices;
};

const std::string plcA = "en7-00:1b:1b:aa:00:01";
const std::string ioB = "en7-00:1b:1b:aa:00:02";
const std::string adapterSelf = "en7-02:00:00:00:00:01";

const std::vector<SequenceCase> sequenceCases = {
    {"DCP then LLDP then ARP of one device",
     {},
     {dcpIdentifyResponse, lldpAdvertisement, arpReply},
     {true, true, true},
     {1, 1, 1},
     {},
     {{plcA, {Source::dcpIdentify, Source::lldp, Source::arp}, "192.168.0.20"},
      {adapterSelf, {Source::arp}, "192.168.0.10"}}},
    {"VLAN-tagged copies",
     {},
     {tagged(dcpIdentifyResponse, 0x0005), tagged(dcpIdentifyResponse, 0xc000),
      tagged(arpRequest, 0x2014)},
     {true, true, true},
     {2, 0, 1},
     {5, 20}, // priority-only tags (VLAN 0) are no VLAN; the priority bits are not the ID
     {{plcA, {Source::dcpIdentify}, "192.168.0.20"}, {ioB, {Source::arp}, "192.168.0.30"}}},
    {"unknown EtherTypes, cyclic data and runts",
     {},
     {ipv4Datagram, cyclicRealTimeData, runtFrame, tagged(ipv4Datagram, 0x0063)},
     {false, false, false, false},
     {1, 0, 0},
     {99},
     {}},
    {"sources switched off are counted but not parsed",
     {false, false, true},
     {dcpIdentifyResponse, lldpAdvertisement, arpRequest},
     {false, false, true},
     {1, 1, 1},
     {},
     {{ioB, {Source::arp}, "192.168.0.30"}}},
    {"ARP then DCP without an address keeps the ARP address",
     {},
     {arpRequest, dcpIdentifyResponseWithoutIP},
     {true, true},
     {1, 0, 1},
     {},
     {{ioB, {Source::dcpIdentify, Source::arp}, "192.168.0.30"}}},
    {"a later address replaces an earlier one",
     {},
     {arpReply, dcpIdentifyResponse},
     {true, true},
     {1, 0, 1},
     {},
     {{plcA, {Source::dcpIdentify, Source::arp}, "192.168.0.20"},
      {adapterSelf, {Source::arp}, "192.168.0.10"}}},
};

TEST(ProfinetPassiveFrameAccumulator, FrameSequencesYieldTheirDevicesCountsAndVLANs) {
    for (const auto& testCase : sequenceCases) {
        SCOPED_TRACE(testCase.name);
        ProfinetPassiveFrameAccumulator accumulator("en7", testCase.flags.dcp, testCase.flags.lldp,
                                                    testCase.flags.arp);
        std::vector<bool> yields;
        for (const auto& frame : testCase.frames) {
            const auto result = accumulator.ingest(frame);
            yields.push_back(result.has_value());
            if (result) {
                EXPECT_EQ(**result, *accumulator.sortedDevices());
            }
        }
        EXPECT_EQ(yields, testCase.yields);
        EXPECT_EQ(accumulator.frameCounts(), testCase.counts);
        EXPECT_EQ(accumulator.observedVLANIDs(), testCase.vlanIDs);
        EXPECT_EQ(sightings(accumulator.sortedDevices()), testCase.devices);
    }
}

TEST(ProfinetPassiveFrameAccumulator, TheCollectionComesInDeviceOrder) {
    ProfinetPassiveFrameAccumulator accumulator("en7", true, true, true);
    accumulator.ingest(arpRequest);
    const auto devices = accumulator.ingest(dcpIdentifyResponse).value();
    // plc-a is a confirmed Siemens device and ranks first.
    ASSERT_EQ(devices->size(), 2U);
    EXPECT_EQ((*devices)[0].id(), plcA);
    EXPECT_EQ((*devices)[0].dcpDeviceName, "plc-a");
    EXPECT_EQ((*devices)[0].vendorID, 0x002a);
    EXPECT_EQ((*devices)[1].id(), ioB);
}

TEST(ProfinetPassiveFrameAccumulator, ProductFieldsStayAsTheFirstRecordStoredThem) {
    ProfinetPassiveFrameAccumulator dcpFirst("en7", true, true, true);
    dcpFirst.ingest(dcpIdentifyResponse);
    const auto joined = dcpFirst.ingest(lldpAdvertisement).value()->front();
    EXPECT_EQ(joined.lldpPortID, "port-001.plc-a");
    EXPECT_EQ(joined.lldpTTL, 20);
    EXPECT_EQ(joined.cpuModel, std::nullopt);
    EXPECT_EQ(joined.orderNumber, std::nullopt);
    EXPECT_EQ(joined.firmwareVersion, std::nullopt);

    ProfinetPassiveFrameAccumulator lldpFirst("en7", true, true, true);
    lldpFirst.ingest(lldpAdvertisement);
    const auto kept = lldpFirst.ingest(dcpIdentifyResponse).value()->front();
    EXPECT_EQ(kept.cpuModel, "CPU 1516-3 PN/DP");
    EXPECT_EQ(kept.orderNumber, "6ES7 516-3AN01-0AB0");
    EXPECT_EQ(kept.dcpDeviceName, "plc-a");
    // The DCP answer has no LLDP fields; what LLDP stored stays.
    EXPECT_EQ(kept.lldpSystemDescription,
              "S7, CPU 1516-3 PN/DP, 6ES7 516-3AN01-0AB0, HW: 5, FW: V2.9");
}

TEST(ProfinetPassiveFrameAccumulator, AccumulatedDeviceJoinsFieldByField) {
    ProfinetDCPDevice stored;
    stored.macAddress = "00:1b:1b:aa:00:01";
    stored.interfaceName = "en7";
    stored.ipAddress = "192.168.0.20";
    stored.deviceName = "plc-a";
    stored.dnsServers = {"192.168.0.2"};
    stored.discoverySources = {Source::arp};

    ProfinetDCPDevice record;
    record.macAddress = "00:1B:1B:AA:00:01"; // under one key both agree; the stored text stays
    record.interfaceName = "en7";
    record.deviceName = "";        // a present empty text is a value
    record.serialNumber = "S C-X"; // product fields are never taken from a later record
    record.discoverySources = {Source::lldp};

    const auto joined = ProfinetPassiveFrameAccumulator::accumulatedDevice(stored, record);
    EXPECT_EQ(joined.macAddress, "00:1b:1b:aa:00:01");
    EXPECT_EQ(joined.ipAddress, "192.168.0.20");
    EXPECT_EQ(joined.deviceName, "");
    EXPECT_EQ(joined.serialNumber, std::nullopt);
    EXPECT_EQ(joined.dnsServers, std::vector<std::string>{"192.168.0.2"});
    EXPECT_EQ(joined.discoverySources, (std::set{Source::lldp, Source::arp}));

    record.dnsServers = {"10.0.0.53"};
    EXPECT_EQ(ProfinetPassiveFrameAccumulator::accumulatedDevice(stored, record).dnsServers,
              std::vector<std::string>{"10.0.0.53"});
    EXPECT_EQ(ProfinetPassiveFrameAccumulator::accumulatedDevice(std::nullopt, record), record);
}

TEST(ProfinetPassiveFrameAccumulator, MergeKeysByTheRecordsOwnAdapter) {
    ProfinetPassiveFrameAccumulator accumulator("en7", true, true, true);
    accumulator.ingest(dcpIdentifyResponse);
    ProfinetDCPDevice elsewhere;
    elsewhere.macAddress = "00:1b:1b:aa:00:01";
    elsewhere.interfaceName = "en8";
    elsewhere.ipAddress = "10.1.1.1";
    elsewhere.discoverySources = {Source::arp};
    accumulator.merge(elsewhere);
    EXPECT_EQ(sightings(accumulator.sortedDevices()),
              (std::vector<Sighting>{{plcA, {Source::dcpIdentify}, "192.168.0.20"},
                                     {"en8-00:1b:1b:aa:00:01", {Source::arp}, "10.1.1.1"}}));

    // A DCP Get answer joins the record the frames built.
    ProfinetDCPDevice getAnswer;
    getAnswer.macAddress = "00:1b:1b:aa:00:01";
    getAnswer.interfaceName = "en7";
    getAnswer.aliasName = "port-001.plc-b";
    getAnswer.discoverySources = {Source::dcpIdentify};
    accumulator.merge(std::vector{getAnswer});
    EXPECT_EQ(accumulator.sortedRecords().size(), 2U);
    EXPECT_EQ(accumulator.sortedDevices()->front().aliasName, "port-001.plc-b");
}

TEST(ProfinetPassiveFrameAccumulator, SummaryCountsFramesAndListsVLANs) {
    ProfinetPassiveFrameAccumulator accumulator("en7", true, true, true);
    EXPECT_EQ(accumulator.summary(),
              "en7: continuous reader received 0 DCP, 0 LLDP, and 0 ARP frame(s); observed VLAN "
              "none.");
    for (int index = 0; index < 12; ++index) {
        accumulator.absorb(index % 2 ? dcpIdentifyResponse : cyclicRealTimeData);
    }
    for (int index = 0; index < 3; ++index) {
        accumulator.absorb(tagged(lldpAdvertisement, 100));
    }
    for (int index = 0; index < 40; ++index) {
        accumulator.absorb(index == 0 ? tagged(arpReply, 20) : arpReply);
    }
    accumulator.absorb(runtFrame);
    EXPECT_EQ(accumulator.summary(),
              "en7: continuous reader received 12 DCP, 3 LLDP, and 40 ARP frame(s); observed VLAN "
              "20, 100.");
}

TEST(ProfinetPassiveFrameAccumulator, RepeatedFramesShareOneSnapshotUntilSomethingChanges) {
    ProfinetPassiveFrameAccumulator accumulator("en7", true, true, true);
    const auto first = accumulator.ingest(dcpIdentifyResponse).value();
    // The same answer to another request, and the same frame again, change nothing.
    EXPECT_EQ(accumulator.ingest(dcpIdentifyResponseOtherXid).value(), first);
    EXPECT_EQ(accumulator.ingest(dcpIdentifyResponse).value(), first);

    // A frame in between that changes the record is undone by the repeat (last writer wins).
    auto otherAddress = arpReply;
    otherAddress[31] = 0x63; // sender 192.168.0.99
    EXPECT_EQ(accumulator.ingest(otherAddress).value()->front().ipAddress, "192.168.0.99");
    const auto repeated = accumulator.ingest(dcpIdentifyResponse).value();
    EXPECT_NE(repeated, first);
    EXPECT_EQ(repeated->front().ipAddress, "192.168.0.20");
    EXPECT_EQ(accumulator.frameCounts(), (ProfinetPassiveFrameAccumulator::FrameCounts{4, 0, 1}));
}

TEST(ProfinetPassiveFrameAccumulator, CollectionsHandedOutKeepTheirRecordsAsTheyWere) {
    ProfinetPassiveFrameAccumulator accumulator("en7", true, true, true);
    auto otherAddress = arpReply;
    otherAddress[31] = 0x63; // sender 192.168.0.99
    accumulator.ingest(dcpIdentifyResponse);
    const auto first = accumulator.sortedRecords();
    accumulator.ingest(otherAddress);
    // Back to its own address, now on VLAN 20: joined into the record the change before made,
    // which no collection has handed out yet.
    accumulator.ingest(tagged(dcpIdentifyResponse, 20));
    const auto second = accumulator.sortedRecords();
    accumulator.ingest(otherAddress);
    const auto third = accumulator.sortedRecords();

    ASSERT_EQ(first.size(), 1U);
    EXPECT_EQ(first[0].ipAddress, "192.168.0.20");
    EXPECT_EQ(first[0].vlanID, std::nullopt);
    ASSERT_EQ(second.size(), 2U);
    EXPECT_EQ(second[0].ipAddress, "192.168.0.20");
    EXPECT_EQ(second[0].vlanID, 20);
    ASSERT_EQ(third.size(), 2U);
    EXPECT_EQ(third[0].ipAddress, "192.168.0.99");
    EXPECT_EQ(third[0].vlanID, 20);
    // The adapter's record (the replies' target) did not change: both collections share it.
    EXPECT_EQ(&second[1], &third[1]);
}

TEST(ProfinetPassiveFrameAccumulator, FramesGiveTheSameOnEverySightingOnceTheSlotsAreTaken) {
    // Frames are remembered with their records only from their second sighting on once more
    // distinct frames came than are remembered: here ARP replies that differ in their padding.
    ProfinetPassiveFrameAccumulator accumulator("en7", true, true, true, 2);
    for (int index = 0; index < 20'000; ++index) {
        auto filler = arpReply;
        filler[42] = uint8_t(index >> 8);
        filler[43] = uint8_t(index);
        accumulator.absorb(filler);
    }
    auto otherAddress = arpReply;
    otherAddress[31] = 0x63; // sender 192.168.0.99
    for (int sighting = 1; sighting <= 3; ++sighting) {
        // Each frame changes plc-a's address back, whether parsed or remembered.
        EXPECT_EQ(accumulator.ingest(otherAddress).value()->front().ipAddress, "192.168.0.99");
        EXPECT_EQ(accumulator.ingest(dcpIdentifyResponse).value()->front().ipAddress,
                  "192.168.0.20");
        // io-b does not fit under the limit of two devices, every time.
        EXPECT_FALSE(accumulator.ingest(arpRequest));
        EXPECT_EQ(accumulator.ignoredRecordCount(), sighting);
    }
    EXPECT_EQ(accumulator.deviceCount(), 2U);
}

TEST(ProfinetPassiveFrameAccumulator, ChangesListWhatWasAddedOrChangedSinceTheLastTake) {
    ProfinetPassiveFrameAccumulator accumulator("en7", true, true, true);
    const auto macs = [](const ProfinetDeviceChanges& changes) {
        std::vector<std::string> result;
        for (const auto& device : changes.changed.value()) {
            result.push_back(device.macAddress);
        }
        return result;
    };
    accumulator.ingest(dcpIdentifyResponse);
    accumulator.ingest(lldpAdvertisement);
    auto changes = accumulator.takeChanges();
    EXPECT_EQ(changes.devices, *accumulator.sortedDevices());
    ASSERT_TRUE(changes.changed);
    EXPECT_EQ(changes.devices, *changes.changed); // all new, in device order

    // Repeats change nothing; a record that changes comes back alone, as it is now.
    accumulator.ingest(dcpIdentifyResponseOtherXid);
    accumulator.ingest(lldpAdvertisement);
    EXPECT_TRUE(accumulator.takeChanges().changed->empty());
    auto otherAddress = arpReply;
    otherAddress[31] = 0x63; // sender 192.168.0.99
    accumulator.ingest(otherAddress);
    changes = accumulator.takeChanges();
    // The reply's sender changed its address; its target, the adapter, is new.
    EXPECT_EQ(macs(changes), (std::vector<std::string>{"00:1b:1b:aa:00:01", "02:00:00:00:00:01"}));
    EXPECT_EQ(changes.changed->front().ipAddress, "192.168.0.99");
    accumulator.ingest(otherAddress);
    EXPECT_TRUE(accumulator.takeChanges().changed->empty());
}

TEST(ProfinetPassiveFrameAccumulator, EveryListKeepsTheDeviceOrderWhileDevicesMoveAndArrive) {
    // Devices on two adapters (one MAC on both ties by the key) change their addresses, names
    // and types, which moves them, or only their VLAN, which does not; new ones arrive. Every
    // list, however many changes lie between it and the one before, is the whole collection
    // in device order, ties by the key.
    ProfinetPassiveFrameAccumulator accumulator("en7", true, true, true);
    std::map<std::string, ProfinetDCPDevice> expected;
    std::mt19937 random(11);
    const auto pick = [&](int count) { return int(random() % unsigned(count)); };
    const auto expectedOrder = [&] {
        std::vector<std::pair<ProfinetDCPDeviceSortKey, std::string>> keys;
        for (const auto& [id, device] : expected) {
            keys.emplace_back(discoverySortKey(device), id);
        }
        std::sort(keys.begin(), keys.end());
        std::vector<std::string> ids;
        for (const auto& key : keys) {
            ids.push_back(key.second);
        }
        return ids;
    };
    const auto ids = [](const auto& devices) {
        std::vector<std::string> result;
        for (const auto& device : devices) {
            result.push_back(device.id());
        }
        return result;
    };
    for (int step = 0; step < 2'000; ++step) {
        ProfinetDCPDevice record;
        record.interfaceName = pick(4) == 0 ? "en8" : "en7";
        record.macAddress = "00:1b:1b:00:00:" + std::to_string(10 + pick(40));
        switch (pick(5)) {
        case 0:
            record.ipAddress = "10.0.0." + std::to_string(pick(6));
            record.discoverySources = {Source::arp};
            break;
        case 1:
            record.dcpDeviceName = "io-" + std::to_string(pick(6));
            record.vendorID = pick(2) == 0 ? 0x002a : 0x00b0;
            record.discoverySources = {Source::dcpIdentify};
            break;
        case 2:
            record.lldpSystemName = "switch-" + std::to_string(pick(6));
            record.discoverySources = {Source::lldp};
            break;
        case 3:
            record.deviceType = pick(2) == 0 ? "ET 200SP" : "AXL F BK PN";
            break;
        default:
            record.vlanID = uint16_t(1 + pick(4));
            break;
        }
        auto& stored = expected[record.id()];
        stored = ProfinetPassiveFrameAccumulator::accumulatedDevice(
            stored.macAddress.empty() ? std::nullopt : std::optional(stored), record);
        accumulator.merge(record);
        switch (pick(8)) {
        case 0: {
            const auto changes = accumulator.takeChanges();
            ASSERT_EQ(ids(changes.devices), expectedOrder()) << "step " << step;
            // The changed devices come in the order the collection holds them in.
            const auto changedIDs = ids(*changes.changed);
            auto inOrder = ids(changes.devices);
            std::erase_if(inOrder, [&](const std::string& id) {
                return std::ranges::find(changedIDs, id) == changedIDs.end();
            });
            EXPECT_EQ(changedIDs, inOrder) << "step " << step;
            break;
        }
        case 1:
            ASSERT_EQ(ids(accumulator.sortedRecords()), expectedOrder()) << "step " << step;
            break;
        case 2:
            ASSERT_EQ(ids(*accumulator.sortedDevices()), expectedOrder()) << "step " << step;
            break;
        default:
            break;
        }
    }
    EXPECT_EQ(*accumulator.sortedDevices(), accumulator.sortedRecords().values());
    for (const auto& device : *accumulator.sortedDevices()) {
        EXPECT_EQ(device, expected.at(device.id()));
    }
}

/// An ARP request from a random source: what a peer flooding the segment from random MACs sends.
std::vector<uint8_t> arpFromRandomMAC(std::mt19937_64& random) {
    static const auto request = hex("ff ff ff ff ff ff" // destination: broadcast
                                    "02 00 00 00 00 00" // source, randomised below
                                    "08 06 00 01 08 00 06 04 00 01"
                                    "02 00 00 00 00 00 0a 00 00 00" // sender, randomised
                                    "00 00 00 00 00 00 0a 00 00 01" // target unknown, 10.0.0.1
                                    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    auto frame = request;
    const uint64_t value = random();
    for (std::size_t index = 0; index < 5; ++index) {
        frame[7 + index] = frame[23 + index] = uint8_t(value >> (8 * index));
    }
    frame[30] = uint8_t(value >> 40);
    frame[31] = uint8_t(value >> 48) | 1; // never x.x.x.0
    return frame;
}

TEST(ProfinetPassiveFrameAccumulator, AFloodOfRandomMACsStopsAtTheDeviceLimit) {
    ProfinetPassiveFrameAccumulator accumulator("en7", true, true, true);
    accumulator.absorb(dcpIdentifyResponse);
    std::mt19937_64 random(7);
    int64_t ignoredFrames = 0;
    for (int index = 0; index < 100'000; ++index) {
        if (!accumulator.absorb(arpFromRandomMAC(random))) {
            ++ignoredFrames;
        }
    }
    EXPECT_EQ(accumulator.deviceCount(), ProfinetPassiveFrameAccumulator::defaultDeviceLimit);
    EXPECT_EQ(accumulator.ignoredRecordCount(), ignoredFrames);
    EXPECT_GT(ignoredFrames, 30'000);
    EXPECT_EQ(accumulator.frameCounts().arp, 100'000);
    EXPECT_NE(accumulator.summary().find(
                  "; observed VLAN none. Device limit of " +
                  std::to_string(ProfinetPassiveFrameAccumulator::defaultDeviceLimit) +
                  " reached; ignored " + std::to_string(ignoredFrames) +
                  " record(s) of further devices."),
              std::string::npos)
        << accumulator.summary();

    // Devices stored before the limit was reached keep updating.
    EXPECT_TRUE(accumulator.absorb(lldpAdvertisement));
    EXPECT_EQ(accumulator.deviceCount(), ProfinetPassiveFrameAccumulator::defaultDeviceLimit);
    EXPECT_EQ(accumulator.sortedDevices()->size(),
              ProfinetPassiveFrameAccumulator::defaultDeviceLimit);
}

TEST(ProfinetPassiveFrameAccumulator, ASmallLimitDropsOnlyNewDevices) {
    ProfinetPassiveFrameAccumulator accumulator("en7", true, true, true, 2);
    EXPECT_TRUE(accumulator.ingest(arpReply));    // plc-a and the adapter: the limit is reached
    EXPECT_FALSE(accumulator.ingest(arpRequest)); // io-b does not fit
    // Nor does it when the frame comes again (parsed again, its records now remembered) and
    // again (its remembered records not joined again).
    EXPECT_FALSE(accumulator.ingest(arpRequest));
    EXPECT_FALSE(accumulator.ingest(arpRequest));
    EXPECT_TRUE(accumulator.ingest(dcpIdentifyResponse));
    EXPECT_EQ(accumulator.ignoredRecordCount(), 3);
    EXPECT_EQ(accumulator.deviceCount(), 2U);
}

} // namespace
} // namespace profinet
