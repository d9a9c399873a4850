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

namespace json {

Value Codec<ProfinetRPCPortPeer>::encode(const ProfinetRPCPortPeer& peer, const Style& style) {
    return ObjectWriter(style)
        .field("peerPortID", peer.peerPortID)
        .field("peerChassisID", peer.peerChassisID)
        .field("peerMACAddress", peer.peerMACAddress)
        .field("lineDelayNanoseconds", peer.lineDelayNanoseconds)
        .field("mauType", peer.mauType)
        .field("linkState", peer.linkState)
        .field("mediaType", peer.mediaType)
        .take();
}

Decoded<ProfinetRPCPortPeer> Codec<ProfinetRPCPortPeer>::decode(const Value& value,
                                                                const Style& style) {
    ProfinetRPCPortPeer peer;
    return ObjectReader(value, style)
        .optional("peerPortID", peer.peerPortID)
        .optional("peerChassisID", peer.peerChassisID)
        .optional("peerMACAddress", peer.peerMACAddress)
        .optional("lineDelayNanoseconds", peer.lineDelayNanoseconds)
        .optional("mauType", peer.mauType)
        .optional("linkState", peer.linkState)
        .optional("mediaType", peer.mediaType)
        .finish(std::move(peer));
}

} // namespace json

} // namespace profinet
