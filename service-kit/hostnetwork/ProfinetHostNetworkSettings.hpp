#pragma once

#include <cstdint>
#include <filesystem>

namespace profinet {

/// Where the configurator of the computer's own IPv4 settings keeps its files and finds its
/// helpers.
struct ProfinetHostNetworkSettings {
    /// The lock that serialises changes, and the DHCP clients' pid and lease files.
    std::filesystem::path stateDirectory;
    /// The program the DHCP client runs on every lease event (installs address and route).
    std::filesystem::path dhcpClientScript;
    /// ISC dhclient.
    std::filesystem::path dhcpClient = "/sbin/dhclient";
    /// NetworkManager's command-line client.
    std::filesystem::path networkManagerClient = "/usr/bin/nmcli";
    /// Whether DHCP clients start as transient systemd units (when the service runs under
    /// systemd), so that they outlive a restart of the service whatever its unit's kill mode.
    bool useSystemdUnits = false;
    std::filesystem::path systemdRun = "/usr/bin/systemd-run";

    /// The service's settings: the state directory systemd gives the service ($STATE_DIRECTORY),
    /// else /var/lib/vantorel; the script "vantorel-dhcp-script" beside the running program;
    /// systemd units for the DHCP clients when systemd started this process.
    static ProfinetHostNetworkSettings standard();
};

/// The metric of the default route set for an adapter's gateway: one per adapter, so that it
/// never replaces another adapter's default route, and above the metrics distributions give
/// their adapters (NetworkManager 100-700, dhclient 0), so that the computer's own default
/// route stays preferred.
uint32_t hostRouteMetric(int interfaceIndex);

} // namespace profinet
