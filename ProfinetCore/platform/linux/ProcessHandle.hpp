#pragma once

#include "platform/linux/FileDescriptor.hpp"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>

// A process held by a pidfd rather than by its pid: the handle stays with the process it was
// opened on, whatever process the pid names later, tells an ended process (a zombie too) from a
// running one without /proc (so /proc's hidepid does not matter), and any user may open one.
namespace profinet {

class ProcessHandle {
public:
    /// The process the pid names now; none when there is none, or when the kernel offers no
    /// pidfds (before Linux 5.3), as then nothing tells it apart from a later process.
    static std::optional<ProcessHandle> open(pid_t pid);

    pid_t pid() const { return pid_; }
    /// Readable once the process has ended; for a poll loop.
    int descriptor() const { return descriptor_.get(); }

    /// Whether it has ended: exited or killed, reaped or still a zombie.
    bool hasEnded() const;
    /// Waits until it ends, at most `limit`; whether it has ended.
    bool waitForEnd(std::chrono::milliseconds limit) const;
    /// Sends the signal to this very process, never to a later one of its pid; 0 or the errno.
    int signal(int number) const;

private:
    ProcessHandle(pid_t pid, FileDescriptor descriptor)
        : pid_(pid), descriptor_(std::move(descriptor)) {}

    pid_t pid_;
    FileDescriptor descriptor_;
};

/// When the process with this pid started, in clock ticks after boot (field 22 of
/// /proc/<pid>/stat): with the pid it names one process for good. None when /proc does not show
/// the process (gone, or another user's under hidepid).
std::optional<uint64_t> processStartTime(pid_t pid);

} // namespace profinet
