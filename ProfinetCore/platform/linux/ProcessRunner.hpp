#pragma once

#include <tl/expected.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

// Runs system tools as child processes: always an executable path and an argument vector
// (never a shell, so no text can change what the command does), always with a time limit, and
// the child is always reaped.
namespace profinet::process {

enum class CapturedOutput {
    /// Standard output and standard error joined into one pipe, in the order they were written.
    combined,
    /// Standard error only; standard output goes to /dev/null.
    standardErrorOnly,
};

struct ProcessOptions {
    /// The child is killed (with its process group) once this has passed.
    std::chrono::milliseconds timeout{10'000};
    CapturedOutput capture = CapturedOutput::combined;
    /// The child's whole environment. The default gives tools a fixed search path and untranslated
    /// messages, independent of whoever started this process.
    std::vector<std::string> environment{"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "LC_ALL=C"};
    /// At most this many bytes of output are kept; the rest is read and dropped.
    std::size_t outputLimit = 64 * 1024;
};

struct ProcessOutcome {
    /// The exit status of a child that exited; nothing when a signal ended it or it timed out.
    std::optional<int> exitStatus;
    /// The signal that ended the child (SIGKILL after a time-out).
    std::optional<int> terminatingSignal;
    bool timedOut = false;
    /// What the child wrote to the captured pipe, as bytes.
    std::string output;

    bool succeeded() const { return exitStatus == 0; }
};

/// Starts `path` with `arguments` (argv[0] is the path), waits for it within the time limit and
/// reaps it. Fails only when the child cannot be started, with the system's reason (strerror).
tl::expected<ProcessOutcome, std::string> run(const std::string& path,
                                              const std::vector<std::string>& arguments,
                                              const ProcessOptions& options = {});

/// The path and arguments joined by blanks, as a log or error line shows a command.
std::string commandLine(const std::string& path, const std::vector<std::string>& arguments);

} // namespace profinet::process
