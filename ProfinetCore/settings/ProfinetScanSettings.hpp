#pragma once

#include "engine/ProfinetDCPScanOptions.hpp"
#include "model/ProfinetIPv4CIDR.hpp"
#include "session/ProfinetDCPRefreshRequest.hpp"
#include "settings/ProfinetScanSettingsError.hpp"
#include "json/Json.hpp"

#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace profinet {

/// The user's scan configuration: local discovery sources, DCP destination, tagged VLANs, the
/// MAC candidate window and the routed IP scan. A plain value; every operation is pure.
struct ProfinetScanSettings {
    bool includeDCP = true;
    ProfinetDCPScanDestination dcpDestination = ProfinetDCPScanDestination::both;
    bool includeLLDP = true;
    /// Also probes the routed subnets by ARP when the routed scan is on.
    bool includeARP = true;
    bool includeAutomaticDCPDetails = true;
    bool captureFrames = true;
    /// VLANs on which tagged Identify requests go out; 1-4094, unique, ascending once normalised.
    std::vector<uint16_t> taggedVLANIDs;
    /// Half width of the MAC window of the automatic DCP probes, 0-64.
    int64_t macCandidateWindow = 12;
    bool includeRoutedScan = false;
    /// CIDR texts as the user typed them; trimmed, unique and in text order once normalised.
    std::vector<std::string> routedSubnets;
    bool includeSNMP = true;
    std::string snmpCommunity = "kestra";
    bool includeReverseDNS = true;
    /// Receive time-out of one SNMP request, 100-5000 ms.
    int64_t routedTimeoutMilliseconds = 500;
    /// Most hosts all routed subnets may hold together, 1-65536.
    int64_t routedMaximumHosts = 1024;
    /// Hosts probed at the same time, 1-128.
    int64_t routedConcurrency = 32;

    /// The defaults.
    ProfinetScanSettings() = default;

    /// Takes every field in declaration order and normalises.
    ProfinetScanSettings(bool includeDCP, ProfinetDCPScanDestination dcpDestination,
                         bool includeLLDP, bool includeARP, bool includeAutomaticDCPDetails,
                         bool captureFrames, std::vector<uint16_t> taggedVLANIDs,
                         int64_t macCandidateWindow, bool includeRoutedScan,
                         std::vector<std::string> routedSubnets, bool includeSNMP,
                         std::string snmpCommunity, bool includeReverseDNS,
                         int64_t routedTimeoutMilliseconds, int64_t routedMaximumHosts,
                         int64_t routedConcurrency);

    /// The defaults (already normalised).
    static const ProfinetScanSettings& standard();

    /// Brings every field within its limits; the flags and the destination stay as they are.
    void normalize();

    /// The routed subnets as stored, read in order; the first entry that is no subnet, or a
    /// host total above routedMaximumHosts, is the error.
    tl::expected<std::vector<ProfinetIPv4CIDR>, ProfinetScanSettingsError>
    validatedRoutedSubnets() const;

    /// The continuous session's refresh request for one adapter; routed subnets that do not
    /// validate give no extra ARP subnet rather than an error.
    ProfinetDCPRefreshRequest localRequest(const std::string& interfaceName, bool exhaustive) const;

    bool operator==(const ProfinetScanSettings&) const = default;
    std::size_t hashValue() const;
};

namespace json {
/// All 16 keys are required and typed; extra keys are ignored; nothing is normalised.
template <> struct Codec<ProfinetScanSettings> {
    static Value encode(const ProfinetScanSettings& settings, const Style& style);
    static Decoded<ProfinetScanSettings> decode(const Value& value, const Style& style);
};
} // namespace json

} // namespace profinet

template <> struct std::hash<profinet::ProfinetScanSettings> {
    std::size_t operator()(const profinet::ProfinetScanSettings& settings) const {
        return settings.hashValue();
    }
};
