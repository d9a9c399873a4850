// The continuous session on an in-memory adapter: its lifecycle on the discovery service, the
// refresh cycle's frames and diagnostics, the pause count, and failures that do not end it.

#include "../codec/Fixtures.hpp"
#include "../engine/FakeFrameIO.hpp"
#include "../engine/FakeMachine.hpp"
#include "../runtime/RunAsync.hpp"
#include "SessionTestSupport.hpp"

#include "engine/ProfinetDCPDiscoveryService.hpp"
#include "runtime/Race.hpp"
#include "session/ProfinetContinuousSessionController.hpp"
#include "session/ProfinetFrameBurst.hpp"
#include "support/SessionEvents.hpp"

#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace profinet {
namespace {

using namespace std::chrono_literals;
using testing::FakeFrameIO;
using testing::runAsync;
using Event = ProfinetDiscoveryEvent;
using testing::eventsUntil;
using testing::isFinished;
using testing::isPhase;
using testing::sleepFor;
using Phase = ProfinetDiscoveryPhase;
using EventStream = runtime::Stream<Event>;

// The expected diagnostics messages below spell this name out as en7, so a change of the fake
// adapter's name has to be made there too.
const std::string& adapterName = testing::fakeAdapterName;
using testing::FakeMachine;

// Keeps order and repeats, so a caller can check the exact sequence or count how often the same
// phase was reported.
std::vector<Phase> phasesOf(const std::vector<Event>& events) {
    std::vector<Phase> phases;
    for (const auto& event : events) {
        if (const auto* changed = event.as<Event::PhaseChanged>()) {
            phases.push_back(changed->phase);
        }
    }
    return phases;
}

/// Stops the session, reads its stream to the end and shuts the service down.
asio::awaitable<std::vector<Event>> stopAndDrain(ProfinetDCPDiscoveryService& service,
                                                 EventStream& stream) {
    // The stop has to come before the read, since a session that goes on running gives no Finished
    // event to wait for. The result also holds events that were queued before the stop and not yet
    // read, which callers search for snapshots.
    co_await service.stopSession(adapterName);
    auto events = co_await eventsUntil(stream, isFinished);
    co_await service.shutdown();
    co_return events;
}

// Skips one VLAN tag of four bytes if there is one. With 81 00 00 00 88 92 from byte 12 on, the
// offset moves to 16 and the result is 0x8892. The length is not checked: the frame needs 14
// bytes, or 18 with a tag.
uint16_t etherType(const Frame& frame) {
    std::size_t offset = 12;
    if (frame[offset] == 0x81 && frame[offset + 1] == 0x00) {
        offset += 4;
    }
    return static_cast<uint16_t>(frame[offset] << 8 | frame[offset + 1]);
}

// Covers two ways to fail: an adapter name the machine does not have, and an existing adapter that
// cannot be opened. In both the caller still gets a stream, and the error arrives as an event on
// it.
TEST(ContinuousSession, FailedStartsGiveAnErrorThenTheEnd) {
    struct Case {
        std::string name;
        std::optional<ProfinetDCPDiscoveryError> openFailure;
        ProfinetDCPDiscoveryError expected;
    };
    const Case cases[] = {
        {"nosuch0", std::nullopt, ProfinetDCPDiscoveryError::interfaceUnavailable("nosuch0")},
        {adapterName, ProfinetDCPDiscoveryError::permissionDenied("no CAP_NET_RAW"),
         ProfinetDCPDiscoveryError::permissionDenied("no CAP_NET_RAW")},
    };
    for (const auto& testCase : cases) {
        FakeMachine machine;
        machine.openFailure = testCase.openFailure;
        runAsync([&]() -> asio::awaitable<void> {
            ProfinetDCPDiscoveryService service(co_await asio::this_coro::executor,
                                                machine.platform());
            auto stream = co_await service.startSession(testCase.name);
            // The condition never holds, so reading does not stop at the error or at Finished. The
            // count of two then also shows that nothing follows the end.
            const auto events = co_await eventsUntil(stream, [](const Event&) { return false; });
            EXPECT_EQ(events.size(), 2U);
            // The ASSERT macros contain a plain return, which a coroutine does not allow. A failed
            // size check therefore goes on, and this test keeps the indexing within bounds.
            if (events.size() == 2) {
                EXPECT_EQ(events[0], Event::failed(testCase.expected));
                EXPECT_TRUE(events[1].is<Event::Finished>());
            }
            // A failed start must leave no controller registered under the name.
            EXPECT_EQ(co_await service.sessionController(testCase.name), nullptr);
            co_await service.shutdown();
        });
    }
}

TEST(ContinuousSession, RefreshCycleProbesMergesTheARPTableAndReports) {
    testing::preloadVendorTable();
    FakeMachine machine;
    machine.io->respondWith([](std::span<const uint8_t> sent) -> std::vector<Frame> {
        // Only an untagged PROFINET frame has 0x8892 at byte 12. Priority-tagged requests have
        // 0x81 there and the ARP request 0x08, so neither gets an answer.
        if (sent.size() > 13 && sent[12] == 0x88 && sent[13] == 0x92) {
            return {fixtures::identifyResponseOddBlocks};
        }
        return {};
    });
    runAsync(
        [&]() -> asio::awaitable<void> {
            ProfinetDCPDiscoveryService service(co_await asio::this_coro::executor,
                                                machine.platform());
            ProfinetDCPDevice neighbor;
            neighbor.macAddress = "02:00:00:00:00:02";
            neighbor.interfaceName = adapterName;
            neighbor.ipAddress = "10.0.0.2";
            neighbor.discoverySources = {ProfinetDCPDiscoverySource::arp};
            // The lambda holds its own copy of the neighbour. The local variable is destroyed
            // before the service, which was declared earlier and keeps the source.
            service.setARPNeighborSource([neighbor](const std::string&) {
                return std::vector<ProfinetDCPDevice>{neighbor};
            });
            auto stream = co_await service.startSession(adapterName);
            auto events = co_await eventsUntil(stream, isPhase(Phase::listening));
            EXPECT_EQ(phasesOf(events), (std::vector<Phase>{Phase::starting, Phase::identifying,
                                                            Phase::arp, Phase::listening}));
            // Ends up at the last diagnostics event, because each match replaces the one before.
            // It points into events, which must stay alive and unchanged while it is used.
            const Event::DiagnosticsUpdated* diagnostics = nullptr;
            for (const auto& event : events) {
                if (const auto* found = event.as<Event::DiagnosticsUpdated>()) {
                    diagnostics = found;
                }
            }
            EXPECT_NE(co_await service.sessionController(adapterName), nullptr);
            co_await sleepFor(100ms); // the answers pass the reader thread
            const auto rest = co_await stopAndDrain(service, stream);
            EXPECT_TRUE(!rest.empty() && rest.back().is<Event::Finished>());

            EXPECT_NE(diagnostics, nullptr);
            const auto noDiagnostics =
                ProfinetDiscoveryDiagnostics{"", Phase::stopped, {"", ""}, {}};
            const auto& reported = diagnostics ? diagnostics->diagnostics : noDiagnostics;
            EXPECT_EQ(reported.phase, Phase::listening);
            EXPECT_TRUE(reported.lastRefresh.has_value());
            // Only the last message is compared. Its counts follow from the setup: two
            // destinations times two taggings make 4 Identify requests, and the source's one
            // neighbour is the one merged.
            EXPECT_EQ(reported.messages.size(), 2U);
            EXPECT_EQ(reported.messages.back(),
                      "en7: sent 4 DCP Identify, 1 local ARP, merged 1 confirmed Linux ARP "
                      "neighbor(s), and received 0 automatic DCP Get response(s) through the "
                      "continuous reader.");

            // Untagged and priority-tagged, to the broadcast then the DCP multicast address.
            const auto sent = machine.io->sentFrames();
            // This is only a lower bound, since the session runs on until the stop and may write
            // more. The cycle's own frames come first: four Identify requests, then one ARP
            // request.
            EXPECT_GE(sent.size(), 5U);
            if (sent.size() < 5) {
                co_return;
            }
            const std::vector<std::pair<std::string, bool>> identify = {{"ffffffffffff", false},
                                                                        {"ffffffffffff", true},
                                                                        {"010ecf000000", false},
                                                                        {"010ecf000000", true}};
            for (std::size_t index = 0; index < identify.size(); ++index) {
                const Frame expectedDestination = fixtures::hex(identify[index].first);
                EXPECT_TRUE(std::equal(expectedDestination.begin(), expectedDestination.end(),
                                       sent[index].begin()))
                    << index;
                EXPECT_EQ(sent[index][12] == 0x81, identify[index].second) << index;
                EXPECT_EQ(etherType(sent[index]), 0x8892) << index;
            }
            EXPECT_EQ(etherType(sent[4]), 0x0806);

            // The snapshot holds the Identify answer and the ARP neighbour.
            std::vector<std::string> macs;
            for (const auto& event : rest) {
                if (const auto* snapshot = event.as<Event::SnapshotUpdated>()) {
                    // Each snapshot replaces the list, so only the last one counts. Both devices
                    // have to be in that same snapshot; seeing each of them in a different one is
                    // not enough.
                    macs.clear();
                    for (const auto& device : snapshot->devices) {
                        macs.push_back(device.macAddress);
                    }
                }
            }
            EXPECT_NE(std::find(macs.begin(), macs.end(), "00:1b:1b:12:34:56"), macs.end());
            EXPECT_NE(std::find(macs.begin(), macs.end(), "02:00:00:00:00:02"), macs.end());
        },
        1, 4000ms);
}

/// Follows the gaps of a burst by the order of events on the one thread that runs a test's
/// session, not by their times. As each frame is written, a timer as long as a rest starts, and
/// so does a relay of hand-offs on the loop, one post after the other.
/// - A rest after that frame starts only once the write has returned: the timer fires first,
///   so a frame that follows a rest comes after the timer.
/// - Without a rest the next frame is a few hand-offs away and waits for no timer: it is
///   written before the relay ends, however slow the machine.
class BurstPacing {
public:
    /// Follows every frame written to `io` from now on. The writes must run on the one thread
    /// of `executor`'s io_context, and this must outlive the work it starts there.
    void follow(FakeFrameIO& io, asio::io_context::executor_type executor) {
        // Must be set before the first write, because frameWritten() uses it for the timer and for
        // the posts.
        loop = executor;
        // The responder serves only as a hook that runs at each write. It returns no frames, so
        // the session under test gets no answers from it.
        io.respondWith([this](std::span<const uint8_t>) {
            frameWritten();
            return std::vector<Frame>{};
        });
    }

    /// Whether the frame after the `frame`th came after the timer started with it.
    bool nextCameAfterTheTimer(std::size_t frame) const {
        // With frame 1, timer 1 and frame 2 recorded in that order, the positions are 0, 1 and 2,
        // and 1 < 2 gives true. A next frame that was never written also counts as later, so
        // callers check the number of frames first.
        return position(Kind::timer, frame) < position(Kind::frame, frame + 1);
    }
    /// Whether the frame after the `frame`th came before the relay started with it ended.
    bool nextCameBeforeTheRelayEnded(std::size_t frame) const {
        // A next frame that was never written has the end position and gives false here. A relay
        // that had not ended by the end of the run counts as later than any recorded frame.
        return position(Kind::frame, frame + 1) < position(Kind::relayEnd, frame);
    }

private:
    enum class Kind { frame, timer, relayEnd };

    /// Far more hand-offs than the session needs from one write to the next.
    static constexpr int relayLength = 64;

    void frameWritten() {
        // Numbers start at 1, so frame n here is entry n - 1 of sentFrames(). This holds only if
        // follow() was called before the first write.
        const std::size_t frame = ++written;
        record(Kind::frame, frame);
        auto timer = std::make_shared<asio::steady_timer>(*loop, ProfinetFrameBurst::rest);
        // The handler holds the timer to keep it alive until it fires. Destroying the timer
        // earlier would cancel the wait, and since the handler ignores the error code, it would
        // record a timer step much too soon.
        timer->async_wait([this, frame, timer](std::error_code) { record(Kind::timer, frame); });
        relay(frame, relayLength);
    }

    void record(Kind kind, std::size_t frame) { steps.emplace_back(kind, frame); }

    void relay(std::size_t frame, int remaining) {
        if (remaining == 0) {
            record(Kind::relayEnd, frame);
            return;
        }
        // A post puts the next step behind the handlers that are already waiting, so the session
        // gets its turn between two steps. A dispatch could run the steps in place, and the relay
        // would end before the next frame had a chance.
        asio::post(*loop, [this, frame, remaining] { relay(frame, remaining - 1); });
    }

    // Each pair is recorded at most once, so the first match is the only one. A step that never
    // happened gives steps.size(), which is later than every recorded step.
    std::ptrdiff_t position(Kind kind, std::size_t frame) const {
        return std::find(steps.begin(), steps.end(), std::pair(kind, frame)) - steps.begin();
    }

    std::optional<asio::io_context::executor_type> loop;
    std::size_t written = 0;
    // Appended to without a lock, because writes, timers and posts all run on the loop's one
    // thread. The tests read it only after runAsync has returned.
    std::vector<std::pair<Kind, std::size_t>> steps;
};

// Sends one refresh of 40 frames, enough to pass the 32nd frame once but not to reach a 64th, and
// then looks at all 39 gaps.
TEST(ContinuousSession, IdentifyBurstRestsOnlyBetweenThe32ndAndThe33rdFrame) {
    FakeMachine machine;
    BurstPacing pacing;
    runAsync(
        [&]() -> asio::awaitable<void> {
            const auto executor = co_await asio::this_coro::executor;
            // Comes before the service exists, so that the numbering starts with the session's
            // first frame.
            pacing.follow(*machine.io, testing::loopOf(executor));
            ProfinetDCPDiscoveryService service(executor, machine.platform());
            auto options = ProfinetDCPRefreshRequest::forSession(adapterName);
            // One destination and no ARP request keep the cycle to a single burst. A second
            // destination would double the frames, and both the count and the VLAN order checked
            // below would no longer fit.
            options.destination = ProfinetDCPScanDestination::broadcast;
            options.includeARP = false;
            options.vlanIDs.clear();
            for (uint16_t vlan = 1; vlan <= 38; ++vlan) {
                options.vlanIDs.push_back(vlan);
            }
            auto stream = co_await service.startSession(adapterName, options);
            co_await eventsUntil(stream, isPhase(Phase::listening));
            co_await stopAndDrain(service, stream);
        },
        1, 4000ms);

    // (38 VLANs + untagged + VLAN 0) x one destination, in that order.
    const auto sent = machine.io->sentFrames();
    ASSERT_EQ(sent.size(), 40U);
    // Index 0 is untagged, index 1 carries VLAN 0 and index 2 VLAN 1, up to VLAN 38 at index 39.
    // Hence the VLAN is the index minus one.
    for (std::size_t index = 0; index < sent.size(); ++index) {
        const bool tagged = sent[index][12] == 0x81 && sent[index][13] == 0x00;
        EXPECT_EQ(tagged, index > 0) << index;
        if (tagged) {
            // The VLAN ID is the low 12 bits of the tag; the mask drops the priority bits above
            // them. For the last frame, bytes 0x?0 and 0x26 give 38.
            const auto vlan =
                static_cast<std::size_t>((sent[index][14] & 0x0f) << 8 | sent[index][15]);
            EXPECT_EQ(vlan, index - 1) << index;
        }
        EXPECT_EQ(etherType(sent[index]), 0x8892) << index;
    }
    // The burst rests between the 32nd and the 33rd frame, and in no other gap.
    for (std::size_t frame = 1; frame < sent.size(); ++frame) {
        if (frame == 32) {
            EXPECT_TRUE(pacing.nextCameAfterTheTimer(frame)) << "no rest after frame " << frame;
        } else {
            EXPECT_TRUE(pacing.nextCameBeforeTheRelayEnded(frame))
                << "a rest after frame " << frame;
        }
    }
}

/// The destination of a DCP Identify request sent to one device (frame ID 0xfefe, service ID
/// 5), untagged; nothing for any other frame, or one to the Identify broadcast or multicast.
std::optional<std::string> directedIdentifyDestination(const Frame& frame) {
    // etherType() also accepts a tagged frame, whose frame ID and service ID lie four bytes
    // further on, so byte 12 is checked as well. The lowest bit of the first octet marks a group
    // address and rules out both broadcast and multicast.
    if (frame.size() < 17 || etherType(frame) != 0x8892 || frame[12] != 0x88 || frame[14] != 0xfe ||
        frame[15] != 0xfe || frame[16] != 0x05 || (frame[0] & 0x01) != 0) {
        return std::nullopt;
    }
    char mac[18];
    std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", frame[0], frame[1], frame[2],
                  frame[3], frame[4], frame[5]);
    return mac;
}

TEST(ContinuousSession, DirectedIdentifyOf33TargetsRestsOnlyBetweenThe32ndAndThe33rd) {
    testing::preloadVendorTable();
    FakeMachine machine;
    // A Siemens controller known only from the ARP table and silent to DCP: the monitoring pass
    // asks each of the 33 addresses within 16 of its MAC, in address order.
    ProfinetDCPDevice controller;
    controller.macAddress = "00:1b:1b:00:00:40";
    controller.interfaceName = adapterName;
    controller.ipAddress = "10.0.0.2";
    controller.discoverySources = {ProfinetDCPDiscoverySource::arp};
    // Pairs each directed request with its 1-based number among all sent frames, Identify and ARP
    // included. BurstPacing counts the same way, so the number can be passed to it directly.
    const auto directedFrames = [&machine] {
        std::vector<std::pair<std::size_t, std::string>> directed;
        const auto sent = machine.io->sentFrames();
        for (std::size_t index = 0; index < sent.size(); ++index) {
            if (auto destination = directedIdentifyDestination(sent[index])) {
                directed.emplace_back(index + 1, std::move(*destination));
            }
        }
        return directed;
    };
    BurstPacing pacing;
    runAsync(
        [&]() -> asio::awaitable<void> {
            const auto executor = co_await asio::this_coro::executor;
            pacing.follow(*machine.io, testing::loopOf(executor));
            ProfinetDCPDiscoveryService service(executor, machine.platform());
            service.setARPNeighborSource(
                [controller](const std::string&) { return std::vector{controller}; });
            auto options = ProfinetDCPRefreshRequest::forSession(adapterName);
            // The addresses run from 0x40 - 16 = 0x30 to 0x40 + 16 = 0x50 in the last octet, the
            // controller's own included. That makes 33, one more than a burst sends before it
            // rests.
            options.macCandidateWindow = 16;
            auto stream = co_await service.startSession(adapterName, options);
            // Polls for at most 300 times 10 ms, about three seconds, which leaves room for the
            // stop within the 4000 ms given to runAsync. If the frames never come, the loop ends
            // quietly and the count after the run fails.
            for (int attempt = 0; attempt < 300 && directedFrames().size() < 33; ++attempt) {
                co_await sleepFor(10ms);
            }
            co_await stopAndDrain(service, stream);
        },
        1, 4000ms);

    const auto directed = directedFrames();
    ASSERT_EQ(directed.size(), 33U);
    for (std::size_t target = 0; target < directed.size(); ++target) {
        // Targets are in address order, so target 0 ends in 30, target 16 in 40 and target 32 in
        // 50.
        const auto lastOctet = 0x30 + target;
        const char* hex = "0123456789abcdef";
        EXPECT_EQ(directed[target].second,
                  std::string("00:1b:1b:00:00:") + hex[lastOctet >> 4] + hex[lastOctet & 0xf])
            << target;
        // One burst: nothing else is written between its frames.
        EXPECT_EQ(directed[target].first, directed.front().first + target) << target;
    }
    // The burst rests between its 32nd and its 33rd frame, and in no other gap.
    for (std::size_t target = 1; target < directed.size(); ++target) {
        // Turns the target's place in the burst into its number among all frames. If the burst
        // began at frame 6, target 32 would be frame 37. The check above that the numbers are
        // consecutive makes the next frame the next target.
        const std::size_t frame = directed[target - 1].first;
        if (target == 32) {
            EXPECT_TRUE(pacing.nextCameAfterTheTimer(frame)) << "no rest after target " << target;
        } else {
            EXPECT_TRUE(pacing.nextCameBeforeTheRelayEnded(frame))
                << "a rest after target " << target;
        }
    }
}

// The pause is a count, not a switch. Two raises need two lowers, and a refresh requested in
// between is accepted at once but sends nothing until the count is back at zero.
TEST(ContinuousSession, PauseSilencesTheSessionAndARefreshWaitsForItsEnd) {
    FakeMachine machine;
    runAsync(
        [&]() -> asio::awaitable<void> {
            ProfinetDCPDiscoveryService service(co_await asio::this_coro::executor,
                                                machine.platform());
            // With no ARP neighbours, no device from that table can draw requests of its own,
            // which would upset the exact frame counts below.
            service.setARPNeighborSource(
                [](const std::string&) { return std::vector<ProfinetDCPDevice>{}; });
            auto stream = co_await service.startSession(adapterName);
            co_await eventsUntil(stream, isPhase(Phase::listening));
            const auto controller = co_await service.sessionController(adapterName);
            EXPECT_NE(controller, nullptr);
            controller->raisePauseCount();
            controller->raisePauseCount();
            // Raising the count does not stop a write already under way, so the frames are counted
            // only once the session itself reports the pause.
            co_await eventsUntil(stream, isPhase(Phase::paused));
            const auto sentWhilePaused = machine.io->sentFrames().size();

            auto request = ProfinetDCPRefreshRequest::forSession(adapterName);
            request.destination = ProfinetDCPScanDestination::broadcast;
            request.includeARP = false;
            EXPECT_TRUE(co_await service.requestRefresh(request));
            controller->lowerPauseCount();
            // The count is now 1, so the session must stay paused. The condition never holds, and
            // the call gathers whatever arrives in 350 ms: the paused phase, reported repeatedly,
            // and no other.
            const auto paused = co_await eventsUntil(
                stream, [](const Event&) { return false; }, 350ms);
            EXPECT_GE(phasesOf(paused).size(), 2U);
            for (const auto phase : phasesOf(paused)) {
                EXPECT_EQ(phase, Phase::paused);
            }
            EXPECT_EQ(machine.io->sentFrames().size(), sentWhilePaused);

            controller->lowerPauseCount();
            controller->lowerPauseCount(); // never below 0
            EXPECT_EQ(controller->pauseCount(), 0);
            // The extra lower must not leave a negative count behind, or a later raise would fail
            // to pause. Here the session runs the waiting request with that request's own options,
            // so no ARP phase appears.
            const auto resumed = co_await eventsUntil(stream, isPhase(Phase::listening));
            const auto phases = phasesOf(resumed);
            EXPECT_NE(std::find(phases.begin(), phases.end(), Phase::refreshing), phases.end());
            EXPECT_EQ(std::find(phases.begin(), phases.end(), Phase::arp), phases.end());
            // The new request: broadcast only, untagged and priority-tagged.
            EXPECT_EQ(machine.io->sentFrames().size(), sentWhilePaused + 2);
            co_await stopAndDrain(service, stream);
        },
        1, 4000ms);
}

TEST(ContinuousSession, SendFailuresAndAMissingAdapterDoNotEndTheSession) {
    FakeMachine machine;
    // Set before the session starts, so the very first Identify cycle already fails to send.
    machine.io->failSends(ProfinetDCPDiscoveryError::sendFailed("cable unplugged"));
    runAsync(
        [&]() -> asio::awaitable<void> {
            ProfinetDCPDiscoveryService service(co_await asio::this_coro::executor,
                                                machine.platform());
            auto stream = co_await service.startSession(adapterName);
            auto events = co_await eventsUntil(stream, isPhase(Phase::listening));
            EXPECT_GE(events.size(), 2U);
            // The failure has to come directly before the listening phase, which shows that the
            // cycle ran on to its end. With fewer than two events, Finished takes the place of the
            // missing one and the comparison fails without indexing out of range.
            EXPECT_EQ(events.size() < 2 ? Event::finished() : events[events.size() - 2],
                      Event::failed(ProfinetDCPDiscoveryError::sendFailed("cable unplugged")));

            // Takes the adapter away while the session runs. The next failure reported has to be
            // about the missing adapter.
            machine.setAdapters({});
            const auto missing = co_await eventsUntil(
                stream, [](const Event& event) { return event.is<Event::Failed>(); });
            EXPECT_EQ(missing.empty() ? Event::finished() : missing.back(),
                      Event::failed(ProfinetDCPDiscoveryError::interfaceUnavailable(adapterName)));
            const auto rest = co_await stopAndDrain(service, stream);
            EXPECT_GE(rest.size(), 2U);
            // The stopped phase followed by Finished shows that the session was still running and
            // ended because of the stop, not because of either failure.
            EXPECT_EQ(rest.size() < 2 ? Event::finished() : rest[rest.size() - 2],
                      Event::phaseChanged(Phase::stopped));
        },
        1, 4000ms);
}

// Both sessions use the same adapter name. If the old one's cleanup went by the name alone, it
// would remove the controller of the new one.
TEST(ContinuousSession, TheLateEndOfAStoppedSessionLeavesTheNewOneRunning) {
    FakeMachine machine;
    runAsync(
        [&]() -> asio::awaitable<void> {
            ProfinetDCPDiscoveryService service(co_await asio::this_coro::executor,
                                                machine.platform());
            service.setARPNeighborSource(
                [](const std::string&) { return std::vector<ProfinetDCPDevice>{}; });
            auto old = co_await service.startSession(adapterName);
            co_await eventsUntil(old, isPhase(Phase::listening));
            co_await service.stopSession(adapterName);
            auto current = co_await service.startSession(adapterName);
            // Kept to compare after the old session has ended; the same pointer must still be
            // registered then.
            const auto controller = co_await service.sessionController(adapterName);
            // The old stream ends now, after the new session was registered.
            co_await eventsUntil(old, isFinished);
            old = EventStream();
            // Gives any cleanup of the old session time to run. Without the wait, the check below
            // could pass before the cleanup had a chance to do harm.
            co_await sleepFor(50ms);
            EXPECT_EQ(co_await service.sessionController(adapterName), controller);
            EXPECT_TRUE(co_await service.requestRefresh(
                ProfinetDCPRefreshRequest::forSession(adapterName)));
            const auto events = co_await eventsUntil(current, isPhase(Phase::refreshing));
            // The read can end without a match, so the last event is tested again instead of
            // taking the phase for granted.
            EXPECT_TRUE(!events.empty() && isPhase(Phase::refreshing)(events.back()));
            co_await stopAndDrain(service, current);
            EXPECT_EQ(machine.opened, 2);
        },
        1, 4000ms);
}

TEST(ContinuousSession, AConsumerThatLeavesEndsTheSession) {
    FakeMachine machine;
    runAsync(
        [&]() -> asio::awaitable<void> {
            ProfinetDCPDiscoveryService service(co_await asio::this_coro::executor,
                                                machine.platform());
            service.setARPNeighborSource(
                [](const std::string&) { return std::vector<ProfinetDCPDevice>{}; });
            {
                // The stream lives only in this scope and is destroyed in the middle of the first
                // cycle. Nobody calls stopSession, so losing its consumer is all that can end the
                // session.
                auto stream = co_await service.startSession(adapterName);
                co_await eventsUntil(stream, isPhase(Phase::identifying));
            }
            co_await sleepFor(100ms);
            EXPECT_EQ(co_await service.sessionController(adapterName), nullptr);
            // With no session left on the adapter, a refresh is refused with an error instead of
            // being accepted and never run.
            const auto refused =
                co_await service.requestRefresh(ProfinetDCPRefreshRequest::forSession(adapterName));
            EXPECT_FALSE(refused);
            if (!refused) {
                EXPECT_EQ(refused.error(),
                          ProfinetDCPDiscoveryError::interfaceUnavailable(adapterName));
            }
            co_await service.shutdown();
        },
        1, 4000ms);
}

TEST(ContinuousSession, FramesLostBeforeTheReaderTookThemAreReported) {
    FakeMachine machine;
    runAsync(
        [&]() -> asio::awaitable<void> {
            ProfinetDCPDiscoveryService service(co_await asio::this_coro::executor,
                                                machine.platform());
            service.setARPNeighborSource(
                [](const std::string&) { return std::vector<ProfinetDCPDevice>{}; });
            auto stream = co_await service.startSession(adapterName);
            // The first cycle sends its own diagnostics before it reports listening. Waiting for
            // that phase keeps them out of the events read below, where any diagnostics event
            // after the loss report counts as a failure.
            co_await eventsUntil(stream, isPhase(Phase::listening));
            machine.io->dropOnNextReceive(5);
            // Compares the whole message list, so the loss has to be the only message in its
            // report. The same function serves as the stop condition and as the check on the last
            // event, because the read can also end without a match.
            const auto lost = [](const Event& event) {
                const auto* diagnostics = event.as<Event::DiagnosticsUpdated>();
                return diagnostics != nullptr &&
                       diagnostics->diagnostics.messages ==
                           std::vector<std::string>{
                               "en7: lost 5 received frame(s) because the reader fell behind the "
                               "adapter."};
            };
            const auto events = co_await eventsUntil(stream, lost);
            EXPECT_TRUE(!events.empty() && lost(events.back()));
            // Reported once: the next passes say nothing more about them.
            const auto later = co_await eventsUntil(
                stream, [](const Event&) { return false; }, 700ms);
            for (const auto& event : later) {
                EXPECT_FALSE(event.is<Event::DiagnosticsUpdated>());
            }
            co_await stopAndDrain(service, stream);
        },
        1, 4000ms);
}

} // namespace
} // namespace profinet
