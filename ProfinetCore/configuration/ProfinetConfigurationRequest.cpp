/*
 * Hashes configuration changes and whole jobs over the same fields their defaulted equality
 * compares, so equal values hash alike.
 */
#include "configuration/ProfinetConfigurationRequest.hpp"

namespace profinet {

std::size_t ProfinetConfigurationChange::hashValue() const {
    Hasher hasher;
    // The case index goes in first, so the hash input also tells which case the fields belong to.
    hasher.combine(payload.index());
    if (const auto* name = asName()) {
        hasher.combineAll(name->newName, name->storePermanent);
    } else if (const auto* address = asIP()) {
        hasher.combineAll(address->ipAddress, address->subnetMask, address->gateway,
                          address->storePermanent);
    }
    return hasher.finalize();
}

std::size_t ProfinetConfigurationRequest::hashValue() const {
    return Hasher()
        .combineAll(interfaceName, targetMAC, vlanID, change, verifyWithDCPInfo)
        .finalize();
}

} // namespace profinet
