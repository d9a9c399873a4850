// Continuous sessions against the simulated plants: what monitoring finds, refresh requests and
// the pause count, a stop followed at once by a start, an adapter that goes down and up, and a
// device that never answers.

#include "lab/LabPlant.hpp"

#include "engine/ProfinetDCPDiscoveryService.hpp"
#include "platform/linux/ProfinetLocalARPTable.hpp"
#include "runtime/Race.hpp"
#include "support/SessionEvents.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace profinet::lab {
namespace {

using namespace std::chrono_literals;
using Event = ProfinetDiscoveryEvent;
using testing::eventsUntil;
using testing::isFinished;
using testing::isPhase;
using testing::sleepFor;
using Phase = ProfinetDiscoveryPhase;
using EventStream = runtime::Stream<Event>;
using Service = ProfinetDCPDiscoveryService;

// Drives continuous sessions against simulated plants and judges them from two sides: the events
// read from the session's stream and the frames the simulator logged. Each test hands a coroutine
// to run, which builds the context and the service; the coroutine starts a session, reads events
// up to a phase or a time limit and has to end in stopAndDrain, since the context runs dry only
// after the shutdown. Most tests share the demo plant and put it back in working order. This
// predicate matches no event, so eventsUntil collects everything for its full time limit.
bool never(const Event&) {
    return false;
}

// Takes the same kind of predicate as eventsUntil, so isPhase and isFinished serve both for
// waiting and for counting.
std::size_t countOf(const std::vector<Event>& events,
                    const std::function<bool(const Event&)>& what) {
    return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), what));
}

/// Stops the session, reads its stream to the end and shuts the service down.
asio::awaitable<std::vector<Event>> stopAndDrain(Service& service, const std::string& adapter,
                                                 EventStream& stream) {
    // The stop has to come first, as it makes the stream deliver Finished; without it the read
    // would run into its 3 s limit. Callers get the events between the stop and the end, not those
    // they have read before.
    co_await service.stopSession(adapter);
    auto events = co_await eventsUntil(stream, isFinished, 3s);
    co_await service.shutdown();
    co_return events;
}

class ContinuousSessionLab : public ::testing::Test {
protected:
    static LabPlant& demo() {
        // Built on first use and kept until the process ends, so the tests that call demo share
        // one plant, with the frame log and the link state that earlier tests left behind.
        static LabPlant plant(LabPlant::plantFile("demo.json"),
                              LabPlantOptions{std::chrono::milliseconds(300), std::nullopt});
        return plant;
    }

    /// Runs `body` with a fresh service in the plant's engineering namespace; the body ends with
    /// the service's shutdown so that the io_context runs out of work.
    static void run(const LabPlant& plant,
                    const std::function<asio::awaitable<void>(Service&)>& body) {
        plant.inEngineeringNamespace([&] {
            asio::io_context context;
            Service service(context.get_executor());
            // The namespace's own table: /proc/net follows the process's first thread.
            service.setARPNeighborSource([](const std::string& adapterName) {
                return systemARPNeighbors(adapterName, "/proc/thread-self/net/arp");
            });
            // The body is held by reference and writes into locals of the test. Both stay valid
            // because run returns only after done.get, which also rethrows what the body threw.
            auto done = asio::co_spawn(context, body(service), asio::use_future);
            context.run();
            done.get();
        });
    }

    /// Frames the engineering adapter sent, as the simulator logged them.
    static std::vector<nlohmann::json> sentByAdapter(const LabPlant& plant) {
        // The list keeps the order of the log. The pause test relies on this when it uses the size
        // of one list as a position in a later, longer one.
        std::vector<nlohmann::json> sent;
        for (auto& entry : plant.frameLog()) {
            if (entry.value("source", "") == plant.adapterMAC()) {
                sent.push_back(std::move(entry));
            }
        }
        return sent;
    }

    static bool linkSet(const LabPlant& plant, const std::string& state) {
        const auto command =
            "ip -n " + plant.engineeringNamespace() + " link set " + plant.adapter() + " " + state;
        // Waits for the command to end, so the link setting has changed when this returns true.
        // Called from a coroutine, it holds up the event loop for that time.
        return std::system(command.c_str()) == 0;
    }
};

TEST_F(ContinuousSessionLab, MonitoringFindsEveryDeviceAndJoinsLLDPPorts) {
    auto& plant = demo();
    ASSERT_TRUE(plant.isUp()) << plant.error();
    const std::vector<std::string> plantMACs = {
        "28:63:36:a1:b2:c0", "20:87:56:0c:4d:00", "28:63:36:10:20:33", "00:a0:45:9e:31:70",
        "00:30:de:41:0a:12", "00:07:46:21:9c:e0", "00:1f:f8:0e:77:50"};
    std::vector<Event> events;
    std::optional<Event::SnapshotUpdated> lastSnapshot;
    run(plant, [&](Service& service) -> asio::awaitable<void> {
        auto stream = co_await service.startSession(plant.adapter());
        // Each snapshot is judged alone: seen and plcHasLLDPPort start afresh, so all seven MACs
        // and the PLC's port must be present in the same snapshot.
        const auto covered = [&](const Event& event) {
            const auto* snapshot = event.as<Event::SnapshotUpdated>();
            if (snapshot == nullptr) {
                return false;
            }
            // Stored before the check, so the newest snapshot is there for the assertions even if
            // none covers the plant in time. The drain that follows uses another predicate and
            // leaves the stored one in place.
            lastSnapshot = *snapshot;
            std::set<std::string> seen;
            bool plcHasLLDPPort = false;
            for (const auto& station : snapshot->stations) {
                if (station.interfaceIdentity) {
                    seen.insert(station.interfaceIdentity->macAddress);
                }
                // A device may show up as a station's DCP identity, as the sender of an
                // observation or as a port. The set merges repeated sightings, and one of the
                // three is enough here.
                for (const auto& observation : station.observations) {
                    seen.insert(observation.sourceMAC);
                }
                for (const auto& port : station.ports) {
                    seen.insert(port.macAddress);
                    // The port counts only if it sits in the station that also holds the DCP
                    // identity plc-line1. The same port in a station without an interfaceIdentity
                    // would mean that LLDP and DCP were not joined.
                    plcHasLLDPPort |= station.interfaceIdentity &&
                                      station.interfaceIdentity->stationName == "plc-line1" &&
                                      port.portID == "port-001.plc-line1";
                }
            }
            return plcHasLLDPPort &&
                   std::all_of(plantMACs.begin(), plantMACs.end(),
                               [&](const auto& mac) { return seen.contains(mac); });
        };
        events = co_await eventsUntil(stream, covered, 4s);
        // The rest is appended so that events spans the session from its first event to Finished,
        // as the checks on front and back need.
        const auto rest = co_await stopAndDrain(service, plant.adapter(), stream);
        events.insert(events.end(), rest.begin(), rest.end());
    });
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.front(), Event::phaseChanged(Phase::starting));
    EXPECT_TRUE(events.back().is<Event::Finished>());
    EXPECT_GE(countOf(events, isPhase(Phase::identifying)), 1U);
    EXPECT_GE(countOf(events, isPhase(Phase::arp)), 1U);
    EXPECT_GE(countOf(events, [](const Event& event) { return event.is<Event::FramesCaptured>(); }),
              1U);
    ASSERT_TRUE(lastSnapshot.has_value());
    std::set<std::string> deviceMACs;
    for (const auto& device : lastSnapshot->devices) {
        deviceMACs.insert(device.macAddress);
    }
    for (const auto& mac : plantMACs) {
        EXPECT_TRUE(deviceMACs.contains(mac)) << mac;
    }
    EXPECT_LT(lastSnapshot->stations.size(), lastSnapshot->devices.size())
        << "LLDP ports and ARP sightings should join their DCP station";
}

TEST_F(ContinuousSessionLab, PauseSilencesSendingAndARefreshRunsWithItsOptions) {
    auto& plant = demo();
    ASSERT_TRUE(plant.isUp()) << plant.error();
    // Results leave the coroutine through these locals and are checked once run has returned, when
    // the session is over and the log holds its frames.
    std::size_t sentBeforePause = 0;
    std::size_t sentAfterPause = 0;
    std::size_t capturedWhilePaused = 0;
    std::size_t pausedPhases = 0;
    bool refreshed = false;
    run(plant, [&](Service& service) -> asio::awaitable<void> {
        auto stream = co_await service.startSession(plant.adapter());
        co_await eventsUntil(stream, isPhase(Phase::listening), 3s);
        const auto controller = co_await service.sessionController(plant.adapter());
        controller->raisePauseCount();
        // A pass that had begun runs to its end (at most one Get of 0.75 s plus its wait).
        co_await eventsUntil(stream, isPhase(Phase::paused), 3s);
        // Lets the last frames reach the simulator's log, since the count taken next is the
        // baseline for the silence.
        co_await sleepFor(100ms);
        sentBeforePause = sentByAdapter(plant).size();

        auto request = ProfinetDCPRefreshRequest::forSession(plant.adapter());
        request.destination = ProfinetDCPScanDestination::multicast;
        // VLAN 300 marks the frames of this request, and leaving out ARP removes a phase whose
        // absence can be checked. Both settings have to survive the wait until the pause ends.
        request.vlanIDs = {300};
        request.includeARP = false;
        EXPECT_TRUE(co_await service.requestRefresh(request));
        // Reads for the whole 700 ms while the refresh is pending, so a frame sent too early would
        // raise the count taken next.
        const auto paused = co_await eventsUntil(stream, never, 700ms);
        sentAfterPause = sentByAdapter(plant).size();
        pausedPhases = countOf(paused, isPhase(Phase::paused));
        capturedWhilePaused =
            countOf(paused, [](const Event& event) { return event.is<Event::FramesCaptured>(); });

        controller->lowerPauseCount();
        const auto resumed = co_await eventsUntil(stream, isPhase(Phase::listening), 3s);
        // One refreshing phase shows that the waiting request ran once. No arp phase shows that it
        // ran with its own options, since a session started with the defaults does report that
        // phase in the monitoring test.
        refreshed = countOf(resumed, isPhase(Phase::refreshing)) == 1 &&
                    countOf(resumed, isPhase(Phase::arp)) == 0;
        co_await stopAndDrain(service, plant.adapter(), stream);
    });
    EXPECT_EQ(sentAfterPause, sentBeforePause) << "a paused session sends nothing";
    // Five paused events in 700 ms mean one about every 140 ms or faster: the session keeps going
    // round while paused instead of blocking until the count drops.
    EXPECT_GE(pausedPhases, 5U);
    EXPECT_GE(capturedWhilePaused, 1U) << "LLDP frames are still read while paused";
    EXPECT_TRUE(refreshed);
    // The refresh's own burst: multicast only, untagged, VLAN 0 and VLAN 300.
    const auto sent = sentByAdapter(plant);
    std::size_t taggedIdentify = 0;
    // sentAfterPause is the length of the list at the end of the pause, so it is also the index of
    // the first frame sent later. With 40 frames sent by then, the loop begins at index 40.
    for (std::size_t index = sentAfterPause; index < sent.size(); ++index) {
        // A frame logged without a vlan entry reads as -1 and so can't match 300.
        if (sent[index].value("service", "") == "identify" &&
            sent[index].value("vlan", -1) == 300) {
            ++taggedIdentify;
            EXPECT_EQ(sent[index].value("destination", ""), "01:0e:cf:00:00:00");
        }
    }
    // A second tagged Identify would mean that the burst went out more than once or to further
    // destinations.
    EXPECT_EQ(taggedIdentify, 1U);
}

TEST_F(ContinuousSessionLab, StopThenImmediateStartKeepsTheNewSession) {
    auto& plant = demo();
    ASSERT_TRUE(plant.isUp()) << plant.error();
    bool oldFinished = false;
    bool newStillRegistered = false;
    bool newRefreshed = false;
    run(plant, [&](Service& service) -> asio::awaitable<void> {
        auto old = co_await service.startSession(plant.adapter());
        co_await eventsUntil(old, isPhase(Phase::listening), 3s);
        co_await service.stopSession(plant.adapter());
        // Starts while the old session may still be winding down, as its stream has not been read
        // to the end. The cleanup of the old session must not remove the new one, which is
        // registered for the same adapter.
        auto current = co_await service.startSession(plant.adapter());
        const auto controller = co_await service.sessionController(plant.adapter());
        const auto oldEvents = co_await eventsUntil(old, isFinished, 3s);
        oldFinished = !oldEvents.empty() && oldEvents.back().is<Event::Finished>();
        // Drops the old stream while the new session runs, so that anything its destruction sets
        // off falls into the 300 ms before the next check.
        old = EventStream();
        co_await sleepFor(300ms);
        // Comparing with the controller fetched earlier, and not just testing for null, also rules
        // out that another session has taken its place.
        newStillRegistered = controller != nullptr &&
                             co_await service.sessionController(plant.adapter()) == controller;
        newRefreshed = static_cast<bool>(co_await service.requestRefresh(
            ProfinetDCPRefreshRequest::forSession(plant.adapter())));
        // The new session's own first cycle, then the cycle of the refresh.
        const auto events = co_await eventsUntil(current, isPhase(Phase::refreshing), 3s);
        const auto cycle = co_await eventsUntil(current, isPhase(Phase::identifying), 3s);
        // eventsUntil also returns when its time is up, so the last event is tested again to tell
        // a match from a timeout. The test for an empty list has to stand before cycle.back().
        newRefreshed = newRefreshed && countOf(events, isPhase(Phase::refreshing)) == 1 &&
                       countOf(events, isFinished) == 0 && !cycle.empty() &&
                       isPhase(Phase::identifying)(cycle.back());
        co_await stopAndDrain(service, plant.adapter(), current);
    });
    EXPECT_TRUE(oldFinished);
    EXPECT_TRUE(newStillRegistered);
    EXPECT_TRUE(newRefreshed);
}

TEST_F(ContinuousSessionLab, AnAdapterThatGoesDownAndUpDoesNotEndTheSession) {
    auto& plant = demo();
    ASSERT_TRUE(plant.isUp()) << plant.error();
    std::vector<Event> whileDown;
    std::vector<Event> afterUp;
    bool wentDown = false;
    bool cameUp = false;
    run(plant, [&](Service& service) -> asio::awaitable<void> {
        auto stream = co_await service.startSession(plant.adapter());
        co_await eventsUntil(stream, isPhase(Phase::listening), 3s);
        // The command has finished before the next line runs, so the refresh is asked for with the
        // link already down and has to be accepted all the same.
        wentDown = linkSet(plant, "down");
        EXPECT_TRUE(co_await service.requestRefresh(
            ProfinetDCPRefreshRequest::forSession(plant.adapter())));
        whileDown = co_await eventsUntil(stream, isPhase(Phase::listening), 3s);
        cameUp = linkSet(plant, "up");
        // Gives the session time to find the link up again before it is asked for a refresh that
        // has to succeed.
        co_await sleepFor(300ms);
        EXPECT_TRUE(co_await service.requestRefresh(
            ProfinetDCPRefreshRequest::forSession(plant.adapter())));
        afterUp = co_await eventsUntil(
            stream, [](const Event& event) { return event.is<Event::DiagnosticsUpdated>(); }, 3s);
        co_await stopAndDrain(service, plant.adapter(), stream);
    });
    // Repeats the command in case the one in the body failed, because the demo plant is shared and
    // a link left down would break the tests after this one.
    linkSet(plant, "up");
    EXPECT_TRUE(wentDown);
    EXPECT_TRUE(cameUp);
    EXPECT_EQ(countOf(whileDown, isFinished), 0U);
    EXPECT_TRUE(!whileDown.empty() && isPhase(Phase::listening)(whileDown.back()));
    EXPECT_TRUE(!afterUp.empty() && afterUp.back().is<Event::DiagnosticsUpdated>())
        << "the session works again once the adapter is up";
}

TEST_F(ContinuousSessionLab, ASilentDeviceDoesNotStallTheSession) {
    // A plant of its own instead of demo: the last check counts Gets in the whole log, which must
    // hold this one session only.
    LabPlant plant(LabPlant::plantFile("faults.json"),
                   LabPlantOptions{std::chrono::milliseconds(300), std::nullopt});
    ASSERT_TRUE(plant.isUp()) << plant.error();
    std::size_t monitoringDiagnostics = 0;
    run(plant, [&](Service& service) -> asio::awaitable<void> {
        // The silent device answers nothing, not even ARP; the host still holds an ARP entry for
        // it (as after the device fell silent), so the session knows it and asks it once.
        service.setARPNeighborSource([](const std::string& adapterName) {
            // This source replaces the one that run installed, and is set before the session
            // starts. It reads the real table as before and adds one entry, so genuine neighbours
            // are still reported.
            auto neighbors = systemARPNeighbors(adapterName, "/proc/thread-self/net/arp");
            ProfinetDCPDevice silent;
            silent.macAddress = "02:00:00:fa:02:00";
            silent.interfaceName = adapterName;
            silent.ipAddress = "10.10.0.2";
            silent.discoverySources = {ProfinetDCPDiscoverySource::arp};
            neighbors.push_back(silent);
            return neighbors;
        });
        auto stream = co_await service.startSession(plant.adapter());
        co_await eventsUntil(stream, isPhase(Phase::listening), 3s);
        // Several monitoring passes with automatic Gets, some of them unanswered.
        co_await eventsUntil(stream, never, 2s);
        // The 2 s read above has used up the events so far. Each round stops at its first
        // DiagnosticsUpdated and so adds at most 1; a total of 2 means that neither refresh was
        // held up by the silent device.
        for (int refresh = 0; refresh < 2; ++refresh) {
            EXPECT_TRUE(co_await service.requestRefresh(
                ProfinetDCPRefreshRequest::forSession(plant.adapter())));
            const auto events = co_await eventsUntil(
                stream, [](const Event& event) { return event.is<Event::DiagnosticsUpdated>(); },
                2s);
            monitoringDiagnostics += countOf(
                events, [](const Event& event) { return event.is<Event::DiagnosticsUpdated>(); });
        }
        co_await stopAndDrain(service, plant.adapter(), stream);
    });
    EXPECT_EQ(monitoringDiagnostics, 2U);
    // The silent device is asked with DCP Get exactly once in the session.
    std::size_t getsToSilent = 0;
    for (const auto& entry : sentByAdapter(plant)) {
        // The condition converts to 0 or 1, so the sum is the number of matching frames. The MAC
        // has to stay the same as the one put into the neighbour list above.
        getsToSilent += entry.value("service", "") == "get" &&
                        entry.value("destination", "") == "02:00:00:fa:02:00";
    }
    EXPECT_EQ(getsToSilent, 1U);
}

} // namespace
} // namespace profinet::lab
