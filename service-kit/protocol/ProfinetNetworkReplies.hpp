#pragma once

#include "json/Json.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "model/ProfinetDCPRequests.hpp"

#include <cstdint>
#include <optional>
#include <string>

// The result records a reply carries for a DCP configuration job and a DCP Signal.
namespace profinet {

/// The outcome of a DCP configuration job. `status` is the raw text of the job's status
/// ("verified", "acceptedUnverified", "rejected", "timedOut", "preflightFailed"), carried as
/// plain text so that any text decodes; the reader interprets it.
struct ProfinetNetworkConfigurationReply {
    std::string status;
    /// The device read before the Set.
    std::optional<ProfinetDCPDevice> before;
    /// The device read back after it.
    std::optional<ProfinetDCPDevice> after;
    /// The transaction ID of the Set.
    std::optional<uint32_t> xid;
    std::string message;

    bool operator==(const ProfinetNetworkConfigurationReply&) const = default;
};

/// The outcome of a DCP Signal.
struct ProfinetNetworkSignalReply {
    bool success = false;
    /// The DCP block error the device returned.
    std::optional<uint8_t> blockError;

    bool operator==(const ProfinetNetworkSignalReply&) const = default;

    static ProfinetNetworkSignalReply fromResult(const ProfinetDCPSignalResult& result) {
        return {result.success, result.blockError};
    }
};

namespace json {
template <> struct Codec<ProfinetNetworkConfigurationReply> {
    static Value encode(const ProfinetNetworkConfigurationReply& value, const Style& style);
    static Decoded<ProfinetNetworkConfigurationReply> decode(const Value& value,
                                                             const Style& style);
};
template <> struct Codec<ProfinetNetworkSignalReply> {
    static Value encode(const ProfinetNetworkSignalReply& value, const Style& style);
    static Decoded<ProfinetNetworkSignalReply> decode(const Value& value, const Style& style);
};
} // namespace json

} // namespace profinet
