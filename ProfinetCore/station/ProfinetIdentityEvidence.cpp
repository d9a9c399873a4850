/*
 * Converts identity evidence and its confidence level to and from JSON and hashes it. A confidence
 * travels as a plain number, and decoding sends that number through the same range check that
 * other callers use, so an unknown level becomes a decoding failure rather than an invalid enum
 * value.
 */
#include "station/ProfinetIdentityEvidence.hpp"

#include "support/Hasher.hpp"

namespace profinet {

int rawValue(ProfinetIdentityConfidence confidence) {
    return static_cast<int>(confidence);
}

std::optional<ProfinetIdentityConfidence> identityConfidence(long long rawValue) {
    // The check must precede the cast, which would accept 4 and yield a value with no named case.
    // The limits have to follow the enum if it gains a case.
    if (rawValue < 0 || rawValue > 3) {
        return std::nullopt;
    }
    return static_cast<ProfinetIdentityConfidence>(rawValue);
}

std::size_t ProfinetIdentityEvidence::hashValue() const {
    // Covers the same three fields that equality compares, so equal evidence hashes alike.
    return Hasher().combineAll(kind, detail, confidence).finalize();
}

namespace json {

Decoded<ProfinetIdentityConfidence> Codec<ProfinetIdentityConfidence>::decode(const Value& value,
                                                                              const Style& style) {
    // If the value does not decode as an int, that error is passed on and the range check does not
    // run.
    return Codec<int>::decode(value, style)
        .and_then([&](int number) -> Decoded<ProfinetIdentityConfidence> {
            if (auto confidence = identityConfidence(number)) {
                return *confidence;
            }
            return failure(std::to_string(number) + " is not a confidence (0...3)");
        });
}

Value Codec<ProfinetIdentityEvidence>::encode(const ProfinetIdentityEvidence& evidence,
                                              const Style& style) {
    return ObjectWriter(style)
        .field("kind", evidence.kind)
        .field("detail", evidence.detail)
        .field("confidence", evidence.confidence)
        .take();
}

Decoded<ProfinetIdentityEvidence> Codec<ProfinetIdentityEvidence>::decode(const Value& value,
                                                                          const Style& style) {
    ProfinetIdentityEvidence evidence;
    return ObjectReader(value, style)
        .required("kind", evidence.kind)
        .required("detail", evidence.detail)
        .required("confidence", evidence.confidence)
        .finish(std::move(evidence));
}

} // namespace json

} // namespace profinet
