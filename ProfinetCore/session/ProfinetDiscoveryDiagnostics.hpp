#pragma once

#include "session/ProfinetDiscoveryPhase.hpp"
#include "support/Date.hpp"
#include "json/Json.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace profinet {

/// What a continuous session reports about one adapter: its phase, diagnostic lines in the
/// order they were made, and when it last ran a refresh cycle.
struct ProfinetDiscoveryDiagnostics {
    std::string interfaceName;
    ProfinetDiscoveryPhase phase = ProfinetDiscoveryPhase::stopped;
    std::vector<std::string> messages;
    std::optional<Date> lastRefresh;

    bool operator==(const ProfinetDiscoveryDiagnostics&) const = default;
    std::size_t hashValue() const;
};

namespace json {
/// "interfaceName", "phase" and "messages" are required; "lastRefresh" is left out when absent.
template <> struct Codec<ProfinetDiscoveryDiagnostics> {
    static Value encode(const ProfinetDiscoveryDiagnostics& diagnostics, const Style& style);
    static Decoded<ProfinetDiscoveryDiagnostics> decode(const Value& value, const Style& style);
};
} // namespace json

} // namespace profinet

template <> struct std::hash<profinet::ProfinetDiscoveryDiagnostics> {
    std::size_t operator()(const profinet::ProfinetDiscoveryDiagnostics& diagnostics) const {
        return diagnostics.hashValue();
    }
};
