/*
 * Names, identifies, hashes and serialises comparison findings. toString gives each kind its raw
 * text, which id() puts in front of the subject. The codec uses the same four keys in both
 * directions, so a key changed in encode must change in decode too.
 */
#include "topology/ProfinetTopologyDifference.hpp"

#include "support/Hasher.hpp"

namespace profinet {

std::string_view toString(ProfinetTopologyDifferenceKind kind) {
    switch (kind) {
    case ProfinetTopologyDifferenceKind::missingNode:
        return "missingNode";
    case ProfinetTopologyDifferenceKind::newNode:
        return "newNode";
    case ProfinetTopologyDifferenceKind::missingConnection:
        return "missingConnection";
    case ProfinetTopologyDifferenceKind::newConnection:
        return "newConnection";
    case ProfinetTopologyDifferenceKind::changedConnection:
        return "changedConnection";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

std::string ProfinetTopologyDifference::id() const {
    return std::string(toString(kind)) + "-" + subjectID;
}

// Covers the same four fields that the defaulted operator== compares, so equal findings hash
// alike.
std::size_t ProfinetTopologyDifference::hashValue() const {
    return Hasher().combineAll(kind, subjectID, message, certain).finalize();
}

namespace json {

Value Codec<ProfinetTopologyDifference>::encode(const ProfinetTopologyDifference& difference,
                                                const Style& style) {
    return ObjectWriter(style)
        .field("kind", difference.kind)
        .field("subjectID", difference.subjectID)
        .field("message", difference.message)
        .field("certain", difference.certain)
        .take();
}

Decoded<ProfinetTopologyDifference> Codec<ProfinetTopologyDifference>::decode(const Value& value,
                                                                              const Style& style) {
    ProfinetTopologyDifference difference;
    // The reader fills the local before finish takes it: since C++17 the object expression of a
    // call is evaluated before its arguments.
    return ObjectReader(value, style)
        .required("kind", difference.kind)
        .required("subjectID", difference.subjectID)
        .required("message", difference.message)
        .required("certain", difference.certain)
        .finish(std::move(difference));
}

} // namespace json

} // namespace profinet
