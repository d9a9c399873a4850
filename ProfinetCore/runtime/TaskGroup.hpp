#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <memory>

namespace profinet::runtime {

/// A variable number of tasks that are started, awaited and cancelled together.
///
/// The executor must be serial (a strand or an io_context run by one thread): the tasks run on
/// it, and the group keeps its books and delivers cancellation there, which is what asio's
/// cancellation slots require. The group may be used from any thread.
class TaskGroup {
public:
    explicit TaskGroup(asio::any_io_executor executor);
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    /// Cancels the tasks still running; they end on their own, the group does not wait for them.
    ~TaskGroup();

    /// Starts `task` on the group's executor. After `cancelAll` a new task starts cancelled: the
    /// cancellation reaches it at its first wait.
    void spawn(asio::awaitable<void> task);

    /// Resumes once every task spawned so far has ended (at once when none runs). Cancelling the
    /// awaiting coroutine cancels the tasks and still waits for them, so no task outlives the
    /// wait. A task's exception other than its cancellation is rethrown here (the first one).
    asio::awaitable<void> wait();

    /// Asks every running task to stop (terminal cancellation through its cancellation slot).
    void cancelAll();

private:
    struct State;
    std::shared_ptr<State> state;
};

} // namespace profinet::runtime
