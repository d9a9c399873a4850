#pragma once

#include "model/ProfinetDCPDevice.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace profinet {

/// A device collection handed between the session's parts without copying it: immutable once
/// made, shared by whoever still reads it.
using ProfinetDeviceSnapshot = std::shared_ptr<const std::vector<ProfinetDCPDevice>>;

/// A device collection with what changed in it since it was last read: the records added or
/// changed, in device order. Without that list (a bare snapshot), every record counts as new.
struct ProfinetDeviceChanges {
    ProfinetDeviceChanges(ProfinetDeviceSnapshot devices = {},
                          std::optional<std::vector<ProfinetDCPDevice>> changed = std::nullopt)
        : devices(std::move(devices)), changed(std::move(changed)) {}

    ProfinetDeviceSnapshot devices;
    std::optional<std::vector<ProfinetDCPDevice>> changed;
};

} // namespace profinet
