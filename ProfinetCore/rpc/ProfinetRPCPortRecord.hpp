#pragma once

#include "rpc/ProfinetRPCPortDataReal.hpp"
#include "rpc/ProfinetRPCRecordBlock.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace profinet {

/// One port record read from a device over PROFINET RPC.
struct ProfinetRPCPortRecord {
    /// Record index of PDPortDataReal (IEC 61158-6-10), the only port record read.
    static constexpr uint16_t pdPortDataRealIndex = 0x802A;

    uint32_t api = 0;
    uint16_t slot = 0;
    /// 0x8000 or above: a port submodule.
    uint16_t subslot = 0;
    uint16_t index = pdPortDataRealIndex;
    /// The record data split into blocks.
    std::vector<ProfinetRPCRecordBlock> blocks;
    /// The record data as received, after the read response header.
    std::vector<uint8_t> rawData;
    /// The first block that parses as PDPortDataReal; absent when none does.
    std::optional<ProfinetRPCPortDataReal> portData;

    /// api, slot, subslot and index in decimal, joined by "-" ("0-0-32769-32810").
    std::string id() const;

    bool operator==(const ProfinetRPCPortRecord&) const = default;
    std::size_t hashValue() const;
};

} // namespace profinet

template <> struct std::hash<profinet::ProfinetRPCPortRecord> {
    std::size_t operator()(const profinet::ProfinetRPCPortRecord& record) const {
        return record.hashValue();
    }
};
