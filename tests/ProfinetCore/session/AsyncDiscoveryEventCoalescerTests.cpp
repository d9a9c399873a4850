/*
 * Feeds frames and device snapshots to a coalescer and records the events it passes to its sink.
 * Submissions are gathered and flushed together after a delay, or at once by finish(), and a flush
 * that is still pending when the coalescer is destroyed never reaches the sink. Devices come
 * either directly with submit() or through a callback that is read at flush time after
 * submitFromSource(). The tests tell these paths apart by looking at the recorder before and after
 * the delay.
 */
#include "session/ProfinetAsyncDiscoveryEventCoalescer.hpp"

#include "../runtime/RunAsync.hpp"
#include "SessionTestSupport.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace profinet {
namespace {

using namespace std::chrono_literals;
using testing::dcpDevice;

/// Events as the session's stream would get them, from the coalescer's strand.
struct Recorder {
    // The sink may run on another io thread than the one reading the names, so both take this
    // lock.
    std::mutex mutex;
    std::vector<std::string> caseNames;
    std::vector<ProfinetDiscoveryEvent> events;

    // The sink captures this, so the recorder must outlive the coalescer; the tests declare it
    // outside the coroutine for that reason.
    ProfinetAsyncDiscoveryEventCoalescer::EventSink sink() {
        return [this](ProfinetDiscoveryEvent event) {
            std::lock_guard guard(mutex);
            // The name has to be taken before the next line moves the event away.
            caseNames.emplace_back(event.caseName());
            events.push_back(std::move(event));
        };
    }
    // Returns a copy, so the caller compares a list that later events cannot change.
    std::vector<std::string> names() {
        std::lock_guard guard(mutex);
        return caseNames;
    }
};

asio::awaitable<void> sleep(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

const ProfinetDeviceRecords plant{dcpDevice("00:1b:1b:00:00:01", "plc-1", "10.0.0.1")};

TEST(ProfinetAsyncDiscoveryEventCoalescer, FlushesOnItsStrandAfterTheDelay) {
    testing::preloadVendorTable();
    Recorder recorder;
    testing::runAsync(
        [&]() -> asio::awaitable<void> {
            const auto started = std::chrono::steady_clock::now();
            ProfinetAsyncDiscoveryEventCoalescer coalescer(co_await asio::this_coro::executor,
                                                           recorder.sink());
            // Calls from another thread keep their order.
            std::thread pump([&] {
                coalescer.recordFrame({0x01});
                coalescer.submit(plant);
                coalescer.recordFrame({0x02});
            });
            // Joining first means that all three calls have been made before the sleeps below
            // begin to measure the delay.
            pump.join();
            co_await sleep(150ms);
            // Nothing has arrived after 150 ms and everything has after 300 ms, which brackets the
            // delay without depending on its exact length.
            EXPECT_TRUE(recorder.names().empty());
            co_await sleep(150ms);
            // The two frames were recorded on either side of the snapshot, yet they arrive as one
            // event, ahead of the snapshot.
            EXPECT_EQ(recorder.names(),
                      (std::vector<std::string>{"framesCaptured", "snapshotUpdated"}));
            const auto& frames =
                recorder.events.at(0).as<ProfinetDiscoveryEvent::FramesCaptured>()->frames;
            EXPECT_EQ(frames.size(), 2U);
            EXPECT_EQ(frames.back().bytes, std::vector<uint8_t>{0x02});
            EXPECT_GE(testing::millisecondsSince(started), 200);
        },
        2);
}

TEST(ProfinetAsyncDiscoveryEventCoalescer, FinishFlushesAtOnceAndNothingFollows) {
    Recorder recorder;
    int reads = 0;
    // No devices, so that the flush itself costs next to nothing and the time it takes shows
    // that finish() did not wait for the delay.
    const ProfinetDeviceRecords nothing;
    testing::runAsync([&]() -> asio::awaitable<void> {
        ProfinetAsyncDiscoveryEventCoalescer coalescer(co_await asio::this_coro::executor,
                                                       recorder.sink(), [&] {
                                                           // Counts how often the device source is consulted,
                                                           // and not how often a submission was made.
                                                           ++reads;
                                                           return nothing;
                                                       });
        // A thousand submissions must shrink to one read and one event; reading the source for
        // each of them would show up in the counter.
        for (int frame = 0; frame < 1000; ++frame) {
            coalescer.submitFromSource(); // what the frame pump does for every device frame
        }
        const auto started = std::chrono::steady_clock::now();
        co_await coalescer.finish();
        EXPECT_LT(testing::millisecondsSince(started), 190);
        EXPECT_EQ(recorder.names(), std::vector<std::string>{"snapshotUpdated"});
        EXPECT_EQ(reads, 1);
        co_await sleep(300ms); // the cancelled delayed flush never runs
        EXPECT_EQ(recorder.names().size(), 1U);
    });
}

TEST(ProfinetAsyncDiscoveryEventCoalescer, APendingFlushDiesWithTheCoalescer) {
    Recorder recorder;
    testing::runAsync([&]() -> asio::awaitable<void> {
        {
            ProfinetAsyncDiscoveryEventCoalescer coalescer(co_await asio::this_coro::executor,
                                                           recorder.sink());
            coalescer.submit(plant);
            // Long enough for the submission to reach the strand and short enough for its flush to
            // be still pending when the block destroys the coalescer.
            co_await sleep(20ms);
        }
        // The same 300 ms after which the first test has seen its flush, so a surviving one would
        // have shown by now.
        co_await sleep(300ms);
        EXPECT_TRUE(recorder.names().empty());
    });
}

} // namespace
} // namespace profinet
