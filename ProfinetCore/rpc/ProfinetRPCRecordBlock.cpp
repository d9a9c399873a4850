/*
 * Builds a block's text key and hash; blocks of equal type, version and payload size share an id
 * even if their bytes differ.
 */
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

} // namespace profinet
