/*
 * Turns the stored fields of a device into the texts a person reads: vendor, reason for its class,
 * discovery sources, label, VLAN, role, instance, DNS servers and CPU type. The functions only
 * read the device and keep no state, so they can be called in any order. Those returning an
 * optional give nullopt when the field behind them is missing, while the label and the class
 * reason always yield a text. The vendor summary is built from two of the other functions here,
 * and the vendor lookups are handed on to the vendor directory.
 */
#include "model/ProfinetDCPDevicePresentation.hpp"

#include "model/ProfinetDCPDeviceClassification.hpp"
#include "text/L10n.hpp"
#include "text/Text.hpp"
#include "vendor/ProfinetVendorDirectory.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace profinet {

namespace {

constexpr std::string_view separator = " \u00B7 ";

} // namespace

std::optional<std::string> vendorName(const ProfinetDCPDevice& device) {
    return ProfinetVendorDirectory::vendorName(device.vendorID, device.macAddress);
}

std::string vendorSymbolName(const ProfinetDCPDevice& device) {
    return ProfinetVendorDirectory::vendorSymbolName(device.vendorID, device.macAddress);
}

// Both IDs are printed as at least four upper-case hex digits, so vendor 42 alone gives "Vendor
// 0x002A". The pair is tested first, since either single test would also match a device that has
// both and would drop one half.
std::optional<std::string> vendorDeviceText(const ProfinetDCPDevice& device) {
    if (device.vendorID && device.deviceID) {
        return L10n::format("Vendor 0x%04X \u00B7 Device 0x%04X",
                            {std::int64_t{*device.vendorID}, std::int64_t{*device.deviceID}});
    }
    if (device.vendorID) {
        return L10n::format("Vendor 0x%04X", {std::int64_t{*device.vendorID}});
    }
    if (device.deviceID) {
        return L10n::format("Device 0x%04X", {std::int64_t{*device.deviceID}});
    }
    return std::nullopt;
}

std::optional<std::string> vendorSummaryText(const ProfinetDCPDevice& device) {
    std::vector<std::string> parts;
    // The loop variable is a copy because the elements of an initializer list are const; moving
    // from a reference to them would silently copy the string.
    for (auto part : {vendorName(device), vendorDeviceText(device)}) {
        if (part) {
            parts.push_back(std::move(*part));
        }
    }
    if (parts.empty()) {
        return std::nullopt;
    }
    return text::joined(parts, separator);
}

// The first match wins, and the order carries the meaning. The Siemens checks come before the
// sources, so a Siemens device found by DCP is explained by its vendor ID, identity text or OUI
// and not as a DCP responder. Keep the order in step with classification(), or the reason shown
// can contradict the class.
std::string classificationReason(const ProfinetDCPDevice& device) {
    // A missing vendor ID compares unequal to 0x002A, so no separate check for presence is needed.
    if (device.vendorID == 0x002A) {
        return L10n::string("DCP vendor ID 0x002A");
    }
    if (siemensIdentityText(device)) {
        return L10n::string("DCP/LLDP identity text");
    }
    if (ProfinetVendorDirectory::isSiemensOUI(device.macAddress)) {
        return L10n::string("Siemens MAC/OUI");
    }
    if (device.hasSource(ProfinetDCPDiscoverySource::dcpIdentify)) {
        return L10n::string("DCP Identify responder");
    }
    if (device.hasSource(ProfinetDCPDiscoverySource::lldp)) {
        return L10n::string("LLDP only");
    }
    if (device.hasSource(ProfinetDCPDiscoverySource::routedIP)) {
        return L10n::string("Routed IP scan");
    }
    return L10n::string("ARP only");
}

std::optional<std::string> discoverySourceText(const ProfinetDCPDevice& device) {
    if (device.discoverySources.empty()) {
        return std::nullopt;
    }
    // Sorting happens on a copy because the device is const here.
    std::vector<ProfinetDCPDiscoverySource> sources(device.discoverySources.begin(),
                                                    device.discoverySources.end());
    std::stable_sort(sources.begin(), sources.end(),
                     [](auto left, auto right) { return sortOrder(left) < sortOrder(right); });
    std::vector<std::string> titles;
    for (const auto source : sources) {
        titles.push_back(title(source));
    }
    return text::joined(titles, " + ");
}

std::string tiaDisplayName(const ProfinetDCPDevice& device) {
    auto name = device.profinetStationName();
    if (!name) {
        name = text::trimmedNonEmpty(device.deviceType);
    }
    std::string label = name.value_or(device.macAddress);
    if (const auto address = text::trimmedNonEmpty(device.ipAddress)) {
        label += " [" + *address + "]";
    }
    return label;
}

std::optional<std::string> vlanText(const ProfinetDCPDevice& device) {
    if (!device.vlanID) {
        return std::nullopt;
    }
    return L10n::format("VLAN %@", {std::to_string(*device.vlanID)});
}

std::optional<std::string> deviceRoleText(const ProfinetDCPDevice& device) {
    if (!device.deviceRole) {
        return std::nullopt;
    }
    // DCP DeviceRole bits (IEC 61158-6-10); the role names are the standard's own terms.
    static constexpr std::array<std::string_view, 4> roleNames{"IO-Device", "IO-Controller",
                                                               "IO-Multidevice", "IO-Supervisor"};
    std::vector<std::string> roles;
    for (std::size_t bit = 0; bit < roleNames.size(); ++bit) {
        // Bit n selects roleNames[n], so the array order must not change. A value of 0x03 has bits
        // 0 and 1 set and gives "IO-Device + IO-Controller".
        if ((unsigned{*device.deviceRole} >> bit) & 1U) {
            roles.emplace_back(roleNames[bit]);
        }
    }
    // Reached for zero or when only higher bits are set, for example "0x00" or "0x10". A higher
    // bit set next to a known role is left out of the text.
    if (roles.empty()) {
        std::array<char, 8> hexadecimal{};
        std::snprintf(hexadecimal.data(), hexadecimal.size(), "0x%02X",
                      static_cast<unsigned>(*device.deviceRole));
        return std::string(hexadecimal.data());
    }
    return text::joined(roles, " + ");
}

std::optional<std::string> deviceInstanceText(const ProfinetDCPDevice& device) {
    if (!device.deviceInstance) {
        return std::nullopt;
    }
    return std::to_string(*device.deviceInstance);
}

std::optional<std::string> dnsServersText(const ProfinetDCPDevice& device) {
    if (device.dnsServers.empty()) {
        return std::nullopt;
    }
    return text::joined(device.dnsServers, ", ");
}

// Family and model are trimmed first, so a blank one counts as missing. The comparison ignores
// case: family "S7-1500" with model "CPU s7-1500" gives the model alone, while "S7-1500" with "CPU
// 1516" gives "S7-1500 · CPU 1516".
std::optional<std::string> cpuTypeText(const ProfinetDCPDevice& device) {
    const auto family = text::trimmedNonEmpty(device.cpuFamily);
    const auto model = text::trimmedNonEmpty(device.cpuModel);
    if (family && model) {
        const bool modelNamesFamily = text::localizedLowercased(*model).find(
                                          text::localizedLowercased(*family)) != std::string::npos;
        return modelNamesFamily ? *model : *family + std::string(separator) + *model;
    }
    // At most one of the two is present here; with neither, model is nullopt and so is the result.
    return family ? family : model;
}

} // namespace profinet
