// The continuous sessions of the discovery service: start, refresh and stop, and the end of a
// session's event stream.

#include "engine/ProfinetDCPDiscoveryService.hpp"

#include "platform/linux/ProfinetLocalARPTable.hpp"
#include "runtime/RunOn.hpp"
#include "session/ProfinetContinuousSession.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>

#include <limits>
#include <utility>

namespace profinet {

namespace {

using Event = ProfinetDiscoveryEvent;
/// Events a consumer may fall behind by before the oldest are dropped.
constexpr std::size_t sessionEventCapacity = 32;

/// The stream of a start that failed: its error, then the end.
runtime::Stream<Event> failedSessionStream(ProfinetDCPDiscoveryError error) {
    auto [stream, producer] = runtime::makeStream<Event>(std::numeric_limits<std::size_t>::max());
    producer.push(Event::failed(std::move(error)));
    producer.push(Event::finished());
    producer.finish();
    return std::move(stream);
}

asio::awaitable<void> stopRouter(std::shared_ptr<ProfinetDCPFrameRouter> router) {
    co_await router->stop();
}

} // namespace

asio::awaitable<runtime::Stream<ProfinetDiscoveryEvent>>
ProfinetDCPDiscoveryService::startSession(std::string adapterName,
                                          std::optional<ProfinetDCPRefreshRequest> options) {
    auto request = ProfinetDCPRefreshRequest::forSession(adapterName, options);
    // The adapter is read before the strand step; a stop that overtakes the read simply comes
    // before this start.
    auto adapter = co_await interfaceNamed(adapterName);

    // One step on the strand: no stop or other start can come between the earlier session's
    // cancellation, the router's lookup and the new session's registration.
    auto start = [this, adapterName, request = std::move(request),
                  adapter = std::move(adapter)]() mutable -> runtime::Stream<Event> {
        if (const auto found = sessionControllers.find(adapterName);
            found != sessionControllers.end()) {
            found->second->cancel();
        }
        if (!adapter) {
            return failedSessionStream(
                ProfinetDCPDiscoveryError::interfaceUnavailable(adapterName));
        }
        auto router = cachedOrOpenedRouter(adapterName);
        if (!router) {
            const auto* discoveryError = std::get_if<ProfinetDCPDiscoveryError>(&router.error());
            return failedSessionStream(
                discoveryError != nullptr
                    ? *discoveryError
                    : ProfinetDCPDiscoveryError::receiveFailed(errorDescription(router.error())));
        }
        return registerSession(adapterName, std::move(request), std::move(*adapter),
                               std::move(*router));
    };
    co_return co_await runtime::runOn(strand, std::move(start));
}

runtime::Stream<ProfinetDiscoveryEvent> ProfinetDCPDiscoveryService::registerSession(
    const std::string& adapterName, ProfinetDCPRefreshRequest request,
    ProfinetDCPNetworkInterface adapter, std::shared_ptr<ProfinetDCPFrameRouter> router) {
    auto controller = std::make_shared<ProfinetContinuousSessionController>();
    sessionControllers[adapterName] = controller;
    // Counted until the loop has ended; the termination's stop step is posted to the strand
    // before that (the loop finishes the stream last), so it runs before the count drops.
    ++runningSessions;
    auto onTermination = [this, controller, adapterName, executor = strand,
                          lifetime = std::weak_ptr<const bool>(sessionLifetime)] {
        controller->cancel();
        asio::post(executor, [this, controller, adapterName, lifetime] {
            if (lifetime.lock()) {
                endSession(adapterName, controller);
            }
        });
    };
    auto [stream, producer] =
        runtime::makeStream<Event>(sessionEventCapacity, std::move(onTermination));
    ProfinetContinuousSessionContext context{
        controller,
        std::make_shared<runtime::StreamProducer<Event>>(std::move(producer)),
        std::move(router),
        adapterName,
        std::move(request),
        this,
        std::move(adapter),
        arpNeighbors ? arpNeighbors
                     : [](const std::string& name) { return systemARPNeighbors(name); },
        [this] { asio::post(strand, [this] { sessionEnded(); }); }};
    controller->setTask(startContinuousSession(strand.get_inner_executor(), std::move(context)));
    return std::move(stream);
}

asio::awaitable<tl::expected<void, ProfinetDCPDiscoveryError>>
ProfinetDCPDiscoveryService::requestRefresh(ProfinetDCPRefreshRequest request) {
    auto handOver =
        [this,
         request = std::move(request)]() mutable -> tl::expected<void, ProfinetDCPDiscoveryError> {
        const auto found = sessionControllers.find(request.interfaceName);
        if (found == sessionControllers.end()) {
            return tl::unexpected(
                ProfinetDCPDiscoveryError::interfaceUnavailable(request.interfaceName));
        }
        found->second->requestRefresh(std::move(request));
        return {};
    };
    co_return co_await runtime::runOn(strand, std::move(handOver));
}

asio::awaitable<void> ProfinetDCPDiscoveryService::stopSession(std::string adapterName) {
    auto stop = [this, adapterName = std::move(adapterName)] {
        if (const auto found = sessionControllers.find(adapterName);
            found != sessionControllers.end()) {
            auto controller = std::move(found->second);
            sessionControllers.erase(found);
            controller->cancel();
        }
        if (const auto cached = frameRouters.find(adapterName); cached != frameRouters.end()) {
            auto router = std::move(cached->second);
            frameRouters.erase(cached);
            asio::co_spawn(strand.get_inner_executor(), stopRouter(std::move(router)),
                           asio::detached);
        }
    };
    co_await runtime::runOn(strand, std::move(stop));
}

asio::awaitable<std::shared_ptr<ProfinetContinuousSessionController>>
ProfinetDCPDiscoveryService::sessionController(std::string adapterName) {
    auto lookUp = [this, adapterName = std::move(adapterName)] {
        const auto found = sessionControllers.find(adapterName);
        return found == sessionControllers.end() ? nullptr : found->second;
    };
    co_return co_await runtime::runOn(strand, std::move(lookUp));
}

void ProfinetDCPDiscoveryService::endSession(
    const std::string& adapterName,
    const std::shared_ptr<ProfinetContinuousSessionController>& owner) {
    const auto found = sessionControllers.find(adapterName);
    // Stopped already, or replaced by a newer session that now owns the adapter and its router.
    if (found == sessionControllers.end() || found->second != owner) {
        return;
    }
    sessionControllers.erase(found);
    owner->cancel();
    if (const auto cached = frameRouters.find(adapterName); cached != frameRouters.end()) {
        auto router = std::move(cached->second);
        frameRouters.erase(cached);
        asio::co_spawn(strand.get_inner_executor(), stopRouter(std::move(router)), asio::detached);
    }
}

} // namespace profinet
