/*
 * Passes requests between the threads that steer a session and the loop that runs it, one lock
 * guarding all three fields.
 */
#include "session/ProfinetContinuousSessionController.hpp"

#include <algorithm>
#include <utility>

namespace profinet {

void ProfinetContinuousSessionController::cancel() {
    std::function<void()> taken;
    {
        std::lock_guard guard(lock);
        // Emptying the field under the lock lets just one of several concurrent calls get the
        // function, so it runs at most once per setTask.
        taken = std::exchange(task, nullptr);
    }
    // Outside the lock: cancelling may run the session's own code.
    if (taken) {
        taken();
    }
}

void ProfinetContinuousSessionController::setTask(std::function<void()> cancelTask) {
    std::lock_guard guard(lock);
    task = std::move(cancelTask);
}

void ProfinetContinuousSessionController::requestRefresh(ProfinetDCPRefreshRequest request) {
    std::lock_guard guard(lock);
    refresh = std::move(request);
}

std::optional<ProfinetDCPRefreshRequest> ProfinetContinuousSessionController::takeRefresh() {
    std::lock_guard guard(lock);
    // A plain move would leave the optional engaged, and the next call would return a moved-from
    // request.
    return std::exchange(refresh, std::nullopt);
}

void ProfinetContinuousSessionController::raisePauseCount() {
    std::lock_guard guard(lock);
    ++pauses;
}

void ProfinetContinuousSessionController::lowerPauseCount() {
    std::lock_guard guard(lock);
    // An extra lower at 0 gives max(-1, 0) = 0, so the next raise still counts to 1.
    pauses = std::max<int64_t>(pauses - 1, 0);
}

int64_t ProfinetContinuousSessionController::pauseCount() const {
    std::lock_guard guard(lock);
    return pauses;
}

} // namespace profinet
