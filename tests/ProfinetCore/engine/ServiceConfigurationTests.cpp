// The discovery service's configuration job and target resolution on an in-memory adapter:
// bad input sends nothing, and the adapter's continuous session stays paused exactly as long as
// the jobs and resolutions that run on it.

#include "../runtime/RunAsync.hpp"
#include "FakeFrameIO.hpp"

#include "engine/ProfinetDCPDiscoveryService.hpp"
#include "support/SessionEvents.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace profinet {
namespace {

using namespace std::chrono_literals;
using testing::FakeFrameIO;
using testing::runAsync;
using testing::sleepFor;
using Status = ProfinetConfigurationStatus;

// The platform's adapter list, the job requests and the session calls must all use this same name.
const std::string adapterName = "en7";
constexpr const char* silentMAC = "28:63:36:a1:b2:c3";

/// One adapter on an in-memory frame I/O where no device answers.
struct SilentMachine {
    // Each open hands out this same object, so sentFrames() shows what was sent through any of the
    // opens.
    std::shared_ptr<FakeFrameIO> io = std::make_shared<FakeFrameIO>();
    std::atomic<int> opened = 0;

    // The open callback captures this, so the machine must outlive the service built from the
    // platform. The tests declare it outside the coroutine for that reason.
    ProfinetDCPDiscoveryService::Platform platform() {
        ProfinetDCPDiscoveryService::Platform result;
        result.availableInterfaces = [] {
            ProfinetDCPNetworkInterface adapter;
            adapter.name = adapterName;
            adapter.macAddress = "02:00:00:00:00:01";
            adapter.ipv4Addresses = {"10.0.0.1"};
            adapter.ipv4SubnetMask = "255.255.255.252";
            return std::vector<ProfinetDCPNetworkInterface>{adapter};
        };
        result.openFrameIO = [this](const std::string&)
            -> tl::expected<std::shared_ptr<ProfinetFrameIO>, ProfinetDCPDiscoveryError> {
            ++opened;
            return io;
        };
        // A fixed ID keeps runs repeatable.
        result.transactionID = [] { return 0x01020304U; };
        return result;
    }
};

ProfinetConfigurationRequest job(std::string mac, ProfinetConfigurationChange change,
                                 bool verify = true) {
    return {adapterName, std::move(mac), std::nullopt, std::move(change), verify};
}

// The three requests fail for different reasons: a MAC of five octets, a station name with
// capitals and an underscore, and an IP that is the broadcast address of its own /24 subnet.
TEST(ProfinetDCPDiscoveryServiceConfiguration, BadInputSendsNoFrame) {
    const ProfinetConfigurationRequest requests[] = {
        job("28:63:36:a1:b2", ProfinetConfigurationChange::name("io-1", true)),
        job(silentMAC, ProfinetConfigurationChange::name("IO_1", true)),
        job(silentMAC,
            ProfinetConfigurationChange::ip("192.168.0.255", "255.255.255.0", "0.0.0.0", true)),
    };
    for (const auto& request : requests) {
        // A fresh machine for each request keeps the frame and open counts from carrying over.
        SilentMachine machine;
        std::optional<ProfinetConfigurationResult> result;
        runAsync([&]() -> asio::awaitable<void> {
            ProfinetDCPDiscoveryService service(co_await asio::this_coro::executor,
                                                machine.platform());
            result = co_await service.performConfiguration(request, 5.0);
            co_await service.shutdown();
        });
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, Status::preflightFailed) << result->message;
        EXPECT_TRUE(machine.io->sentFrames().empty());
        // Zero opens is stricter than zero frames: the input is refused before the adapter is even
        // touched.
        EXPECT_EQ(machine.opened, 0);
    }
}

// Runs with and without verification, since neither path may write once the caller is cancelled.
// The caller is cancelled while it waits on a timer and only then starts the job, so the job
// begins in an already cancelled coroutine.
TEST(ProfinetDCPDiscoveryServiceConfiguration, AJobCancelledBeforeItBeginsWritesNothing) {
    for (const bool verify : {false, true}) {
        SilentMachine machine;
        std::optional<ProfinetConfigurationResult> result;
        runAsync([&]() -> asio::awaitable<void> {
            auto executor = co_await asio::this_coro::executor;
            ProfinetDCPDiscoveryService service(executor, machine.platform());
            asio::cancellation_signal cancel;
            auto caller = [&]() -> asio::awaitable<void> {
                // A caller that goes on after its cancellation to report the job.
                co_await asio::this_coro::throw_if_cancelled(false);
                // The hour is never waited out. Cancellation ends the wait early, and
                // redirect_error puts the resulting error into ignored instead of throwing, so the
                // caller reaches the job.
                asio::steady_timer untilCancelled(executor, std::chrono::hours(1));
                asio::error_code ignored;
                co_await untilCancelled.async_wait(
                    asio::redirect_error(asio::use_awaitable, ignored));
                auto request =
                    job(silentMAC, ProfinetConfigurationChange::name("io-1", true), verify);
                result = co_await service.performConfiguration(std::move(request), 5.0);
            };
            // The slot ties cancel to this coroutine, and the empty handler discards any exception
            // it ends with. The outcome is read from result instead.
            asio::co_spawn(executor, caller,
                           asio::bind_cancellation_slot(cancel.slot(), [](std::exception_ptr) {}));
            // Posting makes the signal fire from the executor's queue rather than in the middle of
            // this set-up. Terminal is the cancellation type that a spawned coroutine reacts to by
            // default.
            asio::post(executor, [&cancel] { cancel.emit(asio::cancellation_type::terminal); });
            // Gives the caller time to finish: it uses cancel, service and the lambda itself,
            // which all end with this scope.
            co_await sleepFor(20ms);
            co_await service.shutdown();
        });
        ASSERT_TRUE(result) << verify;
        EXPECT_EQ(result->status, Status::preflightFailed) << verify;
        // The text must tell the user that the device is unchanged, which the status alone does
        // not say.
        EXPECT_EQ(result->message, "The operation was cancelled; nothing was written.") << verify;
        EXPECT_FALSE(result->before) << verify;
        EXPECT_TRUE(machine.io->sentFrames().empty()) << verify;
    }
}

// Reads the session controller's pause count before, during and after the work. The count must
// rise by one for each running job or resolution and return to 0, or the session would stay paused
// or resume too early.
TEST(ProfinetDCPDiscoveryServiceConfiguration, JobsAndResolutionsPauseTheSessionWhileTheyRun) {
    SilentMachine machine;
    runAsync(
        [&]() -> asio::awaitable<void> {
            auto executor = co_await asio::this_coro::executor;
            ProfinetDCPDiscoveryService service(executor, machine.platform());
            // An empty neighbour list keeps this source from adding devices to the session.
            service.setARPNeighborSource(
                [](const std::string&) { return std::vector<ProfinetDCPDevice>{}; });
            auto stream = co_await service.startSession(adapterName);
            // The pause count is read only once the session is listening, so its start-up cannot
            // disturb the numbers below.
            co_await testing::eventsUntil(stream,
                                          testing::isPhase(ProfinetDiscoveryPhase::listening));
            const auto controller = co_await service.sessionController(adapterName);
            EXPECT_NE(controller, nullptr);
            // ASSERT_NE cannot be used here, because it expands to a plain return, which a
            // coroutine does not allow.
            if (!controller) {
                co_return;
            }
            EXPECT_EQ(controller->pauseCount(), 0);

            // Two jobs at once on a silent device: each holds one pause until it ends.
            std::vector<ProfinetConfigurationResult> results;
            for (const bool verify : {true, false}) {
                // Spawned rather than awaited, so that both jobs overlap. The handlers write to
                // results by reference, so this scope must not end before both have run.
                asio::co_spawn(
                    executor,
                    service.performConfiguration(
                        job(silentMAC, ProfinetConfigurationChange::name("io-1", true), verify),
                        0.3),
                    [&](std::exception_ptr, ProfinetConfigurationResult result) {
                        results.push_back(std::move(result));
                    });
            }
            // 100 ms falls well inside the 0.3 s given to each job, so both are still waiting for
            // an answer when the count is read.
            co_await sleepFor(100ms);
            EXPECT_EQ(controller->pauseCount(), 2);
            while (results.size() < 2) {
                co_await sleepFor(20ms);
            }
            // Read only after both results are in. A count, unlike a flag, keeps the session
            // paused when the first of two jobs ends.
            EXPECT_EQ(controller->pauseCount(), 0);
            for (const auto& result : results) {
                EXPECT_EQ(result.status, Status::timedOut) << result.message;
                EXPECT_FALSE(result.xid);
            }

            std::optional<ProfinetTargetResolutionResult> resolution;
            ProfinetDCPDevice observed;
            observed.macAddress = silentMAC;
            observed.interfaceName = adapterName;
            // Spawned for the same reason as the jobs: the count has to be read while the
            // resolution is still running.
            asio::co_spawn(executor, service.resolveConfigurationTarget(observed, 1, 0.1),
                           [&](std::exception_ptr, ProfinetTargetResolutionResult result) {
                               resolution = std::move(result);
                           });
            // Half of the 0.1 s passed above, so the resolution has begun but cannot have finished
            // its wait.
            co_await sleepFor(50ms);
            EXPECT_EQ(controller->pauseCount(), 1);
            while (!resolution) {
                co_await sleepFor(20ms);
            }
            EXPECT_EQ(controller->pauseCount(), 0);
            // One observed address leads to three attempted MACs. With no answer to any of them
            // there is no candidate, and an empty result must not count as unambiguous.
            EXPECT_EQ(resolution->attemptedMACs.size(), 3U);
            EXPECT_TRUE(resolution->candidates.empty());
            EXPECT_FALSE(resolution->isUnambiguous);

            // Stop first, then read the stream to its finished event, then shut down: this way the
            // end seen on the stream comes from stopSession and not from the shutdown.
            co_await service.stopSession(adapterName);
            co_await testing::eventsUntil(stream, testing::isFinished);
            co_await service.shutdown();
        },
        1, 5000ms);
}

} // namespace
} // namespace profinet
