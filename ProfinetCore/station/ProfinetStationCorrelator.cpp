#include "station/ProfinetStationCorrelator.hpp"

#include "model/ProfinetDCPDevicePresentation.hpp"
#include "station/ProfinetStationIndex.hpp"
#include "station/ProfinetStationMatchKeys.hpp"
#include "text/L10n.hpp"
#include "text/Text.hpp"

#include <algorithm>
#include <bit>
#include <numeric>
#include <type_traits>
#include <unordered_map>

namespace profinet::ProfinetStationCorrelator {

namespace {

using Source = ProfinetDCPDiscoverySource;

/// Stable merge of the ordered ranges [first, middle) and [middle, last) into `output`. A short
/// range is merged into a long one by binary search, so that a few new stations cost a few
/// comparisons each rather than one per station of the long range.
template <class Iterator, class Output, class Before>
void mergeRuns(Iterator first, Iterator middle, Iterator last, Output output, Before before) {
    const auto leftSize = std::size_t(middle - first);
    const auto rightSize = std::size_t(last - middle);
    const auto searchCost = [](std::size_t few, std::size_t many) {
        return few * std::size_t(std::bit_width(many) + 1);
    };
    if (searchCost(rightSize, leftSize) < leftSize + rightSize) {
        // Each element of the right run goes after every equal element of the left one.
        auto left = first;
        for (auto element = middle; element != last; ++element) {
            const auto place = std::upper_bound(left, middle, *element, before);
            output = std::copy(left, place, output);
            *output++ = *element;
            left = place;
        }
        std::copy(left, middle, output);
    } else if (searchCost(leftSize, rightSize) < leftSize + rightSize) {
        // Each element of the left run goes before every equal element of the right one.
        auto right = middle;
        for (auto element = first; element != middle; ++element) {
            const auto place = std::lower_bound(right, last, *element, before);
            output = std::copy(right, place, output);
            *output++ = *element;
            right = place;
        }
        std::copy(right, last, output);
    } else {
        std::merge(first, middle, middle, last, output, before);
    }
}

/// Sets `target` to `value` when the device has one; true when that changed it.
template <class T> bool takeIfPresent(std::optional<T>& target, const std::optional<T>& value) {
    if (!value || target == value) {
        return false;
    }
    target = value;
    return true;
}

/// The values of one sighting that a merge compares and copies, worked out once.
struct Sighting {
    const ProfinetDCPDevice& device;
    Source source;
    /// The device's MAC lower-cased, as every record built from it stores it.
    std::string macAddress;
    std::optional<std::string> stationName;
    std::optional<std::string> vendorName;
};

/// Whether a port has the identity (MAC, "-", port ID or "port") of the port that `sighting`
/// would make, compared without building either text.
bool hasPortID(const ProfinetPort& port, const Sighting& sighting) {
    const auto portText = [](const std::optional<std::string>& portID) {
        return portID ? std::string_view(*portID) : std::string_view("port");
    };
    const std::string_view mac = port.macAddress;
    const std::string_view id = portText(port.portID);
    const std::string_view otherMAC = sighting.macAddress;
    const std::string_view otherID = portText(sighting.device.lldpPortID);
    if (mac.size() + id.size() != otherMAC.size() + otherID.size()) {
        return false;
    }
    if (mac == otherMAC) {
        return id == otherID;
    }
    // Rare: the joining hyphen of one may stand where the other has a hyphen of its own.
    return std::string(mac) + "-" + std::string(id) ==
           std::string(otherMAC) + "-" + std::string(otherID);
}

/// merge for the correlator's own passes: the same result, but a record that the sighting
/// leaves unchanged only has its date refreshed (no new texts), and the answer says whether
/// anything the correlator looks stations up by changed (addresses, names, MACs, identity,
/// serial number, product), so that the index is only updated then.
bool mergeSighting(const Sighting& sighting, ProfinetStation& station, bool isDCPSighting,
                   Date observedAt) {
    const ProfinetDCPDevice& device = sighting.device;
    bool keysChanged = false;
    station.lastSeen = observedAt;
    station.sourceLastSeen[sighting.source] = observedAt;

    // One observation per source and MAC: a newer sighting replaces the older in place.
    const auto sameSighting = std::ranges::find_if(station.observations, [&](const auto& old) {
        return old.source == sighting.source && old.sourceMAC == sighting.macAddress;
    });
    if (sameSighting == station.observations.end()) {
        if (station.observations.size() < maximumObservationsPerStation) {
            station.observations.push_back(makeObservation(device, sighting.source, observedAt));
            keysChanged = true;
        }
    } else if (sameSighting->interfaceName == device.interfaceName &&
               sameSighting->ipAddress == device.ipAddress &&
               sameSighting->stationName == sighting.stationName &&
               sameSighting->vlanID == device.vlanID) {
        sameSighting->observedAt = observedAt;
    } else {
        keysChanged |= sameSighting->ipAddress != device.ipAddress ||
                       sameSighting->stationName != sighting.stationName;
        *sameSighting = makeObservation(device, sighting.source, observedAt);
    }

    if (isDCPSighting) {
        auto& identity = station.interfaceIdentity;
        if (identity && identity->macAddress == sighting.macAddress &&
            identity->stationName == device.dcpDeviceName &&
            identity->ipAddress == device.ipAddress && identity->subnetMask == device.subnetMask &&
            identity->gateway == device.gateway && identity->vlanID == device.vlanID) {
            identity->verifiedAt = observedAt;
        } else {
            keysChanged |= !identity || identity->macAddress != sighting.macAddress ||
                           identity->ipAddress != device.ipAddress ||
                           identity->stationName != device.dcpDeviceName;
            identity = makeInterfaceIdentity(device, observedAt);
        }
    }
    if (sighting.source == Source::lldp) {
        const auto samePort = std::ranges::find_if(
            station.ports, [&](const auto& old) { return hasPortID(old, sighting); });
        if (samePort == station.ports.end()) {
            if (station.ports.size() < maximumPortsPerStation) {
                station.ports.push_back(makePort(device, observedAt));
                keysChanged = true;
            }
        } else if (samePort->macAddress == sighting.macAddress &&
                   samePort->portID == device.lldpPortID &&
                   samePort->chassisID == device.lldpChassisID &&
                   samePort->systemName == device.lldpSystemName &&
                   samePort->managementAddress == device.lldpManagementAddress &&
                   samePort->ttl == device.lldpTTL && samePort->vlanID == device.vlanID) {
            samePort->lastSeen = observedAt;
        } else {
            keysChanged |= samePort->macAddress != sighting.macAddress ||
                           samePort->managementAddress != device.lldpManagementAddress ||
                           samePort->systemName != device.lldpSystemName;
            *samePort = makePort(device, observedAt);
        }
    }

    if (sighting.stationName && station.displayName != *sighting.stationName) {
        station.displayName = *sighting.stationName;
    }
    // An absent value never erases a known one: each source reports only part of the facts.
    keysChanged |= takeIfPresent(station.deviceType, device.deviceType);
    takeIfPresent(station.vendorName, sighting.vendorName);
    keysChanged |= takeIfPresent(station.vendorID, device.vendorID);
    keysChanged |= takeIfPresent(station.deviceID, device.deviceID);
    takeIfPresent(station.deviceInstance, device.deviceInstance);
    takeIfPresent(station.aliasName, device.aliasName);
    keysChanged |= takeIfPresent(station.orderNumber, device.orderNumber);
    keysChanged |= takeIfPresent(station.serialNumber, device.serialNumber);
    takeIfPresent(station.hardwareVersion, device.hardwareVersion);
    takeIfPresent(station.firmwareVersion, device.firmwareVersion);
    return keysChanged;
}

/// Works the passes over one working list, keeping the index in step with every change.
class Correlation {
public:
    Correlation(StationWorkingList& stations, ProfinetStationIndex& index, Date observedAt)
        : stations(stations), index(index), observedAt(observedAt),
          evidenceTexts(ProfinetStationMatchKeys::EvidenceTexts::current()) {}

    void dcpIdentify(const ProfinetDCPDevice& device) {
        if (const auto position = index.identityMatch(device.interfaceName, device.macAddress)) {
            mergeInto(*position,
                      sighting(device, Source::dcpIdentify, device.profinetStationName()), true);
            return;
        }
        auto stationName = device.profinetStationName();
        const auto keys = ProfinetStationMatchKeys::deviceKeys(device, stationName);
        const auto best = index.bestMatch(keys, device.interfaceName, true, dcpMatchThreshold);
        if (!best) {
            append(makeStation(device, Source::dcpIdentify, true, observedAt));
            return;
        }
        mergeWithEvidence(*best, sighting(device, Source::dcpIdentify, std::move(stationName)),
                          keys, true);
    }

    void lldp(const ProfinetDCPDevice& device) {
        auto stationName = device.profinetStationName();
        const auto keys = ProfinetStationMatchKeys::deviceKeys(device, stationName);
        const auto best = index.bestMatch(keys, device.interfaceName, false, lldpMatchThreshold);
        if (!best) {
            // The port is already part of a station: a weak match must not split it off.
            if (!index.hasPortMAC(device.interfaceName, device.macAddress)) {
                append(makeStation(device, Source::lldp, false, observedAt));
            }
            return;
        }
        mergeWithEvidence(*best, sighting(device, Source::lldp, std::move(stationName)), keys,
                          false);
    }

    /// ARP-only and routed-only sightings join by MAC, else by their only address match.
    void addressSighting(const ProfinetDCPDevice& device, Source source) {
        const bool isARP = source == Source::arp;
        auto position = isARP ? index.identityMatch(device.interfaceName, device.macAddress)
                              : index.sightingMatch(device.interfaceName, device.macAddress);
        if (!position && device.ipAddress) {
            position = isARP
                           ? index.onlyIdentityAddressMatch(device.interfaceName, *device.ipAddress)
                           : index.onlyPrimaryAddressMatch(device.interfaceName, *device.ipAddress);
        }
        if (position) {
            mergeInto(*position, sighting(device, source, device.profinetStationName()), false);
            return;
        }
        if (!index.hasStationID(stationID(device, toString(source)))) {
            append(makeStation(device, source, false, observedAt));
        }
    }

private:
    Sighting sighting(const ProfinetDCPDevice& device, Source source,
                      std::optional<std::string> stationName) {
        return {device, source, text::lowercased(device.macAddress), std::move(stationName),
                vendorNameOf(device)};
    }

    void mergeInto(StationPosition position, const Sighting& sighting, bool isDCPSighting) {
        index.willChange(position);
        if (mergeSighting(sighting, stations.writable(position), isDCPSighting, observedAt)) {
            index.changed(position);
        }
    }

    void mergeWithEvidence(StationPosition position, const Sighting& sighting,
                           const ProfinetStationMatchKeys::DeviceKeys& keys, bool isDCPSighting) {
        // The evidence describes the station as it was scored, before this merge.
        const auto evidence = ProfinetStationMatchKeys::pendingEvidence(
            keys, ProfinetStationMatchKeys::matches(keys, stations[position]), evidenceTexts);
        mergeInto(position, sighting, isDCPSighting);
        // As addEvidence, writing out only the details of items the station lacks.
        ProfinetStation& station = stations.writable(position);
        const std::size_t existing = station.evidence.size();
        for (const auto& item : evidence) {
            const auto end = station.evidence.begin() + std::ptrdiff_t(existing);
            if (station.evidence.size() < maximumEvidencePerStation &&
                std::none_of(station.evidence.begin(), end,
                             [&](const auto& old) { return item.matches(old); })) {
                station.evidence.push_back(item.make());
            }
        }
    }

    /// The device's vendor name, remembered per vendor ID and MAC block: it depends on nothing
    /// else for a canonical MAC (the registry's longest block is 36 bits), and looking it up
    /// costs more than the rest of a merge.
    std::optional<std::string> vendorNameOf(const ProfinetDCPDevice& device) {
        const auto mac = ProfinetStationMatchKeys::canonicalMACValue(device.macAddress);
        if (!mac) {
            return vendorName(device);
        }
        const std::uint64_t key =
            (*mac >> 12) << 17 | (device.vendorID ? (1U << 16 | *device.vendorID) : 0U);
        const auto [entry, isNew] = vendorNames.try_emplace(key);
        if (isNew) {
            entry->second = vendorName(device);
        }
        return entry->second;
    }

    void append(ProfinetStation station) {
        stations.push_back(std::move(station));
        index.appended();
    }

    StationWorkingList& stations;
    ProfinetStationIndex& index;
    Date observedAt;
    ProfinetStationMatchKeys::EvidenceTexts evidenceTexts;
    std::unordered_map<std::uint64_t, std::optional<std::string>> vendorNames;
};

} // namespace

bool isSaturated(const ProfinetStation& station) {
    return station.observations.size() >= maximumObservationsPerStation ||
           station.ports.size() >= maximumPortsPerStation;
}

ProfinetObservation makeObservation(const ProfinetDCPDevice& device, Source source,
                                    Date observedAt) {
    return {device.interfaceName,         source,        device.macAddress, device.ipAddress,
            device.profinetStationName(), device.vlanID, observedAt};
}

ProfinetInterfaceIdentity makeInterfaceIdentity(const ProfinetDCPDevice& device, Date observedAt) {
    return {device.macAddress, device.dcpDeviceName, device.ipAddress, device.subnetMask,
            device.gateway,    device.vlanID,        observedAt};
}

ProfinetPort makePort(const ProfinetDCPDevice& device, Date observedAt) {
    return {device.macAddress,
            device.lldpPortID,
            device.lldpChassisID,
            device.lldpSystemName,
            device.lldpManagementAddress,
            device.lldpTTL,
            device.vlanID,
            observedAt};
}

ProfinetStation makeStation(const ProfinetDCPDevice& device, Source source, bool isDCPSighting,
                            Date observedAt) {
    ProfinetStation station;
    station.id = stationID(device, isDCPSighting ? "dcp" : toString(source));
    station.interfaceName = device.interfaceName;
    if (isDCPSighting) {
        station.interfaceIdentity = makeInterfaceIdentity(device, observedAt);
        station.evidence.push_back(
            {"dcp", L10n::format("DCP interface responded from %@", {device.macAddress}),
             ProfinetIdentityConfidence::confirmed});
    } else if (source == Source::routedIP) {
        station.evidence.push_back({"routed-ip",
                                    L10n::format("Device responded through routed IP scan at %@",
                                                 {device.ipAddress.value_or("unknown")}),
                                    ProfinetIdentityConfidence::probable});
    }
    if (source == Source::lldp) {
        station.ports.push_back(makePort(device, observedAt));
    }
    station.observations.push_back(makeObservation(device, source, observedAt));
    if (auto name = device.profinetStationName()) {
        station.displayName = std::move(*name);
    } else {
        station.displayName = device.deviceType.value_or(device.macAddress);
    }
    station.deviceType = device.deviceType;
    station.vendorName = vendorName(device);
    station.vendorID = device.vendorID;
    station.deviceID = device.deviceID;
    station.deviceInstance = device.deviceInstance;
    station.aliasName = device.aliasName;
    station.orderNumber = device.orderNumber;
    station.serialNumber = device.serialNumber;
    station.hardwareVersion = device.hardwareVersion;
    station.firmwareVersion = device.firmwareVersion;
    station.firstSeen = observedAt;
    station.lastSeen = observedAt;
    station.sourceLastSeen[source] = observedAt;
    return station;
}

void merge(const ProfinetDCPDevice& device, const ProfinetObservation& observation,
           ProfinetStation& station, bool isDCPSighting, Date observedAt) {
    station.lastSeen = observedAt;
    station.sourceLastSeen[observation.source] = observedAt;

    // One observation per source and MAC: a newer sighting replaces the older in place.
    const auto sameSighting = std::ranges::find_if(station.observations, [&](const auto& old) {
        return old.source == observation.source && old.sourceMAC == observation.sourceMAC;
    });
    if (sameSighting != station.observations.end()) {
        *sameSighting = observation;
    } else {
        station.observations.push_back(observation);
    }

    if (isDCPSighting) {
        station.interfaceIdentity = makeInterfaceIdentity(device, observedAt);
    }
    if (observation.source == Source::lldp) {
        ProfinetPort port = makePort(device, observedAt);
        const auto samePort = std::ranges::find_if(
            station.ports, [&, portID = port.id()](const auto& old) { return old.id() == portID; });
        if (samePort != station.ports.end()) {
            *samePort = std::move(port);
        } else {
            station.ports.push_back(std::move(port));
        }
    }

    if (auto name = device.profinetStationName()) {
        station.displayName = std::move(*name);
    }
    // An absent value never erases a known one: each source reports only part of the facts.
    takeIfPresent(station.deviceType, device.deviceType);
    takeIfPresent(station.vendorName, vendorName(device));
    takeIfPresent(station.vendorID, device.vendorID);
    takeIfPresent(station.deviceID, device.deviceID);
    takeIfPresent(station.deviceInstance, device.deviceInstance);
    takeIfPresent(station.aliasName, device.aliasName);
    takeIfPresent(station.orderNumber, device.orderNumber);
    takeIfPresent(station.serialNumber, device.serialNumber);
    takeIfPresent(station.hardwareVersion, device.hardwareVersion);
    takeIfPresent(station.firmwareVersion, device.firmwareVersion);
}

void addEvidence(ProfinetStation& station, const std::vector<ProfinetIdentityEvidence>& evidence) {
    const std::size_t existing = station.evidence.size();
    for (const auto& item : evidence) {
        const auto end = station.evidence.begin() + std::ptrdiff_t(existing);
        if (std::find(station.evidence.begin(), end, item) == end) {
            station.evidence.push_back(item);
        }
    }
}

namespace {

/// The final order of the list's positions (stations with an interface identity first, then by
/// display name), or nothing when that is the list's own order. The pair of positions
/// `index - 1` and `index` is compared unless `settled(index)` says both are known to be in
/// order already.
template <class List, class Settled>
std::optional<std::vector<std::uint32_t>> finalOrder(const List& stations, Settled settled) {
    const auto before = [&](std::uint32_t left, std::uint32_t right) {
        const ProfinetStation& first = stations[left];
        const ProfinetStation& second = stations[right];
        if (first.isConfigurationTargetVerified() != second.isConfigurationTargetVerified()) {
            return first.isConfigurationTargetVerified();
        }
        return text::naturallyBefore(first.displayName, second.displayName);
    };
    // The list mostly comes back in order (the previous pass sorted it, merges seldom rename a
    // station) with the new stations at its end, and a name comparison is costly. So: find the
    // runs already in order and merge them pairwise, a short run into a long one by binary
    // search. A run continues through equal names and the left run wins ties: stable.
    std::vector<std::size_t> runStarts{0};
    for (std::size_t index = 1; index < stations.size(); ++index) {
        if (!settled(index) && before(std::uint32_t(index), std::uint32_t(index - 1))) {
            runStarts.push_back(index);
        }
    }
    runStarts.push_back(stations.size());
    if (runStarts.size() <= 2) { // already in order: nothing to move
        return std::nullopt;
    }
    std::vector<std::uint32_t> order(stations.size());
    std::iota(order.begin(), order.end(), 0U);
    std::vector<std::uint32_t> merged(order.size());
    while (runStarts.size() > 2) {
        std::vector<std::size_t> mergedStarts{0};
        const std::size_t runs = runStarts.size() - 1;
        for (std::size_t run = 0; run < runs; run += 2) {
            const auto at = [&](std::size_t index) {
                return order.begin() + std::ptrdiff_t(index);
            };
            const std::size_t end = runStarts[std::min(run + 2, runs)];
            const auto output = merged.begin() + std::ptrdiff_t(runStarts[run]);
            if (run + 1 == runs) {
                std::copy(at(runStarts[run]), at(end), output);
            } else {
                mergeRuns(at(runStarts[run]), at(runStarts[run + 1]), at(end), output, before);
            }
            mergedStarts.push_back(end);
        }
        order.swap(merged);
        runStarts = std::move(mergedStarts);
    }
    return order;
}

constexpr auto compareEveryPair = [](std::size_t) { return false; };

/// Runs the passes of a correlation over the working list and its index.
/// `Devices` reads like a vector of devices (a span, or shared records).
template <class Devices>
void correlateInto(StationWorkingList& stations, ProfinetStationIndex& stationIndex,
                   const Devices& devices, Date observedAt) {
    Correlation correlation(stations, stationIndex, observedAt);
    // Each device's sources as bits, read once: the passes test them again and again.
    const auto bit = [](Source source) { return 1U << unsigned(source); };
    std::vector<unsigned> sources(devices.size(), 0);
    for (std::size_t index = 0; index < devices.size(); ++index) {
        for (const Source source : devices[index].discoverySources) {
            sources[index] |= bit(source);
        }
    }
    const auto each = [&](auto condition, auto pass) {
        for (std::size_t index = 0; index < devices.size(); ++index) {
            if (condition(sources[index])) {
                pass(devices[index]);
            }
        }
    };
    // Pass order matters: DCP answers establish identities that LLDP ports and address
    // sightings are then matched against.
    each([&](unsigned seen) { return (seen & bit(Source::dcpIdentify)) != 0; },
         [&](const auto& device) { correlation.dcpIdentify(device); });
    each([&](unsigned seen) { return (seen & bit(Source::lldp)) != 0; },
         [&](const auto& device) { correlation.lldp(device); });
    each([&](unsigned seen) { return seen == bit(Source::arp); },
         [&](const auto& device) { correlation.addressSighting(device, Source::arp); });
    each(
        [&](unsigned seen) {
            return (seen & bit(Source::routedIP)) != 0 &&
                   (seen & (bit(Source::dcpIdentify) | bit(Source::lldp))) == 0;
        },
        [&](const auto& device) { correlation.addressSighting(device, Source::routedIP); });
}

/// Moves the station's dates as `restamp` does; true when any moved.
bool restampStation(ProfinetStation& station, Date since, Date observedAt) {
    bool moved = false;
    forEachSightingDate(station, [&](Date& date) {
        if (date >= since && date != observedAt) {
            date = observedAt;
            moved = true;
        }
    });
    return moved;
}

/// Whether `restampStation` would move any date, without a copy.
bool hasDateToMove(const ProfinetStation& station, Date since, Date observedAt) {
    bool moves = false;
    forEachSightingDate(station, [&](Date date) {
        moves = moves || (date >= since && date != observedAt);
    });
    return moves;
}

} // namespace

void restamp(std::vector<ProfinetStation>& stations, Date since, Date observedAt) {
    for (auto& station : stations) {
        restampStation(station, since, observedAt);
    }
}

void sortStations(std::vector<ProfinetStation>& stations) {
    if (auto order = finalOrder(stations, compareEveryPair)) {
        std::vector<ProfinetStation> sorted;
        sorted.reserve(stations.size());
        for (const std::uint32_t index : *order) {
            sorted.push_back(std::move(stations[index]));
        }
        stations = std::move(sorted);
    }
}

std::vector<ProfinetStation> correlate(std::span<const ProfinetDCPDevice> devices,
                                       std::vector<ProfinetStation> previous, Date observedAt) {
    StationWorkingList stations(std::move(previous));
    if (!devices.empty()) {
        ProfinetStationIndex index(stations);
        correlateInto(stations, index, devices, observedAt);
    }
    const auto order = finalOrder(stations, compareEveryPair);
    return stations.takeValues(order ? &*order : nullptr);
}

struct IncrementalCorrelation::State {
    StationWorkingList stations{SharedRecords<ProfinetStation>{}};
    /// Made at the first correlation that needs it and kept while the positions stay.
    std::unique_ptr<ProfinetStationIndex> index;
    SharedRecords<ProfinetStation> current;
};

IncrementalCorrelation::IncrementalCorrelation() : state(std::make_unique<State>()) {}
IncrementalCorrelation::~IncrementalCorrelation() = default;

const SharedRecords<ProfinetStation>& IncrementalCorrelation::stations() const {
    return state->current;
}

SharedCorrelation IncrementalCorrelation::correlate(const SharedRecords<ProfinetDCPDevice>& devices,
                                                    Date observedAt) {
    StationWorkingList& stations = state->stations;
    if (!devices.empty()) {
        // Stations changed since the index was made are looked up beside its table; once they
        // are many, making it anew costs less than what they add to every lookup.
        constexpr std::size_t fewStaleStations = 64;
        if (state->index &&
            state->index->staleStationCount() > std::max(fewStaleStations, stations.size() / 8)) {
            state->index.reset();
        }
        if (!state->index) {
            state->index = std::make_unique<ProfinetStationIndex>(stations);
        }
        correlateInto(stations, *state->index, devices, observedAt);
    }
    // The list is in order from the last pass, so only the pairs next to a changed or added
    // station can be out of it.
    std::vector<bool> unchanged(stations.previousSize(), true);
    for (const std::size_t position : stations.changedSharedPositions()) {
        unchanged[position] = false;
    }
    const auto order = finalOrder(stations, [&](std::size_t position) {
        return position < unchanged.size() && unchanged[position] && unchanged[position - 1];
    });
    if (order) {
        state->index.reset(); // it finds stations by their positions
    }
    auto result = stations.finishSharedPass(order ? &*order : nullptr);
    state->current = result.stations;
    return {std::move(result.stations), std::move(result.replaced), std::move(result.made)};
}

void IncrementalCorrelation::restamp(Date since, Date observedAt) {
    StationWorkingList& stations = state->stations;
    bool moved = false;
    for (std::size_t position = 0; position < stations.previousSize(); ++position) {
        const auto& record = stations.sharedRecords()[position];
        if (hasDateToMove(*record, since, observedAt)) {
            auto copy = std::make_shared<ProfinetStation>(*record);
            restampStation(*copy, since, observedAt);
            stations.replaceDates(position, std::move(copy));
            moved = true;
        }
    }
    if (moved) {
        state->current = SharedRecords<ProfinetStation>::fromRecords(stations.sharedRecords());
    }
}

} // namespace profinet::ProfinetStationCorrelator
