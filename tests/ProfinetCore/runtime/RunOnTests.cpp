/*
 * Awaits runOn from a coroutine to have a callable executed on a one-thread pool, and checks what
 * comes back: a value, nothing for a void callable, or a rethrown exception. The pool is declared
 * outside runAsync and so outlives the coroutine that uses it.
 */
#include "runtime/RunOn.hpp"

#include "RunAsync.hpp"

#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace profinet::runtime {
namespace {

using namespace std::chrono_literals;
using testing::runAsync;

TEST(RunOn, BlockingCallRunsOnItsThreadAndResumesOnTheCallersExecutor) {
    asio::thread_pool blockingThread(1);
    runAsync(
        [&]() -> asio::awaitable<void> {
            auto executor = co_await asio::this_coro::executor;
            const auto* strand = executor.target<asio::strand<asio::io_context::executor_type>>();
            const auto caller = std::this_thread::get_id();
            const auto callee = co_await runOn(blockingThread.get_executor(), [] {
                std::this_thread::sleep_for(5ms); // stands for a blocking read
                return std::this_thread::get_id();
            });
            EXPECT_NE(callee, caller);
            // Two threads serve the io_context, so the coroutine may resume on either of them.
            // Being inside the strand is the guarantee to check, not the thread's id.
            EXPECT_TRUE(strand && strand->running_in_this_thread());

            int touched = 0;
            // Writes a coroutine local from the pool's thread; awaiting the call orders that write
            // before the read below.
            const auto touch = [&] { touched = 1; };
            co_await runOn(blockingThread.get_executor(), touch);
            EXPECT_EQ(touched, 1);
        },
        2);
}

TEST(RunOn, AnExceptionOfTheCallIsRethrownInTheCoroutine) {
    asio::thread_pool blockingThread(1);
    runAsync([&]() -> asio::awaitable<void> {
        std::string message;
        try {
            co_await runOn(blockingThread.get_executor(),
                           []() -> int { throw std::runtime_error("read failed"); });
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
        EXPECT_EQ(message, "read failed");
    });
}

} // namespace
} // namespace profinet::runtime
