#pragma once

#include "hostnetwork/ProfinetDHCPClient.hpp"
#include "hostnetwork/ProfinetHostNetworkBackend.hpp"
#include "hostnetwork/ProfinetHostNetworkSettings.hpp"

namespace profinet {

/// The adapter's settings as the kernel holds them, changed over rtnetlink in the calling
/// thread's network namespace. Manual addresses are permanent; DHCP is a dhclient of ours whose
/// script installs the lease with its lifetime, so a dynamic address tells DHCP from manual.
/// The gateway is a default route through this adapter only, with the adapter's own metric.
class ProfinetNetlinkHostNetworkBackend final : public ProfinetHostNetworkBackend {
public:
    explicit ProfinetNetlinkHostNetworkBackend(ProfinetHostNetworkSettings settings)
        : dhcpClient_(std::move(settings)) {}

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

    const ProfinetDHCPClient& dhcpClient() const { return dhcpClient_; }

private:
    ProfinetDHCPClient dhcpClient_;
};

} // namespace profinet
