#pragma once

#include "model/ProfinetDCPDevice.hpp"
#include "model/ProfinetDCPDeviceClassification.hpp"
#include "session/ProfinetDeviceSnapshot.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace profinet {

/// The device collection of one continuous session: every received frame is counted by its
/// EtherType, its VLAN tag noted, and DCP Identify responses, LLDP and ARP frames are parsed into
/// device records joined per adapter and MAC. All operations are safe from any thread (one mutex,
/// held for the whole operation and never while calling out, except into the parsers, the join
/// and the sort).
///
/// The collection only grows, but never beyond `deviceLimit` records: a peer sending from
/// random source MACs would otherwise grow memory and the cost of every snapshot without bound.
/// Records of further devices are dropped and the summary says so.
class ProfinetPassiveFrameAccumulator final {
public:
    /// Far more than one segment of a plant holds, yet small enough that a flood of forged
    /// frames from random MACs cannot make every correlation and snapshot cost seconds.
    static constexpr std::size_t defaultDeviceLimit = 8192;

    ProfinetPassiveFrameAccumulator(std::string interfaceName, bool includeDCP, bool includeLLDP,
                                    bool includeARP, std::size_t deviceLimit = defaultDeviceLimit);

    /// Takes one received frame. Nothing when it yielded no device record (or only records of
    /// devices beyond the limit); otherwise the whole collection in device order.
    std::optional<ProfinetDeviceSnapshot> ingest(std::span<const uint8_t> frame);

    /// `ingest` without the collection: true when the frame yielded a device record. The frame
    /// pump's path: a frame repeating one already taken, with the collection unchanged since,
    /// costs no parse and no allocation.
    bool absorb(std::span<const uint8_t> frame);

    /// Joins a record obtained elsewhere (a DCP Get answer, the local ARP table) under its own
    /// adapter name and MAC. The collection is read with `sortedRecords`, `sortedDevices` or
    /// `takeChanges`, so that a burst of answers costs no collection per answer.
    void merge(const ProfinetDCPDevice& device);
    /// Joins several records in order.
    void merge(std::span<const ProfinetDCPDevice> devices);

    /// The whole collection in device order, as values; made when asked after a change and
    /// shared until the next.
    ProfinetDeviceSnapshot sortedDevices() const;
    /// The whole collection in device order, sharing every record that did not change with the
    /// collection made before: made at a cost of a pointer copy per record.
    ProfinetDeviceRecords sortedRecords() const;
    /// The whole collection, and the records added or changed since the last call (since the
    /// start for the first), in device order.
    ProfinetDeviceChanges takeChanges();

    /// "en7: continuous reader received 12 DCP, 3 LLDP, and 40 ARP frame(s); observed VLAN 20,
    /// 100." and, once the device limit was reached, how many records it cost.
    std::string summary() const;

    /// The VLAN IDs seen in tagged frames (0 left out), ascending.
    std::vector<uint16_t> observedVLANIDs() const;

    struct FrameCounts {
        int64_t dcp = 0;
        int64_t lldp = 0;
        int64_t arp = 0;
        bool operator==(const FrameCounts&) const = default;
    };
    FrameCounts frameCounts() const;
    std::size_t deviceCount() const;
    /// Rises with every change of the collection: equal counts mean an unchanged collection.
    uint64_t changeCount() const;
    /// Records dropped because the collection was full.
    int64_t ignoredRecordCount() const;

    const std::string& interfaceName() const { return adapterName; }

    /// `record` joined onto the record stored under its key, if any: the stored MAC and adapter
    /// name stay; each optional field takes the new value when there is one; the six product
    /// fields (CPU family and model, order number, versions, serial number) stay as first
    /// stored; DNS servers are replaced only by a non-empty list; discovery sources are united.
    static ProfinetDCPDevice accumulatedDevice(const std::optional<ProfinetDCPDevice>& stored,
                                               const ProfinetDCPDevice& record);

private:
    /// A frame taken before, with what it parsed to and what joining that last did.
    struct RecentFrame {
        uint64_t hash = 0;
        uint64_t lastUse = 0;
        /// The frame as compared (an Identify response's Xid zeroed).
        std::vector<uint8_t> bytes;
        /// Empty, unless the slot was free, until the frame is seen a second time.
        std::vector<ProfinetDCPDevice> records;
        /// The collection's revision right after the records were last joined.
        uint64_t revision = 0;
        int64_t ignoredRecords = 0;
        bool yieldedRecord = false;
        bool valid = false;
    };

    bool absorbLocked(std::span<const uint8_t> frame);
    /// Replaces `records` by what the frame parses to.
    void parseRecords(std::span<const uint8_t> frame, uint16_t etherType,
                      std::vector<ProfinetDCPDevice>& records);
    /// True when a record from the frame's source MAC would be the first stored under its key:
    /// nothing is stored under it yet and the collection has room.
    bool senderWouldBeNewDeviceLocked(std::span<const uint8_t> frame);
    /// Joins the records in order; true when one of them was stored.
    bool storeAllLocked(std::span<const ProfinetDCPDevice> records);
    /// Joins the frame's records and notes the outcome in it.
    bool applyLocked(RecentFrame& frame);
    /// Stores or joins one record; false when it was dropped at the limit.
    bool storeLocked(const ProfinetDCPDevice& record);
    ProfinetDeviceSnapshot sortedDevicesLocked() const;
    ProfinetDeviceRecords sortedRecordsLocked() const;
    /// Where the listed device with this order key is in `listedDevices`, or, for a key no
    /// listed device has, where it would go.
    std::size_t listedPosition(const ProfinetDCPDeviceSortKey& sortKey,
                               const std::string& id) const;

    mutable std::mutex lock;
    const std::string adapterName;
    const bool includeDCP;
    const bool includeLLDP;
    const bool includeARP;
    const std::size_t deviceLimit;

    /// Looked up by a borrowed key, so a known device costs no key allocation.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const {
            return std::hash<std::string_view>{}(key);
        }
    };
    /// A stored record that a collection handed out is never changed: a change replaces it by a
    /// new one, so the collections share the records that did not change.
    /// Place in the device order; ties (one MAC on two adapters) by the key.
    using OrderKey = std::pair<ProfinetDCPDeviceSortKey, std::string>;
    struct StoredDevice {
        std::shared_ptr<ProfinetDCPDevice> record;
        /// The revision at which `record` was made.
        uint64_t recordRevision = 0;
        /// The device's place in the list last made (the key alone, before the first list). It
        /// is worked out again only when the next list is made, and only if a field the order
        /// reads changed: a device renamed by its DCP answer and its LLDP advertisement in turn
        /// then costs nothing per frame.
        OrderKey orderKey;
        /// In the list last made, at `orderKey`.
        bool listed = false;
        /// A field the order reads changed since the list was last made.
        bool orderFieldsChanged = true;
        /// Listed in `changedDevices`.
        bool changedSinceTake = false;
    };
    /// True when a collection handed out may hold the device's record.
    bool wasHandedOut(const StoredDevice& device) const;
    std::unordered_map<std::string, StoredDevice, KeyHash, std::equal_to<>> devicesByID;
    std::set<uint16_t> vlanIDs;
    FrameCounts counts;
    int64_t ignoredRecords = 0;

    /// Counts changes of the collection; a repeated frame is known to change nothing as long as
    /// the revision is the one it left behind.
    uint64_t revision = 0;
    std::vector<RecentFrame> recentFrames;
    uint64_t useClock = 0;
    std::vector<uint8_t> scratch;
    /// The records of a frame not remembered with it: one list whose storage serves every frame.
    std::vector<ProfinetDCPDevice> parsed;
    std::string keyScratch;

    /// The devices (held by `devicesByID`) added or changed since the last `takeChanges`: each
    /// at most once, so bounded like the collection. A take makes its list before it clears
    /// them, so every device changed since the list was last made is among them.
    std::vector<StoredDevice*> changedDevices;
    void noteChange(StoredDevice& device);

    mutable ProfinetDeviceSnapshot sortedSnapshot;
    mutable uint64_t sortedRevision = 0;
    /// The list last made and its devices (held by `devicesByID`, whose elements never move),
    /// each at its `orderKey`. The next list is this one with the devices changed since moved,
    /// replaced or added: a flush of a few changes costs a copy of the list and a search per
    /// change, where walking a tree of the devices cost a cache miss per device.
    mutable ProfinetDeviceRecords sortedRecordList;
    mutable std::vector<StoredDevice*> listedDevices;
    mutable std::optional<uint64_t> sortedRecordsRevision;
};

} // namespace profinet
