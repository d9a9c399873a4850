/*
 * Builds the reply records from the results of DCP jobs and converts them to JSON and back. The
 * configuration and signal replies have member lists of their own, while the resolution reply
 * borrows the codec of the core result it mirrors.
 */
#include "protocol/ProfinetNetworkReplies.hpp"

namespace profinet {

ProfinetNetworkConfigurationReply
ProfinetNetworkConfigurationReply::fromResult(const ProfinetConfigurationResult& result) {
    // Filled by position, in the declaration order of the reply. The status becomes text here, and
    // nothing in this file turns it back.
    return {std::string(toString(result.status)), result.before, result.after, result.xid,
            result.message};
}

ProfinetNetworkResolutionReply
ProfinetNetworkResolutionReply::fromResult(const ProfinetTargetResolutionResult& result) {
    // The order must follow the struct, and coreValue lists the same six fields in the same order
    // for the way back.
    return {result.observedMAC,   result.candidates,    result.recommendedTargetMAC,
            result.isUnambiguous, result.attemptedMACs, result.elapsed};
}

ProfinetTargetResolutionResult ProfinetNetworkResolutionReply::coreValue() const {
    return {observedMAC, candidates, recommendedTargetMAC, isUnambiguous, attemptedMACs, elapsed};
}

namespace json {

Value Codec<ProfinetNetworkConfigurationReply>::encode(
    const ProfinetNetworkConfigurationReply& value, const Style& style) {
    return ObjectWriter(style)
        .field("status", value.status)
        .field("before", value.before)
        .field("after", value.after)
        .field("xid", value.xid)
        .field("message", value.message)
        .take();
}

Decoded<ProfinetNetworkConfigurationReply>
Codec<ProfinetNetworkConfigurationReply>::decode(const Value& value, const Style& style) {
    // Status and message must be present; a job without a device reading or a transaction ID
    // leaves those fields empty. The status text is not compared with the known ones.
    ProfinetNetworkConfigurationReply reply;
    return ObjectReader(value, style)
        .required("status", reply.status)
        .optional("before", reply.before)
        .optional("after", reply.after)
        .optional("xid", reply.xid)
        .required("message", reply.message)
        .finish(std::move(reply));
}

Value Codec<ProfinetNetworkSignalReply>::encode(const ProfinetNetworkSignalReply& value,
                                                const Style& style) {
    return ObjectWriter(style)
        .field("success", value.success)
        .field("blockError", value.blockError)
        .take();
}

Decoded<ProfinetNetworkSignalReply> Codec<ProfinetNetworkSignalReply>::decode(const Value& value,
                                                                              const Style& style) {
    // A missing blockError stays empty, which keeps "no error reported" apart from an error code
    // of 0.
    ProfinetNetworkSignalReply reply;
    return ObjectReader(value, style)
        .required("success", reply.success)
        .optional("blockError", reply.blockError)
        .finish(std::move(reply));
}

Value Codec<ProfinetNetworkResolutionReply>::encode(const ProfinetNetworkResolutionReply& value,
                                                    const Style& style) {
    // The json:: prefix is needed, as a plain encode would find this member function instead.
    // Members added to the core result's codec reach the JSON from there, but the reply must carry
    // them as well.
    return json::encode(value.coreValue(), style);
}

Decoded<ProfinetNetworkResolutionReply>
Codec<ProfinetNetworkResolutionReply>::decode(const Value& value, const Style& style) {
    // fromResult runs on a decoded result; a decoding error passes through map untouched.
    return json::decode<ProfinetTargetResolutionResult>(value, style)
        .map(ProfinetNetworkResolutionReply::fromResult);
}

} // namespace json

} // namespace profinet
