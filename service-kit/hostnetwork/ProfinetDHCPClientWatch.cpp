#include "hostnetwork/ProfinetDHCPClientWatch.hpp"

#include "platform/linux/ProcessHandle.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace profinet {

namespace {

// Without a watch of the directory (it could not be made safe, or inotify is out of watches),
// the records are looked at this often: a new record's client is then taken up this late.
constexpr int rescanMilliseconds = 500;

// A written record arrives by a rename, a removed one leaves by an unlink; a directory made
// anew by hand ends the watch (IN_IGNORED), which is then set up again.
constexpr uint32_t recordChanges = IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                                   IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

struct WatchedClient {
    DHCPClientRecord record;
    ProcessHandle process;
};

// Empties the inotify queue; whether the watch of the directory ended.
bool drainEvents(int events) {
    bool ended = false;
    alignas(inotify_event) std::array<char, 4096> buffer;
    while (true) {
        const auto count = ::read(events, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            return ended;
        }
        for (std::size_t offset = 0;
             offset + sizeof(inotify_event) <= static_cast<std::size_t>(count);) {
            inotify_event event;
            std::memcpy(&event, buffer.data() + offset, sizeof event);
            ended = ended || (event.mask & (IN_IGNORED | IN_Q_OVERFLOW)) != 0;
            offset += sizeof(inotify_event) + event.len;
        }
    }
}

} // namespace

ProfinetDHCPClientWatch::ProfinetDHCPClientWatch(DHCPClientRecords records, Log log)
    : records_(std::move(records)), log_(std::move(log)),
      stopEvent_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!stopEvent_.isOpen()) {
        if (log_) {
            log_(std::string("The DHCP clients' records are not watched: eventfd: ") +
                 std::strerror(errno));
        }
        return;
    }
    thread_ = std::thread([this] { run(); });
}

ProfinetDHCPClientWatch::~ProfinetDHCPClientWatch() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        // An eventfd's counter takes a write of 8 bytes unless it is full, which one write never
        // makes it.
        [[maybe_unused]] const auto written = ::write(stopEvent_.get(), &one, sizeof one);
        thread_.join();
    }
}

void ProfinetDHCPClientWatch::run() {
    std::vector<WatchedClient> watched;
    FileDescriptor events;
    bool reported = false;
    // The directory made safe and watched; false when either failed, and then tried again at
    // every rescan.
    const auto watchDirectory = [&] {
        const auto directory = records_.prepare();
        events = FileDescriptor(directory ? ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC) : -1);
        std::string problem;
        if (!directory) {
            problem = directory.error() +
                      "; adapters run by the service's DHCP client count as DHCP only once their "
                      "lease is on them";
        } else if (!events.isOpen() ||
                   // The directory the descriptor holds, not whatever the path names by now.
                   ::inotify_add_watch(
                       events.get(), ("/proc/self/fd/" + std::to_string(directory->get())).c_str(),
                       recordChanges) < 0) {
            problem = std::string("inotify: ") + std::strerror(errno) +
                      "; the records are looked at every " + std::to_string(rescanMilliseconds) +
                      " ms";
            events = FileDescriptor();
        }
        if (!problem.empty() && !reported && log_) {
            log_("The DHCP clients' records in " + records_.directory().string() + ": " + problem +
                 ".");
        }
        reported = reported || !problem.empty();
    };
    // Takes up the clients of records not yet watched, and removes the records of those that
    // ended (a zombie's too) or whose pid names another process by now.
    const auto rescan = [&] {
        const auto current = records_.all();
        std::erase_if(watched, [&](const WatchedClient& client) {
            return std::find(current.begin(), current.end(), client.record) == current.end();
        });
        for (const auto& record : current) {
            if (std::any_of(watched.begin(), watched.end(),
                            [&](const WatchedClient& client) { return client.record == record; })) {
                continue;
            }
            auto process = ProcessHandle::open(record.pid);
            if (!process || !DHCPClientRecords::clientRuns(record)) {
                records_.removeIfUnchanged(record);
            } else {
                watched.push_back({record, std::move(*process)});
            }
        }
    };

    watchDirectory();
    while (true) {
        rescan();
        std::vector<pollfd> waiting{{stopEvent_.get(), POLLIN, 0}, {events.get(), POLLIN, 0}};
        for (const auto& client : watched) {
            waiting.push_back({client.process.descriptor(), POLLIN, 0});
        }
        const int ready =
            ::poll(waiting.data(), waiting.size(), events.isOpen() ? -1 : rescanMilliseconds);
        if (ready < 0 && errno != EINTR) {
            if (log_) {
                log_(std::string("The DHCP clients' records are no longer watched: poll: ") +
                     std::strerror(errno));
            }
            return;
        }
        if (waiting[0].revents != 0) {
            return;
        }
        if (!events.isOpen() || (waiting[1].revents != 0 && drainEvents(events.get()))) {
            watchDirectory();
        }
        // An ended client is let go whether or not its record could be removed: the rescan
        // finds a record that stayed and tries again only when the directory changes.
        std::size_t index = 2;
        std::erase_if(watched, [&](const WatchedClient& client) {
            const bool ended = waiting[index++].revents != 0;
            if (ended) {
                records_.removeIfUnchanged(client.record);
            }
            return ended;
        });
    }
}

} // namespace profinet
