#pragma once

// The hand-over between the gateway's coroutines and the state on the main thread; private to
// the state's sources.

#include "core/gateway/ProfinetDiscoveryGateway.hpp"
#include "state/ProfinetAppState.hpp"

#include <QMetaObject>

#include <asio/post.hpp>

#include <atomic>
#include <mutex>

namespace quillmont {

/// Lets a coroutine on another thread queue work for the state on the main thread. The state
/// clears `state` when it goes away, so late results find nobody and are dropped; Qt drops
/// calls still queued for a destroyed object.
struct MainThreadLink {
    std::mutex mutex;
    ProfinetAppState* state = nullptr;

    template <class Work> void post(Work work) {
        std::lock_guard lock(mutex);
        if (state == nullptr)
            return;
        ProfinetAppState* target = state;
        QMetaObject::invokeMethod(
            target, [target, work = std::move(work)]() mutable { work(*target); },
            Qt::QueuedConnection);
    }
};

/// One discovery task: its cancellation flag, and the stream it reads once it has one, which
/// a cancellation ends so that the gateway stops polling.
struct DiscoveryRun {
    explicit DiscoveryRun(asio::any_io_executor runExecutor) : executor(std::move(runExecutor)) {}

    asio::any_io_executor executor;
    std::atomic<bool> cancelled = false;
    /// Touched only on `executor`.
    std::optional<ProfinetDiscoveryEventStream> stream;

    static void cancel(const std::shared_ptr<DiscoveryRun>& run) {
        run->cancelled = true;
        // A state without a service (the views' tests) has no executor and so no stream; posting
        // there would throw, and from the state's destructor end the program.
        if (!run->executor) {
            return;
        }
        asio::post(run->executor, [run] {
            // Ending the stream resumes a waiting read with nothing; the reader then stops.
            if (run->stream) {
                [[maybe_unused]] auto ended = std::move(*run->stream);
            }
        });
    }
};

} // namespace quillmont
