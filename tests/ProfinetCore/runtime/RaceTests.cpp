/*
 * Races operations against deadlines through withTimeout and checks which side's outcome comes
 * back. Each test body is a coroutine that runAsync drives on one strand, so the operation, the
 * timers and the assertions take turns and share plain locals by reference. The operations are
 * timer waits that report whether they were cancelled, which shows that the losing side was
 * stopped and not just abandoned. Outcomes arrive as tl::expected, with TimedOut as the error,
 * while an exception of the operation passes through to the awaiting test.
 */
#include "runtime/Race.hpp"

#include "RunAsync.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

namespace profinet::runtime {
namespace {

using namespace std::chrono_literals;
using testing::millisecondsSince;
using testing::runAsync;

/// Answers `value` after `delay`, or -1 when cancelled first (noting that in `cancelled`).
asio::awaitable<int> answerAfter(std::chrono::milliseconds delay, int value, bool& cancelled) {
    // as_tuple delivers the cancellation as an error code instead of an exception, so the
    // coroutine survives it, notes it and still returns a value of its own.
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    auto [error] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    cancelled = static_cast<bool>(error);
    co_return error ? -1 : value;
}

TEST(Race, TheFirstToEndWinsAndTheLoserIsCancelled) {
    struct Case {
        std::chrono::milliseconds operation;
        std::chrono::milliseconds timeout;
        tl::expected<int, TimedOut> result;
        bool operationCancelled;
    };
    // Operation and timeout lie far apart in each row, so a slow machine does not change the
    // winner. The last row starts with a deadline that has already passed.
    const Case cases[] = {
        {0ms, 1s, 42, false},
        {1ms, 200ms, 42, false},
        {10s, 5ms, tl::unexpected(TimedOut{}), true},
        {10s, 0ms, tl::unexpected(TimedOut{}), true},
    };
    for (const auto& testCase : cases) {
        runAsync([&]() -> asio::awaitable<void> {
            bool cancelled = false;
            const auto start = std::chrono::steady_clock::now();
            const auto result = co_await withTimeout(answerAfter(testCase.operation, 42, cancelled),
                                                     testCase.timeout);
            EXPECT_EQ(result, testCase.result);
            EXPECT_EQ(cancelled, testCase.operationCancelled);
            // Waiting out a losing 10 s operation or an unused 1 s timeout would break this bound.
            EXPECT_LT(millisecondsSince(start), 500);
        });
    }
}

TEST(Race, VoidOperations) {
    runAsync([&]() -> asio::awaitable<void> {
        auto sleep = [](std::chrono::milliseconds duration) -> asio::awaitable<void> {
            asio::steady_timer timer(co_await asio::this_coro::executor, duration);
            co_await timer.async_wait(asio::use_awaitable);
        };
        const auto inTime = co_await withTimeout(sleep(1ms), 1s);
        EXPECT_TRUE(inTime);
        const auto late = co_await withTimeout(sleep(10s), 1ms);
        EXPECT_EQ(late, tl::unexpected(TimedOut{}));
    });
}

TEST(Race, CancellingTheCallerGivesTheOperationsOwnOutcome) {
    runAsync([&]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        bool operationCancelled = false;
        // Stays empty until the completion handler has run, which tells "never completed" from any
        // result.
        std::optional<tl::expected<int, TimedOut>> raced;
        asio::cancellation_signal cancel;
        asio::co_spawn(
            executor, withTimeout(answerAfter(10s, 42, operationCancelled), 10s),
            asio::bind_cancellation_slot(
                cancel.slot(),
                [&](std::exception_ptr, tl::expected<int, TimedOut> result) { raced = result; }));
        // The spawned race shares this strand and advances only while this coroutine is suspended,
        // so the pause lets it reach its wait before the signal is emitted.
        asio::steady_timer timer(executor, 5ms);
        co_await timer.async_wait(asio::use_awaitable);
        cancel.emit(asio::cancellation_type::terminal);
        timer.expires_after(10ms);
        co_await timer.async_wait(asio::use_awaitable);
        EXPECT_TRUE(operationCancelled);
        // The -1 arrives as a value, not as TimedOut: a cancellation from outside is not reported
        // as a passed deadline.
        EXPECT_EQ(raced, std::make_optional(tl::expected<int, TimedOut>(-1)));
    });
}

TEST(Race, AnExceptionOfTheOperationIsRethrown) {
    runAsync([&]() -> asio::awaitable<void> {
        auto failing = []() -> asio::awaitable<int> {
            throw std::runtime_error("broken");
            // Never reached, but it makes the lambda a coroutine. Without it the throw would
            // happen in the call itself, before withTimeout had anything to await.
            co_return 0;
        };
        std::string message;
        try {
            co_await withTimeout(failing(), 1s);
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
        EXPECT_EQ(message, "broken");
    });
}

} // namespace
} // namespace profinet::runtime
