#pragma once

namespace quillmont {

/// A point in canvas coordinates (a node's position is the centre of its card).
struct TopologyPoint {
    double x = 0;
    double y = 0;

    bool operator==(const TopologyPoint&) const = default;
};

/// A width and height: canvas and card sizes, the pan offset in screen points.
struct TopologySize {
    double width = 0;
    double height = 0;

    bool operator==(const TopologySize&) const = default;
};

} // namespace quillmont
