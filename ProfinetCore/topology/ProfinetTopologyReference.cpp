/*
 * Turns a snapshot into the bytes of a reference file and back, and words the errors of reading
 * one. Both directions use fileStyle, so dates are read in the form they were written.
 */
#include "topology/ProfinetTopologyBuilder.hpp"

#include <string_view>

namespace profinet {

std::string ProfinetTopologyReferenceError::errorDescription() const {
    if (const auto* decodeError = std::get_if<json::DecodeError>(&reason)) {
        return decodeError->message();
    }
    // The variant has two alternatives, so a reason that is not a DecodeError is the RPC error.
    return std::get<ProfinetRPCServiceError>(reason).errorDescription();
}

namespace ProfinetTopologyBuilder {

std::vector<uint8_t> encodeReference(const ProfinetTopologySnapshot& snapshot) {
    const std::string text = json::encodeText(snapshot, fileStyle, 2);
    return {text.begin(), text.end()};
}

tl::expected<ProfinetTopologySnapshot, ProfinetTopologyReferenceError>
decodeReference(std::span<const uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    auto snapshot = json::decodeText<ProfinetTopologySnapshot>(text, fileStyle);
    if (!snapshot) {
        return tl::unexpected(ProfinetTopologyReferenceError{snapshot.error()});
    }
    // Checked after the whole decode: a version 2 file with the same fields ends here, while one
    // whose fields no longer fit has already returned the decode error.
    if (snapshot->schemaVersion != ProfinetTopologySnapshot::currentSchemaVersion) {
        return tl::unexpected(ProfinetTopologyReferenceError{
            ProfinetRPCServiceError::unsupportedRecord("Unsupported topology reference schema " +
                                                       std::to_string(snapshot->schemaVersion) +
                                                       ".")});
    }
    return std::move(*snapshot);
}

} // namespace ProfinetTopologyBuilder

} // namespace profinet
