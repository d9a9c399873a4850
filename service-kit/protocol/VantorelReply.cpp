/*
 * Writes a reply as a JSON object and reads one back, using the same eleven keys in both
 * directions.
 */
#include "protocol/VantorelReply.hpp"

namespace profinet::json {

// VantorelRuntime::encodedOutcome searches the encoded text for "events":[] and splices the
// buffered events in there, so renaming that key or omitting the empty list leaves a poll with an
// empty EncodedReply.
Value Codec<VantorelReply>::encode(const VantorelReply& value, const Style& style) {
    return ObjectWriter(style)
        .field("protocolVersion", value.protocolVersion)
        .field("status", value.status)
        .field("message", value.message)
        .field("interfaces", value.interfaces)
        .field("device", value.device)
        .field("events", value.events)
        .field("resolution", value.resolution)
        .field("configuration", value.configuration)
        .field("signal", value.signal)
        .field("interfaceConfiguration", value.interfaceConfiguration)
        .field("xid", value.xid)
        .take();
}

Decoded<VantorelReply> Codec<VantorelReply>::decode(const Value& value, const Style& style) {
    VantorelReply reply;
    // The reads before finish run first, so reply is filled before it is moved away.
    return ObjectReader(value, style)
        .required("protocolVersion", reply.protocolVersion)
        .required("status", reply.status)
        .required("message", reply.message)
        .required("interfaces", reply.interfaces)
        .optional("device", reply.device)
        .required("events", reply.events)
        .optional("resolution", reply.resolution)
        .optional("configuration", reply.configuration)
        .optional("signal", reply.signal)
        .optional("interfaceConfiguration", reply.interfaceConfiguration)
        .optional("xid", reply.xid)
        .finish(std::move(reply));
}

} // namespace profinet::json
