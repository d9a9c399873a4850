#include "session/ProfinetContinuousSession.hpp"

#include "codec/ProfinetDCPParser.hpp"
#include "engine/ProfinetARPSweep.hpp"
#include "engine/ProfinetDCPDiscoveryService.hpp"
#include "runtime/Cancelled.hpp"
#include "runtime/TaskGroup.hpp"
#include "session/ProfinetAsyncDiscoveryEventCoalescer.hpp"
#include "session/ProfinetAutomaticDCPProbeProgress.hpp"
#include "session/ProfinetFrameBurst.hpp"
#include "session/ProfinetPassiveFrameAccumulator.hpp"
#include "support/Date.hpp"
#include "text/Text.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <utility>

namespace profinet {

namespace {

using namespace std::chrono_literals;
using Event = ProfinetDiscoveryEvent;
using Phase = ProfinetDiscoveryPhase;

/// Between two loop passes while a configuration job holds the adapter.
constexpr auto pausedWait = 100ms;
/// At the end of every refresh cycle and monitoring pass.
constexpr auto passWait = 500ms;
/// How often a collection that frames keep confirming without changing it is correlated anew
/// (its stations' dates move); changes are submitted at once.
constexpr auto unchangedRefreshInterval = 5s;
/// A device that does not answer a DCP Get within this is not asked again in the session.
constexpr double automaticGetTimeout = 0.75;
constexpr int64_t directedIdentifyAnchorLimit = 8;

constexpr const char* broadcastMAC = "ff:ff:ff:ff:ff:ff";
/// IEC 61158-6-10: the multicast address of DCP Identify.
constexpr const char* identifyMulticastMAC = "01:0e:cf:00:00:00";

std::vector<std::string> identifyDestinations(ProfinetDCPScanDestination destination) {
    switch (destination) {
    case ProfinetDCPScanDestination::broadcast:
        return {broadcastMAC};
    case ProfinetDCPScanDestination::multicast:
        return {identifyMulticastMAC};
    case ProfinetDCPScanDestination::both:
        break;
    }
    return {broadcastMAC, identifyMulticastMAC};
}

class Session : public std::enable_shared_from_this<Session> {
public:
    // The loop, the frame pump and the coalescer each have a strand of their own, so that the
    // pump never waits behind the loop's blocking reads or the coalescer's correlation.
    Session(asio::any_io_executor executor, ProfinetContinuousSessionContext context)
        : baseExecutor(executor), strand(asio::make_strand(executor)),
          pumpStrand(asio::make_strand(executor)), timer(strand), context(std::move(context)),
          requestInForce(this->context.request) {}

    void start() { asio::co_spawn(strand, runHolding(shared_from_this()), asio::detached); }

    /// From any thread: the flag and the timer are touched on the strand only.
    void cancel() {
        asio::post(strand, [self = shared_from_this()] {
            self->stopRequested = true;
            self->timer.cancel();
            if (self->automaticGets) {
                self->automaticGets->cancelAll();
            }
        });
    }

private:
    /// The session lives as long as its loop runs; its end is reported whatever way it ends.
    static asio::awaitable<void> runHolding(std::shared_ptr<Session> self) {
        try {
            co_await self->run();
        } catch (...) {
            self->context.continuation->finish();
        }
        if (self->context.ended) {
            std::exchange(self->context.ended, nullptr)();
        }
    }

    using BurstResult = tl::expected<std::size_t, ProfinetDCPOperationError>;

    asio::awaitable<void> run();
    asio::awaitable<void> pump(runtime::Stream<Frame> frames);
    asio::awaitable<void> refreshCycle();
    asio::awaitable<void> monitoringPass();
    /// Sends `frames` in order; `planned` (frames that could not be built count too) decides
    /// where the burst rests.
    asio::awaitable<BurstResult> sendBurst(std::vector<Frame> frames, std::size_t planned);
    asio::awaitable<BurstResult> sendIdentifyRequests(const std::vector<uint16_t>& vlanIDs,
                                                      const ProfinetDCPNetworkInterface& adapter,
                                                      ProfinetDCPScanDestination destination);
    asio::awaitable<void> requestAutomaticDCPDetails(const ProfinetDCPNetworkInterface& adapter);
    asio::awaitable<void> automaticGet(ProfinetDCPGetRequest request,
                                       ProfinetDCPNetworkInterface adapter);
    asio::awaitable<BurstResult>
    sendDirectedIdentifyRequests(const ProfinetDCPNetworkInterface& adapter, int64_t window);

    /// Waits `duration`; false when the session was cancelled before or during the wait.
    asio::awaitable<bool> sleep(std::chrono::milliseconds duration) {
        if (stopRequested) {
            co_return false;
        }
        timer.expires_after(duration);
        asio::error_code ignored;
        auto token = asio::redirect_error(asio::use_awaitable, ignored);
        co_await timer.async_wait(token);
        co_return !stopRequested;
    }

    void yield(Event event) { context.continuation->push(std::move(event)); }
    /// A failure after the stop is the stop's own doing (its router is stopped too): not news.
    void report(const ProfinetDCPOperationError& error) {
        if (!stopRequested) {
            yield(Event::failed(sessionFailure(error)));
        }
    }

    asio::awaitable<std::optional<ProfinetDCPNetworkInterface>> currentAdapter() const {
        return context.service->interfaceNamed(context.interfaceName);
    }

    /// A line on frames lost since the last such line (the reader fell behind); none when no
    /// frame was lost meanwhile.
    std::optional<std::string> lostFramesLine() {
        const auto lost = context.router->lostFrameCount();
        if (lost <= reportedLostFrames) {
            return std::nullopt;
        }
        const auto newlyLost = lost - std::exchange(reportedLostFrames, lost);
        return context.interfaceName + ": lost " + std::to_string(newlyLost) +
               " received frame(s) because the reader fell behind the adapter.";
    }

    /// A line on device records dropped at the collection's bound since the last such line.
    std::optional<std::string> droppedRecordsLine() {
        const auto ignored = accumulator->ignoredRecordCount();
        if (ignored <= reportedIgnoredRecords) {
            return std::nullopt;
        }
        const auto newlyIgnored = ignored - std::exchange(reportedIgnoredRecords, ignored);
        return context.interfaceName + ": device limit of " +
               std::to_string(accumulator->deviceCount()) + " reached; ignored " +
               std::to_string(newlyIgnored) + " record(s) of further devices.";
    }

    asio::any_io_executor baseExecutor;
    asio::strand<asio::any_io_executor> strand;
    asio::strand<asio::any_io_executor> pumpStrand;
    asio::steady_timer timer;
    ProfinetContinuousSessionContext context;
    ProfinetDCPRefreshRequest requestInForce;
    bool stopRequested = false;
    std::shared_ptr<ProfinetPassiveFrameAccumulator> accumulator;
    std::shared_ptr<ProfinetAsyncDiscoveryEventCoalescer> coalescer;
    /// The MACs already given an automatic Get and the controllers already used as anchors of
    /// directed Identify, and how far the plans came in the collection.
    ProfinetAutomaticDCPProbeProgress probes;
    std::uint64_t reportedLostFrames = 0;
    int64_t reportedIgnoredRecords = 0;
    std::optional<Date> lastRefresh;
    /// The automatic Gets of the running monitoring pass, so that a cancellation ends them, and
    /// how many of them were answered.
    std::shared_ptr<runtime::TaskGroup> automaticGets;
    std::size_t answeredGets = 0;
    /// Says once that the passes ask fewer devices because most Gets went unanswered.
    std::optional<std::string> pacingLine;
};

asio::awaitable<void> Session::run() {
    const auto controller = context.controller.lock();
    if (!controller) {
        context.continuation->finish();
        co_return;
    }
    yield(Event::phaseChanged(Phase::starting));
    co_await context.router->start();

    const auto& startRequest = context.request;
    accumulator = std::make_shared<ProfinetPassiveFrameAccumulator>(
        context.interfaceName, startRequest.includeDCP, startRequest.includeLLDP,
        startRequest.includeARP);
    auto producer = context.continuation;
    auto sink = [producer](Event event) { producer->push(std::move(event)); };
    auto source = [collection = accumulator] { return collection->takeChanges(); };
    coalescer = std::make_shared<ProfinetAsyncDiscoveryEventCoalescer>(
        baseExecutor, std::move(sink), std::move(source));

    runtime::TaskGroup pumpGroup(pumpStrand);
    pumpGroup.spawn(pump(co_await context.router->frames()));

    bool firstCycle = true;
    while (!stopRequested) {
        if (controller->pauseCount() > 0) {
            yield(Event::phaseChanged(Phase::paused));
            co_await sleep(pausedWait);
            continue;
        }
        auto refresh = controller->takeRefresh();
        if (refresh) {
            yield(Event::phaseChanged(Phase::refreshing));
            requestInForce = std::move(*refresh);
        }
        if (firstCycle || refresh) {
            co_await refreshCycle();
            firstCycle = false;
        } else {
            co_await monitoringPass();
        }
    }

    // Stop path: the pump first, so that the final flush holds every frame it took.
    pumpGroup.cancelAll();
    co_await pumpGroup.wait();
    co_await coalescer->finish();
    yield(Event::phaseChanged(Phase::stopped));
    yield(Event::finished());
    context.continuation->finish();
}

asio::awaitable<void> Session::pump(runtime::Stream<Frame> frames) {
    const bool capture = context.request.captureFrames;
    // A quiet plant repeats its LLDP and ARP frames without changing anything. Correlating the
    // unchanged collection at every flush only moves the stations' dates, so that is done at
    // most every few seconds, well within the age at which a station stops counting as online.
    std::optional<uint64_t> submittedChange;
    auto lastSubmission = std::chrono::steady_clock::now();
    const auto take = [&](const Frame& frame) {
        if (capture) {
            coalescer->recordFrame(frame);
        }
        if (!accumulator->absorb(frame)) {
            return;
        }
        const auto change = accumulator->changeCount();
        const auto now = std::chrono::steady_clock::now();
        if (change != submittedChange || now - lastSubmission >= unchangedRefreshInterval) {
            submittedChange = change;
            lastSubmission = now;
            coalescer->submitFromSource();
        }
    };
    while (auto frame = co_await frames.next()) {
        take(*frame);
        // The frames that came meanwhile go in the same pass: one pass each kept a busy
        // adapter's frames waiting until its traffic ended, and then flushed them all at once.
        for (const auto& waiting : frames.takeBuffered()) {
            take(waiting);
        }
    }
}

asio::awaitable<Session::BurstResult> Session::sendBurst(std::vector<Frame> frames,
                                                         std::size_t planned) {
    std::size_t written = 0;
    for (auto& frame : frames) {
        if (stopRequested) {
            co_return tl::unexpected(ProfinetDCPOperationError(runtime::Cancelled{}));
        }
        const auto sent = co_await context.router->send(std::move(frame));
        if (!sent) {
            co_return tl::unexpected(sent.error());
        }
        ++written;
        if (ProfinetFrameBurst::restsAfter(written, planned)) {
            if (!co_await sleep(ProfinetFrameBurst::rest)) {
                co_return tl::unexpected(ProfinetDCPOperationError(runtime::Cancelled{}));
            }
        }
    }
    co_return written;
}

asio::awaitable<Session::BurstResult>
Session::sendIdentifyRequests(const std::vector<uint16_t>& vlanIDs,
                              const ProfinetDCPNetworkInterface& adapter,
                              ProfinetDCPScanDestination destination) {
    if (!adapter.macAddress) {
        co_return tl::unexpected(ProfinetDCPOperationError(
            ProfinetDCPDiscoveryError::interfaceUnavailable(adapter.name)));
    }
    // Untagged, priority-tagged (VLAN 0: devices that only answer tagged frames), then each VLAN.
    std::vector<std::optional<uint16_t>> tags{std::nullopt, uint16_t{0}};
    tags.insert(tags.end(), vlanIDs.begin(), vlanIDs.end());
    std::vector<Frame> frames;
    const auto destinations = identifyDestinations(destination);
    for (const auto& destinationMAC : destinations) {
        for (const auto& tag : tags) {
            const uint32_t xid = context.service->nextTransactionID();
            if (auto frame = ProfinetDCPParser::identifyAllFrame(*adapter.macAddress,
                                                                 destinationMAC, tag, xid)) {
                frames.push_back(std::move(*frame));
            }
        }
    }
    co_return co_await sendBurst(std::move(frames), tags.size() * destinations.size());
}

asio::awaitable<void> Session::refreshCycle() {
    const auto adapter = co_await currentAdapter();
    if (stopRequested) {
        co_return; // stopped while the adapter was read
    }
    const auto& request = requestInForce;
    const auto& name = context.interfaceName;
    const auto observedVLANs =
        ProfinetDCPBPFScanner::normalizedVLANIDs(accumulator->observedVLANIDs());
    const auto configuredVLANs = ProfinetDCPBPFScanner::normalizedVLANIDs(request.vlanIDs);

    if (!adapter) {
        yield(Event::failed(ProfinetDCPDiscoveryError::interfaceUnavailable(name)));
    } else {
        const bool sameMAC = adapter->macAddress == context.startAdapter.macAddress;
        std::size_t identifyCount = 0;
        std::size_t arpCount = 0;
        std::vector<ProfinetDCPDevice> neighbors;
        bool failed = false;
        if (request.includeDCP) {
            yield(Event::phaseChanged(Phase::identifying));
            const auto identifyVLANs =
                ProfinetDCPBPFScanner::mergedVLANIDs(observedVLANs, configuredVLANs);
            const auto sent =
                co_await sendIdentifyRequests(identifyVLANs, *adapter, request.destination);
            if (sent) {
                identifyCount = *sent;
            } else {
                report(sent.error());
                failed = true;
            }
        }
        if (!failed && request.includeARP) {
            yield(Event::phaseChanged(Phase::arp));
            // Only VLANs seen on the wire are swept: configured ones may be empty or foreign.
            const std::vector<uint16_t> sweepVLANs(
                observedVLANs.begin(),
                observedVLANs.begin() +
                    static_cast<std::ptrdiff_t>(
                        std::min(observedVLANs.size(), ProfinetDCPBPFScanner::maximumSweepVLANs)));
            auto frames = ProfinetDCPBPFScanner::arpProbeFrames(*adapter, sweepVLANs,
                                                                request.additionalARPSubnets,
                                                                request.maximumAdditionalARPHosts);
            const std::size_t planned = frames.size();
            const auto sent = co_await sendBurst(std::move(frames), planned);
            if (sent) {
                arpCount = *sent;
                neighbors = context.arpNeighbors(name);
            } else {
                report(sent.error());
                failed = true;
            }
        }
        if (!failed) {
            accumulator->merge(neighbors);
            if (!neighbors.empty()) {
                coalescer->submitFromSource();
            }
            reportedIgnoredRecords = accumulator->ignoredRecordCount(); // the summary says it
            std::vector<std::string> messages{
                accumulator->summary(),
                name + ": sent " + std::to_string(identifyCount) + " DCP Identify, " +
                    std::to_string(arpCount) + " local ARP, merged " +
                    std::to_string(neighbors.size()) +
                    " confirmed Linux ARP neighbor(s), and received 0 automatic DCP Get "
                    "response(s) through the continuous reader."};
            if (auto lost = lostFramesLine()) {
                messages.push_back(std::move(*lost));
            }
            if (!sameMAC) {
                messages.push_back(name + ": refreshed source MAC from " +
                                   context.startAdapter.macAddress.value_or("unknown") + " to " +
                                   adapter->macAddress.value_or("unknown") + ".");
            }
            lastRefresh = now();
            yield(Event::diagnosticsUpdated(ProfinetDiscoveryDiagnostics{
                name, Phase::listening, std::move(messages), lastRefresh}));
        }
    }
    yield(Event::phaseChanged(Phase::listening));
    co_await sleep(passWait);
}

asio::awaitable<void> Session::monitoringPass() {
    const auto adapter = co_await currentAdapter();
    if (stopRequested) {
        co_return; // stopped while the adapter was read
    }
    if (!adapter) {
        yield(
            Event::failed(ProfinetDCPDiscoveryError::interfaceUnavailable(context.interfaceName)));
    } else if (requestInForce.includeDCP && requestInForce.includeAutomaticDCPDetails) {
        co_await requestAutomaticDCPDetails(*adapter);
        if (stopRequested) {
            co_return;
        }
        const auto sent =
            co_await sendDirectedIdentifyRequests(*adapter, requestInForce.macCandidateWindow);
        if (!sent) {
            report(sent.error());
        }
    }
    // Lost frames, dropped devices and slower probing are to report even in a pass that
    // otherwise says nothing.
    std::vector<std::string> losses;
    for (auto line : {lostFramesLine(), droppedRecordsLine(), std::exchange(pacingLine, {})}) {
        if (line) {
            losses.push_back(std::move(*line));
        }
    }
    if (!losses.empty()) {
        yield(Event::diagnosticsUpdated(ProfinetDiscoveryDiagnostics{
            context.interfaceName, Phase::listening, std::move(losses), lastRefresh}));
    }
    co_await sleep(passWait);
}

asio::awaitable<void>
Session::requestAutomaticDCPDetails(const ProfinetDCPNetworkInterface& adapter) {
    const auto devices = accumulator->sortedDevices();
    // Asked once per session, answered or not: a silent device must not cost every pass 0.75 s.
    const auto limit = probes.automaticGetLimit();
    const auto candidates = probes.takeAutomaticGets(devices, adapter.macAddress, limit);
    if (candidates.empty()) {
        co_return;
    }
    const auto lowestDCPVLAN = probes.lowestDCPVLAN(devices);
    // A Get needs only the adapter's name and MAC; each child holds a copy.
    ProfinetDCPNetworkInterface sender;
    sender.id = adapter.id;
    sender.name = adapter.name;
    sender.macAddress = adapter.macAddress;
    answeredGets = 0;
    automaticGets = std::make_shared<runtime::TaskGroup>(strand);
    if (stopRequested) {
        automaticGets->cancelAll();
    }
    for (const auto* candidate : candidates) {
        std::optional<uint16_t> vlanID = candidate->vlanID;
        const bool answeredIdentify =
            candidate->discoverySources.contains(ProfinetDCPDiscoverySource::dcpIdentify);
        // A device seen only through ARP or LLDP is most likely on the VLAN its DCP peers use.
        if (!answeredIdentify && !vlanID) {
            vlanID = lowestDCPVLAN;
        }
        automaticGets->spawn(automaticGet(
            ProfinetDCPGetRequest{adapter.name, candidate->macAddress, vlanID}, sender));
    }
    co_await automaticGets->wait();
    automaticGets.reset();
    probes.noteAutomaticGets(candidates.size(), answeredGets);
    if (probes.automaticGetLimit() < limit &&
        limit == ProfinetAutomaticDCPProbeProgress::fullLimit) {
        pacingLine =
            context.interfaceName + ": " + std::to_string(candidates.size() - answeredGets) +
            " of " + std::to_string(candidates.size()) +
            " automatic DCP Get(s) went unanswered; the next passes ask at most " +
            std::to_string(probes.automaticGetLimit()) + " devices each until more of them answer.";
    }
}

asio::awaitable<void> Session::automaticGet(ProfinetDCPGetRequest request,
                                            ProfinetDCPNetworkInterface adapter) {
    // The pass has just found the adapter, and the session's own router is the one to ask
    // through: a session never opens another.
    const auto result = co_await context.service->performGetDeviceDetails(
        std::move(request), std::move(adapter), context.router, automaticGetTimeout);
    if (result) {
        ++answeredGets;
        accumulator->merge(result->device);
        coalescer->submitFromSource();
    }
}

asio::awaitable<Session::BurstResult>
Session::sendDirectedIdentifyRequests(const ProfinetDCPNetworkInterface& adapter, int64_t window) {
    if (!adapter.macAddress) {
        co_return std::size_t{0};
    }
    const auto plan = probes.takeDirectedIdentify(accumulator->sortedDevices(), adapter.macAddress,
                                                  window, directedIdentifyAnchorLimit);
    std::vector<Frame> frames;
    for (const auto& target : plan.targets) {
        const uint32_t xid = context.service->nextTransactionID();
        if (auto frame = ProfinetDCPParser::identifyAllFrame(*adapter.macAddress, target.macAddress,
                                                             target.vlanID, xid)) {
            frames.push_back(std::move(*frame));
        }
    }
    co_return co_await sendBurst(std::move(frames), plan.targets.size());
}

} // namespace

ProfinetDCPDiscoveryError sessionFailure(const ProfinetDCPOperationError& error) {
    if (const auto* discoveryError = std::get_if<ProfinetDCPDiscoveryError>(&error)) {
        return *discoveryError;
    }
    return ProfinetDCPDiscoveryError::sendFailed(errorDescription(error));
}

std::function<void()> startContinuousSession(asio::any_io_executor executor,
                                             ProfinetContinuousSessionContext context) {
    auto session = std::make_shared<Session>(std::move(executor), std::move(context));
    session->start();
    return [weak = std::weak_ptr<Session>(session)] {
        if (auto alive = weak.lock()) {
            alive->cancel();
        }
    };
}

} // namespace profinet
