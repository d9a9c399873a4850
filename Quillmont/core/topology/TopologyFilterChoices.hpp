#pragma once

#include "json/Json.hpp"

#include <array>
#include <optional>
#include <string_view>

// The filter choices of the topology view. Their raw values are kept in the saved view of a
// workspace, so they never change; creating one from text accepts exactly these raw values.
namespace quillmont {

/// Which nodes are shown at all: `connected` only host nodes and nodes at an edge that passes
/// the edge filters, `all` every node.
enum class TopologyVisibility { connected, all };

/// Station status: `verified` stations whose DCP configuration interface is known,
/// `unresolved` the others.
enum class TopologyStationStatusFilter { all, verified, unresolved };

/// Edge evidence: `lldp` / `rpc` edges of that evidence, `uncertain` edges below probable.
enum class TopologyEvidenceFilter { all, lldp, rpc, uncertain };

std::string_view toString(TopologyVisibility visibility);
std::string_view toString(TopologyStationStatusFilter filter);
std::string_view toString(TopologyEvidenceFilter filter);

/// The case with this raw value; nothing for any other text (letter case counts).
std::optional<TopologyVisibility> topologyVisibility(std::string_view rawValue);
std::optional<TopologyStationStatusFilter> topologyStationStatusFilter(std::string_view rawValue);
std::optional<TopologyEvidenceFilter> topologyEvidenceFilter(std::string_view rawValue);

} // namespace quillmont

namespace profinet::json {
template <> struct EnumCases<quillmont::TopologyVisibility> {
    static constexpr std::array all{quillmont::TopologyVisibility::connected,
                                    quillmont::TopologyVisibility::all};
};
template <> struct EnumCases<quillmont::TopologyStationStatusFilter> {
    static constexpr std::array all{quillmont::TopologyStationStatusFilter::all,
                                    quillmont::TopologyStationStatusFilter::verified,
                                    quillmont::TopologyStationStatusFilter::unresolved};
};
template <> struct EnumCases<quillmont::TopologyEvidenceFilter> {
    static constexpr std::array all{
        quillmont::TopologyEvidenceFilter::all, quillmont::TopologyEvidenceFilter::lldp,
        quillmont::TopologyEvidenceFilter::rpc, quillmont::TopologyEvidenceFilter::uncertain};
};
} // namespace profinet::json
