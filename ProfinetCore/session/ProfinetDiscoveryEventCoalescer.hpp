#pragma once

#include "model/ProfinetCapturedFrame.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "session/ProfinetDeviceSnapshot.hpp"
#include "session/ProfinetDiscoveryEvent.hpp"
#include "session/ProfinetSessionClock.hpp"
#include "station/ProfinetStation.hpp"
#include "station/ProfinetStationCorrelator.hpp"
#include "support/Date.hpp"
#include "support/SharedRecords.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace profinet {

/// The one-shot timer behind the coalescer's delayed flush.
class ProfinetFlushTimer {
public:
    virtual ~ProfinetFlushTimer() = default;
    /// Runs `action` once after `delay`, on the coalescer's executor, unless cancelled first.
    /// Starting again replaces an action that has not run yet.
    virtual void start(std::chrono::milliseconds delay, std::function<void()> action) = 0;
    /// The pending action, if any, will not run.
    virtual void cancel() = 0;
};

/// Batches a continuous session's updates into few events: frames and the newest device
/// collection wait for one flush 200 ms after the first update of a batch; the flush yields the
/// frames as one framesCaptured event, then correlates the devices into stations (with the
/// previous flush's stations) and yields snapshotUpdated when the stations changed visibly or a
/// second passed since the last snapshot.
///
/// Consecutive snapshots share every device and station record that did not change: a flush
/// makes new records only for what changed. The dates of stations no device changed move on
/// when a snapshot is repeated for its age (at most once a second), not at every flush, so a
/// flush of one change costs in proportion to that change, not to the plant.
///
/// Not thread-safe: every call, and the timer's action, must run on one serial executor
/// (ProfinetAsyncDiscoveryEventCoalescer provides one).
class ProfinetDiscoveryEventCoalescer {
public:
    using EventSink = std::function<void(ProfinetDiscoveryEvent)>;
    /// Reads the current collection, with what changed in it since the last read when it
    /// knows; called at a flush after `submitFromSource`.
    using DeviceSource = std::function<ProfinetDeviceChanges()>;

    /// Bounds correlation work to five runs per second however many frames arrive.
    static constexpr std::chrono::milliseconds flushDelay{200};
    /// Unchanged stations are reported again this often, so their last-seen times move on.
    static constexpr std::chrono::milliseconds snapshotRepeatInterval{1000};

    ProfinetDiscoveryEventCoalescer(EventSink sink, ProfinetFlushTimer& timer,
                                    const ProfinetSessionClock& clock = systemSessionClock(),
                                    DeviceSource source = {});
    ~ProfinetDiscoveryEventCoalescer();
    ProfinetDiscoveryEventCoalescer(const ProfinetDiscoveryEventCoalescer&) = delete;
    ProfinetDiscoveryEventCoalescer& operator=(const ProfinetDiscoveryEventCoalescer&) = delete;

    /// The whole current device collection; replaces one not flushed yet. Schedules a flush.
    void submit(ProfinetDeviceRecords devices);
    /// Like `submit` of the source's collection, but the source is read only at the flush, so
    /// a burst of changes costs one read. Being read last, the source wins over lists submitted
    /// in the same batch. When the source tells what changed, a flush correlates only that (and
    /// once more at the next flush, as a second pass over the whole would): so a flush costs in
    /// proportion to the change.
    void submitFromSource();

    /// Keeps one received frame, stamped with the clock's time now. Schedules a flush.
    void recordFrame(std::vector<uint8_t> bytes);
    /// Keeps a frame already stamped (by a caller on another thread, at the time it got it).
    void recordFrame(ProfinetCapturedFrame frame);

    /// Flushes now and drops a pending delayed flush: the end of a session calls it last.
    void flush();

    bool isFlushPending() const { return flushPending; }
    /// The stations of the last correlation.
    const SharedRecords<ProfinetStation>& stations() const { return correlation.stations(); }

    /// A hash of what a user sees of the stations, independent of their order and of the order
    /// of their ports and observations; times and evidence are left out. It is the sum of
    /// `stationSignature` over the stations, so it can be kept up to date station by station.
    static int64_t materialSignature(const SharedRecords<ProfinetStation>& stations);
    static int64_t materialSignature(const std::vector<ProfinetStation>& stations);
    static uint64_t stationSignature(const ProfinetStation& station);

private:
    void scheduleFlush();
    /// One record per adapter and MAC (the last of each), in device order.
    static std::vector<ProfinetDCPDevice>
    uniqueInDeviceOrder(std::vector<ProfinetDCPDevice> records);

    EventSink sink;
    ProfinetFlushTimer& timer;
    const ProfinetSessionClock& clock;
    DeviceSource source;

    std::vector<ProfinetCapturedFrame> frames;
    std::optional<ProfinetDeviceRecords> latestDevices;
    bool latestDevicesFromSource = false;
    ProfinetStationCorrelator::IncrementalCorrelation correlation;
    /// Takes the stations of a correlation and keeps the signature and the count of saturated
    /// stations in step with the records it replaced and made.
    void adopt(ProfinetStationCorrelator::SharedCorrelation correlated);
    /// The collection the stations were last correlated from as a whole, and how many flushes
    /// in a row correlated that collection.
    ProfinetDeviceRecords correlatedDevices;
    int correlationsOfDevices = 0;
    /// Flushes in a row that correlated the source's whole collection; from the second on,
    /// the source's changes alone are correlated.
    int wholeSourceCorrelations = 0;
    /// The records the last flush correlated from the source's changes: correlated once more.
    std::vector<ProfinetDCPDevice> secondPass;
    /// When every current sighting's date was last written (by a correlation of the whole
    /// collection or by moving all dates on): dates from then on belong to current sightings.
    Date lastWholeDate;
    /// The material signature of `correlatedStations` and how many of them are saturated.
    uint64_t signature = 0;
    std::size_t saturatedStations = 0;
    /// The adapter of the station that last became saturated.
    std::string saturatedInterfaceName;
    /// Stations already reported as holding all the sightings they may keep.
    std::size_t reportedSaturatedStations = 0;
    /// A diagnostics line when more stations than reported before have reached their bound.
    void reportSaturatedStations();
    bool flushPending = false;
    std::optional<int64_t> lastMaterialSignature;
    std::optional<Date> lastSnapshotYieldDate;
};

} // namespace profinet
