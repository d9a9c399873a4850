#include "protocol/ProfinetNetworkReplies.hpp"

namespace profinet::json {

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
    ProfinetNetworkSignalReply reply;
    return ObjectReader(value, style)
        .required("success", reply.success)
        .optional("blockError", reply.blockError)
        .finish(std::move(reply));
}

} // namespace profinet::json
