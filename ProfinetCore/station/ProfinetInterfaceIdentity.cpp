/*
 * Builds, hashes and serialises the identity of a device interface. A MAC address is lower-cased
 * on construction, while decoding fills a default-built object field by field and so bypasses that
 * step. Equality and hashing work on the stored text, which means that two spellings of one MAC
 * count as different identities.
 */
#include "station/ProfinetInterfaceIdentity.hpp"

#include "support/Hasher.hpp"
#include "text/Text.hpp"

namespace profinet {

// Inside the initialisers the bare names mean the parameters, not the fields of the same name. The
// strings are taken by value and moved into place; the MAC goes through lowercased instead.
ProfinetInterfaceIdentity::ProfinetInterfaceIdentity(
    std::string macAddress, std::optional<std::string> stationName,
    std::optional<std::string> ipAddress, std::optional<std::string> subnetMask,
    std::optional<std::string> gateway, std::optional<uint16_t> vlanID, Date verifiedAt)
    : macAddress(text::lowercased(macAddress)), stationName(std::move(stationName)),
      ipAddress(std::move(ipAddress)), subnetMask(std::move(subnetMask)),
      gateway(std::move(gateway)), vlanID(vlanID), verifiedAt(verifiedAt) {}

std::size_t ProfinetInterfaceIdentity::hashValue() const {
    // Includes the verification time, as equality does, so the same interface verified at another
    // moment is a different value. A field added to the struct belongs here as well.
    return Hasher()
        .combineAll(macAddress, stationName, ipAddress, subnetMask, gateway, vlanID,
                    secondsSince1970(verifiedAt))
        .finalize();
}

namespace json {

Value Codec<ProfinetInterfaceIdentity>::encode(const ProfinetInterfaceIdentity& identity,
                                               const Style& style) {
    return ObjectWriter(style)
        .field("macAddress", identity.macAddress)
        .field("stationName", identity.stationName)
        .field("ipAddress", identity.ipAddress)
        .field("subnetMask", identity.subnetMask)
        .field("gateway", identity.gateway)
        .field("vlanID", identity.vlanID)
        .field("verifiedAt", identity.verifiedAt)
        .take();
}

Decoded<ProfinetInterfaceIdentity> Codec<ProfinetInterfaceIdentity>::decode(const Value& value,
                                                                            const Style& style) {
    ProfinetInterfaceIdentity identity;
    // The MAC address and the verification time must be present; the other fields are read as
    // optional, matching their types.
    return ObjectReader(value, style)
        .required("macAddress", identity.macAddress)
        .optional("stationName", identity.stationName)
        .optional("ipAddress", identity.ipAddress)
        .optional("subnetMask", identity.subnetMask)
        .optional("gateway", identity.gateway)
        .optional("vlanID", identity.vlanID)
        .required("verifiedAt", identity.verifiedAt)
        .finish(std::move(identity));
}

} // namespace json

} // namespace profinet
