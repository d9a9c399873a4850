#pragma once

// The rules the correlator and its station index share: when a best match counts, when two MAC
// texts name the same address, and what a new station is called.

#include "model/ProfinetDCPDevice.hpp"

#include <string>
#include <string_view>

namespace profinet::ProfinetStationMatchRules {

/// A best-scoring station takes a device only with this lead over the second candidate.
inline constexpr int requiredLead = 15;

/// MAC texts equal ignoring ASCII letter case.
bool sameMACAddress(std::string_view first, std::string_view second);

/// adapter + "-" + origin + "-" + lower-cased MAC.
std::string stationID(const ProfinetDCPDevice& device, std::string_view origin);

} // namespace profinet::ProfinetStationMatchRules
