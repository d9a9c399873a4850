/*
 * Checks how discovery results are folded into the list of known devices. An incoming record joins
 * a stored one with the same identity, or a stored one with the same address on the same adapter
 * when ARP meets DCP or LLDP; otherwise it is added. The state also holds the ids of stale
 * devices: a sighting clears marks, and only a final result rebuilds them. Each merge works on
 * what earlier merges left, so the order of calls within a test matters.
 */
#include "model/ProfinetDeviceMonitorState.hpp"

#include "model/ProfinetDCPDeviceClassification.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

using Source = ProfinetDCPDiscoverySource;

ProfinetDCPDevice device(std::string mac, std::set<Source> sources,
                         std::optional<std::string> ip = std::nullopt,
                         std::string interfaceName = "eth0") {
    ProfinetDCPDevice result;
    result.macAddress = std::move(mac);
    result.interfaceName = std::move(interfaceName);
    result.ipAddress = std::move(ip);
    result.discoverySources = std::move(sources);
    return result;
}

// The final flag decides whether devices absent from this result become stale.
ProfinetDCPDiscoveryResult result(std::vector<ProfinetDCPDevice> devices, bool isFinal) {
    ProfinetDCPDiscoveryResult discovered;
    discovered.devices = std::move(devices);
    discovered.isFinal = isFinal;
    return discovered;
}

TEST(DeviceMonitorState, ARPSightingJoinsTheDCPRecordInEitherOrder) {
    const auto dcp = device("00:1b:1b:00:00:01", {Source::dcpIdentify}, "10.0.0.5");
    // The leading blank is deliberate: addresses are trimmed before they are compared.
    const auto arp = device("00:1b:1b:00:00:02", {Source::arp}, " 10.0.0.5");
    // The stored ARP record's former id is no id of the joined record; it stays marked until
    // the next final result rebuilds the marks.
    const struct {
        const ProfinetDCPDevice& stored;
        const ProfinetDCPDevice& incoming;
        std::set<std::string> staleAfter;
    } orders[] = {{dcp, arp, {}}, {arp, dcp, {"eth0-00:1b:1b:00:00:02"}}};
    for (const auto& order : orders) {
        // Both ids start out marked. The merge clears the incoming record's id and the joined
        // record's id, which are both marks in the first order but the same one in the second.
        ProfinetDeviceMonitorState state{{order.stored},
                                         {"eth0-00:1b:1b:00:00:01", "eth0-00:1b:1b:00:00:02"}};
        state.merge(result({order.incoming}, false));
        ASSERT_EQ(state.devices.size(), 1U);
        // The DCP record's MAC, and with it the id, survives whichever record was stored first.
        EXPECT_EQ(state.devices[0].macAddress, "00:1b:1b:00:00:01");
        EXPECT_EQ(state.devices[0].discoverySources,
                  (std::set<Source>{Source::dcpIdentify, Source::arp}));
        EXPECT_EQ(state.staleDeviceIDs, order.staleAfter);
    }
}

// Of the six pairs only ARP with LLDP on one adapter joins. Two ARP records, or records on
// different adapters, stay apart despite equal addresses. Empty, blank and absent addresses never
// match one another, or all devices without an address could collapse into one.
TEST(DeviceMonitorState, SupplementalRuleNeedsARPAndDCPOrLLDPOnOneAdapter) {
    const struct {
        ProfinetDCPDevice stored;
        ProfinetDCPDevice incoming;
        std::size_t expectedRecords;
    } cases[] = {
        {device("02:00:00:00:00:01", {Source::arp}, "10.0.0.5"),
         device("02:00:00:00:00:02", {Source::arp}, "10.0.0.5"), 2},
        {device("02:00:00:00:00:01", {Source::arp}, "10.0.0.5"),
         device("02:00:00:00:00:02", {Source::lldp}, "10.0.0.5"), 1},
        {device("02:00:00:00:00:01", {Source::dcpIdentify}, "10.0.0.5", "eth0"),
         device("02:00:00:00:00:02", {Source::arp}, "10.0.0.5", "eth1"), 2},
        {device("02:00:00:00:00:01", {Source::dcpIdentify}, ""),
         device("02:00:00:00:00:02", {Source::arp}, ""), 2},
        {device("02:00:00:00:00:01", {Source::dcpIdentify}, "  "),
         device("02:00:00:00:00:02", {Source::arp}, "  "), 2},
        {device("02:00:00:00:00:01", {Source::dcpIdentify}),
         device("02:00:00:00:00:02", {Source::arp}), 2},
    };
    for (const auto& testCase : cases) {
        ProfinetDeviceMonitorState state{{testCase.stored}, {}};
        state.merge(result({testCase.incoming}, false));
        EXPECT_EQ(state.devices.size(), testCase.expectedRecords)
            << testCase.incoming.macAddress << " on " << testCase.incoming.interfaceName;
    }
}

// The incoming ARP address fits both stored records. It goes to the first in list order and leaves
// the second untouched, so one sighting is never counted twice.
TEST(DeviceMonitorState, JoinsTheFirstQualifyingRecord) {
    auto first = device("02:00:00:00:00:01", {Source::dcpIdentify}, "10.0.0.5");
    first.dcpDeviceName = "a";
    auto second = device("02:00:00:00:00:02", {Source::lldp}, "10.0.0.5");
    second.lldpSystemName = "b";
    ProfinetDeviceMonitorState state{{first, second}, {}};
    state.merge(result({device("02:00:00:00:00:03", {Source::arp}, "10.0.0.5")}, false));
    ASSERT_EQ(state.devices.size(), 2U);
    EXPECT_TRUE(state.devices[0].hasSource(Source::arp));
    EXPECT_EQ(state.devices[0].macAddress, "02:00:00:00:00:01");
    EXPECT_FALSE(state.devices[1].hasSource(Source::arp));
}

TEST(DeviceMonitorState, IncomingValuesWinAbsentValuesNeverErase) {
    auto stored = device("02:00:00:00:00:01", {Source::dcpIdentify}, "10.0.0.5");
    stored.dcpDeviceName = "old-name";
    stored.orderNumber = "6ES7 516-3AN02-0AB0";
    stored.dnsServers = {"10.0.0.53"};
    // Same MAC and adapter, so the records join although the address changed from .5 to .6. The
    // order number is absent here and the DNS list is empty, so both stored values must remain.
    auto incoming = device("02:00:00:00:00:01", {Source::lldp}, "10.0.0.6");
    incoming.dcpDeviceName = "new-name";
    incoming.lldpPortID = "";
    ProfinetDeviceMonitorState state{{stored}, {}};
    state.merge(result({incoming}, false));
    ASSERT_EQ(state.devices.size(), 1U);
    const auto& joined = state.devices[0];
    EXPECT_EQ(joined.ipAddress, "10.0.0.6");
    EXPECT_EQ(joined.dcpDeviceName, "new-name");
    EXPECT_EQ(joined.orderNumber, "6ES7 516-3AN02-0AB0");
    EXPECT_EQ(joined.lldpPortID, ""); // a present empty text is a value
    EXPECT_EQ(joined.dnsServers, std::vector<std::string>{"10.0.0.53"});
    // Sources are united, not replaced, unlike the address and the name.
    EXPECT_EQ(joined.discoverySources, (std::set<Source>{Source::dcpIdentify, Source::lldp}));
}

TEST(DeviceMonitorState, FinalResultsMarkStaleRecords) {
    const auto a = device("02:00:00:00:00:01", {Source::arp}, "10.0.0.1");
    const auto b = device("02:00:00:00:00:02", {Source::arp}, "10.0.0.2");
    const auto c = device("02:00:00:00:00:03", {Source::arp}, "10.0.0.3");
    // Starts unsorted and with a mark that belongs to no stored record.
    ProfinetDeviceMonitorState state{{c, a}, {"eth0-gone"}};

    // A result that is not final leaves the marks alone, even one without a record.
    state.merge(result({}, false));
    EXPECT_EQ(state.devices, (std::vector{a, c})); // sorted even when nothing changed
    EXPECT_EQ(state.staleDeviceIDs, std::set<std::string>{"eth0-gone"});

    // The final result names only b, so a and c become stale. The marks are rebuilt from the
    // stored records, which is how "eth0-gone" disappears.
    state.merge(result({b}, true));
    EXPECT_EQ(state.devices, (std::vector{a, b, c}));
    EXPECT_EQ(state.staleDeviceIDs,
              (std::set<std::string>{"eth0-02:00:00:00:00:01", "eth0-02:00:00:00:00:03"}));

    // Seeing c again clears its mark at once, without waiting for a final result; a stays marked.
    state.merge(result({c}, false));
    EXPECT_EQ(state.staleDeviceIDs, std::set<std::string>{"eth0-02:00:00:00:00:01"});

    // An empty final result marks all three records as stale.
    state.merge(result({}, true));
    EXPECT_EQ(state.staleDeviceIDs.size(), 3U);
    EXPECT_EQ(state.devices.size(), 3U); // records are never removed
}

} // namespace
} // namespace profinet
