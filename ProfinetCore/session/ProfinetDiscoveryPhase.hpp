#pragma once

#include "json/Json.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace profinet {

/// What a continuous discovery session is doing; the raw values double as the JSON form.
enum class ProfinetDiscoveryPhase {
    starting,
    /// Waiting between refresh cycles.
    listening,
    /// Sending DCP Identify requests.
    identifying,
    /// Sending ARP probes.
    arp,
    /// The application searches the DCP-answering MAC of a station; no session reports it.
    resolvingTarget,
    /// A refresh request was taken.
    refreshing,
    /// A configuration job holds the session quiet.
    paused,
    stopped,
};

std::string_view toString(ProfinetDiscoveryPhase phase);

/// The phase of an exact raw value (letter case counts); nothing for any other text.
std::optional<ProfinetDiscoveryPhase> discoveryPhaseFromString(std::string_view text);

namespace json {
template <> struct EnumCases<ProfinetDiscoveryPhase> {
    static constexpr std::array all{
        ProfinetDiscoveryPhase::starting,        ProfinetDiscoveryPhase::listening,
        ProfinetDiscoveryPhase::identifying,     ProfinetDiscoveryPhase::arp,
        ProfinetDiscoveryPhase::resolvingTarget, ProfinetDiscoveryPhase::refreshing,
        ProfinetDiscoveryPhase::paused,          ProfinetDiscoveryPhase::stopped};
};
} // namespace json

} // namespace profinet
