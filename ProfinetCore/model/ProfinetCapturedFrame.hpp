#pragma once

#include "support/Date.hpp"
#include "support/Hasher.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace profinet {

/// One received Ethernet frame, from the destination MAC on, with the time it was read or
/// recorded; kept for the PCAP export. It has no JSON form: the service sends only the bytes.
struct ProfinetCapturedFrame {
    Date timestamp;
    std::vector<uint8_t> bytes;

    bool operator==(const ProfinetCapturedFrame&) const = default;
};

} // namespace profinet

template <> struct std::hash<profinet::ProfinetCapturedFrame> {
    std::size_t operator()(const profinet::ProfinetCapturedFrame& frame) const {
        return profinet::Hasher()
            .combineAll(profinet::secondsSince1970(frame.timestamp), frame.bytes)
            .finalize();
    }
};
