#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace profinet {

/// What one host of a routed subnet said about itself.
struct RoutedHostProbeResult {
    /// The probed address, dotted quad.
    std::string host;
    /// sysName.0
    std::optional<std::string> systemName;
    /// sysDescr.0
    std::optional<std::string> systemDescription;
    /// sysObjectID.0, components in decimal joined with ".".
    std::optional<std::string> objectIdentifier;
    /// The first usable ifPhysAddress, "00:1b:1b:12:34:56".
    std::optional<std::string> macAddress;
    /// The host's reverse DNS name.
    std::optional<std::string> dnsName;

    bool operator==(const RoutedHostProbeResult&) const = default;
};

/// One host to ask, and how.
struct RoutedHostProbeRequest {
    std::string host;
    std::string adapterName;
    std::string community;
    double timeoutSeconds = 0.5;
    bool reverseDNS = true;
    /// The agent's UDP port; other than 161 only for tests against a local agent.
    uint16_t port = 161;
};

/// The MAC text of an ifPhysAddress value: six octets, neither all 0x00 nor all 0xFF.
std::optional<std::string> usableMACAddress(uint8_t tag, const std::vector<uint8_t>& bytes);

} // namespace profinet
