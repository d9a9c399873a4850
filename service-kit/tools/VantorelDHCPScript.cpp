// vantorel-dhcp-script: the script the service's DHCP clients (ISC dhclient, "-sf") run on
// every lease event. dhclient passes the event and the lease in environment variables.

#include "hostnetwork/ProfinetDHCPClientScript.hpp"

#include <cstdlib>

int main() {
    return profinet::ProfinetDHCPClientScript::run(
        [](std::string_view name) -> std::optional<std::string> {
            const char* value = std::getenv(std::string(name).c_str());
            return value ? std::optional<std::string>(value) : std::nullopt;
        });
}
