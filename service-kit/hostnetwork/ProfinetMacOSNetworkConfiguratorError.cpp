/*
 * Turns an error into its German sentence, chosen by the kind and completed with the payload where
 * that kind has one.
 */
#include "hostnetwork/ProfinetMacOSNetworkConfiguratorError.hpp"

namespace profinet {

// The payload is inserted as it stands, so it has to suit its sentence: an adapter name in the
// middle, or a reason after the colon. `preferencesUnavailable` ignores it.
std::string ProfinetMacOSNetworkConfiguratorError::errorDescription() const {
    switch (kind) {
    case Case::interfaceUnavailable:
        return "Die Netzwerkschnittstelle " + payload + " ist nicht verfügbar.";
    case Case::networkServiceUnavailable:
        return "Für die Netzwerkschnittstelle " + payload +
               " ist kein Linux-Netzwerkdienst eingerichtet.";
    case Case::preferencesLockFailed:
        return "Die Linux-Netzwerkkonfiguration konnte nicht gesperrt werden: " + payload;
    case Case::protocolUnavailable:
        return "Die IPv4-Konfiguration des Linux-Netzwerkdienstes " + payload +
               " ist nicht verfügbar.";
    case Case::configurationFailed:
        return "Die lokale IPv4-Konfiguration konnte nicht gesetzt werden: " + payload;
    case Case::commitFailed:
        return "Die lokale IPv4-Konfiguration konnte nicht gespeichert werden: " + payload;
    case Case::applyFailed:
        return "Die lokale IPv4-Konfiguration konnte nicht aktiviert werden: " + payload;
    case Case::aliasFailed:
        return "Die IPv4-Aliase konnten nicht angewendet werden: " + payload;
    case Case::preferencesUnavailable:
        return "Die Linux-Netzwerkkonfiguration konnte nicht geöffnet werden.";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so compilers can
    // warn when a new kind lacks its text.
    return payload;
}

} // namespace profinet
