/*
 * Hashes a target candidate and converts it to and from JSON. Encoding and decoding must use the
 * same four keys, or a written candidate can't be read back.
 */
#include "configuration/ProfinetTargetCandidate.hpp"

#include "support/Hasher.hpp"

namespace profinet {

// Covers all the fields equality compares; a field added to the struct belongs in here and in both
// codec methods.
std::size_t ProfinetTargetCandidate::hashValue() const {
    return Hasher().combineAll(device, score, confidence, evidence).finalize();
}

namespace json {

Value Codec<ProfinetTargetCandidate>::encode(const ProfinetTargetCandidate& candidate,
                                             const Style& style) {
    return ObjectWriter(style)
        .field("device", candidate.device)
        .field("score", candidate.score)
        .field("confidence", candidate.confidence)
        .field("evidence", candidate.evidence)
        .take();
}

Decoded<ProfinetTargetCandidate> Codec<ProfinetTargetCandidate>::decode(const Value& value,
                                                                        const Style& style) {
    // The defaults set here are only starting values, since every key is required.
    ProfinetTargetCandidate candidate;
    return ObjectReader(value, style)
        .required("device", candidate.device)
        .required("score", candidate.score)
        .required("confidence", candidate.confidence)
        .required("evidence", candidate.evidence)
        .finish(std::move(candidate));
}

} // namespace json

} // namespace profinet
