#pragma once

// Lookups over the correlator's working list, so that a device costs a few probes instead of a
// walk over every station. Every lookup answers exactly what the walk over the list in order
// would: keys are 64-bit hashes of what is compared, every hit is checked against the station
// itself, and positions come out in list order, so "the first station" is the first hit.

#include "model/ProfinetDCPDevice.hpp"
#include "station/ProfinetStation.hpp"
#include "station/ProfinetStationMatchKeys.hpp"
#include "support/SharedRecords.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace profinet {

using StationPosition = std::uint32_t;

/// Ascending positions of the stations that have one key.
class PositionList {
public:
    void insert(StationPosition position);
    void erase(StationPosition position);
    auto begin() const { return positions.begin(); }
    auto end() const { return positions.end(); }

private:
    std::vector<StationPosition> positions;
};

/// The correlator's working list: the previous stations, then those added by this pass. Kept in
/// two parts so that adding a station never moves the many previous ones. The previous stations
/// are either owned values, changed in place, or shared records, each copied at its first change
/// so that the records nobody changed stay shared with the previous list.
class StationWorkingList {
public:
    using Record = std::shared_ptr<const ProfinetStation>;

    explicit StationWorkingList(std::vector<ProfinetStation> previous)
        : ownedPrevious(std::move(previous)) {}
    explicit StationWorkingList(const SharedRecords<ProfinetStation>& previous)
        : isShared(true), sharedPrevious(previous.records()),
          changedShared(sharedPrevious.size(), nullptr) {}

    std::size_t previousSize() const {
        return isShared ? sharedPrevious.size() : ownedPrevious.size();
    }
    std::size_t size() const { return previousSize() + added.size(); }
    const ProfinetStation& operator[](std::size_t position) const {
        if (position >= previousSize()) {
            return added[position - previousSize()];
        }
        return isShared ? *sharedPrevious[position] : ownedPrevious[position];
    }
    /// The station at `position`, to be changed: a shared record is copied first.
    ProfinetStation& writable(std::size_t position) {
        if (position >= previousSize()) {
            return added[position - previousSize()];
        }
        if (!isShared) {
            return ownedPrevious[position];
        }
        if (changedShared[position] == nullptr) {
            auto copy = std::make_shared<ProfinetStation>(*sharedPrevious[position]);
            changedShared[position] = copy.get();
            replaced.push_back(std::exchange(sharedPrevious[position], std::move(copy)));
            changedPositions.push_back(position);
        }
        return *changedShared[position];
    }
    void push_back(ProfinetStation station) { added.push_back(std::move(station)); }
    bool hasAdded() const { return !added.empty(); }
    bool holdsShared() const { return isShared; }
    /// Previous positions whose shared record was copied to change it, in order of the change.
    const std::vector<std::size_t>& changedSharedPositions() const { return changedPositions; }

    /// The owned stations in `order` (all positions), moved out.
    std::vector<ProfinetStation> takeValues(const std::vector<std::uint32_t>* order);
    /// Ends a pass over shared records: the stations in `order` (all positions), with the
    /// records this pass replaced and those it made (copies it changed and stations it added).
    /// The list then holds the result, in that order, for the next pass.
    struct SharedResult {
        SharedRecords<ProfinetStation> stations;
        std::vector<Record> replaced;
        std::vector<Record> made;
    };
    SharedResult finishSharedPass(const std::vector<std::uint32_t>* order);
    /// Between passes: puts `record` in place of the shared record at `position`. It must match
    /// what it replaces in everything but its dates, so that an index over the list stays right.
    void replaceDates(std::size_t position, Record record) {
        sharedPrevious[position] = std::move(record);
    }
    const std::vector<Record>& sharedRecords() const { return sharedPrevious; }

private:
    bool isShared = false;
    std::vector<ProfinetStation> ownedPrevious;
    std::vector<Record> sharedPrevious;
    /// The copy made at the first change of a shared record, null before.
    std::vector<ProfinetStation*> changedShared;
    std::vector<std::size_t> changedPositions;
    std::vector<Record> replaced;
    std::vector<ProfinetStation> added;
};

class ProfinetStationIndex {
public:
    struct Candidate {
        int score;
        StationPosition position;
    };

    /// Indexes every station of the list; `stations` must outlive the index, and every change
    /// to the list must be reported.
    explicit ProfinetStationIndex(const StationWorkingList& stations);

    /// After a station was appended to the list.
    void appended();
    /// Stations whose keys changed or that were appended since the index was made: they are
    /// looked up beside its table, which costs every lookup a little more.
    std::size_t staleStationCount() const { return staleStations; }
    /// Before and after the station at `position` is changed.
    void willChange(StationPosition position);
    void changed(StationPosition position);

    /// First station of the adapter whose interface identity has this MAC (ignoring case).
    std::optional<StationPosition> identityMatch(const std::string& interfaceName,
                                                 std::string_view macAddress) const;
    /// First station of the adapter whose identity or one of whose observations has this MAC.
    std::optional<StationPosition> sightingMatch(const std::string& interfaceName,
                                                 std::string_view macAddress) const;
    /// The only station of the adapter whose identity has exactly this IPv4 address.
    std::optional<StationPosition> onlyIdentityAddressMatch(const std::string& interfaceName,
                                                            const std::string& ipAddress) const;
    /// The only station of the adapter whose primary IPv4 address is exactly this one.
    std::optional<StationPosition> onlyPrimaryAddressMatch(const std::string& interfaceName,
                                                           const std::string& ipAddress) const;
    /// Some station of the adapter has an LLDP port with this MAC (ignoring case).
    bool hasPortMAC(const std::string& interfaceName, std::string_view macAddress) const;
    /// Some station of any adapter has exactly this id.
    bool hasStationID(const std::string& id) const;

    /// The station of the device's adapter (only those without interface identity, if asked)
    /// the device merges into: the best-scoring one (the first of equal scores in list order)
    /// when it scores at least `threshold` and leads the second by the required lead.
    std::optional<StationPosition> bestMatch(const ProfinetStationMatchKeys::DeviceKeys& device,
                                             const std::string& interfaceName,
                                             bool onlyWithoutIdentity, int threshold);

private:
    using Key = std::uint64_t;
    static constexpr std::int32_t noProductGroup = -1;

    struct ProductGroup {
        ProfinetStationMatchKeys::ProductKey key;
        PositionList stations;
        PositionList stationsWithoutIdentity;
    };
    /// The product groups of one adapter: every device of one product line shares the product
    /// criteria, so a group is scored once instead of station by station.
    struct AdapterProducts {
        std::vector<ProductGroup> groups;
        /// Groups by a hash of their key; the stations' values are compared with the key.
        std::unordered_map<std::uint64_t, std::vector<std::size_t>> groupsByHash;
        std::unordered_map<std::string, std::vector<std::size_t>> byOrderNumber;
        std::unordered_map<std::string, std::vector<std::size_t>> byDeviceType;
        std::unordered_map<std::uint32_t, std::vector<std::size_t>> byVendorDevice;
    };

    void collectKeys(const ProfinetStation& station, std::vector<Key>& keys) const;
    void addToProductGroup(StationPosition position, const ProfinetStation& station);
    /// The station's group on its adapter, made when new; noProductGroup without product.
    std::int32_t productGroup(const ProfinetStation& station);

    /// Calls `visit` with the positions that have the key, ascending, until it returns false.
    template <class Visit> void forEach(Key key, Visit&& visit) const;
    template <class Check> std::optional<StationPosition> firstMatch(Key key, Check&& check) const;
    template <class Check> std::optional<StationPosition> onlyMatch(Key key, Check&& check) const;

    const StationWorkingList& stations;

    // The keys of the stations as the list came in: per station in position order, and as a
    // table bucketed by the keys' top bits.
    std::vector<Key> entryKeys;
    /// The keys of station p are entryKeys[entryStarts[p] ..< entryStarts[p + 1]], sorted.
    std::vector<std::uint32_t> entryStarts;
    int bucketShift = 63;
    std::vector<std::uint32_t> bucketStarts;
    std::vector<Key> tableKeys;
    std::vector<StationPosition> tablePositions;

    // Stations appended or whose keys changed since: their table entries are stale, their
    // current keys are here.
    std::vector<std::uint8_t> rekeyed;
    std::size_t staleStations = 0;
    std::unordered_map<Key, PositionList> changedKeys;
    /// One bit per 16 bits of key: clear means the key is surely not in changedKeys, which
    /// spares most lookups a probe of the map.
    std::vector<std::uint64_t> changedKeyFilter = std::vector<std::uint64_t>(1024, 0);
    void addChangedKey(Key key, StationPosition position) {
        changedKeys[key].insert(position);
        changedKeyFilter[(key & 0xFFFF) >> 6] |= std::uint64_t(1) << (key & 63);
    }
    bool mayHaveChangedKey(Key key) const {
        return (changedKeyFilter[(key & 0xFFFF) >> 6] >> (key & 63) & 1) != 0;
    }
    std::unordered_map<StationPosition, std::vector<Key>> currentKeys;

    /// Adapter and identity of each station by position, checked without touching the station.
    void describe(StationPosition position, const ProfinetStation& station);
    std::uint32_t adapterOrdinal(const std::string& interfaceName);
    std::unordered_map<std::string, std::uint32_t> adapterOrdinals;
    std::string lastOrdinalAdapter;
    std::uint32_t lastOrdinal = 0;
    std::vector<std::uint32_t> positionAdapters;
    std::vector<std::uint8_t> positionIdentified;

    std::unordered_map<std::string, AdapterProducts> products;
    AdapterProducts& productsOf(const std::string& interfaceName);
    AdapterProducts* lastProducts = nullptr;
    std::string lastProductsAdapter;
    /// The product group of each station on its adapter, or noProductGroup.
    std::vector<std::int32_t> productGroups;

    /// Working storage of bestMatch, kept between calls so that a match allocates nothing.
    struct Hit {
        StationPosition position;
        int bound;
    };
    struct {
        std::vector<Hit> hits;
        std::vector<Candidate> candidates;
        std::vector<StationPosition> found;
        std::vector<bool> evaluated;
        std::vector<std::size_t> groups;
        std::vector<std::size_t> order;
    } scratch;

    // Taken by willChange: a station that gains an identity leaves the DCP candidates.
    bool identityBeforeChange = false;
};

} // namespace profinet
