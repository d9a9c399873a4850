#include "session/ProfinetPassiveFrameAccumulator.hpp"

#include "codec/ProfinetDCPParser.hpp"
#include "model/ProfinetDCPDeviceClassification.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

namespace profinet {

namespace {

/// Distinct frames remembered for the repeat check: a plant of a thousand devices with two
/// LLDP ports each repeats its LLDP, ARP and DCP frames from a smaller set.
constexpr std::size_t recentFrameSlots = 4096;
/// Larger frames (jumbo frames) are never DCP, LLDP or ARP and not worth remembering.
constexpr std::size_t largestRememberedFrame = 1522;
/// The DCP header's Xid follows FrameID, ServiceID and ServiceType.
constexpr std::size_t dcpXIDOffset = 4;
constexpr std::size_t dcpXIDSize = 4;

uint64_t mix(uint64_t hash, uint64_t word) {
    hash = (hash ^ word) * 0x9e3779b97f4a7c15ULL;
    return hash ^ (hash >> 32);
}

uint64_t frameHash(std::span<const uint8_t> bytes) {
    uint64_t hash = mix(0xcbf29ce484222325ULL, bytes.size());
    std::size_t offset = 0;
    for (; offset + 8 <= bytes.size(); offset += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes.data() + offset, 8);
        hash = mix(hash, word);
    }
    uint64_t tail = 0;
    std::memcpy(&tail, bytes.data() + offset, bytes.size() - offset);
    return mix(hash, tail);
}

/// Copies `value` into `stored` when present and different; true when `stored` changed. With a
/// const `stored`, only tells whether it would change.
template <class Stored, class T> bool takeIfPresent(Stored& stored, const std::optional<T>& value) {
    if (!value || stored == value) {
        return false;
    }
    if constexpr (!std::is_const_v<Stored>) {
        stored = value;
    }
    return true;
}

/// What joining a record did, or would do, to the stored one.
struct JoinOutcome {
    bool changed = false;
    /// A field the device order reads changed, so the stored order key may be stale.
    bool orderFieldsChanged = false;
};

/// Joins `record` into `stored` in place, copying only what differs. With a const `stored`,
/// only tells what would change.
template <class Device> JoinOutcome accumulate(Device& stored, const ProfinetDCPDevice& record) {
    // The fields the device order reads (those `haveSameSortKeyFields` compares; the MAC is never
    // taken from a later record) come first: a join that changes none of them keeps the
    // device's place without working out its key again.
    bool orderFields = false;
    orderFields |= takeIfPresent(stored.ipAddress, record.ipAddress);
    orderFields |= takeIfPresent(stored.deviceName, record.deviceName);
    orderFields |= takeIfPresent(stored.dcpDeviceName, record.dcpDeviceName);
    orderFields |= takeIfPresent(stored.deviceType, record.deviceType);
    orderFields |= takeIfPresent(stored.vendorID, record.vendorID);
    orderFields |= takeIfPresent(stored.deviceID, record.deviceID);
    orderFields |= takeIfPresent(stored.lldpSystemName, record.lldpSystemName);
    for (const auto source : record.discoverySources) {
        if constexpr (std::is_const_v<Device>) {
            orderFields |= !stored.discoverySources.contains(source);
        } else {
            orderFields |= stored.discoverySources.insert(source).second;
        }
    }
    bool otherFields = false;
    otherFields |= takeIfPresent(stored.subnetMask, record.subnetMask);
    otherFields |= takeIfPresent(stored.gateway, record.gateway);
    otherFields |= takeIfPresent(stored.deviceRole, record.deviceRole);
    otherFields |= takeIfPresent(stored.aliasName, record.aliasName);
    otherFields |= takeIfPresent(stored.deviceInstance, record.deviceInstance);
    otherFields |= takeIfPresent(stored.vlanID, record.vlanID);
    otherFields |= takeIfPresent(stored.lldpChassisID, record.lldpChassisID);
    otherFields |= takeIfPresent(stored.lldpPortID, record.lldpPortID);
    otherFields |= takeIfPresent(stored.lldpSystemDescription, record.lldpSystemDescription);
    otherFields |= takeIfPresent(stored.lldpManagementAddress, record.lldpManagementAddress);
    otherFields |= takeIfPresent(stored.lldpTTL, record.lldpTTL);
    // The product fields (CPU family and model, order number, versions, serial number) keep
    // what the first record stored under the key brought, present or not, as the one-shot
    // scan's join does, so that both paths describe a device alike.
    if (!record.dnsServers.empty() && stored.dnsServers != record.dnsServers) {
        if constexpr (!std::is_const_v<Device>) {
            stored.dnsServers = record.dnsServers;
        }
        otherFields = true;
    }
    return {orderFields || otherFields, orderFields};
}

} // namespace

ProfinetPassiveFrameAccumulator::ProfinetPassiveFrameAccumulator(std::string interfaceName,
                                                                 bool includeDCP, bool includeLLDP,
                                                                 bool includeARP,
                                                                 std::size_t deviceLimit)
    : adapterName(std::move(interfaceName)), includeDCP(includeDCP), includeLLDP(includeLLDP),
      includeARP(includeARP), deviceLimit(deviceLimit), recentFrames(recentFrameSlots) {}

std::optional<ProfinetDeviceSnapshot>
ProfinetPassiveFrameAccumulator::ingest(std::span<const uint8_t> frame) {
    std::lock_guard guard(lock);
    if (!absorbLocked(frame)) {
        return std::nullopt;
    }
    return sortedDevicesLocked();
}

bool ProfinetPassiveFrameAccumulator::absorb(std::span<const uint8_t> frame) {
    std::lock_guard guard(lock);
    return absorbLocked(frame);
}

bool ProfinetPassiveFrameAccumulator::absorbLocked(std::span<const uint8_t> frame) {
    const auto envelope = ProfinetDCPParser::ethernetEnvelope(frame);
    if (!envelope) {
        return false;
    }
    if (envelope->vlanID && *envelope->vlanID != 0) {
        vlanIDs.insert(*envelope->vlanID);
    }
    // Each parser reads only its own EtherType, so the type alone picks the one that may yield.
    const uint16_t etherType = envelope->etherType;
    const bool isDCP = etherType == ProfinetDCPParser::etherType;
    const bool isLLDP = etherType == ProfinetDCPParser::lldpEtherType;
    const bool isARP = etherType == ProfinetDCPParser::arpEtherType;
    counts.dcp += isDCP ? 1 : 0;
    counts.lldp += isLLDP ? 1 : 0;
    counts.arp += isARP ? 1 : 0;
    if (!((isDCP && includeDCP) || (isLLDP && includeLLDP) || (isARP && includeARP))) {
        return false;
    }
    const std::size_t payload = envelope->payloadOffset;
    if (isDCP) {
        // Cyclic real-time data shares the EtherType and is most of a plant's traffic; only an
        // Identify response (FrameID 0xFEFF) names a device.
        if (frame.size() < payload + 2 || (uint16_t(frame[payload] << 8) | frame[payload + 1]) !=
                                              ProfinetDCPParser::identifyResponseFrameID) {
            return false;
        }
    }

    // A repeated frame is not parsed again: its records are remembered with it. As long as the
    // collection is as the frame left it, joining them again changes nothing, so the frame
    // costs no more than this lookup. An Identify response describes its device whatever
    // request it answers, so its Xid is left out of the match.
    //
    // Once the slots are taken, records are remembered from a frame's second sighting on. Most
    // frames of a long capture or of a plant with thousands of devices are pushed out before
    // they come again; records kept for them would be torn down long after, from memory gone
    // cold, while those of a frame seen once are dropped right after the join.
    std::span<const uint8_t> comparable = frame;
    if (isDCP && frame.size() >= payload + dcpXIDOffset + dcpXIDSize) {
        scratch.assign(frame.begin(), frame.end());
        std::fill_n(scratch.begin() + std::ptrdiff_t(payload + dcpXIDOffset), dcpXIDSize, 0);
        comparable = scratch;
    }
    if (comparable.size() > largestRememberedFrame) {
        parseRecords(frame, etherType, parsed);
        return storeAllLocked(parsed);
    }
    const uint64_t hash = frameHash(comparable);
    // Two ways per set, the one used longer ago replaced: a few hundred repeating frames then
    // rarely push each other out.
    RecentFrame* const ways = &recentFrames[(hash % (recentFrames.size() / 2)) * 2];
    ++useClock;
    for (RecentFrame* way = ways; way != ways + 2; ++way) {
        if (way->valid && way->hash == hash &&
            std::equal(comparable.begin(), comparable.end(), way->bytes.begin(),
                       way->bytes.end())) {
            way->lastUse = useClock;
            if (way->records.empty()) {
                parseRecords(frame, etherType, way->records);
                return applyLocked(*way);
            }
            if (way->revision != revision) {
                return applyLocked(*way);
            }
            ignoredRecords += way->ignoredRecords;
            return way->yieldedRecord;
        }
    }

    parseRecords(frame, etherType, parsed);
    if (parsed.empty()) {
        return false;
    }
    RecentFrame& slot = ways[0].lastUse <= ways[1].lastUse ? ways[0] : ways[1];
    const bool wasFree = !slot.valid;
    slot.hash = hash;
    slot.bytes.assign(comparable.begin(), comparable.end());
    slot.records.clear();
    slot.lastUse = useClock;
    slot.valid = true;
    if (wasFree) {
        // Nothing is torn down for a free slot, so it takes the records at once: the frames of
        // a small plant are then parsed only once.
        std::swap(slot.records, parsed);
        return applyLocked(slot);
    }
    return storeAllLocked(parsed);
}

void ProfinetPassiveFrameAccumulator::parseRecords(std::span<const uint8_t> frame,
                                                   uint16_t etherType,
                                                   std::vector<ProfinetDCPDevice>& records) {
    records.clear();
    if (etherType == ProfinetDCPParser::arpEtherType) {
        ProfinetDCPParser::appendARPDevices(frame, adapterName, records);
    } else if (etherType == ProfinetDCPParser::etherType) {
        ProfinetDCPParser::appendIdentifyResponseDevice(frame, adapterName, records);
    } else {
        // A join never takes the product fields from a later record, so an advertisement is
        // read for them only when its record may be the first stored under its key. Its sender
        // stays stored once it is, and a full collection stays full, so the record remembered
        // with the frame never lacks fields a later join of it would use.
        ProfinetDCPParser::appendLLDPDevice(frame, adapterName, records,
                                            senderWouldBeNewDeviceLocked(frame)
                                                ? ProfinetDCPParser::LLDPProductFields::derive
                                                : ProfinetDCPParser::LLDPProductFields::omit);
    }
}

bool ProfinetPassiveFrameAccumulator::senderWouldBeNewDeviceLocked(std::span<const uint8_t> frame) {
    if (devicesByID.size() >= deviceLimit) {
        return false;
    }
    // The record's key: the adapter's name and the frame's source MAC.
    keyScratch.assign(adapterName)
        .append("-")
        .append(ProfinetDCPParser::macText(frame.subspan(6, 6)));
    return !devicesByID.contains(std::string_view(keyScratch));
}

bool ProfinetPassiveFrameAccumulator::storeAllLocked(std::span<const ProfinetDCPDevice> records) {
    bool yielded = false;
    for (const auto& record : records) {
        yielded |= storeLocked(record);
    }
    return yielded;
}

bool ProfinetPassiveFrameAccumulator::applyLocked(RecentFrame& frame) {
    const int64_t ignoredBefore = ignoredRecords;
    const bool yielded = storeAllLocked(frame.records);
    frame.revision = revision;
    frame.ignoredRecords = ignoredRecords - ignoredBefore;
    frame.yieldedRecord = yielded;
    return yielded;
}

bool ProfinetPassiveFrameAccumulator::storeLocked(const ProfinetDCPDevice& record) {
    keyScratch.assign(record.interfaceName).append("-").append(record.macAddress);
    if (const auto stored = devicesByID.find(std::string_view(keyScratch));
        stored != devicesByID.end()) {
        StoredDevice& storedDevice = stored->second;
        // A record a collection handed out may be read by another thread at any time, so a
        // change replaces it; one made since is held only here and is joined in place.
        if (wasHandedOut(storedDevice)) {
            if (!accumulate(std::as_const(*storedDevice.record), record).changed) {
                return true;
            }
            storedDevice.record = std::make_shared<ProfinetDCPDevice>(*storedDevice.record);
            storedDevice.recordRevision = revision + 1;
        }
        const JoinOutcome outcome = accumulate(*storedDevice.record, record);
        if (!outcome.changed) {
            return true;
        }
        // Most joins change fields the order does not read (a VLAN, a TTL, LLDP texts); the
        // others leave the key to be worked out once, when the next list is made.
        storedDevice.orderFieldsChanged |= outcome.orderFieldsChanged;
        ++revision;
        noteChange(storedDevice);
        return true;
    }
    if (devicesByID.size() >= deviceLimit) {
        ++ignoredRecords;
        return false;
    }
    ++revision;
    auto& [id, stored] =
        *devicesByID
             .emplace(keyScratch,
                      StoredDevice{std::make_shared<ProfinetDCPDevice>(record), revision,
                                   OrderKey(ProfinetDCPDeviceSortKey{}, keyScratch)})
             .first;
    noteChange(stored);
    return true;
}

void ProfinetPassiveFrameAccumulator::noteChange(StoredDevice& device) {
    if (!device.changedSinceTake) {
        device.changedSinceTake = true;
        changedDevices.push_back(&device);
    }
}

bool ProfinetPassiveFrameAccumulator::wasHandedOut(const StoredDevice& device) const {
    // Every record in the collection last handed out was made at or before its revision.
    return sortedRecordsRevision && device.recordRevision <= *sortedRecordsRevision;
}

void ProfinetPassiveFrameAccumulator::merge(const ProfinetDCPDevice& device) {
    merge(std::span(&device, 1));
}

void ProfinetPassiveFrameAccumulator::merge(std::span<const ProfinetDCPDevice> devices) {
    std::lock_guard guard(lock);
    for (const auto& device : devices) {
        storeLocked(device);
    }
}

ProfinetDeviceSnapshot ProfinetPassiveFrameAccumulator::sortedDevices() const {
    std::lock_guard guard(lock);
    return sortedDevicesLocked();
}

ProfinetDeviceRecords ProfinetPassiveFrameAccumulator::sortedRecords() const {
    std::lock_guard guard(lock);
    return sortedRecordsLocked();
}

ProfinetDeviceSnapshot ProfinetPassiveFrameAccumulator::sortedDevicesLocked() const {
    if (!sortedSnapshot || sortedRevision != revision) {
        sortedSnapshot =
            std::make_shared<const std::vector<ProfinetDCPDevice>>(sortedRecordsLocked().values());
        sortedRevision = revision;
    }
    return sortedSnapshot;
}

std::size_t ProfinetPassiveFrameAccumulator::listedPosition(const ProfinetDCPDeviceSortKey& sortKey,
                                                            const std::string& id) const {
    const auto place = std::lower_bound(
        listedDevices.begin(), listedDevices.end(), std::tie(sortKey, id),
        [](const StoredDevice* device, const auto& wanted) {
            return std::tie(device->orderKey.first, device->orderKey.second) < wanted;
        });
    return std::size_t(place - listedDevices.begin());
}

ProfinetDeviceRecords ProfinetPassiveFrameAccumulator::sortedRecordsLocked() const {
    if (sortedRecordsRevision == revision) {
        return sortedRecordList;
    }
    // The new list is the last one with each device changed since either replaced where it
    // is or taken out and placed anew. Every place is found in the last list while its keys
    // are still those it was sorted by; the new keys are stored only once the list is made.
    struct Edit {
        std::size_t position = 0;
        StoredDevice* device = nullptr;
        bool moves = false;
    };
    struct Placement {
        std::size_t before = 0;
        StoredDevice* device = nullptr;
        ProfinetDCPDeviceSortKey sortKey;
    };
    std::vector<Edit> edits;
    std::vector<Placement> placements;
    for (StoredDevice* device : changedDevices) {
        if (sortedRecordsRevision && device->recordRevision <= *sortedRecordsRevision) {
            continue; // changed before the last list, which holds it as it is
        }
        std::optional<ProfinetDCPDeviceSortKey> movedKey;
        if (device->orderFieldsChanged) {
            // Working out a key costs lower-casing and normalizing the display name, so it is
            // done once per list however often the fields changed.
            if (auto sortKey = discoverySortKey(*device->record);
                !device->listed || sortKey != device->orderKey.first) {
                movedKey = std::move(sortKey);
            }
        }
        if (device->listed) {
            edits.push_back({listedPosition(device->orderKey.first, device->orderKey.second),
                             device, movedKey.has_value()});
        }
        if (movedKey) {
            const std::size_t before = listedPosition(*movedKey, device->orderKey.second);
            placements.push_back({before, device, std::move(*movedKey)});
        }
    }
    std::sort(edits.begin(), edits.end(),
              [](const Edit& left, const Edit& right) { return left.position < right.position; });
    // Devices placed before the same listed device go there in their own order.
    std::sort(placements.begin(), placements.end(),
              [](const Placement& left, const Placement& right) {
                  return std::tie(left.before, left.sortKey, left.device->orderKey.second) <
                         std::tie(right.before, right.sortKey, right.device->orderKey.second);
              });

    const auto& lastRecords = sortedRecordList.records();
    const std::size_t lastSize = listedDevices.size();
    const std::size_t size = devicesByID.size();
    std::vector<std::shared_ptr<const ProfinetDCPDevice>> records;
    std::vector<StoredDevice*> devices;
    records.reserve(size);
    devices.reserve(size);
    std::size_t from = 0;
    const auto copyUpTo = [&](std::size_t end) {
        records.insert(records.end(), lastRecords.begin() + std::ptrdiff_t(from),
                       lastRecords.begin() + std::ptrdiff_t(end));
        devices.insert(devices.end(), listedDevices.begin() + std::ptrdiff_t(from),
                       listedDevices.begin() + std::ptrdiff_t(end));
        from = end;
    };
    const auto add = [&](StoredDevice* device) {
        records.push_back(device->record);
        devices.push_back(device);
    };
    auto edit = edits.begin();
    auto placement = placements.begin();
    for (;;) {
        const std::size_t nextEdit = edit != edits.end() ? edit->position : lastSize;
        const std::size_t nextPlacement =
            placement != placements.end() ? placement->before : lastSize;
        copyUpTo(std::min(nextEdit, nextPlacement));
        if (placement != placements.end() && placement->before == from) {
            add(placement->device);
            ++placement;
        } else if (edit != edits.end()) {
            if (!edit->moves) {
                add(edit->device);
            }
            ++edit;
            ++from;
        } else {
            break;
        }
    }
    for (const Edit& changed : edits) {
        changed.device->orderFieldsChanged = false;
    }
    for (Placement& placed : placements) {
        placed.device->orderKey.first = std::move(placed.sortKey);
        placed.device->listed = true;
        placed.device->orderFieldsChanged = false;
    }
    listedDevices = std::move(devices);
    sortedRecordList = ProfinetDeviceRecords::fromRecords(std::move(records));
    sortedRecordsRevision = revision;
    return sortedRecordList;
}

ProfinetDeviceChanges ProfinetPassiveFrameAccumulator::takeChanges() {
    std::lock_guard guard(lock);
    auto devices = sortedRecordsLocked();
    // The list just made leaves every order key as it is now.
    std::sort(changedDevices.begin(), changedDevices.end(),
              [](const StoredDevice* left, const StoredDevice* right) {
                  return left->orderKey < right->orderKey;
              });
    std::vector<ProfinetDCPDevice> changed;
    changed.reserve(changedDevices.size());
    for (StoredDevice* device : changedDevices) {
        changed.push_back(*device->record);
        device->changedSinceTake = false;
    }
    changedDevices.clear();
    return {std::move(devices), std::move(changed)};
}

std::string ProfinetPassiveFrameAccumulator::summary() const {
    std::lock_guard guard(lock);
    std::string text = adapterName + ": continuous reader received " + std::to_string(counts.dcp) +
                       " DCP, " + std::to_string(counts.lldp) + " LLDP, and " +
                       std::to_string(counts.arp) + " ARP frame(s); observed VLAN ";
    if (vlanIDs.empty()) {
        text += "none";
    }
    for (auto vlanID = vlanIDs.begin(); vlanID != vlanIDs.end(); ++vlanID) {
        text += (vlanID == vlanIDs.begin() ? "" : ", ") + std::to_string(*vlanID);
    }
    text += ".";
    if (ignoredRecords > 0) {
        text += " Device limit of " + std::to_string(deviceLimit) + " reached; ignored " +
                std::to_string(ignoredRecords) + " record(s) of further devices.";
    }
    return text;
}

std::vector<uint16_t> ProfinetPassiveFrameAccumulator::observedVLANIDs() const {
    std::lock_guard guard(lock);
    return {vlanIDs.begin(), vlanIDs.end()};
}

ProfinetPassiveFrameAccumulator::FrameCounts ProfinetPassiveFrameAccumulator::frameCounts() const {
    std::lock_guard guard(lock);
    return counts;
}

std::size_t ProfinetPassiveFrameAccumulator::deviceCount() const {
    std::lock_guard guard(lock);
    return devicesByID.size();
}

uint64_t ProfinetPassiveFrameAccumulator::changeCount() const {
    std::lock_guard guard(lock);
    return revision;
}

int64_t ProfinetPassiveFrameAccumulator::ignoredRecordCount() const {
    std::lock_guard guard(lock);
    return ignoredRecords;
}

ProfinetDCPDevice
ProfinetPassiveFrameAccumulator::accumulatedDevice(const std::optional<ProfinetDCPDevice>& stored,
                                                   const ProfinetDCPDevice& record) {
    if (!stored) {
        return record;
    }
    ProfinetDCPDevice joined = *stored;
    accumulate(joined, record);
    return joined;
}

} // namespace profinet
