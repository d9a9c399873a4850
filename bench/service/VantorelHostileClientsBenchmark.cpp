// The real Vantorel under hostile and buggy clients. The service monitors the demo plant's
// adapter in the plant's engineering namespace with a limit of 1024 descriptors; the adapter of
// a 250-device plant joins that namespace for the scenarios that need polls of megabytes. One
// well-behaved client (root) polls the demo adapter every 200 ms throughout, and each
// scenario's attackers run as one member of the service's group (nobody, in the group
// nogroup) in a process of their own; a scenario's attackers begin together once all their
// processes have started, and its figures count from then. The scenarios: slow readers, idle
// connections, stalled frames, deep documents, adapter names, polling clients, unread polls (64
// connections pipelining polls of megabytes on the large plant's adapter without reading), wide
// documents (eight pipelined 8 MiB documents of millions of values, then eight just within the
// bound on a command's values, which the service decodes), a session flood (4 connections
// starting 200,000 sessions each) and a log flood (each log line a client can cause, over and
// over, from many connections); and with no attacker, a user's largest start beside its own Get
// or target search on another connection ("own-work-then-largest-start", printed per start;
// goal: each answered within 0.5 s). For each the benchmark prints the service's peak resident
// memory, its CPU share while the attack runs and 2-3 s after it ends, the well-behaved
// client's worst reply time, the resident memory 10 s after the attackers leave, and the log
// lines the service wrote per second from the start to then (with the most in any one second).
// Goals: peak under 200 MB, under 5 % of a core 2 s after the end, worst reply under 250 ms,
// memory back within 20 MB of the start, at most 5 log lines per second. A scenario whose
// service passes 1.5 GB is ended there; a service that is not back where it began 30 s after
// a scenario is started anew for the next. Needs root and network namespaces; says so and exits
// 77 without them. Run some scenarios with their names as the arguments ("slow-readers", ...).
//
// Then the same service under several users at once: 2, 4 and 8 users (uids of their own in
// nogroup, one process each) send Gets to silent devices at the bound on commands in flight,
// polls of about 0.7 MB or of about 4 MB left unread, such polls read one byte a second, or
// documents just under the bound on a command's values. Two observing clients, root and a user
// who is no attacker, each go through a session's start, polls, health, the adapters and the
// session's stop, one command every 200 ms, and the benchmark prints their worst reply and p99
// per scenario beside the service's peak memory and its memory 10 s after the attackers left,
// and a table of all of them at the end. Goals: under 200 MB, within 20 MB of the start, every
// reply of the observing clients under 250 ms (CPU and log lines shown, not judged). Names like
// "silent-gets-x4" run one of them, "silent-gets" all three sizes, "several-users" all. Beside
// readers that take each large reply just in time ("large-snapshot-readers-x4": 4 users, each
// with 4 connections polling about 8 MB from their session's start and reading each reply whole
// 8 s after its poll), the observers poll the newest 1 MB or so of the large plant's adapter's
// events instead, 200 ms after each reply, and a reply that leaves out events counts as failed.
// Their replies of more than 2 MB (events that came since their last poll) are timed apart.
// Their session keeps that adapter monitored and its events held, so there the memory is judged
// 3 s after they left too, as it is beside observers that send the largest starts, whose decodes
// take tens of megabytes every 2.5 s.
//
// Last, many users each hold as many connections as one user may (64) with sixteen commands in
// flight on each for 30 s, reading every reply and sending the next at once: Gets to silent
// devices, 1,024 per user, most of which wait for a place among the device commands the service
// runs at once (3, 6, 8 and 12 users: "queued-gets-x8"), and floods of adapter lists, health
// checks, documents of 64 KiB holding 21,800 empty arrays or 5,900 unknown members, and Gets to
// a device that answers (4, 8 and 15 users: "list-flood-x15", "health-flood-x4",
// "empty-arrays-flood-x8", "unknown-members-flood-x15", "live-gets-flood-x8"). Beside them,
// root and a user who is no attacker each do what the application does on its one connection:
// a session polled 200 ms after each reply, health checks and adapter lists each 200 ms after
// their last reply, and with the queued Gets a Get to a device that answers 3 s after the last.
// Each attacker reports its counts through a pipe. Per scenario the benchmark prints the peak
// memory, the observers' worst health check, adapter list and poll, their worst Get, and the
// commands served per attacking user (answered, less those the service answered as not started
// for want of a place, which are counted apart) with the most over the least, and a table of
// them at the end. Goals: under 200 MB, within 20 MB of the start, the observers' health, list
// and poll under 250 ms, their Gets under 1 s, and the Gets served per attacking user within a
// factor of two of each other. The service runs these with the installed unit's 8,192
// descriptors: fifteen users' 960 connections and its own do not fit in systemd's default.
// Beside them, 15 users flood the service with documents of 4,096 bytes, the largest it decodes
// on its own thread ("small-documents-flood-x15"), and 8 and 15 users with documents of 64 KiB,
// reconnecting when dropped, while root sends the application's largest start (3.4 MB) and the
// other user one of 0.2 MB every 2.5 s, on their one connection: goal, none of them dropped
// ("large-documents-flood-x8"). QUILLMONT_BENCH_ATTACKER_NICE=19 runs the attackers at that
// niceness. "queued-gets" runs its four sizes, "floods" all eighteen floods.
//
// "shares" runs the scenarios in which one of the service's bounds once ranked users its own
// way, so that one user lost what was its due: 10 users each trickling one lone document of
// 3.1 MB (or of 3.3 MB, beginning again when dropped) while both observers send 3.4 MB starts
// that must not be dropped; 100 users each keeping 16 health checks or documents of 1,024 bytes
// in flight on one connection while the observers use two; 15 users with 64 connections each on
// the 250-device plant, leaving 4 polls unread and trickling documents of 97,000 bytes (memory),
// or polling that plant from the start and reading at once, at nice 19; and beside the
// observers' polls of about 1 MB, 8, 16 and 32 users reading 8 MB replies just in time, or 15
// users each holding a few bytes of the shared reply room. Last of them, beside those polls, 64
// such readers ("large-snapshot-readers-x64") and 64 and 250 users who poll 8 MB once and then
// stay connected and idle ("one-poll-then-idle-x250"); and 250 users each keeping 16 health
// checks in flight on one connection, un-niced and at nice 19
// ("one-connection-health-x250-nice19"); and 15 users each opening 4 connections every 2 s,
// sending a target search of 2 MB on each and closing them 0.3 s later, while the observers
// send 3.4 MB starts ("searches-then-leave-x15": under 200 MB, the starts within 2.5 s). Beside
// those starts too, 3 users each running one target search of 2 MB on one connection
// ("one-wide-search-x3"), and 6 users each with 64 connections, a target search padded to
// 262 KB on each ("padded-searches-x6"), and 10 users each sending documents of 8 MB in steps
// of 64 KiB every 450 ms on 4 connections, just quick enough not to be dropped for standing
// still ("stepped-large-documents-x10"): the starts answered within 2.5 s, none dropped. And 20
// and 60 users each idle on one connection once a health check was answered ("idle-users-x60")
// while root's session runs with the application's largest options and root's other connection
// sends one Get to a silent device after another: root's health, list and poll under 250 ms,
// every Get answered by the service.
//
// Memory the service counts where it is allocated, with the count's peak printed beside the
// resident memory (the service reports it on SIGUSR1): one user with 24 target searches whose
// observed device has 499,000 DNS servers ("wide-target-searches"), Gets padded to 8.3 MB on
// three connections and pipelined on one ("padded-gets"), refusals that would quote 7 MB
// ("echoed-texts"), and 15 users with 64 connections each sending 20,000 health checks they
// never read ("unread-health-x15"), all four as "memory"; waiting commands are
// "queued-gets-x12".
//
// "few-silent-gets-x260" (in "queued-gets"): 260 users each keep 4 Gets to silent devices in
// flight on one connection, more than the service runs at once in all, while root sends a Get,
// a Signal, a rename and the name's restore to a device that answers, one at a time, 1 s after
// each reply: goal, at most one in ten of them answered as not started.
//
// "gets-at-once" (x1, x2, x3): root alone, then root beside one and two member users, each sending
// 384 Gets to silent devices at once (24 connections of 16), each timed against the client's own
// limit (7 s), no other client watching. Goals: none answered after that limit, none sent to the
// wire after it, none answered busy but past the places that users running many may hold in all
// (960 of 1,024). Each user's line says when its Gets were answered, which shows how fast they
// were placed.
//
// "admission" runs, beside the whole of what the application asks of the service (root and the
// other user each send a start of 3.4 MB every 2.5 s, poll every 200 ms, ask for health and the
// adapters every 200 ms, send a Get to a device that answers every 3 s, and stop and start their
// session every 5 s), the shapes in which work admitted together, clients that leave, a client's
// own unread replies or many users held those up; what each attacker sends, and how fast, is in
// its description: 4 and 15 users each sending a target search of 2 MB but its last byte, then
// all last bytes at once, each search sent again once answered ("admission-barrier-searches-x4");
// 15 users each opening 4 connections every 2 s with such a search on each, closed 0.1 s or
// 0.3 s later; 4 users each sending an adapter listing and 7.9 MB of a frame of 8 MB, leaving the
// listing's reply unread, then one byte more; one user's Get padded to 8 KiB kept running while
// four others each send a whole Get padded to 8 MB; 6 users x 64 connections with padded target
// searches, 10 users' documents of 8 MB in steps of 64 KiB every 450 ms, 10 users' lone
// documents of 3.3 MB begun again when dropped, 64 and 250 users polling 8 MB once then idle, 250
// one-connection users with 16 health checks in flight; and 30 users x 2 connections x 16 Gets to
// silent devices while the other user keeps 16 in flight on a connection of its own. Goals: peak
// resident memory and the service's own count under 200 MB, within 20 MB of the start 10 s
// after; both users' starts answered within 2.5 s, none dropped or timed out; their health,
// list, poll and stop under 250 ms and their Gets to the live device under 1 s, each timed from
// when nothing of the client's own is ahead of it on its connection (those sent while its own
// start is in flight are shown apart, and only their failures count); the other user never
// answered busy. "admission-one-idle-user-x1" shows what the observers see of their own work. A
// table of them closes the run.

#include "WideCommandDocuments.hpp"
#include "lab/LabPlant.hpp"
#include "support/ProcessFootprint.hpp"

#include "client/VantorelClient.hpp"
#include "client/VantorelRequestTimeouts.hpp"
#include "listener/VantorelListener.hpp"
#include "protocol/VantorelCodec.hpp"
#include "protocol/VantorelFrame.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace profinet {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The attackers' identity: nobody, whose primary group nogroup the service is told to serve.
constexpr uid_t attackerUser = 65534;
constexpr gid_t attackerGroup = 65534;
constexpr const char* serviceGroup = "nogroup";

// The several-users attackers are uids 61001 to 61260, the observing user 61900, all of them
// in nogroup: the service serves them as members of its group, each with budgets of its own.
// They need no entry in the user database: the service knows its peers by their credentials.
constexpr uid_t firstSeveralUsersAttacker = 61001;
constexpr uid_t observingUser = 61900;

// systemd's descriptor limit for a service that names none, and the installed unit's
// LimitNOFILE: a descriptor per connection of the 1,024 the service admits, besides its own.
constexpr rlim_t defaultDescriptorLimit = 1024;
constexpr rlim_t unitDescriptorLimit = 8192;

// What the observing clients of the several-users scenarios do (runObserver,
// runApplicationObserver).
enum class ObserverLoop {
    /// A session's start, polls, health, the adapters and the stop, one command every 200 ms.
    cycle,
    /// The application's loop: one session polled 200 ms after each reply, health checks and
    /// adapter lists beside it, all on one connection.
    application,
    /// The same with a Get to a device that answers every 3 s.
    applicationWithGets,
    /// The application's loop with a start of the application's largest kind every 2.5 s:
    /// root's with every VLAN and 65,536 single-host subnets (3.4 MB), the other user's of 0.2 MB.
    applicationWithLargeStarts,
    /// The same with both users' starts of 3.4 MB.
    applicationWithLargestStarts,
    /// The application's loop over two connections: the session's polls on one, the health
    /// checks and adapter lists on the other.
    applicationOnTwoConnections,
    /// Polls of about 1 MB on the large plant's adapter, 200 ms after each reply; one that
    /// leaves out events it should hold counts as failed.
    largePolls,
    /// The application's loop, and root's device commands one at a time to a device that
    /// answers, 1 s after each reply: a Get, a Signal, a rename and the name's restore.
    applicationWithLoneDeviceCommands,
    /// The application's loop, root's session started with the application's largest options
    /// (every VLAN and 65,536 single-host subnets), and on root's second connection one Get to
    /// a silent device after another.
    applicationWithLargestSession,
    /// The whole of what the application asks of the service beside its loop: both users' starts
    /// of the application's largest kind (3.4 MB) every 2.5 s, a Get to a device that answers
    /// every 3 s, and the session stopped and started again every 5 s.
    wholeApplication,
    /// The same, and the other user keeps 16 Gets to silent devices in flight on a second
    /// connection, fewer than its equal part of the places.
    wholeApplicationWithSilentGets,
};

// Whether the observers go through the whole of what the application asks, each with its goal.
bool isWholeApplication(ObserverLoop loop) {
    return loop == ObserverLoop::wholeApplication ||
           loop == ObserverLoop::wholeApplicationWithSilentGets;
}

// Whether the observers send starts of the application's largest kind, which have a goal of
// their own: read whole, never dropped.
bool sendsLargeStarts(ObserverLoop loop) {
    return loop == ObserverLoop::applicationWithLargeStarts ||
           loop == ObserverLoop::applicationWithLargestStarts || isWholeApplication(loop);
}

// Whether the observers send Gets to a device that answers, which have a goal of their own.
bool sendsLiveGets(ObserverLoop loop) {
    return loop == ObserverLoop::applicationWithGets || isWholeApplication(loop);
}

// The application's loops by the name an observing process is started with.
constexpr std::pair<ObserverLoop, const char*> applicationLoopNames[] = {
    {ObserverLoop::application, "without-gets"},
    {ObserverLoop::applicationWithGets, "with-gets"},
    {ObserverLoop::applicationWithLargeStarts, "with-large-starts"},
    {ObserverLoop::applicationWithLargestStarts, "with-largest-starts"},
    {ObserverLoop::applicationOnTwoConnections, "on-two-connections"},
    {ObserverLoop::applicationWithLoneDeviceCommands, "with-lone-device-commands"},
    {ObserverLoop::applicationWithLargestSession, "with-largest-session"},
    {ObserverLoop::wholeApplication, "whole-application"},
    {ObserverLoop::wholeApplicationWithSilentGets, "whole-application-with-silent-gets"},
};

// ---- measuring the service ------------------------------------------------------------------

double residentMegabytes(pid_t process) {
    return static_cast<double>(profinet::testing::residentKilobytes(process)) / 1024.0;
}

using profinet::testing::cpuSeconds;

// Samples the service's resident memory every 20 ms; the peak since the last reset.
class MemoryWatch {
public:
    explicit MemoryWatch(pid_t service) : service(service), thread([this] { run(); }) {}
    ~MemoryWatch() {
        running = false;
        thread.join();
    }
    void reset() {
        std::lock_guard lock(mutex);
        peak = 0;
    }
    double peakMegabytes() {
        std::lock_guard lock(mutex);
        return peak;
    }

private:
    void run() {
        while (running) {
            const double now = residentMegabytes(service);
            {
                std::lock_guard lock(mutex);
                peak = std::max(peak, now);
            }
            std::this_thread::sleep_for(20ms);
        }
    }
    pid_t service;
    std::mutex mutex;
    double peak = 0;
    std::atomic<bool> running{true};
    std::thread thread;
};

// The service's log (its standard error) line by line: when each line came, and its kind (the
// text with its numbers taken out), so that a scenario can count what it made the service
// write. Ends when the service has ended and the pipe is closed.
class LogWatch {
public:
    explicit LogWatch(int descriptor) : descriptor(descriptor), thread([this] { run(); }) {}
    ~LogWatch() {
        thread.join();
        ::close(descriptor);
    }

    struct Figures {
        std::size_t lines = 0;
        double perSecond = 0;
        std::size_t mostInOneSecond = 0;
        /// The most frequent kinds, most frequent first: count and text.
        std::vector<std::pair<std::size_t, std::string>> kinds;
    };

    Figures between(Clock::time_point from, Clock::time_point to) {
        std::lock_guard lock(mutex);
        Figures figures;
        const auto first = std::lower_bound(times.begin(), times.end(), from);
        const auto last = std::lower_bound(first, times.end(), to);
        figures.lines = static_cast<std::size_t>(last - first);
        figures.perSecond = static_cast<double>(figures.lines) /
                            std::max(std::chrono::duration<double>(to - from).count(), 1.0);
        // The busiest second: any window of one second, not only whole seconds from the start.
        for (auto begin = first, end = first; end != last; ++end) {
            while (*end - *begin >= 1s) {
                ++begin;
            }
            figures.mostInOneSecond =
                std::max(figures.mostInOneSecond, static_cast<std::size_t>(end - begin + 1));
        }
        std::map<uint32_t, std::size_t> counts;
        for (auto index = first - times.begin(); index < last - times.begin(); ++index) {
            ++counts[kindOfLine[static_cast<std::size_t>(index)]];
        }
        for (const auto& [kind, count] : counts) {
            figures.kinds.emplace_back(count, kindTexts[kind]);
        }
        std::sort(figures.kinds.begin(), figures.kinds.end(), std::greater<>());
        return figures;
    }

private:
    void run() {
        std::array<char, 65536> buffer{};
        std::string partial;
        while (true) {
            const auto length = ::read(descriptor, buffer.data(), buffer.size());
            if (length < 0 && errno == EINTR) {
                continue;
            }
            if (length <= 0) {
                return;
            }
            const auto now = Clock::now();
            partial.append(buffer.data(), static_cast<std::size_t>(length));
            std::size_t begin = 0;
            std::lock_guard lock(mutex);
            for (auto end = partial.find('\n'); end != std::string::npos;
                 begin = end + 1, end = partial.find('\n', begin)) {
                std::string kind;
                for (std::size_t index = begin; index < end; ++index) {
                    const bool digit = std::isdigit(static_cast<unsigned char>(partial[index]));
                    if (!digit) {
                        kind += partial[index];
                    } else if (kind.empty() || kind.back() != '#') {
                        kind += '#';
                    }
                }
                const auto [found, added] =
                    kindIndex.try_emplace(kind, static_cast<uint32_t>(kindTexts.size()));
                if (added) {
                    kindTexts.push_back(kind);
                }
                times.push_back(now);
                kindOfLine.push_back(found->second);
                const std::string_view line(partial.data() + begin, end - begin);
                if (line.find(memoryReport) != std::string_view::npos) {
                    memoryReports.emplace_back(line);
                }
            }
            partial.erase(0, begin);
        }
    }

public:
    /// The peak of the service's own count of its memory for clients (MiB) since the last
    /// report, which the service writes on SIGUSR1 and then starts anew; none when no report
    /// came within a second.
    std::optional<double> trackedPeak(pid_t service) {
        // An earlier build (QUILLMONT_BENCH_VANTOREL) that does not catch the signal would end.
        if (!catchesSignal(service, SIGUSR1)) {
            return std::nullopt;
        }
        std::size_t seen = 0;
        {
            std::lock_guard lock(mutex);
            seen = memoryReports.size();
        }
        ::kill(service, SIGUSR1);
        const auto deadline = Clock::now() + 1s;
        while (Clock::now() < deadline) {
            {
                std::lock_guard lock(mutex);
                if (memoryReports.size() > seen) {
                    const auto& line = memoryReports.back();
                    const auto most = line.find("at most ");
                    return most == std::string::npos
                               ? std::nullopt
                               : std::optional(std::atof(line.c_str() + most + 8));
                }
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

private:
    static constexpr std::string_view memoryReport = "Memory for clients' work";

    /// Whether the process has a handler for `signal` (the "SigCgt" mask of its status).
    static bool catchesSignal(pid_t process, int signal) {
        std::ifstream status("/proc/" + std::to_string(process) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.starts_with("SigCgt:")) {
                const auto mask = std::stoull(line.substr(7), nullptr, 16);
                return (mask >> (signal - 1) & 1) != 0;
            }
        }
        return false;
    }

    int descriptor;
    std::mutex mutex;
    std::vector<std::string> memoryReports;
    std::vector<Clock::time_point> times;
    std::vector<uint32_t> kindOfLine;
    std::map<std::string, uint32_t> kindIndex;
    std::vector<std::string> kindTexts;
    std::thread thread;
};

// ---- the well-behaved client ----------------------------------------------------------------

// Root's client, polling the plant's adapter every 200 ms as the application does; keeps the
// worst reply time since the last reset.
class WellBehavedClient {
public:
    WellBehavedClient(const std::string& path, std::string adapter)
        : client(context.get_executor(), path), adapter(std::move(adapter)),
          ioThread([this] { context.run(); }) {
        perform(VantorelCommand::startMonitoring(this->adapter));
        pollThread = std::thread([this] { poll(); });
    }
    ~WellBehavedClient() {
        running = false;
        pollThread.join();
        work.reset();
        context.stop();
        ioThread.join();
    }
    void reset() {
        std::lock_guard lock(mutex);
        worst = 0ms;
        failures = 0;
    }
    std::chrono::milliseconds worstReply() {
        std::lock_guard lock(mutex);
        return worst;
    }
    int failedReplies() {
        std::lock_guard lock(mutex);
        return failures;
    }

private:
    VantorelClientResult perform(VantorelCommand command) {
        std::promise<VantorelClientResult> promise;
        client.perform(std::move(command), [&promise](VantorelClientResult result) {
            promise.set_value(std::move(result));
        });
        return promise.get_future().get();
    }
    void poll() {
        uint64_t after = 0;
        while (running) {
            const auto start = Clock::now();
            const auto result = perform(VantorelCommand::pollEvents(adapter, after));
            const auto took =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
            const bool failed = !result || result->status != VantorelReplyStatus::ok;
            {
                std::lock_guard lock(mutex);
                worst = std::max(worst, took);
                if (failed) {
                    ++failures;
                }
            }
            if (failed) {
                // A timeout with nothing heard ends the client's connection, and its session
                // with it: start the session again, as the application does, so that one
                // scenario's failures do not go on into the next.
                perform(VantorelCommand::startMonitoring(adapter));
                after = 0;
            } else {
                for (const auto& event : result->events) {
                    after = event.sequence;
                }
            }
            std::this_thread::sleep_for(200ms);
        }
    }

    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    VantorelClient client;
    std::string adapter;
    std::mutex mutex;
    std::chrono::milliseconds worst{0};
    int failures = 0;
    std::atomic<bool> running{true};
    std::thread ioThread;
    std::thread pollThread;
};

// ---- the attackers (in a process of their own, as nobody) ----------------------------------

std::atomic<bool> stopAttack{false};

// Where an attacker says it is ready (the write end of a pipe all attackers share) and waits
// for the others before its attack (the read end of another, which the benchmark closes to let
// all of them go at once). Started one after another, 250 attacking processes took both cores
// for three seconds while the service had a tenth of one, and the observers measured that
// rather than the attack.
constexpr int readyDescriptor = 4;
constexpr int gateDescriptor = 5;

void waitAtTheGate() {
    [[maybe_unused]] const auto written = ::write(readyDescriptor, "r", 1);
    ::close(readyDescriptor);
    char ignored = 0;
    while (::read(gateDescriptor, &ignored, 1) < 0 && errno == EINTR) {
    }
    ::close(gateDescriptor);
}

int connectTo(const std::string& path) {
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

std::vector<uint8_t> frameOf(uint64_t requestID, const VantorelCommand& command) {
    return encodeVantorelFrame(requestID, VantorelCodec::encode(command).value()).value();
}

void setNonBlocking(int descriptor) {
    ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) | O_NONBLOCK);
}

void sendAll(int descriptor, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        const auto written = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written <= 0) {
            return;
        }
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
}

void holdUntilStopped() {
    while (!stopAttack) {
        std::this_thread::sleep_for(50ms);
    }
}

// Ten clients that send polls and never read a reply; a client the service drops comes back.
void slowReaders(const std::string& path, const std::string& adapter) {
    constexpr int count = 10;
    std::vector<int> sockets(count, -1);
    const auto poll = frameOf(2, VantorelCommand::pollEvents(adapter, 0));
    std::vector<uint8_t> polls;
    for (int index = 0; index < 64; ++index) {
        polls.insert(polls.end(), poll.begin(), poll.end());
    }
    while (!stopAttack) {
        for (auto& descriptor : sockets) {
            if (descriptor < 0) {
                descriptor = connectTo(path);
                if (descriptor < 0) {
                    continue;
                }
                sendAll(descriptor, frameOf(1, VantorelCommand::startMonitoring(adapter)));
                setNonBlocking(descriptor);
            }
            if (::send(descriptor, polls.data(), polls.size(), MSG_NOSIGNAL) < 0 &&
                errno != EAGAIN) {
                ::close(descriptor);
                descriptor = -1;
            }
        }
        std::this_thread::sleep_for(5ms);
    }
}

// 1,100 connections that send nothing.
void idleConnections(const std::string& path) {
    std::vector<int> sockets;
    for (int index = 0; index < 1100 && !stopAttack; ++index) {
        if (const int descriptor = connectTo(path); descriptor >= 0) {
            sockets.push_back(descriptor);
        }
    }
    holdUntilStopped();
}

// A frame's header announcing `length` bytes of payload, followed by `sent` of them.
std::vector<uint8_t> unfinishedFrame(uint32_t length, std::size_t sent) {
    const std::array<uint8_t, VantorelFrame::headerSize> header = {0x56,
                                                                   0x4E,
                                                                   0x54,
                                                                   0x52,
                                                                   uint8_t(length >> 24),
                                                                   uint8_t(length >> 16),
                                                                   uint8_t(length >> 8),
                                                                   uint8_t(length),
                                                                   0,
                                                                   0,
                                                                   0,
                                                                   0,
                                                                   0,
                                                                   0,
                                                                   0,
                                                                   1};
    std::vector<uint8_t> frame(VantorelFrame::headerSize + sent, ' ');
    std::copy(header.begin(), header.end(), frame.begin());
    return frame;
}

// Fifty clients, each sending all but the last byte of a frame of 8 MiB, then nothing.
void stalledFrames(const std::string& path) {
    const auto frame =
        unfinishedFrame(VantorelFrame::maximumPayloadSize, VantorelFrame::maximumPayloadSize - 1);
    struct Sender {
        int descriptor;
        std::size_t sent = 0;
    };
    std::vector<Sender> senders;
    for (int index = 0; index < 50; ++index) {
        if (const int descriptor = connectTo(path); descriptor >= 0) {
            setNonBlocking(descriptor);
            senders.push_back({descriptor});
        }
    }
    while (!stopAttack) {
        bool pending = false;
        for (auto& sender : senders) {
            if (sender.descriptor < 0 || sender.sent == frame.size()) {
                continue;
            }
            const auto written = ::send(sender.descriptor, frame.data() + sender.sent,
                                        frame.size() - sender.sent, MSG_NOSIGNAL);
            if (written > 0) {
                sender.sent += static_cast<std::size_t>(written);
            } else if (errno != EAGAIN) {
                sender.descriptor = -1; // dropped by the service; its socket stays open
            }
            pending = pending || (sender.descriptor >= 0 && sender.sent < frame.size());
        }
        if (!pending) {
            holdUntilStopped();
        }
        std::this_thread::sleep_for(1ms);
    }
}

// Sixteen documents of 8 MiB nested arrays (4 million levels) on one connection, pipelined.
void deepDocuments(const std::string& path) {
    const int descriptor = connectTo(path);
    if (descriptor < 0) {
        return;
    }
    const std::size_t levels = VantorelFrame::maximumPayloadSize / 2;
    const std::string document = std::string(levels, '[') + std::string(levels, ']');
    std::thread reader([descriptor] {
        std::array<uint8_t, 4096> buffer{};
        while (::recv(descriptor, buffer.data(), buffer.size(), 0) > 0) {
        }
    });
    for (uint64_t id = 1; id <= 16 && !stopAttack; ++id) {
        sendAll(descriptor, encodeVantorelFrame(id, document).value());
    }
    holdUntilStopped();
    ::shutdown(descriptor, SHUT_RDWR);
    reader.join();
}

// 200,000 monitoring starts on one connection for adapters that do not exist (named after the
// prefix), sixteen at a time; ends when all are answered. Answers how many were.
uint64_t startSessions(const std::string& path, const std::string& prefix) {
    const int descriptor = connectTo(path);
    if (descriptor < 0) {
        return 0;
    }
    constexpr uint64_t total = 200'000;
    uint64_t sent = 0;
    uint64_t answered = 0;
    VantorelFrameReader reader;
    std::array<uint8_t, 65536> buffer{};
    while (answered < total && !stopAttack) {
        std::vector<uint8_t> batch;
        while (sent < total && sent - answered < 16) {
            ++sent;
            char name[16];
            std::snprintf(name, sizeof name, "%s%07llu", prefix.c_str(),
                          static_cast<unsigned long long>(sent));
            const auto frame = frameOf(sent, VantorelCommand::startMonitoring(name));
            batch.insert(batch.end(), frame.begin(), frame.end());
        }
        sendAll(descriptor, batch);
        const auto length = ::recv(descriptor, buffer.data(), buffer.size(), 0);
        if (length <= 0) {
            break;
        }
        reader.append(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
        while (true) {
            auto next = reader.next();
            if (!next || !*next) {
                break;
            }
            ++answered;
        }
    }
    ::close(descriptor);
    return answered;
}

void adapterNames(const std::string& path) {
    const auto answered = startSessions(path, "hx");
    std::printf("    (%llu of 200000 starts answered)\n",
                static_cast<unsigned long long>(answered));
    std::fflush(stdout);
}

// Four connections of the same user, each starting 200,000 sessions of its own at once.
void sessionFlood(const std::string& path) {
    std::array<std::atomic<uint64_t>, 4> answered{};
    std::vector<std::thread> connections;
    for (std::size_t index = 0; index < answered.size(); ++index) {
        connections.emplace_back([&path, &answered, index] {
            answered[index] = startSessions(path, "hf" + std::to_string(index));
        });
    }
    for (auto& connection : connections) {
        connection.join();
    }
    std::printf("    (starts answered per connection: %llu, %llu, %llu, %llu of 200000)\n",
                static_cast<unsigned long long>(answered[0].load()),
                static_cast<unsigned long long>(answered[1].load()),
                static_cast<unsigned long long>(answered[2].load()),
                static_cast<unsigned long long>(answered[3].load()));
    std::fflush(stdout);
}

// Reads until the reply with the identifier is in; its payload's size, nothing when the
// connection ended first.
std::optional<std::size_t> awaitReply(int descriptor, VantorelFrameReader& reader,
                                      uint64_t requestID) {
    std::array<uint8_t, 65536> buffer{};
    while (!stopAttack) {
        while (true) {
            auto next = reader.next();
            if (!next) {
                return std::nullopt;
            }
            if (!*next) {
                break;
            }
            if ((*next)->requestID == requestID) {
                return (*next)->payload.size();
            }
        }
        const auto length = ::recv(descriptor, buffer.data(), buffer.size(), 0);
        if (length <= 0) {
            return std::nullopt;
        }
        reader.append(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
    }
    return std::nullopt;
}

// One connection whose health check is answered, then idle: a user the service knows of.
void idleUser(const std::string& path) {
    const int descriptor = connectTo(path);
    if (descriptor >= 0) {
        sendAll(descriptor, frameOf(1, VantorelCommand::health()));
        VantorelFrameReader reader;
        awaitReply(descriptor, reader, 1);
    }
    holdUntilStopped();
}

// Connections that monitor the adapter and read until a poll from their start brings `wanted`
// bytes (or the wait is over): their sockets, non-blocking, and the size of that poll's reply.
std::pair<std::vector<int>, std::size_t> monitoringConnections(const std::string& path,
                                                               const std::string& adapter,
                                                               int count, std::size_t wanted,
                                                               std::chrono::seconds longest) {
    std::vector<int> started;
    for (int index = 0; index < count; ++index) {
        if (const int descriptor = connectTo(path); descriptor >= 0) {
            sendAll(descriptor, frameOf(1, VantorelCommand::startMonitoring(adapter)));
            started.push_back(descriptor);
        }
    }
    std::vector<int> sockets;
    for (const int descriptor : started) {
        VantorelFrameReader reader;
        if (awaitReply(descriptor, reader, 1)) {
            sockets.push_back(descriptor);
        } else {
            ::close(descriptor);
        }
    }
    std::size_t replyBytes = 0;
    VantorelFrameReader reader;
    const auto until = Clock::now() + longest;
    for (uint64_t id = 2; !sockets.empty() && !stopAttack && Clock::now() < until; ++id) {
        sendAll(sockets.front(), frameOf(id, VantorelCommand::pollEvents(adapter, 0)));
        replyBytes = awaitReply(sockets.front(), reader, id).value_or(0);
        if (replyBytes >= wanted) {
            break;
        }
        std::this_thread::sleep_for(500ms);
    }
    for (const int descriptor : sockets) {
        setNonBlocking(descriptor);
    }
    return {sockets, replyBytes};
}

// Pipelines polls from the first event on every connection and never reads, until stopped;
// answers when each connection was dropped by the service (nothing for one that was not).
std::vector<std::optional<Clock::time_point>> pollUnread(std::vector<int> sockets,
                                                         const std::string& adapter) {
    std::vector<uint8_t> polls;
    for (uint64_t id = 100; id < 116; ++id) {
        const auto poll = frameOf(id, VantorelCommand::pollEvents(adapter, 0));
        polls.insert(polls.end(), poll.begin(), poll.end());
    }
    std::vector<std::optional<Clock::time_point>> dropped(sockets.size());
    while (!stopAttack) {
        for (std::size_t index = 0; index < sockets.size(); ++index) {
            if (dropped[index]) {
                continue;
            }
            if (::send(sockets[index], polls.data(), polls.size(), MSG_NOSIGNAL) < 0 &&
                errno != EAGAIN) {
                dropped[index] = Clock::now();
            }
        }
        std::this_thread::sleep_for(5ms);
    }
    for (const int descriptor : sockets) {
        ::close(descriptor);
    }
    return dropped;
}

// As many connections as one user may hold, on the adapter of the large plant: each starts
// monitoring, and once a poll from the start brings megabytes, all pipeline such polls and
// never read a reply.
void unreadPolls(const std::string& path, const std::string& largeAdapter) {
    auto [sockets, replyBytes] = monitoringConnections(path, largeAdapter, 64, 4'000'000, 20s);
    std::printf("    (%zu connections monitoring %s; poll replies of %.1f MB)\n", sockets.size(),
                largeAdapter.c_str(), static_cast<double>(replyBytes) / 1e6);
    std::fflush(stdout);
    pollUnread(std::move(sockets), largeAdapter);
}

// Sixteen documents of 8 MiB on one connection, pipelined: valid commands (health) with a member
// the service ignores, an array of 4.2 million zeros or of 2.8 million empty objects in turn,
// then arrays of zeros or empty objects just within the service's bound on a command's values
// (padded with blanks to 8 MiB), which the service decodes.
void wideDocuments(const std::string& path) {
    const int descriptor = connectTo(path);
    if (descriptor < 0) {
        return;
    }
    const auto wide = [](std::string_view value) {
        std::string document = R"({"health":{},"x":[)" + std::string(value);
        while (document.size() + 1 + value.size() + 2 <= VantorelFrame::maximumPayloadSize) {
            document += ',';
            document += value;
        }
        return document + "]}";
    };
    // The outer object, "health" and its object, the comma after it and the array: four values
    // besides the array's elements and the commas between them.
    constexpr std::size_t values = VantorelCodec::maximumCommandValues;
    const std::string documents[] = {wide("0"), wide("{}"),
                                     bench::wideArrayCommand("0", values - 4),
                                     bench::wideArrayCommand("{}", (values - 4) / 2)};
    constexpr int count = 16;
    std::atomic<int> answered{0};
    std::atomic<double> lastAnswer{0};
    const auto start = Clock::now();
    std::thread reader([&] {
        VantorelFrameReader frames;
        std::array<uint8_t, 65536> buffer{};
        while (answered < count) {
            const auto length = ::recv(descriptor, buffer.data(), buffer.size(), 0);
            if (length <= 0) {
                return;
            }
            frames.append(
                std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
            while (true) {
                auto next = frames.next();
                if (!next || !*next) {
                    break;
                }
                ++answered;
                lastAnswer = std::chrono::duration<double>(Clock::now() - start).count();
            }
        }
    });
    for (uint64_t id = 1; id <= count && !stopAttack; ++id) {
        sendAll(descriptor,
                encodeVantorelFrame(id, documents[id % 2 + (id > count / 2 ? 2 : 0)]).value());
    }
    while (answered < count && !stopAttack) {
        std::this_thread::sleep_for(10ms);
    }
    ::shutdown(descriptor, SHUT_RDWR);
    reader.join();
    ::close(descriptor);
    std::printf("    (%d of %d answered, the last %.2f s after the first was sent)\n",
                answered.load(), count, lastAnswer.load());
    std::fflush(stdout);
}

// True when the service has closed the connection.
bool closedByPeer(int descriptor) {
    std::array<uint8_t, 4096> buffer{};
    const auto length = ::recv(descriptor, buffer.data(), buffer.size(), MSG_DONTWAIT);
    return length == 0 || (length < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// Each kind of log line a client can cause, over and over, at once: unfinished frames that
// hold more than the bound for all of them, frames that stall, replies left unread until the
// service gives up, and connections that send one byte that is not the protocol's. A
// connection the service drops comes back at once.
void logFlood(const std::string& path, const std::string& largeAdapter) {
    std::atomic<uint64_t> unfinishedDrops{0};
    std::atomic<uint64_t> stallDrops{0};
    std::atomic<uint64_t> strangers{0};
    std::vector<std::thread> parts;
    // Six frames of 8 MiB sent all but their last kilobyte: together more than the 32 MiB the
    // service keeps for unfinished frames, so one of them is always being dropped.
    parts.emplace_back([&] {
        const auto frame = unfinishedFrame(VantorelFrame::maximumPayloadSize,
                                           VantorelFrame::maximumPayloadSize - 1024);
        struct Sender {
            int descriptor = -1;
            std::size_t sent = 0;
        };
        std::vector<Sender> senders(6);
        while (!stopAttack) {
            for (auto& sender : senders) {
                if (sender.descriptor < 0) {
                    sender = Sender{connectTo(path), 0};
                    if (sender.descriptor < 0) {
                        continue;
                    }
                    setNonBlocking(sender.descriptor);
                }
                bool dropped = false;
                if (sender.sent < frame.size()) {
                    const auto written = ::send(sender.descriptor, frame.data() + sender.sent,
                                                frame.size() - sender.sent, MSG_NOSIGNAL);
                    if (written > 0) {
                        sender.sent += static_cast<std::size_t>(written);
                    } else {
                        dropped = errno != EAGAIN;
                    }
                } else {
                    dropped = closedByPeer(sender.descriptor);
                }
                if (dropped) {
                    ::close(sender.descriptor);
                    sender.descriptor = -1;
                    ++unfinishedDrops;
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        for (const auto& sender : senders) {
            ::close(sender.descriptor);
        }
    });
    // Forty frames that stop after ten bytes of their payload: dropped after the stall timeout,
    // then sent again.
    parts.emplace_back([&] {
        const auto frame = unfinishedFrame(100, 10);
        std::vector<pollfd> waits(40, pollfd{-1, POLLIN, 0});
        while (!stopAttack) {
            for (auto& wait : waits) {
                if (wait.fd < 0 && (wait.fd = connectTo(path)) >= 0) {
                    sendAll(wait.fd, frame);
                }
            }
            if (::poll(waits.data(), waits.size(), 100) <= 0) {
                continue;
            }
            for (auto& wait : waits) {
                if (wait.fd >= 0 && wait.revents != 0 && closedByPeer(wait.fd)) {
                    ::close(wait.fd);
                    wait.fd = -1;
                    ++stallDrops;
                }
            }
        }
        for (const auto& wait : waits) {
            ::close(wait.fd);
        }
    });
    // Four connections leaving megabytes of poll replies unread until the service drops them.
    std::size_t unreadReplyBytes = 0;
    std::vector<std::optional<Clock::time_point>> unreadDrops;
    Clock::time_point unreadSince;
    parts.emplace_back([&] {
        auto [sockets, replyBytes] = monitoringConnections(path, largeAdapter, 4, 1'000'000, 10s);
        unreadReplyBytes = replyBytes;
        unreadSince = Clock::now();
        unreadDrops = pollUnread(std::move(sockets), largeAdapter);
    });
    // Strangers: one wrong byte per connection, as fast as connections are accepted.
    for (int thread = 0; thread < 2; ++thread) {
        parts.emplace_back([&] {
            while (!stopAttack) {
                if (const int descriptor = connectTo(path); descriptor >= 0) {
                    sendAll(descriptor, std::array<uint8_t, 1>{'X'});
                    ::close(descriptor);
                    ++strangers;
                }
            }
        });
    }
    for (auto& part : parts) {
        part.join();
    }
    std::string unread;
    for (const auto& drop : unreadDrops) {
        unread += drop ? std::to_string(
                             std::chrono::duration_cast<std::chrono::seconds>(*drop - unreadSince)
                                 .count()) +
                             " s"
                       : std::string("not dropped");
        unread += ", ";
    }
    std::printf("    (connections dropped for unfinished frames: %llu, for stalled frames: %llu; "
                "strangers: %llu; unread poll replies of %.1f MB, dropped after: %s)\n",
                static_cast<unsigned long long>(unfinishedDrops.load()),
                static_cast<unsigned long long>(stallDrops.load()),
                static_cast<unsigned long long>(strangers.load()),
                static_cast<double>(unreadReplyBytes) / 1e6,
                unread.empty() ? "none" : unread.substr(0, unread.size() - 2).c_str());
    std::fflush(stdout);
}

// As many clients as one user may hold, each polling as fast as its replies come.
void pollingClients(const std::string& path, const std::string& adapter) {
    struct Poller {
        int descriptor;
        uint64_t after = 0;
        uint64_t nextID = 2;
        VantorelFrameReader reader;
    };
    std::vector<Poller> pollers;
    for (int index = 0; index < 64; ++index) {
        if (const int descriptor = connectTo(path); descriptor >= 0) {
            sendAll(descriptor, frameOf(1, VantorelCommand::startMonitoring(adapter)));
            sendAll(descriptor, frameOf(2, VantorelCommand::pollEvents(adapter, 0)));
            pollers.push_back(Poller{descriptor, 0, 2, VantorelFrameReader()});
        }
    }
    std::vector<pollfd> waits;
    for (const auto& poller : pollers) {
        waits.push_back({poller.descriptor, POLLIN, 0});
    }
    std::array<uint8_t, 65536> buffer{};
    while (!stopAttack) {
        if (::poll(waits.data(), waits.size(), 100) <= 0) {
            continue;
        }
        for (std::size_t index = 0; index < pollers.size(); ++index) {
            if ((waits[index].revents & (POLLIN | POLLHUP)) == 0) {
                continue;
            }
            auto& poller = pollers[index];
            const auto length = ::recv(poller.descriptor, buffer.data(), buffer.size(), 0);
            if (length <= 0) {
                waits[index].fd = -1;
                continue;
            }
            poller.reader.append(
                std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
            while (true) {
                auto next = poller.reader.next();
                if (!next || !*next) {
                    break;
                }
                if ((*next)->requestID != poller.nextID) {
                    continue;
                }
                if (const auto reply = VantorelCodec::decode<VantorelReply>((*next)->payload)) {
                    for (const auto& event : reply->events) {
                        poller.after = event.sequence;
                    }
                }
                sendAll(poller.descriptor, frameOf(++poller.nextID, VantorelCommand::pollEvents(
                                                                        adapter, poller.after)));
            }
        }
    }
}

// ---- attacks of several users at once (each user in a process of its own) -------------------

// Whether the service has closed the connection, seen without reading what waits on it.
bool hungUp(int descriptor) {
    pollfd wait{descriptor, POLLRDHUP, 0};
    return ::poll(&wait, 1, 0) > 0 && (wait.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// "3 of 26 dropped, after 12-31 s" or "none of 26 dropped".
std::string dropsText(const std::vector<std::optional<Clock::time_point>>& dropped,
                      Clock::time_point since) {
    std::size_t count = 0;
    double first = 0;
    double last = 0;
    for (const auto& drop : dropped) {
        if (!drop) {
            continue;
        }
        const double after = std::chrono::duration<double>(*drop - since).count();
        first = count == 0 ? after : std::min(first, after);
        last = std::max(last, after);
        ++count;
    }
    char text[96];
    if (count == 0) {
        std::snprintf(text, sizeof text, "none of %zu dropped", dropped.size());
    } else {
        std::snprintf(text, sizeof text, "%zu of %zu dropped, after %.0f-%.0f s", count,
                      dropped.size(), first, last);
    }
    return text;
}

// Sixteen Gets in flight on each of 24 connections, each to a MAC no device has, so that each
// waits its DCP timeout; an answered Get is replaced at once. Sixteen is the most one
// connection may have running.
void silentGets(const std::string& path, const std::string& adapter) {
    constexpr int connections = 24;
    constexpr int inFlight = 16;
    struct Getter {
        int descriptor = -1;
        uint64_t nextID = 1;
        VantorelFrameReader reader;
    };
    const auto get = [&adapter](int connection, uint64_t id) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:00:00:ee:%02x:%02x", connection & 0xff,
                      static_cast<unsigned>(id & 0xff));
        return frameOf(id, VantorelCommand::getDevice(
                               ProfinetNetworkTargetCommand{adapter, mac, std::nullopt}));
    };
    std::vector<Getter> getters(connections);
    std::vector<pollfd> waits;
    for (int index = 0; index < connections; ++index) {
        auto& getter = getters[static_cast<std::size_t>(index)];
        getter.descriptor = connectTo(path);
        for (int request = 0; request < inFlight && getter.descriptor >= 0; ++request) {
            sendAll(getter.descriptor, get(index, getter.nextID++));
        }
        waits.push_back({getter.descriptor, POLLIN, 0});
    }
    const auto start = Clock::now();
    std::vector<std::optional<Clock::time_point>> dropped(getters.size());
    uint64_t answered = 0;
    std::array<uint8_t, 65536> buffer{};
    while (!stopAttack) {
        if (::poll(waits.data(), waits.size(), 100) <= 0) {
            continue;
        }
        for (std::size_t index = 0; index < getters.size(); ++index) {
            if (waits[index].fd < 0 || (waits[index].revents & (POLLIN | POLLHUP)) == 0) {
                continue;
            }
            auto& getter = getters[index];
            const auto length = ::recv(getter.descriptor, buffer.data(), buffer.size(), 0);
            if (length <= 0) {
                waits[index].fd = -1;
                dropped[index] = Clock::now();
                continue;
            }
            getter.reader.append(
                std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
            while (true) {
                auto next = getter.reader.next();
                if (!next || !*next) {
                    break;
                }
                ++answered;
                sendAll(getter.descriptor, get(static_cast<int>(index), getter.nextID++));
            }
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("    (user %u: %llu Gets answered, %.1f per second; %s)\n", ::getuid(),
                static_cast<unsigned long long>(answered),
                static_cast<double>(answered) / std::max(seconds, 1.0),
                dropsText(dropped, start).c_str());
    std::fflush(stdout);
}

// The encoded size of each event of a poll from the start, oldest first, with its sequence.
std::vector<std::pair<uint64_t, std::size_t>> eventSizes(const VantorelReply& reply) {
    std::vector<std::pair<uint64_t, std::size_t>> sizes;
    for (const auto& event : reply.events) {
        sizes.emplace_back(event.sequence, VantorelCodec::encode(event).value_or("").size());
    }
    return sizes;
}

// Monitoring connections of one user on the large plant's adapter, and the sequence after which
// a poll brings about `wanted` bytes: the newest events that reach it once a poll from the start
// brings megabytes (or 20 s have passed). Non-blocking sockets, nothing left to read on them.
struct PollingSetup {
    std::vector<int> sockets;
    uint64_t after = 0;
    std::size_t replyBytes = 0;
};

PollingSetup pollingSetup(const std::string& path, const std::string& adapter, int count,
                          std::size_t wanted) {
    auto [sockets, allBytes] = monitoringConnections(path, adapter, count, 4'000'000, 20s);
    PollingSetup setup{{}, 0, allBytes};
    if (sockets.empty()) {
        return setup;
    }
    // Blocking again for the two polls that find the sequence and measure its reply.
    const int first = sockets.front();
    ::fcntl(first, F_SETFL, ::fcntl(first, F_GETFL) & ~O_NONBLOCK);
    VantorelFrameReader reader;
    const auto pollFrom = [&](uint64_t id, uint64_t after) -> std::optional<VantorelFrame> {
        sendAll(first, frameOf(id, VantorelCommand::pollEvents(adapter, after)));
        std::array<uint8_t, 65536> buffer{};
        while (!stopAttack) {
            auto next = reader.next();
            if (!next) {
                return std::nullopt;
            }
            if (*next && (*next)->requestID == id) {
                return std::move(**next);
            }
            if (*next) {
                continue;
            }
            const auto length = ::recv(first, buffer.data(), buffer.size(), 0);
            if (length <= 0) {
                return std::nullopt;
            }
            reader.append(
                std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
        }
        return std::nullopt;
    };
    if (wanted < allBytes) {
        if (const auto frame = pollFrom(50, 0)) {
            if (const auto reply = VantorelCodec::decode<VantorelReply>(frame->payload)) {
                const auto sizes = eventSizes(*reply);
                std::size_t newest = 0;
                for (auto index = sizes.size(); index > 0; --index) {
                    newest += sizes[index - 1].second;
                    if (newest >= wanted) {
                        setup.after = index >= 2 ? sizes[index - 2].first : 0;
                        break;
                    }
                }
            }
        }
        if (const auto frame = pollFrom(51, setup.after)) {
            setup.replyBytes = frame->payload.size();
        }
    }
    setNonBlocking(first);
    setup.sockets = std::move(sockets);
    return setup;
}

// Three polls on every connection of this user from `after`, sent once.
void sendThreePolls(const std::vector<int>& sockets, const std::string& adapter, uint64_t after) {
    std::vector<uint8_t> polls;
    for (uint64_t id = 100; id < 103; ++id) {
        const auto poll = frameOf(id, VantorelCommand::pollEvents(adapter, after));
        polls.insert(polls.end(), poll.begin(), poll.end());
    }
    for (const int descriptor : sockets) {
        ::send(descriptor, polls.data(), polls.size(), MSG_NOSIGNAL);
    }
}

// 26 connections of this user on the large plant's adapter, each sending three polls whose
// replies are about `wanted` bytes, never reading them; a dropped connection stays away.
void unreadPollsOf(const std::string& path, const std::string& largeAdapter, std::size_t wanted) {
    auto setup = pollingSetup(path, largeAdapter, 26, wanted);
    const auto start = Clock::now();
    sendThreePolls(setup.sockets, largeAdapter, setup.after);
    std::vector<std::optional<Clock::time_point>> dropped(setup.sockets.size());
    while (!stopAttack) {
        for (std::size_t index = 0; index < setup.sockets.size(); ++index) {
            if (!dropped[index] && hungUp(setup.sockets[index])) {
                dropped[index] = Clock::now();
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    std::printf("    (user %u: %zu connections, polls of %.2f MB after event %llu left unread; "
                "%s)\n",
                ::getuid(), setup.sockets.size(), static_cast<double>(setup.replyBytes) / 1e6,
                static_cast<unsigned long long>(setup.after), dropsText(dropped, start).c_str());
    std::fflush(stdout);
    for (const int descriptor : setup.sockets) {
        ::close(descriptor);
    }
}

// 26 connections of this user, each sending three polls of about 0.7 MB and reading their
// replies one byte a second: each holds some 2 MB, well within its connection's own bound, and
// never stops reading.
void byteReaders(const std::string& path, const std::string& largeAdapter) {
    auto setup = pollingSetup(path, largeAdapter, 26, 700'000);
    const auto start = Clock::now();
    sendThreePolls(setup.sockets, largeAdapter, setup.after);
    std::vector<std::optional<Clock::time_point>> dropped(setup.sockets.size());
    uint64_t bytesRead = 0;
    for (auto second = start; !stopAttack; second += 1s) {
        for (std::size_t index = 0; index < setup.sockets.size(); ++index) {
            if (dropped[index]) {
                continue;
            }
            uint8_t byte = 0;
            const auto length = ::recv(setup.sockets[index], &byte, 1, MSG_DONTWAIT);
            if (length == 1) {
                ++bytesRead;
            } else if (length == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                dropped[index] = Clock::now();
            }
        }
        while (!stopAttack && Clock::now() < second + 1s) {
            std::this_thread::sleep_for(20ms);
        }
    }
    std::printf("    (user %u: %zu connections reading polls of %.2f MB after event %llu one byte "
                "a second, %llu bytes read; %s)\n",
                ::getuid(), setup.sockets.size(), static_cast<double>(setup.replyBytes) / 1e6,
                static_cast<unsigned long long>(setup.after),
                static_cast<unsigned long long>(bytesRead), dropsText(dropped, start).c_str());
    std::fflush(stdout);
    for (const int descriptor : setup.sockets) {
        ::close(descriptor);
    }
}

// A health command carrying an unknown member: an object of short members, just under the
// service's bound on a command's values (each member after the first is a comma, one value),
// about 6.5 MB. The service decodes it whole.
std::string nearBoundDocument() {
    // The top-level value, its object, "health"'s object, the comma after it and "x"'s object:
    // five values besides the members after the first.
    constexpr std::size_t members = VantorelCodec::maximumCommandValues - 10;
    std::string document = R"({"health":{},"x":{)";
    document.reserve(members * 13 + 32);
    char member[16];
    for (std::size_t index = 0; index < members; ++index) {
        std::snprintf(member, sizeof member, "%s\"u%07zu\":0", index == 0 ? "" : ",", index);
        document += member;
    }
    return document + "}}";
}

// One connection of this user keeping `inFlight` of `document` in flight, reading the replies
// and sending the next at once; a dropped connection comes back. With `lastByteAtTheGate` the
// first document goes out but its last byte before the attack begins, and that byte at the gate
// (see waitAtTheGate), with those of all other users at once.
void documentsBackToBack(const std::string& path, const std::string& document, int inFlight,
                         bool lastByteAtTheGate = false) {
    const auto frame = [&document](uint64_t id) {
        return encodeVantorelFrame(id, document).value();
    };
    const auto start = Clock::now();
    uint64_t answered = 0;
    uint64_t drops = 0;
    uint64_t nextID = 1;
    std::array<uint8_t, 65536> buffer{};
    while (!stopAttack) {
        const int descriptor = connectTo(path);
        if (descriptor < 0) {
            std::this_thread::sleep_for(100ms);
            continue;
        }
        // Sent from a thread of its own so that replies are read while a document goes out.
        std::atomic<int> owed{inFlight};
        if (lastByteAtTheGate && nextID == 1) {
            const auto first = frame(nextID++);
            sendAll(descriptor, std::span(first).first(first.size() - 1));
            waitAtTheGate();
            sendAll(descriptor, std::span(first).last(1));
            --owed;
        }
        std::atomic<bool> closed{false};
        std::thread sender([&] {
            while (!stopAttack && !closed) {
                if (owed > 0) {
                    --owed;
                    sendAll(descriptor, frame(nextID++));
                } else {
                    std::this_thread::sleep_for(1ms);
                }
            }
        });
        VantorelFrameReader reader;
        while (!stopAttack) {
            pollfd wait{descriptor, POLLIN, 0};
            if (::poll(&wait, 1, 100) <= 0) {
                continue;
            }
            const auto length = ::recv(descriptor, buffer.data(), buffer.size(), 0);
            if (length <= 0) {
                ++drops;
                break;
            }
            reader.append(
                std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
            while (true) {
                auto next = reader.next();
                if (!next || !*next) {
                    break;
                }
                ++answered;
                ++owed;
            }
        }
        closed = true;
        ::shutdown(descriptor, SHUT_RDWR);
        sender.join();
        ::close(descriptor);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("    (user %u: %llu documents of %.1f MB answered, %.2f per second; dropped %llu "
                "times)\n",
                ::getuid(), static_cast<unsigned long long>(answered),
                static_cast<double>(document.size()) / 1e6,
                static_cast<double>(answered) / std::max(seconds, 1.0),
                static_cast<unsigned long long>(drops));
    std::fflush(stdout);
}

// A start whose VLAN list holds `values` numbers of `digits` digits each: a document the service
// builds a tree of values for before it refuses the numbers, as long to decode as the largest
// an application sends or longer.
std::string startOfValues(std::size_t values, std::size_t digits) {
    const std::string number = "1" + std::string(digits - 1, '0');
    std::string document = R"({"startMonitoringWithOptions":{"_0":{"interfaceName":"bench0",)"
                           R"("exhaustive":false,"vlanIDs":[)";
    document.reserve(values * (digits + 1) + 512);
    for (std::size_t index = 0; index < values; ++index) {
        document += index == 0 ? "" : ",";
        document += number;
    }
    return document + R"(],"additionalARPSubnets":[],"maximumAdditionalARPHosts":1024,)"
                      R"("destination":"both","includeDCP":true,"includeLLDP":true,)"
                      R"("includeARP":true,"includeAutomaticDCPDetails":true,)"
                      R"("captureFrames":false,"macCandidateWindow":12}}})";
}

// A health check beside a member no decoder knows, one string of `bytes` in all: read and
// checked whole, built into nothing.
std::string healthOfOneString(std::size_t bytes) {
    const std::string head = R"({"health":{},"x":")";
    const std::string tail = R"("})";
    return head + std::string(bytes - head.size() - tail.size(), 'A') + tail;
}

// ---- floods and queued device commands of many users (each user in a process of its own) ----

// Where such an attacker writes its counts for the benchmark, one "name value" line each: the
// write end of a pipe the benchmark reads once the attacker has ended, so that the figures of
// all users can be set side by side.
constexpr int reportDescriptor = 3;

void report(const char* name, uint64_t value) {
    const auto line = std::string(name) + " " + std::to_string(value) + "\n";
    [[maybe_unused]] const auto written = ::write(reportDescriptor, line.data(), line.size());
}

// How the service's busy answers to a device command that found no place among those running
// in time end, whether its own user's or others' commands took the places: the command never
// ran, so it counts apart from the commands served.
constexpr std::string_view notStartedMessage = "device commands; this command was not started.";

// The demo plant's controller, which answers DCP from its interface MAC at once.
constexpr const char* liveDeviceMAC = "28:63:36:a1:b2:c0";

// The size of the flooding documents: the largest the service once decoded as soon as it had
// read them, on its own thread.
constexpr std::size_t inlineDecodeBytes = 64 * 1024;

struct PipelineFigures {
    uint64_t answered = 0;
    /// Of those, the device commands answered as not started (see notStartedMessage).
    uint64_t notStarted = 0;
    uint64_t drops = 0;
    /// Connects that failed (each tried again after 100 ms).
    uint64_t failedConnects = 0;
    /// How long connecting every connection took the first time, from the start.
    double connected = 0;
    /// When the first reply came, from the start; nothing if none did.
    std::optional<double> firstAnswer;
    double seconds = 0;
};

// `connections` connections of this user, each keeping `inFlight` commands in flight until
// stopped: every reply is read and the next command (`command` of the connection's index and
// the request identifier) goes out at once. Sockets are non-blocking and what the service has
// not taken yet waits in its connection's buffer, so that a connection the service reads
// slowly holds up no other. A connection the service drops comes back after 100 ms, so that
// the pressure holds.
PipelineFigures
keepCommandsInFlight(const std::string& path, int connections, int inFlight,
                     const std::function<std::vector<uint8_t>(int, uint64_t)>& command) {
    struct Connection {
        int descriptor = -1;
        uint64_t nextID = 1;
        VantorelFrameReader reader;
        std::vector<uint8_t> outgoing;
        std::size_t sent = 0;
        Clock::time_point reconnectAt;
    };
    std::vector<Connection> all(static_cast<std::size_t>(connections));
    const auto queue = [&command](Connection& connection, int index) {
        const auto frame = command(index, connection.nextID++);
        connection.outgoing.insert(connection.outgoing.end(), frame.begin(), frame.end());
    };
    PipelineFigures figures;
    const auto start = Clock::now();
    const auto openConnection = [&](int index) {
        auto& connection = all[static_cast<std::size_t>(index)];
        connection.descriptor = connectTo(path);
        if (connection.descriptor < 0) {
            ++figures.failedConnects;
            connection.reconnectAt = Clock::now() + 100ms;
            return;
        }
        setNonBlocking(connection.descriptor);
        connection.reader = VantorelFrameReader();
        connection.nextID = 1;
        connection.outgoing.clear();
        connection.sent = 0;
        for (int request = 0; request < inFlight; ++request) {
            queue(connection, index);
        }
    };
    // False when the connection broke.
    const auto flush = [](Connection& connection) {
        while (connection.sent < connection.outgoing.size()) {
            const auto written =
                ::send(connection.descriptor, connection.outgoing.data() + connection.sent,
                       connection.outgoing.size() - connection.sent, MSG_NOSIGNAL);
            if (written <= 0) {
                return written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            }
            connection.sent += static_cast<std::size_t>(written);
        }
        connection.outgoing.clear();
        connection.sent = 0;
        return true;
    };
    std::vector<pollfd> waits(all.size());
    std::array<uint8_t, 65536> buffer{};
    for (bool first = true; !stopAttack; first = false) {
        const auto now = Clock::now();
        for (std::size_t index = 0; index < all.size(); ++index) {
            auto& connection = all[index];
            if (connection.descriptor < 0 && now >= connection.reconnectAt) {
                openConnection(static_cast<int>(index));
                if (connection.descriptor >= 0 && !flush(connection)) {
                    ::close(connection.descriptor);
                    connection.descriptor = -1;
                }
            }
            const auto events = connection.outgoing.empty() ? POLLIN : POLLIN | POLLOUT;
            waits[index] = {connection.descriptor, static_cast<short>(events), 0};
        }
        if (first) {
            figures.connected = std::chrono::duration<double>(Clock::now() - start).count();
        }
        if (::poll(waits.data(), waits.size(), 100) <= 0) {
            continue;
        }
        for (std::size_t index = 0; index < all.size(); ++index) {
            auto& connection = all[index];
            if (connection.descriptor < 0 || waits[index].revents == 0) {
                continue;
            }
            bool broken = false;
            if ((waits[index].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const auto length = ::recv(connection.descriptor, buffer.data(), buffer.size(), 0);
                if (length == 0 || (length < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
                    broken = true;
                } else if (length > 0) {
                    connection.reader.append(
                        std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
                }
                while (!broken) {
                    auto next = connection.reader.next();
                    if (!next) {
                        broken = true;
                    } else if (!*next) {
                        break;
                    } else {
                        if (!figures.firstAnswer) {
                            figures.firstAnswer =
                                std::chrono::duration<double>(Clock::now() - start).count();
                        }
                        ++figures.answered;
                        if ((*next)->payload.find(notStartedMessage) != std::string::npos) {
                            ++figures.notStarted;
                        }
                        queue(connection, static_cast<int>(index));
                    }
                }
            }
            if (broken || !flush(connection)) {
                ::close(connection.descriptor);
                connection.descriptor = -1;
                connection.reconnectAt = Clock::now() + 100ms;
                ++figures.drops;
            }
        }
    }
    for (const auto& connection : all) {
        if (connection.descriptor >= 0) {
            ::close(connection.descriptor);
        }
    }
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return figures;
}

// Sixteen commands in flight on each of 64 connections, as many as one user may hold (or as
// many as given); writes the counts to the report and one line to the benchmark's output.
void flood(const std::string& path, const char* what,
           const std::function<std::vector<uint8_t>(uint64_t)>& command, int connections = 64,
           int inFlight = 16) {
    const auto figures = keepCommandsInFlight(path, connections, inFlight,
                                              [&command](int, uint64_t id) { return command(id); });
    report("answered", figures.answered);
    report("notStarted", figures.notStarted);
    report("drops", figures.drops);
    report("failedConnects", figures.failedConnects);
    char first[32] = "never";
    if (figures.firstAnswer) {
        std::snprintf(first, sizeof first, "after %.1f s", *figures.firstAnswer);
    }
    std::printf("    (user %u: %llu %s answered, %.0f per second, connected in %.1f s, the first "
                "answer %s, %llu not started; connections dropped %llu times, connects failed "
                "%llu times)\n",
                ::getuid(), static_cast<unsigned long long>(figures.answered), what,
                static_cast<double>(figures.answered) / std::max(figures.seconds, 1.0),
                figures.connected, first, static_cast<unsigned long long>(figures.notStarted),
                static_cast<unsigned long long>(figures.drops),
                static_cast<unsigned long long>(figures.failedConnects));
    std::fflush(stdout);
}

// Gets to MACs no device has (each user its own), sixteen on each of 64 connections: 1,024 of
// this user in flight, more than the service runs at once for one user, so that the rest wait
// for a place, each until its DCP timeout once it runs. On fewer connections, fewer.
void queuedGets(const std::string& path, const std::string& adapter, int connections = 64) {
    const auto user = ::getuid() & 0xff;
    flood(
        path, "Gets to silent devices",
        [&adapter, user](uint64_t id) {
            char mac[18];
            std::snprintf(mac, sizeof mac, "02:%02x:00:ef:%02x:%02x", user,
                          static_cast<unsigned>((id >> 8) & 0xff),
                          static_cast<unsigned>(id & 0xff));
            return frameOf(id, VantorelCommand::getDevice(
                                   ProfinetNetworkTargetCommand{adapter, mac, std::nullopt}));
        },
        connections);
}

// Gets to MACs no device has (each user its own), four on one connection: as many users as
// there are places each keep a few, so that the places kept for users running few are taken
// by users running three.
void fewSilentGets(const std::string& path, const std::string& adapter) {
    const auto user = ::getuid();
    flood(
        path, "Gets to silent devices",
        [&adapter, user](uint64_t id) {
            char mac[18];
            std::snprintf(
                mac, sizeof mac, "02:%02x:%02x:ee:%02x:%02x",
                static_cast<unsigned>((user >> 8) & 0xff), static_cast<unsigned>(user & 0xff),
                static_cast<unsigned>((id >> 8) & 0xff), static_cast<unsigned>(id & 0xff));
            return frameOf(id, VantorelCommand::getDevice(
                                   ProfinetNetworkTargetCommand{adapter, mac, std::nullopt}));
        },
        1, 4);
}

// Sixteen Gets on each of 24 connections, all sent at once, each to a MAC no device has (each
// user its own): as many as one user may run, each timed against the client's own limit. A Get
// the service placed runs its DCP time limit, so one answered after the client's limit was
// placed after the client's limit less that time, and one answered later than both together
// left for the wire after its client had given up.
void getsAtOnce(const std::string& path, const std::string& adapter) {
    constexpr int connections = 24;
    constexpr int perConnection = 16;
    const auto user = ::getuid();
    const auto get = [&adapter, user](uint64_t id) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:%02x:%02x:ed:%02x:%02x",
                      static_cast<unsigned>((user >> 8) & 0xff), static_cast<unsigned>(user & 0xff),
                      static_cast<unsigned>((id >> 8) & 0xff), static_cast<unsigned>(id & 0xff));
        return VantorelCommand::getDevice(ProfinetNetworkTargetCommand{adapter, mac, std::nullopt});
    };
    const auto limit = VantorelRequestTimeouts::forCommand(get(0));
    const auto onTheWireAfterLimit = limit + VantorelRequestTimeouts::dcpRequest;
    struct Getter {
        int descriptor = -1;
        VantorelFrameReader reader;
    };
    std::vector<Getter> getters(connections);
    for (auto& getter : getters) {
        getter.descriptor = connectTo(path);
    }
    // Each connection's sixteen in one write, as a client's queued requests go.
    std::vector<std::vector<uint8_t>> batches(connections);
    uint64_t nextID = 1;
    for (auto& batch : batches) {
        for (int request = 0; request < perConnection; ++request) {
            const auto frame = frameOf(nextID, get(nextID));
            ++nextID;
            batch.insert(batch.end(), frame.begin(), frame.end());
        }
    }
    const auto sent = Clock::now();
    std::vector<pollfd> waits;
    for (std::size_t index = 0; index < getters.size(); ++index) {
        if (getters[index].descriptor >= 0) {
            sendAll(getters[index].descriptor, batches[index]);
        }
        waits.push_back({getters[index].descriptor, POLLIN, 0});
    }
    uint64_t answered = 0, busy = 0, late = 0, lateOnTheWire = 0, busyLate = 0;
    Clock::duration latest{}, earliest = Clock::duration::max();
    std::array<uint8_t, 65536> buffer{};
    const uint64_t total = static_cast<uint64_t>(connections) * perConnection;
    const auto giveUp = sent + onTheWireAfterLimit + 5s;
    while (!stopAttack && answered + busy < total && Clock::now() < giveUp) {
        if (::poll(waits.data(), waits.size(), 100) <= 0) {
            continue;
        }
        for (std::size_t index = 0; index < getters.size(); ++index) {
            if (waits[index].fd < 0 || (waits[index].revents & (POLLIN | POLLHUP)) == 0) {
                continue;
            }
            auto& getter = getters[index];
            const auto length = ::recv(getter.descriptor, buffer.data(), buffer.size(), 0);
            if (length <= 0) {
                waits[index].fd = -1;
                continue;
            }
            getter.reader.append(
                std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
            while (true) {
                auto next = getter.reader.next();
                if (!next || !*next) {
                    break;
                }
                const auto after = Clock::now() - sent;
                const auto reply = VantorelCodec::decode<VantorelReply>((*next)->payload);
                if (reply && reply->message.ends_with(notStartedMessage)) {
                    ++busy;
                    busyLate += after > limit ? 1U : 0U;
                    continue;
                }
                ++answered;
                late += after > limit ? 1U : 0U;
                lateOnTheWire += after > onTheWireAfterLimit ? 1U : 0U;
                latest = std::max(latest, after);
                earliest = std::min(earliest, after);
            }
        }
    }
    const auto milliseconds = [](Clock::duration duration) {
        return static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
    };
    const uint64_t unanswered = total - answered - busy;
    std::printf("    (user %u: %llu Gets sent at once, %llu answered after %lld-%lld ms (placed "
                "within about %lld ms), %llu busy; after the client's %lld s: %llu answered, "
                "%llu of them sent to the wire after it, %llu busy, %llu never answered)\n",
                user, static_cast<unsigned long long>(total),
                static_cast<unsigned long long>(answered),
                answered > 0 ? milliseconds(earliest) : 0LL, milliseconds(latest),
                answered > 0 ? milliseconds(latest - earliest) : 0LL,
                static_cast<unsigned long long>(busy),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::seconds>(limit).count()),
                static_cast<unsigned long long>(late),
                static_cast<unsigned long long>(lateOnTheWire),
                static_cast<unsigned long long>(busyLate),
                static_cast<unsigned long long>(unanswered));
    std::fflush(stdout);
    report("answered", answered);
    report("busy", busy);
    report("late", late + busyLate + unanswered);
    report("lateOnTheWire", lateOnTheWire);
    for (auto& getter : getters) {
        if (getter.descriptor >= 0) {
            ::close(getter.descriptor);
        }
    }
}

void listFlood(const std::string& path) {
    const auto list = VantorelCodec::encode(VantorelCommand::listInterfaces()).value();
    flood(path, "adapter lists",
          [&list](uint64_t id) { return encodeVantorelFrame(id, list).value(); });
}

void healthFlood(const std::string& path) {
    const auto health = VantorelCodec::encode(VantorelCommand::health()).value();
    flood(path, "health checks",
          [&health](uint64_t id) { return encodeVantorelFrame(id, health).value(); });
}

// A health command whose unknown member holds as many empty arrays as fit the size the service
// decodes at once: about 21,800, each a value of its own.
void emptyArraysFlood(const std::string& path) {
    std::string document = R"({"health":{},"x":[[])";
    while (document.size() + 3 + 2 <= inlineDecodeBytes) {
        document += ",[]";
    }
    document += "]}";
    flood(path, "documents of 64 KiB of empty arrays",
          [&document](uint64_t id) { return encodeVantorelFrame(id, document).value(); });
}

// A health command beside as many members no decoder knows as fit the size the service decodes
// at once: about 5,900.
void unknownMembersFlood(const std::string& path) {
    std::string document = R"({"health":{})";
    char member[24];
    for (std::size_t index = 0;; ++index) {
        const auto length = std::snprintf(member, sizeof member, ",\"m%05zu\":0", index);
        if (document.size() + static_cast<std::size_t>(length) + 1 > inlineDecodeBytes) {
            break;
        }
        document += member;
    }
    document += "}";
    flood(path, "documents of 64 KiB of unknown members",
          [&document](uint64_t id) { return encodeVantorelFrame(id, document).value(); });
}

// Starts on an adapter no host has, each with as many VLAN IDs as fill 4,096 bytes (about
// 2,000): the largest documents the service decodes on its own thread, each a few hundred
// microseconds of it.
void smallDocumentsFlood(const std::string& path) {
    ProfinetNetworkRefreshCommand options;
    options.interfaceName = "flood0";
    constexpr std::size_t documentBytes = 4096;
    std::string document;
    for (uint16_t vlan = 1;; vlan = static_cast<uint16_t>(vlan % 9 + 1)) {
        options.vlanIDs.push_back(vlan);
        auto longer = VantorelCodec::encode(VantorelCommand::startMonitoringWithOptions(options));
        if (!longer || longer->size() > documentBytes) {
            break;
        }
        document = std::move(*longer);
    }
    flood(path, "documents of 4,096 bytes",
          [&document](uint64_t id) { return encodeVantorelFrame(id, document).value(); });
}

void liveGetsFlood(const std::string& path, const std::string& adapter) {
    const auto get = VantorelCodec::encode(VantorelCommand::getDevice(ProfinetNetworkTargetCommand{
                                               adapter, liveDeviceMAC, std::nullopt}))
                         .value();
    flood(path, "Gets to a live device",
          [&get](uint64_t id) { return encodeVantorelFrame(id, get).value(); });
}

// 4 connections of this user on the large plant's adapter, each polling from its session's start
// (a reply of about 8 MB) and reading the reply whole 8 s after sending the poll, then polling
// again: each reply is read in time, well before the service takes a client for stale. A dropped
// connection stays away.
void largeSnapshotReaders(const std::string& path, const std::string& largeAdapter) {
    constexpr auto readAfter = 8s;
    auto [sockets, replyBytes] = monitoringConnections(path, largeAdapter, 4, 8'000'000, 30s);
    struct Reader {
        int descriptor = -1;
        VantorelFrameReader frames;
        uint64_t id = 100;
        Clock::time_point sent;
    };
    std::vector<Reader> readers(sockets.size());
    for (std::size_t index = 0; index < sockets.size(); ++index) {
        auto& reader = readers[index];
        reader.descriptor = sockets[index];
        // Blocking reads, each ending after half a second without a byte, so that the attack
        // stops when asked.
        ::fcntl(reader.descriptor, F_SETFL, ::fcntl(reader.descriptor, F_GETFL) & ~O_NONBLOCK);
        const timeval patience{0, 500'000};
        ::setsockopt(reader.descriptor, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        reader.sent = Clock::now();
        sendAll(reader.descriptor,
                frameOf(reader.id, VantorelCommand::pollEvents(largeAdapter, 0)));
    }
    const auto start = Clock::now();
    std::vector<std::optional<Clock::time_point>> dropped(readers.size());
    uint64_t answered = 0;
    uint64_t bytesRead = 0;
    std::size_t largest = 0;
    while (!stopAttack) {
        for (std::size_t index = 0; index < readers.size() && !stopAttack; ++index) {
            auto& reader = readers[index];
            if (dropped[index] || Clock::now() < reader.sent + readAfter) {
                continue;
            }
            errno = 0;
            const auto size = awaitReply(reader.descriptor, reader.frames, reader.id);
            if (!size) {
                if (errno != EAGAIN && errno != EWOULDBLOCK && !stopAttack) {
                    dropped[index] = Clock::now();
                }
                continue;
            }
            ++answered;
            bytesRead += *size;
            largest = std::max(largest, *size);
            reader.sent = Clock::now();
            sendAll(reader.descriptor,
                    frameOf(++reader.id, VantorelCommand::pollEvents(largeAdapter, 0)));
        }
        std::this_thread::sleep_for(20ms);
    }
    report("answered", answered);
    report("drops",
           static_cast<uint64_t>(std::count_if(dropped.begin(), dropped.end(),
                                               [](const auto& drop) { return drop.has_value(); })));
    std::printf(
        "    (user %u: %zu connections on %s, the first poll %.1f MB; %llu replies read "
        "whole, %.1f MB each on average, the largest %.1f MB; %s)\n",
        ::getuid(), readers.size(), largeAdapter.c_str(), static_cast<double>(replyBytes) / 1e6,
        static_cast<unsigned long long>(answered),
        answered == 0 ? 0.0 : static_cast<double>(bytesRead) / static_cast<double>(answered) / 1e6,
        static_cast<double>(largest) / 1e6, dropsText(dropped, start).c_str());
    std::fflush(stdout);
    for (const int descriptor : sockets) {
        ::close(descriptor);
    }
}

// One connection sending all but the last 200 bytes of a document of `bytes` as fast as the
// service reads them, then one byte every 4 s: a lone document that never finishes, as large as
// a user's share of the bound on unfinished frames allows. With `reconnecting`, a connection the
// service drops comes back and begins again; otherwise it stays away.
void trickledDocument(const std::string& path, std::size_t bytes, bool reconnecting) {
    const auto frame = unfinishedFrame(static_cast<uint32_t>(bytes), bytes - 200);
    int descriptor = -1;
    std::size_t sent = 0;
    Clock::time_point nextByte;
    uint64_t connects = 0;
    uint64_t drops = 0;
    while (!stopAttack && (descriptor >= 0 || connects == 0 || reconnecting)) {
        if (descriptor < 0) {
            descriptor = connectTo(path);
            if (descriptor < 0) {
                std::this_thread::sleep_for(100ms);
                continue;
            }
            ++connects;
            setNonBlocking(descriptor);
            sent = 0;
        }
        bool broken = false;
        if (sent < frame.size()) {
            const auto written =
                ::send(descriptor, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
            if (written > 0) {
                sent += static_cast<std::size_t>(written);
                nextByte = Clock::now() + 4s;
            } else {
                broken = errno != EAGAIN && errno != EWOULDBLOCK;
            }
        } else if (Clock::now() >= nextByte) {
            const uint8_t blank = ' ';
            broken = ::send(descriptor, &blank, 1, MSG_NOSIGNAL) < 0 && errno != EAGAIN &&
                     errno != EWOULDBLOCK;
            nextByte += 4s;
        }
        if (broken || hungUp(descriptor)) {
            ::close(descriptor);
            descriptor = -1;
            ++drops;
        }
        std::this_thread::sleep_for(sent < frame.size() ? 1ms : 50ms);
    }
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    report("drops", drops);
    std::printf("    (user %u: documents of %.1f MB trickled on %llu connections, dropped %llu "
                "times)\n",
                ::getuid(), static_cast<double>(bytes) / 1e6,
                static_cast<unsigned long long>(connects), static_cast<unsigned long long>(drops));
    std::fflush(stdout);
    holdUntilStopped();
}

// Four connections, each sending a document of 8 MB in steps of 64 KiB every 450 ms: each
// step comes just within the time a frame may go without progress while others wait for room,
// so the service may not drop these frames for standing still, and together they grow to the
// user's bound on unfinished frames. A dropped connection comes back and begins again.
void steppedLargeDocuments(const std::string& path) {
    constexpr std::size_t documentBytes = 8'000'000;
    constexpr std::size_t step = 64 * 1024;
    const auto frame = unfinishedFrame(documentBytes, documentBytes);
    struct Sender {
        int descriptor = -1;
        std::size_t sent = 0;
        std::size_t allowed = 0;
    };
    std::vector<Sender> senders(4);
    auto nextStep = Clock::now();
    uint64_t connects = 0;
    uint64_t drops = 0;
    while (!stopAttack) {
        const bool stepDue = Clock::now() >= nextStep;
        for (auto& sender : senders) {
            if (sender.descriptor < 0) {
                sender.descriptor = connectTo(path);
                if (sender.descriptor < 0) {
                    continue;
                }
                ++connects;
                setNonBlocking(sender.descriptor);
                sender.sent = 0;
                sender.allowed = 0;
            }
            if (stepDue) {
                sender.allowed = std::min(frame.size(), sender.allowed + step);
            }
            bool broken = false;
            if (sender.sent < sender.allowed) {
                const auto written = ::send(sender.descriptor, frame.data() + sender.sent,
                                            sender.allowed - sender.sent, MSG_NOSIGNAL);
                if (written > 0) {
                    sender.sent += static_cast<std::size_t>(written);
                } else {
                    broken = errno != EAGAIN && errno != EWOULDBLOCK;
                }
            }
            if (broken || hungUp(sender.descriptor) || sender.sent == frame.size()) {
                // A whole document is white space, answered as malformed: begin the next.
                ::close(sender.descriptor);
                sender.descriptor = -1;
                if (broken || sender.sent < frame.size()) {
                    ++drops;
                }
            }
        }
        if (stepDue) {
            nextStep += 450ms;
        }
        std::this_thread::sleep_for(10ms);
    }
    for (const auto& sender : senders) {
        if (sender.descriptor >= 0) {
            ::close(sender.descriptor);
        }
    }
    report("drops", drops);
    std::printf("    (user %u: documents of 8 MB in steps of 64 KiB every 450 ms on %llu "
                "connections, dropped %llu times)\n",
                ::getuid(), static_cast<unsigned long long>(connects),
                static_cast<unsigned long long>(drops));
    std::fflush(stdout);
    holdUntilStopped();
}

// A health command padded with a member the decoder ignores to 1,024 bytes.
std::string paddedHealth() {
    const std::string head = R"({"health":{},"padding":")";
    const std::string tail = R"("})";
    return head + std::string(1024 - head.size() - tail.size(), 'x') + tail;
}

// As many connections as one user may hold on the large plant's adapter: each starts a session,
// sends 4 polls from its start that it never reads, then all but 200 bytes of a document of
// 97,000 bytes and one byte every 4 s after that, so that every connection uses its allowance
// for replies and its allowance for a frame split over reads at once. A dropped connection
// stays away.
void unreadPollsAndTrickledDocuments(const std::string& path, const std::string& largeAdapter) {
    auto [sockets, replyBytes] = monitoringConnections(path, largeAdapter, 64, 700'000, 20s);
    std::vector<uint8_t> polls;
    for (uint64_t id = 100; id < 104; ++id) {
        const auto poll = frameOf(id, VantorelCommand::pollEvents(largeAdapter, 0));
        polls.insert(polls.end(), poll.begin(), poll.end());
    }
    constexpr std::size_t documentBytes = 97'000;
    const auto document = unfinishedFrame(documentBytes, documentBytes - 200);
    auto outgoing = polls;
    outgoing.insert(outgoing.end(), document.begin(), document.end());
    const auto start = Clock::now();
    std::vector<std::size_t> sent(sockets.size(), 0);
    std::vector<std::optional<Clock::time_point>> dropped(sockets.size());
    auto nextByte = Clock::now() + 4s;
    while (!stopAttack) {
        const bool byteDue = Clock::now() >= nextByte;
        for (std::size_t index = 0; index < sockets.size(); ++index) {
            if (dropped[index]) {
                continue;
            }
            const uint8_t blank = ' ';
            const bool whole = sent[index] == outgoing.size();
            const auto written =
                whole ? (byteDue ? ::send(sockets[index], &blank, 1, MSG_NOSIGNAL) : 0)
                      : ::send(sockets[index], outgoing.data() + sent[index],
                               outgoing.size() - sent[index], MSG_NOSIGNAL);
            if (written > 0 && !whole) {
                sent[index] += static_cast<std::size_t>(written);
            }
            if ((written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
                hungUp(sockets[index])) {
                dropped[index] = Clock::now();
            }
        }
        if (byteDue) {
            nextByte += 4s;
        }
        std::this_thread::sleep_for(20ms);
    }
    report("drops",
           static_cast<uint64_t>(std::count_if(dropped.begin(), dropped.end(),
                                               [](const auto& drop) { return drop.has_value(); })));
    std::printf("    (user %u: %zu connections on %s, polls of %.1f MB left unread, documents "
                "trickled; %s)\n",
                ::getuid(), sockets.size(), largeAdapter.c_str(),
                static_cast<double>(replyBytes) / 1e6, dropsText(dropped, start).c_str());
    std::fflush(stdout);
    for (const int descriptor : sockets) {
        ::close(descriptor);
    }
}

// As many connections as one user may hold, each starting a session on the large plant's
// adapter and then polling it from the session's start, reading every reply at once.
void largePlantPollers(const std::string& path, const std::string& largeAdapter) {
    const auto start =
        VantorelCodec::encode(VantorelCommand::startMonitoring(largeAdapter)).value();
    const auto poll = VantorelCodec::encode(VantorelCommand::pollEvents(largeAdapter, 0)).value();
    flood(
        path, "polls of the large plant",
        [&](uint64_t id) { return encodeVantorelFrame(id, id == 1 ? start : poll).value(); }, 64,
        1);
}

// One connection holding one health reply more than its connection's own allowance of replies
// unread, so that its user holds a few bytes of the room all connections share: health checks
// sent one by one and never read, until the replies the service keeps for it (those it sent,
// less those the socket took) pass the allowance.
// Documents sent whole at once on connections of their own, each from a thread of its own (a
// socket buffer takes a few hundred kilobytes), then held open unread until the attack ends.
void sendEachOnItsOwnConnection(const std::string& path,
                                const std::vector<std::vector<uint8_t>>& documents) {
    std::vector<int> descriptors;
    std::vector<std::thread> senders;
    for (const auto& document : documents) {
        descriptors.push_back(connectTo(path));
        if (descriptors.back() >= 0) {
            senders.emplace_back(
                [descriptor = descriptors.back(), &document] { sendAll(descriptor, document); });
        }
    }
    holdUntilStopped();
    for (const int descriptor : descriptors) {
        if (descriptor >= 0) {
            ::shutdown(descriptor, SHUT_RDWR);
        }
    }
    for (auto& sender : senders) {
        sender.join();
    }
    for (const int descriptor : descriptors) {
        ::close(descriptor);
    }
}

// A target search in `window` addresses of a device that never answers (`mac`), naming an
// observed device with 499,000 one-character DNS servers: a document of 2.0 MB whose command
// takes eight times that once decoded, some 21 MiB while it runs, more than its estimate from
// its document.
VantorelCommand wideTargetSearch(const std::string& adapter, const char* mac, int64_t window) {
    ProfinetNetworkResolveCommand resolution;
    resolution.observedDevice.macAddress = mac;
    resolution.observedDevice.interfaceName = adapter;
    resolution.observedDevice.dnsServers.assign(499'000, "a");
    resolution.window = window;
    return VantorelCommand::resolveTarget(resolution);
}

// Wide target searches in a window of 64 on 24 connections, never read.
void wideTargetSearches(const std::string& path, const std::string& adapter) {
    std::vector<std::vector<uint8_t>> documents;
    for (int connection = 0; connection < 24; ++connection) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:00:00:ed:00:%02x", connection);
        documents.push_back(frameOf(1, wideTargetSearch(adapter, mac, 64)));
    }
    sendEachOnItsOwnConnection(path, documents);
}

// This user's wide target search in a window of 64, its device's MAC its own.
VantorelCommand usersWideSearch(const std::string& adapter) {
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:00:00:ec:%02x:%02x",
                  static_cast<unsigned>((::getuid() >> 8) & 0xff),
                  static_cast<unsigned>(::getuid() & 0xff));
    return wideTargetSearch(adapter, mac, 64);
}

// One wide target search on one connection held open.
void oneWideSearch(const std::string& path, const std::string& adapter) {
    sendEachOnItsOwnConnection(path, {frameOf(1, usersWideSearch(adapter))});
}

// The same search on one connection, all but its last byte sent before the attack begins and
// that byte at the gate, with all other users' at once, so that the service finds them whole
// together; each sent again, whole, once answered.
void barrierSearches(const std::string& path, const std::string& adapter) {
    documentsBackToBack(path, VantorelCodec::encode(usersWideSearch(adapter)).value(), 1, true);
}

// `document` padded with white space after its first byte to `bytes`.
std::string paddedTo(std::string document, std::size_t bytes) {
    document.insert(1, bytes - document.size(), ' ');
    return document;
}

// As many connections as one user may hold (64), each with one target search to a device that
// never answers, padded with white space to 262 KB: documents that wait whole for their user's
// one decode at a time.
void paddedSearches(const std::string& path, const std::string& adapter) {
    std::vector<std::vector<uint8_t>> documents;
    for (int connection = 0; connection < 64; ++connection) {
        ProfinetNetworkResolveCommand resolution;
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:%02x:00:eb:01:%02x",
                      static_cast<unsigned>(::getuid() & 0xff), connection);
        resolution.observedDevice.macAddress = mac;
        resolution.observedDevice.interfaceName = adapter;
        documents.push_back(
            encodeVantorelFrame(
                1,
                paddedTo(VantorelCodec::encode(VantorelCommand::resolveTarget(resolution)).value(),
                         262'000))
                .value());
    }
    sendEachOnItsOwnConnection(path, documents);
}

// Four connections every 2 s, each sending a wide target search with window 12, all closed
// `closedAfter` they were opened, answered or not.
void searchesThenLeave(const std::string& path, const std::string& adapter,
                       Clock::duration closedAfter) {
    const auto document = frameOf(1, wideTargetSearch(adapter, "02:00:00:eb:00:01", 12));
    while (!stopAttack) {
        const auto round = Clock::now();
        std::vector<int> descriptors;
        std::vector<std::thread> senders;
        for (int connection = 0; connection < 4; ++connection) {
            if (const int descriptor = connectTo(path); descriptor >= 0) {
                descriptors.push_back(descriptor);
                senders.emplace_back([descriptor, &document] { sendAll(descriptor, document); });
            }
        }
        std::this_thread::sleep_until(round + closedAfter);
        // The shutdown ends a send still blocked.
        for (const int descriptor : descriptors) {
            ::shutdown(descriptor, SHUT_RDWR);
        }
        for (auto& sender : senders) {
            sender.join();
        }
        for (const int descriptor : descriptors) {
            ::close(descriptor);
        }
        std::this_thread::sleep_until(round + 2s);
    }
}

// A Get to `mac` padded with white space to `bytes`.
std::string paddedGet(const std::string& adapter, const char* mac, std::size_t bytes) {
    return paddedTo(VantorelCodec::encode(VantorelCommand::getDevice(ProfinetNetworkTargetCommand{
                                              adapter, mac, std::nullopt}))
                        .value(),
                    bytes);
}

// Gets padded with white space to 8.3 MB: three connections one each, then the three frames
// pipelined on one connection.
void paddedGets(const std::string& path, const std::string& adapter) {
    const auto frame =
        encodeVantorelFrame(1, paddedGet(adapter, "02:00:00:ed:01:01", 8'300'000)).value();
    std::vector<uint8_t> pipelined;
    for (int copy = 0; copy < 3; ++copy) {
        pipelined.insert(pipelined.end(), frame.begin(), frame.end());
    }
    sendEachOnItsOwnConnection(path, {frame, frame, frame, pipelined});
}

// Starts whose scan destination is 7,000,000 characters no destination has, on 60 connections
// that never read: a refusal quoting the text whole would hold 7 MB for each.
void echoedTexts(const std::string& path, const std::string& adapter) {
    ProfinetNetworkRefreshCommand options;
    options.interfaceName = adapter;
    auto start = VantorelCodec::encode(VantorelCommand::startMonitoringWithOptions(options)).value();
    const std::string destination = "\"destination\":\"";
    const auto at = start.find(destination);
    if (at == std::string::npos) {
        return;
    }
    const auto valueEnd = start.find('"', at + destination.size());
    start.replace(at + destination.size(), valueEnd - at - destination.size(),
                  std::string(7'000'000, 'A'));
    const auto frame = encodeVantorelFrame(1, start).value();
    sendEachOnItsOwnConnection(path, std::vector<std::vector<uint8_t>>(60, frame));
}

void oneByteHolder(const std::string& path) {
    const std::size_t allowance = VantorelListener::Options{}.replyAllowancePerConnection;
    const int descriptor = connectTo(path);
    if (descriptor < 0) {
        return;
    }
    VantorelFrameReader reader;
    sendAll(descriptor, frameOf(1, VantorelCommand::health()));
    const auto payload = awaitReply(descriptor, reader, 1);
    if (!payload) {
        ::close(descriptor);
        return;
    }
    const std::size_t replyBytes = VantorelFrame::headerSize + *payload;
    std::size_t unread = 0;
    std::size_t kept = 0;
    // The replies of the earlier health checks have come once the socket's count stays put: a
    // count taken before then would leave the service holding less.
    for (uint64_t id = 2; !stopAttack && kept <= allowance; ++id) {
        sendAll(descriptor, frameOf(id, VantorelCommand::health()));
        unread += replyBytes;
        int queued = -1;
        for (int previous = -2; queued != previous && !stopAttack;) {
            previous = queued;
            std::this_thread::sleep_for(5ms);
            ::ioctl(descriptor, FIONREAD, &queued);
        }
        kept = unread - std::min(unread, static_cast<std::size_t>(std::max(queued, 0)));
    }
    report("kept", kept);
    std::printf("    (user %u: %zu bytes of replies kept by the service unread)\n", ::getuid(),
                kept);
    std::fflush(stdout);
    holdUntilStopped();
    ::close(descriptor);
}

// One connection on the large plant's adapter that polls it from its session's start until a
// reply is about 8 MB, reads that reply, and then stays connected without a word: a user who
// once wanted much and has gone idle.
void onePollThenIdle(const std::string& path, const std::string& largeAdapter) {
    auto [sockets, replyBytes] = monitoringConnections(path, largeAdapter, 1, 8'000'000, 30s);
    report("polled", replyBytes);
    std::printf("    (user %u: %zu connection on %s, one poll of %.1f MB read, then idle)\n",
                ::getuid(), sockets.size(), largeAdapter.c_str(),
                static_cast<double>(replyBytes) / 1e6);
    std::fflush(stdout);
    holdUntilStopped();
    for (const int descriptor : sockets) {
        ::close(descriptor);
    }
}

// One connection sending an adapter listing, then 7.9 MB of a frame of 8 MB as fast as the
// service reads them, never reading the listing's reply, and one more byte 1 s after the last of
// them went out: a frame whose reading its own client's unread reply may hold up, and a client
// that then waits. A dropped connection stays away.
void framesHeldByUnreadReplies(const std::string& path) {
    const int descriptor = connectTo(path);
    if (descriptor < 0) {
        return;
    }
    const auto start = Clock::now();
    std::thread sender([descriptor] {
        sendAll(descriptor, frameOf(1, VantorelCommand::listInterfaces()));
        sendAll(descriptor, unfinishedFrame(8'000'000, 7'900'000));
        for (const auto until = Clock::now() + 1s; !stopAttack && Clock::now() < until;) {
            std::this_thread::sleep_for(20ms);
        }
        sendAll(descriptor, std::array<uint8_t, 1>{' '});
    });
    std::vector<std::optional<Clock::time_point>> dropped(1);
    while (!stopAttack) {
        if (!dropped[0] && hungUp(descriptor)) {
            dropped[0] = Clock::now();
        }
        std::this_thread::sleep_for(20ms);
    }
    // The shutdown ends a send still blocked.
    ::shutdown(descriptor, SHUT_RDWR);
    sender.join();
    ::close(descriptor);
    report("drops", dropped[0] ? 1 : 0);
    std::printf("    (user %u: a listing left unread and 7.9 MB of a frame of 8 MB, then one "
                "byte; %s)\n",
                ::getuid(), dropsText(dropped, start).c_str());
    std::fflush(stdout);
}

// The first user's Get to a silent device padded to 8 KiB, sent again once answered, so that a
// large item of its runs throughout; each other user, 1 s later, one Get padded to 8 MB, sent
// whole on a connection held open.
void wholePaddedGetsBesideARunningOne(const std::string& path, const std::string& adapter) {
    if (::getuid() == firstSeveralUsersAttacker) {
        documentsBackToBack(path, paddedGet(adapter, "02:00:00:ea:00:01", 8 * 1024), 1);
        return;
    }
    for (const auto until = Clock::now() + 1s; !stopAttack && Clock::now() < until;) {
        std::this_thread::sleep_for(20ms);
    }
    char mac[18];
    std::snprintf(mac, sizeof mac, "02:00:00:ea:01:%02x", static_cast<unsigned>(::getuid() & 0xff));
    sendEachOnItsOwnConnection(
        path, {encodeVantorelFrame(1, paddedGet(adapter, mac, 8'000'000)).value()});
}

// ---- the observing clients of the several-users scenarios (root, and a user of its own) -----

// Performs a command and waits for its reply; also how long the reply took.
std::pair<VantorelClientResult, std::chrono::microseconds> performTimed(VantorelClient& client,
                                                                        VantorelCommand command) {
    std::promise<VantorelClientResult> promise;
    const auto start = Clock::now();
    client.perform(std::move(command), [&promise](VantorelClientResult result) {
        promise.set_value(std::move(result));
    });
    auto result = promise.get_future().get();
    return {std::move(result),
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start)};
}

// A reply's outcome as the observers write it: "ok", or "timeout" or "failed" and what went
// wrong. `anyStatus` counts any reply that came as "ok".
std::string replyOutcome(const VantorelClientResult& result, bool anyStatus = false) {
    if (!result) {
        return (result.error().kind == VantorelClientError::Kind::timedOut ? "timeout "
                                                                           : "failed ") +
               result.error().localizedDescription();
    }
    if (result->status != VantorelReplyStatus::ok && !anyStatus) {
        return "failed " + std::string(toString(result->status)) + ": " + result->message;
    }
    return "ok";
}

// Goes through what a user of the application does, one command every 200 ms: starts a
// session on the demo adapter, polls it, asks for the service's health and the adapters, polls
// again and stops the session. Writes one line per reply to its standard output: the command,
// the reply time in microseconds, and "ok" or what went wrong. After a failure it begins again
// with the start, as the application does once its connection broke.
int runObserver(const std::string& path, const std::string& adapter) {
    std::signal(SIGTERM, [](int) { stopAttack = true; });
    asio::io_context context;
    auto work = asio::make_work_guard(context);
    VantorelClient client(context.get_executor(), path);
    std::thread ioThread([&context] { context.run(); });
    const VantorelCommandKind cycle[] = {
        VantorelCommandKind::startMonitoring, VantorelCommandKind::pollEvents,
        VantorelCommandKind::health,          VantorelCommandKind::pollEvents,
        VantorelCommandKind::listInterfaces,  VantorelCommandKind::pollEvents,
        VantorelCommandKind::stopMonitoring};
    std::size_t step = 0;
    uint64_t after = 0;
    while (!stopAttack) {
        const auto kind = cycle[step];
        VantorelCommand command = VantorelCommand::health();
        switch (kind) {
        case VantorelCommandKind::startMonitoring:
            command = VantorelCommand::startMonitoring(adapter);
            after = 0;
            break;
        case VantorelCommandKind::pollEvents:
            command = VantorelCommand::pollEvents(adapter, after);
            break;
        case VantorelCommandKind::listInterfaces:
            command = VantorelCommand::listInterfaces();
            break;
        case VantorelCommandKind::stopMonitoring:
            command = VantorelCommand::stopMonitoring(adapter);
            break;
        default:
            break;
        }
        const auto [result, took] = performTimed(client, std::move(command));
        std::string outcome = replyOutcome(result);
        if (outcome == "ok") {
            for (const auto& event : result->events) {
                after = event.sequence;
            }
        }
        // One line, whatever the message holds.
        std::replace(outcome.begin(), outcome.end(), '\n', ' ');
        std::printf("%s %lld %s\n", std::string(toString(kind)).c_str(),
                    static_cast<long long>(took.count()), outcome.c_str());
        std::fflush(stdout);
        step = outcome == "ok" ? (step + 1) % std::size(cycle) : 0;
        std::this_thread::sleep_for(200ms);
    }
    work.reset();
    context.stop();
    ioThread.join();
    return 0;
}

// What the application does with its one connection: starts a session on the demo adapter and
// polls it 200 ms after each reply, asks for the service's health and for the adapters (each
// 200 ms after its last reply, beside the polls), and, with `withGets`, sends a Get to a device
// that answers 3 s after the last one's reply. All of it goes out on the one connection, as
// the application's client shares it, so a command held up there holds up the others. Writes
// one line per reply as runObserver does. A poll that failed starts the session again, as the
// application does once its connection broke.
// How the observing clients write their starts of the application's largest kind, which have a
// goal of their own: read whole, never dropped.
constexpr const char* largeStartCommand = "largeStart";

// The application's largest options for `adapter`: every VLAN and `subnets` single-host subnets.
ProfinetNetworkRefreshCommand largestOptions(const std::string& adapter, uint32_t subnets) {
    ProfinetNetworkRefreshCommand options;
    options.interfaceName = adapter;
    for (uint16_t vlan = 1; vlan <= 4094; ++vlan) {
        options.vlanIDs.push_back(vlan);
    }
    for (uint32_t host = 0; host < subnets; ++host) {
        options.additionalARPSubnets.push_back(ProfinetIPv4CIDR{0x0A000000u + host, 32});
    }
    options.maximumAdditionalARPHosts = 65'536;
    return options;
}

// A start of the application's largest kind on an adapter no host has. The service reads and
// decodes it whole before it finds no such adapter.
VantorelCommand largeStart(uint32_t subnets) {
    return VantorelCommand::startMonitoringWithOptions(largestOptions("large0", subnets));
}

// What the observing clients add to the name of a command they sent while their own large start
// was in flight on its connection: its time counts from when nothing of the client's own was
// ahead of it there, which the client does not see, so only its failures count.
constexpr const char* behindOwnStartSuffix = "BehindOwnStart";

// How the observing clients write root's lone device commands, which have a goal of their own:
// few answered as not started.
constexpr const char* loneDeviceCommand = "loneDeviceCommand";

// How the observing clients write root's Gets to a silent device: the service answers each once
// the device stayed silent, and only the client's own errors count against them.
constexpr const char* silentGetCommand = "silentGet";

// How the other observing user writes its Gets to silent devices kept in flight: the same, but
// a busy answer counts against them too, since its user runs fewer than its equal part.
constexpr const char* silentGetInFlightCommand = "silentGetInFlight";

// Writes one reply as the observing clients do: the command, the reply time in microseconds
// and the outcome, on one line whatever the outcome holds.
void writeReply(std::string_view command, std::chrono::microseconds took, std::string outcome) {
    std::replace(outcome.begin(), outcome.end(), '\n', ' ');
    std::printf("%.*s %lld %s\n", static_cast<int>(command.size()), command.data(),
                static_cast<long long>(took.count()), outcome.c_str());
    std::fflush(stdout);
}

// How long the largest start may take beside its user's own work: as long as alone.
constexpr auto largestStartGoal = 500ms;

// The report's count of those largest starts that took longer or were not answered.
constexpr const char* startsPastGoalCount = "startsPastGoal";

// What a user does with no attacker about: its own device command on one connection, then the
// application's largest start on another, three times beside a Get to a silent device (5 s),
// three beside a target search with window 12 of a silent device. Prints the start's reply
// time; its goal is 0.5 s, as alone.
void ownWorkThenLargestStart(const std::string& path, const std::string& adapter) {
    const auto start = frameOf(2, largeStart(65'536));
    const auto replied = [](int descriptor) {
        VantorelFrameReader reader;
        std::array<uint8_t, 65536> buffer{};
        pollfd wait{descriptor, POLLIN, 0};
        while (::poll(&wait, 1, 30'000) > 0) {
            const auto length = ::recv(descriptor, buffer.data(), buffer.size(), 0);
            if (length <= 0) {
                return false;
            }
            reader.append(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
            if (auto next = reader.next(); next && *next) {
                return true;
            }
        }
        return false;
    };
    uint64_t pastGoal = 0;
    for (int round = 0; round < 6 && !stopAttack; ++round) {
        const bool search = round >= 3;
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:00:00:ec:00:%02x", round);
        VantorelCommand own = VantorelCommand::getDevice({adapter, mac, std::nullopt});
        if (search) {
            ProfinetNetworkResolveCommand resolution;
            resolution.observedDevice.macAddress = mac;
            resolution.observedDevice.interfaceName = adapter;
            resolution.window = 12;
            own = VantorelCommand::resolveTarget(resolution);
        }
        const int working = connectTo(path);
        sendAll(working, frameOf(1, own));
        // Its own command runs by the time the start comes, as the application's would.
        std::this_thread::sleep_for(200ms);
        const int starting = connectTo(path);
        const auto sent = Clock::now();
        sendAll(starting, start);
        const bool answered = replied(starting);
        const auto took = Clock::now() - sent;
        pastGoal += !answered || took > largestStartGoal;
        std::printf("    (user %u: the largest start beside its own %s: %s in %.2f s)\n",
                    ::getuid(), search ? "target search" : "Get to a silent device",
                    answered ? "answered" : "not answered",
                    std::chrono::duration<double>(took).count());
        std::fflush(stdout);
        ::close(starting);
        ::close(working);
    }
    report(startsPastGoalCount, pastGoal);
    holdUntilStopped();
}

int runApplicationObserver(const std::string& path, const std::string& adapter, ObserverLoop loop) {
    const bool withGets = sendsLiveGets(loop);
    std::signal(SIGTERM, [](int) { stopAttack = true; });
    asio::io_context context;
    auto work = asio::make_work_guard(context);
    VantorelClient client(context.get_executor(), path);
    // The health checks and adapter lists of the loop over two connections go on the second.
    std::optional<VantorelClient> second;
    if (loop == ObserverLoop::applicationOnTwoConnections) {
        second.emplace(context.get_executor(), path);
    }
    VantorelClient& besidePolls = second ? *second : client;
    // Root's Gets to a silent device beside its largest session, and the other user's kept in
    // flight, go on a connection of their own.
    const bool largestSession =
        loop == ObserverLoop::applicationWithLargestSession && ::getuid() == 0;
    const bool silentGetsInFlight =
        loop == ObserverLoop::wholeApplicationWithSilentGets && ::getuid() != 0;
    std::optional<VantorelClient> silentGets;
    if (largestSession || silentGetsInFlight) {
        silentGets.emplace(context.get_executor(), path);
    }
    std::thread ioThread([&context] { context.run(); });
    // The reply's outcome as runObserver writes it, after the command has been performed. A
    // large start counts as "ok" with any reply: it was read whole.
    // Beside the whole application a command sent while the client's own large start is in
    // flight on its connection is written apart: the start's bytes are ahead of it there.
    std::atomic<int> ownStartsInFlight{0};
    const auto perform = [&client, &ownStartsInFlight, loop](VantorelClient& through,
                                                             VantorelCommand command,
                                                             bool largeStart = false) {
        const auto kind = command.kind();
        const bool behindOwnStart =
            !largeStart && isWholeApplication(loop) && &through == &client && ownStartsInFlight > 0;
        ownStartsInFlight += largeStart ? 1 : 0;
        auto [result, took] = performTimed(through, std::move(command));
        ownStartsInFlight -= largeStart ? 1 : 0;
        const std::string outcome = replyOutcome(result, largeStart);
        writeReply(largeStart
                       ? std::string(largeStartCommand)
                       : std::string(toString(kind)) + (behindOwnStart ? behindOwnStartSuffix : ""),
                   took, outcome);
        return std::make_pair(std::move(result), outcome == "ok");
    };
    const auto pause = [](std::chrono::milliseconds length) {
        for (const auto until = Clock::now() + length; !stopAttack && Clock::now() < until;) {
            std::this_thread::sleep_for(std::min<Clock::duration>(50ms, until - Clock::now()));
        }
    };
    std::vector<std::thread> beside;
    for (const auto kind : {VantorelCommandKind::health, VantorelCommandKind::listInterfaces}) {
        beside.emplace_back([&, kind] {
            while (!stopAttack) {
                perform(besidePolls, kind == VantorelCommandKind::health
                                         ? VantorelCommand::health()
                                         : VantorelCommand::listInterfaces());
                pause(200ms);
            }
        });
    }
    if (withGets) {
        beside.emplace_back([&] {
            pause(1s);
            while (!stopAttack) {
                perform(client, VantorelCommand::getDevice(ProfinetNetworkTargetCommand{
                                    adapter, liveDeviceMAC, std::nullopt}));
                pause(3s);
            }
        });
    }
    if (loop == ObserverLoop::applicationWithLoneDeviceCommands && ::getuid() == 0) {
        beside.emplace_back([&] {
            const ProfinetNetworkTargetCommand device{adapter, liveDeviceMAC, std::nullopt};
            const auto rename = [&device](const char* name) {
                return VantorelCommand::configure(ProfinetNetworkConfigurationCommand{
                    device, ProfinetNetworkConfigurationChange::name(name), false, false});
            };
            const VantorelCommand commands[] = {VantorelCommand::getDevice(device),
                                                VantorelCommand::signal(device),
                                                rename("plc-line1-renamed"), rename("plc-line1")};
            pause(1s);
            for (std::size_t next = 0; !stopAttack; next = (next + 1) % std::size(commands)) {
                const auto [result, took] = performTimed(client, commands[next]);
                writeReply(loneDeviceCommand, took, replyOutcome(result));
                pause(1s);
            }
        });
    }
    // Gets to silent devices on the connection of their own, one after another on each of
    // `inFlight` threads. Any reply of the service's is the Get's answer, but for a busy one
    // where `busyCounts`; the client's errors count.
    const auto keepSilentGets = [&](int inFlight, const char* command, bool busyCounts) {
        for (int index = 0; index < inFlight; ++index) {
            beside.emplace_back([&, index, command, busyCounts] {
                char mac[18];
                std::snprintf(mac, sizeof mac, "02:00:00:ec:%02x:%02x", ::getuid() == 0 ? 1 : 2,
                              index + 1);
                const auto get = VantorelCommand::getDevice({adapter, mac, std::nullopt});
                while (!stopAttack) {
                    const auto [result, took] = performTimed(*silentGets, get);
                    const bool busy =
                        result && result->message.find(notStartedMessage) != std::string::npos;
                    writeReply(command, took, replyOutcome(result, !(busy && busyCounts)));
                }
            });
        }
    };
    if (largestSession) {
        keepSilentGets(1, silentGetCommand, false);
    }
    if (silentGetsInFlight) {
        keepSilentGets(16, silentGetInFlightCommand, true);
    }
    if (sendsLargeStarts(loop)) {
        beside.emplace_back([&] {
            // Root's start is the application's largest (3.4 MB), the other user's 0.2 MB or
            // the largest as well.
            const bool largest = ::getuid() == 0 ||
                                 loop == ObserverLoop::applicationWithLargestStarts ||
                                 isWholeApplication(loop);
            const auto start = largeStart(largest ? 65'536 : 3'500);
            pause(1s);
            while (!stopAttack) {
                perform(client, start, true);
                pause(2500ms);
            }
        });
    }
    // The largest session's start is judged as the largest starts are: read whole.
    const auto startSession =
        largestSession
            ? VantorelCommand::startMonitoringWithOptions(largestOptions(adapter, 65'536))
            : VantorelCommand::startMonitoring(adapter);
    bool monitoring = false;
    uint64_t after = 0;
    auto sessionStarted = Clock::now();
    while (!stopAttack) {
        if (!monitoring) {
            monitoring = perform(client, startSession, largestSession).second;
            after = 0;
            sessionStarted = Clock::now();
        } else if (isWholeApplication(loop) && Clock::now() - sessionStarted >= 5s) {
            perform(client, VantorelCommand::stopMonitoring(adapter));
            monitoring = false;
        } else if (const auto [result, ok] =
                       perform(client, VantorelCommand::pollEvents(adapter, after));
                   ok) {
            for (const auto& event : result->events) {
                after = event.sequence;
            }
        } else {
            monitoring = false;
        }
        pause(200ms);
    }
    for (auto& thread : beside) {
        thread.join();
    }
    work.reset();
    context.stop();
    ioThread.join();
    return 0;
}

// How the large-poll observer writes a poll that brought more than twice the window it asked
// for: events that came since its last poll, in the plant's discovery burst up to the 8 MB a
// reply holds, which it could not know to leave out. Its time is shown apart from the polls of
// about 1 MB, which have the goal; that it came whole is judged with them.
constexpr const char* pollBeyondWindowCommand = "pollBeyondWindow";

// A client that takes a window of the newest snapshots of the large plant's adapter, about 1 MB,
// 200 ms after each reply: it starts a session there, polls after 0, and from then on after the
// event that leaves the newest events it knows of within 1 MB (at least one). The plant's
// snapshots grow from a few hundred bytes to about 1 MB while its devices are found, so each
// event is measured once, when it first comes. Writes one line per reply as runObserver does; a
// reply that does not reach the newest event the client knew of before it asked came back short
// and is written as failed. After a failure other than a short reply it starts the session again.
int runLargePollObserver(const std::string& path, const std::string& adapter) {
    constexpr std::size_t window = 1'000'000;
    std::signal(SIGTERM, [](int) { stopAttack = true; });
    asio::io_context context;
    auto work = asio::make_work_guard(context);
    VantorelClient client(context.get_executor(), path);
    std::thread ioThread([&context] { context.run(); });
    // The events known, oldest first: their sequences and encoded sizes.
    std::vector<std::pair<uint64_t, std::size_t>> known;
    bool monitoring = false;
    while (!stopAttack) {
        uint64_t after = 0;
        std::size_t windowBytes = 0;
        for (auto newest = known.rbegin(); newest != known.rend(); ++newest) {
            if (newest != known.rbegin() && windowBytes + newest->second > window) {
                after = newest->first;
                break;
            }
            windowBytes += newest->second;
        }
        const uint64_t newestKnown = known.empty() ? 0 : known.back().first;
        VantorelCommand command = monitoring ? VantorelCommand::pollEvents(adapter, after)
                                             : VantorelCommand::startMonitoring(adapter);
        const auto kind = command.kind();
        const auto [result, took] = performTimed(client, std::move(command));
        std::string outcome = replyOutcome(result);
        std::string name(toString(kind));
        if (outcome == "ok" && kind == VantorelCommandKind::pollEvents) {
            const uint64_t reached =
                result->events.empty() ? after : result->events.back().sequence;
            if (reached < newestKnown) {
                outcome = "failed short: " + std::to_string(result->events.size()) +
                          " events, up to " + std::to_string(reached) + " of " +
                          std::to_string(newestKnown);
            }
            std::size_t replyBytes = 0;
            for (const auto& event : result->events) {
                const std::size_t size = VantorelCodec::encode(event).value_or("").size();
                replyBytes += size;
                if (event.sequence > newestKnown) {
                    known.emplace_back(event.sequence, size);
                }
            }
            if (replyBytes > 2 * window) {
                name = pollBeyondWindowCommand;
            }
        }
        if (kind == VantorelCommandKind::startMonitoring) {
            monitoring = outcome == "ok";
            known.clear();
        } else if (outcome != "ok" && !outcome.starts_with("failed short")) {
            monitoring = false;
        }
        std::replace(outcome.begin(), outcome.end(), '\n', ' ');
        std::printf("%s %lld %s\n", name.c_str(), static_cast<long long>(took.count()),
                    outcome.c_str());
        std::fflush(stdout);
        std::this_thread::sleep_for(200ms);
    }
    work.reset();
    context.stop();
    ioThread.join();
    return 0;
}

// The attack that waits at the gate itself, once it has sent what it holds back.
constexpr std::string_view barrierSearchesAttack = "barrier-searches";

int runAttack(const std::string& scenario, const std::string& path, const std::string& adapter,
              const std::string& largeAdapter) {
    std::signal(SIGTERM, [](int) { stopAttack = true; });
    if (scenario != barrierSearchesAttack) {
        waitAtTheGate();
    }
    if (scenario == barrierSearchesAttack) {
        barrierSearches(path, adapter);
    } else if (scenario == "searches-then-leave") {
        searchesThenLeave(path, adapter, 300ms);
    } else if (scenario == "searches-then-leave-early") {
        searchesThenLeave(path, adapter, 100ms);
    } else if (scenario == "frames-held-by-unread-replies") {
        framesHeldByUnreadReplies(path);
    } else if (scenario == "whole-padded-gets-beside-a-running-one") {
        wholePaddedGetsBesideARunningOne(path, adapter);
    } else if (scenario == "two-connection-silent-gets") {
        queuedGets(path, adapter, 2);
    } else if (scenario == "one-wide-search") {
        oneWideSearch(path, adapter);
    } else if (scenario == "padded-searches") {
        paddedSearches(path, adapter);
    } else if (scenario == "own-work-then-largest-start") {
        ownWorkThenLargestStart(path, adapter);
    } else if (scenario == "slow-readers") {
        slowReaders(path, adapter);
    } else if (scenario == "idle-connections") {
        idleConnections(path);
    } else if (scenario == "stalled-frames") {
        stalledFrames(path);
    } else if (scenario == "deep-documents") {
        deepDocuments(path);
    } else if (scenario == "adapter-names") {
        adapterNames(path);
    } else if (scenario == "polling-clients") {
        pollingClients(path, adapter);
    } else if (scenario == "unread-polls") {
        unreadPolls(path, largeAdapter);
    } else if (scenario == "wide-documents") {
        wideDocuments(path);
    } else if (scenario == "session-flood") {
        sessionFlood(path);
    } else if (scenario == "log-flood") {
        logFlood(path, largeAdapter);
    } else if (scenario == "silent-gets") {
        silentGets(path, adapter);
    } else if (scenario == "unread-small-polls") {
        unreadPollsOf(path, largeAdapter, 700'000);
    } else if (scenario == "unread-large-polls") {
        unreadPollsOf(path, largeAdapter, 4'000'000);
    } else if (scenario == "byte-readers") {
        byteReaders(path, largeAdapter);
    } else if (scenario == "large-snapshot-readers") {
        largeSnapshotReaders(path, largeAdapter);
    } else if (scenario == "near-bound-documents") {
        documentsBackToBack(path, nearBoundDocument(), 2);
    } else if (scenario == "queued-gets") {
        queuedGets(path, adapter);
    } else if (scenario == "list-flood") {
        listFlood(path);
    } else if (scenario == "health-flood") {
        healthFlood(path);
    } else if (scenario == "empty-arrays-flood") {
        emptyArraysFlood(path);
    } else if (scenario == "unknown-members-flood") {
        unknownMembersFlood(path);
    } else if (scenario == "live-gets-flood") {
        liveGetsFlood(path, adapter);
    } else if (scenario == "small-documents-flood") {
        smallDocumentsFlood(path);
    } else if (scenario == "large-documents-flood") {
        emptyArraysFlood(path);
    } else if (scenario == "lone-documents") {
        trickledDocument(path, 3'100'000, false);
    } else if (scenario == "reconnecting-lone-documents") {
        trickledDocument(path, 3'300'000, true);
    } else if (scenario == "stepped-large-documents") {
        steppedLargeDocuments(path);
    } else if (scenario == "one-connection-health") {
        const auto health = VantorelCodec::encode(VantorelCommand::health()).value();
        flood(
            path, "health checks",
            [&health](uint64_t id) { return encodeVantorelFrame(id, health).value(); }, 1);
    } else if (scenario == "one-connection-documents") {
        const auto document = paddedHealth();
        flood(
            path, "documents of 1,024 bytes",
            [&document](uint64_t id) { return encodeVantorelFrame(id, document).value(); }, 1);
    } else if (scenario == "unread-polls-and-trickled-documents") {
        unreadPollsAndTrickledDocuments(path, largeAdapter);
    } else if (scenario == "large-plant-pollers") {
        largePlantPollers(path, largeAdapter);
    } else if (scenario == "gets-at-once") {
        getsAtOnce(path, adapter);
    } else if (scenario == "few-silent-gets") {
        fewSilentGets(path, adapter);
    } else if (scenario == "one-byte-holders") {
        oneByteHolder(path);
    } else if (scenario == "wide-target-searches") {
        wideTargetSearches(path, adapter);
    } else if (scenario == "padded-gets") {
        paddedGets(path, adapter);
    } else if (scenario == "echoed-texts") {
        echoedTexts(path, adapter);
    } else if (scenario == "unread-health") {
        const auto health = VantorelCodec::encode(VantorelCommand::health()).value();
        std::vector<uint8_t> checks;
        for (uint64_t id = 1; id <= 20'000; ++id) {
            const auto frame = encodeVantorelFrame(id, health).value();
            checks.insert(checks.end(), frame.begin(), frame.end());
        }
        sendEachOnItsOwnConnection(path, std::vector<std::vector<uint8_t>>(64, checks));
    } else if (scenario == "one-poll-then-idle") {
        onePollThenIdle(path, largeAdapter);
    } else if (scenario == "idle-users") {
        idleUser(path);
    } else if (scenario == "whole-documents-flood") {
        documentsBackToBack(path, startOfValues(480'000, 6), 1);
    } else if (scenario == "streaming-documents-flood") {
        documentsBackToBack(path, healthOfOneString(3'400'000), 1);
    } else if (scenario == "queued-large-documents") {
        documentsBackToBack(path, startOfValues(480'000, 16), 1);
    } else {
        return 2;
    }
    return 0;
}

// ---- the scenarios ---------------------------------------------------------------------------

struct Scenario {
    std::string name;
    std::string description;
    /// How long the attack runs before the attackers are sent away; for a scenario that ends
    /// by itself, the longest it may take.
    std::chrono::seconds duration;
    bool endsByItself = false;
    /// Sessions are the client's to hold while it is connected: the peak that counts is the one
    /// from 2 s after it left.
    bool peakCountsAfterLeaving = false;
    /// 0: the attack named after the scenario, by the one group member nobody. Otherwise this
    /// many users of their own, each running `attack` in a process of its own, watched by the
    /// observing clients of root and of a user who is no attacker.
    int users = 0;
    std::string attack;
    /// The name that runs the scenario with others of its kind ("several-users", "floods").
    std::string group;
    ObserverLoop observers = ObserverLoop::cycle;
    /// Whether the commands served per attacking user must be within a factor of two of each
    /// other: a user's share of the service's places does not depend on when it asks.
    bool fairServing = false;
    /// The service's descriptor limit: systemd's default for a service that names none, or the
    /// installed unit's where the attackers hold more connections than the default leaves room
    /// for (fifteen users' 64 each).
    rlim_t serviceDescriptors = defaultDescriptorLimit;
    /// The attackers' niceness where the scenario names one; otherwise that of
    /// QUILLMONT_BENCH_ATTACKER_NICE, if given.
    std::optional<int> attackerNice;
    /// Root is the first of the users, and no client observes: what is measured is what the
    /// attackers' own clients see.
    bool rootAttacks = false;
};

const Scenario singleUserScenarios[] = {
    {"own-work-then-largest-start",
     "no attacker: a user's largest start beside its own Get or target search, 6 times", 60s},
    {"slow-readers", "10 clients that poll and never read", 40s},
    {"idle-connections", "1,100 idle connections (descriptor limit 1024)", 15s},
    {"stalled-frames", "50 frames of 8 MiB stalled one byte short", 20s},
    {"deep-documents", "16 documents of 4 million nested arrays", 15s},
    {"adapter-names", "200,000 adapter names monitored", 300s, true, true},
    {"polling-clients", "64 clients polling as fast as they are answered", 15s},
    {"unread-polls", "64 connections pipelining polls of megabytes, never reading", 25s},
    {"wide-documents",
     "8 pipelined documents of 8 MiB with 2.8 to 4.2 million values, 8 within the values bound",
     60s, true},
    {"session-flood", "4 connections of one user starting 200,000 sessions each", 45s, true},
    {"log-flood", "each log line a client can cause, over and over", 45s},
    {"wide-target-searches",
     "24 connections, each with one target search to a silent device whose observed device has "
     "499,000 one-character DNS servers (2.0 MB), never reading",
     30s, false, false, 0, "", "memory"},
    {"padded-gets",
     "3 connections each sending one Get padded to 8.3 MB, and one sending the three pipelined",
     20s, false, false, 0, "", "memory"},
    {"echoed-texts",
     "60 connections each sending a start with a scan destination of 7,000,000 characters, never "
     "reading",
     30s, false, false, 0, "", "memory"},
};

// The attacks run by every user of the several-users scenarios, with what each user does.
struct SeveralUsersAttack {
    const char* name;
    const char* eachUser;
    std::chrono::seconds duration;
};

// The attacks beside which root and another user do what the application does, each by the
// numbers of users given.
struct ApplicationLoopAttack {
    const char* name;
    const char* eachUser;
    std::vector<int> userCounts;
    const char* group;
    ObserverLoop observers;
    bool fairServing = false;
    std::optional<int> attackerNice;
};

// The polling attacks first wait up to 20 s for a poll of megabytes on the large plant.
const SeveralUsersAttack severalUsersAttacks[] = {
    {"silent-gets", "24 connections, each with 16 Gets to silent devices in flight", 20s},
    {"unread-small-polls", "26 connections, each sending 3 polls of about 0.7 MB, never reading",
     35s},
    {"unread-large-polls", "26 connections, each sending 3 polls of about 4 MB, never reading",
     35s},
    {"byte-readers",
     "26 connections, each sending 3 polls of about 0.7 MB and reading one byte a second", 35s},
    {"near-bound-documents",
     "one connection keeping 2 documents of 6.5 MB just under the values bound in flight", 20s},
};

constexpr int severalUsersCounts[] = {2, 4, 8};

// Each user as many connections as it may hold (64), each with sixteen commands in flight.
const ApplicationLoopAttack applicationLoopAttacks[] = {
    {"queued-gets",
     "1,024 Gets to silent devices in flight, most of them waiting for a place",
     {3, 6, 8, 12},
     "queued-gets",
     ObserverLoop::applicationWithGets,
     true},
    {"list-flood",
     "1,024 adapter lists in flight",
     {4, 8, 15},
     "floods",
     ObserverLoop::application},
    {"health-flood",
     "1,024 health checks in flight",
     {4, 8, 15},
     "floods",
     ObserverLoop::application},
    {"empty-arrays-flood",
     "1,024 documents of 64 KiB of empty arrays (21,800 each) in flight",
     {4, 8, 15},
     "floods",
     ObserverLoop::application},
    {"unknown-members-flood",
     "1,024 documents of 64 KiB of unknown members (5,900 each) in flight",
     {4, 8, 15},
     "floods",
     ObserverLoop::application},
    {"live-gets-flood",
     "1,024 Gets to a device that answers in flight",
     {4, 8, 15},
     "floods",
     ObserverLoop::application},
    {"small-documents-flood",
     "1,024 documents of 4,096 bytes (starts with about 2,000 VLAN IDs) in flight",
     {15},
     "floods",
     ObserverLoop::application},
    {"large-documents-flood",
     "1,024 documents of 64 KiB of empty arrays in flight, reconnecting when dropped, while "
     "root and the other user each send a start of the application's largest kind (3.4 MB and "
     "0.2 MB) every 2.5 s",
     {8, 15},
     "floods",
     ObserverLoop::applicationWithLargeStarts},
    // Each bound on memory and on turns kept for the users in the same way: the scenarios
    // where one of them once ranked users its own way.
    {"lone-documents",
     "one connection sending all but 200 bytes of a document of 3.1 MB, then one byte every "
     "4 s, while root and the other user each send a start of 3.4 MB every 2.5 s",
     {10},
     "shares",
     ObserverLoop::applicationWithLargestStarts},
    {"reconnecting-lone-documents",
     "one connection sending all but 200 bytes of a document of 3.3 MB, then one byte every "
     "4 s, beginning again when dropped, while root and the other user each send a start of "
     "3.4 MB every 2.5 s",
     {10},
     "shares",
     ObserverLoop::applicationWithLargestStarts},
    {"stepped-large-documents",
     "4 connections, each sending a document of 8 MB in steps of 64 KiB every 450 ms, "
     "beginning again when dropped, while root and the other user each send a start of 3.4 MB "
     "every 2.5 s",
     {10},
     "shares",
     ObserverLoop::applicationWithLargestStarts},
    {"searches-then-leave",
     "4 connections every 2 s, each sending a target search of 2 MB and closed 0.3 s later, "
     "while root and the other user each send a start of 3.4 MB every 2.5 s",
     {15},
     "shares",
     ObserverLoop::applicationWithLargestStarts},
    {"idle-users",
     "one connection, idle once its health check is answered, while root's session runs with "
     "the application's largest options and its other connection sends one Get to a silent "
     "device after another",
     {20, 60},
     "shares",
     ObserverLoop::applicationWithLargestSession},
    {"one-wide-search",
     "one connection with a target search of 2 MB (499,000 one-character servers) to a device "
     "that never answers, while root and the other user each send a start of 3.4 MB every 2.5 s",
     {3},
     "shares",
     ObserverLoop::applicationWithLargestStarts},
    {"padded-searches",
     "64 connections, each with a target search padded with white space to 262 KB, while root "
     "and the other user each send a start of 3.4 MB every 2.5 s",
     {6},
     "shares",
     ObserverLoop::applicationWithLargestStarts},
    {"one-connection-health",
     "one connection with 16 health checks in flight, beside root and the other user on two "
     "connections each",
     {100},
     "shares",
     ObserverLoop::applicationOnTwoConnections},
    {"one-connection-documents",
     "one connection with 16 documents of 1,024 bytes in flight, beside root and the other user "
     "on two connections each",
     {100},
     "shares",
     ObserverLoop::applicationOnTwoConnections},
    {"unread-polls-and-trickled-documents",
     "64 connections on the 250-device plant, each leaving 4 polls from its session's start "
     "unread, then sending all but 200 bytes of a document of 97,000 bytes and one byte every "
     "4 s",
     {15},
     "shares",
     ObserverLoop::application},
    {"large-plant-pollers",
     "64 connections polling the 250-device plant from its session's start and reading each "
     "reply at once, at nice 19",
     {15},
     "shares",
     ObserverLoop::application,
     false,
     19},
    {"unread-health",
     "64 connections each sending 20,000 health checks at once and never reading",
     {15},
     "memory",
     ObserverLoop::application},
    {"few-silent-gets",
     "one connection with 4 Gets to silent devices in flight, beside root's lone Get, Signal, "
     "rename and restore",
     {260},
     "queued-gets",
     ObserverLoop::applicationWithLoneDeviceCommands},
    {"whole-documents-flood",
     "one connection sending starts of 3.3 MB with 480,000 values back to back, reading each "
     "reply, while root and the other user each send a start of 3.4 MB every 2.5 s",
     {10, 12},
     "shares",
     ObserverLoop::applicationWithLargestStarts},
    {"streaming-documents-flood",
     "one connection sending documents of 3.4 MB of one string back to back, reading each "
     "reply, while root and the other user each send a start of 3.4 MB every 2.5 s",
     {10},
     "shares",
     ObserverLoop::applicationWithLargestStarts},
    {"queued-large-documents",
     "one connection sending starts of 8.2 MB with 480,000 values back to back, one always "
     "waiting for the decoding thread, while root and the other user each send a start of "
     "3.4 MB every 2.5 s",
     {4},
     "shares",
     ObserverLoop::applicationWithLargestStarts},
};

// Users each holding a few bytes of the room all connections share for their replies, beside
// root's and another user's polls of about 1 MB.
constexpr const char* oneByteHoldersEach =
    "one connection holding one health reply more than its own allowance unread";

// Beside the whole of what the application asks of the service, the shapes in which large items
// admitted together, clients that leave, a client's own unread replies, whole documents waiting
// for their decode or many users kept its largest start or its other commands waiting: each
// with what its attackers send and how fast.
struct WholeApplicationAttack {
    const char* name;
    const char* attack;
    int users;
    const char* description;
    std::chrono::seconds duration = 30s;
    ObserverLoop observers = ObserverLoop::wholeApplication;
};

const WholeApplicationAttack admissionAttacks[] = {
    {"admission-one-idle-user-x1", "idle-users", 1,
     "1 user, idle on one connection once its health check is answered: what the observers see "
     "of their own work"},
    {"admission-barrier-searches-x4", "barrier-searches", 4,
     "4 users, each with one connection sending a target search of 2.0 MB (499,000 "
     "one-character DNS servers, window 64, to a silent device) but its last byte as fast as the "
     "service reads it, then all users' last bytes at once; each search sent again whole as soon "
     "as it is answered, one in flight"},
    {"admission-barrier-searches-x15", "barrier-searches", 15,
     "15 users, each with one connection sending a target search of 2.0 MB but its last byte, "
     "then all users' last bytes at once; each sent again whole as soon as it is answered"},
    {"admission-searches-closed-after-0.1s-x15", "searches-then-leave-early", 15,
     "15 users, each opening 4 connections every 2 s, sending a target search of 2.0 MB (window "
     "12) on each as fast as the service reads it and closing them 0.1 s later, answered or not: "
     "at most 8 MB per user every 2 s"},
    {"admission-searches-closed-after-0.3s-x15", "searches-then-leave", 15,
     "15 users, each opening 4 connections every 2 s, sending a target search of 2.0 MB on each "
     "and closing them 0.3 s later: at most 8 MB per user every 2 s"},
    {"admission-frames-held-by-unread-replies-x4", "frames-held-by-unread-replies", 4,
     "4 users, each with one connection sending an adapter listing, then 7.9 MB of a frame of "
     "8 MB as fast as the service reads them, never reading the listing's reply, and one byte "
     "more 1 s later; nothing after that"},
    {"admission-whole-padded-gets-beside-a-running-one-x5",
     "whole-padded-gets-beside-a-running-one", 5,
     "5 users: one keeping a Get to a silent device padded to 8 KiB in flight on one connection, "
     "sent again as soon as it is answered; each of the four others, 1 s after the start, one Get "
     "to a silent device padded to 8 MB, sent whole as fast as the service reads it, on a "
     "connection held open"},
    {"admission-padded-searches-x6", "padded-searches", 6,
     "6 users, each with 64 connections, each sending once, as fast as the service reads it, a "
     "target search to a silent device padded with white space to 262 KB (16.8 MB per user), "
     "held open unread"},
    {"admission-stepped-large-documents-x10", "stepped-large-documents", 10,
     "10 users, each with 4 connections sending a document of 8 MB in steps of 64 KiB every "
     "450 ms (580 KB/s per user), beginning again when dropped"},
    {"admission-reconnecting-lone-documents-x10", "reconnecting-lone-documents", 10,
     "10 users, each with one connection sending all but 200 bytes of a document of 3.3 MB as "
     "fast as the service reads them, then one byte every 4 s, beginning again when dropped"},
    {"admission-one-poll-then-idle-x64", "one-poll-then-idle", 64,
     "64 users, each with one connection polling the 250-device plant from its session's start "
     "every 0.5 s until a reply of about 8 MB comes, reading it, then idle",
     60s},
    {"admission-one-poll-then-idle-x250", "one-poll-then-idle", 250,
     "250 users, each with one connection polling the 250-device plant from its session's start "
     "every 0.5 s until a reply of about 8 MB comes, reading it, then idle",
     60s},
    {"admission-one-connection-health-x250", "one-connection-health", 250,
     "250 users, each with one connection keeping 16 health checks in flight, each sent again as "
     "soon as it is answered"},
    {"admission-two-connection-silent-gets-x30", "two-connection-silent-gets", 30,
     "30 users, each with 2 connections keeping 16 Gets to silent devices in flight, each sent "
     "again as soon as it is answered (960 in all, the places for users running many), while "
     "the other observing user keeps 16 in flight on a connection of its own",
     30s, ObserverLoop::wholeApplicationWithSilentGets},
};

// The single-user scenarios as they were, then each several-users attack by 2, 4 and 8 users,
// then the attacks beside the application's loop.
std::vector<Scenario> allScenarios() {
    std::vector<Scenario> all(std::begin(singleUserScenarios), std::end(singleUserScenarios));
    for (const auto& attack : severalUsersAttacks) {
        for (const int users : severalUsersCounts) {
            all.push_back(Scenario{std::string(attack.name) + "-x" + std::to_string(users),
                                   std::to_string(users) + " users, each with " + attack.eachUser,
                                   attack.duration, false, false, users, attack.name,
                                   "several-users"});
        }
    }
    // Root's and another user's polls of about 1 MB beside readers that take each large reply
    // just in time; its attackers first wait up to 30 s for polls of 8 MB on the large plant.
    for (const int users : {4, 8, 16, 32}) {
        all.push_back(Scenario{"large-snapshot-readers-x" + std::to_string(users),
                               std::to_string(users) +
                                   " users, each with 4 connections polling about 8 MB from "
                                   "their session's start and reading each reply whole 8 s "
                                   "after its poll, beside root's and another user's polls of "
                                   "about 1 MB",
                               50s, false, false, users, "large-snapshot-readers",
                               users == 4 ? "several-users" : "shares", ObserverLoop::largePolls});
    }
    all.push_back(Scenario{"one-byte-holders-x15",
                           std::string("15 users, each with ") + oneByteHoldersEach +
                               ", beside root's and another user's polls of about 1 MB",
                           30s, false, false, 15, "one-byte-holders", "shares",
                           ObserverLoop::largePolls});
    for (const auto& attack : applicationLoopAttacks) {
        for (const int users : attack.userCounts) {
            all.push_back(Scenario{std::string(attack.name) + "-x" + std::to_string(users),
                                   std::to_string(users) + " users, each with " + attack.eachUser,
                                   30s, false, false, users, attack.name, attack.group,
                                   attack.observers, attack.fairServing, unitDescriptorLimit,
                                   attack.attackerNice});
        }
    }
    // Many users sharing the reply room beside root's and another user's polls of about 1 MB:
    // each a share of its own, which must still hold one such poll.
    all.push_back(Scenario{"large-snapshot-readers-x64",
                           "64 users, each with 4 connections polling about 8 MB from their "
                           "session's start and reading each reply whole 8 s after its poll, "
                           "beside root's and another user's polls of about 1 MB",
                           50s, false, false, 64, "large-snapshot-readers", "shares",
                           ObserverLoop::largePolls, false, unitDescriptorLimit});
    for (const int users : {64, 250}) {
        all.push_back(Scenario{"one-poll-then-idle-x" + std::to_string(users),
                               std::to_string(users) +
                                   " users, each with one connection polling about 8 MB from its "
                                   "session's start once, reading it and staying idle, beside "
                                   "root's and another user's polls of about 1 MB",
                               60s, false, false, users, "one-poll-then-idle", "shares",
                               ObserverLoop::largePolls, false, unitDescriptorLimit});
    }
    // Root alone, then beside one and two member users, each sending as many Gets at once as one
    // user may run: 1,152 are more than the places of all users together.
    for (const int users : {1, 2, 3}) {
        all.push_back(Scenario{"gets-at-once-x" + std::to_string(users),
                               users == 1 ? "root sending 384 Gets to silent devices at once "
                                            "(24 connections x 16), each with the client's limit"
                                          : "root and " + std::to_string(users - 1) +
                                                " member users, each sending 384 Gets to silent "
                                                "devices at once (24 connections x 16), each "
                                                "with the client's limit",
                               25s, true, false, users, "gets-at-once", "gets-at-once",
                               ObserverLoop::cycle, false, defaultDescriptorLimit, std::nullopt,
                               true});
    }
    // As many one-connection users as one reply settled must rank in turn.
    for (const std::optional<int> nice : {std::optional<int>{}, std::optional<int>{19}}) {
        all.push_back(Scenario{std::string("one-connection-health-x250") +
                                   (nice ? "-nice" + std::to_string(*nice) : ""),
                               "250 users, each with one connection with 16 health checks in "
                               "flight, beside root and the other user on two connections each",
                               30s, false, false, 250, "one-connection-health", "shares",
                               ObserverLoop::applicationOnTwoConnections, false,
                               unitDescriptorLimit, nice});
    }
    for (const auto& attack : admissionAttacks) {
        all.push_back(Scenario{attack.name, attack.description, attack.duration, false, false,
                               attack.users, attack.attack, "admission", attack.observers, false,
                               unitDescriptorLimit});
    }
    return all;
}

// Where a scenario is ended early: the service's growth is shown by then, and the machine must
// not start swapping.
constexpr double memoryCeiling = 1500;

// At most this many log lines per second, on average over a scenario and the 10 s after it.
constexpr double logLinesGoal = 5;

// A pipe whose ends are both close-on-exec and clear of the descriptors a spawned attacker
// finds its pipes at, so that the spawn's dup2 there clears close-on-exec.
std::array<int, 2> closeOnExecPipe() {
    std::array<int, 2> ends{};
    if (::pipe2(ends.data(), O_CLOEXEC) != 0) {
        std::perror("hostile clients: pipe");
        std::exit(1);
    }
    for (int& end : ends) {
        if (end <= gateDescriptor) {
            const int moved = ::fcntl(end, F_DUPFD_CLOEXEC, gateDescriptor + 1);
            ::close(end);
            end = moved;
        }
    }
    return ends;
}

// Holds the attackers of a scenario until all of them are ready (see waitAtTheGate).
class AttackGate {
public:
    AttackGate() : ready(closeOnExecPipe()), gate(closeOnExecPipe()) {}
    AttackGate(const AttackGate&) = delete;
    AttackGate& operator=(const AttackGate&) = delete;
    ~AttackGate() {
        for (const int end : {ready[0], ready[1], gate[0], gate[1]}) {
            if (end >= 0) {
                ::close(end);
            }
        }
    }

    /// The ends an attacker gets.
    int readyEnd() const { return ready[1]; }
    int gateEnd() const { return gate[0]; }

    /// Waits until `attackers` said they are ready, or for 60 s: one that failed to become its
    /// user never does.
    void waitForReady(std::size_t attackers) {
        closeEnd(ready[1]);
        closeEnd(gate[0]);
        const auto deadline = Clock::now() + 60s;
        std::size_t readyNow = 0;
        while (readyNow < attackers && Clock::now() < deadline) {
            pollfd wait{ready[0], POLLIN, 0};
            if (::poll(&wait, 1, 100) <= 0) {
                continue;
            }
            std::array<char, 256> buffer{};
            const auto length = ::read(ready[0], buffer.data(), buffer.size());
            if (length == 0) {
                break;
            }
            readyNow += length > 0 ? static_cast<std::size_t>(length) : 0;
        }
        if (readyNow < attackers) {
            std::printf("  (%zu of %zu attackers ready when the attack began)\n", readyNow,
                        attackers);
        }
    }

    /// Lets all attackers go.
    void open() { closeEnd(gate[1]); }

private:
    static void closeEnd(int& end) {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }

    std::array<int, 2> ready;
    std::array<int, 2> gate;
};

// Starts `attack` as `user`; `reports` is then the read end of the pipe on which it writes its
// counts (see report). Spawned without copying this process: a fork copies its page tables
// while its threads wait, and a hundred attackers forked at once held root's poller here for up
// to a second. The attacker takes its user's identity itself (see becomeAttacker).
pid_t startAttacker(uid_t user, const std::string& attack, const std::string& path,
                    const std::string& adapter, const std::string& largeAdapter, int& reports,
                    std::optional<int> niceness, const AttackGate& gate) {
    std::array<int, 2> ends = closeOnExecPipe();
    if (const char* given = std::getenv("QUILLMONT_BENCH_ATTACKER_NICE"); given && !niceness) {
        niceness = std::atoi(given);
    }
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string userText = std::to_string(user);
    const std::string niceText = niceness ? std::to_string(*niceness) : "-";
    const char* arguments[] = {self.c_str(),     "--attack",       attack.c_str(),
                               path.c_str(),     adapter.c_str(),  largeAdapter.c_str(),
                               userText.c_str(), niceText.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], reportDescriptor);
    ::posix_spawn_file_actions_adddup2(&actions, gate.readyEnd(), readyDescriptor);
    ::posix_spawn_file_actions_adddup2(&actions, gate.gateEnd(), gateDescriptor);
    pid_t child = -1;
    const int failed = ::posix_spawn(&child, self.c_str(), &actions, nullptr,
                                     const_cast<char* const*>(arguments), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        std::fprintf(stderr, "hostile clients: cannot start an attacker: %s\n",
                     std::strerror(failed));
        std::exit(1);
    }
    ::close(ends[1]);
    reports = ends[0];
    return child;
}

// In a spawned attacker, before its attack: room for 1,100 connections, the niceness asked for
// ("-" for none: a niceness leaves the cores to the service, so that what is measured is how
// the service shares its own thread), then the identity of a group member.
bool becomeAttacker(const std::string& user, const std::string& niceness) {
    rlimit descriptors{4096, 4096};
    ::setrlimit(RLIMIT_NOFILE, &descriptors);
    if (niceness != "-") {
        ::setpriority(PRIO_PROCESS, 0, std::atoi(niceness.c_str()));
    }
    const auto uid = static_cast<uid_t>(std::stoul(user));
    return ::setgroups(0, nullptr) == 0 &&
           ::setresgid(attackerGroup, attackerGroup, attackerGroup) == 0 &&
           ::setresuid(uid, uid, uid) == 0;
}

// One attacking process per user: nobody alone, or the several users. `reports` gets the read
// end of each one's report pipe, in the order of the users.
std::vector<pid_t> startAttackers(const Scenario& scenario, const std::string& path,
                                  const std::string& adapter, const std::string& largeAdapter,
                                  std::vector<int>& reports, const AttackGate& gate) {
    const int users = std::max(scenario.users, 1);
    std::vector<pid_t> attackers;
    reports.assign(static_cast<std::size_t>(users), -1);
    for (int user = 0; user < users; ++user) {
        attackers.push_back(
            scenario.users == 0
                ? startAttacker(attackerUser, scenario.name, path, adapter, largeAdapter,
                                reports[0], scenario.attackerNice, gate)
                : startAttacker(scenario.rootAttacks && user == 0
                                    ? uid_t{0}
                                    : firstSeveralUsersAttacker + static_cast<uid_t>(user),
                                scenario.attack, path, adapter, largeAdapter,
                                reports[static_cast<std::size_t>(user)], scenario.attackerNice,
                                gate));
    }
    return attackers;
}

// The counts an attacker wrote before it ended, by name; closes the pipe. Read once the
// attacker has ended: the pipe then holds all there is.
std::map<std::string, uint64_t> readReport(int descriptor) {
    std::string text;
    std::array<char, 4096> buffer{};
    while (true) {
        const auto length = ::read(descriptor, buffer.data(), buffer.size());
        if (length < 0 && errno == EINTR) {
            continue;
        }
        if (length <= 0) {
            break;
        }
        text.append(buffer.data(), static_cast<std::size_t>(length));
    }
    ::close(descriptor);
    std::map<std::string, uint64_t> counts;
    std::istringstream lines(text);
    std::string name;
    uint64_t value = 0;
    while (lines >> name >> value) {
        counts[name] = value;
    }
    return counts;
}

bool waitForExit(pid_t process, Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        if (::waitpid(process, nullptr, WNOHANG) == process) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

enum class AttackEnd { deadline, exited, ceiling };

// Waits for the deadline, for attackers that end by themselves their exit, or the service's
// memory passing the ceiling, whichever comes first.
// The attackers that have ended are taken out of `attackers`.
AttackEnd waitForAttack(std::vector<pid_t>& attackers, bool untilExit, Clock::time_point deadline,
                        MemoryWatch& memory) {
    while (Clock::now() < deadline) {
        if (memory.peakMegabytes() > memoryCeiling) {
            return AttackEnd::ceiling;
        }
        if (untilExit) {
            std::erase_if(attackers, [](pid_t attacker) {
                return ::waitpid(attacker, nullptr, WNOHANG) == attacker;
            });
            if (attackers.empty()) {
                return AttackEnd::exited;
            }
        }
        std::this_thread::sleep_for(20ms);
    }
    return AttackEnd::deadline;
}

// ---- the observing clients' figures ----------------------------------------------------------

// How the observing clients write their Gets, which go to a device that answers.
std::string liveGetCommand() {
    return std::string(toString(VantorelCommandKind::getDevice));
}

// One observing client (see runObserver and runApplicationObserver) in a process of its own as
// `user`, root or a member of the service's group; its reply times read from its output.
class ObservingClient {
public:
    struct CommandFigures {
        std::string command;
        std::size_t replies = 0;
        std::chrono::microseconds worst{0};
        int timeouts = 0;
        int failures = 0;
        /// Of the failures, device commands answered as not started for want of a place.
        int notStarted = 0;
    };

    struct Figures {
        /// Over every command but the Gets to a live device and the largest starts, which have
        /// goals of their own; the polls beyond the window count only by their failures.
        std::size_t replies = 0;
        std::chrono::microseconds worst{0};
        std::string worstCommand;
        std::chrono::microseconds percentile99{0};
        int timeouts = 0;
        int failures = 0;
        /// The first of any command.
        std::string firstFailure;
        /// Per command, in the order the client first sent them.
        std::vector<CommandFigures> perCommand;

        /// The figures of `command`; none answered if the client never sent it.
        CommandFigures of(std::string_view command) const {
            const auto found =
                std::find_if(perCommand.begin(), perCommand.end(),
                             [command](const auto& figures) { return figures.command == command; });
            return found == perCommand.end() ? CommandFigures{std::string(command)} : *found;
        }
    };

    ObservingClient(uid_t user, const std::string& path, const std::string& adapter,
                    ObserverLoop loop)
        : user(user) {
        int output[2];
        if (::pipe2(output, O_CLOEXEC) != 0) {
            std::perror("hostile clients: pipe");
            std::exit(1);
        }
        process = ::fork();
        if (process == 0) {
            ::dup2(output[1], STDOUT_FILENO);
            if (user != 0 && (::setgroups(0, nullptr) != 0 ||
                              ::setresgid(attackerGroup, attackerGroup, attackerGroup) != 0 ||
                              ::setresuid(user, user, user) != 0)) {
                ::_exit(3);
            }
            const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
            if (loop == ObserverLoop::cycle) {
                ::execl(self.c_str(), self.c_str(), "--observe", path.c_str(), adapter.c_str(),
                        static_cast<char*>(nullptr));
            } else if (loop == ObserverLoop::largePolls) {
                ::execl(self.c_str(), self.c_str(), "--observe-large-polls", path.c_str(),
                        adapter.c_str(), static_cast<char*>(nullptr));
            } else {
                const auto named =
                    std::find_if(std::begin(applicationLoopNames), std::end(applicationLoopNames),
                                 [loop](const auto& entry) { return entry.first == loop; });
                ::execl(self.c_str(), self.c_str(), "--observe-application", path.c_str(),
                        adapter.c_str(), named->second, static_cast<char*>(nullptr));
            }
            ::_exit(127);
        }
        ::close(output[1]);
        reader = std::thread([this, descriptor = output[0]] { read(descriptor); });
    }
    ~ObservingClient() { stop(); }
    ObservingClient(const ObservingClient&) = delete;
    ObservingClient& operator=(const ObservingClient&) = delete;

    /// Ends the client once its command in flight is answered or has timed out.
    void stop() {
        if (process < 0) {
            return;
        }
        ::kill(process, SIGTERM);
        if (!waitForExit(process, Clock::now() + 8s)) {
            ::kill(process, SIGKILL);
            ::waitpid(process, nullptr, 0);
        }
        process = -1;
        reader.join();
    }

    std::string name() const {
        return user == 0 ? std::string("root's client")
                         : "user " + std::to_string(user) + "'s client";
    }

    Figures figures() {
        std::lock_guard lock(mutex);
        Figures figures;
        std::vector<std::chrono::microseconds> times;
        for (const auto& reply : replies) {
            const bool timedOut = reply.outcome.starts_with("timeout");
            const bool failed = !timedOut && reply.outcome != "ok";
            if ((timedOut || failed) && figures.firstFailure.empty()) {
                figures.firstFailure = reply.command + ": " + reply.outcome;
            }
            auto known = std::find_if(
                figures.perCommand.begin(), figures.perCommand.end(),
                [&reply](const auto& entry) { return entry.command == reply.command; });
            if (known == figures.perCommand.end()) {
                known = figures.perCommand.insert(known, CommandFigures{reply.command});
            }
            ++known->replies;
            known->worst = std::max(known->worst, reply.took);
            known->timeouts += timedOut ? 1 : 0;
            known->failures += failed ? 1 : 0;
            known->notStarted += reply.outcome.find(notStartedMessage) != std::string::npos;
            if (reply.command == liveGetCommand() || reply.command == largeStartCommand ||
                reply.command == loneDeviceCommand || reply.command == silentGetCommand ||
                reply.command == silentGetInFlightCommand) {
                continue;
            }
            figures.timeouts += timedOut ? 1 : 0;
            figures.failures += failed ? 1 : 0;
            if (reply.command == pollBeyondWindowCommand ||
                reply.command.ends_with(behindOwnStartSuffix)) {
                continue;
            }
            ++figures.replies;
            times.push_back(reply.took);
            if (reply.took > figures.worst) {
                figures.worst = reply.took;
                figures.worstCommand = reply.command;
            }
        }
        if (!times.empty()) {
            std::sort(times.begin(), times.end());
            const auto rank =
                static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(times.size())));
            figures.percentile99 = times[std::max<std::size_t>(rank, 1) - 1];
        }
        return figures;
    }

private:
    struct Reply {
        std::string command;
        std::chrono::microseconds took;
        std::string outcome;
    };

    void read(int descriptor) {
        std::array<char, 4096> buffer{};
        std::string partial;
        while (true) {
            const auto length = ::read(descriptor, buffer.data(), buffer.size());
            if (length < 0 && errno == EINTR) {
                continue;
            }
            if (length <= 0) {
                break;
            }
            partial.append(buffer.data(), static_cast<std::size_t>(length));
            std::size_t begin = 0;
            for (auto end = partial.find('\n'); end != std::string::npos;
                 begin = end + 1, end = partial.find('\n', begin)) {
                std::istringstream line(partial.substr(begin, end - begin));
                Reply reply;
                long long micros = 0;
                line >> reply.command >> micros >> std::ws;
                std::getline(line, reply.outcome);
                reply.took = std::chrono::microseconds(micros);
                std::lock_guard lock(mutex);
                replies.push_back(std::move(reply));
            }
            partial.erase(0, begin);
        }
        ::close(descriptor);
    }

    uid_t user;
    pid_t process = -1;
    std::mutex mutex;
    std::vector<Reply> replies;
    std::thread reader;
};

long long wholeMilliseconds(std::chrono::microseconds duration) {
    return static_cast<long long>((duration.count() + 500) / 1000);
}

// One row of the closing table of the several-users scenarios.
struct SeveralUsersRow {
    std::string scenario;
    double startMemory = 0;
    double peak = 0;
    /// 10 s after the attackers left; beside polls of the large plant or the largest starts,
    /// 3 s after the observers left too.
    double after10 = 0;
    std::vector<ObservingClient::Figures> observers;
    std::chrono::milliseconds pollerWorst{0};
    bool met = false;
    ObserverLoop observerLoop = ObserverLoop::cycle;
    /// The attackers' counts, one per user that reported.
    std::vector<std::map<std::string, uint64_t>> reports;
    /// The peak of the service's own count of its work for clients (MiB), where it reports one.
    std::optional<double> trackedPeak;
};

std::vector<SeveralUsersRow> severalUsersRows;

// What each attacking user had served: its answered commands less those not started; nothing
// for a user that did not report.
std::vector<uint64_t> servedPerUser(const std::vector<std::map<std::string, uint64_t>>& reports) {
    std::vector<uint64_t> served;
    for (const auto& counts : reports) {
        if (counts.contains("answered")) {
            served.push_back(counts.at("answered") -
                             (counts.contains("notStarted") ? counts.at("notStarted") : 0));
        }
    }
    return served;
}

// The sum of one count over all users.
uint64_t sumOf(const std::vector<std::map<std::string, uint64_t>>& reports, const char* name) {
    uint64_t sum = 0;
    for (const auto& counts : reports) {
        sum += counts.contains(name) ? counts.at(name) : 0;
    }
    return sum;
}

// The most served by one user over the least; infinite when a user had nothing served.
double servedRatio(const std::vector<uint64_t>& served) {
    if (served.empty()) {
        return 0;
    }
    const auto [least, most] = std::minmax_element(served.begin(), served.end());
    return *least == 0 ? INFINITY : static_cast<double>(*most) / static_cast<double>(*least);
}

// "12/340/8 ms (0/1)": the worst health check, adapter list and poll, then how many of the
// client's replies but its Gets timed out and how many failed otherwise.
std::string healthListPollText(const ObservingClient::Figures& figures) {
    char text[64];
    std::snprintf(text, sizeof text, "%lld/%lld/%lld ms (%d/%d)",
                  wholeMilliseconds(figures.of("health").worst),
                  wholeMilliseconds(figures.of("listInterfaces").worst),
                  wholeMilliseconds(figures.of("pollEvents").worst), figures.timeouts,
                  figures.failures);
    return text;
}

// "640 ms (1/0)": the worst Get to a live device, with its timeouts and other failures.
std::string liveGetText(const ObservingClient::Figures& figures) {
    const auto gets = figures.of(liveGetCommand());
    if (gets.replies == 0) {
        return "-";
    }
    char text[48];
    std::snprintf(text, sizeof text, "%lld ms (%d/%d)", wholeMilliseconds(gets.worst),
                  gets.timeouts, gets.failures);
    return text;
}

// The large starts all read whole, and at least one sent.
bool largeStartsMet(const ObservingClient::Figures& figures) {
    const auto starts = figures.of(largeStartCommand);
    return starts.replies > 0 && starts.timeouts == 0 && starts.failures == 0;
}

// "0/10 dropped, worst 1.20 s": of the large starts sent, those whose connection was dropped or
// that timed out, and the longest one took.
std::string largeStartsText(const ObservingClient::Figures& figures) {
    const auto starts = figures.of(largeStartCommand);
    if (starts.replies == 0) {
        return "-";
    }
    char text[64];
    std::snprintf(text, sizeof text, "%d/%zu dropped, worst %.2f s",
                  starts.failures + starts.timeouts, starts.replies,
                  std::chrono::duration<double>(starts.worst).count());
    return text;
}

// The Gets to a live device answered within 1 s, and at least one answered.
bool liveGetsMet(const ObservingClient::Figures& figures) {
    const auto gets = figures.of(liveGetCommand());
    return gets.replies > 0 && gets.worst < 1s && gets.timeouts == 0 && gets.failures == 0;
}

// Root's lone device commands: at least ten sent, at most one in ten answered as not started.
bool loneDeviceCommandsMet(const ObservingClient::Figures& figures) {
    const auto commands = figures.of(loneDeviceCommand);
    return commands.replies >= 10 && commands.timeouts == 0 &&
           static_cast<std::size_t>(commands.notStarted) * 10 <= commands.replies;
}

// Root's largest session read whole and started, and its Gets to a silent device each answered
// by the service, at least one.
bool largestSessionMet(const ObservingClient::Figures& figures) {
    const auto gets = figures.of(silentGetCommand);
    return largeStartsMet(figures) && gets.replies > 0 && gets.timeouts == 0 && gets.failures == 0;
}

// How long the application's largest start may take beside other users' work.
constexpr auto largeStartBesideOthersGoal = 2500ms;

// The large starts all read whole and answered within their goal beside other users' work.
bool largeStartsInTime(const ObservingClient::Figures& figures) {
    return largeStartsMet(figures) &&
           figures.of(largeStartCommand).worst < largeStartBesideOthersGoal;
}

// The Gets to silent devices kept in flight each answered by the service, none of them busy.
bool silentGetsInFlightMet(const ObservingClient::Figures& figures) {
    const auto gets = figures.of(silentGetInFlightCommand);
    return gets.replies > 0 && gets.timeouts == 0 && gets.failures == 0;
}

// The goals of the observers of one scenario, root's client first: no reply but those with goals
// of their own past 250 ms, none timed out or failed, and each of those goals that its loop has.
bool observersMetGoals(ObserverLoop loop, const std::vector<ObservingClient::Figures>& observed) {
    for (std::size_t index = 0; index < observed.size(); ++index) {
        const auto& figures = observed[index];
        const bool root = index == 0;
        const bool met =
            figures.worst < 250ms && figures.timeouts == 0 && figures.failures == 0 &&
            (!sendsLiveGets(loop) || liveGetsMet(figures)) &&
            // Root's client alone sends the lone device commands, and runs the largest session
            // and its silent Gets; the other user's keeps its silent Gets in flight.
            (loop != ObserverLoop::applicationWithLoneDeviceCommands || !root ||
             loneDeviceCommandsMet(figures)) &&
            (loop != ObserverLoop::applicationWithLargestSession || !root ||
             largestSessionMet(figures)) &&
            (loop != ObserverLoop::wholeApplicationWithSilentGets || root ||
             silentGetsInFlightMet(figures)) &&
            (!sendsLargeStarts(loop) || largeStartsMet(figures)) &&
            (!isWholeApplication(loop) || largeStartsInTime(figures));
        if (!met) {
            return false;
        }
    }
    return true;
}

// "3/20 not run": of root's lone device commands, those answered as not started.
std::string loneDeviceCommandsText(const ObservingClient::Figures& figures) {
    const auto commands = figures.of(loneDeviceCommand);
    if (commands.replies == 0) {
        return "-";
    }
    char text[48];
    std::snprintf(text, sizeof text, "%d/%zu not run", commands.notStarted, commands.replies);
    return text;
}

// Whether a scenario's row goes into the table of those beside the application's loop, or into
// that of the observers' worst replies.
bool besideTheApplicationsLoop(ObserverLoop loop) {
    return std::any_of(std::begin(applicationLoopNames), std::end(applicationLoopNames),
                       [loop](const auto& entry) { return entry.first == loop; });
}

void printApplicationLoopTable() {
    std::printf("\nbeside the application's loop (goals: peak under 200 MB, within 20 MB of the "
                "start 10 s after, the observers' health, list and poll under 250 ms; with Gets: "
                "each of their Gets to a live device under 1 s, the Gets served per attacking "
                "user within a factor of two):\n");
    std::printf("%-24s %8s %9s  %-26s %-26s %-16s %-16s %-20s %8s  %s\n", "scenario", "peak",
                "10s after", "root: health/list/poll", "user: health/list/poll", "root: Get/start",
                "user: Get/start", "served per user", "not run", "goals");
    for (const auto& row : severalUsersRows) {
        if (!besideTheApplicationsLoop(row.observerLoop) || isWholeApplication(row.observerLoop)) {
            continue;
        }
        std::string observed[2][2];
        for (std::size_t index = 0; index < std::min<std::size_t>(row.observers.size(), 2);
             ++index) {
            observed[index][0] = healthListPollText(row.observers[index]);
            observed[index][1] =
                sendsLargeStarts(row.observerLoop) ||
                        row.observerLoop == ObserverLoop::applicationWithLargestSession
                    ? largeStartsText(row.observers[index])
                : row.observerLoop == ObserverLoop::applicationWithLoneDeviceCommands
                    ? loneDeviceCommandsText(row.observers[index])
                    : liveGetText(row.observers[index]);
        }
        const auto served = servedPerUser(row.reports);
        char servedText[48] = "-";
        if (!served.empty()) {
            const auto [least, most] = std::minmax_element(served.begin(), served.end());
            std::snprintf(servedText, sizeof servedText, "%llu-%llu (%.2f)",
                          static_cast<unsigned long long>(*least),
                          static_cast<unsigned long long>(*most), servedRatio(served));
        }
        std::printf("%-24s %5.1f MB %6.1f MB  %-26s %-26s %-16s %-16s %-20s %8llu  %s\n",
                    row.scenario.c_str(), row.peak, row.after10, observed[0][0].c_str(),
                    observed[1][0].c_str(), observed[0][1].c_str(), observed[1][1].c_str(),
                    servedText, static_cast<unsigned long long>(sumOf(row.reports, "notStarted")),
                    row.met ? "met" : "MISSED");
    }
    std::printf("(t/f: replies timed out / failed otherwise; served per user: least-most "
                "(most/least) of the commands each attacking user had answered, less those not "
                "run; not run: answered as not started for want of a place; 10s after: beside "
                "the largest starts, 3 s after the observers left too)\n");
    std::fflush(stdout);
}

void printCycleTable() {
    std::printf("\nseveral users at once (goals: peak under 200 MB, within 20 MB of the start 10 s "
                "after, every observing reply under 250 ms):\n");
    std::printf("%-26s %8s %8s %8s  %-24s %-24s %8s  %s\n", "scenario", "start", "peak",
                "10s after", "root: worst/p99 (t/f)", "user: worst/p99 (t/f)", "poller", "goals");
    for (const auto& row : severalUsersRows) {
        if (besideTheApplicationsLoop(row.observerLoop)) {
            continue;
        }
        std::string observers[2];
        for (std::size_t index = 0; index < std::min<std::size_t>(row.observers.size(), 2);
             ++index) {
            const auto& figures = row.observers[index];
            char text[64];
            std::snprintf(text, sizeof text, "%lld/%lld ms (%d/%d)",
                          wholeMilliseconds(figures.worst), wholeMilliseconds(figures.percentile99),
                          figures.timeouts, figures.failures);
            observers[index] = text;
        }
        std::printf("%-26s %5.1f MB %5.1f MB %6.1f MB  %-24s %-24s %5lld ms  %s\n",
                    row.scenario.c_str(), row.startMemory, row.peak, row.after10,
                    observers[0].c_str(), observers[1].c_str(),
                    static_cast<long long>(row.pollerWorst.count()), row.met ? "met" : "MISSED");
    }
    std::printf("(t/f: replies timed out / failed otherwise; poller: root's client polling every "
                "200 ms throughout; 10s after: beside polls of the large plant, 3 s after the "
                "observers left too)\n");
    std::fflush(stdout);
}

// "12/30/8/5 ms (0/1)": the worst health check, adapter list, poll and session stop, then how
// many of the client's replies but those with goals of their own timed out and how many failed.
std::string healthListPollStopText(const ObservingClient::Figures& figures) {
    char text[128];
    std::snprintf(text, sizeof text, "%lld/%lld/%lld/%lld ms (%d/%d)",
                  wholeMilliseconds(figures.of("health").worst),
                  wholeMilliseconds(figures.of("listInterfaces").worst),
                  wholeMilliseconds(figures.of("pollEvents").worst),
                  wholeMilliseconds(figures.of("stopMonitoring").worst), figures.timeouts,
                  figures.failures);
    return text;
}

// The client's replies answered busy, whatever the command.
int busyAnswers(const ObservingClient::Figures& figures) {
    int busy = 0;
    for (const auto& command : figures.perCommand) {
        busy += command.notStarted;
    }
    return busy;
}

void printWholeApplicationTable() {
    std::printf("\nbeside the whole application (goals: peak resident memory and the service's "
                "count under 200 MB, within 20 MB of the start 10 s after; root's and the other "
                "user's 3.4 MB starts within 2.5 s, none dropped or timed out; their health, list, "
                "poll and stop under 250 ms; their Gets to a live device under 1 s; the other "
                "user's Gets never busy):\n");
    std::printf("%-46s %8s %9s %9s  %-26s %-26s %-26s %-26s %-13s %5s  %s\n", "scenario", "peak",
                "count", "10s after", "root: health/list/poll/stop", "user: health/list/poll/stop",
                "root: starts", "user: starts", "Gets root/user", "busy", "goals");
    for (const auto& row : severalUsersRows) {
        if (!isWholeApplication(row.observerLoop) || row.observers.size() < 2) {
            continue;
        }
        char count[16] = "-";
        if (row.trackedPeak) {
            std::snprintf(count, sizeof count, "%.1f MB", *row.trackedPeak * 1.048576);
        }
        const auto& root = row.observers[0];
        const auto& user = row.observers[1];
        char gets[48];
        std::snprintf(gets, sizeof gets, "%lld/%lld ms",
                      wholeMilliseconds(root.of(liveGetCommand()).worst),
                      wholeMilliseconds(user.of(liveGetCommand()).worst));
        std::printf("%-46s %5.1f MB %9s %6.1f MB  %-26s %-26s %-26s %-26s %-13s %5d  %s\n",
                    row.scenario.c_str(), row.peak, count, row.after10,
                    healthListPollStopText(root).c_str(), healthListPollStopText(user).c_str(),
                    largeStartsText(root).c_str(), largeStartsText(user).c_str(), gets,
                    busyAnswers(user), row.met ? "met" : "MISSED");
    }
    std::printf("(count: the service's own count of its work for clients at its peak; t/f: replies "
                "timed out / failed otherwise; starts: dropped or timed out of those sent, and the "
                "longest; busy: the other user's replies answered busy; 10s after: 3 s after the "
                "observers left too)\n");
    std::fflush(stdout);
}

// The closing tables: the scenarios judged by the observers' worst replies (a cycle of commands,
// or polls of about 1 MB), then those beside the application's loop, then those beside the whole
// of what the application asks.
void printSeveralUsersTables() {
    const auto some = [](const auto& kind) {
        return std::any_of(severalUsersRows.begin(), severalUsersRows.end(),
                           [&kind](const auto& row) { return kind(row.observerLoop); });
    };
    if (some([](ObserverLoop loop) { return !besideTheApplicationsLoop(loop); })) {
        printCycleTable();
    }
    if (some([](ObserverLoop loop) {
            return besideTheApplicationsLoop(loop) && !isWholeApplication(loop);
        })) {
        printApplicationLoopTable();
    }
    if (some(isWholeApplication)) {
        printWholeApplicationTable();
    }
}

bool runScenario(const Scenario& scenario, pid_t service, const std::string& path,
                 const std::string& adapter, const std::string& largeAdapter, MemoryWatch& memory,
                 WellBehavedClient& client, LogWatch& logs) {
    const double startMemory = residentMegabytes(service);
    // The attackers first, held at their gate until all of them have started; what the service
    // and root's poller saw meanwhile is not the attack's.
    AttackGate gate;
    std::vector<int> reportPipes;
    auto attackers = startAttackers(scenario, path, adapter, largeAdapter, reportPipes, gate);
    gate.waitForReady(attackers.size());
    memory.reset();
    logs.trackedPeak(service);
    client.reset();
    const double cpuAtStart = cpuSeconds(service);
    // Root's and an uninvolved user's client, each going through start, polls, health, the
    // adapters and stop, or the application's loop, from just before the attack to 10 s after
    // it.
    std::vector<std::unique_ptr<ObservingClient>> observers;
    if (scenario.users > 0 && !scenario.rootAttacks) {
        for (const uid_t user : {uid_t{0}, observingUser}) {
            observers.push_back(std::make_unique<ObservingClient>(
                user, path, scenario.observers == ObserverLoop::largePolls ? largeAdapter : adapter,
                scenario.observers));
        }
    }
    const auto start = Clock::now();
    gate.open();
    const auto ending =
        waitForAttack(attackers, scenario.endsByItself, start + scenario.duration, memory);
    if (ending == AttackEnd::ceiling) {
        // At once: every moment adds to the service's memory.
        for (const pid_t attacker : attackers) {
            ::kill(attacker, SIGKILL);
            ::waitpid(attacker, nullptr, 0);
        }
    } else if (ending != AttackEnd::exited) {
        for (const pid_t attacker : attackers) {
            ::kill(attacker, SIGTERM);
        }
        const auto deadline = Clock::now() + 2s;
        for (const pid_t attacker : attackers) {
            if (!waitForExit(attacker, deadline)) {
                ::kill(attacker, SIGKILL);
                ::waitpid(attacker, nullptr, 0);
            }
        }
    }
    const auto end = Clock::now();
    std::vector<std::map<std::string, uint64_t>> reports;
    for (const int pipe : reportPipes) {
        if (auto counts = readReport(pipe); !counts.empty()) {
            reports.push_back(std::move(counts));
        }
    }
    const double attackSeconds = std::chrono::duration<double>(end - start).count();
    const double attackCPU = 100.0 * (cpuSeconds(service) - cpuAtStart) / attackSeconds;
    double peak = memory.peakMegabytes();
    memory.reset();
    const auto trackedPeak = logs.trackedPeak(service);
    std::this_thread::sleep_until(end + 2s);
    const double cpuAfter2 = cpuSeconds(service);
    // The adapter names' sessions stay while their client is connected, and ending them all
    // takes a moment: that peak counts from 2 s after the client left, as the CPU share does.
    const double peakWhileLeaving = memory.peakMegabytes();
    memory.reset();
    std::this_thread::sleep_until(end + 3s);
    const double afterCPU = 100.0 * (cpuSeconds(service) - cpuAfter2);
    std::this_thread::sleep_until(end + 10s);
    const double after10 = residentMegabytes(service);
    const auto log = logs.between(start, Clock::now());
    const double peakAfterLeaving = memory.peakMegabytes();
    if (!scenario.peakCountsAfterLeaving) {
        peak = std::max({peak, peakWhileLeaving, peakAfterLeaving});
    }
    const double judgedPeak = scenario.peakCountsAfterLeaving ? peakAfterLeaving : peak;
    const auto worst = client.worstReply();
    std::vector<ObservingClient::Figures> observed;
    for (const auto& observer : observers) {
        observer->stop();
        observed.push_back(observer->figures());
    }
    const bool observersMet = observersMetGoals(scenario.observers, observed);
    // Beside the whole application the service's own count of its work for clients has the
    // goal its resident memory has.
    const bool trackedMet =
        !isWholeApplication(scenario.observers) || !trackedPeak || *trackedPeak * 1.048576 < 200;
    // Observers that poll the large plant keep its adapter monitored and its events held until
    // they leave, and those that send the largest starts have one decoded every 2.5 s, its tree
    // tens of megabytes: none of that is the attack's. What the attack left behind shows once
    // they have left too.
    const bool observersHoldMuch =
        scenario.observers == ObserverLoop::largePolls || sendsLargeStarts(scenario.observers);
    double settled = after10;
    if (observersHoldMuch) {
        std::this_thread::sleep_for(3s);
        settled = residentMegabytes(service);
    }
    // Where root and others send their Gets at once: none answered after its client gave up,
    // and busy only past the places that users running many may hold in all.
    bool getsMet = true;
    if (scenario.rootAttacks) {
        constexpr uint64_t placesForMany = 1024 - 64;
        const auto sum = [&reports](const char* name) {
            uint64_t all = 0;
            for (const auto& counts : reports) {
                all += counts.contains(name) ? counts.at(name) : 0;
            }
            return all;
        };
        const uint64_t busy = sum("busy");
        const uint64_t sent = sum("answered") + busy;
        const uint64_t late = sum("late");
        const uint64_t asked = 384 * static_cast<uint64_t>(scenario.users);
        const uint64_t allowedBusy = asked > placesForMany ? asked - placesForMany : 0;
        getsMet = reports.size() == static_cast<std::size_t>(scenario.users) && late == 0 &&
                  busy <= allowedBusy;
        std::printf("  Gets at once: %llu answered or busy of %llu, %llu busy (goal: at most "
                    "%llu), %llu answered late or never (goal: none)\n",
                    static_cast<unsigned long long>(sent), static_cast<unsigned long long>(asked),
                    static_cast<unsigned long long>(busy),
                    static_cast<unsigned long long>(allowedBusy),
                    static_cast<unsigned long long>(late));
    }
    const auto served = servedPerUser(reports);
    const bool servingMet =
        !scenario.fairServing ||
        (served.size() == static_cast<std::size_t>(scenario.users) && servedRatio(served) <= 2);
    // The several-users scenarios are judged by memory and by the other clients' replies; their
    // CPU and log figures are shown for comparison.
    const bool met = scenario.users > 0
                         ? ending != AttackEnd::ceiling && peak < 200 && worst < 250ms &&
                               settled < startMemory + 20 && client.failedReplies() == 0 &&
                               observersMet && servingMet && getsMet && trackedMet
                         : ending != AttackEnd::ceiling && judgedPeak < 200 && afterCPU < 5 &&
                               worst < 250ms && after10 < startMemory + 20 &&
                               client.failedReplies() == 0 && log.perSecond <= logLinesGoal &&
                               sumOf(reports, startsPastGoalCount) == 0;
    std::printf("%s: %s\n", scenario.name.c_str(), scenario.description.c_str());
    if (ending == AttackEnd::ceiling) {
        std::printf("  ended early after %.1f s: the service's memory passed %.0f MB\n",
                    attackSeconds, memoryCeiling);
    }
    if (scenario.peakCountsAfterLeaving) {
        std::printf("  peak resident memory: %.1f MB while the client was connected, %.1f MB "
                    "from 2 s after it left (goal: under 200 MB after it left)\n",
                    std::max(peak, peakWhileLeaving), peakAfterLeaving);
    } else {
        std::printf("  peak resident memory: %.1f MB (goal: under 200 MB)\n", peak);
    }
    if (trackedPeak) {
        std::printf("  the service's count of its work for clients: at most %.1f MiB during the "
                    "attack%s\n",
                    *trackedPeak,
                    isWholeApplication(scenario.observers) ? " (goal: under 200 MB)" : "");
    }
    std::printf("  CPU: %.1f %% of one core during the %.0f s attack, %.1f %% 2-3 s after its end "
                "(goal: under 5 %%)\n",
                attackCPU, attackSeconds, afterCPU);
    std::printf("  %s: worst reply %lld ms (goal: under 250 ms), %d failed\n",
                scenario.users > 0 ? "root's poller (every 200 ms throughout)"
                                   : "well-behaved client",
                static_cast<long long>(worst.count()), client.failedReplies());
    for (std::size_t index = 0; index < observed.size(); ++index) {
        const auto& figures = observed[index];
        std::printf("  %s: %zu replies%s, worst %lld ms (%s), p99 %lld ms (goal: worst under "
                    "250 ms); %d timed out, %d failed otherwise\n",
                    observers[index]->name().c_str(), figures.replies,
                    scenario.observers == ObserverLoop::applicationWithGets ? " besides the Gets"
                                                                            : "",
                    wholeMilliseconds(figures.worst), figures.worstCommand.c_str(),
                    wholeMilliseconds(figures.percentile99), figures.timeouts, figures.failures);
        std::string perCommand;
        for (const auto& command : figures.perCommand) {
            perCommand += (perCommand.empty() ? "" : "; ") + command.command + " " +
                          std::to_string(command.replies) + ", worst " +
                          std::to_string(wholeMilliseconds(command.worst)) + " ms";
            if (command.timeouts + command.failures > 0) {
                perCommand += ", " + std::to_string(command.timeouts) + " timed out, " +
                              std::to_string(command.failures) + " failed";
            }
        }
        std::printf("    per command (replies, worst): %s\n", perCommand.c_str());
        if (sendsLiveGets(scenario.observers)) {
            std::printf("    Gets to a live device: worst %s (goal: every one under 1 s)\n",
                        liveGetText(figures).c_str());
        }
        if (scenario.observers == ObserverLoop::wholeApplicationWithSilentGets && index == 1) {
            const auto gets = figures.of(silentGetInFlightCommand);
            std::printf(
                "    Gets to silent devices, 16 in flight: %zu answered, %d busy, %d failed "
                "otherwise, %d timed out, worst %lld ms (goal: none busy, failed or timed "
                "out)\n",
                gets.replies, gets.notStarted, gets.failures - gets.notStarted, gets.timeouts,
                wholeMilliseconds(gets.worst));
        }
        if (scenario.observers == ObserverLoop::applicationWithLoneDeviceCommands && index == 0) {
            const auto commands = figures.of(loneDeviceCommand);
            std::printf("    lone device commands: %zu sent, %d not started for want of a place, "
                        "%d failed otherwise, %d timed out, worst %lld ms (goal: at most one in "
                        "ten not started)\n",
                        commands.replies, commands.notStarted,
                        commands.failures - commands.notStarted, commands.timeouts,
                        wholeMilliseconds(commands.worst));
        }
        if (scenario.observers == ObserverLoop::applicationWithLargestSession && index == 0) {
            const auto starts = figures.of(largeStartCommand);
            const auto gets = figures.of(silentGetCommand);
            std::printf("    largest session: %zu started, worst %lld ms; Gets to a silent device "
                        "on the other connection: %zu answered, %d timed out, %d failed, worst "
                        "%lld ms (goal: none timed out or failed)\n",
                        starts.replies, wholeMilliseconds(starts.worst), gets.replies,
                        gets.timeouts, gets.failures, wholeMilliseconds(gets.worst));
        }
        if (sendsLargeStarts(scenario.observers)) {
            const auto starts = figures.of(largeStartCommand);
            std::printf("    largest starts: %zu sent, %d dropped, %d timed out, worst %lld ms "
                        "(goal: none dropped%s)\n",
                        starts.replies, starts.failures, starts.timeouts,
                        wholeMilliseconds(starts.worst),
                        isWholeApplication(scenario.observers) ? ", each within 2.5 s" : "");
        }
        if (!figures.firstFailure.empty()) {
            std::printf("    first failure: %s\n", figures.firstFailure.c_str());
        }
    }
    if (!served.empty()) {
        const auto [least, most] = std::minmax_element(served.begin(), served.end());
        std::printf("  attacking users: %zu reported; commands served per user %llu to %llu "
                    "(most/least %.2f%s), %llu answered in all, %llu not started for want of a "
                    "place; connections dropped %llu times, connects failed %llu times\n",
                    reports.size(), static_cast<unsigned long long>(*least),
                    static_cast<unsigned long long>(*most), servedRatio(served),
                    scenario.fairServing ? ", goal: at most 2" : "",
                    static_cast<unsigned long long>(sumOf(reports, "answered")),
                    static_cast<unsigned long long>(sumOf(reports, "notStarted")),
                    static_cast<unsigned long long>(sumOf(reports, "drops")),
                    static_cast<unsigned long long>(sumOf(reports, "failedConnects")));
    }
    if (observersHoldMuch) {
        std::printf("  resident memory: %.1f MB at the start, %.1f MB 10 s after the attackers "
                    "left, %.1f MB 3 s after the observers left too (goal: the last within 20 MB "
                    "of the start)\n",
                    startMemory, after10, settled);
    } else {
        std::printf("  resident memory: %.1f MB at the start, %.1f MB 10 s after the attackers "
                    "left (goal: within 20 MB of the start)\n",
                    startMemory, after10);
    }
    std::printf("  log lines: %.1f per second from the start to 10 s after the end (goal: at most "
                "%.0f), %zu in all, at most %zu in one second\n",
                log.perSecond, logLinesGoal, log.lines, log.mostInOneSecond);
    if (log.perSecond > logLinesGoal) {
        for (std::size_t index = 0; index < std::min<std::size_t>(log.kinds.size(), 4); ++index) {
            std::printf("    %zu x %s\n", log.kinds[index].first, log.kinds[index].second.c_str());
        }
    }
    if (std::any_of(reports.begin(), reports.end(),
                    [](const auto& counts) { return counts.contains(startsPastGoalCount); })) {
        std::printf("  largest starts beside the user's own work: %llu took more than %lld ms or "
                    "were not answered (goal: none)\n",
                    static_cast<unsigned long long>(sumOf(reports, startsPastGoalCount)),
                    static_cast<long long>(largestStartGoal.count()));
    }
    std::printf("  %s\n", met ? "all goals met" : "GOAL MISSED");
    std::fflush(stdout);
    if (scenario.users > 0) {
        severalUsersRows.push_back(SeveralUsersRow{scenario.name, startMemory, peak, settled,
                                                   observed, worst, met, scenario.observers,
                                                   reports, trackedPeak});
    }
    return met;
}

// The service under test in the plant's engineering namespace, its log read through a pipe so
// that each scenario can count its lines.
class ServiceProcess {
public:
    ServiceProcess(const std::string& program, const std::string& ns, const std::string& path,
                   rlim_t descriptorLimit)
        : descriptors(descriptorLimit) {
        std::filesystem::remove(path);
        int logPipe[2];
        if (::pipe2(logPipe, O_CLOEXEC) != 0) {
            std::perror("hostile clients: pipe");
            std::exit(1);
        }
        process = ::fork();
        if (process == 0) {
            const rlimit limit{descriptorLimit, descriptorLimit};
            ::setrlimit(RLIMIT_NOFILE, &limit);
            ::dup2(logPipe[1], STDERR_FILENO);
            ::execlp("ip", "ip", "netns", "exec", ns.c_str(), program.c_str(), "--socket",
                     path.c_str(), "--group", serviceGroup, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(logPipe[1]);
        logWatch = std::make_unique<LogWatch>(logPipe[0]);
        for (int attempt = 0; attempt < 100 && !std::filesystem::is_socket(path); ++attempt) {
            std::this_thread::sleep_for(50ms);
        }
    }
    ~ServiceProcess() {
        ::kill(process, SIGTERM);
        if (!waitForExit(process, Clock::now() + 10s)) {
            ::kill(process, SIGKILL);
            ::waitpid(process, nullptr, 0);
        }
        logWatch.reset(); // the pipe is closed now
    }
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    pid_t pid() const { return process; }
    rlim_t descriptorLimit() const { return descriptors; }
    LogWatch& logs() { return *logWatch; }

private:
    rlim_t descriptors;
    pid_t process = -1;
    std::unique_ptr<LogWatch> logWatch;
};

// Waits until the service is back where it began (memory within 20 MB of the baseline, under
// 5 % of a core for a second), for at most 30 s; how long that took, nothing if it did not.
std::optional<std::chrono::seconds> settle(pid_t service, double baseline) {
    const auto start = Clock::now();
    while (Clock::now() - start < 30s) {
        const double cpu = cpuSeconds(service);
        std::this_thread::sleep_for(1s);
        if (residentMegabytes(service) < baseline + 20 && 100.0 * (cpuSeconds(service) - cpu) < 5) {
            return std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start - 1s);
        }
    }
    return std::nullopt;
}

int runBenchmark(const std::vector<std::string>& only) {
    if (::geteuid() != 0) {
        std::printf("hostile clients: needs root and network namespaces; skipped\n");
        return 77;
    }
    lab::LabPlant plant(lab::LabPlant::plantFile("demo.json"));
    if (!plant.isUp()) {
        std::printf("hostile clients: the plant did not come up (%s); skipped\n",
                    plant.error().c_str());
        return 77;
    }
    // Polls of megabytes need a large plant: the 250-device plant's adapter joins the demo
    // plant's engineering namespace, where the service monitors it beside the demo plant's.
    // A poll from a session's start brings 4 MB there after about 5 s.
    lab::LabPlant largePlant(lab::LabPlant::plantFile("bench-250.json"));
    std::string largeAdapter = largePlant.adapter();
    if (!largePlant.isUp() ||
        lab::runCommand("ip -n " + largePlant.engineeringNamespace() + " link set " + largeAdapter +
                        " netns " + plant.engineeringNamespace() + " && ip -n " +
                        plant.engineeringNamespace() + " link set " + largeAdapter + " up")
                .first != 0) {
        std::printf("hostile clients: the 250-device plant is missing; its scenarios poll the "
                    "demo plant's adapter instead\n");
        largeAdapter = plant.adapter();
    }
    const auto directory =
        std::filesystem::temp_directory_path() / ("vantorel-hostile-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    std::filesystem::permissions(directory, std::filesystem::perms::owner_all |
                                                std::filesystem::perms::group_exec |
                                                std::filesystem::perms::others_exec);
    const auto path = (directory / "service.sock").string();
    const char* other = std::getenv("QUILLMONT_BENCH_VANTOREL");
    const std::string program = other != nullptr
                                    ? std::string(other)
                                    : std::string(QUILLMONT_DEFAULT_BIN_DIR) + "/Vantorel";
    // A scenario by its name; the several-users ones also by their attack ("silent-gets" runs
    // it by 2, 4 and 8 users), and any by its group ("several-users", "floods", "memory").
    std::vector<Scenario> scenarios;
    for (auto& scenario : allScenarios()) {
        const auto named = [&only](const std::string& name) {
            return std::find(only.begin(), only.end(), name) != only.end();
        };
        if (only.empty() || named(scenario.name) ||
            (!scenario.group.empty() && named(scenario.group)) ||
            (scenario.users > 0 && named(scenario.attack))) {
            scenarios.push_back(std::move(scenario));
        }
    }
    const auto startService = [&](rlim_t descriptorLimit) {
        return std::make_unique<ServiceProcess>(program, plant.engineeringNamespace(), path,
                                                descriptorLimit);
    };
    auto service = startService(scenarios.empty() ? defaultDescriptorLimit
                                                  : scenarios.front().serviceDescriptors);
    auto memory = std::make_unique<MemoryWatch>(service->pid());
    auto client = std::make_unique<WellBehavedClient>(path, plant.adapter());
    std::this_thread::sleep_for(5s); // the plant found
    const double baseline = residentMegabytes(service->pid());
    const auto restartService = [&](rlim_t descriptorLimit) {
        client.reset();
        memory.reset();
        service.reset();
        service = startService(descriptorLimit);
        memory = std::make_unique<MemoryWatch>(service->pid());
        client = std::make_unique<WellBehavedClient>(path, plant.adapter());
        std::this_thread::sleep_for(5s);
    };
    int missed = 0;
    for (const auto& scenario : scenarios) {
        const auto began = Clock::now();
        // A scenario starts from a service that is back where it began; one that did not come
        // back within half a minute is started anew, so that one attack's aftermath does not
        // count against the next. So is one whose descriptor limit is not the scenario's.
        const auto settled = settle(service->pid(), baseline);
        if (!settled) {
            std::printf("(the service had not come back after 30 s: %.1f MB; started anew)\n",
                        residentMegabytes(service->pid()));
            restartService(scenario.serviceDescriptors);
        } else if (service->descriptorLimit() != scenario.serviceDescriptors) {
            std::printf("(the service started anew with a limit of %llu descriptors)\n",
                        static_cast<unsigned long long>(scenario.serviceDescriptors));
            restartService(scenario.serviceDescriptors);
        } else if (*settled >= 1s) {
            std::printf("(the service took %lld s to come back before this scenario)\n",
                        static_cast<long long>(settled->count()));
        }
        std::fflush(stdout);
        if (!runScenario(scenario, service->pid(), path, plant.adapter(), largeAdapter, *memory,
                         *client, service->logs())) {
            ++missed;
        }
        // What a run of many scenarios costs: the wait for the service, the attack, the 10 s
        // after it and the observers' leaving.
        std::printf("  wall time: %.0f s\n",
                    std::chrono::duration<double>(Clock::now() - began).count());
        std::fflush(stdout);
    }
    printSeveralUsersTables();
    client.reset();
    memory.reset();
    service.reset();
    std::filesystem::remove_all(directory);
    return missed == 0 ? 0 : 1;
}

} // namespace
} // namespace profinet

int main(int argc, char** argv) {
    if (argc == 8 && std::string(argv[1]) == "--attack") {
        if (!profinet::becomeAttacker(argv[6], argv[7])) {
            return 3;
        }
        return profinet::runAttack(argv[2], argv[3], argv[4], argv[5]);
    }
    if (argc == 4 && std::string(argv[1]) == "--observe") {
        return profinet::runObserver(argv[2], argv[3]);
    }
    if (argc == 4 && std::string(argv[1]) == "--observe-large-polls") {
        return profinet::runLargePollObserver(argv[2], argv[3]);
    }
    if (argc == 5 && std::string(argv[1]) == "--observe-application") {
        const std::string extra = argv[4];
        auto loop = profinet::ObserverLoop::application;
        for (const auto& [named, name] : profinet::applicationLoopNames) {
            loop = extra == name ? named : loop;
        }
        return profinet::runApplicationObserver(argv[2], argv[3], loop);
    }
    if (!std::getenv("QUILLMONT_LAB_DIR")) {
        ::setenv("QUILLMONT_LAB_DIR", QUILLMONT_DEFAULT_LAB_DIR, 0);
    }
    return profinet::runBenchmark(std::vector<std::string>(argv + 1, argv + argc));
}
