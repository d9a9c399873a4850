#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quillmont {

/// The kind of change the configuration editor writes; the raw values "ip" and "name" are what
/// the hosts keep and the editor's picker shows, in this order.
enum class StationConfigurationMode { ip, name };

inline constexpr std::array allStationConfigurationModes{StationConfigurationMode::ip,
                                                         StationConfigurationMode::name};

std::string_view toString(StationConfigurationMode mode);
/// The mode of an exact raw value; nothing for any other text.
std::optional<StationConfigurationMode> stationConfigurationModeFromString(std::string_view text);

} // namespace quillmont
