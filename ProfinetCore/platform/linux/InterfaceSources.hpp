#pragma once

#include "platform/linux/RoutingNetlink.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What the system says about its adapters, gathered from three places: the kernel's address
// list (getifaddrs), /sys/class/net and rtnetlink dumps. Read once per enumeration and kept as
// plain values, so the rules that turn them into adapter records can be tested on fixtures.
namespace profinet {

/// One entry of the kernel's interface address list.
struct KernelInterfaceAddress {
    /// The adapter's name, or the label of an address ("eth0:1" for a secondary of eth0).
    std::string name;
    /// The adapter's IFF_* flags.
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
};

/// The adapter an address entry belongs to: the name up to a label's ':' (interface names
/// cannot contain one).
std::string_view adapterNameOfEntry(std::string_view entryName);

/// The kernel's address list of the calling thread's network namespace; empty when it cannot
/// be read.
std::vector<KernelInterfaceAddress> readKernelInterfaceAddresses();

/// The state of one adapter under `sysfsNetRoot`; missing files leave their fields empty.
SysfsAdapterState readSysfsAdapterState(const std::filesystem::path& sysfsNetRoot,
                                        std::string_view adapterName);

/// All sources; a source that cannot be read stays empty.
InterfaceSources readInterfaceSources(const std::filesystem::path& sysfsNetRoot = "/sys/class/net");

/// The sources of one adapter, read afresh over one routing socket: its link (RTM_GETLINK gives
/// what the address list and sysfs give the whole list, sysfs only whether a device backs it),
/// the IPv4 addresses the address list shows under its name, and its own address lifetimes and
/// default gateways. `interfaceFromSources` makes the same record of them as of
/// `readInterfaceSources`. Empty when there is no such adapter or it has no 6-byte MAC address
/// (then it has no record either way).
InterfaceSources readAdapterSources(std::string_view adapterName,
                                    const std::filesystem::path& sysfsNetRoot = "/sys/class/net");

} // namespace profinet
