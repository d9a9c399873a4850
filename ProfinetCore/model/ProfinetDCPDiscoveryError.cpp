/*
 * Builds the readable message of a discovery error in two steps: the case selects an English text,
 * which is then localized and, where it has a "%@" slot, filled with the payload. For example,
 * interfaceUnavailable with "eth0" reads in English "Interface eth0 is not available for PROFINET
 * DCP discovery."
 */
#include "model/ProfinetDCPDiscoveryError.hpp"

#include "text/L10n.hpp"

namespace profinet {

namespace {

// The returned text is both the lookup key for the translation and the template, so a change of
// wording here must be repeated in the translations. Keep one "%@" in the text of a case that
// carries a payload.
const char* messageKey(ProfinetDCPDiscoveryError::Case kind) {
    using Case = ProfinetDCPDiscoveryError::Case;
    switch (kind) {
    case Case::permissionDenied:
        return "Raw Ethernet access was denied. %@";
    case Case::interfaceUnavailable:
        return "Interface %@ is not available for PROFINET DCP discovery.";
    case Case::continuousSessionActive:
        return "Interface %@ is already being used by continuous PROFINET discovery. Stop "
               "monitoring before starting a separate scan or sniff.";
    case Case::invalidAddress:
        return "Invalid DCP IP assignment data. %@";
    case Case::invalidName:
        return "Invalid PROFINET device name. %@";
    case Case::sendFailed:
        return "Could not send the PROFINET DCP frame. %@";
    case Case::receiveFailed:
        return "Could not read PROFINET DCP responses. %@";
    case Case::setIPRejected:
        return "PROFINET DCP Set-IP was rejected. %@";
    case Case::setIPTimedOut:
        return "No PROFINET DCP Set-IP response was received from %@.";
    case Case::setNameRejected:
        return "PROFINET DCP Set-Name was rejected. %@";
    case Case::setNameTimedOut:
        return "No PROFINET DCP Set-Name response was received from %@.";
    case Case::getTimedOut:
        return "No PROFINET DCP Get response was received from %@.";
    case Case::signalRejected:
        return "PROFINET DCP Signal was rejected. %@";
    case Case::signalTimedOut:
        return "No PROFINET DCP Signal response was received from %@.";
    case Case::unsupportedPlatform:
        return "PROFINET MAC discovery is only available on Linux because it requires raw "
               "Ethernet access.";
    case Case::noInterfaces:
        return "No active Ethernet or Wi-Fi interfaces were found.";
    case Case::bpfUnavailable:
        return "No packet socket is available. Another packet capture process may be using all "
               "AF_PACKET sockets.";
    }
    // Reached only if kind holds a value outside the enum.
    return "";
}

} // namespace

std::string ProfinetDCPDiscoveryError::errorDescription() const {
    // These three texts have no slot and are looked up without arguments. A new case without a
    // payload belongs in this group; otherwise it falls to the default branch and is formatted.
    switch (kind) {
    case Case::unsupportedPlatform:
    case Case::noInterfaces:
    case Case::bpfUnavailable:
        return L10n::string(messageKey(kind));
    default:
        return L10n::format(messageKey(kind), {payload});
    }
}

} // namespace profinet
