#include "session/ProfinetAsyncDiscoveryEventCoalescer.hpp"

#include "runtime/RunOn.hpp"

#include <asio/bind_executor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>

#include <atomic>
#include <functional>
#include <system_error>

namespace profinet {

struct ProfinetAsyncDiscoveryEventCoalescer::State final
    : ProfinetFlushTimer,
      std::enable_shared_from_this<ProfinetAsyncDiscoveryEventCoalescer::State> {
    State(asio::any_io_executor executor, EventSink sink, DeviceSource source,
          const ProfinetSessionClock& clock)
        : strand(asio::make_strand(std::move(executor))), timer(strand), clock(clock),
          coalescer(std::move(sink), *this, clock, noticeClearing(std::move(source))) {}

    // ProfinetFlushTimer, called by the coalescer on the strand.
    void start(std::chrono::milliseconds delay, std::function<void()> action) override {
        const uint64_t armed = ++generation;
        pendingAction = std::move(action);
        timer.expires_after(delay);
        timer.async_wait([weak = weak_from_this(), armed](std::error_code error) {
            const auto self = weak.lock();
            // A wait that completed just before a cancel still reports success; the generation
            // tells that it no longer counts.
            if (error || !self || self->generation != armed || !self->pendingAction) {
                return;
            }
            std::exchange(self->pendingAction, nullptr)();
        });
    }

    void cancel() override {
        ++generation;
        pendingAction = nullptr;
        timer.cancel();
    }

    /// Runs `work` on the coalescer on the strand, unless the actor is gone by then.
    template <class Work> void post(Work work) {
        asio::post(strand, [weak = weak_from_this(), work = std::move(work)]() mutable {
            if (const auto self = weak.lock()) {
                work(self->coalescer);
            }
        });
    }

    // The notice flag is cleared before the source is read, so a change made while it is being
    // read posts a new notice and is not lost.
    DeviceSource noticeClearing(DeviceSource source) {
        if (!source) {
            return {};
        }
        return [this, source = std::move(source)] {
            sourceNoticePending.store(false);
            return source();
        };
    }

    asio::strand<asio::any_io_executor> strand;
    asio::steady_timer timer;
    const ProfinetSessionClock& clock;
    uint64_t generation = 0;
    std::function<void()> pendingAction;
    std::atomic<bool> sourceNoticePending{false};
    ProfinetDiscoveryEventCoalescer coalescer;
};

ProfinetAsyncDiscoveryEventCoalescer::ProfinetAsyncDiscoveryEventCoalescer(
    asio::any_io_executor executor, EventSink sink, DeviceSource source,
    const ProfinetSessionClock& clock)
    : state(std::make_shared<State>(std::move(executor), std::move(sink), std::move(source),
                                    clock)) {}

ProfinetAsyncDiscoveryEventCoalescer::~ProfinetAsyncDiscoveryEventCoalescer() = default;

void ProfinetAsyncDiscoveryEventCoalescer::submit(ProfinetDeviceRecords devices) {
    state->post([devices = std::move(devices)](ProfinetDiscoveryEventCoalescer& coalescer) mutable {
        coalescer.submit(std::move(devices));
    });
}

void ProfinetAsyncDiscoveryEventCoalescer::submitFromSource() {
    if (state->sourceNoticePending.exchange(true)) {
        return;
    }
    state->post([](ProfinetDiscoveryEventCoalescer& coalescer) { coalescer.submitFromSource(); });
}

void ProfinetAsyncDiscoveryEventCoalescer::recordFrame(std::vector<uint8_t> bytes) {
    ProfinetCapturedFrame frame{state->clock.now(), std::move(bytes)};
    state->post([frame = std::move(frame)](ProfinetDiscoveryEventCoalescer& coalescer) mutable {
        coalescer.recordFrame(std::move(frame));
    });
}

asio::awaitable<void> ProfinetAsyncDiscoveryEventCoalescer::finish() {
    // A plain pointer: whoever awaits finish() keeps this object, and so the state, alive. GCC 12
    // destroys a callable with a non-trivial destructor passed to a coroutine twice, so a
    // captured shared_ptr would lose one reference too many.
    State* const actor = state.get();
    co_await runtime::runOn(actor->strand, [actor] { actor->coalescer.flush(); });
}

} // namespace profinet
