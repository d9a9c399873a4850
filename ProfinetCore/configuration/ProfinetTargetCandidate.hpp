#pragma once

#include "model/ProfinetDCPDevice.hpp"
#include "station/ProfinetIdentityEvidence.hpp"
#include "json/Json.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace profinet {

/// One MAC that answered a DCP Get during a target resolution, with the points it earned and
/// the reasons for them.
struct ProfinetTargetCandidate {
    /// The device as the Get answer describes it.
    ProfinetDCPDevice device;
    /// The sum of the evidence points, 0 or more.
    int64_t score = 0;
    ProfinetIdentityConfidence confidence = ProfinetIdentityConfidence::unresolved;
    /// The reasons, in the order they were found (the order counts for equality).
    std::vector<ProfinetIdentityEvidence> evidence;

    /// The device's adapter name, "-", and its MAC.
    std::string id() const { return device.interfaceName + "-" + device.macAddress; }

    bool operator==(const ProfinetTargetCandidate&) const = default;
    std::size_t hashValue() const;
};

namespace json {
/// {"device", "score", "confidence", "evidence"}: all four keys required when read.
template <> struct Codec<ProfinetTargetCandidate> {
    static Value encode(const ProfinetTargetCandidate& candidate, const Style& style);
    static Decoded<ProfinetTargetCandidate> decode(const Value& value, const Style& style);
};
} // namespace json

} // namespace profinet

template <> struct std::hash<profinet::ProfinetTargetCandidate> {
    std::size_t operator()(const profinet::ProfinetTargetCandidate& candidate) const {
        return candidate.hashValue();
    }
};
