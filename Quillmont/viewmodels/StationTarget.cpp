/*
 * Works out which DCP device a station's actions go to. chooseStationTarget first determines the
 * confirmed MAC, then looks for a device with that MAC, and falls back to the observed
 * configuration device if there is none. The functions keep no state of their own: the known
 * devices, confirmations and search results are passed in, so the same input gives the same
 * target.
 */
#include "viewmodels/StationTarget.hpp"

#include "text/Text.hpp"

#include <algorithm>

namespace quillmont {
namespace {

// Lower-casing both sides lets "00:1B:1B" match "00:1b:1b" when the MACs come from different
// sources.
bool sameMAC(const std::string& left, const std::string& right) {
    return profinet::text::asciiLowercased(left) == profinet::text::asciiLowercased(right);
}

} // namespace

std::string_view toString(StationTargetMode mode) {
    switch (mode) {
    case StationTargetMode::confirmed:
        return "confirmed";
    case StationTargetMode::direct:
        return "direct";
    case StationTargetMode::undetermined:
        return "undetermined";
    }
    return "undetermined";
}

// The separator makes the key depend on the mode as well as the device: station "s1" with device
// "d1" gives "s1-d1" when confirmed and "s1-direct-d1" when direct. The key therefore changes when
// the same device becomes confirmed. Without a device it is empty.
std::string StationTarget::editorIdentityKey(const profinet::ProfinetStation& station) const {
    if (!device) {
        return {};
    }
    const char* separator = mode == StationTargetMode::confirmed ? "-" : "-direct-";
    return station.id + separator + device->id();
}

std::optional<std::string>
confirmedTargetMAC(const profinet::ProfinetStation& station,
                   const std::map<std::string, std::string>& confirmedTargetByStationID) {
    // The station's own identity takes precedence over a confirmation stored in the map under its
    // id.
    if (station.interfaceIdentity) {
        return station.interfaceIdentity->macAddress;
    }
    const auto confirmed = confirmedTargetByStationID.find(station.id);
    if (confirmed != confirmedTargetByStationID.end()) {
        return confirmed->second;
    }
    return std::nullopt;
}

std::optional<profinet::ProfinetDCPDevice> confirmedTargetDevice(
    const std::optional<std::string>& confirmedMAC, const std::string& stationID,
    const std::vector<profinet::ProfinetDCPDevice>& devices,
    const std::map<std::string, profinet::ProfinetTargetResolutionResult>& resolutionByStationID) {
    if (!confirmedMAC) {
        return std::nullopt;
    }
    // The device list is asked before the search candidates, so a device found in both is returned
    // as the list holds it.
    const auto known = std::find_if(devices.begin(), devices.end(), [&](const auto& device) {
        return sameMAC(device.macAddress, *confirmedMAC);
    });
    if (known != devices.end()) {
        return *known;
    }
    // A confirmed device may be known from the interface search alone; its candidates for this
    // station are the second source.
    const auto resolution = resolutionByStationID.find(stationID);
    if (resolution == resolutionByStationID.end()) {
        return std::nullopt;
    }
    const auto& candidates = resolution->second.candidates;
    const auto found = std::find_if(candidates.begin(), candidates.end(), [&](const auto& entry) {
        return sameMAC(entry.device.macAddress, *confirmedMAC);
    });
    if (found != candidates.end()) {
        return found->device;
    }
    return std::nullopt;
}

StationTarget chooseStationTarget(
    const profinet::ProfinetStation& station,
    const std::vector<profinet::ProfinetDCPDevice>& devices,
    const std::map<std::string, std::string>& confirmedTargetByStationID,
    const std::map<std::string, profinet::ProfinetTargetResolutionResult>& resolutionByStationID,
    const std::optional<profinet::ProfinetDCPDevice>& configurationDevice) {
    StationTarget target;
    // Stored before a device is looked up, and kept if none is found. A target can thus carry a
    // confirmed MAC while its mode is direct or undetermined, so callers must check the mode, not
    // the MAC.
    target.confirmedTargetMAC = confirmedTargetMAC(station, confirmedTargetByStationID);
    if (auto confirmed = confirmedTargetDevice(target.confirmedTargetMAC, station.id, devices,
                                               resolutionByStationID)) {
        target.mode = StationTargetMode::confirmed;
        target.device = std::move(confirmed);
        return target;
    }
    // A routed-only station was never seen on the local segment: DCP cannot reach it directly.
    if (!station.isRoutedOnly() && configurationDevice) {
        target.mode = StationTargetMode::direct;
        target.device = configurationDevice;
    }
    // If neither branch applied, the mode is still the one a default-constructed StationTarget
    // has.
    return target;
}

} // namespace quillmont
