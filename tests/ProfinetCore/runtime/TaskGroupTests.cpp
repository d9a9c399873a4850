/*
 * Spawns coroutines into a TaskGroup and checks that wait() resumes only after they have ended,
 * whether they finished, failed or were cancelled. The tasks are mostly timer sleeps that count
 * their own outcome in a shared Tally, which the test compares after waiting. Cancellation comes
 * from cancelAll() or from cancelling a coroutine suspended in wait(), and in both cases the tasks
 * still run to their end. Sleeps of 10 s stand for tasks that would outlast runAsync's limit
 * unless cancelled.
 */
#include "runtime/TaskGroup.hpp"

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

namespace profinet::runtime {
namespace {

using namespace std::chrono_literals;
using testing::millisecondsSince;
using testing::runAsync;

// Plain counters without a lock: the sleepers that share one must run on the same strand.
struct Tally {
    int finished = 0;
    int cancelled = 0;
};

/// Sleeps `duration`, then counts how the sleep ended.
asio::awaitable<void> sleeper(std::chrono::milliseconds duration, Tally& tally) {
    // The error comes back as a value, so a cancelled sleeper is counted and ends normally; the
    // group sees no exception from it.
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    auto [error] = co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    ++(error ? tally.cancelled : tally.finished);
}

TEST(TaskGroup, WaitResumesWhenEveryTaskHasEnded) {
    runAsync([&]() -> asio::awaitable<void> {
        TaskGroup group(co_await asio::this_coro::executor);
        co_await group.wait(); // Nothing runs: at once.
        Tally tally;
        for (int task = 0; task < 20; ++task) {
            // Durations cycle through 0 to 4 ms, so the tasks do not end in the order they were
            // spawned.
            group.spawn(sleeper(std::chrono::milliseconds(task % 5), tally));
        }
        co_await group.wait();
        EXPECT_EQ(tally.finished, 20);
        group.spawn(sleeper(1ms, tally)); // A group is reusable.
        co_await group.wait();
        EXPECT_EQ(tally.finished, 21);
    });
}

TEST(TaskGroup, CancelAllEndsTheTasksEarly) {
    runAsync([&]() -> asio::awaitable<void> {
        TaskGroup group(co_await asio::this_coro::executor);
        Tally tally;
        for (int task = 0; task < 5; ++task) {
            group.spawn(sleeper(10s, tally));
        }
        group.spawn(sleeper(0ms, tally));
        const auto start = std::chrono::steady_clock::now();
        // Lets the 0 ms sleeper finish before cancelAll(), while the five long ones are still
        // waiting. That gives the split of 1 finished and 5 cancelled.
        asio::steady_timer settle(co_await asio::this_coro::executor, 5ms);
        co_await settle.async_wait(asio::use_awaitable);
        group.cancelAll();
        co_await group.wait();
        EXPECT_LT(millisecondsSince(start), 500);
        EXPECT_EQ(tally.finished, 1);
        EXPECT_EQ(tally.cancelled, 5);

        // A task spawned into a cancelled group starts cancelled.
        group.spawn(sleeper(10s, tally));
        co_await group.wait();
        EXPECT_EQ(tally.cancelled, 6);
        EXPECT_LT(millisecondsSince(start), 500);
    });
}

TEST(TaskGroup, CancellingTheWaiterCancelsTheTasksAndStillWaitsForThem) {
    runAsync([&]() -> asio::awaitable<void> {
        auto executor = co_await asio::this_coro::executor;
        TaskGroup group(executor);
        Tally tally;
        for (int task = 0; task < 3; ++task) {
            group.spawn(sleeper(10s, tally));
        }
        asio::cancellation_signal cancelWaiter;
        bool waiterResumed = false;
        // The handler takes the count at the moment the waiter resumes. Reading the tally later
        // could not show whether the tasks had ended before that.
        int cancelledWhenResumed = -1;
        asio::co_spawn(executor, group.wait(),
                       asio::bind_cancellation_slot(cancelWaiter.slot(), [&](std::exception_ptr) {
                           waiterResumed = true;
                           cancelledWhenResumed = tally.cancelled;
                       }));
        asio::steady_timer timer(executor, 5ms);
        co_await timer.async_wait(asio::use_awaitable);
        // Shows that the waiter was really suspended, so that the signal hits a pending wait().
        EXPECT_FALSE(waiterResumed);
        cancelWaiter.emit(asio::cancellation_type::terminal);
        co_await group.wait();
        // Two coroutines waited on the group, and this one may resume first. The pause gives the
        // other's completion handler time to run.
        timer.expires_after(5ms);
        co_await timer.async_wait(asio::use_awaitable);
        EXPECT_TRUE(waiterResumed);
        EXPECT_EQ(cancelledWhenResumed, 3) << "the waiter resumed before its tasks ended";
    });
}

TEST(TaskGroup, WaitRethrowsTheFirstFailureButNotCancellation) {
    runAsync([&]() -> asio::awaitable<void> {
        TaskGroup group(co_await asio::this_coro::executor);
        Tally tally;
        group.spawn(sleeper(10s, tally));
        // The lambda object dies at the end of this statement while its coroutine lives on in the
        // group, which works because it captures nothing. The co_return after the throw is what
        // makes it a coroutine.
        group.spawn([]() -> asio::awaitable<void> {
            throw std::runtime_error("task failed");
            co_return;
        }());
        // Without this, wait() would sit out the 10 s sleeper before it could rethrow.
        group.cancelAll();
        bool rethrown = false;
        try {
            co_await group.wait();
        } catch (const std::runtime_error& error) {
            rethrown = std::string(error.what()) == "task failed";
        }
        EXPECT_TRUE(rethrown);
        // The failure did not cut the wait short: the sleeper had ended as well when the exception
        // came out.
        EXPECT_EQ(tally.cancelled, 1);
    });
}

TEST(TaskGroup, TasksOnAStrandOfAThreadPoolAreCountedCorrectly) {
    // Several io threads: the group's books stay on its strand.
    runAsync(
        [&]() -> asio::awaitable<void> {
            TaskGroup group(co_await asio::this_coro::executor);
            Tally tally;
            // The tasks wake at 0, 1 or 2 ms in large batches while four threads serve the
            // context, so bookkeeping outside the strand could lose a count.
            for (int task = 0; task < 100; ++task) {
                group.spawn(sleeper(std::chrono::milliseconds(task % 3), tally));
            }
            co_await group.wait();
            EXPECT_EQ(tally.finished, 100);
        },
        4);
}

} // namespace
} // namespace profinet::runtime
