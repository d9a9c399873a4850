#pragma once

#include "engine/ProfinetDCPFrameRouterError.hpp"
#include "engine/ProfinetDCPResponseMatcher.hpp"
#include "engine/ProfinetFrameIO.hpp"
#include "runtime/Stream.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace profinet {

/// One adapter, one reader: the actor that owns an adapter's frame I/O, runs the only reader of
/// it, streams every received frame to one subscriber (the continuous session) and hands each
/// DCP response to the request waiting for it (same transaction ID, service ID and responding
/// MAC), so that monitoring and single-device requests share one raw socket.
///
/// The router's state lives on its own strand; every operation may be awaited from any
/// executor. Where the frame I/O has a readiness descriptor (the packet socket), the reader
/// waits for it in the event loop and reads on the strand; otherwise it blocks in
/// `ProfinetFrameIO::receiveAvailable` on a thread of its own.
class ProfinetDCPFrameRouter {
public:
    /// Bytes of frames kept for a subscriber that falls behind; older ones are dropped. A
    /// thousand devices answering one Identify take a few hundred KiB.
    static constexpr std::size_t frameStreamByteCapacity = 4 << 20;
    /// What a kept frame counts against that bound besides its bytes.
    static constexpr std::size_t frameOverheadBytes = 64;
    /// The longest wait of each blocking read: short enough that a stop is noticed soon. A read
    /// returns as soon as frames are queued, so they are handed on as they come.
    static constexpr double readWindowSeconds = 0.25;

    /// A router over `io` whose strand runs on `executor`. It does not read until started.
    ProfinetDCPFrameRouter(asio::any_io_executor executor, std::shared_ptr<ProfinetFrameIO> io);
    ProfinetDCPFrameRouter(const ProfinetDCPFrameRouter&) = delete;
    ProfinetDCPFrameRouter& operator=(const ProfinetDCPFrameRouter&) = delete;
    /// Stops the router without waiting; its reader ends after its current read.
    ~ProfinetDCPFrameRouter();

    /// A new stream of every received frame, keeping the newest 4 MiB undelivered. Ends the
    /// stream an earlier call returned. A stopped router returns a stream that has already ended.
    asio::awaitable<runtime::Stream<Frame>> frames();

    /// Starts the reader unless it runs already or the router is stopped.
    asio::awaitable<void> start();

    /// Stops the router for good: ends the frame stream, fails every waiting request with
    /// `stopped`, and resumes once the reader has ended (within one read window) or the router
    /// has been released.
    asio::awaitable<void> stop();

    /// Writes one frame without waiting for anything. Fails with `stopped` on a stopped router,
    /// or with the frame I/O's error. Does not start the reader.
    asio::awaitable<tl::expected<void, ProfinetDCPOperationError>> send(Frame frame);

    /// Sends a request frame and returns the first received frame that `matcher` accepts.
    /// Starts the reader. Fails with `stopped`, `duplicateRequest` (an equal matcher is already
    /// waiting; nothing is sent), the frame I/O's send error, `requestTimedOut` after
    /// max(timeoutSeconds, 0.01) s, `receiveFailed` when the reader fails meanwhile, or
    /// `Cancelled` when the awaiting coroutine is cancelled.
    asio::awaitable<tl::expected<Frame, ProfinetDCPOperationError>>
    sendAndWait(Frame frame, ProfinetDCPResponseMatcher matcher, double timeoutSeconds);

    /// Received frames lost so far: dropped by the system before the reader took them, or by
    /// the frame stream because its subscriber fell more than its bound behind. Any thread.
    std::uint64_t lostFrameCount() const;

private:
    struct State;
    std::shared_ptr<State> state;
};

} // namespace profinet
