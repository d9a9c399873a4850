/*
 * Gives QML tests a way to put an application state into a chosen condition without discovery
 * running. The state class only widens access to setters inherited from ProfinetAppState, and the
 * fixture holds a reference to one such state and turns QML strings and flags into its types. List
 * edits take a copy of the current list, change it and hand the whole list back through the
 * setter. The same state object is shared with the diagnostics and topology fixtures, so what one
 * test leaves in it stays until a clearing call or a later setter replaces it.
 */
#pragma once

// Fills the view tests' application state: the QML singleton ViewTestFixture (module
// Quillmont.ViewTests) sets stations, adapters and flags through the state's observed setters.

#include "state/ProfinetAppState.hpp"

#include <QObject>
#include <QQmlEngine>

namespace quillmont::testing {

/// The application state of the view tests: no service, setters open to the fixture.
class ViewTestAppState : public ProfinetAppState {
public:
    using ProfinetAppState::ProfinetAppState;
    using ProfinetAppState::setInterfaces;
    using ProfinetAppState::setIsDiscoveryRunning;
    using ProfinetAppState::setIsPerformingAction;
    using ProfinetAppState::setSelectedInterfaceName;
    using ProfinetAppState::setStations;
    using ProfinetAppState::setCanActivateNetworkService;
    using ProfinetAppState::setCapturedFrames;
    using ProfinetAppState::setConfigurationResult;
    using ProfinetAppState::setDiagnostics;
    using ProfinetAppState::setDiscoveryPhase;
    using ProfinetAppState::setNetworkServiceStatusText;
    using ProfinetAppState::setDevices;
    using ProfinetAppState::setTopology;
    using ProfinetAppState::clearStatusTexts;
};

// Keeps no data besides the reference, so each call works on what the state holds at that moment,
// including changes made by other fixtures.
class StationFixture : public QObject {
    Q_OBJECT
public:
    StationFixture(ViewTestAppState& state, QObject* parent) : QObject(parent), state_(state) {}

    /// Appends a station on eth1; an identity MAC makes it DCP-verified, else `mac` is a port's.
    Q_INVOKABLE void addStation(const QString& id, const QString& mac, bool verified,
                                const QString& name, const QString& vendor, const QString& ip) {
        profinet::ProfinetStation station;
        station.id = id.toStdString();
        station.interfaceName = "eth1";
        // The flag decides where the same arguments land. With it, MAC, name and IP go into the
        // interface identity; without it, MAC and IP go into a single port and the name becomes
        // the station's alias, leaving the identity unset.
        if (verified) {
            profinet::ProfinetInterfaceIdentity identity;
            identity.macAddress = mac.toStdString();
            // Empty strings count as not given, so the field keeps its default instead of holding
            // an empty text.
            if (!name.isEmpty()) {
                identity.stationName = name.toStdString();
            }
            if (!ip.isEmpty()) {
                identity.ipAddress = ip.toStdString();
            }
            station.interfaceIdentity = identity;
        } else {
            profinet::ProfinetPort port;
            port.macAddress = mac.toStdString();
            if (!ip.isEmpty()) {
                port.managementAddress = ip.toStdString();
            }
            station.ports.push_back(port);
            if (!name.isEmpty()) {
                station.aliasName = name.toStdString();
            }
        }
        if (!vendor.isEmpty()) {
            station.vendorName = vendor.toStdString();
        }
        // The copy keeps earlier stations, so calls add up in order. Ids are not compared: adding
        // "s1" twice gives two entries.
        auto stations = state_.stations();
        stations.push_back(station);
        state_.setStations(std::move(stations));
    }
    /// Renames a station's id, keeping everything else (as a correlation merge does).
    Q_INVOKABLE void rekeyStation(const QString& id, const QString& newID) {
        auto stations = state_.stations();
        // The loop runs on after a match, so each station with this id is renamed. If none
        // matches, the list is set again unchanged.
        for (auto& station : stations) {
            if (station.id == id.toStdString()) {
                station.id = newID.toStdString();
            }
        }
        state_.setStations(std::move(stations));
    }
    Q_INVOKABLE void clearStations() { state_.setStations({}); }
    /// No status, warning or error text.
    Q_INVOKABLE void clearMessages() { state_.clearStatusTexts(); }
    Q_INVOKABLE void setSelectedInterfaceName(const QString& name) {
        state_.setSelectedInterfaceName(name);
    }
    Q_INVOKABLE void setDiscoveryRunning(bool running) { state_.setIsDiscoveryRunning(running); }
    Q_INVOKABLE void setPerformingAction(bool performing) {
        state_.setIsPerformingAction(performing);
    }
    /// Adapters: a recommended Ethernet adapter eth1 and a virtual one veth0.
    Q_INVOKABLE void addAdapters() {
        using namespace profinet;
        // Replaces the whole list, unlike addStation, so an adapter added before, such as enp3s0
        // from the diagnostics fixture, is gone afterwards.
        state_.setInterfaces(
            {ProfinetDCPNetworkInterface("eth1", std::nullopt, "eth1", "02:00:00:00:00:01",
                                         ProfinetDCPInterfaceKind::physical,
                                         ProfinetDCPInterfaceTransport::ethernet, true, true, true,
                                         ProfinetDCPInterfaceLinkStatus::active, {"192.168.0.2"}),
             ProfinetDCPNetworkInterface("veth0", std::nullopt, "veth0", "02:00:00:00:00:02",
                                         ProfinetDCPInterfaceKind::virtual_,
                                         ProfinetDCPInterfaceTransport::virtual_, false, true,
                                         true, ProfinetDCPInterfaceLinkStatus::unknown, {})});
    }
    Q_INVOKABLE void clearAdapters() { state_.setInterfaces({}); }

private:
    // Not owned; the state has to be alive whenever a method is called.
    ViewTestAppState& state_;
};

} // namespace quillmont::testing
