// The topology rebuild of the application state: what its input signature covers and ignores,
// how RPC port records find their station, and that a rebuild runs only on new inputs and
// applies only while it is the newest one.

#include "Quillmont/state/StateTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace quillmont::testing;
using quillmont::ProfinetAppState;
using Event = profinet::ProfinetDiscoveryEvent;

const profinet::Date seen = profinet::dateFromSecondsSince1970(1.7e9);

profinet::ProfinetStation station(const std::string& id, const std::string& mac) {
    profinet::ProfinetStation result;
    result.id = id;
    result.interfaceName = "eth0";
    result.displayName = "io-" + id;
    result.interfaceIdentity =
        profinet::ProfinetInterfaceIdentity(mac, "io-" + id, "10.0.0.1", {}, {}, {}, seen);
    result.ports.emplace_back(mac, "port-001", "io-" + id, "io-" + id, "10.0.0.1", 120,
                              std::nullopt, seen);
    result.ports.emplace_back(mac, "port-002", "io-" + id, "io-" + id, "10.0.0.1", 120,
                              std::nullopt, seen);
    result.firstSeen = seen;
    result.lastSeen = seen;
    return result;
}

profinet::ProfinetRPCPortRecord portRecord(uint16_t subslot, std::vector<uint8_t> raw) {
    profinet::ProfinetRPCPortRecord record;
    record.subslot = subslot;
    record.rawData = std::move(raw);
    return record;
}

profinet::ProfinetRPCInventorySnapshot
inventory(std::vector<profinet::ProfinetRPCPortRecord> ports) {
    profinet::ProfinetRPCInventorySnapshot snapshot;
    snapshot.host = "10.0.0.1";
    snapshot.loadedAt = seen;
    snapshot.portRecords = std::move(ports);
    snapshot.message = "RPC inventory read";
    return snapshot;
}

struct SignatureInputs {
    Interface adapter = quillmont::testing::adapter("eth0", "02:00:00:00:00:01");
    std::vector<profinet::ProfinetStation> stations{station("a", "02:00:00:00:00:0a"),
                                                    station("b", "02:00:00:00:00:0b")};
    ProfinetAppState::RPCInventoryMap inventories{
        {"eth0-02:00:00:00:00:0a", inventory({portRecord(0x8001, {1, 2, 3})})}};
    std::optional<profinet::ProfinetTopologySnapshot> reference;

    std::int64_t signature() const {
        return ProfinetAppState::topologyInputSignature(adapter, stations, inventories, reference);
    }
};

struct SignatureCase {
    const char* name;
    std::function<void(SignatureInputs&)> change;
    bool rebuilds;
};

/// Each case reads as its name in test listings and failures.
void PrintTo(const SignatureCase& testCase, std::ostream* out) { *out << testCase.name; }

class TopologySignature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(TopologySignature, CoversWhatTheGraphDependsOnOnly) {
    SignatureInputs inputs;
    const auto before = inputs.signature();
    EXPECT_EQ(inputs.signature(), before) << "the same inputs give the same signature";
    GetParam().change(inputs);
    if (GetParam().rebuilds)
        EXPECT_NE(inputs.signature(), before);
    else
        EXPECT_EQ(inputs.signature(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, TopologySignature,
    ::testing::Values(
        SignatureCase{
            "PortLastSeen",
            [](auto& in) { in.stations[0].ports[0].lastSeen = seen + std::chrono::seconds(5); },
            false},
        SignatureCase{"PortSystemNameAndTTL",
                      [](auto& in) {
                          in.stations[0].ports[0].systemName = "other";
                          in.stations[0].ports[0].ttl = 20;
                      },
                      false},
        SignatureCase{"NewObservation",
                      [](auto& in) {
                          in.stations[1].observations.push_back(profinet::ProfinetObservation{});
                      },
                      false},
        SignatureCase{"VendorAndTimes",
                      [](auto& in) {
                          in.stations[1].vendorName = "Siemens";
                          in.stations[1].lastSeen = seen + std::chrono::seconds(60);
                      },
                      false},
        SignatureCase{"StationsReordered",
                      [](auto& in) { std::swap(in.stations[0], in.stations[1]); }, false},
        SignatureCase{"PortsReordered",
                      [](auto& in) { std::swap(in.stations[0].ports[0], in.stations[0].ports[1]); },
                      false},
        SignatureCase{"InventoryMessageAndModules",
                      [](auto& in) {
                          auto& snapshot = in.inventories.begin()->second;
                          snapshot.message = "again";
                          snapshot.totalModuleCount = 7;
                      },
                      false},
        SignatureCase{"AdapterSecondAddress",
                      [](auto& in) { in.adapter.ipv4Addresses.push_back("192.168.1.2"); }, false},
        SignatureCase{"PortVLAN", [](auto& in) { in.stations[0].ports[1].vlanID = 10; }, true},
        SignatureCase{"PortChassis", [](auto& in) { in.stations[0].ports[1].chassisID = "x"; },
                      true},
        SignatureCase{"PortManagementAddress",
                      [](auto& in) { in.stations[0].ports[1].managementAddress = "10.0.0.9"; },
                      true},
        SignatureCase{"StationName", [](auto& in) { in.stations[1].displayName = "renamed"; },
                      true},
        SignatureCase{"StationType", [](auto& in) { in.stations[1].deviceType = "ET 200SP"; },
                      true},
        SignatureCase{"IdentityAddress",
                      [](auto& in) { in.stations[1].interfaceIdentity->ipAddress = "10.0.0.2"; },
                      true},
        SignatureCase{"IdentityLost", [](auto& in) { in.stations[1].interfaceIdentity.reset(); },
                      true},
        SignatureCase{"NewStation",
                      [](auto& in) { in.stations.push_back(station("c", "02:00:00:00:00:0c")); },
                      true},
        SignatureCase{
            "PortRecordBytes",
            [](auto& in) { in.inventories.begin()->second.portRecords[0].rawData[2] = 9; }, true},
        SignatureCase{"NewInventory",
                      [](auto& in) { in.inventories["eth0-02:00:00:00:00:0b"] = inventory({}); },
                      true},
        SignatureCase{"Reference",
                      [](auto& in) { in.reference = profinet::ProfinetTopologySnapshot{}; }, true},
        SignatureCase{"AdapterFirstAddress",
                      [](auto& in) { in.adapter.ipv4Addresses = {"192.168.7.2"}; }, true},
        SignatureCase{"AdapterMAC", [](auto& in) { in.adapter.macAddress.reset(); }, true}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

profinet::ProfinetDCPDevice device(const std::string& interfaceName, const std::string& mac) {
    profinet::ProfinetDCPDevice record;
    record.interfaceName = interfaceName;
    record.macAddress = mac;
    return record;
}

TEST(TopologyRPCRecords, FindTheirStationByIdentityOrPortMACOnTheSameAdapter) {
    auto byPort = station("p", "02:00:00:00:00:0e");
    byPort.interfaceIdentity.reset();
    byPort.ports[1].macAddress = "02:00:00:00:00:0f";
    auto elsewhere = station("x", "02:00:00:00:00:0d");
    elsewhere.interfaceName = "eth1";
    const std::vector stations{station("a", "02:00:00:00:00:0a"), byPort, elsewhere};
    const std::vector devices{
        device("eth0", "02:00:00:00:00:0A"), // identity MAC in other letter case
        device("eth0", "02:00:00:00:00:0a"), // a second device of the same station
        device("eth0", "02:00:00:00:00:0F"), // a port MAC only
        device("eth0", "02:00:00:00:00:0d"), // its station is on another adapter
    };
    const ProfinetAppState::RPCInventoryMap inventories{
        {"eth0-02:00:00:00:00:0A", inventory({portRecord(0x8001, {1})})},
        {"eth0-02:00:00:00:00:0a", inventory({portRecord(0x8002, {2}), portRecord(0x8003, {3})})},
        {"eth0-02:00:00:00:00:0F", inventory({portRecord(0x8001, {4})})},
        {"eth0-02:00:00:00:00:0d", inventory({portRecord(0x8001, {5})})},
        {"eth0-02:00:00:00:00:99", inventory({portRecord(0x8001, {6})})}, // no such device
    };
    const auto records = ProfinetAppState::rpcPortRecordsByStation(inventories, devices, stations);
    ASSERT_EQ(records.size(), 2u);
    ASSERT_EQ(records.at("a").size(), 3u);
    // Both devices of station a contribute, in the map's order.
    EXPECT_EQ(records.at("a")[0].rawData, std::vector<uint8_t>{1});
    EXPECT_EQ(records.at("a")[1].rawData, std::vector<uint8_t>{2});
    EXPECT_EQ(records.at("a")[2].rawData, std::vector<uint8_t>{3});
    ASSERT_EQ(records.at("p").size(), 1u);
    EXPECT_EQ(records.at("p")[0].rawData, std::vector<uint8_t>{4});

    const auto none = ProfinetAppState::rpcPortRecordsByStation(inventories, devices, stations,
                                                                [] { return true; });
    EXPECT_TRUE(none.empty()) << "a cancelled rebuild adds nothing more";
}

profinet::ProfinetDCPDevice lldpDevice(const std::string& mac, const std::string& port) {
    profinet::ProfinetDCPDevice record;
    record.macAddress = mac;
    record.interfaceName = "eth0";
    record.lldpChassisID = "switch-" + mac.substr(mac.size() - 2);
    record.lldpPortID = port;
    record.lldpSystemName = record.lldpChassisID;
    record.discoverySources = {profinet::ProfinetDCPDiscoverySource::lldp};
    return record;
}

struct TopologyFixture : StateFixture {
    int topologyChanges = 0;
    int differenceChanges = 0;

    TopologyFixture() {
        clearSavedSelection();
        gateway->setAdapters({adapter("eth0", "02:00:00:00:00:01")});
        start();
        QObject::connect(state.get(), &ProfinetAppState::topologyChanged,
                         [this] { ++topologyChanges; });
        QObject::connect(state.get(), &ProfinetAppState::topologyDifferencesChanged,
                         [this] { ++differenceChanges; });
    }
    void startDiscovery() {
        state->startDiscovery();
        ASSERT_TRUE(waitUntil([&] { return gateway->streamCount() == 1; }));
        ASSERT_TRUE(waitUntil([&] { return state->hasTopology(); }));
        topologyChanges = 0;
    }
    std::size_t stationNodes() const {
        return state->topology() ? state->topology()->nodes.size() - 1 : 0;
    }
};

TEST(TopologyRebuild, NothingWithoutASelectedAdapter) {
    clearSavedSelection();
    StateFixture fixture;
    fixture.start();
    ASSERT_TRUE(fixture.state->selectedInterfaceName().isEmpty());
    fixture.state->scheduleTopologyRebuild();
    settle(50);
    EXPECT_FALSE(fixture.state->lastTopologyInputSignature());
    EXPECT_FALSE(fixture.state->hasTopology());
}

TEST(TopologyRebuild, RunsOnceForEqualInputsAndAgainWhenAPortChanges) {
    TopologyFixture fixture;
    fixture.startDiscovery();
    EXPECT_EQ(fixture.stationNodes(), 0u) << "the host alone";
    const auto snapshot = Event::snapshotUpdated(
        {lldpDevice("02:00:00:00:00:11", "port-001"), lldpDevice("02:00:00:00:00:12", "port-001")},
        {});
    fixture.gateway->push(snapshot);
    ASSERT_TRUE(waitUntil([&] { return fixture.stationNodes() == 2; }));
    EXPECT_EQ(fixture.state->topology()->edges.size(), 2u) << "host to each LLDP port";
    EXPECT_EQ(fixture.state->topology()->interfaceName, "eth0");
    EXPECT_EQ(fixture.topologyChanges, 1);

    // The same devices again, then explicit schedules: the signature is unchanged.
    fixture.gateway->push(snapshot);
    settle(100);
    fixture.state->scheduleTopologyRebuild();
    fixture.state->scheduleTopologyRebuild();
    settle(100);
    EXPECT_EQ(fixture.topologyChanges, 1);

    auto tagged = lldpDevice("02:00:00:00:00:12", "port-001");
    tagged.vlanID = 10;
    fixture.gateway->push(
        Event::snapshotUpdated({lldpDevice("02:00:00:00:00:11", "port-001"), tagged}, {}));
    ASSERT_TRUE(waitUntil([&] { return fixture.topologyChanges == 2; }));
    const auto& edges = fixture.state->topology()->edges;
    EXPECT_TRUE(std::any_of(edges.begin(), edges.end(),
                            [](const auto& edge) { return edge.vlanID == uint16_t(10); }));
}

TEST(TopologyRebuild, AReferenceFillsTheDifferencesAndItsRemovalEmptiesThem) {
    TopologyFixture fixture;
    fixture.startDiscovery();
    fixture.gateway->push(
        Event::snapshotUpdated({lldpDevice("02:00:00:00:00:11", "port-001")}, {}));
    ASSERT_TRUE(waitUntil([&] { return fixture.stationNodes() == 1; }));
    EXPECT_TRUE(fixture.state->topologyDifferences().empty());

    // A reference of the host alone: the station and its link are new.
    auto reference = *fixture.state->topology();
    reference.nodes.resize(1);
    reference.edges.clear();
    fixture.state->setTopologyReference(reference);
    fixture.state->scheduleTopologyRebuild();
    ASSERT_TRUE(waitUntil([&] { return fixture.state->topologyDifferenceCount() == 2; }));
    EXPECT_EQ(fixture.state->topologyDifferences(),
              profinet::ProfinetTopologyBuilder::compare(*fixture.state->topology(), reference));

    fixture.state->setTopologyReference(std::nullopt);
    fixture.state->scheduleTopologyRebuild();
    ASSERT_TRUE(waitUntil([&] { return fixture.state->topologyDifferences().empty(); }));
}

TEST(TopologyRebuild, ASupersededRebuildAppliesNothing) {
    TopologyFixture fixture;
    fixture.startDiscovery();
    fixture.gateway->push(
        Event::snapshotUpdated({lldpDevice("02:00:00:00:00:11", "port-001")}, {}));
    ASSERT_TRUE(waitUntil([&] { return fixture.stationNodes() == 1; }));

    // Two rebuilds started in one turn of the main thread: the first is superseded before its
    // result can come back, whichever of the two finishes first.
    auto hostOnly = *fixture.state->topology();
    hostOnly.nodes.resize(1);
    hostOnly.edges.clear();
    auto empty = profinet::ProfinetTopologySnapshot{};
    empty.interfaceName = "eth0";
    fixture.differenceChanges = 0;
    fixture.topologyChanges = 0;
    fixture.state->setTopologyReference(hostOnly);
    fixture.state->scheduleTopologyRebuild();
    fixture.state->setTopologyReference(empty);
    fixture.state->scheduleTopologyRebuild();
    ASSERT_TRUE(waitUntil([&] { return fixture.topologyChanges == 1; }));
    settle(200);
    EXPECT_EQ(fixture.topologyChanges, 1);
    EXPECT_EQ(fixture.differenceChanges, 1);
    EXPECT_EQ(fixture.state->topologyDifferences(),
              profinet::ProfinetTopologyBuilder::compare(*fixture.state->topology(), empty));

    // A change of adapter forgets the topology; a rebuild still running applies nothing.
    fixture.gateway->setAdapters(
        {adapter("eth0", "02:00:00:00:00:01"), adapter("eth1", "02:00:00:00:00:02")});
    fixture.state->scheduleInterfaceRefresh(true);
    ASSERT_TRUE(waitUntil([&] { return fixture.state->interfaces().size() == 2; }));
    fixture.state->setTopologyReference(hostOnly);
    fixture.state->scheduleTopologyRebuild();
    fixture.state->selectInterface("eth1", false);
    EXPECT_FALSE(fixture.state->hasTopology());
    EXPECT_FALSE(fixture.state->lastTopologyInputSignature());
    settle(200);
    EXPECT_FALSE(fixture.state->hasTopology());
    EXPECT_TRUE(fixture.state->topologyDifferences().empty());
    EXPECT_TRUE(fixture.state->topologyReference()) << "the reference is kept";
}

TEST(TopologyRebuild, ReferenceDataNeedsATopology) {
    TopologyFixture fixture;
    auto missing = fixture.state->topologyReferenceData();
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), std::make_error_code(std::errc::no_such_file_or_directory));
    fixture.startDiscovery();
    auto data = fixture.state->topologyReferenceData();
    ASSERT_TRUE(data);
    const auto expected =
        profinet::ProfinetTopologyBuilder::encodeReference(*fixture.state->topology());
    EXPECT_EQ(*data, QByteArray(reinterpret_cast<const char*>(expected.data()),
                                static_cast<qsizetype>(expected.size())));
}

} // namespace
