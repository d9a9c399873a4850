/*
 * Collects a stream's events into a vector under one overall deadline, so that a test waiting for
 * an event that never comes still gets back what did arrive. The predicates at the end serve as
 * its stop condition: one is built for a given phase, the other is passed as it stands.
 */
#pragma once

// Reading a discovery session's event stream in tests, with bounded waits.

#include "runtime/Race.hpp"
#include "runtime/Stream.hpp"
#include "session/ProfinetDiscoveryEvent.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <chrono>
#include <functional>
#include <vector>

namespace profinet::testing {

asio::awaitable<void> inline sleepFor(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

/// Events until one satisfies `until` (included), the stream ends, or `limit` passes.
asio::awaitable<std::vector<ProfinetDiscoveryEvent>> inline eventsUntil(
    runtime::Stream<ProfinetDiscoveryEvent>& stream,
    std::function<bool(const ProfinetDiscoveryEvent&)> until,
    std::chrono::milliseconds limit = std::chrono::milliseconds(1500)) {
    std::vector<ProfinetDiscoveryEvent> events;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // Each wait gets only what is left of the limit: with 1500 ms and a first event after 400
        // ms, the second wait has about 1100 ms.
        auto next = co_await runtime::withTimeout(stream.next(),
                                                  deadline - std::chrono::steady_clock::now());
        // The wait's result and the event inside it can each be empty; either way the events so
        // far are returned.
        if (!next || !*next) {
            break;
        }
        events.push_back(std::move(**next));
        if (until(events.back())) {
            break;
        }
    }
    co_return events;
}

inline std::function<bool(const ProfinetDiscoveryEvent&)> isPhase(ProfinetDiscoveryPhase phase) {
    // The phase is captured by value because the predicate outlives this call.
    return [phase](const ProfinetDiscoveryEvent& event) {
        const auto* changed = event.as<ProfinetDiscoveryEvent::PhaseChanged>();
        return changed != nullptr && changed->phase == phase;
    };
}

inline bool isFinished(const ProfinetDiscoveryEvent& event) {
    return event.is<ProfinetDiscoveryEvent::Finished>();
}

} // namespace profinet::testing
