#pragma once

#include "settings/ProfinetScanSettingsError.hpp"

#include <tl/expected.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// The VLAN text of the scan settings: IDs, ranges and "all".
namespace profinet::ProfinetVLANSelection {

/// IEEE 802.1Q: 0 tags priority only and 4095 is reserved, so only 1-4094 name a VLAN.
inline constexpr uint16_t firstVLANID = 1;
inline constexpr uint16_t lastVLANID = 4094;

/// Reads "10-20, 5;7 5", "all" (any letter case) or "*" into unique IDs, ascending; blank text
/// gives none. The first token that is neither an ID nor a range of 1-4094 is the error.
tl::expected<std::vector<uint16_t>, ProfinetScanSettingsError> parse(std::string_view text);

/// The IDs ascending, joined with ", "; duplicates kept, ranges not compressed.
std::string text(std::vector<uint16_t> vlanIDs);

} // namespace profinet::ProfinetVLANSelection
