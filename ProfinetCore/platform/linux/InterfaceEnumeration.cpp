#include "platform/linux/InterfaceEnumeration.hpp"

#include "model/ProfinetIPv4CIDR.hpp"
#include "text/Text.hpp"

#include <net/if.h>
#include <net/if_arp.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <map>
#include <unordered_set>

namespace profinet::ProfinetDCPBPFScanner {

namespace {

using Kind = ProfinetDCPInterfaceKind;
using Transport = ProfinetDCPInterfaceTransport;
using LinkStatus = ProfinetDCPInterfaceLinkStatus;

// One address with its mask, first octet most significant. Kept as numbers until the record is
// made: an adapter may carry tens of thousands of addresses, and a look-up must end within its
// window.
struct KernelConfiguration {
    uint32_t address = 0;
    uint32_t mask = 0;
};

// What the address list says about one adapter, its labelled addresses included.
struct KernelAdapter {
    uint32_t flags = 0;
    std::optional<std::string> macAddress;
    std::vector<KernelConfiguration> configurations; // kernel order, no duplicates
    // Address and mask of each configuration, so that a repeat is found at once.
    std::unordered_set<uint64_t> listed;
};

// What `ipv4AddressText` lists.
bool isListedAddress(uint32_t address) {
    return address != 0 && (address >> 24) != 127;
}

bool containsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view part) {
        return text.find(part) != std::string_view::npos;
    });
}

std::map<std::string, KernelAdapter, std::less<>>
kernelAdapters(const std::vector<KernelInterfaceAddress>& addresses) {
    std::map<std::string, KernelAdapter, std::less<>> adapters;
    // An adapter's entries mostly follow one another: the one before is found without a search.
    std::string_view previousName;
    KernelAdapter* previous = nullptr;
    for (const auto& entry : addresses) {
        const auto name = adapterNameOfEntry(entry.name);
        if (!previous || name != previousName) {
            auto found = adapters.find(name);
            if (found == adapters.end()) {
                found = adapters.emplace(std::string(name), KernelAdapter{}).first;
            }
            previous = &found->second;
            previousName = found->first;
        }
        auto& adapter = *previous;
        if (!entry.ipv4Address) {
            // The adapter's own link: an address listed under its name may be another's.
            adapter.flags = entry.flags;
            if (!adapter.macAddress) {
                adapter.macAddress = macAddressText(entry.hardwareAddress);
            }
            continue;
        }
        // A mask of 0.0.0.0 (a /0 address) describes no subnet to sweep.
        if (!entry.ipv4Netmask || !isListedAddress(*entry.ipv4Address) ||
            !isListedAddress(*entry.ipv4Netmask)) {
            continue;
        }
        if (adapter.listed.insert(uint64_t{*entry.ipv4Address} << 32 | *entry.ipv4Netmask).second) {
            adapter.configurations.push_back({*entry.ipv4Address, *entry.ipv4Netmask});
        }
    }
    return adapters;
}

// The kernel lists an adapter's primary address ahead of its secondaries; it stays first, the
// others follow in natural order (10.0.0.9 before 10.0.0.10). Natural order of dotted quads is
// the order of their numbers, which compare far faster than their texts.
void sortConfigurations(std::vector<KernelConfiguration>& configurations) {
    if (configurations.size() > 2) {
        std::stable_sort(
            configurations.begin() + 1, configurations.end(),
            [](const auto& left, const auto& right) { return left.address < right.address; });
    }
}

// A DHCP lease is the adapter's main address, also where the kernel lists another address
// first (one of another subnet that was added before the lease arrived).
void moveLeaseToFront(std::vector<KernelConfiguration>& configurations,
                      const std::vector<netlink::IPv4AddressState>& states, int interfaceIndex) {
    for (const auto& state : states) {
        if (state.interfaceIndex != interfaceIndex || !state.isDynamic) {
            continue;
        }
        const auto found = std::find_if(
            configurations.begin(), configurations.end(),
            [&](const auto& configuration) { return configuration.address == state.address; });
        if (found != configurations.end()) {
            std::rotate(configurations.begin(), found, found + 1);
        }
        return;
    }
}

std::optional<std::string> gatewayOf(const std::vector<netlink::DefaultGateway>& gateways,
                                     int interfaceIndex) {
    const netlink::DefaultGateway* best = nullptr;
    for (const auto& gateway : gateways) {
        if (gateway.interfaceIndex == interfaceIndex && (!best || gateway.metric < best->metric)) {
            best = &gateway;
        }
    }
    return best ? std::optional(dottedQuad(best->gateway)) : std::nullopt;
}

// The method is DHCP while the service's DHCP client manages the adapter, lease or none, and
// where NetworkManager runs the adapter by a profile whose IPv4 method is "auto" (not after a
// switch back to manual): the settings the service's configurator reads and changes. Beyond
// that, a DHCP client gives its addresses the lease time as lifetime (another client's lease
// counts too); manual ones are permanent. Without either, an adapter without addresses has no
// method to tell.
std::optional<bool> usesDHCP(const InterfaceSources& sources, std::string_view adapterName,
                             int interfaceIndex) {
    if (sources.dhcpAdapters.contains(adapterName)) {
        return true;
    }
    if (const auto managed = sources.networkManagerDHCP.find(adapterName);
        managed != sources.networkManagerDHCP.end()) {
        return managed->second;
    }
    const auto& states = sources.ipv4AddressStates;
    std::optional<bool> dynamic;
    for (const auto& state : states) {
        if (state.interfaceIndex == interfaceIndex && isListedAddress(state.address)) {
            dynamic = dynamic.value_or(false) || state.isDynamic;
        }
    }
    return dynamic;
}

} // namespace

std::optional<std::string> macAddressText(std::span<const uint8_t> hardwareAddress) {
    if (hardwareAddress.size() != 6) {
        return std::nullopt;
    }
    std::string text;
    for (const uint8_t byte : hardwareAddress) {
        std::array<char, 4> pair{};
        std::snprintf(pair.data(), pair.size(), "%02x", byte);
        text += (text.empty() ? "" : ":") + std::string(pair.data());
    }
    return text;
}

std::optional<std::string> ipv4AddressText(uint32_t address) {
    if (!isListedAddress(address)) {
        return std::nullopt;
    }
    return dottedQuad(address);
}

Transport interfaceTransport(std::string_view adapterName, bool isVirtual,
                             const SysfsAdapterState* sysfs) {
    if (isVirtual) {
        return Transport::virtual_;
    }
    if (sysfs && sysfs->hardwareType == ARPHRD_ETHER) {
        return sysfs->isWireless ? Transport::wifi : Transport::ethernet;
    }
    std::string names;
    if (sysfs && sysfs->alias) {
        names = *sysfs->alias + " ";
    }
    names = text::lowercased(names + std::string(adapterName));
    if (containsAny(names, {"wi-fi", "wifi", "wlan", "airport"})) {
        return Transport::wifi;
    }
    if (containsAny(names, {"ethernet", "lan", "usb 10", "gbe", "realtek", "ax881"})) {
        return Transport::ethernet;
    }
    return Transport::unknown;
}

LinkStatus linkStatus(const std::optional<std::string>& operationalState) {
    if (!operationalState) {
        return LinkStatus::unknown;
    }
    if (*operationalState == "up") {
        return LinkStatus::active;
    }
    // "unknown" (drivers that do not report a link) and "testing" say nothing either way.
    if (*operationalState == "down" || *operationalState == "lowerlayerdown" ||
        *operationalState == "notpresent" || *operationalState == "dormant") {
        return LinkStatus::inactive;
    }
    return LinkStatus::unknown;
}

bool interfaceSortsBefore(const ProfinetDCPNetworkInterface& left,
                          const ProfinetDCPNetworkInterface& right) {
    if (left.kind != right.kind) {
        return left.kind == Kind::physical;
    }
    if (left.isRecommendedForProfinetDCP() != right.isRecommendedForProfinetDCP()) {
        return left.isRecommendedForProfinetDCP();
    }
    if (sortOrder(left.linkStatus) != sortOrder(right.linkStatus)) {
        return sortOrder(left.linkStatus) < sortOrder(right.linkStatus);
    }
    if (sortOrder(left.transport) != sortOrder(right.transport)) {
        return sortOrder(left.transport) < sortOrder(right.transport);
    }
    if (left.ipv4Addresses.empty() != right.ipv4Addresses.empty()) {
        return !left.ipv4Addresses.empty();
    }
    if (left.isConfiguredService != right.isConfiguredService) {
        return left.isConfiguredService;
    }
    return text::naturallyBefore(left.name, right.name);
}

namespace {

std::vector<ProfinetDCPNetworkInterface>
unsortedInterfaces(const InterfaceSources& sources,
                   const std::vector<KernelInterfaceAddress>& entries) {
    std::vector<ProfinetDCPNetworkInterface> interfaces;
    for (auto& [name, adapter] : kernelAdapters(entries)) {
        if (!adapter.macAddress || (adapter.flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        const auto found = sources.sysfs.find(name);
        const SysfsAdapterState* sysfs = found == sources.sysfs.end() ? nullptr : &found->second;
        const bool isVirtual = !(sysfs && sysfs->hasDevice);
        // Linux has no network services: every Ethernet adapter is one, named after it.
        const bool isConfiguredService = sysfs && sysfs->hardwareType == ARPHRD_ETHER;
        const auto index = sysfs ? sysfs->interfaceIndex : std::nullopt;

        auto& numbers = adapter.configurations;
        if (index) {
            moveLeaseToFront(numbers, sources.ipv4AddressStates, *index);
        }
        sortConfigurations(numbers);
        std::vector<ProfinetIPv4AddressConfiguration> configurations;
        std::vector<std::string> addresses;
        configurations.reserve(numbers.size());
        addresses.reserve(numbers.size());
        for (const auto& number : numbers) {
            configurations.push_back({dottedQuad(number.address), dottedQuad(number.mask)});
            addresses.push_back(configurations.back().ipAddress);
        }
        std::optional<std::string> subnetMask;
        if (!configurations.empty()) {
            subnetMask = configurations.front().subnetMask;
        }

        interfaces.emplace_back(
            name, sysfs ? sysfs->alias : std::nullopt,
            isConfiguredService ? std::optional(name) : std::nullopt, adapter.macAddress,
            isVirtual ? Kind::virtual_ : Kind::physical, interfaceTransport(name, isVirtual, sysfs),
            isConfiguredService, (adapter.flags & IFF_UP) != 0, (adapter.flags & IFF_RUNNING) != 0,
            linkStatus(sysfs ? sysfs->operationalState : std::nullopt), std::move(addresses),
            std::move(subnetMask),
            index ? gatewayOf(sources.defaultGateways, *index) : std::nullopt,
            index ? usesDHCP(sources, name, *index) : std::nullopt, std::move(configurations));
    }
    return interfaces;
}

} // namespace

std::vector<ProfinetDCPNetworkInterface> interfacesFromSources(const InterfaceSources& sources) {
    auto interfaces = unsortedInterfaces(sources, sources.addresses);
    std::stable_sort(interfaces.begin(), interfaces.end(), interfaceSortsBefore);
    return interfaces;
}

std::optional<ProfinetDCPNetworkInterface> interfaceFromSources(const InterfaceSources& sources,
                                                                std::string_view adapterName) {
    const auto isOwn = [&](const KernelInterfaceAddress& entry) {
        return adapterNameOfEntry(entry.name) == adapterName;
    };
    // A look-up's sources hold the adapter's own entries only; they are not copied again.
    std::vector<KernelInterfaceAddress> own;
    const bool allOwn = std::all_of(sources.addresses.begin(), sources.addresses.end(), isOwn);
    if (!allOwn) {
        std::copy_if(sources.addresses.begin(), sources.addresses.end(), std::back_inserter(own),
                     isOwn);
    }
    auto interfaces = unsortedInterfaces(sources, allOwn ? sources.addresses : own);
    if (interfaces.empty()) {
        return std::nullopt;
    }
    return std::move(interfaces.front());
}

std::vector<ProfinetDCPNetworkInterface> availableInterfaces() {
    return interfacesFromSources(readInterfaceSources());
}

std::optional<ProfinetDCPNetworkInterface> availableInterface(std::string_view adapterName,
                                                              IPv4MethodReading method) {
    return interfaceFromSources(readAdapterSources(adapterName, "/sys/class/net", method),
                                adapterName);
}

} // namespace profinet::ProfinetDCPBPFScanner
