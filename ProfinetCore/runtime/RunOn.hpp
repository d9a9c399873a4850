#pragma once

#include "runtime/Continuation.hpp"

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace profinet::runtime {

/// Runs `function` on `executor` and resumes the awaiting coroutine on its own executor with the
/// result (an exception the function throws is rethrown in the coroutine).
///
/// Two uses: a call into an actor (`executor` is the actor's strand, `function` touches its
/// state), and a blocking call (`executor` belongs to a thread or thread pool kept for blocking
/// work, such as a raw-socket read or a netlink dump, so that no executor thread blocks).
/// The call is not interruptible: cancelling the coroutine does not end it early.
///
/// With GCC 12, name a capturing lambda before awaiting this: a closure (or any aggregate)
/// written inside a co_await expression has its captures destroyed twice.
template <typename Executor, typename Function>
asio::awaitable<std::invoke_result_t<Function&>> runOn(Executor executor, Function function) {
    using Result = std::invoke_result_t<Function&>;
    if constexpr (std::is_void_v<Result>) {
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
            [&executor, &function](auto handler) {
                asio::post(executor,
                           [continuation = Continuation<std::exception_ptr>(std::move(handler)),
                            function = std::move(function)]() mutable {
                               std::exception_ptr failure;
                               try {
                                   function();
                               } catch (...) {
                                   failure = std::current_exception();
                               }
                               std::move(continuation).resume(failure);
                           });
            },
            asio::use_awaitable);
    } else {
        auto result = co_await asio::async_initiate<
            const asio::use_awaitable_t<>&, void(std::exception_ptr, std::optional<Result>)>(
            [&executor, &function](auto handler) {
                asio::post(executor,
                           [continuation = Continuation<std::exception_ptr, std::optional<Result>>(
                                std::move(handler)),
                            function = std::move(function)]() mutable {
                               std::exception_ptr failure;
                               std::optional<Result> value;
                               try {
                                   value.emplace(function());
                               } catch (...) {
                                   failure = std::current_exception();
                               }
                               std::move(continuation).resume(failure, std::move(value));
                           });
            },
            asio::use_awaitable);
        co_return std::move(*result);
    }
}

} // namespace profinet::runtime
