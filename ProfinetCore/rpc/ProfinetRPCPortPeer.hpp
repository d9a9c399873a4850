#pragma once


#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace profinet {

/// One neighbour of a port as the device reports it in PDPortDataReal (IEC 61158-6-10).
struct ProfinetRPCPortPeer {
    std::optional<std::string> peerPortID;
    /// In PROFINET the neighbour's station name.
    std::optional<std::string> peerChassisID;
    /// Six two-digit lower-case hexadecimal groups joined by ":"; absent when all bytes are 0.
    std::optional<std::string> peerMACAddress;
    /// Measured line delay; absent when 0.
    std::optional<uint32_t> lineDelayNanoseconds;
    /// MAU type code; absent when 0.
    std::optional<uint16_t> mauType;
    /// Link state word; present whenever the block was parsed, 0 included.
    std::optional<uint16_t> linkState;
    /// Media type code; absent when 0.
    std::optional<uint32_t> mediaType;

    /// (peerChassisID, else peerMACAddress, else "unknown") + "-" + (peerPortID, else "port").
    std::string id() const;

    bool operator==(const ProfinetRPCPortPeer&) const = default;
    std::size_t hashValue() const;
};

} // namespace profinet

template <> struct std::hash<profinet::ProfinetRPCPortPeer> {
    std::size_t operator()(const profinet::ProfinetRPCPortPeer& peer) const {
        return peer.hashValue();
    }
};
