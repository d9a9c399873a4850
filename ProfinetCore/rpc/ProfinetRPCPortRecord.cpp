#include "rpc/ProfinetRPCPortRecord.hpp"

#include "support/Hasher.hpp"

namespace profinet {

std::string ProfinetRPCPortRecord::id() const {
    return std::to_string(api) + "-" + std::to_string(slot) + "-" + std::to_string(subslot) + "-" +
           std::to_string(index);
}

std::size_t ProfinetRPCPortRecord::hashValue() const {
    return Hasher().combineAll(api, slot, subslot, index, blocks, rawData, portData).finalize();
}

namespace json {

Value Codec<ProfinetRPCPortRecord>::encode(const ProfinetRPCPortRecord& record,
                                           const Style& style) {
    return ObjectWriter(style)
        .field("api", record.api)
        .field("slot", record.slot)
        .field("subslot", record.subslot)
        .field("index", record.index)
        .field("blocks", record.blocks)
        .field("rawData", record.rawData)
        .field("portData", record.portData)
        .take();
}

Decoded<ProfinetRPCPortRecord> Codec<ProfinetRPCPortRecord>::decode(const Value& value,
                                                                    const Style& style) {
    ProfinetRPCPortRecord record;
    return ObjectReader(value, style)
        .required("api", record.api)
        .required("slot", record.slot)
        .required("subslot", record.subslot)
        .required("index", record.index)
        .required("blocks", record.blocks)
        .required("rawData", record.rawData)
        .optional("portData", record.portData)
        .finish(std::move(record));
}

} // namespace json

} // namespace profinet
