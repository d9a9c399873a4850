#pragma once

// A real child process for tests of what tells a running process from an ended one: it waits
// until told to end, ends as told (exits, or is killed) and stays a zombie until the test reaps
// it, however the test ends.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace profinet::testing {

class WaitingChild {
public:
    WaitingChild() {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // Waits for the end of the pipe: a byte, or the test's end closing it.
            ::close(ends[1]);
            char byte = 0;
            const auto count = ::read(ends[0], &byte, 1);
            ::_exit(count == 1 ? byte : 0);
        }
        ::close(ends[0]);
        release_ = ends[1];
    }
    ~WaitingChild() {
        if (release_ >= 0) {
            ::close(release_);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    WaitingChild(const WaitingChild&) = delete;
    WaitingChild& operator=(const WaitingChild&) = delete;

    pid_t pid() const { return pid_; }

    /// Makes it exit with `status`, or kills it when `status` is negative, and returns once it
    /// has ended, leaving it a zombie (unreaped).
    void end(int status) {
        if (status < 0) {
            ::kill(pid_, SIGKILL);
        } else {
            const char byte = static_cast<char>(status);
            [[maybe_unused]] const auto written = ::write(release_, &byte, 1);
        }
        siginfo_t information{};
        ::waitid(P_PID, static_cast<id_t>(pid_), &information, WEXITED | WNOWAIT);
    }

private:
    pid_t pid_ = -1;
    int release_ = -1;
};

} // namespace profinet::testing
