#pragma once

#include "configuration/ProfinetConfigurationRequest.hpp"
#include "configuration/ProfinetConfigurationResult.hpp"
#include "configuration/ProfinetTargetResolutionResult.hpp"
#include "engine/ProfinetDCPFrameRouterError.hpp"
#include "hostnetwork/ProfinetMacOSNetworkConfiguratorError.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "model/ProfinetDCPNetworkInterface.hpp"
#include "model/ProfinetDCPRequests.hpp"
#include "protocol/ProfinetNetworkInterfaceIPv4.hpp"
#include "runtime/Stream.hpp"
#include "session/ProfinetDCPRefreshRequest.hpp"
#include "session/ProfinetDiscoveryEvent.hpp"

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace profinet {

/// Why a backend operation gave no result: a DCP or frame-router error, the caller's
/// cancellation, or an error of the host's IPv4 configurator.
using VantorelBackendError =
    std::variant<ProfinetDCPDiscoveryError, ProfinetDCPFrameRouterError, runtime::Cancelled,
                 ProfinetMacOSNetworkConfiguratorError>;

/// The text the service reports for a backend error.
std::string errorDescription(const VantorelBackendError& error);

/// A DCP operation's error as the backend's.
VantorelBackendError backendError(const ProfinetDCPOperationError& error);

/// True for the errors that say packet access or the adapter is missing (permission denied, no
/// such adapter, no adapters, no packet socket): the service answers them "unavailable".
bool isUnavailability(const VantorelBackendError& error);

template <class T> using VantorelBackendResult = tl::expected<T, VantorelBackendError>;

/// Everything through which the service's runtime reaches the network and the host. The runtime
/// calls it from its own executor; implementations hand blocking work elsewhere.
class VantorelBackend {
public:
    virtual ~VantorelBackend() = default;

    /// The host's adapters.
    virtual asio::awaitable<std::vector<ProfinetDCPNetworkInterface>> availableInterfaces() = 0;
    /// Starts continuous discovery on the adapter; never fails (a failure arrives as the
    /// stream's `failed` and `finished`).
    virtual asio::awaitable<runtime::Stream<ProfinetDiscoveryEvent>>
    startSession(std::string adapterName, std::optional<ProfinetDCPRefreshRequest> options) = 0;
    /// Hands the adapter's running session a refresh request.
    virtual asio::awaitable<VantorelBackendResult<void>>
    requestRefresh(ProfinetDCPRefreshRequest request) = 0;
    /// Stops the adapter's continuous discovery.
    virtual asio::awaitable<void> stopSession(std::string adapterName) = 0;
    /// DCP Get of one device, its error the discovery service's: a Get waits for a silent
    /// device for seconds, and one coroutine more to take its result apart would keep room for
    /// the kilobyte of that result all that time.
    virtual asio::awaitable<tl::expected<ProfinetDCPGetResult, ProfinetDCPOperationError>>
    getDeviceDetails(ProfinetDCPGetRequest request) = 0;
    /// The MAC that answers DCP around an observed device; never fails.
    virtual asio::awaitable<ProfinetTargetResolutionResult>
    resolveConfigurationTarget(ProfinetDCPDevice observed, int64_t window) = 0;
    /// DCP Signal of one device.
    virtual asio::awaitable<VantorelBackendResult<ProfinetDCPSignalResult>>
    signal(ProfinetDCPSignalRequest request) = 0;
    /// One configuration job; its outcome is in the result's status, it never fails.
    virtual asio::awaitable<ProfinetConfigurationResult>
    performConfiguration(ProfinetConfigurationRequest request) = 0;
    /// Changes the IPv4 settings of one of the host's adapters.
    virtual asio::awaitable<VantorelBackendResult<ProfinetNetworkInterfaceIPv4Reply>>
    configureInterfaceIPv4(ProfinetNetworkInterfaceIPv4Command command) = 0;
};

} // namespace profinet
