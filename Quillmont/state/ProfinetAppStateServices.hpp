#pragma once

#include "core/gateway/ProfinetDiscoveryGateway.hpp"
#include "routed/ProfinetRoutedDiscoveryService.hpp"
#include "rpc/ProfinetRPCService.hpp"
#include "state/VantorelInstaller.hpp"

#include <asio/any_io_executor.hpp>

#include <functional>
#include <memory>

namespace quillmont {

/// The installer steps the state calls; the system's by default, scripted in tests.
struct NetworkServiceInstaller {
    std::function<tl::expected<void, VantorelInstaller::Error>()> ensureEnabled;
    std::function<tl::expected<void, VantorelInstaller::Error>()> registerService;
    /// Runs off the main thread: it may wait for a polkit prompt.
    std::function<tl::expected<bool, VantorelInstaller::Error>()> refreshRegistrationIfNeeded;
    std::function<QString()> statusText;
    /// The service is installed and not yet enabled.
    std::function<bool()> canActivate;

    static NetworkServiceInstaller system();
};

/// What the state works through. `executor` runs the gateway's coroutines (a thread of its
/// own); their results come back to the main thread as queued calls.
struct ProfinetAppStateServices {
    std::shared_ptr<ProfinetDiscoveryGateway> discovery;
    asio::any_io_executor executor;
    NetworkServiceInstaller installer = NetworkServiceInstaller::system();
    /// Follow the kernel's link and address changes; tests turn it off.
    bool watchInterfaceChanges = true;
    /// The routed scan, run in the application itself; its probes are scripted in tests.
    profinet::ProfinetRoutedDiscoveryService routedDiscovery;
    /// Reads a device's inventory over PROFINET RPC (host, vendor ID, device ID, the adapter's
    /// MAC): the reader with a 2 s time-out and at most 16 record reads; scripted in tests.
    using RPCInventoryReader = std::function<asio::awaitable<
        tl::expected<profinet::ProfinetRPCInventorySnapshot, profinet::ProfinetRPCServiceError>>(
        std::string, uint16_t, uint16_t, std::string)>;
    RPCInventoryReader readRPCInventory = [](std::string host, uint16_t vendorID, uint16_t deviceID,
                                             std::string sourceMAC)
        -> asio::awaitable<tl::expected<profinet::ProfinetRPCInventorySnapshot,
                                        profinet::ProfinetRPCServiceError>> {
        // The reader lives in this coroutine's frame for the whole read.
        const profinet::ProfinetRPCService reader(2.0, 16);
        co_return co_await reader.loadInventory(std::move(host), vendorID, deviceID,
                                                std::move(sourceMAC));
    };
};

} // namespace quillmont
