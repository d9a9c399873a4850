#pragma once

#include "configuration/ProfinetConfigurationResult.hpp"
#include "configuration/ProfinetTargetResolutionResult.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "model/ProfinetDCPRequests.hpp"
#include "json/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The result records a reply carries for a DCP configuration job, a DCP Signal and a target
// resolution.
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

    /// The job's status as raw text, its devices, XID and message; the request and the times
    /// stay behind.
    static ProfinetNetworkConfigurationReply fromResult(const ProfinetConfigurationResult& result);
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

/// The outcome of a target resolution: the six fields of ProfinetTargetResolutionResult.
struct ProfinetNetworkResolutionReply {
    std::string observedMAC;
    std::vector<ProfinetTargetCandidate> candidates;
    std::optional<std::string> recommendedTargetMAC;
    bool isUnambiguous = false;
    std::vector<std::string> attemptedMACs;
    /// Seconds; a value that is not finite cannot be encoded.
    double elapsed = 0;

    bool operator==(const ProfinetNetworkResolutionReply&) const = default;

    static ProfinetNetworkResolutionReply fromResult(const ProfinetTargetResolutionResult& result);
    ProfinetTargetResolutionResult coreValue() const;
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
/// The same members as ProfinetTargetResolutionResult.
template <> struct Codec<ProfinetNetworkResolutionReply> {
    static Value encode(const ProfinetNetworkResolutionReply& value, const Style& style);
    static Decoded<ProfinetNetworkResolutionReply> decode(const Value& value, const Style& style);
};
} // namespace json

} // namespace profinet
