/*
 * Turns a discovery phase into its text and text back into a phase.
 */
#include "session/ProfinetDiscoveryPhase.hpp"

namespace profinet {

std::string_view toString(ProfinetDiscoveryPhase phase) {
    // With no default label, a compiler can warn when a new phase lacks a case.
    switch (phase) {
    case ProfinetDiscoveryPhase::starting:
        return "starting";
    case ProfinetDiscoveryPhase::listening:
        return "listening";
    case ProfinetDiscoveryPhase::identifying:
        return "identifying";
    case ProfinetDiscoveryPhase::arp:
        return "arp";
    case ProfinetDiscoveryPhase::resolvingTarget:
        return "resolvingTarget";
    case ProfinetDiscoveryPhase::refreshing:
        return "refreshing";
    case ProfinetDiscoveryPhase::paused:
        return "paused";
    case ProfinetDiscoveryPhase::stopped:
        return "stopped";
    }
    // Reached only by a value that is no enumerator, such as one cast from an integer.
    return "stopped";
}

std::optional<ProfinetDiscoveryPhase> discoveryPhaseFromString(std::string_view text) {
    return json::enumFromString<ProfinetDiscoveryPhase>(text);
}

} // namespace profinet
