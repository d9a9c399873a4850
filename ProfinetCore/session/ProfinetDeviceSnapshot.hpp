#pragma once

#include "model/ProfinetDCPDevice.hpp"

#include <memory>
#include <vector>

namespace profinet {

/// A device collection handed between the session's parts without copying it: immutable once
/// made, shared by whoever still reads it.
using ProfinetDeviceSnapshot = std::shared_ptr<const std::vector<ProfinetDCPDevice>>;

} // namespace profinet
