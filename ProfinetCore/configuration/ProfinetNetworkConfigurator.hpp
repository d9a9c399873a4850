#pragma once

#include "configuration/ProfinetNetworkConfigurationError.hpp"
#include "platform/linux/ProcessRunner.hpp"

#include <tl/expected.hpp>

#include <string>
#include <vector>

// Reaches a device in a subnet the computer is not in: gives a local adapter an extra IPv4
// address (an alias) in the device's subnet, its highest host address, plus a host route to the
// device through that adapter; and removes such an alias again. Runs iproute2's `ip` and needs
// CAP_NET_ADMIN; without it nothing runs and the error names the command line to run instead.
namespace profinet::ProfinetNetworkConfigurator {

/// The tool every change runs.
inline constexpr const char* ipTool = "/sbin/ip";
/// Every tool run gets this long before it is killed.
inline constexpr std::chrono::seconds toolTimeout{10};

/// The alias for reaching `targetIP` in its subnet: the highest host address, as dotted text.
tl::expected<std::string, ProfinetNetworkConfigurationError>
proposedAlias(const std::string& targetIP, const std::string& netmask);

/// Adds the alias to the adapter and a host route to the target through it; returns the alias.
/// `executableName` names the program in the privilege hint.
tl::expected<std::string, ProfinetNetworkConfigurationError>
configureAlias(const std::string& interfaceName, const std::string& targetIP,
               const std::string& netmask, const std::string& executableName);

/// Removes an alias address from the adapter.
tl::expected<void, ProfinetNetworkConfigurationError>
removeAlias(const std::string& interfaceName, const std::string& aliasIP,
            const std::string& executableName);

/// Runs one tool; a failure carries the command line and what the tool printed.
tl::expected<void, ProfinetNetworkConfigurationError>
run(const std::string& path, const std::vector<std::string>& arguments);

/// The argument vectors the two operations run, for an already validated adapter name and
/// parsed addresses (prefix length from the mask).
std::vector<std::string> addAliasArguments(const std::string& interfaceName,
                                           const std::string& alias, int prefixLength);
std::vector<std::string> hostRouteArguments(const std::string& interfaceName,
                                            const std::string& targetIP);
std::vector<std::string> removeAliasArguments(const std::string& interfaceName,
                                              const std::string& alias, int prefixLength);

/// True when the calling thread may change adapters: CAP_NET_ADMIN in its effective set.
bool hasNetworkAdministration();

} // namespace profinet::ProfinetNetworkConfigurator
