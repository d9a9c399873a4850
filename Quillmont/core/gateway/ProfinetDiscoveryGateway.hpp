#pragma once

#include "configuration/ProfinetConfigurationRequest.hpp"
#include "configuration/ProfinetConfigurationResult.hpp"
#include "configuration/ProfinetTargetResolutionResult.hpp"
#include "core/gateway/GatewayError.hpp"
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
#include <string>
#include <vector>

namespace quillmont {

template <class T> using GatewayResult = tl::expected<T, GatewayError>;

/// The events of one adapter's monitoring as the application consumes them. It keeps the 32
/// newest undelivered events; dropping it stops the polling behind it without an event.
using ProfinetDiscoveryEventStream = profinet::runtime::Stream<profinet::ProfinetDiscoveryEvent>;

/// The application's only door to the network service: each request of the application state
/// becomes commands to the service, each reply the application record it describes. The
/// application state holds it through this interface, so that its tests can script one.
///
/// Operations may be awaited from any coroutine, several at once; none touches state of the
/// gateway's own (it has none that changes).
class ProfinetDiscoveryGateway {
public:
    virtual ~ProfinetDiscoveryGateway() = default;

    /// The local adapters; asks the service only when none is found in-process. Never fails:
    /// an unreachable service or a refusal gives an empty list.
    virtual asio::awaitable<std::vector<profinet::ProfinetDCPNetworkInterface>>
    listInterfaces() = 0;

    /// Changes one of the computer's own adapters. A refusal is `service` with the service's
    /// message; a change whose answer never came is `client` with "outcome unknown".
    virtual asio::awaitable<GatewayResult<profinet::ProfinetNetworkInterfaceIPv4Reply>>
    configureInterfaceIPv4(profinet::ProfinetNetworkInterfaceIPv4Command command) = 0;

    /// Starts monitoring `interfaceName` with `options` and returns its event stream. Never
    /// fails: a failed start gives a stream of one `failed` event that then ends. The stream
    /// ends after one `failed` event when the service or the connection fails; a `finished`
    /// event does not end it.
    virtual asio::awaitable<ProfinetDiscoveryEventStream>
    startMonitoring(std::string interfaceName, profinet::ProfinetDCPRefreshRequest options) = 0;

    /// Asks the running monitoring of the options' adapter for a refresh cycle.
    virtual asio::awaitable<GatewayResult<void>>
    refresh(profinet::ProfinetDCPRefreshRequest options) = 0;

    /// Sends the stop and resumes once it was answered or failed; hides every failure.
    virtual asio::awaitable<void> stopMonitoring(std::string interfaceName) = 0;

    /// DCP Get of one device. `targetMAC` and `interfaceName` of the result are the request's.
    virtual asio::awaitable<GatewayResult<profinet::ProfinetDCPGetResult>>
    getDevice(profinet::ProfinetDCPGetRequest request) = 0;

    /// DCP Signal. A device's refusal arrives as `service` with the service's message.
    virtual asio::awaitable<GatewayResult<profinet::ProfinetDCPSignalResult>>
    signal(profinet::ProfinetDCPSignalRequest request) = 0;

    /// Searches the MAC that answers DCP within `window` addresses around the observed one.
    /// Never fails: any failure gives an empty result naming the observed device's MAC.
    virtual asio::awaitable<profinet::ProfinetTargetResolutionResult>
    resolveTarget(profinet::ProfinetDCPDevice observedDevice, int64_t window) = 0;

    /// Runs a DCP Set job. Whatever the status, the service's job result comes back; a refusal
    /// without one, or a service that cannot be reached, gives a local "preflightFailed"
    /// result. A job whose answer never came (`client` with "outcome unknown") or cannot be
    /// read (`client` with "invalid reply") is an error: the device may have taken the value.
    virtual asio::awaitable<GatewayResult<profinet::ProfinetConfigurationResult>>
    configure(profinet::ProfinetConfigurationRequest request) = 0;
};

} // namespace quillmont
