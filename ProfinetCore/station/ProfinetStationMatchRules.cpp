/*
 * Compares MAC texts character by character and builds station IDs from a device's adapter, an
 * origin and its MAC.
 */
#include "station/ProfinetStationMatchRules.hpp"

#include "text/Text.hpp"

#include <algorithm>

namespace profinet::ProfinetStationMatchRules {

bool sameMACAddress(std::string_view first, std::string_view second) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return std::ranges::equal(first, second, {}, lower, lower);
}

std::string stationID(const ProfinetDCPDevice& device, std::string_view origin) {
    // Lower-casing makes "00:1B" and "00:1b" spellings of a MAC give one ID.
    return device.interfaceName + "-" + std::string(origin) + "-" +
           text::lowercased(device.macAddress);
}

} // namespace profinet::ProfinetStationMatchRules
