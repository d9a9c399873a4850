// The service program end to end: Vantorel runs in a plant's engineering namespace (or under
// systemd-socket-activate) on a private socket, and the tests talk to it through VantorelClient,
// as the application does; the fifty pollers of the load test speak its frames themselves.

#include "LabPlant.hpp"

#include "client/VantorelClient.hpp"
#include "protocol/ProfinetNetworkRefreshCommand.hpp"
#include "protocol/VantorelCodec.hpp"
#include "protocol/VantorelFrame.hpp"
#include "settings/ProfinetScanSettings.hpp"
#include "support/ProcessFootprint.hpp"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace profinet::lab {
namespace {

using Status = VantorelReplyStatus;

std::string binary(const std::string& name) {
    const char* directory = std::getenv("QUILLMONT_BIN_DIR");
    return std::string(directory ? directory : "build/dev/bin") + "/" + name;
}

// One Vantorel process, ended with SIGTERM as systemd ends it.
class ServiceProcess {
public:
    /// `openFiles` sets the service's descriptor limit, as the unit's LimitNOFILE does; 0 keeps
    /// the test's own. `logFile`, when given, takes the service's log (its standard error).
    explicit ServiceProcess(std::vector<std::string> arguments, rlim_t openFiles = 0,
                            const std::string& logFile = {}) {
        pid = ::fork();
        if (pid == 0) {
            if (!logFile.empty()) {
                const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (log < 0 || ::dup2(log, STDERR_FILENO) < 0) {
                    ::_exit(126);
                }
                ::close(log);
            }
            if (openFiles != 0) {
                const rlimit descriptors{openFiles, openFiles};
                if (::setrlimit(RLIMIT_NOFILE, &descriptors) != 0) {
                    ::_exit(126);
                }
            }
            std::vector<char*> argv;
            for (auto& argument : arguments) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~ServiceProcess() { stop(); }

    /// The exit status after SIGTERM; -1 when it did not end by itself.
    int stop() {
        if (pid <= 0) {
            return status;
        }
        ::kill(pid, SIGTERM);
        int raw = 0;
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (::waitpid(pid, &raw, WNOHANG) == pid) {
                status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
                pid = -1;
                return status;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &raw, 0);
        pid = -1;
        status = -1;
        return status;
    }

    bool running() const { return pid > 0 && ::kill(pid, 0) == 0; }

    /// `ip netns exec` replaces itself with the program, so this is the service's own pid.
    pid_t processID() const { return pid; }

private:
    pid_t pid = -1;
    int status = -1;
};

using profinet::testing::cpuSeconds;
using profinet::testing::residentKilobytes;

bool waitForSocket(const std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (std::filesystem::is_socket(path)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// A client on its own event loop thread; commands are performed synchronously.
class Client {
public:
    explicit Client(const std::string& path)
        : client(std::make_unique<VantorelClient>(context.get_executor(), path)),
          thread([this] { context.run(); }) {}
    ~Client() {
        client.reset();
        work.reset();
        context.stop();
        thread.join();
    }

    VantorelReply perform(VantorelCommand command) {
        std::promise<VantorelClientResult> promise;
        auto future = promise.get_future();
        client->perform(std::move(command), [&promise](VantorelClientResult result) {
            promise.set_value(std::move(result));
        });
        auto result = future.get();
        EXPECT_TRUE(result) << "the client failed: " << (result ? "" : result.error().localizedDescription());
        return result ? *result
                      : VantorelReply::withStatus(Status::failed,
                                                  "client error: " +
                                                      result.error().localizedDescription());
    }

private:
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    std::unique_ptr<VantorelClient> client;
    std::thread thread;
};

std::string temporarySocket(const std::string& name) {
    const auto directory = std::filesystem::temp_directory_path() /
                           ("vantorel-lab-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    return (directory / name).string();
}

// How long the service waits for room for a poll's events before it answers with those that
// fit. A client loses events only when it falls behind by more than the adapter's buffer keeps,
// which a reply that is short, or a client that does not ask, lets happen.
constexpr auto pollRoomWait = std::chrono::seconds(2);

// Steps between the sequence numbers a client received, judged one poll at a time: a step past
// one is excused only by what that client saw itself, the poll that showed it or the one before
// it waiting the service's whole room wait (so it may have come back short), or the client
// asking that long after its previous reply. A line in the service's log tells of some client,
// not of this one.
class GapJudge {
public:
    std::size_t gaps = 0;
    std::size_t excusedGaps = 0;
    std::size_t backwards = 0;
    /// Polls answered after the whole room wait.
    std::size_t waitedPolls = 0;
    /// Whether the last poll gave the client reason to be behind.
    bool behindWithReason = false;

    /// Before each poll is sent.
    void sending(std::chrono::steady_clock::time_point now) {
        sent = now;
        slowToAsk = lastReply && now - *lastReply >= pollRoomWait;
    }

    /// Once its reply came, with the reply's sequence numbers in order.
    void received(std::chrono::steady_clock::time_point now,
                  const std::vector<uint64_t>& sequences) {
        const bool waited = now - sent >= pollRoomWait;
        waitedPolls += waited;
        behindWithReason = waited || previousWaited || slowToAsk;
        for (const auto sequence : sequences) {
            if (after != 0) {
                backwards += sequence <= after;
                if (sequence > after + 1) {
                    ++(behindWithReason ? excusedGaps : gaps);
                }
            }
            after = std::max(after, sequence);
        }
        previousWaited = waited;
        lastReply = now;
    }

private:
    uint64_t after = 0;
    std::chrono::steady_clock::time_point sent{};
    std::optional<std::chrono::steady_clock::time_point> lastReply;
    bool previousWaited = false;
    bool slowToAsk = false;
};

// The status of a poll's reply and its events' sequence numbers, read as the JSON streams
// past without building the events: fifty clients decoding every snapshot and frame in full
// would need more of the machine than the service they load.
class PollReplySequences final : public nlohmann::json_sax<nlohmann::json> {
public:
    std::string status;
    std::vector<uint64_t> sequences;

    bool key(string_t& name) override {
        if (depth == 1) {
            next = name == "status" ? Next::status : name == "events" ? Next::events : Next::other;
        } else {
            next = inEvents && depth == 3 && name == "sequence" ? Next::sequence : Next::other;
        }
        return true;
    }
    bool start_object(std::size_t) override { return enter(); }
    bool start_array(std::size_t) override {
        inEvents = inEvents || (depth == 1 && next == Next::events);
        return enter();
    }
    bool end_object() override { return leave(); }
    bool end_array() override { return leave(); }
    bool number_unsigned(number_unsigned_t value) override {
        if (next == Next::sequence) {
            sequences.push_back(value);
        }
        return scalar();
    }
    bool string(string_t& value) override {
        if (next == Next::status) {
            status = value;
        }
        return scalar();
    }
    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    enum class Next { other, status, events, sequence };

    bool enter() {
        ++depth;
        next = Next::other;
        return true;
    }
    bool leave() {
        --depth;
        inEvents = inEvents && depth > 1;
        return true;
    }
    bool scalar() {
        next = Next::other;
        return true;
    }

    int depth = 0;
    bool inEvents = false;
    Next next = Next::other;
};

// One connection spoken to frame by frame, one command at a time, as VantorelClient speaks.
class FramedConnection {
public:
    explicit FramedConnection(const std::string& path)
        : descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (descriptor < 0 ||
            ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(descriptor);
            throw std::runtime_error("cannot connect to " + path);
        }
        // The service answers a poll within its 2 s for room; a reply missing far longer than
        // that is a fault, not a slow machine.
        const timeval timeout{30, 0};
        ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    FramedConnection(const FramedConnection&) = delete;
    FramedConnection& operator=(const FramedConnection&) = delete;
    ~FramedConnection() { ::close(descriptor); }

    /// The payload of the reply to `command`; throws when there is none.
    std::string exchange(const VantorelCommand& command) {
        const auto frame = encodeVantorelFrame(++requestID, VantorelCodec::encode(command).value());
        if (::send(descriptor, frame->data(), frame->size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(frame->size())) {
            throw std::runtime_error("the command could not be sent");
        }
        std::array<uint8_t, 65536> buffer{};
        for (;;) {
            auto next = reader.next();
            if (!next) {
                throw std::runtime_error(next.error().message());
            }
            if (*next) {
                if ((*next)->requestID != requestID) {
                    throw std::runtime_error("a reply to another command");
                }
                return std::move((*next)->payload);
            }
            const auto length = ::recv(descriptor, buffer.data(), buffer.size(), 0);
            if (length <= 0) {
                throw std::runtime_error(length == 0 ? "the service closed the connection"
                                                     : "no reply within 30 s");
            }
            reader.append(
                std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
        }
    }

private:
    int descriptor;
    uint64_t requestID = 0;
    VantorelFrameReader reader;
};

class VantorelServiceLab : public ::testing::Test {
protected:
    void SetUp() override {
        plant = std::make_unique<LabPlant>(LabPlant::plantFile("demo.json"),
                                           LabPlantOptions{std::chrono::milliseconds(1000), {}});
        ASSERT_TRUE(plant->isUp()) << plant->error();
        path = temporarySocket("service.sock");
        service = std::make_unique<ServiceProcess>(std::vector<std::string>{
            "ip", "netns", "exec", plant->engineeringNamespace(), binary("Vantorel"), "--socket",
            path});
        ASSERT_TRUE(waitForSocket(path));
    }
    void TearDown() override {
        if (service) {
            EXPECT_TRUE(service->running()) << "the service ended by itself";
            EXPECT_EQ(service->stop(), 0);
        }
        std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    }

    /// Polls until `until` holds for the events so far or 10 s pass; checks that sequence
    /// numbers only ascend and never repeat.
    template <class Predicate>
    std::vector<VantorelEvent> pollUntil(Client& client, const std::string& adapter,
                                         Predicate until) {
        std::vector<VantorelEvent> events;
        uint64_t after = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline && !until(events)) {
            const auto reply = client.perform(VantorelCommand::pollEvents(adapter, after));
            EXPECT_EQ(reply.status, Status::ok) << reply.message;
            for (const auto& event : reply.events) {
                EXPECT_GT(event.sequence, after);
                after = event.sequence;
                events.push_back(event);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return events;
    }

    std::unique_ptr<LabPlant> plant;
    std::unique_ptr<ServiceProcess> service;
    std::string path;
};

std::size_t namedDevices(const std::vector<VantorelEvent>& events) {
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        if (const auto* snapshot = event->value.as<VantorelEventValue::Snapshot>()) {
            std::set<std::string> names;
            for (const auto& device : snapshot->devices) {
                if (device.dcpDeviceName) {
                    names.insert(*device.dcpDeviceName);
                }
            }
            return names.size();
        }
    }
    return 0;
}

TEST_F(VantorelServiceLab, ServesEveryCommandAgainstThePlant) {
    Client client(path);
    const auto adapter = plant->adapter();

    const auto list = client.perform(VantorelCommand::listInterfaces());
    ASSERT_EQ(list.status, Status::ok);
    ASSERT_TRUE(std::any_of(list.interfaces.begin(), list.interfaces.end(),
                            [&](const auto& entry) { return entry.name == adapter; }));

    ASSERT_EQ(client.perform(VantorelCommand::startMonitoring(adapter)).status, Status::ok);
    const auto events =
        pollUntil(client, adapter, [](const auto& seen) { return namedDevices(seen) >= 6; });
    EXPECT_GE(namedDevices(events), 6u) << "the six named devices of the demo plant";

    const auto get = client.perform(VantorelCommand::getDevice({adapter, "28-63-36-A1-B2-C0", {}}));
    ASSERT_EQ(get.status, Status::ok) << get.message;
    ASSERT_TRUE(get.device);
    EXPECT_EQ(get.device->dcpDeviceName, std::optional<std::string>("plc-line1"));
    EXPECT_TRUE(get.xid);

    const auto signal = client.perform(VantorelCommand::signal({adapter, "28:63:36:a1:b2:c0", {}}));
    EXPECT_EQ(signal.status, Status::ok) << signal.message;

    ProfinetNetworkConfigurationCommand rename;
    rename.target = {adapter, "00:30:de:41:0a:12", {}};
    rename.change = ProfinetNetworkConfigurationChange::name("wago-750-renamed");
    rename.verifyWithDCPInfo = true;
    const auto configured = client.perform(VantorelCommand::configure(rename));
    EXPECT_EQ(configured.status, Status::ok) << configured.message;
    ASSERT_TRUE(configured.configuration);
    EXPECT_EQ(configured.configuration->status, "verified");

    ProfinetDCPDevice observed;
    observed.macAddress = "28:63:36:10:20:30";
    observed.interfaceName = adapter;
    const auto resolved = client.perform(VantorelCommand::resolveTarget({observed, 4}));
    ASSERT_EQ(resolved.status, Status::ok);
    ASSERT_TRUE(resolved.resolution);
    EXPECT_TRUE(std::any_of(resolved.resolution->candidates.begin(),
                            resolved.resolution->candidates.end(), [](const auto& candidate) {
                                return candidate.device.macAddress == "28:63:36:10:20:33";
                            }));

    ProfinetNetworkInterfaceIPv4Command host;
    host.interfaceName = adapter;
    host.ipAddress = "192.168.0.100";
    host.subnetMask = "255.255.255.0";
    host.gateway = "0.0.0.0";
    host.aliases = std::vector<ProfinetIPv4AddressConfiguration>{{"10.77.0.1", "255.255.255.0"}};
    const auto changed = client.perform(VantorelCommand::configureInterfaceIPv4(host));
    ASSERT_EQ(changed.status, Status::ok) << changed.message;
    ASSERT_EQ(changed.interfaces.size(), 1u);
    const auto& addresses = changed.interfaces[0].ipv4Addresses;
    EXPECT_NE(std::find(addresses.begin(), addresses.end(), "10.77.0.1"), addresses.end());

    EXPECT_EQ(client.perform(VantorelCommand::stopMonitoring(adapter)).status, Status::ok);
    EXPECT_EQ(client.perform(VantorelCommand::pollEvents(adapter, 0)).status,
              Status::invalidRequest);
}

TEST_F(VantorelServiceLab, AnAdapterThatDisappearsEndsItsMonitoringWithAFailure) {
    Client client(path);
    const auto adapter = plant->adapter();
    ASSERT_EQ(client.perform(VantorelCommand::startMonitoring(adapter)).status, Status::ok);
    pollUntil(client, adapter, [](const auto& seen) { return namedDevices(seen) >= 1; });
    const auto [status, output] = runCommand("ip netns exec " + plant->engineeringNamespace() +
                                             " ip link delete " + shellQuoted(adapter));
    ASSERT_EQ(status, 0) << output;
    const auto events = pollUntil(client, adapter, [](const auto& seen) {
        return !seen.empty() && seen.back().value.template as<VantorelEventValue::Finished>();
    });
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const auto& event) {
        return event.value.template as<VantorelEventValue::Failed>() != nullptr;
    }));
    EXPECT_EQ(client.perform(VantorelCommand::health()).status, Status::ok);
}

// A user outside the service's group, named with --allow-user, gets past the socket file's mode
// (an ACL entry of its own) and is served; without the ACL the kernel would refuse it before the
// peer check runs.
TEST(VantorelAllowedUser, IsServedWithoutTheGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    const auto path = temporarySocket("allowed.sock");
    {
        ServiceProcess service({binary("Vantorel"), "--socket", path, "--group",
                                "no-such-group-of-vantorel", "--allow-user", "65534"});
        ASSERT_TRUE(waitForSocket(path));
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // nobody, in no group of the service.
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(3);
            }
            std::unique_ptr<FramedConnection> connection;
            // The socket file exists a moment before its ACL entry does.
            for (int attempt = 0; attempt < 50 && !connection; ++attempt) {
                try {
                    connection = std::make_unique<FramedConnection>(path);
                } catch (const std::exception&) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            }
            if (!connection) {
                ::_exit(2);
            }
            try {
                const auto reply = VantorelCodec::decode<VantorelReply>(
                    connection->exchange(VantorelCommand::health()));
                ::_exit(reply && reply->status == Status::ok ? 0 : 1);
            } catch (const std::exception&) {
                ::_exit(1);
            }
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the kernel refused the connection, "
                                             "1: no reply";
        EXPECT_EQ(service.stop(), 0);
    }
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

TEST(VantorelSocketActivation, TakesTheSocketSystemdPasses) {
    if (::system("command -v systemd-socket-activate >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "systemd-socket-activate is not installed";
    }
    const auto path = temporarySocket("activated.sock");
    {
        // The service starts only with the first connection and takes the listening socket.
        ServiceProcess activator({"systemd-socket-activate", "-l", path, binary("Vantorel")});
        ASSERT_TRUE(waitForSocket(path));
        {
            Client client(path);
            const auto health = client.perform(VantorelCommand::health());
            EXPECT_EQ(health.status, Status::ok);
            EXPECT_EQ(health.message, "Vantorel is ready.");
            EXPECT_EQ(client.perform(VantorelCommand::listInterfaces()).status, Status::ok);
        }
        EXPECT_TRUE(activator.running());
        EXPECT_EQ(activator.stop(), 0);
    }
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

// 50 clients, each on a connection of its own, poll one adapter's events for 30 s while the
// service monitors a plant of 250 devices.
TEST(VantorelServiceLoad, FiftyClientsPollOneAdapterOfA250DevicePlant) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
    // A load test measures a service that runs at its normal speed. Under a sanitizer or without
    // optimisation the service, the plant and the 50 clients, each reading the whole event
    // stream (some 400 KB/s of JSON with frame capture), run several times slower, so the test
    // would measure the build.
    GTEST_SKIP() << "the load test runs only in optimised builds without a sanitizer "
                    "(presets ci and release)";
#endif
    LabPlant plant(LabPlant::plantFile("bench-250.json"),
                   LabPlantOptions{std::chrono::milliseconds(1000), {}});
    ASSERT_TRUE(plant.isUp()) << plant.error();
    const auto path = temporarySocket("load.sock");
    ServiceProcess service({"ip", "netns", "exec", plant.engineeringNamespace(), binary("Vantorel"),
                            "--socket", path});
    ASSERT_TRUE(waitForSocket(path));
    const auto adapter = plant.adapter();

    struct Outcome {
        std::size_t polls = 0;
        std::vector<uint64_t> sequences;
        GapJudge judge;
        std::string problem;
    };
    constexpr std::size_t clients = 50;
    std::vector<Outcome> outcomes(clients);
    std::vector<std::thread> threads;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (std::size_t index = 0; index < clients; ++index) {
        threads.emplace_back([&, index] {
            auto& outcome = outcomes[index];
            try {
                FramedConnection connection(path);
                // With frame capture, as the application monitors: every received frame goes
                // to every client, besides the snapshots.
                ProfinetNetworkRefreshCommand options;
                options.interfaceName = adapter;
                options.captureFrames = true;
                const auto started = VantorelCodec::decode<VantorelReply>(connection.exchange(
                    VantorelCommand::startMonitoringWithOptions(options)));
                if (!started || started->status != Status::ok) {
                    outcome.problem = "start: " + (started ? started->message : "not a reply");
                    return;
                }
                uint64_t after = 0;
                while (std::chrono::steady_clock::now() < end) {
                    PollReplySequences reply;
                    outcome.judge.sending(std::chrono::steady_clock::now());
                    const auto payload =
                        connection.exchange(VantorelCommand::pollEvents(adapter, after));
                    const auto answered = std::chrono::steady_clock::now();
                    if (!nlohmann::json::sax_parse(payload, &reply) ||
                        reply.status != toString(Status::ok)) {
                        outcome.problem = "poll: " + payload.substr(0, 200);
                        return;
                    }
                    outcome.judge.received(answered, reply.sequences);
                    ++outcome.polls;
                    for (const auto sequence : reply.sequences) {
                        outcome.sequences.push_back(sequence);
                        after = sequence;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                connection.exchange(VantorelCommand::stopMonitoring(adapter));
            } catch (const std::exception& error) {
                outcome.problem = error.what();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    uint64_t newest = 0;
    std::vector<std::size_t> polls;
    for (const auto& outcome : outcomes) {
        polls.push_back(outcome.polls);
        if (!outcome.sequences.empty()) {
            newest = std::max(newest, outcome.sequences.back());
        }
    }
    std::nth_element(polls.begin(), polls.begin() + clients / 2, polls.end());
    const std::size_t medianPolls = polls[clients / 2];
    // The buffers stay within their bounds: the service's memory says so from outside.
    const auto rss = residentKilobytes(service.processID());
    EXPECT_GT(rss, 0u);
    EXPECT_LT(rss, 200u * 1024u) << "resident memory in KiB";
    EXPECT_TRUE(service.running());
    EXPECT_EQ(service.stop(), 0);
    std::size_t excusedGaps = 0;
    std::size_t waitedPolls = 0;
    for (const auto& outcome : outcomes) {
        excusedGaps += outcome.judge.excusedGaps;
        waitedPolls += outcome.judge.waitedPolls;
    }
    std::printf("median %zu polls a client; %zu polls took the whole %lld s room wait; %zu gaps "
                "excused by the client's own polls\n",
                medianPolls, waitedPolls, static_cast<long long>(pollRoomWait.count()),
                excusedGaps);
    for (std::size_t index = 0; index < clients; ++index) {
        const auto& outcome = outcomes[index];
        EXPECT_TRUE(outcome.problem.empty()) << "client " << index << ": " << outcome.problem;
        // No client starves: each is served about as often as the others, whatever the machine's
        // speed, and at least every 3 s (a client polling every 100 ms gets some 250 replies on
        // an idle machine, still over 20 on one loaded core).
        EXPECT_GE(outcome.polls * 4, medianPolls) << "client " << index;
        EXPECT_GE(outcome.polls, 10u) << "client " << index;
        ASSERT_FALSE(outcome.sequences.empty()) << "client " << index;
        // One adapter only: its events are numbered without gaps, so a client that got an
        // event twice or out of order shows a step below 1, one that lost events a step above.
        EXPECT_EQ(outcome.judge.backwards, 0u) << "client " << index;
        EXPECT_EQ(outcome.judge.gaps, 0u)
            << "client " << index << " lost events while its polls were answered in time";
        if (!outcome.judge.behindWithReason) {
            EXPECT_GE(outcome.sequences.back() + 50, newest)
                << "client " << index << " fell behind";
        }
    }
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

// What the 64 connections of one user saw, as its child process reports them to the test.
struct UserOutcome {
    /// Connections whose start of monitoring was answered "ok".
    std::size_t started = 0;
    std::size_t polls = 0;
    std::size_t fewestPolls = 0;
    std::size_t timeouts = 0;
    /// Client errors other than a timeout, and replies other than "ok" to a start or a poll.
    std::size_t failures = 0;
    /// Steps other than 1 between the sequence numbers a connection received, without and
    /// with a reason the connection saw itself (see `GapJudge`).
    std::size_t gaps = 0;
    std::size_t excusedGaps = 0;
    /// Polls answered later than an application's user would notice.
    std::size_t slowPolls = 0;
    std::chrono::microseconds slowestPoll{0};
    /// The slowest stop or start.
    std::chrono::microseconds slowestOther{0};
    /// The first few messages of timeouts and failures.
    std::vector<std::string> problems;

    /// The counts on one line, then one problem per line.
    std::string encoded() const {
        std::string text = std::to_string(started) + " " + std::to_string(polls) + " " +
                           std::to_string(fewestPolls) + " " + std::to_string(timeouts) + " " +
                           std::to_string(failures) + " " + std::to_string(gaps) + " " +
                           std::to_string(excusedGaps) + " " + std::to_string(slowPolls) + " " +
                           std::to_string(slowestPoll.count()) + " " +
                           std::to_string(slowestOther.count()) + "\n";
        for (auto problem : problems) {
            std::replace(problem.begin(), problem.end(), '\n', ' ');
            text += problem + "\n";
        }
        return text;
    }

    static std::optional<UserOutcome> decoded(const std::string& text) {
        std::istringstream lines(text);
        std::string counts;
        if (!std::getline(lines, counts)) {
            return std::nullopt;
        }
        UserOutcome outcome;
        long long slowestPoll = 0;
        long long slowestOther = 0;
        std::istringstream fields(counts);
        if (!(fields >> outcome.started >> outcome.polls >> outcome.fewestPolls >>
              outcome.timeouts >> outcome.failures >> outcome.gaps >> outcome.excusedGaps >>
              outcome.slowPolls >> slowestPoll >> slowestOther)) {
            return std::nullopt;
        }
        outcome.slowestPoll = std::chrono::microseconds(slowestPoll);
        outcome.slowestOther = std::chrono::microseconds(slowestOther);
        for (std::string problem; std::getline(lines, problem);) {
            outcome.problems.push_back(problem);
        }
        return outcome;
    }
};

// A poll answered later than this keeps the application's view visibly behind.
constexpr auto slowPollTime = std::chrono::milliseconds(250);

struct ConnectionOutcome {
    bool started = false;
    std::size_t polls = 0;
    std::size_t timeouts = 0;
    std::size_t failures = 0;
    GapJudge judge;
    std::size_t slowPolls = 0;
    std::chrono::steady_clock::duration slowestPoll{};
    std::chrono::steady_clock::duration slowestOther{};
    std::string problem;
};

// One command within the client's own time limit for it; the reply whatever its status, or
// nothing after a client error, which is counted.
asio::awaitable<std::optional<VantorelReply>>
timedCommand(VantorelClient& client, VantorelCommand command, ConnectionOutcome& outcome) {
    const auto kind = command.kind();
    const std::string name(toString(kind));
    const auto sent = std::chrono::steady_clock::now();
    auto result = co_await client.perform(std::move(command));
    const auto took = std::chrono::steady_clock::now() - sent;
    auto& slowest =
        kind == VantorelCommandKind::pollEvents ? outcome.slowestPoll : outcome.slowestOther;
    slowest = std::max(slowest, took);
    if (kind == VantorelCommandKind::pollEvents && took > slowPollTime) {
        ++outcome.slowPolls;
    }
    if (!result) {
        ++(result.error().kind == VantorelClientError::Kind::timedOut ? outcome.timeouts
                                                                      : outcome.failures);
        outcome.problem = name + ": " + result.error().localizedDescription();
        co_return std::nullopt;
    }
    co_return std::move(*result);
}

// The application's discovery over one connection, begun at `begin`: a stop, so that its
// options count, the start with the application's standard scan settings, then a poll for the
// events after the last one received 200 ms after each reply until `end`.
asio::awaitable<void> monitorAsTheApplication(VantorelClient& client, std::string adapter,
                                              std::chrono::steady_clock::time_point begin,
                                              std::chrono::steady_clock::time_point end,
                                              ConnectionOutcome& outcome) {
    asio::steady_timer pause(co_await asio::this_coro::executor, begin);
    co_await pause.async_wait(asio::use_awaitable);
    // Without a session the stop is answered "invalidRequest", as it is to the application.
    if (!co_await timedCommand(client, VantorelCommand::stopMonitoring(adapter), outcome)) {
        co_return;
    }
    const auto options = ProfinetNetworkRefreshCommand::fromRequest(
        ProfinetScanSettings::standard().localRequest(adapter, false));
    const auto started = co_await timedCommand(
        client, VantorelCommand::startMonitoringWithOptions(options), outcome);
    if (!started) {
        co_return;
    }
    if (started->status != Status::ok) {
        ++outcome.failures;
        outcome.problem = "startMonitoring: " + started->message;
        co_return;
    }
    outcome.started = true;
    uint64_t after = 0;
    while (std::chrono::steady_clock::now() < end) {
        outcome.judge.sending(std::chrono::steady_clock::now());
        const auto reply =
            co_await timedCommand(client, VantorelCommand::pollEvents(adapter, after), outcome);
        const auto answered = std::chrono::steady_clock::now();
        if (!reply) {
            co_return;
        }
        if (reply->status != Status::ok) {
            ++outcome.failures;
            outcome.problem = "pollEvents: " + reply->message;
            co_return;
        }
        ++outcome.polls;
        // The first page may begin after events the adapter's buffer has already dropped; the
        // judge counts steps only from the first event received.
        std::vector<uint64_t> sequences;
        for (const auto& event : reply->events) {
            sequences.push_back(event.sequence);
            after = std::max(after, event.sequence);
        }
        outcome.judge.received(answered, sequences);
        pause.expires_after(std::chrono::milliseconds(200));
        co_await pause.async_wait(asio::use_awaitable);
    }
    co_await timedCommand(client, VantorelCommand::stopMonitoring(adapter), outcome);
}

// The body of a child process forked by the test: becomes `user` (outside every group of the
// service), runs `connections` clients on one event loop until `end`, writes what they saw to
// `report` and ends without running the test process's destructors (the plant is the parent's).
[[noreturn]] void pollAsUser(uid_t user, std::size_t connections, const std::string& path,
                             const std::string& adapter, std::chrono::steady_clock::time_point end,
                             int report) {
    UserOutcome summary;
    int status = 0;
    try {
        if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) {
            throw std::runtime_error("cannot become uid " + std::to_string(user));
        }
        // The socket file exists a moment before its ACL entries do; asking the kernel here
        // keeps a refusal of the file apart from one by the service, and costs no connection.
        for (int attempt = 0; attempt < 100 && ::access(path.c_str(), R_OK | W_OK) != 0;
             ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (::access(path.c_str(), R_OK | W_OK) != 0) {
            throw std::runtime_error("uid " + std::to_string(user) + " may not open " + path);
        }
        asio::io_context context;
        std::vector<std::unique_ptr<VantorelClient>> clients;
        std::vector<ConnectionOutcome> outcomes(connections);
        std::size_t running = connections;
        const auto now = std::chrono::steady_clock::now();
        for (std::size_t index = 0; index < connections; ++index) {
            clients.push_back(std::make_unique<VantorelClient>(context.get_executor(), path));
            // Applications start one by one: the connections come within the first second, one
            // of each user every 16 ms, rather than a thousand in the same millisecond.
            const auto begin = now + std::chrono::milliseconds(16) * static_cast<int>(index);
            asio::co_spawn(
                context,
                monitorAsTheApplication(*clients.back(), adapter, begin, end, outcomes[index]),
                [&](std::exception_ptr failure) {
                    if (failure) {
                        std::rethrow_exception(failure);
                    }
                    // Open connections keep the loop busy reading.
                    if (--running == 0) {
                        context.stop();
                    }
                });
        }
        context.run();
        summary.fewestPolls = outcomes.front().polls;
        for (const auto& outcome : outcomes) {
            summary.started += outcome.started;
            summary.polls += outcome.polls;
            summary.fewestPolls = std::min(summary.fewestPolls, outcome.polls);
            summary.timeouts += outcome.timeouts;
            summary.failures += outcome.failures;
            summary.gaps += outcome.judge.gaps + outcome.judge.backwards;
            summary.excusedGaps += outcome.judge.excusedGaps;
            summary.slowPolls += outcome.slowPolls;
            summary.slowestPoll = std::max(
                summary.slowestPoll,
                std::chrono::duration_cast<std::chrono::microseconds>(outcome.slowestPoll));
            summary.slowestOther = std::max(
                summary.slowestOther,
                std::chrono::duration_cast<std::chrono::microseconds>(outcome.slowestOther));
            if (!outcome.problem.empty() && summary.problems.size() < 5) {
                summary.problems.push_back(outcome.problem);
            }
        }
    } catch (const std::exception& error) {
        summary.failures += 1;
        summary.problems.push_back(error.what());
        status = 1;
    }
    const auto text = summary.encoded();
    std::size_t written = 0;
    while (written < text.size()) {
        const auto length = ::write(report, text.data() + written, text.size() - written);
        if (length <= 0) {
            ::_exit(2);
        }
        written += static_cast<std::size_t>(length);
    }
    ::_exit(status);
}

// 16 users with 64 connections each, the service's bounds per user and in total, run the
// application's discovery of the demo plant for 25 s, each connection polling every 200 ms.
TEST(VantorelServiceLoad, ThousandConnectionsOfSixteenUsersPollTheDemoPlant) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || !defined(__OPTIMIZE__)
    // 1,024 clients decoding some 5,000 replies a second would measure the build, not the
    // service.
    GTEST_SKIP() << "the load test runs only in optimised builds without a sanitizer "
                    "(presets ci and release)";
#endif
    constexpr uid_t firstUser = 61001;
    constexpr std::size_t users = 16;
    constexpr std::size_t connectionsPerUser = 64;
    constexpr auto phase = std::chrono::seconds(25);

    LabPlant plant(LabPlant::plantFile("demo.json"),
                   LabPlantOptions{std::chrono::milliseconds(1000), {}});
    ASSERT_TRUE(plant.isUp()) << plant.error();
    const auto path = temporarySocket("thousand.sock");
    std::vector<std::string> arguments{
        "ip", "netns", "exec", plant.engineeringNamespace(), binary("Vantorel"), "--socket", path};
    for (std::size_t index = 0; index < users; ++index) {
        arguments.push_back("--allow-user");
        arguments.push_back(std::to_string(firstUser + index));
    }
    // The installed unit's LimitNOFILE: a descriptor per connection besides the service's own,
    // more than the 1,024 a shell's soft limit often leaves.
    ServiceProcess service(arguments, 8192);
    // Only the socket file is waited for: any connection of the test's own would count against
    // the bound of 1,024 the clients fill.
    ASSERT_TRUE(waitForSocket(path));
    const auto adapter = plant.adapter();
    const auto startingKilobytes = residentKilobytes(service.processID());
    const auto startingCPUSeconds = cpuSeconds(service.processID());

    // A process per user, forked while this one runs no thread of its own; each reports through
    // a pipe while this one samples the service's memory.
    const auto end = std::chrono::steady_clock::now() + phase;
    std::vector<pid_t> children;
    std::vector<int> reports;
    std::fflush(nullptr);
    for (std::size_t index = 0; index < users; ++index) {
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(ends[0]);
            for (const int other : reports) {
                ::close(other);
            }
            pollAsUser(firstUser + static_cast<uid_t>(index), connectionsPerUser, path, adapter,
                       end, ends[1]);
        }
        ::close(ends[1]);
        children.push_back(child);
        reports.push_back(ends[0]);
    }
    std::vector<std::string> texts(users);
    std::size_t peakKilobytes = startingKilobytes;
    std::size_t unfinished = users;
    // Every command has its client's time limit of a few seconds; past this something hangs.
    const auto giveUp = end + std::chrono::seconds(30);
    while (unfinished > 0 && std::chrono::steady_clock::now() < giveUp) {
        peakKilobytes = std::max(peakKilobytes, residentKilobytes(service.processID()));
        std::vector<pollfd> watched;
        for (const int report : reports) {
            watched.push_back({report, POLLIN, 0});
        }
        if (::poll(watched.data(), watched.size(), 100) < 0) {
            continue;
        }
        for (std::size_t index = 0; index < users; ++index) {
            if (reports[index] < 0 || watched[index].revents == 0) {
                continue;
            }
            std::array<char, 4096> buffer{};
            const auto length = ::read(reports[index], buffer.data(), buffer.size());
            if (length > 0) {
                texts[index].append(buffer.data(), static_cast<std::size_t>(length));
            } else {
                ::close(reports[index]);
                reports[index] = -1;
                --unfinished;
            }
        }
    }
    for (std::size_t index = 0; index < users; ++index) {
        if (reports[index] >= 0) {
            ::kill(children[index], SIGKILL);
            ::close(reports[index]);
        }
        int status = 0;
        ::waitpid(children[index], &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the process of uid " << firstUser + index << " ended with status " << status;
    }

    std::size_t started = 0;
    std::size_t polls = 0;
    std::size_t fewestPolls = std::numeric_limits<std::size_t>::max();
    std::size_t timeouts = 0;
    std::size_t failures = 0;
    std::size_t gaps = 0;
    std::size_t excusedGaps = 0;
    std::size_t slowPolls = 0;
    std::chrono::microseconds slowestPoll{0};
    std::chrono::microseconds slowestOther{0};
    for (std::size_t index = 0; index < users; ++index) {
        const auto uid = firstUser + index;
        const auto outcome = UserOutcome::decoded(texts[index]);
        if (!outcome) {
            ADD_FAILURE() << "no report from uid " << uid << ": " << texts[index];
            continue;
        }
        started += outcome->started;
        polls += outcome->polls;
        fewestPolls = std::min(fewestPolls, outcome->fewestPolls);
        timeouts += outcome->timeouts;
        failures += outcome->failures;
        gaps += outcome->gaps;
        excusedGaps += outcome->excusedGaps;
        slowPolls += outcome->slowPolls;
        slowestPoll = std::max(slowestPoll, outcome->slowestPoll);
        slowestOther = std::max(slowestOther, outcome->slowestOther);
        EXPECT_EQ(outcome->started, connectionsPerUser) << "uid " << uid;
        EXPECT_EQ(outcome->timeouts, 0u) << "uid " << uid;
        EXPECT_EQ(outcome->failures, 0u) << "uid " << uid;
        // The demo plant's events are few and small: a connection that polls in time gets each
        // of them once, in order.
        EXPECT_EQ(outcome->gaps, 0u)
            << "uid " << uid << ": events lost or repeated while its polls were answered in time";
        for (const auto& problem : outcome->problems) {
            ADD_FAILURE() << "uid " << uid << ": " << problem;
        }
        // 25 s of polls 200 ms apart are some 120 a connection; one every 1.25 s is still
        // progress on a machine whose cores are busy with other work.
        EXPECT_GE(outcome->fewestPolls, 20u) << "uid " << uid << ": a connection fell silent";
    }
    std::printf("%zu of %zu connections started; %zu polls, fewest %zu a connection, %zu over "
                "%lld ms; slowest poll %.0f ms, slowest stop or start %.0f ms; %zu timeouts, %zu failures, %zu "
                "gaps (%zu more after polls that waited); resident memory %.1f MiB at the start, "
                "%.1f MiB at most; service CPU %.1f s\n",
                started, users * connectionsPerUser, polls, fewestPolls, slowPolls,
                static_cast<long long>(slowPollTime.count()),
                static_cast<double>(slowestPoll.count()) / 1000.0,
                static_cast<double>(slowestOther.count()) / 1000.0, timeouts, failures, gaps,
                excusedGaps, static_cast<double>(startingKilobytes) / 1024.0,
                static_cast<double>(peakKilobytes) / 1024.0,
                cpuSeconds(service.processID()) - startingCPUSeconds);
    // No connection is served far less often than the others, whatever the machine's speed.
    EXPECT_GE(fewestPolls * 4, polls / (users * connectionsPerUser));
    EXPECT_LT(peakKilobytes, 200u * 1024u) << "resident memory in KiB";
    EXPECT_TRUE(service.running()) << "the service ended by itself";
    EXPECT_EQ(service.stop(), 0);
    std::filesystem::remove_all(std::filesystem::path(path).parent_path());
}

} // namespace
} // namespace profinet::lab
