/*
 * Forms the unit names and socket paths from the compiled-in names; only the socket path can be
 * overridden, through the environment, which is read anew on each call.
 */
#include "protocol/VantorelConstants.hpp"

#include <cstdlib>

namespace profinet::VantorelConstants {

static_assert(machServiceName.starts_with(bundleIdentifier) &&
              machServiceName.substr(bundleIdentifier.size()) == ".network-service");

std::string serviceUnitName() {
    return std::string(daemonPlistName) + ".service";
}

std::string socketUnitName() {
    return std::string(daemonPlistName) + ".socket";
}

std::string defaultSocketPath() {
    return "/run/" + std::string(machServiceName) + ".sock";
}

std::string socketPath() {
    // The view is copied into a std::string because getenv needs a terminated string.
    const char* path = std::getenv(std::string(socketPathEnvironmentVariable).c_str());
    return path != nullptr && *path != '\0' ? std::string(path) : defaultSocketPath();
}

} // namespace profinet::VantorelConstants
