// The real Vantorel under hostile and buggy clients. The service monitors the demo plant's
// adapter in the plant's engineering namespace with a limit of 1024 descriptors; one
// well-behaved client (root) polls every 200 ms throughout, and each scenario's attackers run
// as one member of the service's group (nobody, in the group nogroup) in a process of their
// own. For each scenario the benchmark prints the service's peak resident memory, its CPU
// share while the attack runs and 2-3 s after it ends, the well-behaved client's worst reply
// time, and the resident memory 10 s after the attackers leave.
// Goals: peak under 200 MB, under 5 % of a core 2 s after the end, worst reply under 250 ms,
// memory back within 20 MB of the start. Needs root and network namespaces; says so and exits
// 77 without them. Run one scenario with its name as the argument ("slow-readers", ...).

#include "lab/LabPlant.hpp"
#include "support/ProcessFootprint.hpp"

#include "client/VantorelClient.hpp"
#include "protocol/VantorelCodec.hpp"
#include "protocol/VantorelFrame.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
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
            {
                std::lock_guard lock(mutex);
                worst = std::max(worst, took);
                if (!result || result->status != VantorelReplyStatus::ok) {
                    ++failures;
                }
            }
            if (result) {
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

// Fifty clients, each sending all but the last byte of a frame of 8 MiB, then nothing.
void stalledFrames(const std::string& path) {
    const uint32_t length = VantorelFrame::maximumPayloadSize;
    std::vector<uint8_t> frame = {0x56,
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
    frame.resize(VantorelFrame::headerSize + length - 1, ' ');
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

// 200,000 monitoring starts for adapters that do not exist, sixteen at a time; ends when all
// are answered.
void adapterNames(const std::string& path) {
    const int descriptor = connectTo(path);
    if (descriptor < 0) {
        return;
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
            std::snprintf(name, sizeof name, "hx%07llu", static_cast<unsigned long long>(sent));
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
    std::printf("    (%llu of %llu starts answered)\n", static_cast<unsigned long long>(answered),
                static_cast<unsigned long long>(total));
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

int runAttack(const std::string& scenario, const std::string& path, const std::string& adapter) {
    std::signal(SIGTERM, [](int) { stopAttack = true; });
    if (scenario == "slow-readers") {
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
    } else {
        return 2;
    }
    return 0;
}

// ---- the scenarios ---------------------------------------------------------------------------

struct Scenario {
    const char* name;
    const char* description;
    /// How long the attack runs before the attackers are sent away; for a scenario that ends
    /// by itself, the longest it may take.
    std::chrono::seconds duration;
    bool endsByItself = false;
};

const Scenario scenarios[] = {
    {"slow-readers", "10 clients that poll and never read", 40s},
    {"idle-connections", "1,100 idle connections (descriptor limit 1024)", 15s},
    {"stalled-frames", "50 frames of 8 MiB stalled one byte short", 20s},
    {"deep-documents", "16 documents of 4 million nested arrays", 15s},
    {"adapter-names", "200,000 adapter names monitored", 300s, true},
    {"polling-clients", "64 clients polling as fast as they are answered", 15s},
};

pid_t startAttackers(const Scenario& scenario, const std::string& path,
                     const std::string& adapter) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Room for 1,100 connections, then the identity of a group member.
        rlimit descriptors{4096, 4096};
        ::setrlimit(RLIMIT_NOFILE, &descriptors);
        if (::setgroups(0, nullptr) != 0 ||
            ::setresgid(attackerGroup, attackerGroup, attackerGroup) != 0 ||
            ::setresuid(attackerUser, attackerUser, attackerUser) != 0) {
            ::_exit(3);
        }
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        ::execl(self.c_str(), self.c_str(), "--attack", scenario.name, path.c_str(),
                adapter.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return child;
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

bool runScenario(const Scenario& scenario, pid_t service, const std::string& path,
                 const std::string& adapter, MemoryWatch& memory, WellBehavedClient& client) {
    const double startMemory = residentMegabytes(service);
    memory.reset();
    client.reset();
    const double cpuAtStart = cpuSeconds(service);
    const auto start = Clock::now();
    const pid_t attackers = startAttackers(scenario, path, adapter);
    if (scenario.endsByItself) {
        if (!waitForExit(attackers, start + scenario.duration)) {
            ::kill(attackers, SIGKILL);
            ::waitpid(attackers, nullptr, 0);
        }
    } else {
        std::this_thread::sleep_for(scenario.duration);
        ::kill(attackers, SIGTERM);
        if (!waitForExit(attackers, Clock::now() + 2s)) {
            ::kill(attackers, SIGKILL);
            ::waitpid(attackers, nullptr, 0);
        }
    }
    const auto end = Clock::now();
    const double attackSeconds = std::chrono::duration<double>(end - start).count();
    const double attackCPU = 100.0 * (cpuSeconds(service) - cpuAtStart) / attackSeconds;
    double peak = memory.peakMegabytes();
    memory.reset();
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
    const double peakAfterLeaving = memory.peakMegabytes();
    if (!scenario.endsByItself) {
        peak = std::max({peak, peakWhileLeaving, peakAfterLeaving});
    }
    const double judgedPeak = scenario.endsByItself ? peakAfterLeaving : peak;
    const auto worst = client.worstReply();
    const bool met = judgedPeak < 200 && afterCPU < 5 && worst < 250ms &&
                     after10 < startMemory + 20 && client.failedReplies() == 0;
    std::printf("%s: %s\n", scenario.name, scenario.description);
    if (scenario.endsByItself) {
        std::printf("  peak resident memory: %.1f MB while the client was connected, %.1f MB "
                    "from 2 s after it left (goal: under 200 MB after it left)\n",
                    std::max(peak, peakWhileLeaving), peakAfterLeaving);
    } else {
        std::printf("  peak resident memory: %.1f MB (goal: under 200 MB)\n", peak);
    }
    std::printf("  CPU: %.1f %% of one core during the %.0f s attack, %.1f %% 2-3 s after its end "
                "(goal: under 5 %%)\n",
                attackCPU, attackSeconds, afterCPU);
    std::printf("  well-behaved client: worst reply %lld ms (goal: under 250 ms), %d failed\n",
                static_cast<long long>(worst.count()), client.failedReplies());
    std::printf("  resident memory: %.1f MB at the start, %.1f MB 10 s after the attackers left "
                "(goal: within 20 MB of the start)\n",
                startMemory, after10);
    std::printf("  %s\n", met ? "all goals met" : "GOAL MISSED");
    std::fflush(stdout);
    return met;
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
    const pid_t service = ::fork();
    if (service == 0) {
        // systemd's default for a service without LimitNOFILE.
        rlimit descriptors{1024, 1024};
        ::setrlimit(RLIMIT_NOFILE, &descriptors);
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDERR_FILENO);
        const auto ns = plant.engineeringNamespace();
        ::execlp("ip", "ip", "netns", "exec", ns.c_str(), program.c_str(), "--socket", path.c_str(),
                 "--group", serviceGroup, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    for (int attempt = 0; attempt < 100 && !std::filesystem::is_socket(path); ++attempt) {
        std::this_thread::sleep_for(50ms);
    }
    int missed = 0;
    {
        MemoryWatch memory(service);
        WellBehavedClient client(path, plant.adapter());
        std::this_thread::sleep_for(5s); // the plant found
        for (const auto& scenario : scenarios) {
            if (!only.empty() && std::find(only.begin(), only.end(), scenario.name) == only.end()) {
                continue;
            }
            if (!runScenario(scenario, service, path, plant.adapter(), memory, client)) {
                ++missed;
            }
        }
    }
    ::kill(service, SIGTERM);
    ::waitpid(service, nullptr, 0);
    std::filesystem::remove_all(directory);
    return missed == 0 ? 0 : 1;
}

} // namespace
} // namespace profinet

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--attack") {
        return profinet::runAttack(argv[2], argv[3], argv[4]);
    }
    if (!std::getenv("QUILLMONT_LAB_DIR")) {
        ::setenv("QUILLMONT_LAB_DIR", QUILLMONT_DEFAULT_LAB_DIR, 0);
    }
    return profinet::runBenchmark(std::vector<std::string>(argv + 1, argv + argc));
}
