/*
 * Drives the discovery event coalescer with a manual clock and flush timer, so a flush happens
 * exactly when a test moves time far enough. Device lists, captured frames or a source callback go
 * in, a flush correlates the devices into stations, and the resulting events are collected in a
 * vector for checking. The tests pin down three timing rules: a flush 200 ms after the first
 * pending submission, an immediate report of visible changes, and a repeat of unchanged stations
 * once a second has passed. Others compare incremental correlation with correlating everything,
 * and check which records successive snapshots share.
 */
#include "session/ProfinetDiscoveryEventCoalescer.hpp"

#include "SessionTestSupport.hpp"
#include "model/ProfinetDCPDeviceClassification.hpp"
#include "session/ProfinetPassiveFrameAccumulator.hpp"
#include "station/ProfinetStationCorrelator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace profinet {
namespace {

using namespace std::chrono_literals;
using Event = ProfinetDiscoveryEvent;
using testing::dcpDevice;

class CoalescerTest : public ::testing::Test {
protected:
    // Declaration order matters: the timer refers to the clock, and the coalescer refers to both
    // and writes into the event vector through its callback. Members are destroyed in reverse, so
    // the coalescer goes first, while everything it uses still exists.
    testing::ManualClock clock;
    testing::ManualFlushTimer timer{clock};
    std::vector<Event> events;
    ProfinetDiscoveryEventCoalescer coalescer{[this](Event event) { events.push_back(event); },
                                              timer, clock};

    // Reduces the recorded events to their case names in arrival order, so one comparison checks
    // both which events came and in what sequence.
    std::vector<std::string> caseNames() const {
        std::vector<std::string> names;
        for (const auto& event : events) {
            names.emplace_back(event.caseName());
        }
        return names;
    }
    // The result of the cast is dereferenced unchecked, so the index must belong to a
    // snapshotUpdated event; tests assert the event count or the case names first. Copy what must
    // outlive a later flush, because a new event can reallocate the vector.
    const Event::SnapshotUpdated& snapshot(std::size_t index) const {
        return *events.at(index).as<Event::SnapshotUpdated>();
    }
};

// The two devices differ in MAC, name and address, so correlation makes two separate stations of
// them.
const std::vector<ProfinetDCPDevice> plant{dcpDevice("00:1b:1b:00:00:01", "plc-1", "10.0.0.1"),
                                           dcpDevice("00:1b:1b:00:00:02", "io-1", "10.0.0.2")};

TEST_F(CoalescerTest, ABurstOfSubmissionsLeadsToOneFlushOfTheLastList) {
    coalescer.submit({plant[0]});
    timer.advance(50ms);
    coalescer.submit({plant[1]});
    timer.advance(50ms);
    coalescer.submit(plant);
    // The later submissions replace the pending list but do not restart the timer. Had each one
    // restarted it, a steady stream of submissions could postpone the flush without end.
    EXPECT_EQ(timer.starts, 1);
    // 50 + 50 + 99 = 199 ms since the first submission, one millisecond short of the flush.
    timer.advance(99ms);
    EXPECT_TRUE(events.empty());

    timer.advance(1ms); // 200 ms after the first submission
    ASSERT_EQ(caseNames(), std::vector<std::string>{"snapshotUpdated"});
    EXPECT_EQ(snapshot(0).devices, plant);
    EXPECT_EQ(snapshot(0).stations.size(), 2U);
    EXPECT_EQ(snapshot(0).stations, coalescer.stations());
    EXPECT_FALSE(coalescer.isFlushPending());

    timer.advance(10s); // nothing new was submitted: no further flush
    EXPECT_EQ(events.size(), 1U);
}

TEST_F(CoalescerTest, FramesAreStampedWhenRecordedAndLeaveBeforeTheSnapshot) {
    // Taken before the first frame, because the frames are expected to carry their recording
    // times, start and start + 120 ms, and not the common flush time of start + 200 ms.
    const Date start = clock.now();
    coalescer.recordFrame(std::vector<uint8_t>{0x01});
    timer.advance(120ms);
    coalescer.recordFrame(std::vector<uint8_t>{0x02});
    timer.advance(80ms);
    // Frames alone arm the timer too, and a flush without a submitted list yields no snapshot.
    ASSERT_EQ(caseNames(), std::vector<std::string>{"framesCaptured"});
    EXPECT_EQ(events[0].as<Event::FramesCaptured>()->frames,
              (std::vector<ProfinetCapturedFrame>{{start, {0x01}}, {start + 120ms, {0x02}}}));

    // Frames and a list are now pending together; the single flush yields two events, with the
    // frames ahead of the snapshot.
    coalescer.recordFrame(std::vector<uint8_t>{0x03});
    coalescer.submit(plant);
    timer.advance(200ms);
    EXPECT_EQ(caseNames(),
              (std::vector<std::string>{"framesCaptured", "framesCaptured", "snapshotUpdated"}));
}

TEST_F(CoalescerTest, AnUnchangedCollectionOnlyMovesTheStationsDatesOn) {
    // One collection object is submitted in every round, so the coalescer gets the very same
    // records again and not merely equal ones.
    const ProfinetDeviceRecords collection(plant);
    // Carries the stations of one round into the next as correlation history, mirroring what the
    // coalescer keeps between its own flushes.
    std::vector<ProfinetStation> expected;
    for (int flush = 0; flush < 4; ++flush) {
        coalescer.submit(collection);
        timer.advance(200ms);
        // The same stations with the same dates, whether the flush correlated or restamped.
        expected = ProfinetStationCorrelator::correlate(plant, std::move(expected), clock.now());
        EXPECT_EQ(coalescer.stations(), expected) << "flush " << flush;
        // Together with the 200 ms before each flush this puts the flushes two seconds apart. That
        // is beyond the one-second limit on repeats, so all four rounds report a snapshot although
        // nothing visible changed. It must follow the comparison, which needs the clock still at
        // the flush time.
        timer.advance(1800ms);
    }
    EXPECT_EQ(caseNames().size(), 4U);
}

// Builds a sighting known from LLDP alone. The system name doubles as chassis ID, and it is copied
// into the first field before being moved into the second; swapping those two lines would leave
// the system name empty or unspecified.
ProfinetDCPDevice lldpPort(std::string mac, std::string systemName, std::string portID) {
    ProfinetDCPDevice device;
    device.macAddress = std::move(mac);
    device.interfaceName = "en7";
    device.lldpSystemName = systemName;
    device.lldpChassisID = std::move(systemName);
    device.lldpPortID = std::move(portID);
    device.discoverySources = {ProfinetDCPDiscoverySource::lldp};
    return device;
}

TEST_F(CoalescerTest, CorrelatingOnlyTheChangesGivesTheStationsOfCorrelatingEverything) {
    // A plant that grows and changes over several flushes, then stays quiet.
    const auto plc = dcpDevice("00:1b:1b:00:00:01", "plc-1", "10.0.0.1");
    const auto io = dcpDevice("00:1b:1b:00:00:04", "io-1", "10.0.0.4");
    auto movedIO = io;
    movedIO.ipAddress = "10.0.0.44";
    const auto ioPort = lldpPort("00:1b:1b:00:00:05", "io-1", "port-001");
    // The rounds add plc, then io, then a port of plc-1, and then change the address of io while
    // adding its port. The last two repeat the fourth, so they have an empty change list.
    const std::vector<std::vector<ProfinetDCPDevice>> rounds{
        {plc},
        {plc, io},
        {plc, io, lldpPort("00:1b:1b:00:00:02", "plc-1", "port-001")},
        {plc, movedIO, lldpPort("00:1b:1b:00:00:02", "plc-1", "port-001"), ioPort},
        {plc, movedIO, lldpPort("00:1b:1b:00:00:02", "plc-1", "port-001"), ioPort},
        {plc, movedIO, lldpPort("00:1b:1b:00:00:02", "plc-1", "port-001"), ioPort},
    };
    ProfinetDeviceChanges current;
    ProfinetDeviceRecords whole;
    std::vector<Event> incrementalEvents;
    // The source captures by reference, so it returns whatever the round last assigned. This
    // coalescer receives the collection plus its changes, while the second one receives the bare
    // collection and has no change list to rely on.
    ProfinetDiscoveryEventCoalescer incremental(
        [&](Event event) { incrementalEvents.push_back(event); }, timer, clock,
        [&] { return current; });
    ProfinetDiscoveryEventCoalescer everything([this](Event event) { events.push_back(event); },
                                               timer, clock, [&] { return whole; });
    std::vector<ProfinetDCPDevice> before;
    for (std::size_t round = 0; round < rounds.size(); ++round) {
        std::vector<ProfinetDCPDevice> changed;
        for (const auto& device : rounds[round]) {
            // Devices are compared by value with the previous round, so an altered device counts
            // as changed just like a new one. In the fourth round this picks the moved io and its
            // port, and leaves out plc and its port.
            if (std::find(before.begin(), before.end(), device) == before.end()) {
                changed.push_back(device);
            }
        }
        before = rounds[round];
        auto sorted = rounds[round];
        sortDevices(sorted);
        sortDevices(changed);
        // A quiet round keeps the earlier collection instead of building an equal one, so its
        // records remain the same objects, as they would in a real collection that did not change.
        if (round == 0 || changed.size() > 0) {
            whole = ProfinetDeviceRecords(sorted);
        }
        current = ProfinetDeviceChanges(whole, changed);
        // Both flushed at the same moment (they share the timer, so by hand).
        incremental.submitFromSource();
        everything.submitFromSource();
        incremental.flush();
        everything.flush();
        // Moves more than a second on, so the quiet rounds also produce a repeated snapshot in
        // both coalescers and the event counts can be compared at the end.
        timer.advance(1500ms);
        EXPECT_EQ(incremental.stations(), everything.stations()) << "round " << round;
    }
    EXPECT_EQ(incrementalEvents.size(), events.size());
    // Four devices end up as two stations, because each LLDP port joins the device whose name
    // equals its system name.
    EXPECT_EQ(incremental.stations().size(), 2U);
}

TEST_F(CoalescerTest, UnchangedStationsAreReportedAgainOnlyAfterOneSecond) {
    coalescer.submit(plant);
    timer.advance(200ms); // t = 0.2 s: the first flush with devices always yields
    ASSERT_EQ(events.size(), 1U);
    // A copy, since it is compared after further events have been appended.
    const auto firstStations = snapshot(0).stations;

    timer.advance(100ms);
    coalescer.submit(plant);
    timer.advance(200ms); // t = 0.5 s: only the times of the stations moved on
    EXPECT_EQ(events.size(), 1U);
    EXPECT_NE(coalescer.stations(), firstStations) << "the correlation still ran";

    // 499 ms is chosen to land just under the limit: the flush falls at 1.199 s, which is 0.999 s
    // after the snapshot at 0.2 s, so it stays silent. The next one, 1.199 s after that snapshot,
    // reports.
    timer.advance(499ms);
    coalescer.submit(plant);
    timer.advance(200ms); // t = 1.199 s, under a second after the snapshot
    ASSERT_EQ(events.size(), 1U);
    coalescer.submit(plant);
    timer.advance(200ms); // t = 1.399 s
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(snapshot(1).devices, plant);
    // The repeated snapshot differs in its dates, yet its signature is equal. This is how the
    // coalescer can tell a mere repeat from a visible change.
    EXPECT_EQ(ProfinetDiscoveryEventCoalescer::materialSignature(snapshot(1).stations),
              ProfinetDiscoveryEventCoalescer::materialSignature(firstStations));
}

TEST_F(CoalescerTest, AVisibleChangeIsReportedAtTheNextFlush) {
    coalescer.submit(plant);
    timer.advance(200ms);
    // Only the name of the second device differs. The second flush comes 200 ms after the first
    // snapshot, so it is the change and not the elapsed time that gets it reported.
    auto renamed = plant;
    renamed[1].dcpDeviceName = "io-renamed";
    coalescer.submit(renamed);
    timer.advance(200ms);
    ASSERT_EQ(events.size(), 2U);
    EXPECT_EQ(snapshot(1).devices, renamed);
}

TEST_F(CoalescerTest, TheFinalFlushCancelsThePendingTimerAndFlushesAtOnce) {
    coalescer.recordFrame(std::vector<uint8_t>{0xaa});
    coalescer.submit(plant);
    timer.advance(20ms);
    coalescer.flush();
    EXPECT_EQ(caseNames(), (std::vector<std::string>{"framesCaptured", "snapshotUpdated"}));
    EXPECT_FALSE(timer.isArmed());
    // Goes well past the moment the cancelled timer would have fired, to show that the work is not
    // flushed a second time.
    timer.advance(1s);
    EXPECT_EQ(events.size(), 2U);

    coalescer.flush(); // nothing pending: nothing yielded
    EXPECT_EQ(events.size(), 2U);
}

TEST_F(CoalescerTest, ASourceIsReadOnceAtTheFlushAndWinsOverSubmittedLists) {
    int reads = 0;
    const ProfinetDeviceRecords current(plant);
    ProfinetDiscoveryEventCoalescer sourced([this](Event event) { events.push_back(event); }, timer,
                                            clock,
                                            [&] {
                                                // Counts the calls, so the test can show that three
                                                // submissions cause no read of their own and the
                                                // flush causes a single one.
                                                ++reads;
                                                return current;
                                            });
    sourced.submitFromSource();
    // A shorter list placed between the two source submissions: if it won, the snapshot would hold
    // one device instead of two.
    sourced.submit({plant[0]});
    sourced.submitFromSource();
    EXPECT_EQ(reads, 0);
    timer.advance(200ms);
    EXPECT_EQ(reads, 1);
    ASSERT_EQ(events.size(), 1U);
    EXPECT_EQ(snapshot(0).devices, plant);
}

// Gives the signature test a station with two ports and two observations, the least that allows
// their order to be swapped. All dates are the default one, so a difference can come only from
// what a test changes.
ProfinetStation stationWithPortsAndObservations() {
    ProfinetStation station;
    station.id = "en7-dcp-00:1b:1b:00:00:01";
    station.interfaceName = "en7";
    station.displayName = "plc-1";
    station.ports = {ProfinetPort("00:1b:1b:00:00:02", "port-001", "plc-1", "plc-1", std::nullopt,
                                  120, std::nullopt, Date{}),
                     ProfinetPort("00:1b:1b:00:00:03", "port-002", "plc-1", "plc-1", std::nullopt,
                                  120, std::nullopt, Date{})};
    station.observations = {
        ProfinetObservation("en7", ProfinetDCPDiscoverySource::lldp, "00:1b:1b:00:00:02",
                            std::nullopt, "plc-1", std::nullopt, Date{}),
        ProfinetObservation("en7", ProfinetDCPDiscoverySource::arp, "00:1b:1b:00:00:01", "10.0.0.1",
                            std::nullopt, std::nullopt, Date{})};
    return station;
}

TEST_F(CoalescerTest, AStationThatReachesItsBoundIsReportedOnce) {
    // Forged LLDP from ever new MACs, all naming one switch: the station stops growing, and a
    // diagnostics line says so, once.
    std::vector<ProfinetDCPDevice> flood;
    for (unsigned index = 0; index < 300; ++index) {
        ProfinetDCPDevice device;
        char mac[18];
        // Spreads the index over the last two bytes to keep all 300 MACs distinct: 299 gives
        // 01:2b. The buffer holds the 17 characters and the terminating zero.
        std::snprintf(mac, sizeof mac, "02:aa:00:00:%02x:%02x", index >> 8, index & 0xff);
        device.macAddress = mac;
        device.interfaceName = "en7";
        device.lldpSystemName = "switch-1";
        device.lldpPortID = "port-" + std::to_string(index);
        device.lldpManagementAddress = "10.0.0.254";
        device.discoverySources = {ProfinetDCPDiscoverySource::lldp};
        flood.push_back(device);
    }
    coalescer.submit(flood);
    timer.advance(200ms);
    // The same flood again: the station is still at its bound, but the count below must remain
    // one.
    coalescer.submit(flood);
    timer.advance(200ms);
    const auto names = caseNames();
    ASSERT_EQ(std::count(names.begin(), names.end(), "diagnosticsUpdated"), 1);
    // The diagnostics event is expected ahead of the snapshot, hence the first event is read here.
    const auto& line = events.front().as<Event::DiagnosticsUpdated>()->diagnostics.messages;
    ASSERT_EQ(line.size(), 1U);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the rest of the message open.
    EXPECT_EQ(line.front().rfind("en7: 1 station(s) hold the most sightings a station keeps", 0),
              0U);
}

TEST(ProfinetDiscoveryEventCoalescer, SignatureFollowsWhatAUserSees) {
    const auto signature = [](std::vector<ProfinetStation> stations) {
        return ProfinetDiscoveryEventCoalescer::materialSignature(stations);
    };
    const ProfinetStation base = stationWithPortsAndObservations();
    ProfinetStation second = base;
    // Differs from the base in its id alone, which is enough for two distinct stations whose order
    // can be exchanged.
    second.id = "en7-arp-00:1b:1b:00:00:09";
    const int64_t reference = signature({base, second});

    EXPECT_EQ(signature({second, base}), reference) << "station order";
    auto reordered = base;
    std::swap(reordered.ports[0], reordered.ports[1]);
    std::swap(reordered.observations[0], reordered.observations[1]);
    EXPECT_EQ(signature({reordered, second}), reference) << "port and observation order";

    // Dates and evidence move on with every sighting. If they counted, each flush would look like
    // a visible change and the one-second limit would have no effect.
    auto timesOnly = base;
    timesOnly.lastSeen += std::chrono::seconds(5);
    timesOnly.ports[0].lastSeen += std::chrono::seconds(5);
    timesOnly.observations[0].observedAt += std::chrono::seconds(5);
    timesOnly.evidence.push_back({"dcp", "seen", ProfinetIdentityConfidence::confirmed});
    EXPECT_EQ(signature({timesOnly, second}), reference) << "times and evidence";

    const std::vector<std::function<void(ProfinetStation&)>> visibleChanges{
        [](auto& station) { station.displayName = "plc-2"; },
        [](auto& station) { station.firmwareVersion = "V3.1"; },
        [](auto& station) {
            station.interfaceIdentity =
                ProfinetInterfaceIdentity("00:1b:1b:00:00:01", "plc-1", "10.0.0.1", std::nullopt,
                                          std::nullopt, std::nullopt, Date{});
        },
        [](auto& station) { station.ports[1].ttl = 20; },
        [](auto& station) { station.observations[1].ipAddress = "10.0.0.9"; },
        [](auto& station) { station.ports.pop_back(); },
    };
    for (std::size_t index = 0; index < visibleChanges.size(); ++index) {
        // Each change starts from a fresh copy of the base, so a change that the signature missed
        // cannot hide behind an earlier one.
        auto changed = base;
        visibleChanges[index](changed);
        EXPECT_NE(signature({changed, second}), reference) << "change " << index;
    }
}

} // namespace
} // namespace profinet

namespace profinet {
namespace {

/// The shared record of each station of `stations`, by station id.
std::map<std::string, std::shared_ptr<const ProfinetStation>>
stationRecords(const SharedRecords<ProfinetStation>& stations) {
    // Holds shared pointers and not copies, so callers can compare record identity between two
    // flushes and the old records stay alive meanwhile.
    std::map<std::string, std::shared_ptr<const ProfinetStation>> records;
    for (const auto& record : stations.records()) {
        records.emplace(record->id, record);
    }
    return records;
}

TEST_F(CoalescerTest, AFlushAfterOneChangeSharesTheUnchangedRecordsWithThePreviousOne) {
    ProfinetPassiveFrameAccumulator collection("en7", true, true, true);
    for (int index = 1; index <= 3; ++index) {
        collection.merge(dcpDevice("00:1b:1b:00:00:0" + std::to_string(index),
                                   "io-" + std::to_string(index),
                                   "10.0.0." + std::to_string(index)));
    }
    ProfinetDiscoveryEventCoalescer sourced([this](Event event) { events.push_back(event); }, timer,
                                            clock, [&] { return collection.takeChanges(); });
    // The first flush takes all three devices as changed and reports them at 0.2 s. The second
    // takes no changes and falls within the second, so one event remains.
    for (int flush = 0; flush < 2; ++flush) { // the whole collection twice
        sourced.submitFromSource();
        timer.advance(200ms);
    }
    ASSERT_EQ(events.size(), 1U);
    // Keeping these handles prevents an old record from being freed and its address reused, which
    // could make the identity checks below pass by accident.
    const auto devicesBefore = collection.sortedRecords();
    const auto stationsBefore = stationRecords(sourced.stations());

    auto moved = dcpDevice("00:1b:1b:00:00:02", "io-2", "10.0.0.22");
    collection.merge(moved);
    sourced.submitFromSource();
    timer.advance(200ms); // under a second after the first snapshot: a visible change only
    ASSERT_EQ(events.size(), 2U);
    const auto& changed = snapshot(1);

    ASSERT_EQ(changed.devices.size(), 3U);
    for (std::size_t index = 0; index < changed.devices.size(); ++index) {
        const auto& record = changed.devices.record(index);
        const bool isMoved = record->macAddress == moved.macAddress;
        // Looked up by MAC because a changed address may move a device to another position in the
        // collection.
        const auto earlier = std::ranges::find_if(devicesBefore.records(), [&](const auto& old) {
            return old->macAddress == record->macAddress;
        });
        ASSERT_NE(earlier, devicesBefore.records().end());
        // Compares the pointers, not the contents: an unchanged device must be the same object as
        // before, while the moved one must have a new record.
        EXPECT_EQ(*earlier == record, !isMoved) << record->macAddress;
    }
    EXPECT_EQ(changed.devices.record(0)->ipAddress, "10.0.0.1");

    const auto stationsAfter = stationRecords(changed.stations);
    ASSERT_EQ(stationsAfter.size(), 3U);
    for (const auto& [id, record] : stationsAfter) {
        const bool isMoved = record->interfaceIdentity->macAddress == moved.macAddress;
        EXPECT_EQ(stationsBefore.at(id) == record, !isMoved) << id;
        if (isMoved) {
            EXPECT_EQ(record->interfaceIdentity->ipAddress, "10.0.0.22");
            // The older record still shows the old address, so the change was made in a new record
            // and did not alter a snapshot already handed out.
            EXPECT_EQ(stationsBefore.at(id)->interfaceIdentity->ipAddress, "10.0.0.2");
        }
    }
}

TEST_F(CoalescerTest, ARepeatedSnapshotMovesTheDatesOfEveryCurrentSightingOn) {
    ProfinetPassiveFrameAccumulator collection("en7", true, true, true);
    collection.merge(dcpDevice("00:1b:1b:00:00:01", "io-1", "10.0.0.1"));
    collection.merge(dcpDevice("00:1b:1b:00:00:02", "io-2", "10.0.0.2"));
    ProfinetDiscoveryEventCoalescer sourced([this](Event event) { events.push_back(event); }, timer,
                                            clock, [&] { return collection.takeChanges(); });
    // Flushes at 0.2, 0.4 and 0.6 s. Only the first reports, as the other two bring no visible
    // change within the second.
    for (int flush = 0; flush < 3; ++flush) {
        sourced.submitFromSource();
        timer.advance(200ms);
    }
    collection.merge(dcpDevice("00:1b:1b:00:00:02", "io-2", "10.0.0.22"));
    sourced.submitFromSource();
    timer.advance(200ms); // t = 0.8 s: the change alone is correlated
    const Date changedAt = clock.now();
    timer.advance(800ms);
    sourced.submitFromSource(); // heard again, nothing changed
    timer.advance(200ms);       // t = 1.8 s: a second after the last snapshot, it repeats
    // The three snapshots were reported at 0.2, 0.8 and 1.8 s. The last comes exactly one second
    // after the one before, so the limit includes a full second.
    ASSERT_EQ(events.size(), 3U);
    for (const auto& station : snapshot(2).stations) {
        EXPECT_EQ(station.lastSeen, clock.now()) << station.id;
        EXPECT_EQ(station.interfaceIdentity->verifiedAt, clock.now()) << station.id;
    }
    // The earlier snapshot is checked after the repeat, so it also shows that moving the dates on
    // left it alone. Just the station whose address changed carries the time of that flush; the
    // other keeps an older date.
    for (const auto& station : snapshot(1).stations) {
        const bool changedStation = station.interfaceIdentity->ipAddress == "10.0.0.22";
        EXPECT_EQ(station.lastSeen == changedAt, changedStation) << station.id;
    }
}

} // namespace
} // namespace profinet
