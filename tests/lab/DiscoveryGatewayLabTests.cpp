// The application's gateway against the real Vantorel in the demo plant: long commands beside a
// running discovery stream, and the stream's end when the service dies.

#include "LabPlant.hpp"

#include "core/gateway/ProfinetServiceDiscoveryGateway.hpp"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace profinet::lab {
namespace {

using quillmont::ProfinetDiscoveryEventStream;
using quillmont::ProfinetServiceDiscoveryGateway;
using Event = ProfinetDiscoveryEvent;

// Runs the application's gateway against a Vantorel process in the demo plant's network namespace,
// and checks that long commands leave a running stream alive and that a killed service ends the
// stream with one failure. The fixture runs the io_context on a thread of its own, while the test
// thread hands it coroutines through await and next and blocks on their futures. Calling either
// helper on the loop thread would make it wait for itself. The binary comes from QUILLMONT_BIN_DIR
// or, if that is unset, from build/dev/bin below the working directory.
std::string vantorelBinary() {
    const char* directory = std::getenv("QUILLMONT_BIN_DIR");
    return std::string(directory ? directory : "build/dev/bin") + "/Vantorel";
}

/// Vantorel in the plant's engineering namespace on a private socket; killed, not stopped, when
/// a test wants it gone at once.
class GatewayService {
public:
    GatewayService(const std::string& space, const std::string& socketPath) {
        // A killed process leaves its socket file behind. Without the removal, the wait below
        // would find the old file and return before the new process listens.
        std::filesystem::remove(socketPath);
        pid = ::fork();
        if (pid == 0) {
            std::vector<std::string> arguments{
                "ip", "netns", "exec", space, vantorelBinary(), "--socket", socketPath};
            // These pointers lead into the strings in arguments, which must stay alive and
            // unchanged until execvp. The null pointer added last marks the end of the list.
            std::vector<char*> argv;
            for (auto& argument : arguments) {
                argv.push_back(argument.data());
            }
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        // Waits at most 100 x 50 ms = 5 s. A service that doesn't come up is not reported here, so
        // callers check for the socket themselves.
        for (int attempt = 0; attempt < 100 && !std::filesystem::is_socket(socketPath); ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~GatewayService() { kill(); }

    // May run twice, from a test and again from the destructor. Once the process has been reaped
    // pid is -1, so a second call can't signal another process that was given the same number.
    void kill() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            int raw = 0;
            ::waitpid(pid, &raw, 0);
            pid = -1;
        }
    }

private:
    pid_t pid = -1;
};

class DiscoveryGatewayLab : public ::testing::Test {
protected:
    void SetUp() override {
        plant = std::make_unique<LabPlant>(LabPlant::plantFile("demo.json"),
                                           LabPlantOptions{std::chrono::milliseconds(1000), {}});
        ASSERT_TRUE(plant->isUp()) << plant->error();
        directory =
            std::filesystem::temp_directory_path() / ("gateway-lab-" + std::to_string(::getpid()));
        std::filesystem::create_directories(directory);
        socketPath = (directory / "service.sock").string();
        // Comes after the plant and the directory, since it needs the namespace to run in and a
        // place for its socket.
        service = std::make_unique<GatewayService>(plant->engineeringNamespace(), socketPath);
        ASSERT_TRUE(std::filesystem::is_socket(socketPath));
        auto client = std::make_shared<VantorelClient>(context.get_executor(), socketPath);
        gateway = std::make_shared<ProfinetServiceDiscoveryGateway>(
            context.get_executor(), std::move(client),
            [] { return std::vector<ProfinetDCPNetworkInterface>{}; });
        // Started last, so the members above are set before the loop runs. If an earlier assertion
        // fails there is no thread, which is why TearDown asks joinable.
        thread = std::thread([this] { context.run(); });
    }

    void TearDown() override {
        // The loop is stopped and joined before the service and the directory go, so no handler
        // runs while they are removed. Dropping the work guard alone would not end a loop that
        // still has operations pending; stop does.
        gateway.reset();
        work.reset();
        context.stop();
        if (thread.joinable()) {
            thread.join();
        }
        service.reset();
        std::filesystem::remove_all(directory);
    }

    /// Runs `operation` on the gateway's loop and waits for its result.
    template <class T> T await(asio::awaitable<T> operation) {
        return asio::co_spawn(context, std::move(operation), asio::use_future).get();
    }

    /// The next event of `stream`, or nothing once it ended or after `limit`.
    std::optional<Event> next(ProfinetDiscoveryEventStream& stream,
                              std::chrono::seconds limit = std::chrono::seconds(10)) {
        auto read = [&stream]() -> asio::awaitable<std::optional<Event>> {
            co_return co_await stream.next();
        };
        auto future = asio::co_spawn(context, read(), asio::use_future);
        // The end of the stream and a timeout both return nothing, but the timeout is also
        // recorded as a failure. A loop that takes it for the end therefore still fails its test.
        if (future.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "no event within the limit";
            return std::nullopt;
        }
        return future.get();
    }

    /// Reads until a snapshot with a named device arrives; false when the stream ended first.
    bool untilNamedSnapshot(ProfinetDiscoveryEventStream& stream) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        // The deadline is looked at only between events: a read begun at 14.9 s may wait its full
        // 10 s, so the call can take nearly 25 s.
        while (std::chrono::steady_clock::now() < deadline) {
            auto event = next(stream);
            if (!event) {
                return false;
            }
            if (const auto* snapshot = event->as<Event::SnapshotUpdated>()) {
                for (const auto& device : snapshot->devices) {
                    if (device.dcpDeviceName) {
                        return true;
                    }
                }
            }
            EXPECT_FALSE(event->is<Event::Failed>()) << "the stream failed";
        }
        return false;
    }

    ProfinetDCPRefreshRequest options() const {
        return ProfinetDCPRefreshRequest::forSession(plant->adapter());
    }

    std::unique_ptr<LabPlant> plant;
    std::filesystem::path directory;
    std::string socketPath;
    std::unique_ptr<GatewayService> service;
    asio::io_context context;
    // Keeps run from returning while no operation is pending. It is initialised from context and
    // so has to be declared after it.
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    std::shared_ptr<ProfinetServiceDiscoveryGateway> gateway;
    std::thread thread;
};

TEST_F(DiscoveryGatewayLab, LongCommandsCompleteBesideARunningStream) {
    const auto adapter = plant->adapter();
    auto stream = await(gateway->startMonitoring(adapter, options()));
    ASSERT_TRUE(untilNamedSnapshot(stream));

    ProfinetConfigurationRequest rename;
    rename.interfaceName = adapter;
    rename.targetMAC = "00:30:de:41:0a:12";
    rename.change = ProfinetConfigurationChange::name("wago-750-renamed", false);
    rename.verifyWithDCPInfo = true;
    const auto configured = await(gateway->configure(rename));
    ASSERT_TRUE(configured) << configured.error().localizedDescription();
    EXPECT_EQ(configured->status, ProfinetConfigurationStatus::verified) << configured->message;

    // Most of the 25 addresses around this one are silent: each waits out its Get.
    ProfinetDCPDevice observed;
    observed.macAddress = "28:63:36:10:20:30";
    observed.interfaceName = adapter;
    const auto resolved = await(gateway->resolveTarget(observed, 12));
    // 12 below, 12 above and the address itself make 25. In the last byte that is 24 to 3c around
    // 30, so the device at 33 lies inside.
    EXPECT_EQ(resolved.attemptedMACs.size(), 25U);
    EXPECT_TRUE(std::any_of(
        resolved.candidates.begin(), resolved.candidates.end(),
        [](const auto& candidate) { return candidate.device.macAddress == "28:63:36:10:20:33"; }));

    // The stream is still there and still fed.
    ASSERT_TRUE(untilNamedSnapshot(stream));
    await(gateway->stopMonitoring(adapter));
}

TEST_F(DiscoveryGatewayLab, AServiceKilledMidStreamEndsItWithOneFailureAndAStartAfterwardsWorks) {
    const auto adapter = plant->adapter();
    auto stream = await(gateway->startMonitoring(adapter, options()));
    ASSERT_TRUE(untilNamedSnapshot(stream));
    service->kill();

    std::size_t failures = 0;
    while (auto event = next(stream)) {
        failures += event->is<Event::Failed>() ? 1U : 0U;
    }
    EXPECT_EQ(failures, 1U);

    // The same socket path lets the existing gateway and its client reach the new process. The
    // assignment also destroys the old GatewayService, whose kill has nothing left to do.
    service = std::make_unique<GatewayService>(plant->engineeringNamespace(), socketPath);
    ASSERT_TRUE(std::filesystem::is_socket(socketPath));
    auto restarted = await(gateway->startMonitoring(adapter, options()));
    EXPECT_TRUE(untilNamedSnapshot(restarted));
    await(gateway->stopMonitoring(adapter));
}

} // namespace
} // namespace profinet::lab
