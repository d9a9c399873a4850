#pragma once

#include "configuration/ProfinetTargetCandidate.hpp"
#include "json/Json.hpp"

#include <optional>
#include <string>
#include <vector>

namespace profinet {

/// The outcome of one target resolution: which MACs around an observed one were asked, which
/// answered DCP, and the one to configure when the best answer stands out clearly.
struct ProfinetTargetResolutionResult {
    /// The observed device's MAC as its record gave it.
    std::string observedMAC;
    /// Every MAC that answered; score descending, then MAC ascending.
    std::vector<ProfinetTargetCandidate> candidates;
    /// Present exactly when `isUnambiguous` is true.
    std::optional<std::string> recommendedTargetMAC;
    bool isUnambiguous = false;
    /// Every MAC a DCP Get went to, in sending order.
    std::vector<std::string> attemptedMACs;
    /// Seconds from start to end of the resolution.
    double elapsed = 0;

    bool operator==(const ProfinetTargetResolutionResult&) const = default;
};

namespace json {
/// The six fields under their own names; "recommendedTargetMAC" is left out when absent and the
/// other five are required when read.
template <> struct Codec<ProfinetTargetResolutionResult> {
    static Value encode(const ProfinetTargetResolutionResult& result, const Style& style);
    static Decoded<ProfinetTargetResolutionResult> decode(const Value& value, const Style& style);
};
} // namespace json

} // namespace profinet
