#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <tl/expected.hpp>

#include <chrono>
#include <exception>
#include <type_traits>
#include <utility>

namespace profinet::runtime {

/// The time limit of a race ran out before the operation ended.
struct TimedOut {
    bool operator==(const TimedOut&) const = default;
};

/// Runs `operation` against a timer of `timeout` on the calling coroutine's executor. The first
/// to end wins and the other is cancelled; the race returns once both have ended, so when the
/// timer wins the operation has already seen its cancellation (an operation that ignores
/// cancellation delays the result until it ends). Returns the operation's result, or TimedOut.
/// Cancelling the awaiting coroutine cancels both; the operation's own outcome is returned then,
/// never TimedOut. An exception of the operation is rethrown. `T` must be default-constructible.
template <typename T>
asio::awaitable<tl::expected<T, TimedOut>>
withTimeout(asio::awaitable<T> operation, std::chrono::steady_clock::duration timeout) {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, timeout);
    auto group = asio::experimental::make_parallel_group(
        asio::co_spawn(executor, std::move(operation), asio::experimental::deferred),
        timer.async_wait(asio::experimental::deferred));
    if constexpr (std::is_void_v<T>) {
        auto [order, failure, timerError] =
            co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        if (order[0] == 1 && !timerError) {
            co_return tl::unexpected(TimedOut{});
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return tl::expected<void, TimedOut>{};
    } else {
        auto [order, failure, value, timerError] =
            co_await group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        if (order[0] == 1 && !timerError) {
            co_return tl::unexpected(TimedOut{});
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        co_return std::move(value);
    }
}

} // namespace profinet::runtime
