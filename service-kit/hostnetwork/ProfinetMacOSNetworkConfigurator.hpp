#pragma once

#include "hostnetwork/ProfinetHostNetworkBackend.hpp"
#include "hostnetwork/ProfinetHostNetworkSettings.hpp"
#include "hostnetwork/ProfinetIPv4ServiceConfiguration.hpp"
#include "hostnetwork/ProfinetMacOSNetworkConfiguratorError.hpp"
#include "model/ProfinetDCPNetworkInterface.hpp"
#include "protocol/ProfinetNetworkInterfaceIPv4.hpp"

#include <tl/expected.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Changes the IPv4 settings of one of the computer's own adapters for the service: manual
// address, mask and router with further addresses, or DHCP with further addresses beside the
// lease. It answers whether anything had to change and how the adapter looks afterwards. The
// settings are kept where Linux keeps them for the adapter (a backend: the kernel itself, or
// NetworkManager's connection profile when NetworkManager manages the adapter); changes are
// serialised by a lock file in the state directory.
namespace profinet::ProfinetMacOSNetworkConfigurator {

/// Applies the command to the adapter whose current record is given, through the backend. More
/// aliases than allowedInterfaceIPv4Aliases of those the record carries are refused untouched.
tl::expected<ProfinetNetworkInterfaceIPv4Reply, ProfinetMacOSNetworkConfiguratorError>
applyInterfaceIPv4(const ProfinetNetworkInterfaceIPv4Command& command,
                   const ProfinetDCPNetworkInterface& adapter, ProfinetHostNetworkBackend& backend,
                   const ProfinetHostNetworkSettings& settings);

/// The same with the service's settings and the backend that holds the adapter's settings.
tl::expected<ProfinetNetworkInterfaceIPv4Reply, ProfinetMacOSNetworkConfiguratorError>
applyInterfaceIPv4(const ProfinetNetworkInterfaceIPv4Command& command,
                   const ProfinetDCPNetworkInterface& adapter);

/// NetworkManager's backend when NetworkManager manages the adapter, else rtnetlink's.
std::unique_ptr<ProfinetHostNetworkBackend> backendFor(const std::string& adapterName,
                                                       const ProfinetHostNetworkSettings& settings);

/// The command with every address it uses parsed and printed afresh ("010.0.0.1" becomes
/// "10.0.0.1"); a text that is no IPv4 address, or a mask that is not contiguous, fails as
/// `configurationFailed` (an alias in DHCP mode as `aliasFailed`). The main address, mask and
/// gateway are unused, and left as they are, in DHCP mode.
tl::expected<ProfinetNetworkInterfaceIPv4Command, ProfinetMacOSNetworkConfiguratorError>
normalizedCommand(const ProfinetNetworkInterfaceIPv4Command& command);

/// The settings the command asks for, starting from the current ones.
ProfinetIPv4ServiceConfiguration
desiredIPv4Configuration(const ProfinetNetworkInterfaceIPv4Command& command,
                         const std::optional<ProfinetIPv4ServiceConfiguration>& current);

/// Whether the current settings already are the desired ones (aliases of DHCP mode aside).
bool isSameIPv4Configuration(const std::optional<ProfinetIPv4ServiceConfiguration>& current,
                             const ProfinetIPv4ServiceConfiguration& desired);

/// None for no text, the empty text and "0.0.0.0"; otherwise the text.
std::optional<std::string> routerAddress(const std::optional<std::string>& router);

struct AliasChanges {
    std::vector<ProfinetIPv4AddressConfiguration> remove;
    std::vector<ProfinetIPv4AddressConfiguration> add;
    bool operator==(const AliasChanges&) const = default;
};

/// The current aliases that are not desired (current order) and the desired ones that are not
/// current (desired order); an entry matches only with equal address and mask.
AliasChanges aliasChanges(const std::vector<ProfinetIPv4AddressConfiguration>& current,
                          const std::vector<ProfinetIPv4AddressConfiguration>& desired);

/// Removes, then adds, in order; the first failure ends it, nothing before it is undone.
tl::expected<void, ProfinetMacOSNetworkConfiguratorError>
applyAliasChanges(ProfinetHostNetworkBackend& backend, const std::string& adapterName,
                  const std::vector<ProfinetIPv4AddressConfiguration>& current,
                  const std::vector<ProfinetIPv4AddressConfiguration>& desired);

/// The kernel keeps an adapter's addresses as primaries and secondaries, not in the order they
/// were written: when the current settings hold the desired addresses with the same main
/// address, they are read in the desired order. Anything else stays as it is.
std::optional<ProfinetIPv4ServiceConfiguration>
inDesiredOrder(const std::optional<ProfinetIPv4ServiceConfiguration>& current,
               const ProfinetIPv4ServiceConfiguration& desired);

} // namespace profinet::ProfinetMacOSNetworkConfigurator
