#include "settings/ProfinetScanSettingsError.hpp"

namespace profinet {

std::string ProfinetScanSettingsError::errorDescription() const {
    switch (kind) {
    case Case::invalidVLANToken:
        // The quotes around "all" are the German low-9 and high-6 single quotes.
        return "Ungültige VLAN-Angabe: " + text +
               ". Erlaubt sind IDs, Bereiche wie 10-20 oder \u201Aall\u2018.";
    case Case::invalidSubnet:
        return "Ungültiges IPv4-Subnetz: " + text +
               ". Verwende CIDR-Schreibweise, z. B. 192.168.10.0/24.";
    case Case::tooManyHosts:
        return "Die gerouteten Subnetze enthalten " + std::to_string(hostCount) +
               " Hosts und überschreiten das eingestellte Scan-Limit.";
    }
    return {};
}

} // namespace profinet
