#include "hostnetwork/ProfinetHostNetworkSettings.hpp"

#include "platform/linux/DHCPClientRecords.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

namespace profinet {

ProfinetHostNetworkSettings ProfinetHostNetworkSettings::standard() {
    ProfinetHostNetworkSettings settings;
    // systemd may list several state directories separated by ":"; the first is the service's.
    const char* stateDirectories = std::getenv("STATE_DIRECTORY");
    std::string stateDirectory = stateDirectories ? stateDirectories : "";
    stateDirectory = stateDirectory.substr(0, stateDirectory.find(':'));
    settings.stateDirectory = stateDirectory.empty() ? "/var/lib/vantorel" : stateDirectory;
    std::error_code error;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    settings.dhcpClientScript =
        (error ? std::filesystem::path("/usr/libexec/vantorel") : program.parent_path()) /
        dhcpClientScriptName;
    // systemd gives every service process its invocation id; /run/systemd/system exists only
    // when systemd is the init system.
    settings.useSystemdUnits = std::getenv("INVOCATION_ID") != nullptr &&
                               std::filesystem::exists("/run/systemd/system", error) &&
                               std::filesystem::exists(settings.systemdRun, error);
    return settings;
}

uint32_t hostRouteMetric(int interfaceIndex) {
    return 4096 + static_cast<uint32_t>(interfaceIndex);
}

} // namespace profinet
