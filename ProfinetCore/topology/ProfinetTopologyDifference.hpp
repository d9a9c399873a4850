#pragma once

#include "json/Json.hpp"

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace profinet {

/// What a comparison finding is about. The comparison produces the first four kinds;
/// changedConnection exists as a value only.
enum class ProfinetTopologyDifferenceKind {
    missingNode,
    newNode,
    missingConnection,
    newConnection,
    changedConnection,
};

std::string_view toString(ProfinetTopologyDifferenceKind kind);

/// One finding of comparing a topology with a reference.
struct ProfinetTopologyDifference {
    ProfinetTopologyDifferenceKind kind = ProfinetTopologyDifferenceKind::missingNode;
    /// The id of the vertex or link concerned.
    std::string subjectID;
    /// German sentence for the user.
    std::string message;
    /// False when the finding rests on weak evidence.
    bool certain = true;

    /// The kind's raw value, "-" and subjectID ("missingNode-host-eth0"); computed, never
    /// stored or written.
    std::string id() const;

    bool operator==(const ProfinetTopologyDifference&) const = default;
    std::size_t hashValue() const;
};

namespace json {
template <> struct EnumCases<ProfinetTopologyDifferenceKind> {
    static constexpr std::array all{ProfinetTopologyDifferenceKind::missingNode,
                                    ProfinetTopologyDifferenceKind::newNode,
                                    ProfinetTopologyDifferenceKind::missingConnection,
                                    ProfinetTopologyDifferenceKind::newConnection,
                                    ProfinetTopologyDifferenceKind::changedConnection};
};

/// The four stored fields; the id is not written.
template <> struct Codec<ProfinetTopologyDifference> {
    static Value encode(const ProfinetTopologyDifference& difference, const Style& style);
    static Decoded<ProfinetTopologyDifference> decode(const Value& value, const Style& style);
};
} // namespace json

} // namespace profinet

template <> struct std::hash<profinet::ProfinetTopologyDifference> {
    std::size_t operator()(const profinet::ProfinetTopologyDifference& difference) const {
        return difference.hashValue();
    }
};
