#pragma once

#include <cstdint>
#include <string>

namespace profinet {

/// Why a VLAN text or the routed subnets of the scan settings cannot be used. The messages are
/// German texts shown as they are, without the localization table.
struct ProfinetScanSettingsError {
    enum class Case : uint8_t { invalidVLANToken, invalidSubnet, tooManyHosts };

    Case kind;
    /// The offending VLAN token or subnet text; empty for tooManyHosts.
    std::string text;
    /// The total host count of tooManyHosts; 0 otherwise.
    int64_t hostCount = 0;

    bool operator==(const ProfinetScanSettingsError&) const = default;

    /// The message the settings window shows.
    std::string errorDescription() const;

    static ProfinetScanSettingsError invalidVLANToken(std::string token) {
        return {Case::invalidVLANToken, std::move(token), 0};
    }
    static ProfinetScanSettingsError invalidSubnet(std::string subnetText) {
        return {Case::invalidSubnet, std::move(subnetText), 0};
    }
    static ProfinetScanSettingsError tooManyHosts(int64_t hostCount) {
        return {Case::tooManyHosts, {}, hostCount};
    }
};

} // namespace profinet
