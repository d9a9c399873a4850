#include "rpc/ProfinetRPCRecordBlock.hpp"

#include "support/Hasher.hpp"

namespace profinet {

std::string ProfinetRPCRecordBlock::id() const {
    return std::to_string(type) + "-" + std::to_string(versionHigh) + "-" +
           std::to_string(versionLow) + "-" + std::to_string(payload.size());
}

std::size_t ProfinetRPCRecordBlock::hashValue() const {
    return Hasher().combineAll(type, versionHigh, versionLow, payload, textFragments).finalize();
}

namespace json {

Value Codec<ProfinetRPCRecordBlock>::encode(const ProfinetRPCRecordBlock& block,
                                            const Style& style) {
    return ObjectWriter(style)
        .field("type", block.type)
        .field("versionHigh", block.versionHigh)
        .field("versionLow", block.versionLow)
        .field("payload", block.payload)
        .field("textFragments", block.textFragments)
        .take();
}

Decoded<ProfinetRPCRecordBlock> Codec<ProfinetRPCRecordBlock>::decode(const Value& value,
                                                                      const Style& style) {
    ProfinetRPCRecordBlock block;
    return ObjectReader(value, style)
        .required("type", block.type)
        .required("versionHigh", block.versionHigh)
        .required("versionLow", block.versionLow)
        .required("payload", block.payload)
        .required("textFragments", block.textFragments)
        .finish(std::move(block));
}

} // namespace json

} // namespace profinet
