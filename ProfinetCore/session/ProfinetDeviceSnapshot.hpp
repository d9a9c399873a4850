#pragma once

#include "model/ProfinetDCPDevice.hpp"
#include "support/SharedRecords.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace profinet {

/// A device collection handed between the session's parts without copying it: immutable once
/// made, shared by whoever still reads it.
using ProfinetDeviceSnapshot = std::shared_ptr<const std::vector<ProfinetDCPDevice>>;

/// A device collection whose consecutive versions share the records that did not change.
using ProfinetDeviceRecords = SharedRecords<ProfinetDCPDevice>;

/// A device collection with what changed in it since it was last read: the records added or
/// changed, in device order. Without that list (a bare collection), every record counts as new.
struct ProfinetDeviceChanges {
    ProfinetDeviceChanges(ProfinetDeviceRecords devices = {},
                          std::optional<std::vector<ProfinetDCPDevice>> changed = std::nullopt)
        : devices(std::move(devices)), changed(std::move(changed)) {}

    ProfinetDeviceRecords devices;
    std::optional<std::vector<ProfinetDCPDevice>> changed;
};

} // namespace profinet
