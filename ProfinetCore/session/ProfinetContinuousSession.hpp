#pragma once

#include "engine/ProfinetDCPFrameRouter.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "model/ProfinetDCPNetworkInterface.hpp"
#include "runtime/Stream.hpp"
#include "session/ProfinetContinuousSessionController.hpp"
#include "session/ProfinetDCPRefreshRequest.hpp"
#include "session/ProfinetDiscoveryEvent.hpp"

#include <asio/any_io_executor.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace profinet {

class ProfinetDCPDiscoveryService;

/// What a continuous session runs with; `startSession` fills it in.
struct ProfinetContinuousSessionContext {
    std::weak_ptr<ProfinetContinuousSessionController> controller;
    std::shared_ptr<runtime::StreamProducer<ProfinetDiscoveryEvent>> continuation;
    std::shared_ptr<ProfinetDCPFrameRouter> router;
    std::string interfaceName;
    ProfinetDCPRefreshRequest request;
    /// Outlives the session: its owner stops every session before it goes away.
    ProfinetDCPDiscoveryService* service = nullptr;
    ProfinetDCPNetworkInterface startAdapter;
    /// The host's ARP neighbours on an adapter.
    std::function<std::vector<ProfinetDCPDevice>(const std::string&)> arpNeighbors;
    /// Called once, from the session's strand, when the loop and every operation it started
    /// have ended and its stream has been finished; nothing of the session touches the service
    /// after it.
    std::function<void()> ended;
};

/// Starts the session loop of one adapter on its own strand of `executor`: a refresh cycle at
/// once and after every refresh request, a monitoring pass about every 500 ms otherwise, a
/// frame pump that feeds every received frame to the session's device collection, and every
/// event into the context's continuation. Failures become `failed` events; only the returned
/// cancellation ends the session (its stream then ends with `stopped` and `finished`).
/// The cancellation may be called from any thread, any number of times.
std::function<void()> startContinuousSession(asio::any_io_executor executor,
                                             ProfinetContinuousSessionContext context);

/// How a session reports an error: a discovery error unchanged, anything else as `sendFailed`
/// with its description.
ProfinetDCPDiscoveryError sessionFailure(const ProfinetDCPOperationError& error);

} // namespace profinet
