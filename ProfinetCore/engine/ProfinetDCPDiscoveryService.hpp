#pragma once

#include "engine/ProfinetDCPFrameRouter.hpp"
#include "engine/ProfinetDCPFrameRouterError.hpp"
#include "engine/ProfinetFrameIO.hpp"
#include "model/ProfinetDCPNetworkInterface.hpp"
#include "model/ProfinetDCPRequests.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>
#include <tl/expected.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace profinet {

/// The entry point of raw-Ethernet discovery: the adapter list, one frame router per adapter
/// (created on first use), and the single-device DCP Get, Signal, Set-IP and Set-Name.
///
/// An actor: the router table lives on its own strand. The operations may be awaited from any
/// coroutine; several may wait at once, each with its own transaction ID.
class ProfinetDCPDiscoveryService {
public:
    /// What the service needs of the machine; tests put in fakes.
    struct Platform {
        /// The local adapters, as the enumeration reports them.
        std::function<std::vector<ProfinetDCPNetworkInterface>()> availableInterfaces;
        /// Raw Ethernet access to one adapter.
        std::function<tl::expected<std::shared_ptr<ProfinetFrameIO>, ProfinetDCPDiscoveryError>(
            const std::string& adapterName)>
            openFrameIO;
        /// A transaction ID, uniform over 1 to 4294967295.
        std::function<uint32_t()> transactionID;

        /// Linux adapters, AF_PACKET sockets and the system's random source.
        static Platform live();
    };

    /// The nine (option, suboption) pairs a Get asks for: MAC, IP parameter, full IP suite,
    /// type of station, name of station, device ID, device role, alias name, device instance.
    static const std::vector<std::pair<uint8_t, uint8_t>> getRequestOptions;

    explicit ProfinetDCPDiscoveryService(asio::any_io_executor executor,
                                         Platform platform = Platform::live());
    ProfinetDCPDiscoveryService(const ProfinetDCPDiscoveryService&) = delete;
    ProfinetDCPDiscoveryService& operator=(const ProfinetDCPDiscoveryService&) = delete;

    /// The local adapters; never fails (blocks briefly for the kernel's answers).
    std::vector<ProfinetDCPNetworkInterface> availableInterfaces() const;

    template <class T> using Operation = asio::awaitable<tl::expected<T, ProfinetDCPOperationError>>;

    /// Reads a device's identity and IPv4 settings.
    Operation<ProfinetDCPGetResult> getDeviceDetails(ProfinetDCPGetRequest request, double timeout);
    /// Makes a device flash its signal LED.
    Operation<ProfinetDCPSignalResult> signal(ProfinetDCPSignalRequest request, double timeout);
    /// Writes a device's IPv4 parameters.
    Operation<ProfinetDCPSetIPResult> setIPAddress(ProfinetDCPIPAssignmentRequest request,
                                                   double timeout);
    /// Writes a device's station name (normalized first).
    Operation<ProfinetDCPSetNameResult> setName(ProfinetDCPNameAssignmentRequest request,
                                                double timeout);

    /// The adapter's router, opened and started on first use and cached whatever its state
    /// until `removeFrameRouter` takes it out.
    Operation<std::shared_ptr<ProfinetDCPFrameRouter>> frameRouter(std::string adapterName);

    /// Takes the adapter's router out of the cache (the caller stops it); none when absent.
    asio::awaitable<std::shared_ptr<ProfinetDCPFrameRouter>> removeFrameRouter(std::string adapterName);

    /// Stops and forgets every router; the owner calls it before its executor goes away.
    asio::awaitable<void> shutdown();

    /// The Set part of `setIPAddress`, on a known adapter and router.
    Operation<ProfinetDCPSetIPResult> performSetIPAddress(ProfinetDCPIPAssignmentRequest request,
                                                          ProfinetDCPNetworkInterface adapter,
                                                          std::shared_ptr<ProfinetDCPFrameRouter> router,
                                                          double timeout);
    /// The Set part of `setName`, on a known adapter and router.
    Operation<ProfinetDCPSetNameResult> performSetName(ProfinetDCPNameAssignmentRequest request,
                                                       ProfinetDCPNetworkInterface adapter,
                                                       std::shared_ptr<ProfinetDCPFrameRouter> router,
                                                       double timeout);

    // --- continuous sessions ---------------------------------------------------------------

    // --- one-shot scans ----------------------------------------------------------------------

    /// A fresh transaction ID (never 0).
    uint32_t nextTransactionID() const { return platform.transactionID(); }

    asio::any_io_executor executor() const { return strand; }

private:
    struct Target {
        ProfinetDCPNetworkInterface adapter;
        std::shared_ptr<ProfinetDCPFrameRouter> router;
    };
    /// The common first steps: the adapter by exact name, then its router.
    Operation<Target> target(const std::string& adapterName);

    asio::strand<asio::any_io_executor> strand;
    Platform platform;
    std::map<std::string, std::shared_ptr<ProfinetDCPFrameRouter>> frameRouters;

    // --- continuous session state ------------------------------------------------------------

    // --- one-shot scan state -----------------------------------------------------------------
};

} // namespace profinet
