#pragma once

#include "model/ProfinetDCPDevice.hpp"

#include <optional>
#include <string>

// The texts that describe a device in lists and detail views. " · " joins parts, " + " joins
// sources and roles.
namespace profinet {

/// Vendor of a known vendor ID, else the MAC's registry owner, else "Siemens" for its OUI.
std::optional<std::string> vendorName(const ProfinetDCPDevice& device);
/// Material Icons name for the device's vendor.
std::string vendorSymbolName(const ProfinetDCPDevice& device);
/// "Vendor 0x002A · Device 0x0A01", or either half alone.
std::optional<std::string> vendorDeviceText(const ProfinetDCPDevice& device);
/// Vendor name and vendorDeviceText joined, or whichever exists.
std::optional<std::string> vendorSummaryText(const ProfinetDCPDevice& device);
/// Why the device has its class ("DCP vendor ID 0x002A", ..., "ARP only").
std::string classificationReason(const ProfinetDCPDevice& device);
/// The titles of the discovery sources in display order, joined by " + ".
std::optional<std::string> discoverySourceText(const ProfinetDCPDevice& device);
/// Station name, device type or MAC, followed by " [<IPv4 address>]" when there is one.
std::string tiaDisplayName(const ProfinetDCPDevice& device);
std::optional<std::string> vlanText(const ProfinetDCPDevice& device);
/// "IO-Device + IO-Controller"; the raw value as 0x%02X when no known role bit is set.
std::optional<std::string> deviceRoleText(const ProfinetDCPDevice& device);
std::optional<std::string> deviceInstanceText(const ProfinetDCPDevice& device);
std::optional<std::string> dnsServersText(const ProfinetDCPDevice& device);
/// CPU family and model; the model alone when it already names the family.
std::optional<std::string> cpuTypeText(const ProfinetDCPDevice& device);

} // namespace profinet
