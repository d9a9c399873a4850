// Starting, running and stopping discovery over a scripted gateway: the commands sent, each
// event kind applied, the frame bound, and results of a superseded start dropped.

#include "Quillmont/state/StateTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace quillmont::testing;
using quillmont::ProfinetAppState;
using Event = profinet::ProfinetDiscoveryEvent;
using Phase = profinet::ProfinetDiscoveryPhase;

// Runs discovery on a ProfinetAppState whose gateway is a scripted double. Apart from the case
// without an adapter, the tests build a DiscoveryFixture, which has eth0 in place before the state
// starts. A test that pushes events first waits for a stream; the events travel through it and are
// applied later on the state's side, so results are awaited with waitUntil. To show that something
// did not happen, a test drains the executor or pushes a later event as a marker. Calls that act
// at once, such as stopping, are checked straight after they return.
profinet::ProfinetDCPDevice device(const std::string& mac, std::optional<std::string> ip) {
    profinet::ProfinetDCPDevice record;
    record.macAddress = mac;
    record.interfaceName = "eth0";
    record.ipAddress = std::move(ip);
    // The last two characters keep names distinct: "02:00:00:00:00:11" gives "station-11". The
    // address must have at least two characters, as size() - 2 would otherwise wrap and substr
    // would throw.
    record.deviceName = "station-" + mac.substr(mac.size() - 2);
    record.discoverySources = {profinet::ProfinetDCPDiscoverySource::dcpIdentify};
    return record;
}

struct DiscoveryFixture : StateFixture {
    // The order matters: the saved selection is cleared and eth0 scripted before start(), so the
    // state begins with one known adapter and no choice left over from another test.
    DiscoveryFixture() {
        clearSavedSelection();
        gateway->setAdapters({adapter("eth0", "02:00:00:00:00:01")});
        start();
    }
    void startAndWaitForStream() {
        // The count is taken before the start, because the stream opens some time after
        // startDiscovery returns. Waiting for one more than before, not for a fixed number, lets a
        // test call this helper repeatedly: the second call waits for 2.
        const auto streams = gateway->streamCount();
        state->startDiscovery();
        ASSERT_TRUE(waitUntil([&] { return gateway->streamCount() == streams + 1; }));
    }
};

// The running flag and the status text are set by the time the helper returns; the commands are
// then read from the end of the log, since starting up the fixture may have logged others before
// them.
TEST(DiscoveryLifecycle, StartStopsTheOldMonitoringThenStartsWithTheLocalOptions) {
    DiscoveryFixture fixture;
    fixture.startAndWaitForStream();
    EXPECT_TRUE(fixture.state->isDiscoveryRunning());
    EXPECT_EQ(fixture.state->statusText(), "Erkennung auf eth0 wird gestartet…");
    const auto calls = fixture.gateway->callLog();
    // Checked first because calls.size() - 2 is unsigned and would wrap on a log with fewer than
    // two entries.
    ASSERT_GE(calls.size(), 3u);
    // A stop is sent even on the first start, when this state has no run of its own to end. Later
    // tests have to count it.
    EXPECT_EQ(calls[calls.size() - 2], "stop eth0");
    EXPECT_EQ(calls.back(), "start eth0");
    EXPECT_EQ(fixture.gateway->startOptions.back(),
              fixture.state->scanSettings().localRequest("eth0", false));
}

// Two obstacles in turn: with no adapter the start is silent, and with an adapter but no service
// it reports an error. In neither case may the running flag be set or a start command go out.
TEST(DiscoveryLifecycle, StartWithoutAdapterOrWithoutServiceDoesNothing) {
    clearSavedSelection();
    StateFixture fixture;
    auto installer = scriptedInstaller();
    // The service check fails from the beginning, yet the first start below leaves no
    // notification, so the missing adapter is noticed before the service's failure is reported.
    installer.ensureEnabled = [] {
        return tl::expected<void, quillmont::VantorelInstaller::Error>(
            tl::unexpected(quillmont::VantorelInstaller::Error{
                quillmont::VantorelInstaller::ErrorCase::notBundled, {}}));
    };
    fixture.start(installer);
    fixture.state->startDiscovery();
    EXPECT_FALSE(fixture.state->isDiscoveryRunning());
    EXPECT_FALSE(fixture.state->currentNotification());

    fixture.gateway->setAdapters({adapter("eth0", "02:00:00:00:00:01")});
    // The adapter is scripted after the state was started, so the list has to be read again before
    // eth0 can become the selection.
    fixture.state->scheduleInterfaceRefresh(true);
    ASSERT_TRUE(waitUntil([&] { return fixture.state->selectedInterfaceName() == "eth0"; }));
    fixture.state->startDiscovery();
    EXPECT_FALSE(fixture.state->isDiscoveryRunning());
    EXPECT_EQ(fixture.state->errorText(),
              "Der PROFINET-Netzwerkdienst fehlt. Installieren Sie die vollständig gebaute App und "
              "versuchen Sie es erneut.");
    // A count of zero would prove little while work is still queued, so the executor is drained
    // before the log is read.
    ASSERT_TRUE(drain(fixture.thread.executor()));
    EXPECT_EQ(fixture.gateway->count("start eth0"), 0u);
}

// Follows the phases from identifying, which counts as scanning, to listening, which does not. The
// status text names a number of stations once a snapshot has supplied some.
TEST(DiscoveryLifecycle, ListeningReportsTheStationCount) {
    DiscoveryFixture fixture;
    fixture.startAndWaitForStream();
    fixture.gateway->push(Event::phaseChanged(Phase::identifying));
    ASSERT_TRUE(waitUntil([&] { return fixture.state->discoveryPhase() == Phase::identifying; }));
    EXPECT_TRUE(fixture.state->isScanning());
    fixture.gateway->push(Event::phaseChanged(Phase::listening));
    ASSERT_TRUE(waitUntil([&] { return fixture.state->discoveryPhase() == Phase::listening; }));
    EXPECT_FALSE(fixture.state->isScanning());
    EXPECT_EQ(fixture.state->statusText(), "PROFINET-Geräte werden überwacht…");

    // Three devices with different MAC and IP addresses, so that none can be merged with another:
    // three devices must give three stations.
    fixture.gateway->push(Event::snapshotUpdated({device("02:00:00:00:00:11", "10.0.0.11"),
                                                  device("02:00:00:00:00:12", "10.0.0.12"),
                                                  device("02:00:00:00:00:13", "10.0.0.13")},
                                                 {}));
    ASSERT_TRUE(waitUntil([&] { return fixture.state->stations().size() == 3; }));
    EXPECT_TRUE(fixture.state->hasScanned());
    EXPECT_EQ(fixture.state->localDevices().size(), 3u);
    fixture.gateway->push(Event::phaseChanged(Phase::refreshing));
    fixture.gateway->push(Event::phaseChanged(Phase::listening));
    // The wait is for the text and not for the phase, which was already listening before the two
    // pushes and would satisfy a wait at once.
    ASSERT_TRUE(waitUntil([&] {
        return fixture.state->statusText() ==
               "Kontinuierliche Überwachung aktiv. 3 Stationen bekannt.";
    }));
}

// One stream carries the events in sequence, and each block builds on the last: the arp phase set
// before finished is still the reported phase after the failure.
TEST(DiscoveryLifecycle, DiagnosticsFramesFailureAndFinished) {
    DiscoveryFixture fixture;
    fixture.startAndWaitForStream();
    profinet::ProfinetDiscoveryDiagnostics diagnostics;
    // The name differs from the selected eth0; the messages are expected to arrive all the same.
    diagnostics.interfaceName = "network-service";
    diagnostics.phase = Phase::listening;
    diagnostics.messages = {"line 1", "line 2"};
    fixture.gateway->push(Event::diagnosticsUpdated(diagnostics));
    ASSERT_TRUE(waitUntil([&] { return fixture.state->diagnostics().size() == 2; }));
    EXPECT_EQ(fixture.state->localDiagnostics(), (QStringList{"line 1", "line 2"}));

    // Two frames of 6 MiB: the older goes so that the total stays within 10 MiB.
    const std::size_t big = 6 * 1024 * 1024;
    // The fill bytes 1 and 2 tell the frames apart. Together they hold 12 MiB, so the first is
    // dropped and 6 MiB remain; a front byte of 2 shows that the newer frame was kept.
    fixture.gateway->push(Event::framesCaptured(
        {profinet::ProfinetCapturedFrame{profinet::now(), std::vector<uint8_t>(big, 1)},
         profinet::ProfinetCapturedFrame{profinet::now(), std::vector<uint8_t>(big, 2)}}));
    ASSERT_TRUE(waitUntil([&] { return !fixture.state->capturedFrames().empty(); }));
    ASSERT_EQ(fixture.state->capturedFrames().size(), 1u);
    EXPECT_EQ(fixture.state->capturedFrames().front().bytes.front(), 2);
    EXPECT_EQ(fixture.state->capturedFrameBytes(), static_cast<qint64>(big));

    fixture.gateway->push(Event::phaseChanged(Phase::arp));
    fixture.gateway->push(Event::finished());
    ASSERT_TRUE(waitUntil([&] { return fixture.state->discoveryPhase() == Phase::arp; }));
    // The phase is still arp here, which was awaited just before, so it is the finished event that
    // ends scanning, without a change of phase.
    ASSERT_TRUE(waitUntil([&] { return !fixture.state->isScanning(); }));
    EXPECT_TRUE(fixture.state->isDiscoveryRunning()) << "finished does not end the stream";

    // The failure is pushed before the stream is closed, so its text is on the way before the end.
    // The text is searched for the service's words and not compared whole.
    fixture.gateway->push(Event::failed(profinet::ProfinetDCPDiscoveryError::receiveFailed(
        "No monitoring session is active for this client.")));
    fixture.gateway->finishStream();
    ASSERT_TRUE(waitUntil([&] { return !fixture.state->isDiscoveryRunning(); }));
    EXPECT_FALSE(fixture.state->errorText().isEmpty());
    EXPECT_TRUE(fixture.state->errorText().contains("No monitoring session is active"));
    EXPECT_EQ(fixture.state->discoveryPhase(), Phase::arp) << "the phase stays as last reported";
}

// Stops twice with the same argument: first before a snapshot has come, then after one. Only the
// second stop leaves a status text.
TEST(DiscoveryLifecycle, StopEndsTheStreamAndReportsOnlyAfterResults) {
    DiscoveryFixture fixture;
    fixture.startAndWaitForStream();
    fixture.state->stopDiscovery(true);
    // No wait is needed for the flag, the phase and the notification: stopDiscovery changes them
    // before it returns. The gateway's stop command follows later and is awaited below.
    EXPECT_FALSE(fixture.state->isDiscoveryRunning());
    EXPECT_EQ(fixture.state->discoveryPhase(), Phase::stopped);
    EXPECT_FALSE(fixture.state->currentNotification()) << "no result yet: the texts are cleared";
    // Two, because the start already sent one "stop eth0" ahead of its own command.
    ASSERT_TRUE(waitUntil([&] { return fixture.gateway->count("stop eth0") == 2; }));
    // Events of the stopped run are dropped.
    fixture.gateway->push(Event::phaseChanged(Phase::listening));
    ASSERT_TRUE(drain(fixture.thread.executor()));
    EXPECT_EQ(fixture.state->discoveryPhase(), Phase::stopped);

    fixture.startAndWaitForStream();
    fixture.gateway->push(Event::snapshotUpdated({device("02:00:00:00:00:11", "10.0.0.11")}, {}));
    ASSERT_TRUE(waitUntil([&] { return fixture.state->hasScanned(); }));
    fixture.state->stopDiscovery(true);
    EXPECT_EQ(fixture.state->statusText(), "Erkennung gestoppt.");
}

// Both streams exist in the gateway at once, so an event can be sent through the superseded one
// after its successor has opened.
TEST(DiscoveryLifecycle, ANewStartSupersedesTheOldTask) {
    DiscoveryFixture fixture;
    fixture.startAndWaitForStream();
    fixture.startAndWaitForStream();
    // The first stream's events are dropped; the second's apply.
    {
        std::lock_guard lock(fixture.gateway->mutex);
        // producers.front() is the first start's stream, while the gateway's own push reaches the
        // second one. The list is shared with the gateway, hence the lock.
        fixture.gateway->producers.front().push(Event::phaseChanged(Phase::identifying));
    }
    ASSERT_TRUE(drain(fixture.thread.executor()));
    EXPECT_NE(fixture.state->discoveryPhase(), Phase::identifying);
    fixture.gateway->push(Event::phaseChanged(Phase::listening));
    ASSERT_TRUE(waitUntil([&] { return fixture.state->discoveryPhase() == Phase::listening; }));
    EXPECT_TRUE(fixture.state->isDiscoveryRunning());
}

// Checks that the backlog is bounded: a main thread that is blocked for long must find the latest
// state and not work through each event it missed.
TEST(DiscoveryLifecycle, AHeldMainThreadFindsOnlyTheStreamsNewestEvents) {
    DiscoveryFixture fixture;
    fixture.startAndWaitForStream();
    int applied = 0;
    // Each event has a different text, so one signal stands for one applied event and the counter
    // shows how many got through.
    QObject::connect(fixture.state.get(), &ProfinetAppState::localDiagnosticsChanged,
                     [&applied] { ++applied; });
    for (int index = 1; index <= 100; ++index) {
        profinet::ProfinetDiscoveryDiagnostics diagnostics;
        diagnostics.messages = {"event " + std::to_string(index)};
        fixture.gateway->push(Event::diagnosticsUpdated(diagnostics));
    }
    // The main thread is held, as by a password prompt, while the events come in.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_TRUE(waitUntil(
        [&] { return fixture.state->localDiagnostics() == QStringList{"event 100"}; }));
    // The one event already handed over, then the stream's 32 newest: nothing else was queued.
    EXPECT_LE(applied, 33);
    // 32 if nothing had been handed over before the stream filled up, 33 if one event had. In both
    // cases the last one applied is "event 100".
    EXPECT_GE(applied, 32);
}

TEST(DiscoveryLifecycle, ASnapshotOrDeviceListTakesItsDevicesOffTheStaleSet) {
    DiscoveryFixture fixture;
    fixture.startAndWaitForStream();
    const auto first = device("02:00:00:00:00:11", "10.0.0.11");
    const auto second = device("02:00:00:00:00:12", "10.0.0.12");
    const auto third = device("02:00:00:00:00:13", "10.0.0.13");
    // Results are applied directly here, without the stream, so the stale set can be checked
    // without waiting. The closing true marks the result as final, which is what lets absent
    // devices become stale.
    fixture.state->applyDiscoveryResult({{first, second, third}, {}, {}, {}, true});
    // A final result without the second and third device marks them stale.
    fixture.state->applyDiscoveryResult({{first}, {}, {}, {}, true});
    ASSERT_EQ(fixture.state->staleDeviceIDs(), (std::set{second.id(), third.id()}));
    EXPECT_FALSE(fixture.state->hasScanned());

    // The list names the third device alone. It comes off the set, while the second stays: a
    // device list clears its own entries and does not judge those it leaves out.
    fixture.gateway->push(Event::legacyDevicesUpdated({third}));
    ASSERT_TRUE(waitUntil([&] { return fixture.state->staleDeviceIDs().size() == 1; }));
    EXPECT_EQ(fixture.state->staleDeviceIDs(), std::set{second.id()});
    EXPECT_FALSE(fixture.state->hasScanned()) << "a device list is not a scan's result";

    fixture.gateway->push(Event::snapshotUpdated({first, second, third}, {}));
    ASSERT_TRUE(waitUntil([&] { return fixture.state->staleDeviceIDs().empty(); }));
    EXPECT_TRUE(fixture.state->hasScanned());
}

// A restart empties devices, stations and the scanned flag, but the captured bytes survive it.
TEST(DiscoveryLifecycle, ClearAndRestartKeepsFramesAndStartsAgain) {
    DiscoveryFixture fixture;
    fixture.startAndWaitForStream();
    fixture.gateway->push(Event::snapshotUpdated({device("02:00:00:00:00:11", "10.0.0.11")}, {}));
    fixture.gateway->push(Event::framesCaptured(
        {profinet::ProfinetCapturedFrame{profinet::now(), std::vector<uint8_t>(60, 1)}}));
    // The frame was pushed after the snapshot on the same stream, so once its 60 bytes are counted
    // the device has been applied too.
    ASSERT_TRUE(waitUntil([&] { return fixture.state->capturedFrameBytes() == 60; }));
    ASSERT_EQ(fixture.state->devices().size(), 1u);
    fixture.state->clearAndRestartDiscovery();
    // Checked without a wait, as the clearing happens inside the call; the new stream comes later
    // and is awaited as the second in total.
    EXPECT_TRUE(fixture.state->devices().empty());
    EXPECT_TRUE(fixture.state->stations().empty());
    EXPECT_FALSE(fixture.state->hasScanned());
    EXPECT_EQ(fixture.state->capturedFrameBytes(), 60);
    EXPECT_TRUE(fixture.state->isDiscoveryRunning());
    ASSERT_TRUE(waitUntil([&] { return fixture.gateway->streamCount() == 2; }));
}

// No discovery is started, so the request must work without a stream. The first request meets the
// gateway's default result, the second a scripted refusal whose text is shown unchanged.
TEST(DiscoveryLifecycle, RefreshRequestReportsItsOutcome) {
    DiscoveryFixture fixture;
    fixture.state->requestRefresh();
    ASSERT_TRUE(waitUntil([&] {
        return fixture.state->statusText() == "Aktive PROFINET-Aktualisierung wurde angefordert…";
    }));
    {
        std::lock_guard lock(fixture.gateway->mutex);
        fixture.gateway->refreshResult =
            tl::unexpected(quillmont::GatewayError::service("Adapter eth0 is not monitored."));
    }
    fixture.state->requestRefresh();
    ASSERT_TRUE(
        waitUntil([&] { return fixture.state->errorText() == "Adapter eth0 is not monitored."; }));
}

TEST(DiscoveryLifecycle, AnEqualSnapshotDoesNotNotifyTheDevices) {
    DiscoveryFixture fixture;
    fixture.startAndWaitForStream();
    int devicesChanged = 0;
    QObject::connect(fixture.state.get(), &ProfinetAppState::devicesChanged,
                     [&] { ++devicesChanged; });
    // The same event object is pushed twice, so the two snapshots agree in every field and no
    // differing detail can cause a notification.
    const auto snapshot = Event::snapshotUpdated({device("02:00:00:00:00:11", "10.0.0.11")}, {});
    fixture.gateway->push(snapshot);
    ASSERT_TRUE(waitUntil([&] { return devicesChanged == 1; }));
    fixture.gateway->push(snapshot);
    // Serves as a marker: it follows the equal snapshot on the stream, so when the phase has
    // changed the snapshot has been handled and the count is final.
    fixture.gateway->push(Event::phaseChanged(Phase::listening));
    ASSERT_TRUE(waitUntil([&] { return fixture.state->discoveryPhase() == Phase::listening; }));
    EXPECT_EQ(devicesChanged, 1) << "an equal snapshot does not notify";
}

} // namespace
