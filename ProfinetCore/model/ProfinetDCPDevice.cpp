/*
 * Gives a discovered device its derived names, the test for merging two sightings, its hash and
 * its JSON form. The name methods build on each other: the display name starts from the station
 * name, and the merge test compares trimmed IPv4 addresses. Nothing derived is stored, so each
 * call works from the current fields. Hashing, encoding and decoding each list the fields by hand,
 * so a new field has to be added to all three.
 */
#include "model/ProfinetDCPDevice.hpp"

#include "support/Hasher.hpp"
#include "text/L10n.hpp"
#include "text/Text.hpp"

namespace profinet {

std::string_view toString(ProfinetDCPDiscoverySource source) {
    switch (source) {
    case ProfinetDCPDiscoverySource::dcpIdentify:
        return "dcpIdentify";
    case ProfinetDCPDiscoverySource::lldp:
        return "lldp";
    case ProfinetDCPDiscoverySource::arp:
        return "arp";
    case ProfinetDCPDiscoverySource::routedIP:
        return "routedIP";
    }
    // Reached only for a value outside the four cases, such as one cast from an integer; it then
    // shares the text of dcpIdentify, while title returns an empty string for it.
    return "dcpIdentify";
}

// Uses the enumerator's numeric value, so reordering or renumbering the cases changes the sort
// order.
int sortOrder(ProfinetDCPDiscoverySource source) { return static_cast<int>(source); }

std::string title(ProfinetDCPDiscoverySource source) {
    switch (source) {
    case ProfinetDCPDiscoverySource::dcpIdentify:
        return L10n::string("DCP Identify");
    case ProfinetDCPDiscoverySource::lldp:
        return L10n::string("LLDP");
    case ProfinetDCPDiscoverySource::arp:
        return L10n::string("ARP");
    case ProfinetDCPDiscoverySource::routedIP:
        return L10n::string("Routed IP");
    }
    return {};
}

std::string ProfinetDCPDevice::id() const { return interfaceName + "-" + macAddress; }

std::optional<std::string> ProfinetDCPDevice::profinetStationName() const {
    // The list holds pointers because a braced list of the optionals themselves would copy all
    // three strings. Its order is the precedence: with a blank dcpDeviceName and deviceName "
    // plc-1 ", the result is "plc-1" and lldpSystemName is not looked at.
    for (const auto* name : {&dcpDeviceName, &deviceName, &lldpSystemName}) {
        if (auto candidate = text::trimmedNonEmpty(*name)) {
            return candidate;
        }
    }
    return std::nullopt;
}

std::string ProfinetDCPDevice::displayName() const {
    // Each candidate is trimmed only when those before it are absent: most devices have a
    // station name, and a device type can be a long LLDP description.
    if (auto name = profinetStationName()) {
        // The optional is a local about to be destroyed, so its string is moved out; returning
        // *name would copy it.
        return std::move(*name);
    }
    if (auto type = text::trimmedNonEmpty(deviceType)) {
        return std::move(*type);
    }
    if (auto address = text::trimmedNonEmpty(ipAddress)) {
        return std::move(*address);
    }
    // The last resort is returned as stored, without trimming, so the result is empty only when
    // the MAC text is.
    return macAddress;
}

std::optional<std::string> ProfinetDCPDevice::normalizedIPAddress() const {
    return text::trimmedNonEmpty(ipAddress);
}

bool ProfinetDCPDevice::shouldMergeSupplementalObservation(const ProfinetDCPDevice& other) const {
    // A sighting with the same MAC on the same adapter already has the same id, so there is no
    // second entry to merge.
    if (interfaceName != other.interfaceName || macAddress == other.macAddress) {
        return false;
    }
    const auto address = normalizedIPAddress();
    // The first test rules out two absent addresses, which would otherwise compare equal and join
    // unrelated devices. An absent address in other never equals the present one here.
    if (!address || other.normalizedIPAddress() != address) {
        return false;
    }
    // The sources of both sightings are pooled, which makes the answer the same whichever device
    // is asked. An ARP-only and an LLDP-only sighting pass; two ARP-only sightings do not, since
    // neither DCP nor LLDP is among their sources.
    const auto seenBy = [&](ProfinetDCPDiscoverySource source) {
        return hasSource(source) || other.hasSource(source);
    };
    return seenBy(ProfinetDCPDiscoverySource::arp) &&
           (seenBy(ProfinetDCPDiscoverySource::dcpIdentify) ||
            seenBy(ProfinetDCPDiscoverySource::lldp));
}

// Equal devices must hash equally, so only fields that operator== compares may be combined here.
// Leaving one out would still be correct but would cause more collisions.
std::size_t ProfinetDCPDevice::hashValue() const {
    return Hasher()
        .combineAll(macAddress, interfaceName, ipAddress, subnetMask, gateway, deviceName,
                    dcpDeviceName, deviceType, vendorID, deviceID, deviceRole, aliasName,
                    deviceInstance, dnsServers, vlanID, lldpChassisID, lldpPortID, lldpSystemName,
                    lldpSystemDescription, lldpManagementAddress, lldpTTL, cpuFamily, cpuModel,
                    orderNumber, hardwareVersion, firmwareVersion, serialNumber, discoverySources)
        .finalize();
}

namespace json {

// Both collections are written even when empty, as [], because decode requires their keys. An
// absent optional leaves no key at all, which decode reads back as absent.
Value Codec<ProfinetDCPDevice>::encode(const ProfinetDCPDevice& device, const Style& style) {
    return ObjectWriter(style)
        .field("macAddress", device.macAddress)
        .field("interfaceName", device.interfaceName)
        .field("ipAddress", device.ipAddress)
        .field("subnetMask", device.subnetMask)
        .field("gateway", device.gateway)
        .field("deviceName", device.deviceName)
        .field("dcpDeviceName", device.dcpDeviceName)
        .field("deviceType", device.deviceType)
        .field("vendorID", device.vendorID)
        .field("deviceID", device.deviceID)
        .field("deviceRole", device.deviceRole)
        .field("aliasName", device.aliasName)
        .field("deviceInstance", device.deviceInstance)
        .field("dnsServers", device.dnsServers)
        .field("vlanID", device.vlanID)
        .field("lldpChassisID", device.lldpChassisID)
        .field("lldpPortID", device.lldpPortID)
        .field("lldpSystemName", device.lldpSystemName)
        .field("lldpSystemDescription", device.lldpSystemDescription)
        .field("lldpManagementAddress", device.lldpManagementAddress)
        .field("lldpTTL", device.lldpTTL)
        .field("cpuFamily", device.cpuFamily)
        .field("cpuModel", device.cpuModel)
        .field("orderNumber", device.orderNumber)
        .field("hardwareVersion", device.hardwareVersion)
        .field("firmwareVersion", device.firmwareVersion)
        .field("serialNumber", device.serialNumber)
        .field("discoverySources", device.discoverySources)
        .take();
}

// Fields are filled in place while the reader keeps the first error, so a failure part way leaves
// a half-filled local that finish discards. A vendorID of 70000, for example, fails with the path
// "vendorID" because the field is 16 bits wide.
Decoded<ProfinetDCPDevice> Codec<ProfinetDCPDevice>::decode(const Value& value,
                                                           const Style& style) {
    ProfinetDCPDevice device;
    // The std::move in the last call is only a cast. The record is moved inside finish, after
    // every field above has been written, so finish must stay last in the chain.
    return ObjectReader(value, style)
        .required("macAddress", device.macAddress)
        .required("interfaceName", device.interfaceName)
        .optional("ipAddress", device.ipAddress)
        .optional("subnetMask", device.subnetMask)
        .optional("gateway", device.gateway)
        .optional("deviceName", device.deviceName)
        .optional("dcpDeviceName", device.dcpDeviceName)
        .optional("deviceType", device.deviceType)
        .optional("vendorID", device.vendorID)
        .optional("deviceID", device.deviceID)
        .optional("deviceRole", device.deviceRole)
        .optional("aliasName", device.aliasName)
        .optional("deviceInstance", device.deviceInstance)
        .required("dnsServers", device.dnsServers)
        .optional("vlanID", device.vlanID)
        .optional("lldpChassisID", device.lldpChassisID)
        .optional("lldpPortID", device.lldpPortID)
        .optional("lldpSystemName", device.lldpSystemName)
        .optional("lldpSystemDescription", device.lldpSystemDescription)
        .optional("lldpManagementAddress", device.lldpManagementAddress)
        .optional("lldpTTL", device.lldpTTL)
        .optional("cpuFamily", device.cpuFamily)
        .optional("cpuModel", device.cpuModel)
        .optional("orderNumber", device.orderNumber)
        .optional("hardwareVersion", device.hardwareVersion)
        .optional("firmwareVersion", device.firmwareVersion)
        .optional("serialNumber", device.serialNumber)
        .required("discoverySources", device.discoverySources)
        .finish(std::move(device));
}

} // namespace json

} // namespace profinet
