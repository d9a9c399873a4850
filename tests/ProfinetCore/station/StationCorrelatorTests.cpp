/*
 * Runs DCP, LLDP, ARP and routed IP sightings through the correlator and compares the stations
 * that come out. A table of cases, each a series of timed rounds, drives both correlate() and
 * IncrementalCorrelation, which must agree after each round; summary() condenses a station to one
 * line for the comparison. Further tests look at single fields, sorting, restamp() against a
 * repeated correlate(), and the limits on what one station collects. A round starts from the
 * stations of the round before, so ids and first-seen times depend on the order of rounds.
 */
#include "StationTestSupport.hpp"

#include "model/ProfinetDCPDevicePresentation.hpp"
#include "station/ProfinetStationCorrelator.hpp"
#include "text/L10n.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <span>
#include <sstream>

namespace profinet {
namespace {

using namespace stationtest;
using namespace ProfinetStationCorrelator;

/// One line per station: id, display name, identity MAC, port ids, sightings (source@MAC),
/// evidence kinds with confidence, and first/last seen in seconds.
std::string summary(const ProfinetStation& station) {
    std::ostringstream out;
    out << station.id << " \"" << station.displayName << "\"";
    // Stations that DCP has not identified have no "dcp=" part, so an expected line also proves
    // the absence of an identity.
    if (station.interfaceIdentity) {
        out << " dcp=" << station.interfaceIdentity->macAddress;
    }
    // Keeps the order of the items, so a comparison fails when ports, sightings or evidence are
    // merely reordered.
    const auto list = [&](const char* label, const auto& items, auto text) {
        out << " " << label << "=[";
        for (std::size_t index = 0; index < items.size(); ++index) {
            out << (index ? "," : "") << text(items[index]);
        }
        out << "]";
    };
    list("ports", station.ports, [](const ProfinetPort& port) { return port.id(); });
    list("seen", station.observations, [](const ProfinetObservation& observation) {
        return std::string(toString(observation.source)) + "@" + observation.sourceMAC;
    });
    list("evidence", station.evidence, [](const ProfinetIdentityEvidence& item) {
        return item.kind + ":" + std::to_string(rawValue(item.confidence));
    });
    // Whole seconds print without a fraction, so a station seen at at(1) and at(5) ends in "1-5".
    out << " " << secondsSince1970(station.firstSeen) << "-" << secondsSince1970(station.lastSeen);
    return out.str();
}

// All devices of a round are correlated in one call and share its time.
struct Round {
    double time;
    std::vector<ProfinetDCPDevice> devices;
};

// expected has one line per station in the order the correlator returns them, so the sort order is
// checked along with the content.
struct CorrelationCase {
    const char* name;
    std::vector<Round> rounds;
    std::vector<std::string> expected;
};

// GoogleTest prints the parameter of a failed case through this operator; without it the case
// would show up as raw bytes.
std::ostream& operator<<(std::ostream& out, const CorrelationCase& testCase) {
    return out << testCase.name;
}

// Takes the device by value and returns the changed copy, so shared devices such as plcInterface
// stay as they are for other cases.
ProfinetDCPDevice with(ProfinetDCPDevice device, auto change) {
    change(device);
    return device;
}

// A PLC whose interface answers DCP and whose two ports speak LLDP from the next MACs.
const ProfinetDCPDevice plcInterface =
    with(dcpDevice("00:1b:1b:00:00:10", "plc-1", "192.168.0.10"), [](ProfinetDCPDevice& d) {
        d.deviceType = "S7-1500";
        d.vendorID = 0x2A;
        d.deviceID = 0x010E;
    });
// The ports share name and address with the interface, which is what ties them to it; their MACs
// are one and two above its own.
const ProfinetDCPDevice plcPort1 =
    lldpDevice("00:1b:1b:00:00:11", "plc-1", "port-001", "192.168.0.10");
const ProfinetDCPDevice plcPort2 =
    lldpDevice("00:1b:1b:00:00:12", "plc-1", "port-002", "192.168.0.10");
// The MAC is in upper case on purpose: it must still match the interface, and the sighting is
// expected in lower case.
const ProfinetDCPDevice plcARP = addressDevice("00:1B:1B:00:00:10", "192.168.0.10", {Source::arp});

// Sightings appear in pass order: DCP, both LLDP ports, ARP. The mac-range evidence comes with the
// second port; SimilarNamesStayApart has port 1 alone and ends without it. ARP joins by MAC and
// adds no evidence.
const std::string plcStation =
    "eth0-dcp-00:1b:1b:00:00:10 \"plc-1\" dcp=00:1b:1b:00:00:10 "
    "ports=[00:1b:1b:00:00:11-port-001,00:1b:1b:00:00:12-port-002] "
    "seen=[dcpIdentify@00:1b:1b:00:00:10,lldp@00:1b:1b:00:00:11,lldp@00:1b:1b:00:00:12,"
    "arp@00:1b:1b:00:00:10] "
    "evidence=[dcp:3,management-ip:3,station-name:3,mac-range:1]";

// Cases with a second round set up stations first and then show one rule on them. In the expected
// lists stations with a DCP identity come first, whatever source created them. An id keeps the
// source and MAC of the first sighting: "eth0-arp-02:00:00:00:00:99" stays after DCP has
// identified the station under another MAC.
const CorrelationCase correlationCases[] = {
    {"InterfacePortsAndARPOfOneDeviceMakeOneStation",
     {{1, {plcInterface, plcPort1, plcPort2, plcARP}}},
     {plcStation + " 1-1"}},
    {"ListOrderDecidesPortOrderNotTheOutcome",
     {{1, {plcPort2, plcARP, plcInterface, plcPort1}}},
     {"eth0-dcp-00:1b:1b:00:00:10 \"plc-1\" dcp=00:1b:1b:00:00:10 "
      "ports=[00:1b:1b:00:00:12-port-002,00:1b:1b:00:00:11-port-001] "
      "seen=[dcpIdentify@00:1b:1b:00:00:10,lldp@00:1b:1b:00:00:12,lldp@00:1b:1b:00:00:11,"
      "arp@00:1b:1b:00:00:10] "
      "evidence=[dcp:3,management-ip:3,station-name:3,mac-range:1] 1-1"}},
    {"PreviousStationKeepsIdAndFirstSeen",
     {{1, {plcInterface, plcPort1, plcPort2, plcARP}},
      {5, {plcInterface, plcPort1, plcPort2, plcARP}}},
     {plcStation + " 1-5"}},
    {"ARPStationIdentifiedLaterByDCPKeepsItsId",
     {{1, {addressDevice("02:00:00:00:00:99", "192.168.0.10", {Source::arp})}},
      {2, {plcInterface}}},
     {"eth0-arp-02:00:00:00:00:99 \"plc-1\" dcp=00:1b:1b:00:00:10 ports=[] "
      "seen=[arp@02:00:00:00:00:99,dcpIdentify@00:1b:1b:00:00:10] evidence=[management-ip:3] 1-2"}},
    {"SimilarNamesStayApart",
     {{1,
       {with(dcpDevice("00:1b:1b:00:01:00", "plc-10", "192.168.0.11"),
             [](ProfinetDCPDevice& d) { d.deviceType = "S7-1500"; }),
        plcInterface, plcPort1,
        lldpDevice("02:00:00:00:00:21", "plc-1 0", "port-001", std::nullopt)}}},
     {"eth0-dcp-00:1b:1b:00:00:10 \"plc-1\" dcp=00:1b:1b:00:00:10 "
      "ports=[00:1b:1b:00:00:11-port-001] "
      "seen=[dcpIdentify@00:1b:1b:00:00:10,lldp@00:1b:1b:00:00:11] "
      "evidence=[dcp:3,management-ip:3,station-name:3] 1-1",
      "eth0-dcp-00:1b:1b:00:01:00 \"plc-10\" dcp=00:1b:1b:00:01:00 ports=[] "
      "seen=[dcpIdentify@00:1b:1b:00:01:00] evidence=[dcp:3] 1-1",
      "eth0-lldp-02:00:00:00:00:21 \"plc-1 0\" ports=[02:00:00:00:00:21-port-001] "
      "seen=[lldp@02:00:00:00:00:21] evidence=[] 1-1"}},
    {"UpperCaseDCPMACRefreshesItsIdentityStation",
     {{1, {plcInterface}},
      {2,
       {with(plcInterface,
             [](ProfinetDCPDevice& d) {
                 // Address and spelling of the MAC both change, yet the identity MAC matches
                 // without regard to case. So the one station is refreshed to 1-2, and its
                 // evidence stays at dcp alone because nothing was scored.
                 d.macAddress = "00:1B:1B:00:00:10";
                 d.ipAddress = "192.168.0.20";
             })}}},
     {"eth0-dcp-00:1b:1b:00:00:10 \"plc-1\" dcp=00:1b:1b:00:00:10 ports=[] "
      "seen=[dcpIdentify@00:1b:1b:00:00:10] evidence=[dcp:3] 1-2"}},
    {"SameDeviceOnSecondAdapterIsSecondStation",
     {{1,
       {plcInterface, with(plcInterface, [](ProfinetDCPDevice& d) { d.interfaceName = "eth1"; })}}},
     {"eth0-dcp-00:1b:1b:00:00:10 \"plc-1\" dcp=00:1b:1b:00:00:10 ports=[] "
      "seen=[dcpIdentify@00:1b:1b:00:00:10] evidence=[dcp:3] 1-1",
      "eth1-dcp-00:1b:1b:00:00:10 \"plc-1\" dcp=00:1b:1b:00:00:10 ports=[] "
      "seen=[dcpIdentify@00:1b:1b:00:00:10] evidence=[dcp:3] 1-1"}},
    {"DCPMergesWithSingleCandidateAt35",
     {{1,
       {with(addressDevice("02:00:00:00:00:01", "10.0.0.1", {Source::arp}),
             [](ProfinetDCPDevice& d) {
                 // Type, vendor and device ID are all that this ARP station will share with the
                 // DCP device of round 2; MAC, address and name differ or are missing.
                 d.deviceType = "ET 200SP";
                 d.vendorID = 0x2A;
                 d.deviceID = 0x0A01;
             })}},
      {2,
       {with(dcpDevice("00:1b:1b:00:00:30", "io-1", "10.0.0.9"),
             [](ProfinetDCPDevice& d) {
                 // Lower case and a trailing blank must not keep the type from matching "ET
                 // 200SP". Type and vendor-device together are then just enough for DCP to join
                 // the ARP station, which keeps its id and takes the name io-1.
                 d.deviceType = "et 200sp ";
                 d.vendorID = 0x2A;
                 d.deviceID = 0x0A01;
             })}}},
     {"eth0-arp-02:00:00:00:00:01 \"io-1\" dcp=00:1b:1b:00:00:30 ports=[] "
      "seen=[arp@02:00:00:00:00:01,dcpIdentify@00:1b:1b:00:00:30] "
      "evidence=[device-type:1,vendor-device:2] 1-2"}},
    {"DCPBelow35IsANewStation",
     {{1, {lldpDevice("00:1b:1b:00:00:04", "switch", "p1", std::nullopt)}},
      {2, {dcpDevice("00:1b:1b:00:00:10", "io-1", "10.0.0.9")}}},
     {"eth0-dcp-00:1b:1b:00:00:10 \"io-1\" dcp=00:1b:1b:00:00:10 ports=[] "
      "seen=[dcpIdentify@00:1b:1b:00:00:10] evidence=[dcp:3] 2-2",
      "eth0-lldp-00:1b:1b:00:00:04 \"switch\" ports=[00:1b:1b:00:00:04-p1] "
      "seen=[lldp@00:1b:1b:00:00:04] evidence=[] 1-1"}},
    {"DCPLeadOf15Merges",
     {{1,
       {addressDevice("02:00:00:00:00:01", "10.0.0.1", {Source::arp}),
        with(addressDevice("02:00:00:00:00:02", "10.0.0.2", {Source::arp}),
             [](ProfinetDCPDevice& d) {
                 // The second station agrees with the coming DCP device in order number, vendor
                 // and device ID, while the first agrees in its address.
                 d.orderNumber = "6ES7";
                 d.vendorID = 0x2A;
                 d.deviceID = 1;
             })}},
      {2,
       {with(dcpDevice("00:1b:1b:00:00:10", "io-1", "10.0.0.1"),
             [](ProfinetDCPDevice& d) {
                 // Both stations are candidates now. The address outweighs the product data by
                 // just enough, so the first station takes the device, with management-ip as its
                 // only evidence, and the second stays at 1-1.
                 d.orderNumber = "6ES7";
                 d.vendorID = 0x2A;
                 d.deviceID = 1;
             })}}},
     {"eth0-arp-02:00:00:00:00:01 \"io-1\" dcp=00:1b:1b:00:00:10 ports=[] "
      "seen=[arp@02:00:00:00:00:01,dcpIdentify@00:1b:1b:00:00:10] evidence=[management-ip:3] 1-2",
      "eth0-arp-02:00:00:00:00:02 \"02:00:00:00:00:02\" ports=[] seen=[arp@02:00:00:00:00:02] "
      "evidence=[] 1-1"}},
    {"DCPLeadOf10IsANewStation",
     {{1,
       {with(addressDevice("02:00:00:00:00:01", "10.0.0.1", {Source::arp}),
             [](ProfinetDCPDevice& d) {
                 // This station will agree in serial number and product, the other one in its
                 // name, so both compete for the DCP device of round 2.
                 d.serialNumber = "SN1";
                 d.vendorID = 0x2A;
                 d.deviceID = 1;
             }),
        with(addressDevice("02:00:00:00:00:02", "10.0.0.2", {Source::arp}),
             [](ProfinetDCPDevice& d) { d.deviceName = "io-1"; })}},
      {2,
       {with(dcpDevice("00:1b:1b:00:00:10", "io-1", "10.0.0.9"),
             [](ProfinetDCPDevice& d) {
                 // The best score is good enough by itself but leads by too little. DCP therefore
                 // makes a third station at 2-2, and the two candidates keep their last-seen time
                 // of 1.
                 d.serialNumber = "sn1";
                 d.vendorID = 0x2A;
                 d.deviceID = 1;
             })}}},
     {"eth0-dcp-00:1b:1b:00:00:10 \"io-1\" dcp=00:1b:1b:00:00:10 ports=[] "
      "seen=[dcpIdentify@00:1b:1b:00:00:10] evidence=[dcp:3] 2-2",
      "eth0-arp-02:00:00:00:00:01 \"02:00:00:00:00:01\" ports=[] seen=[arp@02:00:00:00:00:01] "
      "evidence=[] 1-1",
      "eth0-arp-02:00:00:00:00:02 \"io-1\" ports=[] seen=[arp@02:00:00:00:00:02] evidence=[] 1-1"}},
    {"DCPTieIsANewStation",
     {{1,
       {addressDevice("02:00:00:00:00:01", "10.0.0.1", {Source::arp}),
        addressDevice("02:00:00:00:00:02", "10.0.0.1", {Source::arp})}},
      {2, {dcpDevice("00:1b:1b:00:00:10", "io-1", "10.0.0.1")}}},
     {"eth0-dcp-00:1b:1b:00:00:10 \"io-1\" dcp=00:1b:1b:00:00:10 ports=[] "
      "seen=[dcpIdentify@00:1b:1b:00:00:10] evidence=[dcp:3] 2-2",
      "eth0-arp-02:00:00:00:00:01 \"02:00:00:00:00:01\" ports=[] seen=[arp@02:00:00:00:00:01] "
      "evidence=[] 1-1",
      "eth0-arp-02:00:00:00:00:02 \"02:00:00:00:00:02\" ports=[] seen=[arp@02:00:00:00:00:02] "
      "evidence=[] 1-1"}},
    {"LLDPBelow50IsANewStation",
     {{1,
       {with(addressDevice("02:00:00:00:00:01", "10.0.0.1", {Source::arp}),
             [](ProfinetDCPDevice& d) { d.serialNumber = "SN1"; })}},
      {2,
       {with(lldpDevice("02:00:00:00:00:05", "sw", "p1", std::nullopt),
             [](ProfinetDCPDevice& d) { d.serialNumber = "SN1"; })}}},
     {"eth0-arp-02:00:00:00:00:01 \"02:00:00:00:00:01\" ports=[] seen=[arp@02:00:00:00:00:01] "
      "evidence=[] 1-1",
      "eth0-lldp-02:00:00:00:00:05 \"sw\" ports=[02:00:00:00:00:05-p1] "
      "seen=[lldp@02:00:00:00:00:05] evidence=[] 2-2"}},
    {"RejectedLLDPPortOfAKnownStationIsDropped",
     {{1, {lldpDevice("00:1b:1b:00:00:04", "switch-a", "p1", std::nullopt)}},
      {2, {lldpDevice("00:1B:1B:00:00:04", "switch-b", "p9", std::nullopt)}}},
     {"eth0-lldp-00:1b:1b:00:00:04 \"switch-a\" ports=[00:1b:1b:00:00:04-p1] "
      "seen=[lldp@00:1b:1b:00:00:04] evidence=[] 1-1"}},
    {"LLDPPortIsReplacedInPlaceOrAdded",
     {{1, {plcInterface, plcPort1, plcPort2}},
      {2,
       {with(plcPort1, [](ProfinetDCPDevice& d) { d.lldpTTL = 120; }),
        with(plcPort2, [](ProfinetDCPDevice& d) { d.lldpPortID = "port-002-renamed"; })}}},
     {"eth0-dcp-00:1b:1b:00:00:10 \"plc-1\" dcp=00:1b:1b:00:00:10 "
      "ports=[00:1b:1b:00:00:11-port-001,00:1b:1b:00:00:12-port-002,"
      "00:1b:1b:00:00:12-port-002-renamed] "
      "seen=[dcpIdentify@00:1b:1b:00:00:10,lldp@00:1b:1b:00:00:11,lldp@00:1b:1b:00:00:12] "
      "evidence=[dcp:3,management-ip:3,station-name:3,mac-range:1] 1-2"}},
    {"DCPAndLLDPFromOneMACGoThroughBothPasses",
     {{1,
       {with(plcInterface,
             [](ProfinetDCPDevice& d) {
                 // With both sources set, the DCP pass creates the station and the LLDP pass then
                 // scores the same device against it. It agrees with itself in address, name, type
                 // and product, which explains the long evidence, and its own MAC becomes a port.
                 d.discoverySources.insert(Source::lldp);
                 d.lldpSystemName = "plc-1";
                 d.lldpPortID = "port-001";
             })}}},
     {"eth0-dcp-00:1b:1b:00:00:10 \"plc-1\" dcp=00:1b:1b:00:00:10 "
      "ports=[00:1b:1b:00:00:10-port-001] "
      "seen=[dcpIdentify@00:1b:1b:00:00:10,lldp@00:1b:1b:00:00:10] "
      "evidence=[dcp:3,management-ip:3,station-name:3,device-type:1,vendor-device:2] 1-1"}},
    {"ARPJoinsByIdentityAddressOnlyWhenUnique",
     {{1,
       {plcInterface, dcpDevice("00:1b:1b:00:00:20", "plc-2", "192.168.0.20"),
        dcpDevice("00:1b:1b:00:00:30", "plc-3", "192.168.0.20"),
        addressDevice("02:00:00:00:00:01", "192.168.0.10", {Source::arp}),
        addressDevice("02:00:00:00:00:02", "192.168.0.20", {Source::arp})}},
      {2, {addressDevice("02:00:00:00:00:02", "192.168.0.20", {Source::arp})}}},
     {"eth0-dcp-00:1b:1b:00:00:10 \"plc-1\" dcp=00:1b:1b:00:00:10 ports=[] "
      "seen=[dcpIdentify@00:1b:1b:00:00:10,arp@02:00:00:00:00:01] evidence=[dcp:3] 1-1",
      "eth0-dcp-00:1b:1b:00:00:20 \"plc-2\" dcp=00:1b:1b:00:00:20 ports=[] "
      "seen=[dcpIdentify@00:1b:1b:00:00:20] evidence=[dcp:3] 1-1",
      "eth0-dcp-00:1b:1b:00:00:30 \"plc-3\" dcp=00:1b:1b:00:00:30 ports=[] "
      "seen=[dcpIdentify@00:1b:1b:00:00:30] evidence=[dcp:3] 1-1",
      // Created by ARP, so not refreshed by the next ARP sighting of the same MAC.
      "eth0-arp-02:00:00:00:00:02 \"02:00:00:00:00:02\" ports=[] seen=[arp@02:00:00:00:00:02] "
      "evidence=[] 1-1"}},
    {"RoutedScanSightingsJoinByMAC",
     {{1,
       {plcInterface, addressDevice("00:1B:1B:00:00:10", "192.168.0.10", {Source::routedIP}),
        addressDevice("02:00:00:00:00:50", "10.9.0.5", {Source::routedIP, Source::arp}),
        device("02:00:00:00:00:51", {Source::routedIP})}},
      {3,
       {addressDevice("02:00:00:00:00:50", "10.9.0.6", {Source::routedIP}),
        device("02:00:00:00:00:51", {Source::routedIP})}}},
     {"eth0-dcp-00:1b:1b:00:00:10 \"plc-1\" dcp=00:1b:1b:00:00:10 ports=[] "
      "seen=[dcpIdentify@00:1b:1b:00:00:10,routedIP@00:1b:1b:00:00:10] evidence=[dcp:3] 1-1",
      "eth0-routedIP-02:00:00:00:00:50 \"02:00:00:00:00:50\" ports=[] "
      "seen=[routedIP@02:00:00:00:00:50] evidence=[routed-ip:2] 1-3",
      "eth0-routedIP-02:00:00:00:00:51 \"02:00:00:00:00:51\" ports=[] "
      "seen=[routedIP@02:00:00:00:00:51] evidence=[routed-ip:2] 1-3"}},
    {"DisplayNameFallsBackToTypeThenMACAsReported",
     {{1,
       {with(addressDevice("02:00:00:00:00:02", "10.0.0.2", {Source::arp}),
             [](ProfinetDCPDevice& d) { d.deviceType = ""; }),
        addressDevice("02:AB:00:00:00:01", "10.0.0.1", {Source::arp})}}},
     {"eth0-arp-02:00:00:00:00:02 \"\" ports=[] seen=[arp@02:00:00:00:00:02] evidence=[] 1-1",
      "eth0-arp-02:ab:00:00:00:01 \"02:AB:00:00:00:01\" ports=[] seen=[arp@02:ab:00:00:00:01] "
      "evidence=[] 1-1"}},
    {"DevicesWithoutSourcesAreIgnored", {{1, {device("02:00:00:00:00:01", {})}}}, {}},
};

class ProfinetStationCorrelation : public ::testing::TestWithParam<CorrelationCase> {
protected:
    // Evidence texts pass through the translation table, so a table left by another test must not
    // reach these cases.
    void SetUp() override { L10n::useTable({}); }
};

TEST_P(ProfinetStationCorrelation, Correlates) {
    std::vector<ProfinetStation> stations;
    for (const auto& round : GetParam().rounds) {
        // The list is moved in and replaced by the result, so each round continues from what the
        // last one left.
        stations = correlate(round.devices, std::move(stations), at(round.time));
    }
    std::vector<std::string> summaries;
    for (const auto& station : stations) {
        summaries.push_back(summary(station));
    }
    EXPECT_EQ(summaries, GetParam().expected);
}

// The same rounds correlated call after call over shared records give the same stations after
// every round; a station the round did not change stays the very record.
TEST_P(ProfinetStationCorrelation, CorrelatesIncrementallyAsWhole) {
    // This list is correlated as a whole at each step and serves as the yardstick for the
    // incremental object, which keeps its own records between calls.
    std::vector<ProfinetStation> stations;
    IncrementalCorrelation incremental;
    for (const auto& round : GetParam().rounds) {
        // A copy taken before the call, so that records can be looked up in the old state after
        // the object has moved on.
        const auto before = incremental.stations();
        stations = correlate(round.devices, std::move(stations), at(round.time));
        const auto result = incremental.correlate(round.devices, at(round.time));
        EXPECT_EQ(incremental.stations(), stations) << "at " << round.time;
        EXPECT_EQ(result.stations, stations) << "at " << round.time;
        for (const auto& record : incremental.stations().records()) {
            // The search compares the records themselves and not the stations they hold, so an
            // equal station in a new record counts as made.
            const bool made = std::ranges::find(result.made, record) != result.made.end();
            const bool kept = std::ranges::find(before.records(), record) != before.records().end();
            // Exactly one of the two must be true: a record in the list was either made by this
            // call or carried over from before.
            EXPECT_NE(made, kept) << record->id << " at " << round.time;
        }
        // Balances the books: what was there plus what was made equals what was replaced plus what
        // is there now. With 3 stations, one of them changed and one added, that is 3 + 2 = 1 + 4.
        EXPECT_EQ(result.replaced.size() + incremental.stations().size(),
                  before.size() + result.made.size());
    }
}

// The case name becomes part of the test name, so it must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ProfinetStationCorrelation, ::testing::ValuesIn(correlationCases),
                         [](const auto& param) { return std::string(param.param.name); });

// Many rounds of a few changes each: the kept lookups are made anew once many stations changed
// since, and renames reorder the list; after every round the stations are those of correlating
// everything, and a restamp moves the same dates as the one of a value list.
TEST(IncrementalStationCorrelation, FollowsManySmallChangesAsCorrelatingEverything) {
    L10n::useTable({});
    std::vector<ProfinetDCPDevice> devices;
    for (int index = 0; index < 300; ++index) {
        // Six pairs of digits and five colons are 17 characters, plus the terminating zero.
        char mac[18];
        std::snprintf(mac, sizeof mac, "00:1b:1b:00:%02x:%02x", index / 256, index % 256);
        devices.push_back(dcpDevice(mac, "io-" + std::to_string(index),
                                    "10.0." + std::to_string(index / 200) + "." +
                                        std::to_string(index % 200 + 1)));
    }
    // Both sides start from the same devices at the same time; from here on they see only the
    // changed ones.
    std::vector<ProfinetStation> stations = correlate(devices, {}, at(1));
    IncrementalCorrelation incremental;
    incremental.correlate(devices, at(1));
    for (int round = 0; round < 40; ++round) {
        std::vector<ProfinetDCPDevice> changed;
        for (int step = 0; step < 7; ++step) {
            // Steps of 11 stay below 300 in total, so the seven devices of a round are distinct:
            // round 0 takes 0, 11, 22 up to 66. The factor 37 moves the group on each round.
            auto& device = devices[std::size_t((round * 37 + step * 11) % 300)];
            if (step == 0) {
                device.dcpDeviceName = "renamed-" + std::to_string(round); // moves in the order
            } else {
                // Round and step make the address unique, so it cannot tie a device to a station
                // other than its own.
                device.ipAddress = "10.1." + std::to_string(round) + "." + std::to_string(step);
            }
            changed.push_back(device);
        }
        // Starts after the initial time 1 and grows by one second per round.
        const Date time = at(2 + round);
        stations = correlate(changed, std::move(stations), time);
        incremental.correlate(changed, time);
        ASSERT_EQ(incremental.stations(), stations) << "round " << round;
        // Happens after rounds 9, 19, 29 and 39, so that correlating also has to go on from
        // restamped records.
        if (round % 10 == 9) {
            // Half a second lies before the next round, which is a full second later, so time does
            // not run backwards. After round 9, for example, 11 becomes 11.5 and the next round is
            // at 12.
            restamp(stations, at(1), time + std::chrono::milliseconds(500));
            incremental.restamp(at(1), time + std::chrono::milliseconds(500));
            ASSERT_EQ(incremental.stations(), stations) << "restamp after round " << round;
        }
    }
}

class StationCorrelator : public ::testing::Test {
protected:
    void SetUp() override { L10n::useTable({}); }
};

TEST_F(StationCorrelator, MergedStationCarriesEveryFieldOfItsSightings) {
    // The port comes first in the list, yet the DCP pass creates the station before LLDP and ARP
    // are looked at, so all three end up in one.
    const auto stations = correlate(std::vector{plcPort1, plcInterface, plcARP}, {}, at(7));
    ASSERT_EQ(stations.size(), 1U);
    const auto& station = stations[0];
    EXPECT_EQ(station.interfaceIdentity,
              ProfinetInterfaceIdentity("00:1b:1b:00:00:10", "plc-1", "192.168.0.10",
                                        "255.255.255.0", std::nullopt, std::nullopt, at(7)));
    EXPECT_EQ(station.ports.at(0), ProfinetPort("00:1b:1b:00:00:11", "port-001", "chassis", "plc-1",
                                                "192.168.0.10", 20, {}, at(7)));
    // Index 2 is the ARP sighting, because DCP and LLDP are recorded first. Its MAC is stored in
    // lower case although plcARP gives it in upper case.
    EXPECT_EQ(station.observations.at(2),
              ProfinetObservation("eth0", Source::arp, "00:1b:1b:00:00:10", "192.168.0.10",
                                  std::nullopt, std::nullopt, at(7)));
    // The details are the untranslated English texts, which is why the fixture clears the table.
    // Their order follows the passes: dcp from creation, the other two from the match of the port.
    EXPECT_EQ(station.evidence.at(0).detail, "DCP interface responded from 00:1b:1b:00:00:10");
    EXPECT_EQ(station.evidence.at(1).detail, "Matching management IP 192.168.0.10");
    EXPECT_EQ(station.evidence.at(2).detail, "Matching station name plc-1");
    EXPECT_EQ(station.confidence(), ProfinetIdentityConfidence::confirmed);
    // Each sighting's vendor name replaces the last one: the ARP sighting's is the MAC owner's.
    EXPECT_EQ(station.vendorName, vendorName(plcARP));
    // The value comes from the DCP device; the LLDP and ARP merges after it leave it in place.
    EXPECT_EQ(station.deviceID, 0x010E);
    // One date per source, not per sighting.
    EXPECT_EQ(station.sourceLastSeen,
              (std::map<Source, Date>{
                  {Source::dcpIdentify, at(7)}, {Source::lldp, at(7)}, {Source::arp, at(7)}}));
}

TEST_F(StationCorrelator, AbsentValuesNeverEraseKnownOnes) {
    // Only this device has a serial number; the sparse one is copied from plcInterface, which has
    // none.
    auto rich = plcInterface;
    rich.serialNumber = "SN1";
    rich.firmwareVersion = "V2.9";
    auto sparse = plcInterface;
    sparse.dcpDeviceName.reset();
    sparse.deviceType.reset();
    // A value that is present does replace the known one, in contrast to the two reset above.
    sparse.firmwareVersion = "V3.0";
    auto stations = correlate(std::vector{rich}, {}, at(1));
    stations = correlate(std::vector{sparse}, std::move(stations), at(2));
    ASSERT_EQ(stations.size(), 1U);
    EXPECT_EQ(stations[0].displayName, "plc-1");
    EXPECT_EQ(stations[0].deviceType, "S7-1500");
    EXPECT_EQ(stations[0].serialNumber, "SN1");
    EXPECT_EQ(stations[0].firmwareVersion, "V3.0");
    // The interface identity is the exception: it reflects the latest DCP answer as a whole, so
    // the missing name clears it here, while displayName keeps plc-1.
    EXPECT_EQ(stations[0].interfaceIdentity->stationName, std::nullopt);
}

TEST_F(StationCorrelator, EmptyDeviceListOnlySortsAndRoutedWithoutAddressSaysUnknown) {
    const auto named = [](std::string mac, std::string name) {
        return with(device(std::move(mac), {Source::lldp}),
                    [&](ProfinetDCPDevice& d) { d.lldpSystemName = name; });
    };
    auto stations = correlate(std::vector{named("02:00:00:00:00:01", "Station 10"),
                                          named("02:00:00:00:00:02", "station 2"),
                                          named("02:00:00:00:00:03", "Station 1"),
                                          dcpDevice("02:00:00:00:00:04", "Z", "10.0.0.4")},
                              {}, at(1));
    std::vector<std::string> names;
    for (const auto& station : stations) {
        names.push_back(station.displayName);
    }
    // The station with a DCP identity comes first even though its name is Z. The others sort
    // without regard to case and by the value of their numbers; by plain characters "Station 10"
    // would come before "station 2".
    EXPECT_EQ(names, (std::vector<std::string>{"Z", "Station 1", "station 2", "Station 10"}));

    // Gives the call with no devices something to sort; a list already in order would prove
    // nothing.
    std::reverse(stations.begin(), stations.end());
    auto reversed = stations;
    sortStations(reversed);
    // With no devices the time 9 must not show up anywhere, so the result equals the merely sorted
    // list.
    EXPECT_EQ(correlate({}, stations, at(9)), reversed);

    const auto routed =
        correlate(std::vector{device("02:00:00:00:00:09", {Source::routedIP})}, {}, at(1));
    ASSERT_EQ(routed.size(), 1U);
    // No address was reported, so the text says "unknown" in its place.
    EXPECT_EQ(routed[0].evidence.at(0).detail,
              "Device responded through routed IP scan at unknown");
    EXPECT_TRUE(routed[0].isRoutedOnly());
}

} // namespace
} // namespace profinet

namespace profinet {
namespace {

using namespace stationtest;

/// LLDP from `count` random source MACs, all naming the same switch and management address, as a
/// flood of forged advertisements does.
std::vector<ProfinetDCPDevice> floodOfOneSwitch(std::size_t count) {
    std::vector<ProfinetDCPDevice> devices;
    for (std::size_t index = 0; index < count; ++index) {
        char mac[18];
        // Three bytes of the index go into the MAC, so addresses are distinct and the same on each
        // run: 599 is 0x257 and gives 02:aa:00:02:57:01. Neighbours lie 256 apart because the last
        // byte is fixed.
        std::snprintf(mac, sizeof mac, "02:aa:%02x:%02x:%02x:01", unsigned(index >> 16 & 0xff),
                      unsigned(index >> 8 & 0xff), unsigned(index & 0xff));
        // The port name differs for each device, so no sighting merely replaces the port of
        // another.
        devices.push_back(lldpDevice(mac, "switch-1", "port-" + std::to_string(index),
                                     "10.0.0.254"));
    }
    return devices;
}

TEST(StationCorrelatorRestamp, MovesTheDatesAsCorrelatingTheSameDevicesAgainWould) {
    // A PLC with its ports and ARP sighting, and a device first seen only by ARP, then also
    // answering DCP: its ARP sighting is no longer made, and its date must stay behind.
    const ProfinetDCPDevice latecomerByARP =
        addressDevice("00:1b:1b:00:00:40", "192.168.0.40", {Source::arp});
    const ProfinetDCPDevice latecomer = with(
        dcpDevice("00:1b:1b:00:00:40", "io-40", "192.168.0.40"), [](ProfinetDCPDevice& device) {
            // With DCP added, the sources are no longer ARP alone, so the ARP pass skips this
            // device and its old ARP sighting keeps the date 1.
            device.discoverySources.insert(Source::arp);
        });
    const std::vector<ProfinetDCPDevice> first{plcInterface, plcPort1, plcARP, latecomerByARP};
    const std::vector<ProfinetDCPDevice> devices{plcInterface, plcPort1, plcPort2, plcARP,
                                                 latecomer};
    // Three steps lead to a settled state: at 1 the first sightings, at 2 the second port and the
    // DCP answer of the latecomer, at 3 the same devices again. After that another correlation
    // changes dates only, which is all that restamp() is meant to reproduce.
    auto stations = correlate(first, {}, at(1));
    stations = correlate(devices, std::move(stations), at(2));
    stations = correlate(devices, std::move(stations), at(3));

    auto restamped = stations;
    // The first date tells which entries belong to the latest round: those from 3 move to 7, while
    // the latecomer's ARP sighting from 1 stays.
    restamp(restamped, at(3), at(7));
    // Starts from the same stations as the restamped copy, so the two ways can be compared
    // directly.
    const auto correlated = correlate(devices, stations, at(7));
    EXPECT_EQ(restamped, correlated);
    // The test means something only if some dates moved and some stayed.
    EXPECT_NE(restamped, stations);
    std::size_t staleObservations = 0;
    for (const auto& station : restamped) {
        for (const auto& observation : station.observations) {
            staleObservations += observation.observedAt < at(7) ? 1U : 0U;
        }
    }
    EXPECT_GE(staleObservations, 1U);
}

TEST(StationCorrelatorBounds, OneStationKeepsABoundedNumberOfSightingsAndPorts) {
    const auto devices = floodOfOneSwitch(600);
    // In one pass and in many: a flood arrives over many flushes.
    std::vector<ProfinetStation> once = ProfinetStationCorrelator::correlate(devices, {}, at(1));
    std::vector<ProfinetStation> stepwise;
    // Six calls of 100 devices at the times 0, 100 up to 500. The limits must also hold when a
    // station that is already full meets further sightings.
    for (std::size_t start = 0; start < devices.size(); start += 100) {
        stepwise = ProfinetStationCorrelator::correlate(
            std::span(devices).subspan(start, 100), std::move(stepwise), at(double(start)));
    }
    // Goes through pointers so that the two lists are not copied.
    for (const auto* stations : {&once, &stepwise}) {
        ASSERT_FALSE(stations->empty());
        std::size_t saturated = 0;
        for (const auto& station : *stations) {
            // Ports, sightings and evidence are limited separately, so each needs its own check.
            EXPECT_LE(station.observations.size(), maximumObservationsPerStation);
            EXPECT_LE(station.ports.size(), maximumPortsPerStation);
            EXPECT_LE(station.evidence.size(), maximumEvidencePerStation);
            saturated += isSaturated(station) ? 1U : 0U;
        }
        // Makes sure that the limits were really put to the test: if the flood had been spread
        // over many small stations, the upper bounds above would hold without meaning anything.
        EXPECT_GE(saturated, 1U);
    }
}

} // namespace
} // namespace profinet
