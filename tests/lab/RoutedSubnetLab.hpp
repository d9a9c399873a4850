#pragma once

// A routed subnet behind a test plant, with Debian's snmpd as the devices a routed scan asks.
//
//   engineering namespace         plant namespace (router)            one namespace per agent
//   pn<id> 192.168.0.100 ── veth ─ br<id> 192.168.0.1                  eth0 (given MAC)
//     route: subnet via .1         rb<id> router address ─ veth ─────  addresses of the subnet
//                                  (forwarding on)                      snmpd on some of them
//
// Each agent runs snmpd with a generated configuration (read-only community, system group,
// a view that may hide sysName or the interfaces table) on some of its addresses; its other
// addresses stay silent (port unreachable), and unassigned addresses of the subnet do not
// answer at all. Reverse DNS for the engineering namespace comes from
// /etc/netns/<engineering namespace>/hosts, which only `ip netns exec` applies, so the scan
// runs through the RoutedScanRunner started that way. Everything goes when the object does
// (and with the plant, should the test crash).

#include "lab/LabPlant.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace profinet::lab {

struct SNMPAgentDescription {
    /// Names the agent's namespace (qmlab-<run id>-<name>) and its files.
    std::string name;
    /// MAC of the agent's Ethernet interface, as ifPhysAddress reports it.
    std::string mac;
    /// Addresses of the agent's interface in the routed subnet (dotted quads).
    std::vector<std::string> addresses;
    /// The addresses snmpd listens on; the agent's other addresses answer "port unreachable".
    std::vector<std::string> listening;
    std::string systemDescription;
    std::string objectIdentifier;
    /// Absent: sysName.0 is outside the community's view (noSuchObject).
    std::optional<std::string> systemName;
    /// False: the interfaces table is outside the view, so the MAC walk meets endOfMibView.
    bool showsInterfaces = true;
};

struct RoutedSubnetDescription {
    /// The router's address on the routed subnet and the subnet's prefix length.
    std::string routerAddress = "10.77.1.1";
    int prefixLength = 24;
    std::string community = "kestra";
    std::vector<SNMPAgentDescription> agents;
    /// Address and name lines of the engineering namespace's hosts file.
    std::vector<std::pair<std::string, std::string>> hostNames;
};

class RoutedSubnetLab {
public:
    /// Where the agents cannot run (snmpd missing); empty when they can.
    static std::string unavailableReason();

    RoutedSubnetLab(const LabPlant& plant, RoutedSubnetDescription description);
    ~RoutedSubnetLab();
    RoutedSubnetLab(const RoutedSubnetLab&) = delete;
    RoutedSubnetLab& operator=(const RoutedSubnetLab&) = delete;

    bool isUp() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    /// Runs one routed scan from the plant's adapter with `settingsJSON` (the JSON form of the
    /// scan settings) in the engineering namespace through `ip netns exec`, and returns what
    /// the runner printed: {"devices", "diagnostics", "elapsedSeconds"} or {"error"}.
    nlohmann::json scan(const std::string& settingsJSON) const;

private:
    bool setUp();
    bool startAgent(const SNMPAgentDescription& agent);
    void tearDown();

    const LabPlant& plant_;
    RoutedSubnetDescription description_;
    std::string error_;
    std::string directory_;
    std::vector<std::string> namespaces_;
    std::vector<pid_t> agentProcesses_;
    std::string hostsDirectory_;
};

} // namespace profinet::lab
