#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace profinet {

/// The identification data of one submodule's I&M0 record.
struct ProfinetRPCIdentity {
    uint16_t vendorID = 0;
    std::optional<std::string> orderNumber;
    std::optional<std::string> serialNumber;
    /// Decimal; absent when the device reports revision 0.
    std::optional<std::string> hardwareRevision;
    /// Prefix letter and three numbers, "V2.1.3".
    std::optional<std::string> firmwareVersion;

    bool operator==(const ProfinetRPCIdentity&) const = default;
};

} // namespace profinet
