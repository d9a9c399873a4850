#pragma once


#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace profinet {

/// One block of a record's data as read over PROFINET RPC (IEC 61158-6-10 BlockHeader:
/// type, length, version high and low), with the content after the six-byte header.
struct ProfinetRPCRecordBlock {
    uint16_t type = 0;
    uint8_t versionHigh = 0;
    uint8_t versionLow = 0;
    /// The block's content after its six-byte block header.
    std::vector<uint8_t> payload;
    /// The runs of three or more printable ASCII characters (0x20 to 0x7E) in the payload, in
    /// order.
    std::vector<std::string> textFragments;

    /// type, versionHigh, versionLow and the payload's byte count in decimal, joined by "-"
    /// ("527-1-0-70").
    std::string id() const;

    bool operator==(const ProfinetRPCRecordBlock&) const = default;
    std::size_t hashValue() const;
};

} // namespace profinet

template <> struct std::hash<profinet::ProfinetRPCRecordBlock> {
    std::size_t operator()(const profinet::ProfinetRPCRecordBlock& block) const {
        return block.hashValue();
    }
};
