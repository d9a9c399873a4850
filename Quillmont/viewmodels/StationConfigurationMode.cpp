/*
 * Converts the modes to their raw texts and back; parsing compares against toString(), so both
 * directions share one table.
 */
#include "viewmodels/StationConfigurationMode.hpp"

namespace quillmont {

std::string_view toString(StationConfigurationMode mode) {
    switch (mode) {
    case StationConfigurationMode::ip:
        return "ip";
    case StationConfigurationMode::name:
        return "name";
    }
    // Reached only by a value outside the enumerators.
    return "ip";
}

std::optional<StationConfigurationMode> stationConfigurationModeFromString(std::string_view text) {
    for (const auto mode : allStationConfigurationModes) {
        if (toString(mode) == text) {
            return mode;
        }
    }
    return std::nullopt;
}

} // namespace quillmont
