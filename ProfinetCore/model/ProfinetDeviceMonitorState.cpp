/*
 * Folds discovery results into a lasting device list and tracks which records have dropped out of
 * sight. Each incoming device is paired with a stored record, joined with it through mergedDevice
 * or appended, and the id the record ends up with is noted. A final result uses those notes to
 * rebuild the stale set, while an interim one can clear stale marks but adds none. Records are not
 * removed here, so a device that vanished keeps its last known values.
 */
#include "model/ProfinetDeviceMonitorState.hpp"

#include "model/ProfinetDCPDeviceClassification.hpp"

#include <algorithm>
#include <iterator>

namespace profinet {

namespace {

// An absent incoming value means "not reported", so it leaves the stored value alone instead of
// erasing it.
template <class T> void takeIfPresent(std::optional<T>& target, const std::optional<T>& incoming) {
    if (incoming) {
        target = incoming;
    }
}

} // namespace

void ProfinetDeviceMonitorState::merge(const ProfinetDCPDiscoveryResult& result) {
    std::set<std::string> seen;
    for (const auto& incoming : result.devices) {
        const std::string incomingID = incoming.id();
        auto match = std::find_if(devices.begin(), devices.end(),
                                  [&](const auto& stored) { return stored.id() == incomingID; });
        // The looser rule runs after the whole list has been searched by id, so an exact match
        // further down beats a supplemental match nearer the front.
        if (match == devices.end()) {
            match = std::find_if(devices.begin(), devices.end(), [&](const auto& stored) {
                return stored.shouldMergeSupplementalObservation(incoming);
            });
        }
        if (match != devices.end()) {
            *match = mergedDevice(*match, incoming);
        } else {
            devices.push_back(incoming);
            // push_back may move the vector's storage, so the iterator is taken afresh before the
            // id is read through it.
            match = std::prev(devices.end());
        }
        // The joined record's id may differ from both former ids: its MAC can come from
        // either side.
        const std::string joinedID = match->id();
        staleDeviceIDs.erase(incomingID);
        staleDeviceIDs.erase(joinedID);
        // Noted under the id after the join, because the stale pass below compares with the ids
        // the records carry then.
        seen.insert(joinedID);
    }
    // Interim results may be incomplete, so absence counts only here. A final result without
    // devices marks every record stale.
    if (result.isFinal) {
        staleDeviceIDs.clear();
        for (const auto& device : devices) {
            if (!seen.contains(device.id())) {
                staleDeviceIDs.insert(device.id());
            }
        }
    }
    // Sorting waits until the loop is done; the stale set is keyed by id, so moving records does
    // not disturb it.
    sortDevices(devices);
}

ProfinetDCPDevice ProfinetDeviceMonitorState::mergedDevice(const ProfinetDCPDevice& existing,
                                                           const ProfinetDCPDevice& incoming) {
    ProfinetDCPDevice joined = existing;
    // The MAC that answers DCP is the one configuration must address.
    const bool keepExistingMAC = existing.hasSource(ProfinetDCPDiscoverySource::dcpIdentify) &&
                                 !incoming.hasSource(ProfinetDCPDiscoverySource::dcpIdentify);
    // The incoming MAC wins when it comes from DCP or when neither side has DCP. For example, an
    // ARP sighting joined to a DCP record leaves the MAC as it was.
    if (!keepExistingMAC) {
        joined.macAddress = incoming.macAddress;
    }
    takeIfPresent(joined.ipAddress, incoming.ipAddress);
    takeIfPresent(joined.subnetMask, incoming.subnetMask);
    takeIfPresent(joined.gateway, incoming.gateway);
    takeIfPresent(joined.deviceName, incoming.deviceName);
    takeIfPresent(joined.dcpDeviceName, incoming.dcpDeviceName);
    takeIfPresent(joined.deviceType, incoming.deviceType);
    takeIfPresent(joined.vendorID, incoming.vendorID);
    takeIfPresent(joined.deviceID, incoming.deviceID);
    takeIfPresent(joined.deviceRole, incoming.deviceRole);
    takeIfPresent(joined.aliasName, incoming.aliasName);
    takeIfPresent(joined.deviceInstance, incoming.deviceInstance);
    takeIfPresent(joined.vlanID, incoming.vlanID);
    takeIfPresent(joined.lldpChassisID, incoming.lldpChassisID);
    takeIfPresent(joined.lldpPortID, incoming.lldpPortID);
    takeIfPresent(joined.lldpSystemName, incoming.lldpSystemName);
    takeIfPresent(joined.lldpSystemDescription, incoming.lldpSystemDescription);
    takeIfPresent(joined.lldpManagementAddress, incoming.lldpManagementAddress);
    takeIfPresent(joined.lldpTTL, incoming.lldpTTL);
    takeIfPresent(joined.cpuFamily, incoming.cpuFamily);
    takeIfPresent(joined.cpuModel, incoming.cpuModel);
    takeIfPresent(joined.orderNumber, incoming.orderNumber);
    takeIfPresent(joined.hardwareVersion, incoming.hardwareVersion);
    takeIfPresent(joined.firmwareVersion, incoming.firmwareVersion);
    takeIfPresent(joined.serialNumber, incoming.serialNumber);
    // This list has no absent state, so empty is read as not reported.
    if (!incoming.dnsServers.empty()) {
        joined.dnsServers = incoming.dnsServers;
    }
    joined.discoverySources.insert(incoming.discoverySources.begin(),
                                   incoming.discoverySources.end());
    return joined;
}

} // namespace profinet
