#pragma once

#include "platform/linux/DHCPClientRecords.hpp"
#include "platform/linux/NetworkManagerDevices.hpp"
#include "platform/linux/RoutingNetlink.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// What the system says about its adapters: the kernel's address list (its links and their IPv4
// addresses, as getifaddrs shows them), address lifetimes and default gateways, all read over
// rtnetlink, and what only /sys/class/net tells. Read once per enumeration and kept as plain
// values, so the rules that turn them into adapter records can be tested on fixtures.
namespace profinet {

/// One entry of the kernel's interface address list: an adapter's link, or an IPv4 address.
struct KernelInterfaceAddress {
    /// The adapter's name, or the label of an address ("eth0:1" for a secondary of eth0).
    std::string name;
    /// The adapter's IFF_* flags in its link entry. An address may be labelled with the name of
    /// an adapter that does not carry it, so an address entry's flags are not read.
    uint32_t flags = 0;
    /// The link-layer address of an AF_PACKET entry.
    std::vector<uint8_t> hardwareAddress;
    /// Address and mask of an AF_INET entry, first octet most significant.
    std::optional<uint32_t> ipv4Address;
    std::optional<uint32_t> ipv4Netmask;
    bool operator==(const KernelInterfaceAddress&) const = default;
};

/// What /sys/class/net/<adapter> says.
struct SysfsAdapterState {
    std::optional<int> interfaceIndex;
    /// The ARPHRD_* link type (1 for Ethernet, Wi-Fi included).
    std::optional<int> hardwareType;
    bool isWireless = false;
    /// Backed by a device (PCI, USB, platform, virtio): physical rather than virtual.
    bool hasDevice = false;
    /// The user's description of the adapter ("ip link set ... alias"), trimmed.
    std::optional<std::string> alias;
    /// RFC 2863 operational state: "up", "down", "lowerlayerdown", "dormant", "unknown" ...
    std::optional<std::string> operationalState;
    bool operator==(const SysfsAdapterState&) const = default;
};

struct InterfaceSources {
    std::vector<KernelInterfaceAddress> addresses;
    std::map<std::string, SysfsAdapterState, std::less<>> sysfs;
    std::vector<netlink::DefaultGateway> defaultGateways;
    std::vector<netlink::IPv4AddressState> ipv4AddressStates;
    /// The adapters whose IPv4 method is DHCP by the host's settings (the service's record says
    /// that its DHCP client runs for them in this namespace), with or without a lease.
    std::set<std::string, std::less<>> dhcpAdapters;
    /// The adapters NetworkManager manages with an active profile whose IPv4 method nmcli told:
    /// true for "auto" (DHCP, lease or none), false for the others. An adapter nmcli did not
    /// answer for in time is missing, and its method is told by the other sources.
    std::map<std::string, bool, std::less<>> networkManagerDHCP;
};

/// Where a reading looks to tell who manages an adapter's IPv4 settings: the service's records
/// of its DHCP clients, NetworkManager's state files and nmcli. Tests put fixtures in their
/// place, so that they never read the host's.
struct IPv4MethodSources {
    DHCPClientRecords dhcpClients;
    NetworkManagerDevices::Query networkManager;
};

/// The adapter an address entry belongs to: the name up to a label's ':' (interface names
/// cannot contain one).
std::string_view adapterNameOfEntry(std::string_view entryName);

/// The kernel's address list of the calling thread's network namespace: every link, then every
/// IPv4 address under its label. Empty when it cannot be read whole.
std::vector<KernelInterfaceAddress> readKernelInterfaceAddresses();

/// The state of one adapter under `sysfsNetRoot`; missing files leave their fields empty.
SysfsAdapterState readSysfsAdapterState(const std::filesystem::path& sysfsNetRoot,
                                        std::string_view adapterName);

/// All sources, read over one routing socket; everything empty when the address list cannot be
/// read whole, the gateways alone when only they cannot. Every link, address and gateway is of
/// one moment of its adapter: an adapter made anew or gone while it is read is read again, and
/// left out when the retry time ends before two readings agree.
InterfaceSources readInterfaceSources(const std::filesystem::path& sysfsNetRoot = "/sys/class/net");

/// The same on an open connection, within its retry time, with the IPv4 methods read from
/// `methodSources`.
InterfaceSources readInterfaceSources(netlink::Connection& connection,
                                      const std::filesystem::path& sysfsNetRoot = "/sys/class/net",
                                      const IPv4MethodSources& methodSources = {});

/// Whether a reading of one adapter asks who manages its IPv4 settings (the service's DHCP
/// client record, NetworkManager): that may start nmcli, which a device command, needing only
/// the adapter's addresses and link, must not pay for each time.
enum class IPv4MethodReading { read, skipped };

/// The sources of one adapter, read afresh over one routing socket: its link (with what the
/// whole list takes from its link and sysfs), the IPv4 addresses the address list shows under
/// its name, and its own address lifetimes and default gateways. `interfaceFromSources` makes
/// the same record of them as of `readInterfaceSources` (with the method skipped, the record's
/// DHCP mode is told by the addresses' lifetimes alone). Empty when there is no such adapter,
/// it has no 6-byte MAC address (then it has no record either way), or it cannot be read whole.
///
/// The reading ends within the connection's retry time (the look-up's window, counted from the
/// opening) and what follows it: the addresses are read after the gateways (then the link once
/// more, so that an adapter gone in between has no record), and readings of a changing list
/// are given up when the window is up. Where NetworkManager names a profile for the adapter,
/// nmcli is asked while the addresses are read, and the reading ends by the later of the window
/// and nmcli's own limit (`NetworkManagerDevices::Query::timeLimit`). A reading kept because
/// the window ran out, when it is the call's only reading, may lack addresses that stayed on the
/// adapter throughout; that is the cost of ending in time.
InterfaceSources readAdapterSources(std::string_view adapterName,
                                    const std::filesystem::path& sysfsNetRoot = "/sys/class/net",
                                    IPv4MethodReading method = IPv4MethodReading::read);

/// The same for the adapter of a link already read on `connection`, with the IPv4 method read
/// from `methodSources`: empty as well when the adapter is gone by the time the rest is read.
InterfaceSources readAdapterSources(netlink::Connection& connection, const netlink::LinkState& link,
                                    const std::filesystem::path& sysfsNetRoot = "/sys/class/net",
                                    IPv4MethodReading method = IPv4MethodReading::read,
                                    const IPv4MethodSources& methodSources = {});

} // namespace profinet
