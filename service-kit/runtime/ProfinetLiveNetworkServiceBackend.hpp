#pragma once

#include "engine/ProfinetDCPDiscoveryService.hpp"
#include "runtime/VantorelBackend.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/thread_pool.hpp>

#include <functional>
#include <memory>

namespace profinet {

/// The service's backend: forwards to one discovery service with the service's fixed time
/// limits, and changes the host's own IPv4 settings with the host configurator. Adapter
/// enumeration and the host configurator block, so they run on threads of their own: reads on
/// one pool, changes on another, so that a listing never waits behind a change that waits for a
/// slow tool.
class ProfinetLiveNetworkServiceBackend final : public VantorelBackend {
public:
    /// A DCP Get, Signal or Set waits this long for the device's answer.
    static constexpr double deviceTimeout = 5.0;
    /// Each candidate MAC of a target resolution gets this long to answer.
    static constexpr double perCandidateTimeout = 0.35;

    /// The host configurator's call (tests put in a fake).
    using HostConfigurator =
        std::function<tl::expected<ProfinetNetworkInterfaceIPv4Reply,
                                   ProfinetMacOSNetworkConfiguratorError>(
            const ProfinetNetworkInterfaceIPv4Command&, const ProfinetDCPNetworkInterface&)>;

    /// The discovery service must outlive the backend.
    explicit ProfinetLiveNetworkServiceBackend(ProfinetDCPDiscoveryService& discovery,
                                               HostConfigurator configurator = {});
    ~ProfinetLiveNetworkServiceBackend() override;

    asio::awaitable<std::vector<ProfinetDCPNetworkInterface>> availableInterfaces() override;
    asio::awaitable<runtime::Stream<ProfinetDiscoveryEvent>>
    startSession(std::string adapterName,
                 std::optional<ProfinetDCPRefreshRequest> options) override;
    asio::awaitable<VantorelBackendResult<void>>
    requestRefresh(ProfinetDCPRefreshRequest request) override;
    asio::awaitable<void> stopSession(std::string adapterName) override;
    asio::awaitable<tl::expected<ProfinetDCPGetResult, ProfinetDCPOperationError>>
    getDeviceDetails(ProfinetDCPGetRequest request) override;
    asio::awaitable<ProfinetTargetResolutionResult>
    resolveConfigurationTarget(ProfinetDCPDevice observed, int64_t window) override;
    asio::awaitable<VantorelBackendResult<ProfinetDCPSignalResult>>
    signal(ProfinetDCPSignalRequest request) override;
    asio::awaitable<ProfinetConfigurationResult>
    performConfiguration(ProfinetConfigurationRequest request) override;
    asio::awaitable<VantorelBackendResult<ProfinetNetworkInterfaceIPv4Reply>>
    configureInterfaceIPv4(ProfinetNetworkInterfaceIPv4Command command) override;

private:
    ProfinetDCPDiscoveryService& discovery;
    HostConfigurator configurator;
    /// Adapter listings: a netlink dump each, never longer than a moment.
    asio::thread_pool reads{2};
    /// Changes of the host's settings wait for nmcli, dhclient and the lock that serialises them
    /// across processes; one thread, as they run one at a time anyway.
    asio::thread_pool changes{1};
};

} // namespace profinet
