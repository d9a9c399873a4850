#pragma once

// A state over the scripted gateway for the device actions, with the adapter "eth0" selected
// and the observed setters open to the tests, and builders of devices and stations.

#include "Quillmont/state/StateTestSupport.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace quillmont::testing {

/// The state with the setters the tests use to lay out devices and stations directly.
class ActionState : public ProfinetAppState {
public:
    using ProfinetAppState::ProfinetAppState;
    using ProfinetAppState::setDevices;
    using ProfinetAppState::setIsDiscoveryRunning;
    using ProfinetAppState::setStations;
};

inline profinet::ProfinetDCPDevice dcpDevice(const std::string& mac,
                                             std::optional<std::string> ip = std::nullopt,
                                             const std::string& interfaceName = "eth0") {
    profinet::ProfinetDCPDevice record;
    record.macAddress = mac;
    record.interfaceName = interfaceName;
    record.ipAddress = std::move(ip);
    record.dcpDeviceName = "io-" + mac.substr(mac.size() - 2);
    record.discoverySources = {profinet::ProfinetDCPDiscoverySource::dcpIdentify};
    return record;
}

/// A station of `interfaceName` with an identity MAC (when given), port MACs and observations
/// (ARP sightings of the given source MACs).
inline profinet::ProfinetStation station(const std::string& id,
                                         std::optional<std::string> identityMAC,
                                         std::vector<std::string> portMACs = {},
                                         std::vector<std::string> observedMACs = {},
                                         const std::string& interfaceName = "eth0") {
    profinet::ProfinetStation record;
    record.id = id;
    record.interfaceName = interfaceName;
    if (identityMAC) {
        profinet::ProfinetInterfaceIdentity identity;
        identity.macAddress = *identityMAC;
        record.interfaceIdentity = identity;
    }
    for (auto& mac : portMACs) {
        profinet::ProfinetPort port;
        port.macAddress = std::move(mac);
        record.ports.push_back(std::move(port));
    }
    for (auto& mac : observedMACs) {
        profinet::ProfinetObservation observation;
        observation.interfaceName = interfaceName;
        observation.source = profinet::ProfinetDCPDiscoverySource::arp;
        observation.sourceMAC = std::move(mac);
        record.observations.push_back(std::move(observation));
    }
    return record;
}

struct LoggedMessage {
    QString message;
    ProfinetNotificationSeverity severity;
    bool operator==(const LoggedMessage&) const = default;
};

inline void PrintTo(const LoggedMessage& entry, std::ostream* out) {
    *out << toString(entry.severity) << ": " << entry.message.toStdString();
}

struct ActionFixture {
    GatewayThread thread;
    std::shared_ptr<ScriptedDiscoveryGateway> gateway =
        std::make_shared<ScriptedDiscoveryGateway>();
    std::unique_ptr<ActionState> state;
    qsizetype auditMark = 0;

    /// `customize` changes the services before the state is made (a scripted RPC reader).
    explicit ActionFixture(NetworkServiceInstaller installer = scriptedInstaller(),
                           const std::function<void(ProfinetAppStateServices&)>& customize = {}) {
        clearSavedSelection();
        gateway->setAdapters({adapter("eth0", "02:00:00:00:00:01")});
        ProfinetAppStateServices services{gateway, thread.executor(), std::move(installer), false};
        if (customize)
            customize(services);
        state = std::make_unique<ActionState>(std::move(services));
        EXPECT_TRUE(waitUntil([&] { return state->selectedInterfaceName() == "eth0"; }));
        settle(20);
        markAudit();
    }
    ~ActionFixture() {
        gateway->held = false;
        state.reset();
        gateway->finishAllStreams();
        clearSavedSelection();
    }

    void markAudit() { auditMark = state->auditLog().size(); }
    /// The audit entries written since the last mark.
    std::vector<LoggedMessage> logged() const {
        std::vector<LoggedMessage> entries;
        const auto& log = state->auditLog();
        for (qsizetype index = auditMark; index < log.size(); ++index)
            entries.push_back({log[index].message, log[index].severity});
        return entries;
    }
    bool waitForIdle() {
        return waitUntil([&] { return !state->isPerformingAction(); });
    }
    /// Lays out shown devices and, from them, the stations (through discovery's own merge).
    void showDevices(std::vector<profinet::ProfinetDCPDevice> devices) {
        state->applyDiscoveryResult(
            profinet::ProfinetDCPDiscoveryResult{std::move(devices), {}, {}, {}, false});
    }
};

} // namespace quillmont::testing
