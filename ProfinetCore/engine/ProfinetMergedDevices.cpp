/*
 * Collects device records in a map by ID under one mutex and hands out sorted copies, so callers
 * keep no reference into the map.
 */
#include "engine/ProfinetMergedDevices.hpp"

#include "model/ProfinetDCPDeviceClassification.hpp"

namespace profinet {

std::vector<ProfinetDCPDevice> ProfinetMergedDevices::merge(std::span<const ProfinetDCPDevice> devices) {
    std::lock_guard guard(lock);
    for (const auto& device : devices) {
        byID.insert_or_assign(device.id(), device);
    }
    return sortedDevicesLocked();
}

std::vector<ProfinetDCPDevice> ProfinetMergedDevices::sortedDevices() const {
    std::lock_guard guard(lock);
    return sortedDevicesLocked();
}

// The caller must hold the lock: taking the non-recursive mutex again here would deadlock.
std::vector<ProfinetDCPDevice> ProfinetMergedDevices::sortedDevicesLocked() const {
    std::vector<ProfinetDCPDevice> devices;
    devices.reserve(byID.size());
    for (const auto& [key, device] : byID) {
        devices.push_back(device);
    }
    sortDevices(devices);
    return devices;
}

} // namespace profinet
