#include "engine/ProfinetDCPFrameRouter.hpp"

#include "codec/ProfinetDCPParser.hpp"
#include "runtime/Continuation.hpp"
#include "runtime/RunOn.hpp"
#include "text/Text.hpp"

#include <asio/async_result.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace profinet {

namespace {

using RequestResult = tl::expected<Frame, ProfinetDCPOperationError>;
using runtime::Continuation;

/// The wait of a request, from seconds: at least 10 ms, and capped at a year so that a careless
/// caller cannot overflow the clock.
/// A read of fewer frames than this counts as a trickle, after which the reader waits
/// `tricklePause` before it reads again: short against any answer's time-out, long against the
/// gaps of a quiet plant's frames.
constexpr std::size_t trickleBatchSize = 16;
constexpr auto tricklePause = std::chrono::milliseconds(10);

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
    std::vector<Continuation<>> readerEndWaiters;
    runtime::StreamProducer<Frame> frameProducer;
    // Tells the current frame stream from earlier ones: the end of an earlier stream must not
    // clear a newer one that a new session took in the meantime.
    std::uint64_t frameGeneration = 0;
    // Keyed by a rising identifier, so the walk for a match goes in request order.
    std::map<std::uint64_t, Pending> pending;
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
        asio::co_spawn(strand,
                       readFrames(weak_from_this(), io, std::make_shared<asio::thread_pool>(1)),
                       asio::detached);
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
        const auto receive = [io,
                              &lastBatchSize]() -> tl::expected<Batch, ProfinetDCPDiscoveryError> {
            if (lastBatchSize > 0 && lastBatchSize < trickleBatchSize) {
                std::this_thread::sleep_for(tricklePause);
            }
            try {
                auto frames = io->receiveAvailable(readWindowSeconds);
                if (!frames) {
                    return tl::unexpected(std::move(frames.error()));
                }
                return Batch{std::move(*frames), io->takeDroppedFrameCount()};
            } catch (const std::exception& error) {
                return tl::unexpected(ProfinetDCPDiscoveryError::receiveFailed(error.what()));
            }
        };
        for (;;) {
            auto received = co_await runtime::runOn(readerThread->get_executor(), receive);
            const auto alive = weak.lock();
            if (!alive) {
                co_return;
            }
            if (alive->readerCancelled) {
                alive->readerEnded();
                co_return;
            }
            if (!received) {
                alive->readerFailed(received.error());
                alive->readerEnded();
                co_return;
            }
            lastBatchSize = received->frames.size();
            alive->droppedBySystem += received->droppedBySystem;
            for (auto& frame : received->frames) {
                alive->handleFrame(std::move(frame));
            }
            alive->countStreamDrops();
        }
    }

    void readerEnded() {
        reader = Reader::ended;
        for (auto& waiter : std::exchange(readerEndWaiters, {})) {
            std::move(waiter).resume();
        }
    }

    /// Streams the frame and resumes at most one request it answers.
    void handleFrame(Frame frame) {
        const auto header = ProfinetDCPParser::responseHeader(frame);
        auto answered = pending.end();
        if (header) {
            const auto sourceMAC = text::asciiLowercased(header->sourceMAC);
            // The VLAN, frame ID and service type do not take part: a device may answer on
            // another VLAN, and "not supported" is an answer too.
            answered = std::find_if(pending.begin(), pending.end(), [&](const auto& entry) {
                const auto& matcher = entry.second.matcher;
                return matcher.xid == header->xid && matcher.serviceID == header->serviceID &&
                       matcher.sourceMAC == sourceMAC;
            });
        }
        if (answered == pending.end()) {
            frameProducer.push(std::move(frame));
            return;
        }
        frameProducer.push(frame);
        auto request = std::move(answered->second);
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
        const bool duplicate = std::any_of(pending.begin(), pending.end(), [&](const auto& entry) {
            return entry.second.matcher == matcher;
        });
        if (duplicate) {
            std::move(continuation)
                .resume(tl::unexpected(ProfinetDCPFrameRouterError::duplicateRequest(matcher)));
            return;
        }
        // Registered before the frame leaves, so that the answer always finds its request.
        pending.emplace(id, Pending{matcher, std::move(continuation), std::nullopt});
        if (auto sent = io->send(frame); !sent) {
            finish(id, tl::unexpected(std::move(sent.error())));
            return;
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
        frameProducer.finish();
        failAllPending(ProfinetDCPFrameRouterError::stopped());
    }

    void failAllPending(const ProfinetDCPFrameRouterError& error) {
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
