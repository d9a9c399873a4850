#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <stdexcept>
#include <thread>
#include <vector>

namespace profinet::testing {

/// Runs the coroutine made by `makeTest` on a strand of a fresh io_context served by `threads`
/// threads, until the coroutine and everything it started have ended. Fails the test when that
/// takes longer than `limit` or the coroutine throws.
template <typename MakeTest>
void runAsync(MakeTest makeTest, unsigned threads = 1,
              std::chrono::milliseconds limit = std::chrono::milliseconds(2000)) {
    asio::io_context context(static_cast<int>(threads));
    std::atomic<bool> finished = false;
    std::exception_ptr failure;
    asio::co_spawn(asio::make_strand(context), makeTest(), [&](std::exception_ptr thrown) {
        failure = thrown;
        finished = true;
    });
    std::vector<std::thread> runners;
    for (unsigned index = 1; index < threads; ++index) {
        runners.emplace_back([&] { context.run_for(limit); });
    }
    context.run_for(limit);
    for (auto& runner : runners) {
        runner.join();
    }
    EXPECT_TRUE(finished) << "the test coroutine did not end in time";
    EXPECT_TRUE(context.stopped()) << "work was still outstanding when the time ran out";
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            ADD_FAILURE() << "the test coroutine threw: " << error.what();
        }
    }
}

/// The io_context beneath the strand that `runAsync` runs its coroutine on: what a test runs
/// there waits behind none of the coroutine's own steps.
inline asio::io_context::executor_type loopOf(const asio::any_io_executor& executor) {
    const auto* strand = executor.target<asio::strand<asio::io_context::executor_type>>();
    if (strand == nullptr) {
        throw std::logic_error("not a strand of an io_context");
    }
    return strand->get_inner_executor();
}

/// The elapsed time since `start`, in milliseconds.
inline long long millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

} // namespace profinet::testing
