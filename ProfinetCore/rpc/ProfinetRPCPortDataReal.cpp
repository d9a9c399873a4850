/*
 * Hashes a port's data over the same four fields its equality compares.
 */
#include "rpc/ProfinetRPCPortDataReal.hpp"

#include "support/Hasher.hpp"

namespace profinet {

std::size_t ProfinetRPCPortDataReal::hashValue() const {
    return Hasher().combineAll(slot, subslot, ownPortID, peers).finalize();
}

} // namespace profinet
