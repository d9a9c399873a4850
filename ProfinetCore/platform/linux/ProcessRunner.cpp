/*
 * Starts a child with posix_spawn, gathers its output through a pipe and reports how it ended.
 * `run` prepares the pipe, redirections and attributes, spawns, then loops over three checks in a
 * fixed order: has the child ended, has the time run out, is there output. Both ways out of the
 * loop drain the pipe once more and let `record` turn the wait status into the outcome. The pipe's
 * reading end is non-blocking, and `drain` relies on that to return at all.
 */
#include "platform/linux/ProcessRunner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace profinet::process {

namespace {

// Owns one descriptor, so each early return in `run` closes what is open. Copying is deleted
// because two owners would close the same number twice, and the second close could hit an
// unrelated file.
struct Descriptor {
    int value = -1;
    Descriptor() = default;
    explicit Descriptor(int descriptor) : value(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }
    void reset() {
        if (value >= 0) {
            ::close(value);
            value = -1;
        }
    }
};

// The result points into `texts`, which must outlive it and stay unchanged. The closing null marks
// the end of the list for posix_spawn; an empty `texts` gives just that null.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    result.reserve(texts.size() + 1);
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

// Reads what is there without blocking; false once the writing end is closed everywhere.
bool drain(int descriptor, std::string& output, std::size_t limit) {
    char buffer[4096];
    while (true) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count > 0) {
            // With a limit of 65536 and 65000 bytes held, a read of 4096 adds only 536. Reading
            // goes on past the limit, as a child facing a full pipe would block.
            const auto room = limit > output.size() ? limit - output.size() : 0;
            output.append(buffer, std::min(room, static_cast<std::size_t>(count)));
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A count of 0 is end of file and gives false; so does a real read error, which stops
        // further polling.
        return count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

void record(int status, ProcessOutcome& outcome) {
    if (WIFEXITED(status)) {
        outcome.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.terminatingSignal = WTERMSIG(status);
    }
}

} // namespace

tl::expected<ProcessOutcome, std::string> run(const std::string& path,
                                              const std::vector<std::string>& arguments,
                                              const ProcessOptions& options) {
    int ends[2];
    // Close-on-exec keeps both ends out of the child; the copies adddup2 makes on its standard
    // descriptors lose the flag and stay open.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return tl::unexpected(std::string(std::strerror(errno)));
    }
    Descriptor reading(ends[0]);
    Descriptor writing(ends[1]);
    // The child's end blocks as usual; only the parent reads without blocking.
    ::fcntl(writing.value, F_SETFL, 0);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (options.capture == CapturedOutput::combined) {
        posix_spawn_file_actions_adddup2(&actions, writing.value, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_adddup2(&actions, writing.value, STDERR_FILENO);
    // Its own process group, so a time-out also ends whatever the tool started; default signal
    // handling and an empty signal mask, whatever this process has set up.
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes,
        static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));

    std::vector<std::string> argumentTexts{path};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environmentTexts = options.environment;
    // Taken only once both text vectors are complete: growing one afterwards could move its
    // strings and leave these pointers dangling.
    auto argumentPointers = pointers(argumentTexts);
    auto environmentPointers = pointers(environmentTexts);

    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, path.c_str(), &actions, &attributes,
                                      argumentPointers.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns the error number itself instead of setting errno.
    if (spawned != 0) {
        return tl::unexpected(std::string(std::strerror(spawned)));
    }
    // While the parent held its own writing end, the pipe would never report end of file.
    writing.reset();

    ProcessOutcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + options.timeout;
    bool pipeOpen = true;
    while (true) {
        int status = 0;
        // Checked before the deadline, so a child that has already ended is not reported as timed
        // out.
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child) {
            // A daemon the tool started may hold the pipe open: take what is there and stop.
            drain(reading.value, outcome.output, options.outputLimit);
            record(status, outcome);
            return outcome;
        }
        // Rounded up: 0.4 ms left counts as 1, so the time-out never strikes early.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(-child, SIGKILL);
            ::kill(child, SIGKILL);
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            drain(reading.value, outcome.output, options.outputLimit);
            outcome.timedOut = true;
            record(status, outcome);
            // The child may have exited by itself just before the kill; clearing the status keeps
            // `succeeded()` false after a time-out.
            outcome.exitStatus.reset();
            return outcome;
        }
        // Poll the pipe while it is open; afterwards only the exit is awaited, in short steps
        // (a child's exit cannot be polled without a signal handler or a pidfd).
        const int wait = static_cast<int>(std::min<long>(left.count(), pipeOpen ? 50 : 5));
        if (pipeOpen) {
            pollfd entry{reading.value, POLLIN, 0};
            if (::poll(&entry, 1, wait) > 0) {
                pipeOpen = drain(reading.value, outcome.output, options.outputLimit);
            }
        } else {
            ::usleep(static_cast<useconds_t>(wait) * 1000);
        }
    }
}

std::string commandLine(const std::string& path, const std::vector<std::string>& arguments) {
    std::string line = path;
    for (const auto& argument : arguments) {
        line += " " + argument;
    }
    return line;
}

} // namespace profinet::process
