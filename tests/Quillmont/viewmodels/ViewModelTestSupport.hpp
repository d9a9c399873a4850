#pragma once

// Stations and adapters for the view-model tests, and an application state whose observed
// members the test sets directly (no service behind it).

#include "state/ProfinetAppState.hpp"

#include <optional>
#include <string>
#include <vector>

namespace quillmont::testing {

/// A state without a service whose stations, adapters and messages the test sets through the
/// same observed setters discovery uses.
class ScriptedAppState : public ProfinetAppState {
public:
    using ProfinetAppState::ProfinetAppState;
    using ProfinetAppState::setInterfaces;
    using ProfinetAppState::setIsDiscoveryRunning;
    using ProfinetAppState::setIsPerformingAction;
    using ProfinetAppState::setSelectedInterfaceName;
    using ProfinetAppState::setStations;
    using ProfinetAppState::setErrorText;
    using ProfinetAppState::setStatusText;
    using ProfinetAppState::setWarningText;
};

/// A station on `interfaceName` whose identity (when `identityMAC` is given) makes it verified.
inline profinet::ProfinetStation station(std::string id, std::optional<std::string> identityMAC,
                                         std::optional<std::string> name = std::nullopt,
                                         std::string interfaceName = "eth1") {
    profinet::ProfinetStation result;
    result.id = std::move(id);
    result.interfaceName = std::move(interfaceName);
    if (identityMAC) {
        profinet::ProfinetInterfaceIdentity identity;
        identity.macAddress = *identityMAC;
        identity.stationName = std::move(name);
        result.interfaceIdentity = identity;
    } else if (name) {
        result.aliasName = std::move(name);
    }
    return result;
}

inline profinet::ProfinetPort port(std::string mac) {
    profinet::ProfinetPort result;
    result.macAddress = std::move(mac);
    return result;
}

inline profinet::ProfinetObservation observation(std::string mac,
                                                 std::optional<std::string> ip = std::nullopt) {
    profinet::ProfinetObservation result;
    result.interfaceName = "eth1";
    result.source = profinet::ProfinetDCPDiscoverySource::arp;
    result.sourceMAC = std::move(mac);
    result.ipAddress = std::move(ip);
    return result;
}

} // namespace quillmont::testing
