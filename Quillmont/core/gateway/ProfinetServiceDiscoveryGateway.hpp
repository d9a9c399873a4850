#pragma once

#include "client/VantorelClient.hpp"
#include "core/gateway/ProfinetDiscoveryGateway.hpp"

#include <asio/any_io_executor.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace quillmont {

/// The discovery gateway over the service's client.
class ProfinetServiceDiscoveryGateway final : public ProfinetDiscoveryGateway {
public:
    /// The in-process adapter list; the live one enumerates the machine's adapters.
    using LocalInterfaces = std::function<std::vector<profinet::ProfinetDCPNetworkInterface>()>;

    /// The pause between the answer to one poll and the next poll.
    static constexpr std::chrono::milliseconds pollInterval{200};
    /// The newest undelivered events a discovery stream keeps.
    static constexpr std::size_t streamCapacity = 32;

    /// Polling tasks run on `executor`; `remote` is shared with them, so a stream may outlive
    /// the gateway.
    ProfinetServiceDiscoveryGateway(asio::any_io_executor executor,
                                    std::shared_ptr<profinet::VantorelClient> remote,
                                    LocalInterfaces localInterfaceMetadata);

    /// The application's gateway: a client of the service's socket with its limit per command
    /// kind, and the machine's own adapter list.
    static std::shared_ptr<ProfinetServiceDiscoveryGateway> live(asio::any_io_executor executor);

    asio::awaitable<std::vector<profinet::ProfinetDCPNetworkInterface>> listInterfaces() override;
    asio::awaitable<GatewayResult<profinet::ProfinetNetworkInterfaceIPv4Reply>>
    configureInterfaceIPv4(profinet::ProfinetNetworkInterfaceIPv4Command command) override;
    asio::awaitable<ProfinetDiscoveryEventStream>
    startMonitoring(std::string interfaceName,
                    profinet::ProfinetDCPRefreshRequest options) override;
    asio::awaitable<GatewayResult<void>>
    refresh(profinet::ProfinetDCPRefreshRequest options) override;
    asio::awaitable<void> stopMonitoring(std::string interfaceName) override;
    asio::awaitable<GatewayResult<profinet::ProfinetDCPGetResult>>
    getDevice(profinet::ProfinetDCPGetRequest request) override;
    asio::awaitable<GatewayResult<profinet::ProfinetDCPSignalResult>>
    signal(profinet::ProfinetDCPSignalRequest request) override;
    asio::awaitable<profinet::ProfinetTargetResolutionResult>
    resolveTarget(profinet::ProfinetDCPDevice observedDevice, int64_t window) override;
    asio::awaitable<GatewayResult<profinet::ProfinetConfigurationResult>>
    configure(profinet::ProfinetConfigurationRequest request) override;

private:
    ProfinetDiscoveryEventStream pollingStream(std::string interfaceName);

    asio::any_io_executor executor;
    std::shared_ptr<profinet::VantorelClient> remote;
    LocalInterfaces localInterfaceMetadata;
};

/// A stream holding one `failed` event (receiveFailed with `message`), already ended.
ProfinetDiscoveryEventStream failureStream(std::string message);

/// The application's form of one event the service kept; frames are stamped with the time of
/// their conversion, diagnostics with the adapter "network-service" and the phase "listening".
profinet::ProfinetDiscoveryEvent discoveryEvent(const profinet::VantorelEventValue& value);

} // namespace quillmont
