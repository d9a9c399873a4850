/*
 * Converts a target resolution result to and from JSON, with the candidates nested through their
 * own codec. The two methods mirror each other key by key, so a change to one needs the same
 * change in the other.
 */
#include "configuration/ProfinetTargetResolutionResult.hpp"

namespace profinet::json {

Value Codec<ProfinetTargetResolutionResult>::encode(const ProfinetTargetResolutionResult& result,
                                                    const Style& style) {
    return ObjectWriter(style)
        .field("observedMAC", result.observedMAC)
        .field("candidates", result.candidates)
        .field("recommendedTargetMAC", result.recommendedTargetMAC)
        .field("isUnambiguous", result.isUnambiguous)
        .field("attemptedMACs", result.attemptedMACs)
        .field("elapsed", result.elapsed)
        .take();
}

Decoded<ProfinetTargetResolutionResult>
Codec<ProfinetTargetResolutionResult>::decode(const Value& value, const Style& style) {
    ProfinetTargetResolutionResult result;
    return ObjectReader(value, style)
        .required("observedMAC", result.observedMAC)
        .required("candidates", result.candidates)
        .optional("recommendedTargetMAC", result.recommendedTargetMAC)
        .required("isUnambiguous", result.isUnambiguous)
        .required("attemptedMACs", result.attemptedMACs)
        .required("elapsed", result.elapsed)
        .finish(std::move(result));
}

} // namespace profinet::json
