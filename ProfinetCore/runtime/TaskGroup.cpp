/*
 * Runs coroutines on one executor, cancels them together and lets callers wait until none is
 * running. The public calls only dispatch to State's executor, where the task table, the running
 * count and the waiter list change without a lock, so that executor must run its handlers one at a
 * time. Each task reports its end back to State, which resumes the waiters when the count reaches
 * zero. Queued handlers and task completions share ownership of State, so it outlives the group
 * object while tasks are still ending.
 */
#include "runtime/TaskGroup.hpp"

#include "runtime/Continuation.hpp"

#include <asio/async_result.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/dispatch.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <cstdint>
#include <exception>
#include <map>
#include <system_error>
#include <vector>

namespace profinet::runtime {

namespace {

// Rethrows to see the type inside the pointer, which must not be null; the caller tests that
// first. Anything but a system_error with operation_aborted counts as a real failure.
bool isCancellation(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::system_error& error) {
        return error.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

} // namespace

// Touched only on `executor`.
struct TaskGroup::State : std::enable_shared_from_this<TaskGroup::State> {
    explicit State(asio::any_io_executor serialExecutor) : executor(std::move(serialExecutor)) {}

    struct Task {
        asio::cancellation_signal signal;
        bool ended = false;
    };

    asio::any_io_executor executor;
    std::map<std::uint64_t, Task> tasks;
    std::uint64_t nextTask = 0;
    std::size_t running = 0;
    bool cancelled = false;
    std::exception_ptr firstFailure;
    std::vector<Continuation<std::exception_ptr>> waiters;

    void start(asio::awaitable<void> task) {
        const auto id = nextTask++;
        auto& entry = tasks[id];
        ++running;
        asio::co_spawn(
            executor, std::move(task),
            asio::bind_cancellation_slot(
                entry.signal.slot(), [self = shared_from_this(), id](std::exception_ptr failure) {
                    self->ended(id, failure);
                }));
        // Cancellation is permanent, so a task spawned after cancelAll is started and cancelled at
        // once. The emit must follow co_spawn, which installs the handler in the slot.
        if (cancelled) {
            entry.signal.emit(asio::cancellation_type::terminal);
        }
    }

    void ended(std::uint64_t id, const std::exception_ptr& failure) {
        tasks.at(id).ended = true;
        // The signal goes later: this handler may run inline at the very end of the task's
        // coroutine, which still refers to the handler installed in the signal.
        asio::post(executor, [self = shared_from_this(), id] { self->tasks.erase(id); });
        if (failure && !firstFailure && !isCancellation(failure)) {
            firstFailure = failure;
        }
        // With two tasks, the first end leaves 1 and resumes nobody; the second gives 0 and
        // resumes each waiter. firstFailure is never cleared, so later waits report it again.
        if (--running == 0) {
            for (auto& waiter : std::exchange(waiters, {})) {
                std::move(waiter).resume(firstFailure);
            }
        }
    }

    void cancelAll() {
        // Set before emitting, so that a task started meanwhile is cancelled by start() although
        // the snapshot misses it.
        cancelled = true;
        // Emitting may end a task and post changes to `tasks`; walk a snapshot of the ids.
        std::vector<std::uint64_t> ids;
        for (const auto& [id, task] : tasks) {
            if (!task.ended) {
                ids.push_back(id);
            }
        }
        for (const auto id : ids) {
            if (auto found = tasks.find(id); found != tasks.end() && !found->second.ended) {
                found->second.signal.emit(asio::cancellation_type::terminal);
            }
        }
    }
};

TaskGroup::TaskGroup(asio::any_io_executor executor)
    : state(std::make_shared<State>(std::move(executor))) {}

TaskGroup::~TaskGroup() {
    cancelAll();
}

void TaskGroup::spawn(asio::awaitable<void> task) {
    asio::dispatch(state->executor, [shared = state, task = std::move(task)]() mutable {
        shared->start(std::move(task));
    });
}

void TaskGroup::cancelAll() {
    asio::dispatch(state->executor, [shared = state] { shared->cancelAll(); });
}

asio::awaitable<void> TaskGroup::wait() {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::exception_ptr)>(
        [shared = state](auto handler) {
            Continuation<std::exception_ptr> continuation(std::move(handler));
            // Cancelling a wait cancels the tasks; the waiter itself resumes only once they have
            // ended. The weak pointer keeps the slot's handler from extending State's life.
            continuation.onCancellation([weak = std::weak_ptr(shared)](asio::cancellation_type) {
                if (auto alive = weak.lock()) {
                    asio::dispatch(alive->executor, [alive] { alive->cancelAll(); });
                }
            });
            asio::dispatch(shared->executor,
                           [shared, continuation = std::move(continuation)]() mutable {
                               if (shared->running == 0) {
                                   std::move(continuation).resume(shared->firstFailure);
                               } else {
                                   shared->waiters.push_back(std::move(continuation));
                               }
                           });
        },
        asio::use_awaitable);
}

} // namespace profinet::runtime
