#pragma once

#include "model/ProfinetDCPDevice.hpp"
#include "session/ProfinetDiscoveryPhase.hpp"
#include "station/ProfinetStation.hpp"
#include "support/Date.hpp"
#include "json/Json.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace profinet {

/// What one event the service keeps for an adapter reports. Inspect it with std::visit or `as`.
struct VantorelEventValue {
    /// The monitoring's new phase.
    struct Phase {
        ProfinetDiscoveryPhase phase;
        bool operator==(const Phase&) const = default;
    };
    /// The adapter's current devices and stations.
    struct Snapshot {
        std::vector<ProfinetDCPDevice> devices;
        std::vector<ProfinetStation> stations;
        bool operator==(const Snapshot&) const = default;
    };
    /// A new station list.
    struct Stations {
        std::vector<ProfinetStation> stations;
        bool operator==(const Stations&) const = default;
    };
    /// Received Ethernet frames, whole, without timestamps.
    struct CapturedFrames {
        std::vector<std::vector<uint8_t>> frames;
        bool operator==(const CapturedFrames&) const = default;
    };
    /// The monitoring's current diagnostic lines.
    struct Diagnostics {
        std::vector<std::string> lines;
        bool operator==(const Diagnostics&) const = default;
    };
    /// An English failure text.
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };
    /// The monitoring ended.
    struct Finished {
        bool operator==(const Finished&) const = default;
    };

    using Payload =
        std::variant<Phase, Snapshot, Stations, CapturedFrames, Diagnostics, Failed, Finished>;

    Payload payload;

    static VantorelEventValue phase(ProfinetDiscoveryPhase phase) { return {Phase{phase}}; }
    static VantorelEventValue snapshot(std::vector<ProfinetDCPDevice> devices,
                                       std::vector<ProfinetStation> stations) {
        return {Snapshot{std::move(devices), std::move(stations)}};
    }
    static VantorelEventValue stations(std::vector<ProfinetStation> stations) {
        return {Stations{std::move(stations)}};
    }
    static VantorelEventValue capturedFrames(std::vector<std::vector<uint8_t>> frames) {
        return {CapturedFrames{std::move(frames)}};
    }
    static VantorelEventValue diagnostics(std::vector<std::string> lines) {
        return {Diagnostics{std::move(lines)}};
    }
    static VantorelEventValue failed(std::string message) { return {Failed{std::move(message)}}; }
    static VantorelEventValue finished() { return {Finished{}}; }

    template <class Case> const Case* as() const { return std::get_if<Case>(&payload); }

    /// "phase", "snapshot", "stations", "capturedFrames", "diagnostics", "failed", "finished".
    std::string_view caseName() const;

    bool operator==(const VantorelEventValue&) const = default;
};

/// One numbered, timestamped discovery event the service keeps. The sequence comes from one
/// counter the service shares across all adapters, starting at 1.
struct VantorelEvent {
    uint64_t sequence = 0;
    /// When the service recorded the event.
    Date timestamp;
    VantorelEventValue value;

    bool operator==(const VantorelEvent&) const = default;
};

namespace json {
/// {"<case>": {...}}: "snapshot" holds "devices" and "stations", "finished" an empty object,
/// the others "_0". Reading ignores members that name no case and needs exactly one that does.
template <> struct Codec<VantorelEventValue> {
    static Value encode(const VantorelEventValue& value, const Style& style);
    static Decoded<VantorelEventValue> decode(const Value& value, const Style& style);
};
template <> struct Codec<VantorelEvent> {
    static Value encode(const VantorelEvent& value, const Style& style);
    static Decoded<VantorelEvent> decode(const Value& value, const Style& style);
};
} // namespace json

} // namespace profinet
