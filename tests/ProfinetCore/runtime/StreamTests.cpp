/*
 * Pushes elements into a stream's producer end and reads them from its consumer end, checking what
 * is kept, dropped and delivered. A stream is bounded by element count or by a weight computed per
 * element, and at the bound the oldest elements give way to the newest. Finishing or destroying
 * the producer ends the stream, but what is buffered can still be read before next() gives
 * nullopt. Dropping the consumer ends it too, and a termination handler reports either end once.
 * Further tests cover a producer on another thread and waits that are cancelled.
 */
#include "runtime/Race.hpp"
#include "runtime/Stream.hpp"

#include "RunAsync.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <deque>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace profinet::runtime {
namespace {

using namespace std::chrono_literals;
using testing::runAsync;

/// Everything the stream still delivers, until its end.
asio::awaitable<std::vector<int>> drain(Stream<int>& stream) {
    // Returns only once the stream has ended, so a producer that is neither finished nor destroyed
    // would keep the caller waiting.
    std::vector<int> elements;
    while (auto element = co_await stream.next()) {
        elements.push_back(*element);
    }
    co_return elements;
}

TEST(Stream, KeepsTheNewestElementsAndDeliversThemAfterTheEnd) {
    struct Case {
        std::size_t newestKept;
        int pushed;
        std::vector<int> delivered;
    };
    // With 3 kept of 5 pushed, 1 and 2 fall out and 3, 4, 5 remain. With 256 kept of 300, the
    // first survivor is 300 - 256 + 1 = 45. A bound of 0 keeps nothing.
    const Case cases[] = {
        {3, 5, {3, 4, 5}},
        {3, 3, {1, 2, 3}},
        {256, 300, {}}, // checked by size below
        {0, 4, {}},
    };
    for (const auto& testCase : cases) {
        runAsync([&]() -> asio::awaitable<void> {
            auto [stream, producer] = makeStream<int>(testCase.newestKept);
            for (int element = 1; element <= testCase.pushed; ++element) {
                // push() reports whether the stream is still open, not whether the element will
                // survive: it returns true even when the bound makes something drop out.
                EXPECT_TRUE(producer.push(element));
            }
            producer.finish();
            EXPECT_FALSE(producer.push(99)) << "a finished stream takes nothing";
            const auto delivered = co_await drain(stream);
            if (testCase.newestKept == 256) {
                EXPECT_EQ(delivered.size(), 256U);
                EXPECT_EQ(delivered.front(), 45);
                EXPECT_EQ(delivered.back(), 300);
            } else {
                EXPECT_EQ(delivered, testCase.delivered) << "newest " << testCase.newestKept;
            }
            const auto afterEnd = co_await stream.next();
            EXPECT_EQ(afterEnd, std::nullopt) << "the end stays the end";
        });
    }
}

TEST(Stream, AByteBoundedStreamKeepsTheNewestBytesAndCountsWhatItDrops) {
    struct Case {
        const char* name;
        std::size_t newestBytes;
        std::vector<std::string> pushed;
        std::vector<std::string> delivered;
    };
    // In OldestGo, "ab" and "cde" take 5 of 6 bytes; "fghij" raises that to 10, and dropping "ab"
    // still leaves 8, so "cde" goes as well. In ExactlyTheBound, 3 + 2 = 5 bytes fit, and "abc"
    // drops only when "f" makes it 6. The newest element stays even when it alone exceeds the
    // bound, as "heavy" does with 5 bytes against 2.
    const Case cases[] = {
        {"WithinTheBound", 10, {"ab", "cde", "fghij"}, {"ab", "cde", "fghij"}},
        {"OldestGo", 6, {"ab", "cde", "fghij"}, {"fghij"}},
        {"ExactlyTheBound", 5, {"abc", "de", "f"}, {"de", "f"}},
        {"OneHeavyElementStays", 2, {"a", "heavy"}, {"heavy"}},
        {"ManySmallOnes", 3, {"a", "b", "c", "d", "e"}, {"c", "d", "e"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        runAsync([&]() -> asio::awaitable<void> {
            auto [stream, producer] = makeByteBoundedStream<std::string>(
                testCase.newestBytes, [](const std::string& element) { return element.size(); });
            for (const auto& element : testCase.pushed) {
                EXPECT_TRUE(producer.push(element));
            }
            // Read before anything is consumed, so the count comes from the pushes alone.
            EXPECT_EQ(producer.droppedCount(),
                      testCase.pushed.size() - testCase.delivered.size());
            producer.finish();
            std::vector<std::string> delivered;
            while (auto element = co_await stream.next()) {
                delivered.push_back(*element);
            }
            EXPECT_EQ(delivered, testCase.delivered);
        });
    }
    // What the consumer took no longer counts against the bound.
    runAsync([&]() -> asio::awaitable<void> {
        // Each round puts 3 bytes into a 4-byte bound. If consumed bytes stayed on the books, the
        // second round would already stand at 6.
        auto [stream, producer] = makeByteBoundedStream<std::string>(
            4, [](const std::string& element) { return element.size(); });
        for (int round = 0; round < 100; ++round) {
            producer.push("abc");
            EXPECT_EQ(co_await stream.next(), std::optional<std::string>("abc"));
        }
        EXPECT_EQ(producer.droppedCount(), 0U);
    });
}

// A consumer that fell behind takes its backlog without a wait per element; what it took is
// gone from the stream and no longer counts against the bound.
TEST(Stream, TakesWhatIsBufferedInOneGo) {
    runAsync([&]() -> asio::awaitable<void> {
        // The three elements weigh 1 + 2 + 3 = 6 bytes and fill the bound exactly, so nothing
        // drops before the first read.
        auto [stream, producer] = makeByteBoundedStream<std::string>(
            6, [](const std::string& element) { return element.size(); });
        for (const char* element : {"a", "bc", "def"}) {
            producer.push(element);
        }
        EXPECT_EQ(co_await stream.next(), std::optional<std::string>("a"));
        EXPECT_EQ(stream.takeBuffered(), std::deque<std::string>({"bc", "def"}));
        EXPECT_TRUE(stream.takeBuffered().empty());
        // Another 3 + 3 bytes fit only if next() and takeBuffered() have together returned all 6.
        for (const char* element : {"ghi", "jkl"}) {
            producer.push(element);
        }
        EXPECT_EQ(producer.droppedCount(), 0U) << "the bytes taken were given back";
        producer.finish();
        EXPECT_EQ(stream.takeBuffered(), std::deque<std::string>({"ghi", "jkl"}))
            << "what was buffered before the end";
        EXPECT_EQ(co_await stream.next(), std::nullopt);
        EXPECT_TRUE(Stream<std::string>().takeBuffered().empty()) << "a stream without a state";
    });
}

TEST(Stream, WaitingConsumerReceivesEveryElementOfAProducerThread) {
    runAsync(
        [&]() -> asio::awaitable<void> {
            // The bound exceeds the 500 elements pushed, so none can drop however late the
            // consumer runs.
            auto [stream, producer] = makeStream<int>(1000);
            // The producer moves into the thread's callable and is destroyed with it. Left in this
            // coroutine's frame, it would keep the stream open and drain() would never return.
            std::thread thread([producer = std::move(producer)]() mutable {
                for (int element = 0; element < 500; ++element) {
                    producer.push(element);
                }
            }); // The producer's end finishes the stream.
            const auto delivered = co_await drain(stream);
            thread.join();
            std::vector<int> expected(500);
            std::iota(expected.begin(), expected.end(), 0);
            EXPECT_EQ(delivered, expected);
        },
        4);
}

TEST(Stream, CancelledWaitGivesNothingAndLosesNothing) {
    runAsync([&]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        auto [stream, producer] = makeStream<int>(8);

        // A waiting next() cancelled through its slot.
        asio::cancellation_signal cancel;
        // The outer optional tells whether the handler ran, the inner one is what next() gave. The
        // expected value is therefore a filled outer optional holding an empty inner one.
        std::optional<std::optional<int>> cancelledResult;
        asio::co_spawn(executor, stream.next(),
                       asio::bind_cancellation_slot(
                           cancel.slot(), [&](std::exception_ptr, std::optional<int> result) {
                               cancelledResult = result;
                           }));
        // Suspending frees the strand, so the spawned next() gets to wait on the empty stream
        // before it is cancelled.
        asio::steady_timer timer(executor, 5ms);
        co_await timer.async_wait(asio::use_awaitable);
        cancel.emit(asio::cancellation_type::terminal);
        timer.expires_after(5ms);
        co_await timer.async_wait(asio::use_awaitable);
        EXPECT_EQ(cancelledResult, std::make_optional(std::optional<int>()));

        // A next() that loses a race against a timeout.
        const auto raced = co_await withTimeout(stream.next(), 5ms);
        EXPECT_EQ(raced, tl::unexpected(TimedOut{}));

        // The stream goes on as before.
        producer.push(7);
        // Two waits have been given up by now. Had either stayed registered, it could have taken
        // the 7 in place of the next() below.
        producer.finish();
        const auto pushed = co_await stream.next();
        EXPECT_EQ(pushed, 7);
        const auto end = co_await stream.next();
        EXPECT_EQ(end, std::nullopt);
    });
}

TEST(Stream, TerminationHandlerRunsOnceWhicheverEndGoesFirst) {
    runAsync([&]() -> asio::awaitable<void> {
        // The producer finishes (twice); the consumer still drains.
        int finishedCount = 0;
        {
            auto [stream, producer] = makeStream<int>(4, [&] { ++finishedCount; });
            producer.push(1);
            producer.finish();
            producer.finish();
            EXPECT_EQ(finishedCount, 1);
            const auto buffered = co_await stream.next();
            EXPECT_EQ(buffered, 1);
        }
        // Both ends have been destroyed by now, after the explicit finish, and neither destruction
        // ran the handler again.
        EXPECT_EQ(finishedCount, 1);

        // The consumer goes away: the producer learns it and pushes nothing more.
        int droppedCount = 0;
        auto [stream, producer] = makeStream<int>(4, [&] { ++droppedCount; });
        producer.push(1);
        { auto gone = std::move(stream); }
        EXPECT_EQ(droppedCount, 1);
        // The block above moved the stream into a local that died at its closing brace, and that
        // alone closes the producer's side; finish() was not called.
        EXPECT_TRUE(producer.isFinished());
        EXPECT_FALSE(producer.push(2));

        // Destroying the producer ends the stream.
        int destroyedCount = 0;
        auto [orphan, orphanProducer] = makeStream<int>(4, [&] { ++destroyedCount; });
        orphanProducer.push(5);
        { auto gone = std::move(orphanProducer); }
        EXPECT_EQ(destroyedCount, 1);
        const auto drained = co_await drain(orphan);
        // The element pushed before the producer was destroyed is still delivered, just as after
        // an explicit finish().
        EXPECT_EQ(drained, std::vector<int>{5});
    });
}

} // namespace
} // namespace profinet::runtime
