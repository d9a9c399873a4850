#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/system_executor.hpp>

#include <cassert>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

namespace profinet::runtime {

/// The waiting side of one asynchronous operation: the completion handler of a suspended caller,
/// stored without its type so that tables of waiters can hold it, resumed exactly once.
///
/// The caller's executor is kept busy while it waits (outstanding work), and it is always resumed
/// by a post to that executor, never inline, so whoever resumes it (a producer thread, an actor
/// in the middle of a state change) is never re-entered by the caller's code.
template <typename... Args> class Continuation {
public:
    Continuation() = default;

    template <typename Handler>
    explicit Continuation(Handler&& handler)
        : waiter(std::make_unique<Model<std::decay_t<Handler>>>(std::forward<Handler>(handler))) {}

    Continuation(Continuation&&) noexcept = default;
    Continuation& operator=(Continuation&&) noexcept = default;

    /// True until resumed (or when moved from).
    explicit operator bool() const { return waiter != nullptr; }

    /// Installs `handler` (called with the asio::cancellation_type) in the caller's cancellation
    /// slot, if the caller has one. The handler runs on the caller's executor when it is
    /// cancelled; it must only arrange for the waiter to be resumed, from wherever that is safe.
    /// Call this where the operation starts, on the caller's executor.
    void onCancellation(std::function<void(asio::cancellation_type)> handler) {
        assert(waiter);
        waiter->installCancellation(std::move(handler));
    }

    /// Resumes the caller with `args` on its executor. May be called from any thread.
    void resume(Args... args) && {
        assert(waiter);
        auto resumed = std::move(waiter);
        resumed->resume(std::move(args)...);
    }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual void installCancellation(std::function<void(asio::cancellation_type)>) = 0;
        virtual void resume(Args&&... args) = 0;
    };

    template <typename Handler> struct Model final : Concept {
        explicit Model(Handler&& function)
            : handler(std::move(function)),
              work(asio::prefer(asio::get_associated_executor(handler, asio::system_executor()),
                                asio::execution::outstanding_work.tracked)) {}

        void installCancellation(std::function<void(asio::cancellation_type)> function) override {
            auto slot = asio::get_associated_cancellation_slot(handler);
            if (slot.is_connected()) {
                slot.assign(std::move(function));
            }
        }

        void resume(Args&&... args) override {
            asio::post(work, [handler = std::move(handler),
                              arguments = std::make_tuple(std::move(args)...)]() mutable {
                // The waiter's next operation must not find this one's cancellation handler.
                auto slot = asio::get_associated_cancellation_slot(handler);
                if (slot.is_connected()) {
                    slot.clear();
                }
                std::apply(std::move(handler), std::move(arguments));
            });
        }

        Handler handler;
        std::decay_t<decltype(asio::prefer(
            std::declval<asio::associated_executor_t<Handler, asio::system_executor>>(),
            asio::execution::outstanding_work.tracked))>
            work;
    };

    std::unique_ptr<Concept> waiter;
};

} // namespace profinet::runtime
