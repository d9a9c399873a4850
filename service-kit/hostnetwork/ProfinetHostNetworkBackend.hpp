#pragma once

#include "hostnetwork/ProfinetIPv4ServiceConfiguration.hpp"
#include "hostnetwork/ProfinetMacOSNetworkConfiguratorError.hpp"
#include "model/ProfinetDCPNetworkInterface.hpp"

#include <tl/expected.hpp>

#include <optional>
#include <string>
#include <vector>

namespace profinet {

/// Where Linux keeps an adapter's IPv4 settings, and how to change them: the kernel itself
/// (rtnetlink, with a DHCP client of ours) or NetworkManager's connection profile. Adapter names
/// reaching a backend have been checked with isSafeInterfaceName and addresses parsed.
class ProfinetHostNetworkBackend {
public:
    virtual ~ProfinetHostNetworkBackend() = default;

    /// The name of the configuration that holds the adapter's settings; nothing when the adapter
    /// has none.
    virtual std::optional<std::string> findNetworkService(const std::string& adapterName) = 0;

    /// The adapter's current IPv4 settings; nothing when there are none to read.
    virtual tl::expected<std::optional<ProfinetIPv4ServiceConfiguration>,
                         ProfinetMacOSNetworkConfiguratorError>
    readIPv4Configuration(const std::string& adapterName) = 0;

    /// Manual settings: exactly these addresses (main address first) and this router (none: no
    /// default route through the adapter).
    virtual tl::expected<void, ProfinetMacOSNetworkConfiguratorError>
    writeStaticIPv4(const std::string& adapterName,
                    const std::vector<ProfinetIPv4AddressConfiguration>& addresses,
                    const std::optional<std::string>& router) = 0;

    /// The adapter takes its address from a DHCP server; its further addresses stay.
    virtual tl::expected<void, ProfinetMacOSNetworkConfiguratorError>
    switchToDHCP(const std::string& adapterName) = 0;

    /// One further address beside the DHCP address; errors are `aliasFailed`.
    virtual tl::expected<void, ProfinetMacOSNetworkConfiguratorError>
    addAlias(const std::string& adapterName, const ProfinetIPv4AddressConfiguration& alias) = 0;
    virtual tl::expected<void, ProfinetMacOSNetworkConfiguratorError>
    removeAlias(const std::string& adapterName, const ProfinetIPv4AddressConfiguration& alias) = 0;

    /// All further-address changes of one command: the removals, then the additions, in order.
    /// Here one by one, the first failure ending it; a backend that can apply them in one step
    /// does so.
    virtual tl::expected<void, ProfinetMacOSNetworkConfiguratorError>
    changeAliases(const std::string& adapterName,
                  const std::vector<ProfinetIPv4AddressConfiguration>& remove,
                  const std::vector<ProfinetIPv4AddressConfiguration>& add) {
        for (const auto& alias : remove) {
            if (auto removed = removeAlias(adapterName, alias); !removed) {
                return removed;
            }
        }
        for (const auto& alias : add) {
            if (auto added = addAlias(adapterName, alias); !added) {
                return added;
            }
        }
        return {};
    }
};

} // namespace profinet
