#pragma once

#include "model/ProfinetDCPDevice.hpp"
#include "model/ProfinetDCPNetworkInterface.hpp"
#include "protocol/ProfinetNetworkInterfaceIPv4.hpp"
#include "protocol/ProfinetNetworkReplies.hpp"
#include "protocol/VantorelConstants.hpp"
#include "protocol/VantorelEvent.hpp"
#include "protocol/VantorelReplyStatus.hpp"
#include "json/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace profinet {

/// The service's one answer to one command: a status, a one-line message, and the one result
/// the command asked for (the others absent, the lists empty).
struct VantorelReply {
    /// Always VantorelConstants::protocolVersion in a reply made here; a decoded reply keeps
    /// what arrived, so that the client can refuse another version.
    int64_t protocolVersion = VantorelConstants::protocolVersion;
    VantorelReplyStatus status = VantorelReplyStatus::ok;
    std::string message;
    /// The host's adapters (listInterfaces), or the one adapter a host IPv4 change touched.
    std::vector<ProfinetDCPNetworkInterface> interfaces;
    /// The device a DCP Get read.
    std::optional<ProfinetDCPDevice> device;
    /// Events of one adapter, ascending by sequence.
    std::vector<VantorelEvent> events;
    std::optional<ProfinetNetworkResolutionReply> resolution;
    std::optional<ProfinetNetworkConfigurationReply> configuration;
    std::optional<ProfinetNetworkSignalReply> signal;
    std::optional<ProfinetNetworkInterfaceIPv4Reply> interfaceConfiguration;
    /// The transaction ID of the DCP exchange (Get, Signal, Set).
    std::optional<uint32_t> xid;

    bool operator==(const VantorelReply&) const = default;

    /// A reply with only a status and a message.
    static VantorelReply withStatus(VantorelReplyStatus status, std::string message) {
        VantorelReply reply;
        reply.status = status;
        reply.message = std::move(message);
        return reply;
    }
};

namespace json {
/// "protocolVersion", "status", "message", "interfaces" and "events" always; the optional
/// results only when present. All five are required when read; optionals may be null.
template <> struct Codec<VantorelReply> {
    static Value encode(const VantorelReply& value, const Style& style);
    static Decoded<VantorelReply> decode(const Value& value, const Style& style);
};
} // namespace json

} // namespace profinet
