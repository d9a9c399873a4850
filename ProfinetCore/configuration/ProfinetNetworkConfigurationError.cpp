/*
 * Builds the user's message for an alias configurator error: fixed sentences go through
 * localization, while a failed command's text is passed on untouched.
 */
#include "configuration/ProfinetNetworkConfigurationError.hpp"

#include "text/L10n.hpp"

namespace profinet {

std::string ProfinetNetworkConfigurationError::errorDescription() const {
    switch (kind) {
    case Case::administratorPrivilegesRequired:
        return L10n::format("Administrator privileges are required. Run: %@", {payload});
    case Case::commandFailed:
        // The configurator's run() already put the command line and the cause into this text.
        return payload;
    case Case::invalidAddress:
        return L10n::string("Invalid target IP or netmask.");
    case Case::subnetTooSmall:
        return L10n::string("Subnet is too small to choose a usable host IP.");
    case Case::conflictingAlias:
        return L10n::string("The highest host IP is the target device IP; refusing to configure a "
                            "conflicting alias.");
    case Case::invalidInterfaceName:
        return L10n::format("Invalid network interface name: %@", {payload});
    }
    // Reached only when kind holds a value outside its named cases.
    return payload;
}

} // namespace profinet
