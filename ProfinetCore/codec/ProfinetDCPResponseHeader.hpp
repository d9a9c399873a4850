#pragma once

#include "support/Hasher.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace profinet {

/// The fields of a DCP response that pair it with the request it answers.
struct ProfinetDCPResponseHeader {
    /// Source MAC of the frame, lowercase hexadecimal with colons.
    std::string sourceMAC;
    /// VLAN ID of the frame's 802.1Q tag; absent when untagged.
    std::optional<uint16_t> vlanID;
    uint16_t frameID = 0;
    uint8_t serviceID = 0;
    /// 1 (success) or 5 (request not supported).
    uint8_t serviceType = 0;
    uint32_t xid = 0;

    bool operator==(const ProfinetDCPResponseHeader&) const = default;

    std::size_t hashValue() const {
        return Hasher()
            .combineAll(sourceMAC, vlanID, frameID, serviceID, serviceType, xid)
            .finalize();
    }
};

} // namespace profinet

template <> struct std::hash<profinet::ProfinetDCPResponseHeader> {
    std::size_t operator()(const profinet::ProfinetDCPResponseHeader& header) const {
        return header.hashValue();
    }
};
