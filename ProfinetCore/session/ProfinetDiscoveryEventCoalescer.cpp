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

void ProfinetDiscoveryEventCoalescer::submit(std::vector<ProfinetDCPDevice> devices) {
    submit(std::make_shared<const std::vector<ProfinetDCPDevice>>(std::move(devices)));
}

void ProfinetDiscoveryEventCoalescer::submit(ProfinetDeviceSnapshot devices) {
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
    if (!latestDevices || !*latestDevices) {
        latestDevices.reset();
        return;
    }
    const ProfinetDeviceSnapshot devices = std::exchange(latestDevices, std::nullopt).value();
    // Correlation runs at every flush with devices, also when no snapshot follows, so the
    // stations always reflect the newest devices. A collection correlated twice already (the
    // second pass lets sightings join stations the first one made) only moves the dates on:
    // correlating it again would change nothing else, at a cost proportional to the plant.
    // Likewise, of a collection whose changes are known, only the changes are correlated, after
    // the dates of everything else were moved on.
    const Date observedAt = clock.now();
    int64_t signature = 0;
    if (changes && wholeSourceCorrelations >= 2 && lastCorrelatedSignature) {
        auto records = std::exchange(secondPass, *changes);
        records.insert(records.end(), std::make_move_iterator(changes->begin()),
                       std::make_move_iterator(changes->end()));
        ProfinetStationCorrelator::restamp(correlatedStations, lastCorrelationDate, observedAt);
        if (records.empty()) {
            signature = *lastCorrelatedSignature;
        } else {
            correlatedStations = ProfinetStationCorrelator::correlate(
                uniqueInDeviceOrder(std::move(records)), std::move(correlatedStations),
                observedAt);
            reportSaturatedStations();
            signature = materialSignature(correlatedStations);
            lastCorrelatedSignature = signature;
        }
        correlatedDevices = devices;
        correlationsOfDevices = 1;
    } else if (!changes && devices == correlatedDevices && correlationsOfDevices >= 2 &&
               lastCorrelatedSignature) {
        ProfinetStationCorrelator::restamp(correlatedStations, lastCorrelationDate, observedAt);
        signature = *lastCorrelatedSignature;
    } else {
        if (changes) {
            ++wholeSourceCorrelations;
            secondPass = std::move(*changes);
        }
        correlatedStations =
            ProfinetStationCorrelator::correlate(*devices, std::move(correlatedStations), observedAt);
        correlationsOfDevices = devices == correlatedDevices ? correlationsOfDevices + 1 : 1;
        correlatedDevices = devices;
        reportSaturatedStations();
        signature = materialSignature(correlatedStations);
        lastCorrelatedSignature = signature;
    }
    lastCorrelationDate = observedAt;
    const Date now = clock.now();
    const bool changed = !lastMaterialSignature || *lastMaterialSignature != signature;
    const bool repeatDue =
        !lastSnapshotYieldDate || now - *lastSnapshotYieldDate >= snapshotRepeatInterval;
    if (changed || repeatDue) {
        sink(ProfinetDiscoveryEvent::snapshotUpdated(*devices, correlatedStations));
        lastMaterialSignature = signature;
        lastSnapshotYieldDate = now;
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
    const ProfinetStation* first = nullptr;
    std::size_t saturated = 0;
    for (const auto& station : correlatedStations) {
        if (ProfinetStationCorrelator::isSaturated(station)) {
            first = first != nullptr ? first : &station;
            ++saturated;
        }
    }
    if (saturated <= reportedSaturatedStations || first == nullptr) {
        return;
    }
    reportedSaturatedStations = saturated;
    sink(ProfinetDiscoveryEvent::diagnosticsUpdated(ProfinetDiscoveryDiagnostics{
        first->interfaceName,
        ProfinetDiscoveryPhase::listening,
        {first->interfaceName + ": " + std::to_string(saturated) +
         " station(s) hold the most sightings a station keeps (" +
         std::to_string(ProfinetStationCorrelator::maximumObservationsPerStation) +
         " MACs, " + std::to_string(ProfinetStationCorrelator::maximumPortsPerStation) +
         " LLDP ports); further ones are not kept. Something may be sending from random MAC "
         "addresses."},
        std::nullopt}));
}

int64_t
ProfinetDiscoveryEventCoalescer::materialSignature(const std::vector<ProfinetStation>& stations) {
    std::vector<const ProfinetStation*> ordered;
    ordered.reserve(stations.size());
    for (const auto& station : stations) {
        ordered.push_back(&station);
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* left, const auto* right) { return left->id < right->id; });

    Hasher hasher;
    for (const ProfinetStation* station : ordered) {
        hasher.combineAll(station->id, station->interfaceName, station->displayName,
                          station->deviceType, station->vendorName, station->vendorID,
                          station->deviceID, station->deviceInstance, station->aliasName,
                          station->orderNumber, station->serialNumber, station->hardwareVersion,
                          station->firmwareVersion);
        // An absent identity feeds like six absent fields.
        const auto& identity = station->interfaceIdentity;
        const auto fromIdentity = [&](auto member) {
            return identity ? std::optional((*identity).*member) : std::nullopt;
        };
        hasher.combineAll(fromIdentity(&ProfinetInterfaceIdentity::macAddress),
                          fromIdentity(&ProfinetInterfaceIdentity::stationName),
                          fromIdentity(&ProfinetInterfaceIdentity::ipAddress),
                          fromIdentity(&ProfinetInterfaceIdentity::subnetMask),
                          fromIdentity(&ProfinetInterfaceIdentity::gateway),
                          fromIdentity(&ProfinetInterfaceIdentity::vlanID));

        // Ports and observations are sorted by their key and then by every fed field, so that
        // their order inside the station never matters.
        const auto portKey = [](const ProfinetPort& port) {
            return std::tuple(port.id(), port.macAddress, port.portID, port.chassisID,
                              port.systemName, port.managementAddress, port.ttl, port.vlanID);
        };
        std::vector<decltype(portKey(std::declval<const ProfinetPort&>()))> ports;
        for (const auto& port : station->ports) {
            ports.push_back(portKey(port));
        }
        std::sort(ports.begin(), ports.end());
        for (const auto& port : ports) {
            std::apply([&](const auto&... fields) { hasher.combineAll(fields...); }, port);
        }

        const auto observationKey = [](const ProfinetObservation& observation) {
            const std::string source(toString(observation.source));
            return std::tuple(source + "|" + observation.sourceMAC, observation.interfaceName,
                              source, observation.sourceMAC, observation.ipAddress,
                              observation.stationName, observation.vlanID);
        };
        std::vector<decltype(observationKey(std::declval<const ProfinetObservation&>()))>
            observations;
        for (const auto& observation : station->observations) {
            observations.push_back(observationKey(observation));
        }
        std::sort(observations.begin(), observations.end());
        for (const auto& observation : observations) {
            // The sort key is not part of the signature; the fields after it are.
            std::apply([&](const auto&, const auto&... fields) { hasher.combineAll(fields...); },
                       observation);
        }
    }
    return static_cast<int64_t>(hasher.finalize());
}

} // namespace profinet
