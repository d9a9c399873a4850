#include "station/ProfinetStationIndex.hpp"

#include "station/ProfinetMACAddress.hpp"
#include "station/ProfinetStationMatchRules.hpp"
#include "text/Text.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <iterator>
#include <numeric>

namespace profinet {

namespace Keys = ProfinetStationMatchKeys;

namespace {

constexpr std::uint64_t largestMAC = (std::uint64_t(1) << 48) - 1;

/// What a key stands for; the scoring kinds exist twice, for all stations of an adapter and
/// for those without interface identity (the only candidates of a DCP answer).
enum class Kind : std::uint8_t {
    stationID,
    identityMAC,
    identityAddress,
    sightingMAC,
    primaryAddress,
    portMAC,
    address,
    name,
    serialNumber,
    portRange,
};

constexpr std::uint8_t withoutIdentityFamily = 0x80;

/// Port MACs are indexed by blocks of this many addresses, so that the ±12 window around a
/// device MAC takes at most three lookups. A block never straddles an OUI boundary.
constexpr std::uint64_t portRangeBlock = 16;

/// Keys are built in two steps: a hash of the compared value (lower-cased, trimmed or
/// normalized as the rule compares it), then that combined with kind and adapter. A value
/// compared under several kinds is hashed once.
using ValueHash = std::uint64_t;

constexpr std::uint64_t hashSeed = 0x243F6A8885A308D3ULL;

ValueHash exactValue(std::string_view text) {
    return Keys::hashText(hashSeed, text);
}
ValueHash asciiLowercasedValue(std::string_view text) {
    return Keys::hashText(hashSeed, text, true);
}
ValueHash trimmedValue(std::string_view text) {
    return Keys::hashTrimmed(hashSeed, text);
}
ValueHash normalizedValue(std::string_view text) {
    return Keys::hashNormalized(hashSeed, text);
}
ValueHash numberValue(std::uint64_t value) {
    return (hashSeed ^ value) * 0x9E3779B97F4A7C15ULL;
}

std::uint64_t adapterHash(std::string_view adapter) {
    return exactValue(adapter);
}

/// The key of a value under a kind on an adapter, with a final mix so that nearby values
/// spread over the table.
std::uint64_t makeKey(Kind kind, std::uint64_t adapter, ValueHash value,
                      bool withoutIdentity = false) {
    const std::uint8_t tag =
        std::uint8_t(std::uint8_t(kind) | (withoutIdentity ? withoutIdentityFamily : 0));
    std::uint64_t key = (adapter ^ tag) * 0x9E3779B97F4A7C15ULL;
    key = (key ^ (key >> 29) ^ value) * 0xbf58476d1ce4e5b9ULL;
    key = (key ^ (key >> 27)) * 0x94d049bb133111ebULL;
    return key ^ (key >> 31);
}

/// Hashes of the texts of one station, each text hashed once however often it recurs (the
/// station name in every observation and port, the interface MAC in its DCP observation).
template <ValueHash (*hashOf)(std::string_view)> class ValueCache {
public:
    ValueHash operator()(std::string_view raw) {
        for (std::size_t index = 0; index < count; ++index) {
            if (seen[index].first == raw) {
                return seen[index].second;
            }
        }
        const ValueHash hash = hashOf(raw);
        if (count < seen.size()) {
            seen[count++] = {raw, hash};
        }
        return hash;
    }

private:
    std::array<std::pair<std::string_view, ValueHash>, 8> seen{};
    std::size_t count = 0;
};

template <class T> void sortUnique(std::vector<T>& values) {
    // Short lists (the keys of a typical station): insertion sort beats the general sort. A
    // station with hundreds of sightings (a large switch, or a flood of forged ones) would make
    // it quadratic.
    constexpr std::size_t longestInsertionSort = 32;
    if (values.size() > longestInsertionSort) {
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        return;
    }
    for (std::size_t index = 1; index < values.size(); ++index) {
        const T value = values[index];
        std::size_t place = index;
        for (; place > 0 && value < values[place - 1]; --place) {
            values[place] = values[place - 1];
        }
        values[place] = value;
    }
    values.erase(std::unique(values.begin(), values.end()), values.end());
}

/// The hash of the first address the station reports, trimmed (its primaryIPAddress).
std::optional<ValueHash> primaryAddressValue(const ProfinetStation& station) {
    const auto usable = [](const std::optional<std::string>& address) {
        return address && !Keys::normalizesToEmpty(*address);
    };
    if (station.interfaceIdentity && usable(station.interfaceIdentity->ipAddress)) {
        return trimmedValue(*station.interfaceIdentity->ipAddress);
    }
    for (const auto& observation : station.observations) {
        if (usable(observation.ipAddress)) {
            return trimmedValue(*observation.ipAddress);
        }
    }
    for (const auto& port : station.ports) {
        if (usable(port.managementAddress)) {
            return trimmedValue(*port.managementAddress);
        }
    }
    return std::nullopt;
}

/// Keeps the best two candidates: higher score first, equal scores in list order.
class TopTwo {
public:
    void consider(int score, StationPosition position) {
        const ProfinetStationIndex::Candidate candidate{score, position};
        const auto before = [](const auto& left, const auto& right) {
            return left.score != right.score ? left.score > right.score
                                             : left.position < right.position;
        };
        best.insert(std::ranges::upper_bound(best, candidate, before), candidate);
        if (best.size() > 2) {
            best.pop_back();
        }
    }
    const std::vector<ProfinetStationIndex::Candidate>& view() const { return best; }

private:
    std::vector<ProfinetStationIndex::Candidate> best;
};

} // namespace

// --- PositionList -----------------------------------------------------------------------------

void PositionList::insert(StationPosition position) {
    // Appended stations have the highest position, so this is the common case.
    if (positions.empty() || positions.back() < position) {
        positions.push_back(position);
        return;
    }
    const auto place = std::ranges::lower_bound(positions, position);
    if (*place != position) {
        positions.insert(place, position);
    }
}

void PositionList::erase(StationPosition position) {
    const auto place = std::ranges::lower_bound(positions, position);
    if (place != positions.end() && *place == position) {
        positions.erase(place);
    }
}

// --- Building and keeping up to date ------------------------------------------------------------

ProfinetStationIndex::ProfinetStationIndex(const StationWorkingList& stations)
    : stations(stations), rekeyed(stations.size(), 0) {
    entryKeys.reserve(stations.size() * 16);
    entryStarts.reserve(stations.size() + 1);
    productGroups.reserve(stations.size());
    std::vector<Key> keys;
    for (std::size_t position = 0; position < stations.size(); ++position) {
        collectKeys(stations[position], keys);
        entryStarts.push_back(std::uint32_t(entryKeys.size()));
        entryKeys.insert(entryKeys.end(), keys.begin(), keys.end());
        addToProductGroup(StationPosition(position), stations[position]);
        describe(StationPosition(position), stations[position]);
    }
    entryStarts.push_back(std::uint32_t(entryKeys.size()));

    // A table sorted by the top bits of the keys (a counting sort: two passes, no probing),
    // about one key per bucket. Stable, so the entries of one key stay in position order.
    const int bits = std::max(1, int(std::bit_width(entryKeys.size())));
    bucketShift = 64 - bits;
    bucketStarts.assign((std::size_t(1) << bits) + 1, 0);
    for (const Key key : entryKeys) {
        ++bucketStarts[(key >> bucketShift) + 1];
    }
    std::partial_sum(bucketStarts.begin(), bucketStarts.end(), bucketStarts.begin());
    std::vector<std::uint32_t> fill(bucketStarts.begin(), bucketStarts.end() - 1);
    tableKeys.resize(entryKeys.size());
    tablePositions.resize(entryKeys.size());
    for (std::size_t position = 0; position < stations.size(); ++position) {
        for (std::uint32_t entry = entryStarts[position]; entry < entryStarts[position + 1];
             ++entry) {
            const std::uint32_t slot = fill[entryKeys[entry] >> bucketShift]++;
            tableKeys[slot] = entryKeys[entry];
            tablePositions[slot] = StationPosition(position);
        }
    }
}

void ProfinetStationIndex::collectKeys(const ProfinetStation& station,
                                       std::vector<Key>& keys) const {
    keys.clear();
    const std::uint64_t adapter = adapterHash(station.interfaceName);
    ValueCache<asciiLowercasedValue> macValue;
    keys.push_back(makeKey(Kind::stationID, 0, exactValue(station.id)));
    if (const auto& identity = station.interfaceIdentity) {
        const ValueHash mac = macValue(identity->macAddress);
        keys.push_back(makeKey(Kind::identityMAC, adapter, mac));
        keys.push_back(makeKey(Kind::sightingMAC, adapter, mac));
        if (identity->ipAddress) {
            keys.push_back(
                makeKey(Kind::identityAddress, adapter, exactValue(*identity->ipAddress)));
        }
    }
    for (const auto& observation : station.observations) {
        keys.push_back(makeKey(Kind::sightingMAC, adapter, macValue(observation.sourceMAC)));
    }
    if (const auto primary = primaryAddressValue(station)) {
        keys.push_back(makeKey(Kind::primaryAddress, adapter, *primary));
    }
    for (const auto& port : station.ports) {
        keys.push_back(makeKey(Kind::portMAC, adapter, macValue(port.macAddress)));
    }

    // What the scorer compares, under the keys of all stations and, for stations without
    // identity, also under those of the DCP candidates.
    ValueCache<normalizedValue> normalized;
    const auto add = [&](Kind kind, ValueHash value) {
        keys.push_back(makeKey(kind, adapter, value));
        if (!station.interfaceIdentity) {
            keys.push_back(makeKey(kind, adapter, value, true));
        }
    };
    const auto addText = [&](Kind kind, const std::optional<std::string>& raw) {
        if (raw) {
            add(kind, normalized(*raw));
        }
    };
    // A device's station name and serial number are never empty, so empty ones never match.
    const auto addNonEmptyText = [&](Kind kind, const std::optional<std::string>& raw) {
        if (raw && !Keys::normalizesToEmpty(*raw)) {
            add(kind, normalized(*raw));
        }
    };
    for (const auto& port : station.ports) {
        addText(Kind::address, port.managementAddress);
        addNonEmptyText(Kind::name, port.systemName);
        if (const auto value = Keys::rangePortMACValue(port.macAddress)) {
            add(Kind::portRange, numberValue(*value / portRangeBlock));
        }
    }
    for (const auto& observation : station.observations) {
        addText(Kind::address, observation.ipAddress);
        addNonEmptyText(Kind::name, observation.stationName);
    }
    if (station.interfaceIdentity) {
        addText(Kind::address, station.interfaceIdentity->ipAddress);
        addNonEmptyText(Kind::name, station.interfaceIdentity->stationName);
    }
    addNonEmptyText(Kind::serialNumber, station.serialNumber);
    sortUnique(keys);
}

namespace {

/// The station's product values as the group key holds them, compared without building them.
bool isInProductGroup(const Keys::ProductKey& key, const ProfinetStation& station) {
    const auto same = [](const std::optional<std::string>& value,
                         const std::optional<std::string>& raw) {
        const bool present = raw && !Keys::normalizesToEmpty(*raw);
        return value ? present && Keys::normalizesTo(*raw, *value) : !present;
    };
    const std::optional<std::uint32_t> vendorDevice =
        station.vendorID && station.deviceID
            ? std::optional(std::uint32_t(*station.vendorID) << 16 | *station.deviceID)
            : std::nullopt;
    return key.vendorDevice == vendorDevice && same(key.orderNumber, station.orderNumber) &&
           same(key.deviceType, station.deviceType);
}

/// A hash of the station's product values, or nothing when it has none.
std::optional<std::uint64_t> productHash(const ProfinetStation& station) {
    std::uint64_t hash = hashSeed;
    bool any = false;
    for (const auto* raw : {&station.orderNumber, &station.deviceType}) {
        if (*raw && !Keys::normalizesToEmpty(**raw)) {
            hash = Keys::hashNormalized(hash, **raw);
            any = true;
        } else {
            hash = (hash ^ 0xFF) * 0x9E3779B97F4A7C15ULL;
        }
    }
    if (station.vendorID && station.deviceID) {
        hash = (hash ^ (std::uint64_t(*station.vendorID) << 16 | *station.deviceID)) *
               0x9E3779B97F4A7C15ULL;
        any = true;
    }
    if (!any) {
        return std::nullopt;
    }
    return hash;
}

} // namespace

ProfinetStationIndex::AdapterProducts&
ProfinetStationIndex::productsOf(const std::string& interfaceName) {
    // Stations come adapter by adapter, mostly: remember the last one.
    if (lastProducts == nullptr || lastProductsAdapter != interfaceName) {
        lastProducts = &products[interfaceName];
        lastProductsAdapter = interfaceName;
    }
    return *lastProducts;
}

std::int32_t ProfinetStationIndex::productGroup(const ProfinetStation& station) {
    const auto hash = productHash(station);
    if (!hash) {
        return noProductGroup;
    }
    AdapterProducts& adapterProducts = productsOf(station.interfaceName);
    std::vector<std::size_t>& sameHash = adapterProducts.groupsByHash[*hash];
    for (const std::size_t index : sameHash) {
        if (isInProductGroup(adapterProducts.groups[index].key, station)) {
            return std::int32_t(index);
        }
    }
    const std::size_t index = adapterProducts.groups.size();
    const Keys::ProductKey key = Keys::productKey(station);
    adapterProducts.groups.push_back({key, {}, {}});
    sameHash.push_back(index);
    if (key.orderNumber) {
        adapterProducts.byOrderNumber[*key.orderNumber].push_back(index);
    }
    if (key.deviceType) {
        adapterProducts.byDeviceType[*key.deviceType].push_back(index);
    }
    if (key.vendorDevice) {
        adapterProducts.byVendorDevice[*key.vendorDevice].push_back(index);
    }
    return std::int32_t(index);
}

void ProfinetStationIndex::addToProductGroup(StationPosition position,
                                             const ProfinetStation& station) {
    if (productGroups.size() <= position) {
        productGroups.resize(position + 1, noProductGroup);
    }
    const std::int32_t index = productGroup(station);
    productGroups[position] = index;
    if (index == noProductGroup) {
        return;
    }
    ProductGroup& group = productsOf(station.interfaceName).groups[std::size_t(index)];
    group.stations.insert(position);
    if (!station.interfaceIdentity) {
        group.stationsWithoutIdentity.insert(position);
    }
}

std::uint32_t ProfinetStationIndex::adapterOrdinal(const std::string& interfaceName) {
    // Stations come adapter by adapter, mostly: remember the last one.
    if (lastOrdinalAdapter != interfaceName || adapterOrdinals.empty()) {
        lastOrdinal =
            adapterOrdinals.try_emplace(interfaceName, adapterOrdinals.size()).first->second;
        lastOrdinalAdapter = interfaceName;
    }
    return lastOrdinal;
}

void ProfinetStationIndex::describe(StationPosition position, const ProfinetStation& station) {
    if (positionAdapters.size() <= position) {
        positionAdapters.resize(position + 1);
        positionIdentified.resize(position + 1);
    }
    positionAdapters[position] = adapterOrdinal(station.interfaceName);
    positionIdentified[position] = station.interfaceIdentity ? 1 : 0;
}

void ProfinetStationIndex::appended() {
    const auto position = StationPosition(rekeyed.size());
    rekeyed.push_back(1);
    ++staleStations;
    std::vector<Key> keys;
    collectKeys(stations[position], keys);
    for (const Key key : keys) {
        addChangedKey(key, position);
    }
    currentKeys[position] = std::move(keys);
    addToProductGroup(position, stations[position]);
    describe(position, stations[position]);
}

void ProfinetStationIndex::willChange(StationPosition position) {
    identityBeforeChange = stations[position].interfaceIdentity.has_value();
}

void ProfinetStationIndex::changed(StationPosition position) {
    const ProfinetStation& station = stations[position];
    describe(position, station);
    std::vector<Key> keys;
    collectKeys(station, keys);
    if (rekeyed[position] == 0) {
        const auto first = entryKeys.begin() + std::ptrdiff_t(entryStarts[position]);
        const auto last = entryKeys.begin() + std::ptrdiff_t(entryStarts[position + 1]);
        if (!std::equal(first, last, keys.begin(), keys.end())) {
            // From now on the table's entries of this station are stale.
            rekeyed[position] = 1;
            ++staleStations;
            for (const Key key : keys) {
                addChangedKey(key, position);
            }
            currentKeys[position] = std::move(keys);
        }
    } else if (std::vector<Key>& old = currentKeys[position]; old != keys) {
        std::vector<Key> removed;
        std::vector<Key> added;
        std::ranges::set_difference(old, keys, std::back_inserter(removed));
        std::ranges::set_difference(keys, old, std::back_inserter(added));
        for (const Key key : removed) {
            changedKeys[key].erase(position);
        }
        for (const Key key : added) {
            addChangedKey(key, position);
        }
        old = std::move(keys);
    }

    // Product group: leave it, then join the current one (membership of the DCP candidates
    // ends when the station gains an identity).
    if (const std::int32_t oldGroup = productGroups[position]; oldGroup != noProductGroup) {
        ProductGroup& group = productsOf(station.interfaceName).groups[std::size_t(oldGroup)];
        if (isInProductGroup(group.key, station) &&
            identityBeforeChange == station.interfaceIdentity.has_value()) {
            return;
        }
        group.stations.erase(position);
        group.stationsWithoutIdentity.erase(position);
    } else if (!productHash(station)) {
        return;
    }
    addToProductGroup(position, station);
}

// --- Lookups ------------------------------------------------------------------------------------

template <class Visit> void ProfinetStationIndex::forEach(Key key, Visit&& visit) const {
    // The table's entries of the key that are still current, in position order...
    const std::size_t bucket = std::size_t(key >> bucketShift);
    std::uint32_t entry = bucketStarts[bucket];
    const std::uint32_t bucketEnd = bucketStarts[bucket + 1];
    const auto advance = [&] {
        while (entry < bucketEnd &&
               (tableKeys[entry] != key || rekeyed[tablePositions[entry]] != 0)) {
            ++entry;
        }
    };
    // ...merged with those of the stations added or changed since.
    const PositionList* later = nullptr;
    if (mayHaveChangedKey(key)) {
        if (const auto found = changedKeys.find(key); found != changedKeys.end()) {
            later = &found->second;
        }
    }
    auto next = later ? later->begin() : std::vector<StationPosition>::const_iterator{};
    const auto end = later ? later->end() : std::vector<StationPosition>::const_iterator{};
    advance();
    while (true) {
        StationPosition position = 0;
        if (entry < bucketEnd && (next == end || tablePositions[entry] < *next)) {
            position = tablePositions[entry++];
            advance();
        } else if (next != end) {
            position = *next++;
        } else {
            return;
        }
        if (!visit(position)) {
            return;
        }
    }
}

template <class Check>
std::optional<StationPosition> ProfinetStationIndex::firstMatch(Key key, Check&& check) const {
    std::optional<StationPosition> result;
    forEach(key, [&](StationPosition position) {
        if (check(stations[position])) {
            result = position;
            return false;
        }
        return true;
    });
    return result;
}

template <class Check>
std::optional<StationPosition> ProfinetStationIndex::onlyMatch(Key key, Check&& check) const {
    std::optional<StationPosition> result;
    int count = 0;
    forEach(key, [&](StationPosition position) {
        if (check(stations[position])) {
            result = position;
            ++count;
        }
        return count < 2;
    });
    return count == 1 ? result : std::nullopt;
}

std::optional<StationPosition>
ProfinetStationIndex::identityMatch(const std::string& interfaceName,
                                    std::string_view macAddress) const {
    using ProfinetStationMatchRules::sameMACAddress;
    return firstMatch(
        makeKey(Kind::identityMAC, adapterHash(interfaceName), asciiLowercasedValue(macAddress)),
        [&](const ProfinetStation& station) {
            return station.interfaceName == interfaceName && station.interfaceIdentity &&
                   sameMACAddress(station.interfaceIdentity->macAddress, macAddress);
        });
}

std::optional<StationPosition>
ProfinetStationIndex::sightingMatch(const std::string& interfaceName,
                                    std::string_view macAddress) const {
    using ProfinetStationMatchRules::sameMACAddress;
    return firstMatch(
        makeKey(Kind::sightingMAC, adapterHash(interfaceName), asciiLowercasedValue(macAddress)),
        [&](const ProfinetStation& station) {
            return station.interfaceName == interfaceName &&
                   ((station.interfaceIdentity &&
                     sameMACAddress(station.interfaceIdentity->macAddress, macAddress)) ||
                    std::ranges::any_of(station.observations, [&](const auto& observation) {
                        return sameMACAddress(observation.sourceMAC, macAddress);
                    }));
        });
}

std::optional<StationPosition>
ProfinetStationIndex::onlyIdentityAddressMatch(const std::string& interfaceName,
                                               const std::string& ipAddress) const {
    return onlyMatch(
        makeKey(Kind::identityAddress, adapterHash(interfaceName), exactValue(ipAddress)),
        [&](const ProfinetStation& station) {
            return station.interfaceName == interfaceName && station.interfaceIdentity &&
                   station.interfaceIdentity->ipAddress == ipAddress;
        });
}

std::optional<StationPosition>
ProfinetStationIndex::onlyPrimaryAddressMatch(const std::string& interfaceName,
                                              const std::string& ipAddress) const {
    return onlyMatch(
        makeKey(Kind::primaryAddress, adapterHash(interfaceName), exactValue(ipAddress)),
        [&](const ProfinetStation& station) {
            return station.interfaceName == interfaceName &&
                   station.primaryIPAddress() == ipAddress;
        });
}

bool ProfinetStationIndex::hasPortMAC(const std::string& interfaceName,
                                      std::string_view macAddress) const {
    using ProfinetStationMatchRules::sameMACAddress;
    return firstMatch(
               makeKey(Kind::portMAC, adapterHash(interfaceName), asciiLowercasedValue(macAddress)),
               [&](const ProfinetStation& station) {
                   return station.interfaceName == interfaceName &&
                          std::ranges::any_of(station.ports, [&](const auto& port) {
                              return sameMACAddress(port.macAddress, macAddress);
                          });
               })
        .has_value();
}

bool ProfinetStationIndex::hasStationID(const std::string& id) const {
    return firstMatch(makeKey(Kind::stationID, 0, exactValue(id)),
                      [&](const ProfinetStation& station) { return station.id == id; })
        .has_value();
}

std::optional<StationPosition> ProfinetStationIndex::bestMatch(const Keys::DeviceKeys& keys,
                                                               const std::string& adapter,
                                                               bool onlyWithoutIdentity,
                                                               int threshold) {
    const auto ordinal = adapterOrdinals.find(adapter);
    if (ordinal == adapterOrdinals.end()) {
        return std::nullopt; // no station on this adapter
    }
    const AdapterProducts* adapterProducts = nullptr;
    if (const auto entry = products.find(adapter); entry != products.end()) {
        adapterProducts = &entry->second;
    }

    // Stations found by a value of their own: address, name, serial number, port MAC. Which
    // lookups found a station bounds its score from above (a hit may be another value with
    // the same hash, or a port MAC of the block but outside the window).
    std::vector<Hit>& hits = scratch.hits;
    hits.clear();
    const std::uint64_t adapterKey = adapterHash(adapter);
    const auto collect = [&](Kind kind, int points, ValueHash value) {
        forEach(makeKey(kind, adapterKey, value, onlyWithoutIdentity),
                [&](StationPosition position) {
                    hits.push_back({position, points});
                    return true;
                });
    };
    // The device's keys are normalized already: exactly these bytes are hashed.
    if (keys.managementAddress) {
        collect(Kind::address, Keys::managementAddressPoints, exactValue(*keys.managementAddress));
    }
    if (keys.stationName) {
        collect(Kind::name, Keys::stationNamePoints, exactValue(*keys.stationName));
    }
    if (keys.serialNumber) {
        collect(Kind::serialNumber, Keys::serialNumberPoints, exactValue(*keys.serialNumber));
    }
    if (keys.macValue) {
        const std::uint64_t window = std::uint64_t(ProfinetMACAddress::defaultCandidateWindow);
        const std::uint64_t low = *keys.macValue > window ? *keys.macValue - window : 0;
        const std::uint64_t high = std::min(*keys.macValue + window, largestMAC);
        for (std::uint64_t block = low / portRangeBlock; block <= high / portRangeBlock; ++block) {
            collect(Kind::portRange, Keys::macRangePoints, numberValue(block));
        }
    }
    // One entry per station with the sum of its bounds.
    std::ranges::sort(hits, {}, &Hit::position);
    std::vector<Candidate>& candidates = scratch.candidates; // score: a bound until evaluated
    std::vector<StationPosition>& found = scratch.found;
    candidates.clear();
    found.clear();
    for (std::size_t index = 0; index < hits.size();) {
        const StationPosition position = hits[index].position;
        int bound = 0;
        for (; index < hits.size() && hits[index].position == position; ++index) {
            bound += hits[index].bound;
        }
        found.push_back(position);
        if (positionAdapters[position] != ordinal->second ||
            (onlyWithoutIdentity && positionIdentified[position] != 0)) {
            continue; // another key with the same hash
        }
        if (adapterProducts && productGroups[position] != noProductGroup) {
            bound += Keys::productPoints(
                keys.product, adapterProducts->groups[std::size_t(productGroups[position])].key);
        }
        candidates.push_back({bound, position});
    }
    std::vector<bool>& evaluated = scratch.evaluated;
    evaluated.assign(candidates.size(), false);

    // Every other station scores by its product group alone: one score per group, and only
    // the first two stations of a group (in list order) can be among the best two.
    if (adapterProducts && !keys.product.isEmpty()) {
        std::vector<std::size_t>& groups = scratch.groups;
        groups.clear();
        const auto addGroups = [&](const auto& index, const auto& value) {
            if (value) {
                if (const auto entry = index.find(*value); entry != index.end()) {
                    groups.insert(groups.end(), entry->second.begin(), entry->second.end());
                }
            }
        };
        addGroups(adapterProducts->byOrderNumber, keys.product.orderNumber);
        addGroups(adapterProducts->byDeviceType, keys.product.deviceType);
        addGroups(adapterProducts->byVendorDevice, keys.product.vendorDevice);
        sortUnique(groups);
        for (const std::size_t index : groups) {
            const ProductGroup& group = adapterProducts->groups[index];
            const int score = Keys::productPoints(keys.product, group.key);
            int taken = 0;
            for (const StationPosition position :
                 onlyWithoutIdentity ? group.stationsWithoutIdentity : group.stations) {
                if (taken == 2) {
                    break;
                }
                if (!std::ranges::binary_search(found, position)) {
                    candidates.push_back({score, position});
                    evaluated.push_back(true);
                    ++taken;
                }
            }
        }
    }

    // Score exactly in the order of the bounds, and stop as soon as no remaining candidate can
    // change the outcome: it cannot reach the threshold, cannot become best, or cannot come
    // within the required lead of the best or above the second.
    std::vector<std::size_t>& order = scratch.order;
    order.resize(candidates.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::ranges::sort(order, [&](std::size_t left, std::size_t right) {
        return candidates[left].score != candidates[right].score
                   ? candidates[left].score > candidates[right].score
                   : candidates[left].position < candidates[right].position;
    });
    TopTwo best;
    for (const std::size_t index : order) {
        const int bound = candidates[index].score;
        const auto& top = best.view();
        if ((top.empty() && bound < threshold) ||
            (!top.empty() && bound <= top[0].score - ProfinetStationMatchRules::requiredLead) ||
            (top.size() == 2 && bound <= top[1].score) ||
            (!top.empty() && top[0].score < threshold && bound < threshold)) {
            break;
        }
        const StationPosition position = candidates[index].position;
        const int score =
            evaluated[index] ? bound : Keys::matches(keys, stations[position]).points();
        if (score > 0) {
            best.consider(score, position);
        }
    }
    const auto& top = best.view();
    if (top.empty() || top[0].score < threshold ||
        (top.size() == 2 &&
         top[0].score - top[1].score < ProfinetStationMatchRules::requiredLead)) {
        return std::nullopt;
    }
    return top[0].position;
}

} // namespace profinet

namespace profinet {

std::vector<ProfinetStation>
StationWorkingList::takeValues(const std::vector<std::uint32_t>* order) {
    if (order == nullptr && added.empty()) {
        return std::move(ownedPrevious);
    }
    const std::size_t previousCount = ownedPrevious.size();
    std::vector<ProfinetStation> result;
    result.reserve(size());
    const auto take = [&](std::size_t position) {
        result.push_back(std::move(position < previousCount ? ownedPrevious[position]
                                                            : added[position - previousCount]));
    };
    for (std::size_t index = 0; index < size(); ++index) {
        take(order != nullptr ? (*order)[index] : index);
    }
    return result;
}

StationWorkingList::SharedResult
StationWorkingList::finishSharedPass(const std::vector<std::uint32_t>* order) {
    SharedResult result;
    // A copy that came out equal to its record (a merge that only wrote the dates it had) is
    // dropped again, so the record stays shared.
    for (std::size_t change = 0; change < changedPositions.size(); ++change) {
        const std::size_t position = changedPositions[change];
        if (*sharedPrevious[position] == *replaced[change]) {
            sharedPrevious[position] = std::move(replaced[change]);
        } else {
            result.made.push_back(sharedPrevious[position]);
            result.replaced.push_back(std::move(replaced[change]));
        }
    }
    const std::size_t previousCount = sharedPrevious.size();
    for (auto& station : added) {
        result.made.push_back(std::make_shared<const ProfinetStation>(std::move(station)));
    }
    const auto addedRecord = [&](std::size_t position) -> const Record& {
        return result.made[result.made.size() - added.size() + (position - previousCount)];
    };
    std::vector<Record> list;
    list.reserve(size());
    for (std::size_t index = 0; index < size(); ++index) {
        const std::size_t position = order != nullptr ? (*order)[index] : index;
        list.push_back(position < previousCount ? sharedPrevious[position] : addedRecord(position));
    }
    sharedPrevious = list;
    changedShared.assign(sharedPrevious.size(), nullptr);
    changedPositions.clear();
    replaced.clear();
    added.clear();
    result.stations = SharedRecords<ProfinetStation>::fromRecords(std::move(list));
    return result;
}

} // namespace profinet
