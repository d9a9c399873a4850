#pragma once

// The device screens' view tests get their own application state (no service behind it) from
// the QML singleton DeviceViewFixture (module Quillmont.DeviceViewTests): a station in each of
// the detail pane's target modes, search results, the busy flag and configuration results.

#include "state/ProfinetAppState.hpp"
#include "viewmodels/RPCInventoryCardModel.hpp"

#include "configuration/ProfinetConfigurationResult.hpp"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

namespace quillmont::testing {

class DeviceViewTestState : public ProfinetAppState {
public:
    using ProfinetAppState::ProfinetAppState;
    using ProfinetAppState::setConfigurationResult;
    using ProfinetAppState::setConfirmedTargetByStationID;
    using ProfinetAppState::setDevices;
    using ProfinetAppState::setDirectConfigurationDevice;
    using ProfinetAppState::setIsPerformingAction;
    using ProfinetAppState::setResolutionByStationID;
    using ProfinetAppState::setResolvingStationIDs;
    using ProfinetAppState::setSelectedInterfaceName;
    using ProfinetAppState::setStations;
};

class DeviceViewFixture : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* state READ state CONSTANT)

public:
    explicit DeviceViewFixture(QObject* parent) : QObject(parent), state_(new DeviceViewTestState(this)) {}

    QObject* state() const { return state_; }

    /// Nothing shown, nothing running, adapter eth1 selected.
    Q_INVOKABLE void reset() {
        state_->setIsPerformingAction(false);
        state_->setStations({});
        state_->setDevices({});
        state_->setResolutionByStationID({});
        state_->setConfirmedTargetByStationID({});
        state_->setResolvingStationIDs({});
        state_->setConfigurationResult(std::nullopt);
        state_->setDirectConfigurationDevice(std::nullopt);
        state_->setSelectedInterfaceName("eth1");
    }

    /// Station "s1" as the pane's mode `kind` has it: "confirmed" (DCP identity with device,
    /// vendor, two ports and evidence), "direct" (a port whose device is known), "routed"
    /// (seen by the routed scan only) or "unknown" (an ARP sighting without device).
    Q_INVOKABLE void showStation(const QString& kind) {
        using Source = profinet::ProfinetDCPDiscoverySource;
        profinet::ProfinetStation station;
        station.id = "s1";
        station.interfaceName = "eth1";
        station.displayName = "plc-1";
        std::vector<profinet::ProfinetDCPDevice> devices;
        if (kind == "confirmed") {
            station.interfaceIdentity = profinet::ProfinetInterfaceIdentity(
                "00:1b:1b:00:00:01", "plc-1", "192.168.0.10", "255.255.255.0", std::nullopt,
                std::nullopt, {});
            station.vendorName = "Siemens AG";
            station.deviceType = "S7-1500";
            station.orderNumber = "6ES7 512-1DK01-0AB0";
            station.ports.emplace_back("00:1b:1b:00:00:02", "port-001", "plc-1", std::nullopt,
                                       std::nullopt, std::nullopt, std::nullopt, profinet::Date{});
            station.ports.emplace_back("00:1b:1b:00:00:03", std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                       profinet::Date{});
            station.evidence = {{"dcp", "DCP Identify", profinet::ProfinetIdentityConfidence::confirmed}};
            devices.push_back(device("00:1b:1b:00:00:01", "plc-1", "192.168.0.10"));
        } else if (kind == "direct") {
            station.ports.emplace_back("00:1b:1b:00:00:02", "port-001", std::nullopt, std::nullopt,
                                       std::nullopt, std::nullopt, std::nullopt, profinet::Date{});
            station.observations.emplace_back("eth1", Source::lldp, "00:1b:1b:00:00:02",
                                              std::nullopt, std::nullopt, std::nullopt,
                                              profinet::Date{});
            auto observed = device("00:1b:1b:00:00:02", "", "");
            devices.push_back(observed);
        } else {
            const auto source = kind == "routed" ? Source::routedIP : Source::arp;
            station.observations.emplace_back("eth1", source, "00:1b:1b:00:00:10", "10.0.0.5",
                                              std::nullopt, std::nullopt, profinet::Date{});
            if (kind == "routed") {
                devices.push_back(device("00:1b:1b:00:00:10", "", "10.0.0.5"));
            }
        }
        state_->setDevices(std::move(devices));
        state_->setStations({station});
    }

    /// A stored search result for "s1": one candidate per map (mac, score, confidence 0-3).
    Q_INVOKABLE void setCandidates(const QVariantList& candidates) {
        profinet::ProfinetTargetResolutionResult result;
        for (const auto& entry : candidates) {
            const auto map = entry.toMap();
            profinet::ProfinetTargetCandidate candidate;
            candidate.device = device(map["mac"].toString().toStdString(), "", "");
            candidate.score = map["score"].toLongLong();
            candidate.confidence =
                *profinet::identityConfidence(map["confidence"].toLongLong());
            result.candidates.push_back(candidate);
        }
        state_->setResolutionByStationID({{"s1", result}});
    }
    Q_INVOKABLE void setResolving(bool resolving) {
        state_->setResolvingStationIDs(resolving ? std::set<std::string>{"s1"}
                                                 : std::set<std::string>{});
    }
    Q_INVOKABLE void setBusy(bool busy) { state_->setIsPerformingAction(busy); }
    Q_INVOKABLE void selectAdapter(const QString& name) { state_->setSelectedInterfaceName(name); }
    /// The application's last result: an IPv4 write (`name` false) or a name write to `mac`.
    Q_INVOKABLE void setConfigurationResult(const QString& mac, bool name, const QString& status,
                                            const QString& message) {
        profinet::ProfinetConfigurationResult result;
        result.request.interfaceName = "eth1";
        result.request.targetMAC = mac.toStdString();
        result.request.change =
            name ? profinet::ProfinetConfigurationChange::name("plc-2", false)
                 : profinet::ProfinetConfigurationChange::ip("192.168.0.11", "255.255.255.0",
                                                             "0.0.0.0", false);
        result.status = *profinet::configurationStatusFromString(status.toStdString());
        result.message = message.toStdString();
        state_->setConfigurationResult(result);
    }
    Q_INVOKABLE void setDirectDevice(const QString& mac, const QString& name, const QString& ip) {
        state_->setDirectConfigurationDevice(
            device(mac.toStdString(), name.toStdString(), ip.toStdString()));
    }

    /// A card as the application's stored data for its device make it: "none", "loading",
    /// "busy", "problem" (an unreachable device, with an older inventory still stored) or
    /// "inventory" (truncated, 1234 port records, two failed records).
    Q_INVOKABLE QObject* rpcCard(const QString& kind) {
        auto* card = new RPCInventoryCardModel(this);
        card->setDevice(device("00:1b:1b:00:00:01", "plc-1", "192.168.0.10"));
        RPCInventoryCardModel::Stored stored;
        profinet::ProfinetRPCInventorySnapshot snapshot;
        snapshot.totalModuleCount = 3;
        snapshot.totalSubslotCount = 7;
        snapshot.portRecords.resize(1234);
        snapshot.truncated = true;
        snapshot.message = "3 Module gelesen.";
        profinet::ProfinetRPCIssue problem;
        problem.id = profinet::UUID::random();
        problem.category = profinet::ProfinetRPCErrorCategory::unreachable;
        problem.code = "rpc.timeout";
        problem.message = "Keine Antwort.";
        problem.recoverySuggestion = "Prüfe die IP-Adresse.";
        snapshot.warnings = {problem, problem};
        snapshot.warnings[1].id = profinet::UUID::random();
        if (kind == "loading") {
            stored.isLoading = true;
            stored.isBusy = true;
        } else if (kind == "busy") {
            stored.isBusy = true;
        } else if (kind == "problem") {
            stored.issue = problem;
            stored.inventory = snapshot;
        } else if (kind == "inventory") {
            stored.inventory = snapshot;
        }
        card->setStored(stored);
        return card;
    }

    /// The card of `rpcCard` turned to the device with `mac`, with the same inventory stored
    /// for it, as the pane turns it when another station with a confirmed device is chosen.
    Q_INVOKABLE void showRPCDevice(QObject* card, const QString& mac) {
        auto* model = qobject_cast<RPCInventoryCardModel*>(card);
        model->setDevice(device(mac.toStdString(), "io-2", "192.168.0.12"));
    }
    /// The card of `rpcCard` through a read of its device that stores a fresh inventory.
    Q_INVOKABLE void rereadRPC(QObject* card) {
        auto* model = qobject_cast<RPCInventoryCardModel*>(card);
        auto stored = model->stored();
        stored.isLoading = true;
        model->setStored(stored);
        stored.isLoading = false;
        stored.inventory->message = "3 Module erneut gelesen.";
        model->setStored(stored);
    }

private:
    static profinet::ProfinetDCPDevice device(const std::string& mac, const std::string& name,
                                              const std::string& ip) {
        profinet::ProfinetDCPDevice result;
        result.macAddress = mac;
        result.interfaceName = "eth1";
        if (!name.empty()) {
            result.dcpDeviceName = name;
        }
        if (!ip.empty()) {
            result.ipAddress = ip;
            result.subnetMask = "255.255.255.0";
        }
        return result;
    }

    DeviceViewTestState* state_;
};

} // namespace quillmont::testing
