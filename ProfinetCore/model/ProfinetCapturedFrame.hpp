#pragma once

#include "json/Json.hpp"
#include "support/Date.hpp"
#include "support/Hasher.hpp"

#include <cstdint>
#include <vector>

namespace profinet {

/// One received Ethernet frame, from the destination MAC on, with the time it was read or
/// recorded; kept for the PCAP export.
struct ProfinetCapturedFrame {
    Date timestamp;
    std::vector<uint8_t> bytes;

    bool operator==(const ProfinetCapturedFrame&) const = default;
};

namespace json {
/// {"timestamp": <date>, "bytes": "<Base64>"}
template <> struct Codec<ProfinetCapturedFrame> {
    static Value encode(const ProfinetCapturedFrame& frame, const Style& style) {
        return ObjectWriter(style)
            .field("timestamp", frame.timestamp)
            .field("bytes", frame.bytes)
            .take();
    }
    static Decoded<ProfinetCapturedFrame> decode(const Value& value, const Style& style) {
        ProfinetCapturedFrame frame;
        return ObjectReader(value, style)
            .required("timestamp", frame.timestamp)
            .required("bytes", frame.bytes)
            .finish(std::move(frame));
    }
};
} // namespace json

} // namespace profinet

template <> struct std::hash<profinet::ProfinetCapturedFrame> {
    std::size_t operator()(const profinet::ProfinetCapturedFrame& frame) const {
        return profinet::Hasher()
            .combineAll(profinet::secondsSince1970(frame.timestamp), frame.bytes)
            .finalize();
    }
};
