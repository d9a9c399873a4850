#pragma once

#include "session/ProfinetDeviceSnapshot.hpp"
#include "session/ProfinetDiscoveryEventCoalescer.hpp"
#include "session/ProfinetSessionClock.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <vector>

namespace profinet {

/// The event coalescer as an actor: its state lives on a strand of `executor` with an asio timer
/// for the delayed flush, and every call may come from any thread (the frame pump, the session
/// loop). Calls from one thread take effect in the order they were made. Events reach the sink
/// on the strand. Destroying it drops a pending flush; nothing is yielded afterwards.
class ProfinetAsyncDiscoveryEventCoalescer {
public:
    using EventSink = ProfinetDiscoveryEventCoalescer::EventSink;
    using DeviceSource = ProfinetDiscoveryEventCoalescer::DeviceSource;

    ProfinetAsyncDiscoveryEventCoalescer(asio::any_io_executor executor, EventSink sink,
                                         DeviceSource source = {},
                                         const ProfinetSessionClock& clock = systemSessionClock());
    ~ProfinetAsyncDiscoveryEventCoalescer();
    ProfinetAsyncDiscoveryEventCoalescer(const ProfinetAsyncDiscoveryEventCoalescer&) = delete;
    ProfinetAsyncDiscoveryEventCoalescer&
    operator=(const ProfinetAsyncDiscoveryEventCoalescer&) = delete;

    void submit(ProfinetDeviceRecords devices);
    /// The source's collection changed; it is read at the next flush. Cheap enough to call for
    /// every frame: while one notice is on its way, further calls post nothing.
    void submitFromSource();
    /// Stamps the frame with the clock's time now, on the calling thread, and keeps it.
    void recordFrame(std::vector<uint8_t> bytes);
    /// The session's final flush: drops the pending delayed flush and flushes at once.
    asio::awaitable<void> finish();

private:
    struct State;
    std::shared_ptr<State> state;
};

} // namespace profinet
