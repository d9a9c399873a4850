/*
 * Forwards the DCP operations to the discovery service, with the fixed time limits where one
 * applies, and converts its errors where the interface asks for the backend's own type. Two
 * operations block instead of waiting asynchronously: listing the adapters and changing the host's
 * IPv4 settings. They are wrapped in lambdas and handed through runOn to the pools reads and
 * changes. Those lambdas use this, so the backend must outlive them.
 */
#include "runtime/ProfinetLiveNetworkServiceBackend.hpp"

#include "hostnetwork/ProfinetMacOSNetworkConfigurator.hpp"
#include "runtime/RunOn.hpp"

namespace profinet {

ProfinetLiveNetworkServiceBackend::ProfinetLiveNetworkServiceBackend(
    ProfinetDCPDiscoveryService& discovery, HostConfigurator configurator)
    : discovery(discovery), configurator(std::move(configurator)) {
    // The parameter hides the member and has been moved from by now, so the test needs this->. An
    // empty std::function, the default argument, selects ProfinetMacOSNetworkConfigurator; calling
    // it unfilled would throw std::bad_function_call.
    if (!this->configurator) {
        this->configurator = [](const ProfinetNetworkInterfaceIPv4Command& command,
                                const ProfinetDCPNetworkInterface& adapter) {
            return ProfinetMacOSNetworkConfigurator::applyInterfaceIPv4(command, adapter);
        };
    }
}

ProfinetLiveNetworkServiceBackend::~ProfinetLiveNetworkServiceBackend() {
    // Waits for work already handed to the pools, which still uses discovery and configurator. A
    // thread_pool destroyed without join is stopped first, and queued work that had not begun
    // would be dropped.
    reads.join();
    changes.join();
}

asio::awaitable<std::vector<ProfinetDCPNetworkInterface>>
ProfinetLiveNetworkServiceBackend::availableInterfaces() {
    auto enumerate = [this] { return discovery.availableInterfaces(); };
    co_return co_await runtime::runOn(reads.get_executor(), enumerate);
}

asio::awaitable<runtime::Stream<ProfinetDiscoveryEvent>>
ProfinetLiveNetworkServiceBackend::startSession(std::string adapterName,
                                                std::optional<ProfinetDCPRefreshRequest> options) {
    co_return co_await discovery.startSession(std::move(adapterName), std::move(options));
}

asio::awaitable<VantorelBackendResult<void>>
ProfinetLiveNetworkServiceBackend::requestRefresh(ProfinetDCPRefreshRequest request) {
    auto result = co_await discovery.requestRefresh(std::move(request));
    if (!result) {
        co_return tl::unexpected(VantorelBackendError{result.error()});
    }
    co_return VantorelBackendResult<void>{};
}

asio::awaitable<void> ProfinetLiveNetworkServiceBackend::stopSession(std::string adapterName) {
    co_await discovery.stopSession(std::move(adapterName));
}

asio::awaitable<tl::expected<ProfinetDCPGetResult, ProfinetDCPOperationError>>
ProfinetLiveNetworkServiceBackend::getDeviceDetails(ProfinetDCPGetRequest request) {
    // Not a coroutine: the service's awaitable is returned as it is, so this call adds no frame to
    // the wait. The error stays a ProfinetDCPOperationError, which gotDeviceReply converts later.
    return discovery.getDeviceDetails(std::move(request), deviceTimeout);
}

asio::awaitable<ProfinetTargetResolutionResult>
ProfinetLiveNetworkServiceBackend::resolveConfigurationTarget(ProfinetDCPDevice observed,
                                                              int64_t window) {
    co_return co_await discovery.resolveConfigurationTarget(std::move(observed), window,
                                                            perCandidateTimeout);
}

asio::awaitable<VantorelBackendResult<ProfinetDCPSignalResult>>
ProfinetLiveNetworkServiceBackend::signal(ProfinetDCPSignalRequest request) {
    auto result = co_await discovery.signal(std::move(request), deviceTimeout);
    if (!result) {
        // The error is a ProfinetDCPOperationError, itself a variant, so backendError has to
        // unpack it.
        co_return tl::unexpected(backendError(result.error()));
    }
    co_return std::move(*result);
}

asio::awaitable<ProfinetConfigurationResult>
ProfinetLiveNetworkServiceBackend::performConfiguration(ProfinetConfigurationRequest request) {
    co_return co_await discovery.performConfiguration(std::move(request), deviceTimeout);
}

asio::awaitable<VantorelBackendResult<ProfinetNetworkInterfaceIPv4Reply>>
ProfinetLiveNetworkServiceBackend::configureInterfaceIPv4(ProfinetNetworkInterfaceIPv4Command command) {
    // A fresh enumeration, then the first adapter of exactly that name; both block (netlink,
    // and the configurator's tools), so neither runs on the caller's executor.
    auto apply = [this, command]()
        -> VantorelBackendResult<ProfinetNetworkInterfaceIPv4Reply> {
        const auto adapters = discovery.availableInterfaces();
        for (const auto& adapter : adapters) {
            if (adapter.name == command.interfaceName) {
                auto result = configurator(command, adapter);
                if (!result) {
                    return tl::unexpected(VantorelBackendError{result.error()});
                }
                return std::move(*result);
            }
        }
        // Reached when no name matches exactly, an empty list included; the configurator has not
        // been called then, so the host's settings are untouched.
        return tl::unexpected(VantorelBackendError{
            ProfinetMacOSNetworkConfiguratorError::interfaceUnavailable(command.interfaceName)});
    };
    co_return co_await runtime::runOn(changes.get_executor(), apply);
}

} // namespace profinet
