#pragma once

#include "model/ProfinetDCPDevice.hpp"

#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace profinet {

/// The device store of one streamed scan, shared by the scanning threads of its adapters.
class ProfinetMergedDevices {
public:
    /// Stores each device under its key, replacing what was stored there (no field merge), and
    /// returns everything stored, in device order.
    std::vector<ProfinetDCPDevice> merge(std::span<const ProfinetDCPDevice> devices);

    /// Everything stored, in device order.
    std::vector<ProfinetDCPDevice> sortedDevices() const;

private:
    std::vector<ProfinetDCPDevice> sortedDevicesLocked() const;

    mutable std::mutex lock;
    std::map<std::string, ProfinetDCPDevice> byID;
};

} // namespace profinet
