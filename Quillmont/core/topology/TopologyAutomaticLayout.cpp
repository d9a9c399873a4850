/*
 * Computes a position for each node id, using hop distance from the hosts as the column. A
 * breadth-first search assigns the layers, each layer becomes a column sorted by name and centred
 * vertically on `center`, and nodes no host reaches go into a grid of up to three columns after
 * the last layer. The work is done on indices into `nodes`, so the neighbour lists, layers and
 * sort keys all share one numbering. The result does not depend on the order of the edges.
 */
#include "core/topology/TopologyAutomaticLayout.hpp"

#include "text/Text.hpp"

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace quillmont {

namespace {

using profinet::ProfinetTopologyEdge;
using profinet::ProfinetTopologyNode;

// The largest `std::size_t`, which no real layer reaches because layers stay below the node count.
constexpr std::size_t notLayered = static_cast<std::size_t>(-1);

// The smallest c with c * c >= count.
std::size_t ceilingSquareRoot(std::size_t count) {
    // Counting up in integers avoids floating-point rounding: 4 gives 2, 5 gives 3, and 0 gives 0.
    std::size_t root = 0;
    while (root * root < count) {
        ++root;
    }
    return root;
}

// Node indices ordered by name as users read names; ties keep the given (node-list) order.
void sortByName(std::vector<std::size_t>& indices, const std::vector<std::string>& sortKeys) {
    // `sortKeys` is indexed by node index, not by position in `indices`, so it needs an entry for
    // every node.
    std::stable_sort(indices.begin(), indices.end(), [&](std::size_t left, std::size_t right) {
        return sortKeys[left] < sortKeys[right];
    });
}

} // namespace

TopologyLayout topologyAutomaticLayout(const std::vector<ProfinetTopologyNode>& nodes,
                                       const std::vector<ProfinetTopologyEdge>& edges,
                                       TopologyPoint center) {
    TopologyLayout layout;
    if (nodes.empty()) {
        return layout;
    }
    const std::size_t count = nodes.size();

    std::unordered_map<std::string_view, std::size_t> indexByID;
    indexByID.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        // With a repeated id the first node is kept, and edges attach to that one alone.
        indexByID.emplace(nodes[index].id, index);
    }

    // Undirected neighbour sets; edges to nodes outside the list take no part.
    std::vector<std::vector<std::size_t>> neighbours(count);
    for (const ProfinetTopologyEdge& edge : edges) {
        const auto first = indexByID.find(edge.first.nodeID);
        const auto second = indexByID.find(edge.second.nodeID);
        if (first == indexByID.end() || second == indexByID.end()) {
            continue;
        }
        // An edge from a node to itself lists the node as its own neighbour, which the search
        // ignores because the node already has a layer.
        neighbours[first->second].push_back(second->second);
        neighbours[second->second].push_back(first->second);
    }
    // Neighbours are visited in plain character-code order of their ids, so the layers do not
    // depend on the order of the edges.
    for (auto& list : neighbours) {
        std::sort(list.begin(), list.end(), [&](std::size_t left, std::size_t right) {
            return nodes[left].id < nodes[right].id;
        });
        // `unique` removes only adjacent repeats, so it relies on the sort above. Parallel edges
        // between two nodes thus leave one neighbour entry.
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }

    // Layers by breadth-first search from every host at once: a node's layer is its hop
    // distance from the nearest host.
    std::vector<std::size_t> layer(count, notLayered);
    std::vector<std::size_t> queue;
    queue.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        if (nodes[index].isHost) {
            layer[index] = 0;
            queue.push_back(index);
        }
    }
    // Entries are never removed; `head` advances while the loop appends, so the size is read again
    // each time. The queue therefore still tells later whether there was any host.
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const std::size_t current = queue[head];
        for (const std::size_t neighbour : neighbours[current]) {
            // Nodes leave the queue in order of layer, so the first visit gives the shortest
            // distance. In the chain H1–A–B–H2 with hosts H1 and H2, both A and B get layer 1.
            if (layer[neighbour] == notLayered) {
                layer[neighbour] = layer[current] + 1;
                queue.push_back(neighbour);
            }
        }
    }

    // Keys are built once per node, not once per comparison.
    std::vector<std::string> sortKeys(count);
    for (std::size_t index = 0; index < count; ++index) {
        sortKeys[index] = profinet::text::naturalSortKeyIgnoringCase(nodes[index].name);
    }

    std::size_t highestLayer = 0;
    std::vector<std::vector<std::size_t>> layers;
    for (std::size_t index = 0; index < count; ++index) {
        // Unreached nodes must be skipped before the resize: adding 1 to `notLayered` wraps to 0,
        // and the index after it would be out of range.
        if (layer[index] == notLayered) {
            continue;
        }
        if (layer[index] >= layers.size()) {
            layers.resize(layer[index] + 1);
        }
        layers[layer[index]].push_back(index);
        highestLayer = std::max(highestLayer, layer[index]);
    }
    for (std::size_t level = 0; level < layers.size(); ++level) {
        // Breadth-first layers have no gaps, so no column is empty.
        std::vector<std::size_t>& column = layers[level];
        sortByName(column, sortKeys);
        // Centres the column: three nodes sit at -1, 0 and +1 row spacings from `center.y`, two at
        // -0.5 and +0.5. The subtraction is unsigned and needs a column that is not empty.
        const double top = center.y - double(column.size() - 1) * topologyLayoutRowSpacing / 2;
        for (std::size_t position = 0; position < column.size(); ++position) {
            layout[nodes[column[position]].id] = {
                center.x + double(level) * topologyLayoutColumnSpacing,
                top + double(position) * topologyLayoutRowSpacing};
        }
    }

    std::vector<std::size_t> unreached;
    for (std::size_t index = 0; index < count; ++index) {
        if (layer[index] == notLayered) {
            unreached.push_back(index);
        }
    }
    if (!unreached.empty()) {
        sortByName(unreached, sortKeys);
        // One node gives 1 column, two to four give 2, and five or more give 3. The list is not
        // empty here, so the divisions below never divide by zero.
        const std::size_t columns = std::min<std::size_t>(3, ceilingSquareRoot(unreached.size()));
        // Rounds up: five nodes in 3 columns need (5 + 2) / 3 = 2 rows.
        const std::size_t rows = (unreached.size() + columns - 1) / columns;
        // The grid starts one column past the farthest layer. Without hosts it starts at column 1,
        // leaving the host column empty.
        const std::size_t firstColumn = queue.empty() ? 1 : highestLayer + 1;
        const double top = center.y - double(rows - 1) * topologyLayoutRowSpacing / 2;
        for (std::size_t position = 0; position < unreached.size(); ++position) {
            // Fills row by row: of five nodes in 3 columns, the first three by name form the top
            // row, and the fourth and fifth take columns 0 and 1 of the next.
            const std::size_t column = position % columns;
            const std::size_t row = position / columns;
            layout[nodes[unreached[position]].id] = {center.x + double(firstColumn + column) *
                                                                    topologyLayoutColumnSpacing,
                                                     top + double(row) * topologyLayoutRowSpacing};
        }
    }
    return layout;
}

} // namespace quillmont
