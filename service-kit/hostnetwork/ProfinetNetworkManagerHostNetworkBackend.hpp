#pragma once

#include "hostnetwork/ProfinetHostNetworkBackend.hpp"
#include "hostnetwork/ProfinetHostNetworkSettings.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace profinet {

/// The adapter's settings as NetworkManager keeps them: the IPv4 properties of the adapter's
/// active connection profile, changed with nmcli (argument vectors, bounded waits) and applied
/// with "device reapply", so that the change persists and NetworkManager does not revert it.
/// Further addresses are extra entries of ipv4.addresses, beside the DHCP lease in DHCP mode.
class ProfinetNetworkManagerHostNetworkBackend final : public ProfinetHostNetworkBackend {
public:
    explicit ProfinetNetworkManagerHostNetworkBackend(ProfinetHostNetworkSettings settings)
        : settings_(std::move(settings)) {}

    /// Whether NetworkManager runs and manages the adapter (any device state but "unmanaged").
    static bool managesAdapter(const std::string& adapterName,
                               const ProfinetHostNetworkSettings& settings);

    std::optional<std::string> findNetworkService(const std::string& adapterName) override;
    tl::expected<std::optional<ProfinetIPv4ServiceConfiguration>,
                 ProfinetMacOSNetworkConfiguratorError>
    readIPv4Configuration(const std::string& adapterName) override;
    tl::expected<void, ProfinetMacOSNetworkConfiguratorError>
    writeStaticIPv4(const std::string& adapterName,
                    const std::vector<ProfinetIPv4AddressConfiguration>& addresses,
                    const std::optional<std::string>& router) override;
    tl::expected<void, ProfinetMacOSNetworkConfiguratorError>
    switchToDHCP(const std::string& adapterName) override;
    tl::expected<void, ProfinetMacOSNetworkConfiguratorError>
    addAlias(const std::string& adapterName,
             const ProfinetIPv4AddressConfiguration& alias) override;
    tl::expected<void, ProfinetMacOSNetworkConfiguratorError>
    removeAlias(const std::string& adapterName,
                const ProfinetIPv4AddressConfiguration& alias) override;
    /// One "connection modify" for all of them and one "device reapply": each nmcli step may
    /// take seconds, and the change holds the configuration lock meanwhile.
    tl::expected<void, ProfinetMacOSNetworkConfiguratorError>
    changeAliases(const std::string& adapterName,
                  const std::vector<ProfinetIPv4AddressConfiguration>& remove,
                  const std::vector<ProfinetIPv4AddressConfiguration>& add) override;

    /// The device's state and active connection, as nmcli -g prints them.
    struct Device {
        int state = 0;
        std::optional<std::string> connectionName;
        std::optional<std::string> connectionUUID;
        bool operator==(const Device&) const = default;
    };
    static std::optional<Device> parseDevice(const std::string& output);
    /// The IPv4 method, addresses and gateway of a profile, as nmcli -g prints them.
    static std::optional<ProfinetIPv4ServiceConfiguration>
    parseConnection(const std::string& output);

    // The argument vectors of nmcli: a profile is always named by its UUID, never by a name
    // that could read as an option or match another profile.
    static std::vector<std::string> deviceArguments(const std::string& adapterName);
    static std::vector<std::string> connectionArguments(const std::string& uuid);
    static std::vector<std::string>
    staticArguments(const std::string& uuid,
                    const std::vector<ProfinetIPv4AddressConfiguration>& addresses,
                    const std::optional<std::string>& router);
    static std::vector<std::string> dhcpArguments(const std::string& uuid,
                                                  const std::optional<std::string>& mainAddress);
    static std::vector<std::string>
    aliasArguments(const std::string& uuid,
                   const std::vector<ProfinetIPv4AddressConfiguration>& remove,
                   const std::vector<ProfinetIPv4AddressConfiguration>& add);
    static std::vector<std::string> reapplyArguments(const std::string& adapterName);

private:
    std::optional<std::string> uuidOf(const std::string& adapterName);
    /// Stores a change of the profile, then makes the device use it.
    tl::expected<void, ProfinetMacOSNetworkConfiguratorError>
    modifyAndReapply(const std::string& adapterName,
                     const std::vector<std::string>& modifyArguments);

    ProfinetHostNetworkSettings settings_;
    std::map<std::string, std::string> uuids_;
};

} // namespace profinet
