#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Checks of the IPv4 settings written to a device or to one of the host's own adapters.
// Addresses, masks and gateways are dotted-quad texts.
namespace profinet::ProfinetIPv4Validation {

/// Nothing when address, mask and gateway fit together (gateway 0.0.0.0 means none); otherwise
/// the localized message of the first check that fails.
std::optional<std::string> validate(std::string_view ip, std::string_view subnetMask,
                                    std::string_view gateway);

/// The number of one bits of a contiguous mask, 0.0.0.0 and 255.255.255.255 included.
std::optional<int> prefixLength(std::string_view subnetMask);

/// The dotted mask of a prefix from 1 to 30; nothing for any other prefix.
std::optional<std::string> subnetMask(std::int64_t prefixLength);

/// The first three parts of a valid address as written, followed by ".1".
std::optional<std::string> defaultGateway(std::string_view ipAddress);

} // namespace profinet::ProfinetIPv4Validation
