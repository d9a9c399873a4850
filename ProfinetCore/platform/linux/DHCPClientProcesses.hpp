#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

// Which adapters the service's DHCP client manages. The service starts ISC dhclient with its own
// script ("vantorel-dhcp-script") and the adapter as the last argument; while that client runs
// the adapter's IPv4 method is DHCP, whether a lease has come or not (a plant network often has
// no DHCP server). Read from /proc, so that the service and the application, which cannot read
// the service's files, tell the same.
namespace profinet {

/// The name of the service's DHCP client script, by which its clients are told apart.
inline constexpr std::string_view dhcpClientScriptName = "vantorel-dhcp-script";

/// The adapters, of the calling thread's network namespace, that a running client of the
/// service manages; `onlyAdapter`, when given, limits the answer to that adapter. A client whose
/// namespace cannot be read (another user's process) is taken to be in this one.
std::set<std::string, std::less<>>
adaptersWithServiceDHCPClient(std::string_view onlyAdapter = {},
                              const std::filesystem::path& procRoot = "/proc");

} // namespace profinet
