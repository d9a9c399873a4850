/*
 * Compares two topology snapshots by identifier alone. It collects the ids of both sides into
 * sets, then walks the four lists and turns each id absent from the other side into a finding with
 * a German message. A link present on both sides yields nothing, even if its VLAN or confidence
 * differs.
 */
#include "topology/ProfinetTopologyBuilder.hpp"

#include <string_view>
#include <unordered_set>

namespace profinet::ProfinetTopologyBuilder {

namespace {

// The views point into the elements' own id strings, so the vector must stay alive and unmodified
// while the set is in use.
template <class Element>
std::unordered_set<std::string_view> identifiers(const std::vector<Element>& elements) {
    std::unordered_set<std::string_view> result;
    result.reserve(elements.size());
    for (const Element& element : elements) {
        result.insert(element.id);
    }
    return result;
}

/// Calls `report` for each element, in order, whose id the other side lacks; an id repeated
/// within `elements` is reported at most once.
template <class Element, class Report>
void eachAbsent(const std::vector<Element>& elements,
                const std::unordered_set<std::string_view>& otherSide, Report report) {
    std::unordered_set<std::string_view> seen;
    for (const Element& element : elements) {
        // The insert comes first so that a repeated id is spent at its first occurrence: ids a, b,
        // a against a set holding b report a once.
        if (seen.insert(element.id).second && !otherSide.contains(element.id)) {
            report(element);
        }
    }
}

// Uses the enumerators' order, so moving one across probable changes which links count as certain.
bool isCertain(ProfinetIdentityConfidence confidence) {
    return confidence >= ProfinetIdentityConfidence::probable;
}

// An edge carries only node ids, so this text shows ids where the vertex findings show names.
std::string connectionText(const ProfinetTopologyEdge& edge) {
    return edge.first.nodeID + " \u2194 " + edge.second.nodeID;
}

} // namespace

std::vector<ProfinetTopologyDifference> compare(const ProfinetTopologySnapshot& current,
                                                const ProfinetTopologySnapshot& reference) {
    using Kind = ProfinetTopologyDifferenceKind;
    const auto currentNodes = identifiers(current.nodes);
    const auto referenceNodes = identifiers(reference.nodes);
    const auto currentEdges = identifiers(current.edges);
    const auto referenceEdges = identifiers(reference.edges);

    std::vector<ProfinetTopologyDifference> differences;
    eachAbsent(reference.nodes, currentNodes, [&](const ProfinetTopologyNode& node) {
        differences.push_back({Kind::missingNode, node.id, "Fehlendes Gerät: " + node.name, true});
    });
    eachAbsent(current.nodes, referenceNodes, [&](const ProfinetTopologyNode& node) {
        differences.push_back({Kind::newNode, node.id, "Neues Gerät: " + node.name, true});
    });
    // The confidence comes from the side that holds the link: the reference here, the current
    // snapshot for new links.
    eachAbsent(reference.edges, currentEdges, [&](const ProfinetTopologyEdge& edge) {
        differences.push_back({Kind::missingConnection, edge.id,
                               "Fehlende Verbindung: " + connectionText(edge),
                               isCertain(edge.confidence)});
    });
    eachAbsent(current.edges, referenceEdges, [&](const ProfinetTopologyEdge& edge) {
        differences.push_back({Kind::newConnection, edge.id,
                               "Neue Verbindung: " + connectionText(edge),
                               isCertain(edge.confidence)});
    });
    return differences;
}

} // namespace profinet::ProfinetTopologyBuilder
