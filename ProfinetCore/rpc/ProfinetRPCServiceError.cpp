/*
 * Turns an error into the text a user reads. The case picks an English message that also serves as
 * the lookup key for L10n, and the payload, where the case has one, fills its "%@".
 */
#include "rpc/ProfinetRPCServiceError.hpp"

#include "text/L10n.hpp"

namespace profinet {

namespace {

const char* messageKey(ProfinetRPCServiceError::Case kind) {
    using Case = ProfinetRPCServiceError::Case;
    switch (kind) {
    case Case::invalidHost:
        return "Invalid PROFINET RPC host: %@";
    case Case::missingSourceMAC:
        return "Missing local MAC address for interface %@.";
    case Case::socketUnavailable:
        return "PROFINET RPC socket unavailable: %@";
    case Case::connectFailed:
        return "PROFINET RPC connect failed: %@";
    case Case::sendFailed:
        return "PROFINET RPC send failed: %@";
    case Case::receiveTimedOut:
        return "PROFINET RPC timed out while waiting for %@.";
    case Case::receiveFailed:
        return "PROFINET RPC receive failed: %@";
    case Case::malformedResponse:
        return "Malformed PROFINET RPC response: %@";
    case Case::unsupportedRecord:
        return "%@";
    case Case::missingIPAddress:
        return "PROFINET RPC needs a management IP address.";
    case Case::missingVendorOrDeviceID:
        return "PROFINET RPC needs DCP vendor and device IDs.";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new case lacks its message.
    return "";
}

} // namespace

std::string ProfinetRPCServiceError::errorDescription() const {
    switch (kind) {
    case Case::unsupportedRecord:
        return payload;
    case Case::missingIPAddress:
    case Case::missingVendorOrDeviceID:
        return L10n::string(messageKey(kind));
    // A new case without a payload belongs with the two above. For example, receiveTimedOut with
    // "plc-1" reads "PROFINET RPC timed out while waiting for plc-1."
    default:
        return L10n::format(messageKey(kind), {payload});
    }
}

} // namespace profinet
