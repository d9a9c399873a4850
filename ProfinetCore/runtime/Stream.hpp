#pragma once

#include "runtime/Continuation.hpp"

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace profinet::runtime {

namespace detail {

// Shared by the two ends of a stream. The producer may run on another thread than the consumer
// (a blocking reader, another actor), hence the mutex; it is never held while anybody is resumed
// or the termination handler runs.
template <typename T> struct StreamState {
    explicit StreamState(std::size_t capacity, std::function<void()> onTermination,
                         std::size_t byteCapacity = std::numeric_limits<std::size_t>::max(),
                         std::function<std::size_t(const T&)> weigh = {})
        : newestKept(capacity), newestBytesKept(byteCapacity), weight(std::move(weigh)),
          terminationHandler(std::move(onTermination)) {}

    std::mutex mutex;
    const std::size_t newestKept;
    const std::size_t newestBytesKept;
    const std::function<std::size_t(const T&)> weight;
    std::deque<T> buffer;
    std::size_t bufferedBytes = 0;
    std::uint64_t dropped = 0;
    bool finished = false;
    Continuation<std::optional<T>> waiter;
    std::uint64_t waitTicket = 0;
    std::function<void()> terminationHandler;

    void cancelWait(std::uint64_t ticket) {
        std::unique_lock lock(mutex);
        if (!waiter || waitTicket != ticket) {
            return;
        }
        auto cancelled = std::move(waiter);
        lock.unlock();
        std::move(cancelled).resume(std::nullopt);
    }

    /// Ends the stream; the buffered elements stay for the consumer unless `dropBuffer`. Ending
    /// an ended stream changes nothing else.
    void end(bool dropBuffer) {
        std::unique_lock lock(mutex);
        finished = true;
        if (dropBuffer) {
            buffer.clear();
            bufferedBytes = 0;
        }
        auto waiting = std::move(waiter);
        auto handler = std::exchange(terminationHandler, nullptr);
        lock.unlock();
        if (waiting) {
            std::move(waiting).resume(std::nullopt);
        }
        if (handler) {
            handler();
        }
    }
};

} // namespace detail

/// The producer end of a stream: push elements, then finish. Destroying it finishes the stream.
/// Usable from any thread.
template <typename T> class StreamProducer {
public:
    StreamProducer() = default;
    explicit StreamProducer(std::shared_ptr<detail::StreamState<T>> shared)
        : state(std::move(shared)) {}
    StreamProducer(StreamProducer&&) noexcept = default;
    StreamProducer& operator=(StreamProducer&& other) noexcept {
        if (this != &other) {
            finish();
            state = std::move(other.state);
        }
        return *this;
    }
    StreamProducer(const StreamProducer&) = delete;
    StreamProducer& operator=(const StreamProducer&) = delete;
    ~StreamProducer() { finish(); }

    /// Hands `element` to a waiting consumer or buffers it; when the buffer then holds more than
    /// the newest N elements (or, for a byte-bounded stream, more bytes than its bound) the oldest
    /// are dropped. False once the stream has ended (nothing kept).
    bool push(T element) {
        if (!state) {
            return false;
        }
        std::unique_lock lock(state->mutex);
        if (state->finished) {
            return false;
        }
        if (state->waiter) {
            auto waiting = std::move(state->waiter);
            lock.unlock();
            std::move(waiting).resume(std::move(element));
            return true;
        }
        if (state->weight) {
            state->bufferedBytes += state->weight(element);
        }
        state->buffer.push_back(std::move(element));
        // The newest element stays whatever it weighs; a capacity of 0 keeps nothing.
        while (!state->buffer.empty() &&
               (state->buffer.size() > state->newestKept ||
                (state->buffer.size() > 1 && state->bufferedBytes > state->newestBytesKept))) {
            if (state->weight) {
                state->bufferedBytes -= state->weight(state->buffer.front());
            }
            state->buffer.pop_front();
            ++state->dropped;
        }
        return true;
    }

    /// The elements dropped so far because the consumer fell behind the bound.
    std::uint64_t droppedCount() const {
        if (!state) {
            return 0;
        }
        std::lock_guard lock(state->mutex);
        return state->dropped;
    }

    /// Ends the stream: the consumer still receives what is buffered, then the end. Runs the
    /// termination handler (once, here) unless the stream had already ended.
    void finish() {
        if (state) {
            state->end(false);
        }
    }

    /// True once the stream has ended, by `finish` or because the consumer is gone.
    bool isFinished() const {
        if (!state) {
            return true;
        }
        std::lock_guard lock(state->mutex);
        return state->finished;
    }

private:
    std::shared_ptr<detail::StreamState<T>> state;
};

/// The consumer end of a stream that keeps the newest N undelivered elements. One consumer,
/// one `next()` at a time. Destroying it ends the stream and drops what is buffered.
template <typename T> class Stream {
public:
    Stream() = default;
    explicit Stream(std::shared_ptr<detail::StreamState<T>> shared) : state(std::move(shared)) {}
    Stream(Stream&&) noexcept = default;
    Stream& operator=(Stream&& other) noexcept {
        if (this != &other) {
            terminate();
            state = std::move(other.state);
        }
        return *this;
    }
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;
    ~Stream() { terminate(); }

    /// The oldest buffered element, waiting for one when none is buffered; nothing once the
    /// stream has ended and everything buffered was taken. A cancelled wait (through the awaiting
    /// coroutine's cancellation slot) also gives nothing, but leaves the stream as it was: no
    /// element is lost and `next()` may be called again.
    asio::awaitable<std::optional<T>> next() {
        return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::optional<T>)>(
            [shared = state](auto handler) {
                Continuation<std::optional<T>> continuation(std::move(handler));
                if (!shared) {
                    std::move(continuation).resume(std::nullopt);
                    return;
                }
                std::unique_lock lock(shared->mutex);
                if (!shared->buffer.empty()) {
                    auto element = std::move(shared->buffer.front());
                    shared->buffer.pop_front();
                    if (shared->weight) {
                        shared->bufferedBytes -= shared->weight(element);
                    }
                    lock.unlock();
                    std::move(continuation).resume(std::move(element));
                    return;
                }
                if (shared->finished) {
                    lock.unlock();
                    std::move(continuation).resume(std::nullopt);
                    return;
                }
                assert(!shared->waiter && "one next() at a time");
                const auto ticket = ++shared->waitTicket;
                continuation.onCancellation(
                    [weak = std::weak_ptr(shared), ticket](asio::cancellation_type) {
                        if (auto alive = weak.lock()) {
                            alive->cancelWait(ticket);
                        }
                    });
                shared->waiter = std::move(continuation);
            },
            asio::use_awaitable);
    }

    /// Takes every element buffered now, oldest first, without waiting. A consumer that fell
    /// behind takes its backlog in one go: each `next()` resumes it through a pass of its
    /// executor, which a busy executor makes longer than the producer takes for an element.
    std::deque<T> takeBuffered() {
        if (!state) {
            return {};
        }
        std::lock_guard lock(state->mutex);
        state->bufferedBytes = 0;
        return std::exchange(state->buffer, {});
    }

private:
    void terminate() {
        if (state) {
            state->end(true);
            state.reset();
        }
    }

    std::shared_ptr<detail::StreamState<T>> state;
};

/// A new stream that keeps the newest `newestKept` undelivered elements and drops older ones
/// when its consumer falls behind. `onTermination` runs once when the stream ends, on the thread
/// that ends it: the producer finished (or was destroyed), or the consumer was destroyed.
template <typename T>
std::pair<Stream<T>, StreamProducer<T>> makeStream(std::size_t newestKept,
                                                   std::function<void()> onTermination = {}) {
    auto state = std::make_shared<detail::StreamState<T>>(newestKept, std::move(onTermination));
    return {Stream<T>(state), StreamProducer<T>(state)};
}

/// A new stream bounded by the bytes it holds rather than by a number of elements: `weigh`
/// tells an element's size, and when the undelivered elements together exceed `newestBytes`
/// the oldest are dropped (the newest one is always kept). Otherwise as `makeStream`.
template <typename T>
std::pair<Stream<T>, StreamProducer<T>>
makeByteBoundedStream(std::size_t newestBytes, std::function<std::size_t(const T&)> weigh,
                      std::function<void()> onTermination = {}) {
    auto state = std::make_shared<detail::StreamState<T>>(
        std::numeric_limits<std::size_t>::max(), std::move(onTermination), newestBytes,
        std::move(weigh));
    return {Stream<T>(state), StreamProducer<T>(state)};
}

} // namespace profinet::runtime
