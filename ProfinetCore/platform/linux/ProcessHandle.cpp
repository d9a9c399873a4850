#include "platform/linux/ProcessHandle.hpp"

#include "platform/linux/SmallFile.hpp"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

namespace profinet {

namespace {

// A process's stat line is some 300 bytes; its name (field 2) at most 16 of them.
constexpr std::size_t longestStatLine = 1024;

// Whether the descriptor turns readable within `milliseconds` (0: whether it is now).
bool becomesReadable(int descriptor, int milliseconds) {
    pollfd waiting{descriptor, POLLIN, 0};
    while (true) {
        const int ready = ::poll(&waiting, 1, milliseconds);
        if (ready >= 0) {
            return ready > 0;
        }
        if (errno != EINTR) {
            // A pidfd that cannot be polled tells nothing; the process is not taken for running.
            return true;
        }
    }
}

} // namespace

std::optional<ProcessHandle> ProcessHandle::open(pid_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    // The system call itself: glibc before 2.36 has no wrapper.
    FileDescriptor descriptor(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!descriptor.isOpen()) {
        return std::nullopt;
    }
    return ProcessHandle(pid, std::move(descriptor));
}

bool ProcessHandle::hasEnded() const {
    return becomesReadable(descriptor_.get(), 0);
}

bool ProcessHandle::waitForEnd(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (becomesReadable(descriptor_.get(), static_cast<int>(std::max<int64_t>(
                                                   0, static_cast<int64_t>(remaining.count()))))) {
            return true;
        }
        if (remaining.count() <= 0) {
            return false;
        }
    }
}

int ProcessHandle::signal(int number) const {
    return ::syscall(SYS_pidfd_send_signal, descriptor_.get(), number, nullptr, 0) == 0 ? 0 : errno;
}

std::optional<uint64_t> processStartTime(pid_t pid) {
    const auto line = SmallFile::read("/proc/" + std::to_string(pid) + "/stat", longestStatLine);
    // The name in parentheses may hold anything, spaces and ')' too: fields are counted after
    // its last ')'. State is field 3, the start time field 22.
    const auto close = line ? line->rfind(')') : std::string::npos;
    if (close == std::string::npos) {
        return std::nullopt;
    }
    std::size_t position = close + 1;
    for (int field = 3; field <= 22; ++field) {
        position = line->find_first_not_of(' ', position);
        if (position == std::string::npos) {
            return std::nullopt;
        }
        const auto end = std::min(line->find(' ', position), line->size());
        if (field == 22) {
            uint64_t ticks = 0;
            const auto [parsed, error] =
                std::from_chars(line->data() + position, line->data() + end, ticks);
            if (error != std::errc{} || parsed != line->data() + end) {
                return std::nullopt;
            }
            return ticks;
        }
        position = end;
    }
    return std::nullopt;
}

} // namespace profinet
