/*
 * Models a network adapter as the user sees and picks it, and stores it as JSON. The enum helpers
 * give kind, transport and link status their fixed names, display titles, icons and sort ranks.
 * The member functions derive labels, IPv4 details and suitability checks from the stored fields
 * on each call, so nothing has to be refreshed when a field changes. Labels build on one another:
 * the preferred title feeds the display title, which feeds the display name and the picker title.
 * Hashing, encoding and decoding list the fields by hand, so a new field has to be added to each
 * of them.
 */
#include "model/ProfinetDCPNetworkInterface.hpp"

#include "support/Hasher.hpp"
#include "text/L10n.hpp"
#include "text/Text.hpp"

namespace profinet {

std::string_view toString(ProfinetDCPInterfaceKind kind) {
    return kind == ProfinetDCPInterfaceKind::physical ? "physical" : "virtual";
}

// These names are fixed and not localized; title() gives the text for display. The trailing
// underscore of virtual_ avoids the C++ keyword and does not appear in the name.
std::string_view toString(ProfinetDCPInterfaceTransport transport) {
    switch (transport) {
    case ProfinetDCPInterfaceTransport::ethernet:
        return "ethernet";
    case ProfinetDCPInterfaceTransport::wifi:
        return "wifi";
    case ProfinetDCPInterfaceTransport::virtual_:
        return "virtual";
    case ProfinetDCPInterfaceTransport::unknown:
        return "unknown";
    }
    return "unknown";
}

std::string_view toString(ProfinetDCPInterfaceLinkStatus status) {
    switch (status) {
    case ProfinetDCPInterfaceLinkStatus::active:
        return "active";
    case ProfinetDCPInterfaceLinkStatus::inactive:
        return "inactive";
    case ProfinetDCPInterfaceLinkStatus::unknown:
        return "unknown";
    }
    return "unknown";
}

// Lower ranks come first. An unknown transport ranks between Ethernet and Wi-Fi, ahead of the
// virtual interfaces, and a value outside the enum gets the same rank as unknown.
int sortOrder(ProfinetDCPInterfaceTransport transport) {
    switch (transport) {
    case ProfinetDCPInterfaceTransport::ethernet:
        return 0;
    case ProfinetDCPInterfaceTransport::unknown:
        return 1;
    case ProfinetDCPInterfaceTransport::wifi:
        return 2;
    case ProfinetDCPInterfaceTransport::virtual_:
        return 3;
    }
    return 1;
}

// An unknown link ranks between active and inactive, so an adapter whose state could not be read
// is not placed behind those known to have no link.
int sortOrder(ProfinetDCPInterfaceLinkStatus status) {
    switch (status) {
    case ProfinetDCPInterfaceLinkStatus::active:
        return 0;
    case ProfinetDCPInterfaceLinkStatus::unknown:
        return 1;
    case ProfinetDCPInterfaceLinkStatus::inactive:
        return 2;
    }
    return 1;
}

std::string title(ProfinetDCPInterfaceKind kind) {
    return kind == ProfinetDCPInterfaceKind::physical
               ? L10n::string("Physical adapters")
               : L10n::string("Virtual / System interfaces");
}

// Localized, unlike toString(). The empty result at the end is reached only by a value outside the
// enum.
std::string title(ProfinetDCPInterfaceTransport transport) {
    switch (transport) {
    case ProfinetDCPInterfaceTransport::ethernet:
        return L10n::string("Ethernet");
    case ProfinetDCPInterfaceTransport::wifi:
        return L10n::string("Wi-Fi");
    case ProfinetDCPInterfaceTransport::virtual_:
        return L10n::string("Virtual");
    case ProfinetDCPInterfaceTransport::unknown:
        return L10n::string("Unknown");
    }
    return {};
}

std::string title(ProfinetDCPInterfaceLinkStatus status) {
    switch (status) {
    case ProfinetDCPInterfaceLinkStatus::active:
        return L10n::string("Connected");
    case ProfinetDCPInterfaceLinkStatus::inactive:
        return L10n::string("No link");
    case ProfinetDCPInterfaceLinkStatus::unknown:
        return L10n::string("Link unknown");
    }
    return {};
}

// Material Icons names. The generic "lan" icon stands for an unknown transport.
std::string_view symbolName(ProfinetDCPInterfaceTransport transport) {
    switch (transport) {
    case ProfinetDCPInterfaceTransport::ethernet:
        return "settings_ethernet";
    case ProfinetDCPInterfaceTransport::wifi:
        return "wifi";
    case ProfinetDCPInterfaceTransport::virtual_:
        return "layers";
    case ProfinetDCPInterfaceTransport::unknown:
        return "lan";
    }
    return "lan";
}

// The id is a copy of the name, and inside the initializers "name" means the parameter. Members
// are initialized in the order of their declaration, so id has to be declared before name; the
// other way round it would copy a string that was already moved from.
ProfinetDCPNetworkInterface::ProfinetDCPNetworkInterface(
    std::string name, std::optional<std::string> localizedName,
    std::optional<std::string> serviceName, std::optional<std::string> macAddress,
    ProfinetDCPInterfaceKind kind, ProfinetDCPInterfaceTransport transport,
    bool isConfiguredService, bool isUp, bool isRunning, ProfinetDCPInterfaceLinkStatus linkStatus,
    std::vector<std::string> ipv4Addresses, std::optional<std::string> ipv4SubnetMask,
    std::optional<std::string> ipv4Gateway, std::optional<bool> usesDHCP,
    std::optional<std::vector<ProfinetIPv4AddressConfiguration>> ipv4AddressConfigurations)
    : id(name), name(std::move(name)), localizedName(std::move(localizedName)),
      serviceName(std::move(serviceName)), macAddress(std::move(macAddress)), kind(kind),
      transport(transport), isConfiguredService(isConfiguredService), isUp(isUp),
      isRunning(isRunning), linkStatus(linkStatus), ipv4Addresses(std::move(ipv4Addresses)),
      ipv4SubnetMask(std::move(ipv4SubnetMask)), ipv4Gateway(std::move(ipv4Gateway)),
      usesDHCP(usesDHCP), ipv4AddressConfigurations(std::move(ipv4AddressConfigurations)) {}

// A service name that is not blank wins over the localized name. The localized name is trimmed but
// may come back as an empty string, so callers must check for empty as well as for nullopt.
std::optional<std::string> ProfinetDCPNetworkInterface::preferredTitle() const {
    if (auto service = text::trimmedNonEmpty(serviceName)) {
        return service;
    }
    if (localizedName) {
        return text::trimmed(*localizedName);
    }
    return std::nullopt;
}

std::string ProfinetDCPNetworkInterface::displayTitle() const {
    const auto label = preferredTitle();
    // Skips a label that is blank or merely repeats the adapter name. "Office" on eth0 gives
    // "Office · eth0", while a label "eth0" gives just "eth0".
    if (label && !label->empty() && *label != name) {
        return *label + " · " + name;
    }
    return name;
}

std::string ProfinetDCPNetworkInterface::displayName() const {
    return macAddress ? displayTitle() + " (" + *macAddress + ")" : displayTitle();
}

// Shows only the first IPv4 address, even when the adapter has several.
std::string ProfinetDCPNetworkInterface::pickerTitle() const {
    return ipv4Addresses.empty() ? displayTitle() : displayTitle() + " · " + ipv4Addresses.front();
}

std::optional<std::string> ProfinetDCPNetworkInterface::primaryIPv4Address() const {
    if (ipv4Addresses.empty()) {
        return std::nullopt;
    }
    return ipv4Addresses.front();
}

std::vector<ProfinetIPv4AddressConfiguration>
ProfinetDCPNetworkInterface::resolvedIPv4AddressConfigurations() const {
    if (ipv4AddressConfigurations && !ipv4AddressConfigurations->empty()) {
        return *ipv4AddressConfigurations;
    }
    std::vector<ProfinetIPv4AddressConfiguration> result;
    for (const auto& address : ipv4Addresses) {
        result.push_back({address, ipv4SubnetMask.value_or("255.255.255.0")});
    }
    return result;
}

// Treats the first configuration as the primary address and returns the rest, so the order of the
// list matters. One address gives an empty result.
std::vector<ProfinetIPv4AddressConfiguration> ProfinetDCPNetworkInterface::ipv4Aliases() const {
    auto configurations = resolvedIPv4AddressConfigurations();
    // Erasing begin() of an empty vector is undefined behaviour, hence the check.
    if (!configurations.empty()) {
        configurations.erase(configurations.begin());
    }
    return configurations;
}

// The transport is not tested, so a physical Wi-Fi adapter can qualify. An address is required
// here, in contrast to the recommendation for DCP.
bool ProfinetDCPNetworkInterface::isUsableIPv4Connection() const {
    return isPhysical() && isUp && isRunning &&
           linkStatus == ProfinetDCPInterfaceLinkStatus::active && !ipv4Addresses.empty();
}

// Asks for wired Ethernet with an active link but not for an IPv4 address, because DCP works
// directly on Ethernet frames. The isUp and isRunning flags are not considered either.
bool ProfinetDCPNetworkInterface::isRecommendedForProfinetDCP() const {
    return isPhysical() && transport == ProfinetDCPInterfaceTransport::ethernet &&
           linkStatus == ProfinetDCPInterfaceLinkStatus::active;
}

// ARP is named only when the adapter has an IPv4 address. The text is returned as it is, without
// localization.
std::string ProfinetDCPNetworkInterface::discoveryModeText() const {
    return ipv4Addresses.empty() ? "DCP + LLDP only" : "DCP + LLDP + ARP";
}

std::string ProfinetDCPNetworkInterface::ipv4SummaryText() const {
    if (ipv4Addresses.empty()) {
        return L10n::string("No IPv4");
    }
    std::string summary;
    for (const auto& address : ipv4Addresses) {
        summary += (summary.empty() ? "" : ", ") + address;
    }
    return summary;
}

std::string ProfinetDCPNetworkInterface::serviceVisibilityText() const {
    return isConfiguredService ? L10n::string("Visible in Linux Network")
                               : L10n::string("No Linux network service");
}

// Equal adapters must give equal hashes, so only stored fields go in, in a fixed order, and none
// of the derived texts.
std::size_t ProfinetDCPNetworkInterface::hashValue() const {
    Hasher hasher;
    hasher.combineAll(id, name, localizedName, serviceName, macAddress, kind, transport,
                      isConfiguredService, isUp, isRunning, linkStatus, ipv4Addresses,
                      ipv4SubnetMask, ipv4Gateway, usesDHCP);
    // Keeps a missing list apart from an empty one; the loop below adds nothing for either of
    // them.
    hasher.combine(ipv4AddressConfigurations.has_value());
    // value_or supplies an empty list when there is none, since dereferencing an empty optional
    // would be undefined. It returns a copy that lives until the loop ends.
    for (const auto& configuration : ipv4AddressConfigurations.value_or(
             std::vector<ProfinetIPv4AddressConfiguration>{})) {
        hasher.combineAll(configuration.ipAddress, configuration.subnetMask);
    }
    return hasher.finalize();
}

namespace json {

// The field names are the stored format and must match those read in decode(); renaming one on a
// single side breaks reading back.
Value Codec<ProfinetIPv4AddressConfiguration>::encode(const ProfinetIPv4AddressConfiguration& value,
                                                      const Style& style) {
    return ObjectWriter(style)
        .field("ipAddress", value.ipAddress)
        .field("subnetMask", value.subnetMask)
        .take();
}

// Both fields are required; the default mask used by resolvedIPv4AddressConfigurations() is not
// applied here.
Decoded<ProfinetIPv4AddressConfiguration>
Codec<ProfinetIPv4AddressConfiguration>::decode(const Value& value, const Style& style) {
    ProfinetIPv4AddressConfiguration configuration;
    return ObjectReader(value, style)
        .required("ipAddress", configuration.ipAddress)
        .required("subnetMask", configuration.subnetMask)
        .finish(std::move(configuration));
}

// Writes stored fields only. The id is written next to the name although the constructor makes
// them equal, because decode() requires both.
Value Codec<ProfinetDCPNetworkInterface>::encode(const ProfinetDCPNetworkInterface& value,
                                                 const Style& style) {
    return ObjectWriter(style)
        .field("id", value.id)
        .field("name", value.name)
        .field("localizedName", value.localizedName)
        .field("serviceName", value.serviceName)
        .field("macAddress", value.macAddress)
        .field("kind", value.kind)
        .field("transport", value.transport)
        .field("isConfiguredService", value.isConfiguredService)
        .field("isUp", value.isUp)
        .field("isRunning", value.isRunning)
        .field("linkStatus", value.linkStatus)
        .field("ipv4Addresses", value.ipv4Addresses)
        .field("ipv4SubnetMask", value.ipv4SubnetMask)
        .field("ipv4Gateway", value.ipv4Gateway)
        .field("usesDHCP", value.usesDHCP)
        .field("ipv4AddressConfigurations", value.ipv4AddressConfigurations)
        .take();
}

// Fills a default-constructed adapter field by field instead of using the constructor, so id comes
// from the JSON and is not derived from name. The fields that may be missing are those the
// constructor takes as optional; the address list itself is required, even if it is empty. A field
// added later should be read as optional if JSON written before it existed must still load.
Decoded<ProfinetDCPNetworkInterface> Codec<ProfinetDCPNetworkInterface>::decode(const Value& value,
                                                                              const Style& style) {
    ProfinetDCPNetworkInterface adapter;
    return ObjectReader(value, style)
        .required("id", adapter.id)
        .required("name", adapter.name)
        .optional("localizedName", adapter.localizedName)
        .optional("serviceName", adapter.serviceName)
        .optional("macAddress", adapter.macAddress)
        .required("kind", adapter.kind)
        .required("transport", adapter.transport)
        .required("isConfiguredService", adapter.isConfiguredService)
        .required("isUp", adapter.isUp)
        .required("isRunning", adapter.isRunning)
        .required("linkStatus", adapter.linkStatus)
        .required("ipv4Addresses", adapter.ipv4Addresses)
        .optional("ipv4SubnetMask", adapter.ipv4SubnetMask)
        .optional("ipv4Gateway", adapter.ipv4Gateway)
        .optional("usesDHCP", adapter.usesDHCP)
        .optional("ipv4AddressConfigurations", adapter.ipv4AddressConfigurations)
        .finish(std::move(adapter));
}

} // namespace json

} // namespace profinet
