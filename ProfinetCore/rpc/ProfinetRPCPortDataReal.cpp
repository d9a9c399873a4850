#include "rpc/ProfinetRPCPortDataReal.hpp"

#include "support/Hasher.hpp"

namespace profinet {

std::size_t ProfinetRPCPortDataReal::hashValue() const {
    return Hasher().combineAll(slot, subslot, ownPortID, peers).finalize();
}

namespace json {

Value Codec<ProfinetRPCPortDataReal>::encode(const ProfinetRPCPortDataReal& portData,
                                             const Style& style) {
    return ObjectWriter(style)
        .field("slot", portData.slot)
        .field("subslot", portData.subslot)
        .field("ownPortID", portData.ownPortID)
        .field("peers", portData.peers)
        .take();
}

Decoded<ProfinetRPCPortDataReal> Codec<ProfinetRPCPortDataReal>::decode(const Value& value,
                                                                        const Style& style) {
    ProfinetRPCPortDataReal portData;
    return ObjectReader(value, style)
        .required("slot", portData.slot)
        .required("subslot", portData.subslot)
        .optional("ownPortID", portData.ownPortID)
        .required("peers", portData.peers)
        .finish(std::move(portData));
}

} // namespace json

} // namespace profinet
