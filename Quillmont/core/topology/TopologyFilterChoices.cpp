/*
 * Turns the topology view's three filter choices into their raw texts and back. Writing uses one
 * switch per enum, while reading leaves the match to the JSON layer, for which the header lists
 * the cases. A new case therefore needs its text here and its entry in that list.
 */
#include "core/topology/TopologyFilterChoices.hpp"

namespace quillmont {

std::string_view toString(TopologyVisibility visibility) {
    switch (visibility) {
    case TopologyVisibility::connected:
        return "connected";
    case TopologyVisibility::all:
        return "all";
    }
    // The cases above all return, so only a value outside the enum gets here; it reads as the
    // choice a new view starts with.
    return "connected";
}

std::string_view toString(TopologyStationStatusFilter filter) {
    switch (filter) {
    case TopologyStationStatusFilter::all:
        return "all";
    case TopologyStationStatusFilter::verified:
        return "verified";
    case TopologyStationStatusFilter::unresolved:
        return "unresolved";
    }
    return "all";
}

std::string_view toString(TopologyEvidenceFilter filter) {
    switch (filter) {
    case TopologyEvidenceFilter::all:
        return "all";
    case TopologyEvidenceFilter::lldp:
        return "lldp";
    case TopologyEvidenceFilter::rpc:
        return "rpc";
    case TopologyEvidenceFilter::uncertain:
        return "uncertain";
    }
    return "all";
}

// Unknown text is passed on as nothing instead of a default, so the caller decides what to fall
// back to.
std::optional<TopologyVisibility> topologyVisibility(std::string_view rawValue) {
    return profinet::json::enumFromString<TopologyVisibility>(rawValue);
}

std::optional<TopologyStationStatusFilter> topologyStationStatusFilter(std::string_view rawValue) {
    return profinet::json::enumFromString<TopologyStationStatusFilter>(rawValue);
}

std::optional<TopologyEvidenceFilter> topologyEvidenceFilter(std::string_view rawValue) {
    return profinet::json::enumFromString<TopologyEvidenceFilter>(rawValue);
}

} // namespace quillmont
