#pragma once

#include "json/Json.hpp"

#include <compare>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace profinet {

/// How sure a piece of evidence, or a whole station, is. Ordered by raw value; JSON carries the
/// raw value as a number.
enum class ProfinetIdentityConfidence { unresolved = 0, possible = 1, probable = 2, confirmed = 3 };

int rawValue(ProfinetIdentityConfidence confidence);

/// The case with this raw value; nothing outside 0...3.
std::optional<ProfinetIdentityConfidence> identityConfidence(long long rawValue);

/// One reason why sightings were attached to a station.
struct ProfinetIdentityEvidence {
    /// Short machine word: "dcp", "routed-ip", "management-ip", "station-name", ...
    std::string kind;
    /// Human-readable, localized sentence.
    std::string detail;
    ProfinetIdentityConfidence confidence = ProfinetIdentityConfidence::unresolved;

    /// kind + "-" + detail.
    std::string id() const { return kind + "-" + detail; }

    bool operator==(const ProfinetIdentityEvidence&) const = default;
    std::size_t hashValue() const;
};

namespace json {
template <> struct Codec<ProfinetIdentityConfidence> {
    static Value encode(ProfinetIdentityConfidence confidence, const Style&) {
        return rawValue(confidence);
    }
    static Decoded<ProfinetIdentityConfidence> decode(const Value& value, const Style& style);
};

template <> struct Codec<ProfinetIdentityEvidence> {
    static Value encode(const ProfinetIdentityEvidence& evidence, const Style& style);
    static Decoded<ProfinetIdentityEvidence> decode(const Value& value, const Style& style);
};
} // namespace json

} // namespace profinet

template <> struct std::hash<profinet::ProfinetIdentityEvidence> {
    std::size_t operator()(const profinet::ProfinetIdentityEvidence& evidence) const {
        return evidence.hashValue();
    }
};
