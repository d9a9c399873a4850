// The start, stop and shutdown of continuous sessions on the discovery service, interleaved
// deterministically on one thread: a stop that arrives while a start opens its router, two
// starts at once, a stop and a shutdown while an automatic Get waits for its answer; and what
// a monitoring pass's automatic Gets ask of the machine.

#include "../codec/Fixtures.hpp"
#include "../engine/FakeMachine.hpp"
#include "../runtime/RunAsync.hpp"
#include "SessionTestSupport.hpp"

#include "engine/ProfinetDCPDiscoveryService.hpp"
#include "support/SessionEvents.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace profinet {
namespace {

using namespace std::chrono_literals;
using Event = ProfinetDiscoveryEvent;
using EventStream = runtime::Stream<Event>;
using Phase = ProfinetDiscoveryPhase;
using testing::eventsUntil;
using testing::FakeMachine;
using testing::isFinished;
using testing::isPhase;
using testing::runAsync;
using testing::sleepFor;

const std::string& adapterName = testing::fakeAdapterName;

bool endsWithFinished(const std::vector<Event>& events) {
    return !events.empty() && events.back().is<Event::Finished>();
}

/// A DCP Get request (frame ID 0xfefd, service ID 3), tagged or not.
bool isDCPGet(const Frame& frame) {
    std::size_t offset = 12;
    if (frame.size() > 16 && frame[12] == 0x81 && frame[13] == 0x00) {
        offset += 4;
    }
    return frame.size() > offset + 4 && frame[offset] == 0x88 && frame[offset + 1] == 0x92 &&
           frame[offset + 2] == 0xfe && frame[offset + 3] == 0xfd && frame[offset + 4] == 0x03;
}

/// A Siemens device answers every Identify and never a Get, so that each monitoring pass waits
/// for an automatic Get. `whenGetWritten` runs as each Get is written, on the writing thread.
void answerIdentifyOnly(FakeMachine& machine, std::function<void()> whenGetWritten = {}) {
    machine.io->respondWith([whenGetWritten = std::move(whenGetWritten)](
                                std::span<const uint8_t> sent) -> std::vector<Frame> {
        const Frame frame(sent.begin(), sent.end());
        if (isDCPGet(frame)) {
            if (whenGetWritten) {
                whenGetWritten();
            }
            return {};
        }
        if (frame.size() > 13 && frame[12] == 0x88 && frame[13] == 0x92) {
            return {fixtures::identifyResponseOddBlocks};
        }
        return {};
    });
}

/// `count` neighbours from the host's ARP table, each a DCP Get candidate of the session (their
/// MACs start above the adapter's).
std::vector<ProfinetDCPDevice> hostsOnlyARPSaw(int count) {
    std::vector<ProfinetDCPDevice> hosts;
    for (int host = 0x10; host < 0x10 + count; ++host) {
        char mac[32];
        std::snprintf(mac, sizeof mac, "02:00:00:00:%02x:%02x", host >> 8, host & 0xff);
        ProfinetDCPDevice neighbor;
        neighbor.macAddress = mac;
        neighbor.interfaceName = adapterName;
        neighbor.discoverySources = {ProfinetDCPDiscoverySource::arp};
        hosts.push_back(std::move(neighbor));
    }
    return hosts;
}

/// Waits (bounded) until the session has sent a DCP Get.
asio::awaitable<bool> getSent(FakeMachine& machine) {
    for (int attempt = 0; attempt < 300; ++attempt) {
        for (const auto& frame : machine.io->sentFrames()) {
            if (isDCPGet(frame)) {
                co_return true;
            }
        }
        co_await sleepFor(10ms);
    }
    co_return false;
}

TEST(SessionLifecycle, AStopWhileTheStartOpensTheRouterStopsTheNewSession) {
    FakeMachine machine;
    runAsync(
        [&]() -> asio::awaitable<void> {
            const auto executor = co_await asio::this_coro::executor;
            ProfinetDCPDiscoveryService service(executor, machine.platform());
            service.setARPNeighborSource(
                [](const std::string&) { return std::vector<ProfinetDCPDevice>{}; });
            // The stop is issued in the middle of the start, after its adapter lookup and while
            // the router opens: it must reach the session the start registers.
            bool stopIssued = false;
            machine.whileOpening = [&] {
                if (!std::exchange(stopIssued, true)) {
                    asio::co_spawn(executor, service.stopSession(adapterName), asio::detached);
                }
            };
            auto stream = co_await service.startSession(adapterName);
            const auto events = co_await eventsUntil(stream, isFinished);
            EXPECT_TRUE(stopIssued);
            EXPECT_TRUE(endsWithFinished(events));
            EXPECT_EQ(co_await service.sessionController(adapterName), nullptr);

            // The stopped router is gone too: the next start opens a fresh one.
            auto next = co_await service.startSession(adapterName);
            co_await eventsUntil(next, isPhase(Phase::starting));
            EXPECT_EQ(machine.opened, 2);
            co_await service.stopSession(adapterName);
            EXPECT_TRUE(endsWithFinished(co_await eventsUntil(next, isFinished)));
            co_await service.shutdown();
        },
        1, 4000ms);
}

TEST(SessionLifecycle, TwoStartsAtOnceLeaveOneSessionThatAStopReaches) {
    FakeMachine machine;
    runAsync(
        [&]() -> asio::awaitable<void> {
            const auto executor = co_await asio::this_coro::executor;
            ProfinetDCPDiscoveryService service(executor, machine.platform());
            service.setARPNeighborSource(
                [](const std::string&) { return std::vector<ProfinetDCPDevice>{}; });
            std::vector<std::optional<EventStream>> streams(2);
            for (auto& slot : streams) {
                asio::co_spawn(
                    executor,
                    [&service, &slot]() -> asio::awaitable<void> {
                        slot.emplace(co_await service.startSession(adapterName));
                    },
                    asio::detached);
            }
            for (int attempt = 0; attempt < 100 && !(streams[0] && streams[1]); ++attempt) {
                co_await sleepFor(5ms);
            }
            EXPECT_TRUE(streams[0] && streams[1]);
            if (!(streams[0] && streams[1])) {
                co_return;
            }
            const auto controller = co_await service.sessionController(adapterName);
            EXPECT_NE(controller, nullptr);
            EXPECT_EQ(machine.opened, 1); // one router, shared

            // The earlier start's session was cancelled by the later one and ends by itself.
            const auto first = co_await eventsUntil(*streams[0], isFinished);
            EXPECT_TRUE(endsWithFinished(first));
            co_await sleepFor(20ms);
            EXPECT_EQ(co_await service.sessionController(adapterName), controller);

            // The later one is the registered session, and the stop reaches it.
            co_await service.stopSession(adapterName);
            EXPECT_TRUE(endsWithFinished(co_await eventsUntil(*streams[1], isFinished)));
            EXPECT_EQ(co_await service.sessionController(adapterName), nullptr);
            co_await service.shutdown();
        },
        1, 4000ms);
}

TEST(SessionLifecycle, AStopTakesEffectWhileAnAutomaticGetWaits) {
    testing::preloadVendorTable();
    FakeMachine machine;
    // The automatic Get waits 750 ms for its answer, which never comes. A timer as long starts
    // as the Get is written, just before the Get's own, which the router starts once the write
    // has returned; on the one thread that runs everything it fires first. The stop must end
    // the session before it: had the stop waited for the Get to time out, the timer would have
    // fired before the session could end. That bounds a stop by the Get's 750 ms only as a
    // backstop: how soon a stop takes effect (well under 100 ms) is the session benchmark's
    // figure (SessionBenchmarks, BM_StopLatency: worst_stop_ms).
    //
    // The timer is held by its own wait only, which ends on the loop before the loop goes.
    std::weak_ptr<asio::steady_timer> getTimeOut;
    bool getTimedOut = false;
    std::optional<asio::io_context::executor_type> loop;
    answerIdentifyOnly(machine, [&] {
        if (getTimeOut.expired() && !getTimedOut && loop) {
            auto timer = std::make_shared<asio::steady_timer>(*loop, 750ms);
            timer->async_wait(
                [&getTimedOut, timer](std::error_code error) { getTimedOut = !error; });
            getTimeOut = timer;
        }
    });
    runAsync(
        [&]() -> asio::awaitable<void> {
            const auto executor = co_await asio::this_coro::executor;
            loop = testing::loopOf(executor);
            ProfinetDCPDiscoveryService service(executor, machine.platform());
            service.setARPNeighborSource(
                [](const std::string&) { return std::vector<ProfinetDCPDevice>{}; });
            auto stream = co_await service.startSession(adapterName);
            EXPECT_TRUE(co_await getSent(machine));
            co_await service.stopSession(adapterName);
            const auto events = co_await eventsUntil(stream, isFinished);
            const auto timer = getTimeOut.lock();
            EXPECT_TRUE(timer || getTimedOut) << "no Get was written";
            EXPECT_FALSE(getTimedOut) << "the stop waited for the Get's time-out";
            if (timer) {
                timer->cancel();
            }
            EXPECT_TRUE(endsWithFinished(events));
            // Stopping is no failure: nothing but the end follows the stop.
            for (const auto& event : events) {
                EXPECT_FALSE(event.is<Event::Failed>());
            }
            co_await service.shutdown();
        },
        1, 4000ms);
}

TEST(SessionLifecycle, AutomaticGetsGoOutOnThePassesAdapterLookup) {
    FakeMachine machine;
    // One lookup of the adapter per pass: a pass's Gets must not each enumerate the adapters
    // again (a netlink dump each, 256 a pass while forged devices are read).
    std::vector<int> enumerationsAtGets;
    answerIdentifyOnly(machine, [&] { enumerationsAtGets.push_back(machine.enumerations); });
    runAsync(
        [&]() -> asio::awaitable<void> {
            ProfinetDCPDiscoveryService service(co_await asio::this_coro::executor,
                                                machine.platform());
            // Three ARP neighbours and the device answering Identify: four Gets in one pass.
            service.setARPNeighborSource([](const std::string&) { return hostsOnlyARPSaw(3); });
            auto stream = co_await service.startSession(adapterName);
            for (int attempt = 0; attempt < 300 && enumerationsAtGets.size() < 4; ++attempt) {
                co_await sleepFor(10ms);
            }
            co_await service.stopSession(adapterName);
            EXPECT_TRUE(endsWithFinished(co_await eventsUntil(stream, isFinished)));
            co_await service.shutdown();
        },
        1, 4000ms);
    // 1: the start, 2: the refresh cycle, 3: the first monitoring pass.
    EXPECT_EQ(enumerationsAtGets, (std::vector<int>{3, 3, 3, 3}));
}

TEST(SessionLifecycle, PassesAskFewerDevicesWhileTheirGetsGoUnanswered) {
    FakeMachine machine;
    // The pass a Get went out in, told by the adapter lookups so far (one per pass).
    std::map<int, std::size_t> getsByPass;
    answerIdentifyOnly(machine, [&] { ++getsByPass[machine.enumerations]; });
    runAsync(
        [&]() -> asio::awaitable<void> {
            ProfinetDCPDiscoveryService service(co_await asio::this_coro::executor,
                                                machine.platform());
            // 300 hosts that only ARP saw, none of which answers a Get, and the device that
            // answers Identify (and no Get either).
            service.setARPNeighborSource([](const std::string&) { return hostsOnlyARPSaw(300); });
            auto stream = co_await service.startSession(adapterName);
            const auto untilPaced = co_await eventsUntil(
                stream,
                [](const Event& event) {
                    const auto* update = event.as<Event::DiagnosticsUpdated>();
                    return update != nullptr && update->diagnostics.messages.back().find(
                                                    "unanswered") != std::string::npos;
                },
                6000ms);
            EXPECT_TRUE(!untilPaced.empty() && untilPaced.back().is<Event::DiagnosticsUpdated>());
            if (!untilPaced.empty() && untilPaced.back().is<Event::DiagnosticsUpdated>()) {
                EXPECT_EQ(untilPaced.back().as<Event::DiagnosticsUpdated>()->diagnostics.messages,
                          std::vector<std::string>{
                              "en7: 256 of 256 automatic DCP Get(s) went unanswered; the next "
                              "passes ask at most 32 devices each until more of them answer."});
            }
            for (int attempt = 0; attempt < 300 && getsByPass[4] < 32; ++attempt) {
                co_await sleepFor(10ms);
            }
            co_await service.stopSession(adapterName);
            EXPECT_TRUE(endsWithFinished(co_await eventsUntil(stream, isFinished)));
            co_await service.shutdown();
        },
        1, 10000ms);
    // 1: the start, 2: the refresh cycle, 3 and 4: the first two monitoring passes.
    EXPECT_EQ(getsByPass[3], 256U);
    EXPECT_EQ(getsByPass[4], 32U);
}

TEST(SessionLifecycle, ShutdownWaitsForASessionInTheMiddleOfItsGets) {
    FakeMachine machine;
    answerIdentifyOnly(machine);
    std::optional<EventStream> stream;
    runAsync(
        [&]() -> asio::awaitable<void> {
            {
                auto service = std::make_unique<ProfinetDCPDiscoveryService>(
                    co_await asio::this_coro::executor, machine.platform());
                service->setARPNeighborSource(
                    [](const std::string&) { return std::vector<ProfinetDCPDevice>{}; });
                stream.emplace(co_await service->startSession(adapterName));
                EXPECT_TRUE(co_await getSent(machine));
                co_await service->shutdown();
                // Destroyed at once, while the executor runs on: nothing of the session may
                // call into it any more (AddressSanitizer reports it if it does).
            }
            const auto sentAtShutdown = machine.io->sentFrames().size();
            co_await sleepFor(300ms);
            EXPECT_EQ(machine.io->sentFrames().size(), sentAtShutdown);
            // The stream, held longer than the service, has ended.
            EXPECT_TRUE(endsWithFinished(co_await eventsUntil(*stream, isFinished, 100ms)));
        },
        1, 4000ms);
}

TEST(SessionLifecycle, ShutdownWaitsForASessionBlockedInItsAdapterCheck) {
    // Two threads: the session blocks one in its monitoring pass's adapter check while the test
    // shuts the service down and destroys it on the other. The pass then goes on to its Gets,
    // which call into the service: the shutdown must not have returned before that is over.
    FakeMachine machine;
    answerIdentifyOnly(machine);
    std::atomic<bool> blocked = false;
    machine.whileEnumerating = [&](int call) {
        // 1: the start, 2: the refresh cycle, 3: the first monitoring pass.
        if (call == 3) {
            blocked = true;
            std::this_thread::sleep_for(200ms);
        }
    };
    runAsync(
        [&]() -> asio::awaitable<void> {
            // The io_context's own executor, not the test's strand, so that the blocked session
            // does not block the test.
            const auto executor = co_await asio::this_coro::executor;
            const auto* strand = executor.target<asio::strand<asio::io_context::executor_type>>();
            EXPECT_NE(strand, nullptr);
            if (strand == nullptr) {
                co_return;
            }
            {
                ProfinetDCPDiscoveryService service(strand->get_inner_executor(),
                                                    machine.platform());
                service.setARPNeighborSource(
                    [](const std::string&) { return std::vector<ProfinetDCPDevice>{}; });
                auto stream = co_await service.startSession(adapterName);
                for (int attempt = 0; attempt < 300 && !blocked; ++attempt) {
                    co_await sleepFor(5ms);
                }
                EXPECT_TRUE(blocked);
                co_await service.shutdown();
                EXPECT_TRUE(endsWithFinished(co_await eventsUntil(stream, isFinished, 100ms)));
            }
            co_await sleepFor(300ms);
        },
        2, 4000ms);
}

} // namespace
} // namespace profinet

namespace profinet {
namespace {

/// The Identify answer of the fixture device, from `lastByte` as the MAC's last byte and tagged
/// with `vlan` when given.
Frame identifyAnswer(uint8_t lastByte, std::optional<uint16_t> vlan) {
    Frame frame = fixtures::identifyResponseOddBlocks;
    frame[11] = lastByte;
    if (vlan) {
        const uint8_t tag[] = {0x81, 0x00, static_cast<uint8_t>(*vlan >> 8),
                               static_cast<uint8_t>(*vlan & 0xff)};
        frame.insert(frame.begin() + 12, std::begin(tag), std::end(tag));
    }
    return frame;
}

/// The destination MAC and VLAN of every DCP Get sent, in order.
std::vector<std::pair<std::string, std::optional<uint16_t>>> getsSent(const FakeMachine& machine) {
    std::vector<std::pair<std::string, std::optional<uint16_t>>> gets;
    for (const auto& frame : machine.io->sentFrames()) {
        if (!isDCPGet(frame)) {
            continue;
        }
        char mac[18];
        std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", frame[0], frame[1],
                      frame[2], frame[3], frame[4], frame[5]);
        std::optional<uint16_t> vlan;
        if (frame[12] == 0x81 && frame[13] == 0x00) {
            vlan = static_cast<uint16_t>((frame[14] & 0x0f) << 8 | frame[15]);
        }
        gets.emplace_back(mac, vlan);
    }
    return gets;
}

bool isDCP(const Frame& frame) {
    const std::size_t offset = frame[12] == 0x81 && frame[13] == 0x00 ? 16 : 12;
    return frame[offset] == 0x88 && frame[offset + 1] == 0x92;
}

TEST(MonitoringPass, OneGetPerDeviceTaggedWithItsOwnOrTheLowestDCPVLAN) {
    testing::preloadVendorTable();
    FakeMachine machine;
    // Two devices answer Identify on VLANs 20 and 10; a third is known only from ARP.
    machine.io->respondWith([](std::span<const uint8_t> sent) -> std::vector<Frame> {
        const Frame frame(sent.begin(), sent.end());
        if (isDCP(frame) && !isDCPGet(frame)) {
            return {identifyAnswer(0x20, 20), identifyAnswer(0x10, 10)};
        }
        return {};
    });
    runAsync(
        [&]() -> asio::awaitable<void> {
            ProfinetDCPDiscoveryService service(co_await asio::this_coro::executor,
                                                machine.platform());
            service.setARPNeighborSource([](const std::string& name) {
                ProfinetDCPDevice neighbor;
                neighbor.macAddress = "00:1b:1b:12:34:30";
                neighbor.interfaceName = name;
                neighbor.ipAddress = "10.0.0.2";
                neighbor.discoverySources = {ProfinetDCPDiscoverySource::arp};
                return std::vector<ProfinetDCPDevice>{neighbor};
            });
            auto stream = co_await service.startSession(adapterName);
            // The first pass asks; the Gets time out after 0.75 s; two more passes follow.
            co_await eventsUntil(
                stream, [](const Event&) { return false; }, 2800ms);
            co_await service.stopSession(adapterName);
            co_await eventsUntil(stream, isFinished);
            co_await service.shutdown();
        },
        1, 6000ms);
    auto gets = getsSent(machine);
    std::sort(gets.begin(), gets.end());
    const std::vector<std::pair<std::string, std::optional<uint16_t>>> expected{
        {"00:1b:1b:12:34:10", 10}, {"00:1b:1b:12:34:20", 20}, {"00:1b:1b:12:34:30", 10}};
    EXPECT_EQ(gets, expected);
}

TEST(MonitoringPass, SendsNoDCPWithoutDCPAndNothingWithoutAnAdapterMAC) {
    struct Case {
        const char* name;
        bool includeDCP;
        std::optional<std::string> adapterMAC;
    };
    const Case cases[] = {{"DCPOff", false, "02:00:00:00:00:01"}, {"NoMAC", true, std::nullopt}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        FakeMachine machine;
        machine.setAdapters({testing::fakeAdapter(testCase.adapterMAC)});
        machine.io->respondWith([](std::span<const uint8_t>) -> std::vector<Frame> {
            return {fixtures::identifyResponseOddBlocks};
        });
        std::vector<Event> events;
        runAsync(
            [&]() -> asio::awaitable<void> {
                ProfinetDCPDiscoveryService service(co_await asio::this_coro::executor,
                                                    machine.platform());
                service.setARPNeighborSource(
                    [](const std::string&) { return std::vector<ProfinetDCPDevice>{}; });
                auto options = ProfinetDCPRefreshRequest::forSession(adapterName);
                options.includeDCP = testCase.includeDCP;
                auto stream = co_await service.startSession(adapterName, options);
                events = co_await eventsUntil(
                    stream, [](const Event&) { return false; }, 1300ms);
                co_await service.stopSession(adapterName);
                co_await eventsUntil(stream, isFinished);
                co_await service.shutdown();
            },
            1, 4000ms);
        for (const auto& frame : machine.io->sentFrames()) {
            EXPECT_FALSE(isDCP(frame));
        }
        // Without a MAC nothing can be sent at all, and the refresh cycle says why.
        if (!testCase.adapterMAC) {
            EXPECT_TRUE(machine.io->sentFrames().empty());
            EXPECT_NE(std::find(events.begin(), events.end(),
                                Event::failed(
                                    ProfinetDCPDiscoveryError::interfaceUnavailable(adapterName))),
                      events.end());
        }
    }
}

} // namespace
} // namespace profinet
