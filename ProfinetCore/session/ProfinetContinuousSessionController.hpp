#pragma once

#include "session/ProfinetDCPRefreshRequest.hpp"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace profinet {

/// The handle of one running continuous session on one adapter: the refresh request waiting for
/// the session loop, the pause count of the configuration jobs running on the adapter, and the
/// session task. Safe from any thread; the lock is held only for a few field reads or writes.
class ProfinetContinuousSessionController final {
public:
    /// Stops the session task: it ends at its next check or wait. A second call does nothing.
    void cancel();

    /// Installs the session task's cancellation (dropping any earlier one).
    void setTask(std::function<void()> cancelTask);

    /// Replaces the waiting refresh request; a request still waiting is overwritten, not queued.
    void requestRefresh(ProfinetDCPRefreshRequest request);
    /// Takes the waiting refresh request and leaves none.
    std::optional<ProfinetDCPRefreshRequest> takeRefresh();

    /// A configuration job starts on the adapter: the session sends nothing of its own from its
    /// next loop pass on.
    void raisePauseCount();
    /// A configuration job has ended; the count never drops below 0.
    void lowerPauseCount();
    int64_t pauseCount() const;

private:
    mutable std::mutex lock;
    std::optional<ProfinetDCPRefreshRequest> refresh;
    int64_t pauses = 0;
    std::function<void()> task;
};

} // namespace profinet
