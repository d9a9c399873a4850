// The application state's own network work against real peers: the routed scan against
// Debian's snmpd behind the plant's router, the RPC inventory read from the simulator, and the
// selected adapter vanishing and coming back, followed through the rtnetlink monitor.

#include "AppStateLab.hpp"
#include "RoutedSubnetLab.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace profinet::lab {
namespace {

bool logged(const quillmont::ProfinetAppState& state, const QString& message,
            quillmont::ProfinetNotificationSeverity severity) {
    const auto& log = state.auditLog();
    return std::any_of(log.begin(), log.end(), [&](const auto& entry) {
        return entry.message == message && entry.severity == severity;
    });
}

TEST(AppStateLab, RoutedScanOfTheSNMPAgentJoinsTheStations) {
    // Asked before the plant is built, so a machine that lacks what the subnet needs skips the
    // test without setting anything up.
    if (auto reason = RoutedSubnetLab::unavailableReason(); !reason.empty())
        GTEST_SKIP() << reason;
    AppStateLab lab("routed.json");
    ASSERT_TRUE(lab.error().empty()) << lab.error();
    // 10.77.1.0/28 behind the router: one CP answering SNMP, the other hosts silent.
    RoutedSubnetDescription description;
    description.routerAddress = "10.77.1.1";
    description.prefixLength = 28;
    description.agents = {{"cp",
                           "00:1b:1b:aa:00:01",
                           {"10.77.1.10"},
                           {"10.77.1.10"},
                           "SIMATIC NET CP 1543-1",
                           ".1.3.6.1.4.1.4329.6.1.2",
                           std::string("cp-line1"),
                           true}};
    // Declared after the lab whose plant it uses, so it is destroyed first, while that plant still
    // stands.
    RoutedSubnetLab subnet(lab.plant(), description);
    ASSERT_TRUE(subnet.isUp()) << subnet.error();

    auto& state = lab.state();
    ASSERT_TRUE(lab.selectThePlantAdapter());
    auto settings = ProfinetScanSettings::standard();
    settings.includeRoutedScan = true;
    settings.routedSubnets = {"10.77.1.0/28"};
    // The community comes from the same description the agent was built from, so the two cannot
    // drift apart.
    settings.snmpCommunity = description.community;
    // Silent hosts cost the full timeout. Even one after another, 13 of them at 300 ms take about
    // 3.9 s per attempt, well inside the 20 s allowed below.
    settings.routedTimeoutMilliseconds = 300;
    settings.includeReverseDNS = false;
    // Saving different settings with an adapter selected restarts discovery, and with it the
    // routed scan.
    state.saveScanSettings(settings);
    EXPECT_TRUE(state.isDiscoveryRunning());
    ASSERT_TRUE(waitFor([&] { return !state.routedDevices().empty(); }, 20000))
        << "error: " << state.errorText().toStdString()
        << ", warning: " << state.warningText().toStdString();
    EXPECT_TRUE(logged(state,
                       QStringLiteral("Zusätzliche Subnetze werden lokal per ARP und geroutet per "
                                      "IP/SNMP geprüft…"),
                       quillmont::ProfinetNotificationSeverity::info));
    // There is no further wait here: once the devices are visible, the closing entry with its
    // count must be in the log too.
    EXPECT_TRUE(logged(state, QStringLiteral("Gerouteter Scan abgeschlossen: 1 Gerät(e) gefunden."),
                       quillmont::ProfinetNotificationSeverity::info));
    EXPECT_TRUE(state.diagnostics().contains(QString::fromStdString(
        "Gerouteter Scan auf " + lab.plant().adapter() + ": 14 Host(s) in 10.77.1.0/28 geprüft.")));

    const auto& devices = state.devices();
    // ARP does not cross a router, so finding the device under its MAC shows that the scan learned
    // the address by other means than an ARP reply.
    const auto device = std::find_if(devices.begin(), devices.end(), [](const auto& entry) {
        return entry.macAddress == "00:1b:1b:aa:00:01";
    });
    ASSERT_NE(device, devices.end());
    EXPECT_EQ(device->ipAddress, "10.77.1.10");
    EXPECT_EQ(device->deviceName, "cp-line1");
    // The agent's object identifier carries the enterprise number 4329 right after the enterprises
    // prefix .1.3.6.1.4.1; the state turns that into the PROFINET vendor ID 0x002A.
    EXPECT_EQ(device->vendorID, uint16_t(0x002A)) << "by the Siemens enterprise number";
    EXPECT_TRUE(device->discoverySources.contains(ProfinetDCPDiscoverySource::routedIP));
    // Stations are checked with a wait of their own, as the device list may be filled before the
    // stations are derived from it.
    ASSERT_TRUE(waitFor(
        [&] {
            return std::any_of(
                state.stations().begin(), state.stations().end(), [](const auto& station) {
                    return station.isRoutedOnly() && station.primaryIPAddress() == "10.77.1.10";
                });
        },
        5000))
        << "the routed device has a station";
    EXPECT_FALSE(state.isRoutedScanning());
}

TEST(AppStateLab, RPCInventoryOfASimulatedDeviceShowsOnItsStation) {
    AppStateLab lab("rpc.json");
    ASSERT_TRUE(lab.error().empty()) << lab.error();
    auto& state = lab.state();
    ASSERT_TRUE(lab.startDiscoveryOnThePlant());
    // io-standard: a standard stack read implicitly, two ports with neighbours.
    const auto findDevice = [&]() -> std::optional<ProfinetDCPDevice> {
        for (const auto& device : state.devices()) {
            if (device.macAddress == "00:a0:45:9e:31:70" && device.ipAddress && device.vendorID &&
                device.deviceID) {
                return device;
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(waitFor([&] { return findDevice().has_value(); }, 20000))
        << "devices: " << state.devices().size();
    const auto device = *findDevice();
    const std::string id = device.id();

    state.loadRPCInventory(device);
    // This and the next two checks run before events are pumped, so they see the state between
    // request and answer. They also make sure the later wait does not pass on an action that never
    // started.
    EXPECT_TRUE(state.isPerformingAction());
    EXPECT_TRUE(state.rpcLoadingDeviceIDs().contains(id));
    EXPECT_EQ(state.statusText(), "PROFINET-RPC-Inventar von " +
                                      QString::fromStdString(*device.ipAddress) + " wird gelesen…");
    ASSERT_TRUE(waitFor([&] { return !state.isPerformingAction(); }, 15000));
    EXPECT_TRUE(state.rpcLoadingDeviceIDs().empty());
    ASSERT_TRUE(state.rpcInventoryByDeviceID().contains(id))
        << "error: " << state.errorText().toStdString();
    const auto& snapshot = state.rpcInventoryByDeviceID().at(id);
    ASSERT_TRUE(snapshot.identity);
    EXPECT_EQ(snapshot.identity->orderNumber, "2403869");
    // One record for each of the device's two ports.
    EXPECT_EQ(snapshot.portRecords.size(), 2u);
    EXPECT_EQ(state.statusText(), QString::fromStdString(snapshot.message));
    // A successful read must not leave an issue beside the inventory.
    EXPECT_FALSE(state.rpcIssuesByDeviceID().contains(id));

    // The station of the device gains the links its port records report.
    const auto station =
        std::find_if(state.stations().begin(), state.stations().end(), [&](const auto& entry) {
            return entry.configurationMAC() == device.macAddress;
        });
    ASSERT_NE(station, state.stations().end());
    // The ID is copied because the wait below pumps events, after which the iterator into the
    // station list may no longer be valid.
    const std::string stationID = station->id;
    EXPECT_TRUE(waitFor(
        [&] {
            const auto& topology = state.topology();
            return topology &&
                   std::any_of(topology->edges.begin(), topology->edges.end(),
                               [&](const auto& edge) {
                                   // The edge must come from the RPC read and start at this
                                   // station. Edges with other evidence, such as those found
                                   // during discovery, do not count.
                                   return edge.evidence == ProfinetTopologyEvidence::rpc &&
                                          edge.first.nodeID == stationID;
                               });
        },
        5000));
}

TEST(AppStateLab, TheSelectedAdapterVanishesAndComesBack) {
    AppStateLab lab("demo.json", LabPlantOptions{std::chrono::milliseconds(1000), {}});
    ASSERT_TRUE(lab.error().empty()) << lab.error();
    auto& state = lab.state();
    auto& plant = lab.plant();
    const std::string adapter = plant.adapter();
    const QString adapterName = QString::fromStdString(adapter);
    ASSERT_TRUE(lab.startDiscoveryOnThePlant());
    // Used before the outage and after it, so both phases are held to the same mark: at least six
    // stations with a DCP identity.
    const auto identified = [&] {
        return std::count_if(
                   state.stations().begin(), state.stations().end(),
                   [](const auto& station) { return station.interfaceIdentity.has_value(); }) >= 6;
    };
    ASSERT_TRUE(waitFor(identified, 20000)) << "stations: " << state.stations().size();

    // The engineering namespace holds this one adapter: without it the list is empty, so the
    // state keeps the selection, pauses and says why.
    const std::string engineering = plant.engineeringNamespace();
    const std::string plantNamespace = plant.plantNamespace();
    // Deleting one end of a veth pair removes the other as well, so the end at the plant's bridge
    // is gone too and the whole pair has to be built again below.
    ASSERT_EQ(runCommand("ip -n " + engineering + " link del " + adapter).first, 0);
    ASSERT_TRUE(waitFor([&] { return state.interfaces().empty(); }, 5000));
    EXPECT_TRUE(
        waitFor([&] { return state.discoveryPhase() == ProfinetDiscoveryPhase::paused; }, 2000));
    EXPECT_TRUE(logged(state, QStringLiteral("Keine aktive IPv4-Netzwerkverbindung verfügbar."),
                       quillmont::ProfinetNotificationSeverity::warning));
    // The name stays selected although no listed interface matches it any more. This is what lets
    // the state pick the adapter up again without a new choice.
    EXPECT_EQ(state.selectedInterfaceName(), adapterName);
    EXPECT_FALSE(state.selectedInterface());

    // The same adapter again, wired to the plant's bridge as before.
    const std::string id = plant.runID();
    // The order matters: the peer is created inside the plant's namespace and joined to the
    // bridge, then the adapter gets its former MAC and its address, and it is brought up last.
    // When it becomes active it is therefore already complete.
    for (const std::string& command :
         {"ip -n " + engineering + " link add " + adapter + " type veth peer name pe" + id +
              " netns " + plantNamespace,
          "ip -n " + plantNamespace + " link set pe" + id + " master br" + id,
          "ip -n " + engineering + " link set " + adapter + " address " + plant.adapterMAC(),
          "ip -n " + engineering + " address add 192.168.0.100/24 dev " + adapter,
          "ip -n " + plantNamespace + " link set pe" + id + " up",
          "ip -n " + engineering + " link set " + adapter + " up"}) {
        // Later commands build on earlier ones, so the test stops at the first failure and names
        // the command.
        ASSERT_EQ(runCommand(command).first, 0) << command;
    }
    // Nothing selects the adapter again here; the state has to notice its return by itself.
    ASSERT_TRUE(waitFor([&] { return state.selectedInterface().has_value(); }, 5000));
    EXPECT_EQ(state.selectedInterfaceName(), adapterName) << "the selection was kept";

    // Discovery works on it again.
    state.clearAndRestartDiscovery();
    EXPECT_TRUE(state.isDiscoveryRunning());
    EXPECT_TRUE(waitFor(identified, 20000)) << "stations: " << state.stations().size()
                                            << ", error: " << state.errorText().toStdString();
}

} // namespace
} // namespace profinet::lab
