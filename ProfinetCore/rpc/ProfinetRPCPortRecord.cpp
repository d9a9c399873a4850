/*
 * Builds a record's text key from its address alone, while the hash covers the contents too, so
 * changed data keeps the same id.
 */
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

} // namespace profinet
