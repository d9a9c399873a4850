#pragma once

#include "rpc/ProfinetRPCPortPeer.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace profinet {

/// A parsed PDPortDataReal block (record index 0x802A, IEC 61158-6-10): the port's own ID and
/// the neighbours it reports.
struct ProfinetRPCPortDataReal {
    uint16_t slot = 0;
    uint16_t subslot = 0;
    std::optional<std::string> ownPortID;
    /// In record order; as a rule one.
    std::vector<ProfinetRPCPortPeer> peers;

    bool operator==(const ProfinetRPCPortDataReal&) const = default;
    std::size_t hashValue() const;
};

} // namespace profinet

template <> struct std::hash<profinet::ProfinetRPCPortDataReal> {
    std::size_t operator()(const profinet::ProfinetRPCPortDataReal& portData) const {
        return portData.hashValue();
    }
};
