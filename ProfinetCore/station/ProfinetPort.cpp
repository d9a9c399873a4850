/*
 * Builds, hashes and serializes the ports that LLDP frames announce. A port made by the
 * constructor has a lower-case MAC, which is half of the id by which a later sighting finds and
 * replaces it; one read from JSON keeps the MAC as written.
 */
#include "station/ProfinetPort.hpp"

#include "support/Hasher.hpp"
#include "text/Text.hpp"

namespace profinet {

// Inside the initializers macAddress means the parameter, so the member receives the lower-cased
// text. The port ID keeps its case, so "Port-001" and "port-001" are different ports.
ProfinetPort::ProfinetPort(std::string macAddress, std::optional<std::string> portID,
                           std::optional<std::string> chassisID,
                           std::optional<std::string> systemName,
                           std::optional<std::string> managementAddress,
                           std::optional<uint16_t> ttl, std::optional<uint16_t> vlanID,
                           Date lastSeen)
    : macAddress(text::lowercased(macAddress)), portID(std::move(portID)),
      chassisID(std::move(chassisID)), systemName(std::move(systemName)),
      managementAddress(std::move(managementAddress)), ttl(ttl), vlanID(vlanID),
      lastSeen(lastSeen) {}

// Includes ttl and lastSeen as == does, so a port seen again at a new time is an unequal value
// although its id stays the same.
std::size_t ProfinetPort::hashValue() const {
    return Hasher()
        .combineAll(macAddress, portID, chassisID, systemName, managementAddress, ttl, vlanID,
                    secondsSince1970(lastSeen))
        .finalize();
}

namespace json {

Value Codec<ProfinetPort>::encode(const ProfinetPort& port, const Style& style) {
    return ObjectWriter(style)
        .field("macAddress", port.macAddress)
        .field("portID", port.portID)
        .field("chassisID", port.chassisID)
        .field("systemName", port.systemName)
        .field("managementAddress", port.managementAddress)
        .field("ttl", port.ttl)
        .field("vlanID", port.vlanID)
        .field("lastSeen", port.lastSeen)
        .take();
}

// The keys must stay equal to those in encode, or stored ports no longer read back.
Decoded<ProfinetPort> Codec<ProfinetPort>::decode(const Value& value, const Style& style) {
    ProfinetPort port;
    return ObjectReader(value, style)
        .required("macAddress", port.macAddress)
        .optional("portID", port.portID)
        .optional("chassisID", port.chassisID)
        .optional("systemName", port.systemName)
        .optional("managementAddress", port.managementAddress)
        .optional("ttl", port.ttl)
        .optional("vlanID", port.vlanID)
        .required("lastSeen", port.lastSeen)
        .finish(std::move(port));
}

} // namespace json

} // namespace profinet
