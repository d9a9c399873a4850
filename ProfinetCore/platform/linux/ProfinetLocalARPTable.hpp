#pragma once

#include "model/ProfinetDCPDevice.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The host's own ARP table: IPv4 neighbours the kernel has resolved, including hosts that
// neither DCP nor LLDP reveal. Linux shows the table of the reader's network namespace in
// /proc/net/arp; reading it starts no process and never waits on the network.
namespace profinet {

/// The kernel's table of the calling thread's network namespace (/proc/net follows the
/// process's main thread, which may live in another namespace than the thread that reads).
inline constexpr std::string_view systemARPTablePath = "/proc/thread-self/net/arp";

/// The complete neighbours on one adapter as ARP-only device records, in device order. Every
/// failure (missing or unreadable table, text that is not UTF-8) gives an empty list.
std::vector<ProfinetDCPDevice>
systemARPNeighbors(const std::string& interfaceName,
                   const std::filesystem::path& table = systemARPTablePath);

/// The records of one adapter in the text of /proc/net/arp ("IP address  HW type  Flags
/// HW address  Mask  Device" per line): complete entries only, one per MAC (a later line
/// wins), in device order.
std::vector<ProfinetDCPDevice> parseARPTable(std::string_view text,
                                             const std::string& interfaceName);

/// Six ":"-separated hexadecimal parts of one or two digits as canonical lower-case text;
/// nothing for anything else and for the all-zero and broadcast addresses.
std::optional<std::string> normalizedARPMACAddress(std::string_view text);

} // namespace profinet
