#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// MAC address text in one canonical form: six lower-case hexadecimal pairs joined by ":"
// ("00:1b:1b:12:34:56"), the form in which the system writes every MAC address.
namespace profinet::ProfinetMACAddress {

/// How far around an observed MAC a device's other interfaces are searched by default: PROFINET
/// devices take consecutive MACs for the interface and each port.
inline constexpr std::int64_t defaultCandidateWindow = 12;

/// The canonical text of a MAC written with ":", "-" or "." anywhere (or none), blanks around
/// it allowed; nothing unless exactly twelve hexadecimal digits remain.
std::optional<std::string> normalized(std::string_view text);

/// True for a MAC that normalizes and has the individual/group bit set (IEEE 802: the lowest
/// bit of the first byte), such as ff:ff:ff:ff:ff:ff or the PROFINET multicast 01:0e:cf:00:00:00:
/// a frame sent to it reaches every station that listens, not one device.
bool isGroupAddress(std::string_view text);

/// The canonical MACs from `around` - window to `around` + window in ascending numeric order,
/// itself included; the window is clamped to 0...256 and the 48-bit range never wraps. Empty
/// when `around` does not normalize.
std::vector<std::string> candidateAddresses(std::string_view around, std::int64_t window);

} // namespace profinet::ProfinetMACAddress
