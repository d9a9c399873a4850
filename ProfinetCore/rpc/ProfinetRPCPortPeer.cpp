/*
 * Builds a neighbour's text key and its hash; two unequal neighbours can share a key, because a
 * chassis ID hides the MAC address.
 */
#include "rpc/ProfinetRPCPortPeer.hpp"

#include "support/Hasher.hpp"

namespace profinet {

std::string ProfinetRPCPortPeer::id() const {
    return peerChassisID.value_or(peerMACAddress.value_or("unknown")) + "-" +
           peerPortID.value_or("port");
}

std::size_t ProfinetRPCPortPeer::hashValue() const {
    return Hasher()
        .combineAll(peerPortID, peerChassisID, peerMACAddress, lineDelayNanoseconds, mauType,
                    linkState, mediaType)
        .finalize();
}

} // namespace profinet
