#pragma once

#include "configuration/ProfinetTargetResolutionResult.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "station/ProfinetStation.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmont {

/// Which device the detail pane acts on: a confirmed DCP interface (changes verified by DCP Get
/// before and after), a device merely observed for the station (changes sent straight to its
/// MAC), or none.
enum class StationTargetMode { confirmed, direct, undetermined };

std::string_view toString(StationTargetMode mode);

struct StationTarget {
    StationTargetMode mode = StationTargetMode::undetermined;
    /// The identity MAC as stored, else the MAC the user confirmed for the station.
    std::optional<std::string> confirmedTargetMAC;
    /// The device acted on; absent exactly in the undetermined mode.
    std::optional<profinet::ProfinetDCPDevice> device;

    bool operator==(const StationTarget&) const = default;

    /// The configuration editor's identity: a new key starts its form afresh.
    std::string editorIdentityKey(const profinet::ProfinetStation& station) const;
};

/// The identity's MAC, else the confirmation stored for the station's id, else nothing.
std::optional<std::string>
confirmedTargetMAC(const profinet::ProfinetStation& station,
                   const std::map<std::string, std::string>& confirmedTargetByStationID);

/// The device of the confirmed MAC (letter case ignored): first among `devices`, then among the
/// candidates of the station's last search.
std::optional<profinet::ProfinetDCPDevice> confirmedTargetDevice(
    const std::optional<std::string>& confirmedMAC, const std::string& stationID,
    const std::vector<profinet::ProfinetDCPDevice>& devices,
    const std::map<std::string, profinet::ProfinetTargetResolutionResult>& resolutionByStationID);

/// The pane's choice. `configurationDevice` is the application's device for the station (by
/// identity MAC, port MACs, then the first observation); a routed-only station never uses it.
StationTarget chooseStationTarget(
    const profinet::ProfinetStation& station,
    const std::vector<profinet::ProfinetDCPDevice>& devices,
    const std::map<std::string, std::string>& confirmedTargetByStationID,
    const std::map<std::string, profinet::ProfinetTargetResolutionResult>& resolutionByStationID,
    const std::optional<profinet::ProfinetDCPDevice>& configurationDevice);

} // namespace quillmont
