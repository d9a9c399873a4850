#include "engine/ProfinetDCPFrameRouter.hpp"

#include "codec/ProfinetDCPParser.hpp"
#include "runtime/Continuation.hpp"
#include "runtime/RunOn.hpp"
#include "text/Text.hpp"

#include <asio/async_result.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace profinet {

namespace {

using RequestResult = tl::expected<Frame, ProfinetDCPOperationError>;
using runtime::Continuation;

/// A read of fewer frames than this counts as a trickle, after which the reader waits
/// `tricklePause` before it reads again: short against any answer's time-out, long against the
/// gaps of a quiet plant's frames.
constexpr std::size_t trickleBatchSize = 16;
constexpr auto tricklePause = std::chrono::milliseconds(10);
/// The event-loop reader's pause while no request waits for an answer: the frames then only
/// feed the stream, whose reader gains nothing from getting a quiet plant's frames sooner (a
/// 250-device plant repeats some 100 LLDP frames a second). A request ends the pause at once.
constexpr auto quietPause = std::chrono::milliseconds(50);

constexpr auto readWindow = std::chrono::milliseconds(250);
static_assert(readWindow == std::chrono::duration<double>(ProfinetDCPFrameRouter::readWindowSeconds));

/// The wait of a request, from seconds: at least 10 ms, and capped at a year so that a careless
/// caller cannot overflow the clock.
std::chrono::steady_clock::duration requestTimeout(double seconds) {
    constexpr double shortest = 0.01;
    constexpr double longest = 365.0 * 24 * 3600;
    const double bounded = seconds >= shortest ? std::min(seconds, longest) : shortest;
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(bounded));
}

} // namespace

// Everything here is touched only on `strand`, except `nextRequest`, which hands out request
// identifiers to callers on any thread.
struct ProfinetDCPFrameRouter::State : std::enable_shared_from_this<ProfinetDCPFrameRouter::State> {
    State(asio::any_io_executor executor, std::shared_ptr<ProfinetFrameIO> frameIO)
        : strand(asio::make_strand(std::move(executor))), io(std::move(frameIO)) {}

    // Every waiting caller is resumed exactly once, also when the router goes away under it:
    // requests fail with `stopped`, and a `stop` waiting for the reader returns (the reader,
    // which holds the router weakly, ends after its current read on its own).
    ~State() {
        stopRouter();
        for (auto& waiter : std::exchange(readerEndWaiters, {})) {
            std::move(waiter).resume();
        }
    }

    /// What the event-loop reader waits on: shared with the router, so that a stop ends its
    /// waits at once although the reader holds the router only weakly.
    struct ReaderWatch {
        ReaderWatch(asio::any_io_executor executor, std::shared_ptr<ProfinetFrameIO> frameIO,
                    int descriptor)
            : io(std::move(frameIO)), readable(executor, descriptor), timer(executor),
              pause(executor) {}
        // The descriptor belongs to the frame I/O, which is released after this.
        ~ReaderWatch() { readable.release(); }

        void cancel() {
            cancelled = true;
            std::error_code ignored;
            readable.cancel(ignored);
            timer.cancel();
            pause.cancel();
        }

        const std::shared_ptr<ProfinetFrameIO> io;
        asio::posix::stream_descriptor readable;
        /// Ends a wait for the descriptor after one read window.
        asio::steady_timer timer;
        /// The pause after a read of a few frames.
        asio::steady_timer pause;
        bool cancelled = false;
    };

    struct Pending {
        ProfinetDCPResponseMatcher matcher;
        Continuation<RequestResult> continuation;
        std::optional<asio::steady_timer> timer;
    };

    enum class Reader { notStarted, running, ended };

    /// What one read returns: the frames, and how many the system dropped since the last read.
    struct Batch {
        std::vector<Frame> frames;
        std::uint64_t droppedBySystem = 0;
    };

    asio::strand<asio::any_io_executor> strand;
    const std::shared_ptr<ProfinetFrameIO> io;
    Reader reader = Reader::notStarted;
    bool readerCancelled = false;
    std::shared_ptr<ReaderWatch> readerWatch;
    std::vector<Continuation<>> readerEndWaiters;
    runtime::StreamProducer<Frame> frameProducer;
    // Tells the current frame stream from earlier ones: the end of an earlier stream must not
    // clear a newer one that a new session took in the meantime.
    std::uint64_t frameGeneration = 0;
    // Keyed by a rising identifier. No two wait for the same answer, so an answer finds its
    // request through the index at once, also among thousands waiting for silent devices.
    std::map<std::uint64_t, Pending> pending;
    std::unordered_map<ProfinetDCPResponseMatcher, std::uint64_t> pendingByMatcher;
    std::atomic<std::uint64_t> nextRequest = 0;
    bool stopped = false;
    // Frames lost: by the system before the reader took them, by the streams of earlier
    // subscribers, and by the current one (updated after each batch).
    std::atomic<std::uint64_t> droppedBySystem = 0;
    std::uint64_t droppedByEarlierStreams = 0;
    std::atomic<std::uint64_t> droppedByStreams = 0;

    void countStreamDrops() {
        droppedByStreams = droppedByEarlierStreams + frameProducer.droppedCount();
    }

    runtime::Stream<Frame> makeFrameStream() {
        frameProducer.finish();
        droppedByEarlierStreams += frameProducer.droppedCount();
        const auto generation = ++frameGeneration;
        auto [stream, producer] = runtime::makeByteBoundedStream<Frame>(
            frameStreamByteCapacity,
            [](const Frame& frame) { return frame.size() + frameOverheadBytes; },
            [weak = weak_from_this(), executor = strand, generation] {
                asio::post(executor, [weak, generation] {
                    if (auto alive = weak.lock(); alive && alive->frameGeneration == generation) {
                        alive->droppedByEarlierStreams += alive->frameProducer.droppedCount();
                        alive->frameProducer = {};
                        alive->countStreamDrops();
                    }
                });
            });
        if (stopped) {
            producer.finish();
        } else {
            frameProducer = std::move(producer);
        }
        return std::move(stream);
    }

    void startReader() {
        if (reader != Reader::notStarted || stopped) {
            return;
        }
        reader = Reader::running;
        if (const int descriptor = io->readinessDescriptor(); descriptor >= 0) {
            try {
                readerWatch = std::make_shared<ReaderWatch>(strand, io, descriptor);
            } catch (const std::system_error&) {
                readerWatch.reset(); // the event loop refused the descriptor: read on a thread
            }
        }
        if (readerWatch) {
            asio::co_spawn(strand, watchFrames(weak_from_this(), readerWatch), asio::detached);
        } else {
            asio::co_spawn(strand,
                           readFrames(weak_from_this(), io, std::make_shared<asio::thread_pool>(1)),
                           asio::detached);
        }
    }

    using Received = tl::expected<Batch, ProfinetDCPDiscoveryError>;

    static Received receiveFrom(ProfinetFrameIO& frameIO, double waitSeconds) {
        try {
            auto frames = frameIO.receiveAvailable(waitSeconds);
            if (!frames) {
                return tl::unexpected(std::move(frames.error()));
            }
            return Batch{std::move(*frames), frameIO.takeDroppedFrameCount()};
        } catch (const std::exception& error) {
            return tl::unexpected(ProfinetDCPDiscoveryError::receiveFailed(error.what()));
        }
    }

    /// Takes one read's outcome on the strand; false when the reader ends with it.
    bool takeReceived(Received& received) {
        if (readerCancelled) {
            readerEnded();
            return false;
        }
        if (!received) {
            readerFailed(received.error());
            readerEnded();
            return false;
        }
        droppedBySystem += received->droppedBySystem;
        for (auto& frame : received->frames) {
            handleFrame(std::move(frame));
        }
        countStreamDrops();
        return true;
    }

    /// The reader where the frame I/O has a descriptor to wait on: it waits in the event loop
    /// and reads on the strand, without a thread of its own to wake and hand frames over from.
    /// Waits and reads as the thread reader below does: a read window of 0.25 s, after which
    /// the read asks the socket whether its adapter is gone, and the same trickle pause.
    static asio::awaitable<void> watchFrames(std::weak_ptr<State> weak,
                                             std::shared_ptr<ReaderWatch> watch) {
        using asio::experimental::as_tuple;
        std::size_t lastBatchSize = 0;
        for (;;) {
            if (lastBatchSize > 0 && lastBatchSize < trickleBatchSize) {
                const auto alive = weak.lock();
                if (!alive) {
                    co_return;
                }
                watch->pause.expires_after(alive->pending.empty() ? quietPause : tricklePause);
                co_await watch->pause.async_wait(as_tuple(asio::use_awaitable));
            } else if (lastBatchSize == 0) {
                co_await waitReadable(watch);
            }
            auto received = watch->cancelled ? Received(Batch{}) : receiveFrom(*watch->io, 0);
            const auto alive = weak.lock();
            if (!alive || !alive->takeReceived(received)) {
                co_return;
            }
            lastBatchSize = received ? received->frames.size() : 0;
        }
    }

    /// Resumes when frames wait on the descriptor, at the end of a read window, or at a stop.
    static asio::awaitable<void> waitReadable(std::shared_ptr<ReaderWatch> watch) {
        using asio::experimental::as_tuple;
        watch->timer.expires_after(readWindow);
        watch->timer.async_wait([watch](std::error_code error) {
            if (!error) {
                std::error_code ignored;
                watch->readable.cancel(ignored);
            }
        });
        auto initiation = [watch](auto handler) {
            watch->readable.async_wait(asio::posix::stream_descriptor::wait_read,
                                       std::move(handler));
            // Looked at only once the wait is queued: the event loop tells a socket's new frames
            // to a wait that is already queued, so frames that came just before it would
            // otherwise sit until the next one arrives.
            pollfd entry{watch->readable.native_handle(), POLLIN, 0};
            if (watch->cancelled || ::poll(&entry, 1, 0) != 0) {
                std::error_code ignored;
                watch->readable.cancel(ignored);
            }
        };
        const auto token = as_tuple(asio::use_awaitable);
        co_await asio::async_initiate<decltype(token), void(std::error_code)>(std::move(initiation),
                                                                            token);
        watch->timer.cancel();
    }

    /// The reader task: blocks in `receiveAvailable` on its own thread, then hands the frames
    /// to the router on its strand, batch by batch as they arrive. It holds the router weakly,
    /// so a released router ends it.
    static asio::awaitable<void> readFrames(std::weak_ptr<State> weak,
                                            std::shared_ptr<ProfinetFrameIO> io,
                                            std::shared_ptr<asio::thread_pool> readerThread) {
        // A quiet plant trickles its LLDP and ARP frames in one by one; handing each over on
        // its own costs two thread wake-ups per frame, far more than the frame itself. After a
        // read of only a few frames the reader waits a moment, so that the next read takes
        // what arrived meanwhile in one batch. A busy adapter fills every read and never waits.
        std::size_t lastBatchSize = 0;
        const auto receive = [io, &lastBatchSize]() -> Received {
            if (lastBatchSize > 0 && lastBatchSize < trickleBatchSize) {
                std::this_thread::sleep_for(tricklePause);
            }
            return receiveFrom(*io, readWindowSeconds);
        };
        for (;;) {
            auto received = co_await runtime::runOn(readerThread->get_executor(), receive);
            const auto alive = weak.lock();
            if (!alive || !alive->takeReceived(received)) {
                co_return;
            }
            lastBatchSize = received->frames.size();
        }
    }

    void readerEnded() {
        reader = Reader::ended;
        readerWatch.reset();
        for (auto& waiter : std::exchange(readerEndWaiters, {})) {
            std::move(waiter).resume();
        }
    }

    /// Streams the frame and resumes at most one request it answers.
    void handleFrame(Frame frame) {
        const auto header = ProfinetDCPParser::responseHeader(frame);
        auto answered = pending.end();
        if (header) {
            // The VLAN, frame ID and service type do not take part: a device may answer on
            // another VLAN, and "not supported" is an answer too.
            ProfinetDCPResponseMatcher key;
            key.xid = header->xid;
            key.sourceMAC = text::asciiLowercased(header->sourceMAC);
            key.serviceID = header->serviceID;
            if (auto found = pendingByMatcher.find(key); found != pendingByMatcher.end()) {
                answered = pending.find(found->second);
            }
        }
        if (answered == pending.end()) {
            frameProducer.push(std::move(frame));
            return;
        }
        frameProducer.push(frame);
        auto request = std::move(answered->second);
        pendingByMatcher.erase(request.matcher);
        pending.erase(answered);
        std::move(request.continuation).resume(std::move(frame));
    }

    void request(std::uint64_t id, const Frame& frame, const ProfinetDCPResponseMatcher& matcher,
                 double timeoutSeconds, Continuation<RequestResult> continuation) {
        if (stopped) {
            std::move(continuation).resume(tl::unexpected(ProfinetDCPFrameRouterError::stopped()));
            return;
        }
        startReader();
        if (pendingByMatcher.contains(matcher)) {
            std::move(continuation)
                .resume(tl::unexpected(ProfinetDCPFrameRouterError::duplicateRequest(matcher)));
            return;
        }
        // Registered before the frame leaves, so that the answer always finds its request.
        pending.emplace(id, Pending{matcher, std::move(continuation), std::nullopt});
        pendingByMatcher.emplace(matcher, id);
        if (auto sent = io->send(frame); !sent) {
            finish(id, tl::unexpected(std::move(sent.error())));
            return;
        }
        // A reader pausing for a quiet plant's frames reads again now, for the answer.
        if (readerWatch) {
            readerWatch->pause.cancel();
        }
        auto& timer = pending.at(id).timer.emplace(strand, requestTimeout(timeoutSeconds));
        timer.async_wait([weak = weak_from_this(), id](std::error_code error) {
            auto alive = weak.lock();
            if (!error && alive) {
                alive->timeoutRequest(id);
            }
        });
    }

    /// Resumes the request `id` with `result` if it still waits.
    void finish(std::uint64_t id, RequestResult result) {
        auto found = pending.find(id);
        if (found == pending.end()) {
            return;
        }
        auto request = std::move(found->second);
        pendingByMatcher.erase(request.matcher);
        pending.erase(found);
        std::move(request.continuation).resume(std::move(result));
    }

    void timeoutRequest(std::uint64_t id) {
        if (auto found = pending.find(id); found != pending.end()) {
            finish(id, tl::unexpected(
                           ProfinetDCPFrameRouterError::requestTimedOut(found->second.matcher)));
        }
    }

    void cancelRequest(std::uint64_t id) { finish(id, tl::unexpected(runtime::Cancelled{})); }

    void readerFailed(const ProfinetDCPDiscoveryError& error) {
        stopped = true;
        frameProducer.finish();
        failAllPending(ProfinetDCPFrameRouterError::receiveFailed(error.errorDescription()));
    }

    void stopRouter() {
        if (stopped) {
            return;
        }
        stopped = true;
        readerCancelled = true;
        if (readerWatch) {
            readerWatch->cancel();
        }
        frameProducer.finish();
        failAllPending(ProfinetDCPFrameRouterError::stopped());
    }

    void failAllPending(const ProfinetDCPFrameRouterError& error) {
        pendingByMatcher.clear();
        for (auto& [id, request] : std::exchange(pending, {})) {
            std::move(request.continuation).resume(tl::unexpected(error));
        }
    }
};

ProfinetDCPFrameRouter::ProfinetDCPFrameRouter(asio::any_io_executor executor,
                                               std::shared_ptr<ProfinetFrameIO> io)
    : state(std::make_shared<State>(std::move(executor), std::move(io))) {}

ProfinetDCPFrameRouter::~ProfinetDCPFrameRouter() {
    asio::dispatch(state->strand, [shared = state] { shared->stopRouter(); });
}

std::uint64_t ProfinetDCPFrameRouter::lostFrameCount() const {
    return state->droppedBySystem.load() + state->droppedByStreams.load();
}

asio::awaitable<runtime::Stream<Frame>> ProfinetDCPFrameRouter::frames() {
    return runtime::runOn(state->strand, [shared = state] { return shared->makeFrameStream(); });
}

asio::awaitable<void> ProfinetDCPFrameRouter::start() {
    return runtime::runOn(state->strand, [shared = state] { shared->startReader(); });
}

asio::awaitable<void> ProfinetDCPFrameRouter::stop() {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [shared = state](auto handler) {
            asio::dispatch(shared->strand,
                           [shared, continuation = Continuation<>(std::move(handler))]() mutable {
                               shared->stopRouter();
                               if (shared->reader == State::Reader::running) {
                                   shared->readerEndWaiters.push_back(std::move(continuation));
                               } else {
                                   std::move(continuation).resume();
                               }
                           });
        },
        asio::use_awaitable);
}

asio::awaitable<tl::expected<void, ProfinetDCPOperationError>>
ProfinetDCPFrameRouter::send(Frame frame) {
    return runtime::runOn(state->strand,
                          [shared = state, frame = std::move(frame)]()
                              -> tl::expected<void, ProfinetDCPOperationError> {
                              if (shared->stopped) {
                                  return tl::unexpected(ProfinetDCPFrameRouterError::stopped());
                              }
                              if (auto sent = shared->io->send(frame); !sent) {
                                  return tl::unexpected(std::move(sent.error()));
                              }
                              return {};
                          });
}

asio::awaitable<tl::expected<Frame, ProfinetDCPOperationError>>
ProfinetDCPFrameRouter::sendAndWait(Frame frame, ProfinetDCPResponseMatcher matcher,
                                    double timeoutSeconds) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(RequestResult)>(
        [shared = state, frame = std::move(frame), matcher = std::move(matcher),
         timeoutSeconds](auto handler) mutable {
            Continuation<RequestResult> continuation(std::move(handler));
            const auto id = shared->nextRequest++;
            // Runs on the caller's executor; the request itself lives on the strand, where the
            // cancellation queues up behind the registration.
            continuation.onCancellation(
                [weak = std::weak_ptr(shared), executor = shared->strand, id](auto) {
                    asio::post(executor, [weak, id] {
                        if (auto alive = weak.lock()) {
                            alive->cancelRequest(id);
                        }
                    });
                });
            asio::dispatch(shared->strand, [shared, id, frame = std::move(frame),
                                            matcher = std::move(matcher), timeoutSeconds,
                                            continuation = std::move(continuation)]() mutable {
                shared->request(id, frame, matcher, timeoutSeconds, std::move(continuation));
            });
        },
        asio::use_awaitable);
}

} // namespace profinet
