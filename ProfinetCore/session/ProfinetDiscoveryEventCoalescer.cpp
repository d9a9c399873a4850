#include "session/ProfinetDiscoveryEventCoalescer.hpp"

#include "model/ProfinetDCPDeviceClassification.hpp"
#include "station/ProfinetStationCorrelator.hpp"
#include "support/Hasher.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>

namespace profinet {

ProfinetDiscoveryEventCoalescer::ProfinetDiscoveryEventCoalescer(EventSink sink,
                                                                 ProfinetFlushTimer& timer,
                                                                 const ProfinetSessionClock& clock,
                                                                 DeviceSource source)
    : sink(std::move(sink)), timer(timer), clock(clock), source(std::move(source)) {}

ProfinetDiscoveryEventCoalescer::~ProfinetDiscoveryEventCoalescer() {
    if (flushPending) {
        timer.cancel();
    }
}

void ProfinetDiscoveryEventCoalescer::submit(ProfinetDeviceRecords devices) {
    latestDevices = std::move(devices);
    scheduleFlush();
}

void ProfinetDiscoveryEventCoalescer::submitFromSource() {
    latestDevicesFromSource = true;
    scheduleFlush();
}

void ProfinetDiscoveryEventCoalescer::recordFrame(std::vector<uint8_t> bytes) {
    recordFrame(ProfinetCapturedFrame{clock.now(), std::move(bytes)});
}

void ProfinetDiscoveryEventCoalescer::recordFrame(ProfinetCapturedFrame frame) {
    frames.push_back(std::move(frame));
    scheduleFlush();
}

void ProfinetDiscoveryEventCoalescer::scheduleFlush() {
    // One pending flush serves every update that arrives before it runs.
    if (flushPending) {
        return;
    }
    flushPending = true;
    timer.start(flushDelay, [this] { flush(); });
}

void ProfinetDiscoveryEventCoalescer::flush() {
    if (flushPending) {
        timer.cancel();
        flushPending = false;
    }
    if (!frames.empty()) {
        sink(ProfinetDiscoveryEvent::framesCaptured(std::exchange(frames, {})));
    }
    std::optional<std::vector<ProfinetDCPDevice>> changes;
    if (latestDevicesFromSource) {
        latestDevicesFromSource = false;
        if (source) {
            auto read = source();
            latestDevices = std::move(read.devices);
            changes = std::move(read.changed);
        }
    }
    if (!latestDevices) {
        return;
    }
    const ProfinetDeviceRecords devices = std::exchange(latestDevices, std::nullopt).value();
    // Correlation runs at every flush with devices, also when no snapshot follows, so the
    // stations always reflect the newest devices. A collection correlated twice already (the
    // second pass lets sightings join stations the first one made) is not correlated again:
    // that would only move the dates on, at a cost proportional to the plant. Likewise, of a
    // collection whose changes are known, only the changes are correlated. The dates of the
    // stations nothing changed move on when a snapshot is repeated for its age: they are seen
    // only then, and at most once a second.
    const Date observedAt = clock.now();
    const bool repeatDue =
        !lastSnapshotYieldDate || observedAt - *lastSnapshotYieldDate >= snapshotRepeatInterval;
    const auto moveDatesOn = [&] {
        if (repeatDue) {
            correlation.restamp(lastWholeDate, observedAt);
            lastWholeDate = observedAt;
        }
    };
    if (changes && wholeSourceCorrelations >= 2) {
        auto records = std::exchange(secondPass, *changes);
        records.insert(records.end(), std::make_move_iterator(changes->begin()),
                       std::make_move_iterator(changes->end()));
        moveDatesOn();
        if (!records.empty()) {
            adopt(correlation.correlate(uniqueInDeviceOrder(std::move(records)), observedAt));
        }
        correlatedDevices = devices;
        correlationsOfDevices = 1;
    } else if (!changes && correlationsOfDevices >= 2 && devices == correlatedDevices) {
        moveDatesOn();
    } else {
        if (changes) {
            ++wholeSourceCorrelations;
            secondPass = std::move(*changes);
        }
        adopt(correlation.correlate(devices, observedAt));
        correlationsOfDevices = devices == correlatedDevices ? correlationsOfDevices + 1 : 1;
        correlatedDevices = devices;
        lastWholeDate = observedAt;
    }
    reportSaturatedStations();
    const auto materialSignature = static_cast<int64_t>(signature);
    const bool changed = !lastMaterialSignature || *lastMaterialSignature != materialSignature;
    if (changed || repeatDue) {
        sink(ProfinetDiscoveryEvent::snapshotUpdated(devices, correlation.stations()));
        lastMaterialSignature = materialSignature;
        lastSnapshotYieldDate = observedAt;
    }
}

void ProfinetDiscoveryEventCoalescer::adopt(
    ProfinetStationCorrelator::SharedCorrelation correlated) {
    for (const auto& station : correlated.replaced) {
        signature -= stationSignature(*station);
        if (ProfinetStationCorrelator::isSaturated(*station)) {
            --saturatedStations;
        }
    }
    for (const auto& station : correlated.made) {
        signature += stationSignature(*station);
        if (ProfinetStationCorrelator::isSaturated(*station)) {
            ++saturatedStations;
            saturatedInterfaceName = station->interfaceName;
        }
    }
}

std::vector<ProfinetDCPDevice>
ProfinetDiscoveryEventCoalescer::uniqueInDeviceOrder(std::vector<ProfinetDCPDevice> records) {
    // A record changed in two flushes in a row is there twice, the newer one last: keep that.
    std::stable_sort(records.begin(), records.end(), [](const auto& left, const auto& right) {
        return std::tie(left.interfaceName, left.macAddress) <
               std::tie(right.interfaceName, right.macAddress);
    });
    std::vector<ProfinetDCPDevice> unique;
    unique.reserve(records.size());
    for (auto& record : records) {
        if (!unique.empty() && unique.back().interfaceName == record.interfaceName &&
            unique.back().macAddress == record.macAddress) {
            unique.back() = std::move(record);
        } else {
            unique.push_back(std::move(record));
        }
    }
    sortDevices(unique);
    return unique;
}

void ProfinetDiscoveryEventCoalescer::reportSaturatedStations() {
    if (saturatedStations <= reportedSaturatedStations) {
        return;
    }
    reportedSaturatedStations = saturatedStations;
    sink(ProfinetDiscoveryEvent::diagnosticsUpdated(ProfinetDiscoveryDiagnostics{
        saturatedInterfaceName,
        ProfinetDiscoveryPhase::listening,
        {saturatedInterfaceName + ": " + std::to_string(saturatedStations) +
         " station(s) hold the most sightings a station keeps (" +
         std::to_string(ProfinetStationCorrelator::maximumObservationsPerStation) + " MACs, " +
         std::to_string(ProfinetStationCorrelator::maximumPortsPerStation) +
         " LLDP ports); further ones are not kept. Something may be sending from random MAC "
         "addresses."},
        std::nullopt}));
}

namespace {

/// splitmix64's finalizer: spreads a combined hash over all 64 bits before it is summed.
std::uint64_t spread(std::uint64_t value) {
    value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ULL;
    value = (value ^ (value >> 27)) * 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

} // namespace

int64_t
ProfinetDiscoveryEventCoalescer::materialSignature(const SharedRecords<ProfinetStation>& stations) {
    std::uint64_t signature = 0;
    for (const auto& station : stations) {
        signature += stationSignature(station);
    }
    return static_cast<int64_t>(signature);
}

int64_t
ProfinetDiscoveryEventCoalescer::materialSignature(const std::vector<ProfinetStation>& stations) {
    std::uint64_t signature = 0;
    for (const auto& station : stations) {
        signature += stationSignature(station);
    }
    return static_cast<int64_t>(signature);
}

uint64_t ProfinetDiscoveryEventCoalescer::stationSignature(const ProfinetStation& station) {
    // The well-mixed hashes of the stations, and inside each of its ports and observations,
    // are summed: a sum does not depend on the order, so nothing is sorted or copied, and a
    // flush pays a few hashes per changed station.
    Hasher hasher;
    hasher.combineAll(station.id, station.interfaceName, station.displayName, station.deviceType,
                      station.vendorName, station.vendorID, station.deviceID,
                      station.deviceInstance, station.aliasName, station.orderNumber,
                      station.serialNumber, station.hardwareVersion, station.firmwareVersion);
    // An absent identity feeds like six absent fields.
    const auto& identity = station.interfaceIdentity;
    const auto fromIdentity = [&](auto member) {
        return identity ? std::optional((*identity).*member) : std::nullopt;
    };
    hasher.combineAll(fromIdentity(&ProfinetInterfaceIdentity::macAddress),
                      fromIdentity(&ProfinetInterfaceIdentity::stationName),
                      fromIdentity(&ProfinetInterfaceIdentity::ipAddress),
                      fromIdentity(&ProfinetInterfaceIdentity::subnetMask),
                      fromIdentity(&ProfinetInterfaceIdentity::gateway),
                      fromIdentity(&ProfinetInterfaceIdentity::vlanID));
    std::uint64_t ports = 0;
    for (const auto& port : station.ports) {
        ports +=
            spread(Hasher()
                       .combineAll(port.macAddress, port.portID, port.chassisID, port.systemName,
                                   port.managementAddress, port.ttl, port.vlanID)
                       .finalize());
    }
    std::uint64_t observations = 0;
    for (const auto& observation : station.observations) {
        observations += spread(Hasher()
                                   .combineAll(observation.interfaceName, observation.source,
                                               observation.sourceMAC, observation.ipAddress,
                                               observation.stationName, observation.vlanID)
                                   .finalize());
    }
    hasher.combineAll(ports, observations);
    return spread(hasher.finalize());
}

} // namespace profinet
