#pragma once

#include "configuration/ProfinetConfigurationRequest.hpp"
#include "configuration/ProfinetConfigurationResult.hpp"
#include "configuration/ProfinetTargetResolutionResult.hpp"
#include "engine/ProfinetDCPFrameRouter.hpp"
#include "engine/ProfinetDCPFrameRouterError.hpp"
#include "engine/ProfinetFrameIO.hpp"
#include "engine/ProfinetDCPOneShotScan.hpp"
#include "model/ProfinetDCPDiscoveryResult.hpp"
#include "model/ProfinetDCPNetworkInterface.hpp"
#include "model/ProfinetDCPRequests.hpp"
#include "runtime/Continuation.hpp"
#include "runtime/Stream.hpp"
#include "session/ProfinetContinuousSessionController.hpp"
#include "session/ProfinetDCPRefreshRequest.hpp"
#include "session/ProfinetDiscoveryEvent.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <tl/expected.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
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
        /// The record `availableInterfaces` lists under a name, read more cheaply; when unset,
        /// the service looks it up in `availableInterfaces`.
        std::function<std::optional<ProfinetDCPNetworkInterface>(const std::string& adapterName)>
            interfaceNamed;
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
    /// The first local adapter named exactly `adapterName`, read afresh; none when it is gone.
    /// Read on a thread of the service's own: the kernel answers late while others hold its
    /// routing lock, and the caller's thread serves everyone else meanwhile. Callers who ask
    /// while a read of the same name waits to begin share it; each read begins after it was
    /// asked for.
    asio::awaitable<std::optional<ProfinetDCPNetworkInterface>>
    interfaceNamed(std::string adapterName);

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

    /// Cancels every continuous session, stops and forgets every router, and returns once every
    /// session, its in-flight operations and its stream's termination have ended: after it the
    /// service may be destroyed while its executor runs on.
    asio::awaitable<void> shutdown();

    /// `getDeviceDetails` on a known adapter and router: a caller that holds both (a continuous
    /// session) spares each Get the adapter enumeration.
    Operation<ProfinetDCPGetResult>
    performGetDeviceDetails(ProfinetDCPGetRequest request, ProfinetDCPNetworkInterface adapter,
                            std::shared_ptr<ProfinetDCPFrameRouter> router, double timeout);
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

    /// Starts watching an adapter (an earlier session on it is cancelled) and returns its event
    /// stream (the newest 32 undelivered events kept). Never fails: an unknown adapter or a
    /// router that cannot be opened gives a stream of `failed` and `finished`. The stream's end,
    /// for whatever reason, stops the session and, while it is still the adapter's registered
    /// session, removes it and the adapter's router. The cancellation of the earlier session,
    /// the router's lookup and the registration are one step on the service's strand, so a stop
    /// or another start on the same adapter comes wholly before or wholly after it.
    asio::awaitable<runtime::Stream<ProfinetDiscoveryEvent>>
    startSession(std::string adapterName,
                 std::optional<ProfinetDCPRefreshRequest> options = std::nullopt);

    /// Hands the running session a new request for its next refresh cycle (a waiting one is
    /// replaced). Fails with `interfaceUnavailable` when the adapter has no session.
    asio::awaitable<tl::expected<void, ProfinetDCPDiscoveryError>>
    requestRefresh(ProfinetDCPRefreshRequest request);

    /// Cancels the adapter's session and stops its router without waiting for either; does
    /// nothing for an adapter without a session or router.
    asio::awaitable<void> stopSession(std::string adapterName);

    /// The controller of the adapter's running session, to pause it while a configuration job
    /// talks to a device; none without a session.
    asio::awaitable<std::shared_ptr<ProfinetContinuousSessionController>>
    sessionController(std::string adapterName);

    /// Replaces the reader of the host's ARP table that refresh cycles merge (tests).
    void setARPNeighborSource(
        std::function<std::vector<ProfinetDCPDevice>(const std::string& adapterName)> source) {
        arpNeighbors = std::move(source);
    }

    // --- configuration jobs and target resolution ------------------------------------------

    /// Runs one configuration job over this service's Get, Set-Name and Set-IP, with read-backs
    /// 300 ms apart. The adapter's continuous session, if any, stays paused for exactly the
    /// length of the job, whatever its end. Never throws.
    asio::awaitable<ProfinetConfigurationResult>
    performConfiguration(ProfinetConfigurationRequest request, double timeout);

    /// Asks every MAC within `window` of the observed device's MAC, one DCP Get at a time, which
    /// of them answers, and recommends one when the best answer stands out. Pauses the adapter's
    /// continuous session meanwhile. Never throws; a cancelled task returns what it found.
    asio::awaitable<ProfinetTargetResolutionResult>
    resolveConfigurationTarget(ProfinetDCPDevice observed, int64_t window,
                               double perCandidateTimeout);

    // --- one-shot scans ----------------------------------------------------------------------

    /// Scans the adapters named in `on` (every adapter when it is absent or empty) in parallel,
    /// each on its own thread and raw session, and returns their merged result; never fails:
    /// each adapter's failure is an entry of `errors`, and no adapter at all is `noInterfaces`.
    asio::awaitable<ProfinetDCPDiscoveryResult>
    identify(std::optional<std::vector<std::string>> on, std::optional<double> timeout,
             ProfinetDCPScanProfile profile, ProfinetDCPScanOptions options);

    /// `identify` with progressive results: zero or more results of all devices found so far
    /// (`isFinal` false), then exactly one final result; the stream keeps only the newest
    /// undelivered result, so a slow consumer may miss progress but never the final result.
    runtime::Stream<ProfinetDCPDiscoveryResult>
    identifyStream(std::optional<std::vector<std::string>> on, std::optional<double> timeout,
                   ProfinetDCPScanProfile profile, ProfinetDCPScanOptions options);

    /// Listens on one adapter for `timeout` seconds without sending; keeps only the devices
    /// whose MAC is `targetMAC` (ignoring case) when it is given.
    asio::awaitable<tl::expected<ProfinetDCPDiscoveryResult, ProfinetDCPDiscoveryError>>
    observe(std::string on, double timeout, std::optional<std::string> targetMAC = std::nullopt);

    /// The blocking scan and listen of one adapter that the one-shot operations run.
    struct OneShotScanner {
        std::function<tl::expected<ProfinetDCPBPFScanner::ScanResult, ProfinetDCPDiscoveryError>(
            const ProfinetDCPNetworkInterface&, std::optional<double>,
            const ProfinetDCPBPFScanner::ProgressHandler&, ProfinetDCPScanProfile,
            const ProfinetDCPScanOptions&)>
            scan;
        std::function<tl::expected<ProfinetDCPBPFScanner::ScanResult, ProfinetDCPDiscoveryError>(
            const ProfinetDCPNetworkInterface&, double)>
            sniff;

        /// Raw sessions on the real adapters.
        static OneShotScanner live();
    };

    /// Replaces the scanner of the one-shot operations (tests); call before any of them runs.
    void setOneShotScanner(OneShotScanner scanner) { oneShotScanner = std::move(scanner); }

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

    /// `interfaceNamed`'s read itself; blocks for the kernel's answers.
    std::optional<ProfinetDCPNetworkInterface> readInterfaceNamed(const std::string& adapterName) const;

    /// The adapter's cached router, or a new one opened, cached and started; on the strand.
    tl::expected<std::shared_ptr<ProfinetDCPFrameRouter>, ProfinetDCPOperationError>
    cachedOrOpenedRouter(const std::string& adapterName);

    asio::strand<asio::any_io_executor> strand;
    Platform platform;
    std::map<std::string, std::shared_ptr<ProfinetDCPFrameRouter>> frameRouters;

    // --- continuous session state ------------------------------------------------------------

    /// The stop a session's stream asks for when it ends: only while `owner` is still the
    /// adapter's registered session, so that the late end of an old session never stops a newer
    /// one on the same adapter.
    void endSession(const std::string& adapterName,
                    const std::shared_ptr<ProfinetContinuousSessionController>& owner);

    /// At most one running session per adapter name.
    std::map<std::string, std::shared_ptr<ProfinetContinuousSessionController>> sessionControllers;
    std::function<std::vector<ProfinetDCPDevice>(const std::string&)> arpNeighbors;
    /// Lets a stream that ends after the service has gone do nothing.
    std::shared_ptr<const bool> sessionLifetime = std::make_shared<const bool>(true);
    /// Sessions started and not yet wholly ended (loop, operations, termination), registered or
    /// not, and the shutdowns waiting for them; on the strand.
    std::size_t runningSessions = 0;
    std::vector<runtime::Continuation<>> sessionEndWaiters;
    /// Registers a new session on a known adapter and router and starts it; on the strand.
    runtime::Stream<ProfinetDiscoveryEvent>
    registerSession(const std::string& adapterName, ProfinetDCPRefreshRequest request,
                    ProfinetDCPNetworkInterface adapter,
                    std::shared_ptr<ProfinetDCPFrameRouter> router);
    /// A session has wholly ended; on the strand.
    void sessionEnded();
    /// Resumes once `runningSessions` is 0.
    asio::awaitable<void> allSessionsEnded();

    // --- one-shot scan state -----------------------------------------------------------------

    /// The adapters of `identify` and `identifyStream`: those named in `on` in enumeration
    /// order, every adapter when `on` is absent or empty.
    std::vector<ProfinetDCPNetworkInterface>
    selectedInterfaces(const std::optional<std::vector<std::string>>& on) const;

    /// The adapters that have a continuous session, read on the strand.
    asio::awaitable<std::set<std::string>> sessionsInForce();

    /// Scans every adapter on a thread of its own and hands each adapter's result to
    /// `finished`, on the strand, in the order the scans end.
    asio::awaitable<void>
    scanInParallel(std::vector<ProfinetDCPNetworkInterface> adapters, std::set<std::string> active,
                   std::optional<double> timeout, ProfinetDCPBPFScanner::ProgressHandler progress,
                   ProfinetDCPScanProfile profile, ProfinetDCPScanOptions options,
                   std::function<void(ProfinetDCPDiscoveryResult)> finished);

    /// The body of `identifyStream`'s task.
    asio::awaitable<void>
    streamScans(std::optional<std::vector<std::string>> on, std::optional<double> timeout,
                ProfinetDCPScanProfile profile, ProfinetDCPScanOptions options,
                std::shared_ptr<runtime::StreamProducer<ProfinetDCPDiscoveryResult>> producer);

    OneShotScanner oneShotScanner = OneShotScanner::live();

    // --- adapter reads -----------------------------------------------------------------------

    /// The callers of one read that has not begun yet.
    struct AdapterRead {
        std::vector<runtime::Continuation<std::exception_ptr,
                                          std::optional<ProfinetDCPNetworkInterface>>>
            waiters;
    };
    std::mutex adapterReadsMutex;
    std::map<std::string, std::shared_ptr<AdapterRead>> adapterReadsToBegin;
    /// Last, so that it is joined before anything a read uses goes.
    asio::thread_pool adapterReads{1};
};

} // namespace profinet
