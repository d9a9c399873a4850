// The device store of a streamed scan: a later record of a key replaces the earlier one, and
// every merge returns the whole store in device order.

#include "engine/ProfinetMergedDevices.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

ProfinetDCPDevice device(std::string mac, std::string adapter, std::optional<std::string> ip,
                         ProfinetDCPDiscoverySource source) {
    ProfinetDCPDevice record;
    record.macAddress = std::move(mac);
    record.interfaceName = std::move(adapter);
    record.ipAddress = std::move(ip);
    record.discoverySources = {source};
    return record;
}

TEST(OneShotMergedDevices, LaterRecordReplacesTheEarlierOneWithoutFieldMerge) {
    ProfinetMergedDevices store;
    const auto first = device("02:00:00:00:00:02", "eth1", "10.0.0.2",
                              ProfinetDCPDiscoverySource::dcpIdentify);
    const auto replacement =
        device("02:00:00:00:00:02", "eth1", std::nullopt, ProfinetDCPDiscoverySource::arp);
    store.merge(std::vector{first});
    const auto stored = store.merge(std::vector{replacement});
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored.front(), replacement);
}

TEST(OneShotMergedDevices, KeepsOneRecordPerAdapterAndMACInDeviceOrder) {
    ProfinetMergedDevices store;
    const auto arpOnly =
        device("02:00:00:00:00:09", "eth1", "10.0.0.9", ProfinetDCPDiscoverySource::arp);
    const auto dcp = device("02:00:00:00:00:01", "eth1", "10.0.0.1",
                            ProfinetDCPDiscoverySource::dcpIdentify);
    const auto sameMACOtherAdapter = device("02:00:00:00:00:01", "eth2", "10.0.0.1",
                                            ProfinetDCPDiscoverySource::dcpIdentify);
    store.merge(std::vector{arpOnly});
    const auto stored = store.merge(std::vector{dcp, sameMACOtherAdapter});
    ASSERT_EQ(stored.size(), 3U);
    EXPECT_EQ(stored.back(), arpOnly); // DCP devices come before plain layer 2 participants
    EXPECT_EQ(store.sortedDevices(), stored);
}

} // namespace
} // namespace profinet
