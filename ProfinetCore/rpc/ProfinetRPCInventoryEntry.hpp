#pragma once

#include <cstdint>

namespace profinet {

/// One submodule listed by a device's I&M0 filter data (or its RealIdentificationData).
struct ProfinetRPCInventoryEntry {
    uint32_t api = 0;
    uint16_t slot = 0;
    /// 0x8000 and above: an interface or port submodule.
    uint16_t subslot = 0;
    uint32_t moduleIdentNumber = 0;
    uint32_t submoduleIdentNumber = 0;

    bool operator==(const ProfinetRPCInventoryEntry&) const = default;
};

} // namespace profinet
