#pragma once

#include "model/ProfinetCapturedFrame.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "model/ProfinetDCPDiscoveryError.hpp"
#include "session/ProfinetDiscoveryDiagnostics.hpp"
#include "session/ProfinetDiscoveryPhase.hpp"
#include "station/ProfinetStation.hpp"
#include "support/SharedRecords.hpp"

#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace profinet {

namespace discovery_event_detail {
template <class T, class Variant> inline constexpr bool isCase = false;
template <class T, class... Cases>
inline constexpr bool isCase<T, std::variant<Cases...>> = (std::is_same_v<T, Cases> || ...);
} // namespace discovery_event_detail

/// One event of a continuous discovery session's stream; `finished` is always the last.
/// Inspect it with std::visit or std::get_if on `payload`.
struct ProfinetDiscoveryEvent {
    struct PhaseChanged {
        ProfinetDiscoveryPhase phase;
        bool operator==(const PhaseChanged&) const = default;
    };
    /// The whole device collection and the stations correlated from it. Consecutive snapshots
    /// of a session share the records that did not change (the same pointers), so a consumer
    /// may skip a record it has seen by its identity.
    struct SnapshotUpdated {
        SharedRecords<ProfinetDCPDevice> devices;
        SharedRecords<ProfinetStation> stations;
        bool operator==(const SnapshotUpdated&) const = default;
    };
    /// A station list alone (the application's service gateway; never a session).
    struct StationsUpdated {
        std::vector<ProfinetStation> stations;
        bool operator==(const StationsUpdated&) const = default;
    };
    /// A device list alone; nothing produces it any more, consumers still accept it.
    struct LegacyDevicesUpdated {
        std::vector<ProfinetDCPDevice> devices;
        bool operator==(const LegacyDevicesUpdated&) const = default;
    };
    struct FramesCaptured {
        std::vector<ProfinetCapturedFrame> frames;
        bool operator==(const FramesCaptured&) const = default;
    };
    struct DiagnosticsUpdated {
        ProfinetDiscoveryDiagnostics diagnostics;
        bool operator==(const DiagnosticsUpdated&) const = default;
    };
    struct Failed {
        ProfinetDCPDiscoveryError error;
        bool operator==(const Failed&) const = default;
    };
    struct Finished {
        bool operator==(const Finished&) const = default;
    };

    using Payload =
        std::variant<PhaseChanged, SnapshotUpdated, StationsUpdated, LegacyDevicesUpdated,
                     FramesCaptured, DiagnosticsUpdated, Failed, Finished>;

    Payload payload;

    /// An event of one of the case types above.
    template <class Case>
    requires discovery_event_detail::isCase<std::remove_cvref_t<Case>, Payload>
    ProfinetDiscoveryEvent(Case&& value) : payload(std::forward<Case>(value)) {}

    static ProfinetDiscoveryEvent phaseChanged(ProfinetDiscoveryPhase phase) {
        return PhaseChanged{phase};
    }
    static ProfinetDiscoveryEvent snapshotUpdated(SharedRecords<ProfinetDCPDevice> devices,
                                                  SharedRecords<ProfinetStation> stations) {
        return SnapshotUpdated{std::move(devices), std::move(stations)};
    }
    static ProfinetDiscoveryEvent stationsUpdated(std::vector<ProfinetStation> stations) {
        return StationsUpdated{std::move(stations)};
    }
    static ProfinetDiscoveryEvent legacyDevicesUpdated(std::vector<ProfinetDCPDevice> devices) {
        return LegacyDevicesUpdated{std::move(devices)};
    }
    static ProfinetDiscoveryEvent framesCaptured(std::vector<ProfinetCapturedFrame> frames) {
        return FramesCaptured{std::move(frames)};
    }
    static ProfinetDiscoveryEvent diagnosticsUpdated(ProfinetDiscoveryDiagnostics diagnostics) {
        return DiagnosticsUpdated{std::move(diagnostics)};
    }
    static ProfinetDiscoveryEvent failed(ProfinetDCPDiscoveryError error) {
        return Failed{std::move(error)};
    }
    static ProfinetDiscoveryEvent finished() { return Finished{}; }

    template <class Case> const Case* as() const { return std::get_if<Case>(&payload); }
    template <class Case> bool is() const { return std::holds_alternative<Case>(payload); }

    /// The case name ("phaseChanged", "snapshotUpdated", ...), for logs and tests.
    std::string_view caseName() const;

    bool operator==(const ProfinetDiscoveryEvent&) const = default;
};

} // namespace profinet
