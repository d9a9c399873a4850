#pragma once

#include "core/gateway/ProfinetDiscoveryGateway.hpp"
#include "routed/ProfinetRoutedDiscoveryService.hpp"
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
};

} // namespace quillmont
