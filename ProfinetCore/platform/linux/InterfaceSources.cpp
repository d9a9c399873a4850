#include "platform/linux/InterfaceSources.hpp"

#include "text/Text.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <system_error>

namespace profinet {

namespace {

// sysfs attributes are short; ifalias holds at most 255 bytes.
constexpr std::size_t maximumAttributeLength = 4096;

// A session reads its adapter's state twice a second, so this stays at one open and one read
// into the stack (sysfs hands out an attribute whole in its first read).
std::optional<std::string> attributeText(const std::filesystem::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    std::array<char, maximumAttributeLength> buffer;
    std::size_t length = 0;
    while (length < buffer.size()) {
        const auto count = ::read(descriptor, buffer.data() + length, buffer.size() - length);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        length += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
    return text::trimmedNonEmpty(std::string_view(buffer.data(), length));
}

std::optional<int> attributeNumber(const std::filesystem::path& file) {
    const auto text = attributeText(file);
    int value = 0;
    if (!text) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (error != std::errc{} || end != text->data() + text->size()) {
        return std::nullopt;
    }
    return value;
}

bool entryExists(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::symlink_status(path, error).type() !=
               std::filesystem::file_type::not_found &&
           !error;
}

// Wireless extensions add "wireless", cfg80211 drivers "phy80211".
bool isWireless(const std::filesystem::path& adapterDirectory) {
    return entryExists(adapterDirectory / "wireless") || entryExists(adapterDirectory / "phy80211");
}

// The IF_OPER_* states (RFC 2863) by number, named as sysfs names them.
constexpr std::array<std::string_view, 7> operationalStateNames = {
    "unknown", "notpresent", "down", "lowerlayerdown", "testing", "dormant", "up"};

// The mask the address list gives an address of this prefix length.
uint32_t prefixMask(uint8_t prefixLength) {
    const unsigned bits = std::min<unsigned>(prefixLength, 32);
    return bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
}

std::optional<uint32_t> ipv4Number(const sockaddr* address) {
    if (address == nullptr || address->sa_family != AF_INET) {
        return std::nullopt;
    }
    sockaddr_in ipv4{};
    std::memcpy(&ipv4, address, sizeof ipv4);
    return ntohl(ipv4.sin_addr.s_addr);
}

} // namespace

std::string_view adapterNameOfEntry(std::string_view entryName) {
    return entryName.substr(0, entryName.find(':'));
}

std::vector<KernelInterfaceAddress> readKernelInterfaceAddresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return {};
    }
    const std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> owner(list, &::freeifaddrs);
    std::vector<KernelInterfaceAddress> entries;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_name == nullptr || entry->ifa_addr == nullptr) {
            continue;
        }
        KernelInterfaceAddress address;
        address.name = entry->ifa_name;
        address.flags = entry->ifa_flags;
        if (entry->ifa_addr->sa_family == AF_PACKET) {
            sockaddr_ll link{};
            std::memcpy(&link, entry->ifa_addr, sizeof link);
            const std::size_t length = std::min<std::size_t>(link.sll_halen, sizeof link.sll_addr);
            address.hardwareAddress.assign(link.sll_addr, link.sll_addr + length);
        } else if (entry->ifa_addr->sa_family == AF_INET) {
            address.ipv4Address = ipv4Number(entry->ifa_addr);
            address.ipv4Netmask = ipv4Number(entry->ifa_netmask);
        }
        entries.push_back(std::move(address));
    }
    return entries;
}

SysfsAdapterState readSysfsAdapterState(const std::filesystem::path& sysfsNetRoot,
                                        std::string_view adapterName) {
    SysfsAdapterState state;
    if (adapterName.empty() || adapterName == "." || adapterName == ".." ||
        adapterName.find('/') != std::string_view::npos) {
        return state;
    }
    const auto directory = sysfsNetRoot / std::string(adapterName);
    state.interfaceIndex = attributeNumber(directory / "ifindex");
    state.hardwareType = attributeNumber(directory / "type");
    state.isWireless = isWireless(directory);
    state.hasDevice = entryExists(directory / "device");
    state.alias = attributeText(directory / "ifalias");
    state.operationalState = attributeText(directory / "operstate");
    return state;
}

InterfaceSources readInterfaceSources(const std::filesystem::path& sysfsNetRoot) {
    InterfaceSources sources;
    sources.addresses = readKernelInterfaceAddresses();
    for (const auto& entry : sources.addresses) {
        const auto name = adapterNameOfEntry(entry.name);
        if (!sources.sysfs.contains(name)) {
            sources.sysfs.emplace(std::string(name), readSysfsAdapterState(sysfsNetRoot, name));
        }
    }
    sources.defaultGateways =
        netlink::readDefaultGateways().value_or(std::vector<netlink::DefaultGateway>{});
    sources.ipv4AddressStates =
        netlink::readIPv4AddressStates().value_or(std::vector<netlink::IPv4AddressState>{});
    return sources;
}

InterfaceSources readAdapterSources(std::string_view adapterName,
                                    const std::filesystem::path& sysfsNetRoot) {
    InterfaceSources sources;
    // No adapter has such a name; the kernel would refuse to look it up.
    if (adapterName.empty() || adapterName.size() >= IFNAMSIZ) {
        return sources;
    }
    netlink::Connection connection;
    const auto link = netlink::readLink(connection, adapterName);
    if (!link || !link->hardwareAddress || link->hardwareAddress->size() != 6) {
        return sources;
    }
    const std::string name(adapterName);
    const int index = link->interfaceIndex;
    sources.addresses.push_back({name, link->flags, *link->hardwareAddress, {}, {}});

    SysfsAdapterState state;
    state.interfaceIndex = index;
    state.hardwareType = link->hardwareType;
    if (link->alias) {
        state.alias = text::trimmedNonEmpty(*link->alias);
    }
    if (link->operationalState && *link->operationalState < operationalStateNames.size()) {
        state.operationalState = std::string(operationalStateNames[*link->operationalState]);
    }
    // The one thing sysfs alone tells: whether a device backs the link. Whether that device is
    // a radio matters only for an Ethernet link it backs, so only then is it looked up.
    const auto directory = sysfsNetRoot / name;
    state.hasDevice = entryExists(directory / "device");
    if (state.hasDevice && state.hardwareType == ARPHRD_ETHER) {
        state.isWireless = isWireless(directory);
    }
    sources.sysfs.emplace(name, std::move(state));

    // Every IPv4 address is read, not only the adapter's own: the address list shows an address
    // under its label, and the kernel takes any label, also one naming another adapter.
    const auto addresses = netlink::readLabelledIPv4Addresses(connection);
    std::map<int, std::optional<uint32_t>> otherAdaptersFlags;
    for (const auto& address : addresses.value_or(std::vector<netlink::LabelledIPv4Address>{})) {
        const bool isOwn = address.state.interfaceIndex == index;
        if (isOwn) {
            sources.ipv4AddressStates.push_back(address.state);
        }
        const auto entryName = address.label ? *address.label : isOwn ? name : std::string();
        if (adapterNameOfEntry(entryName) != adapterName) {
            continue;
        }
        // The address list gives an address the flags of the adapter that carries it.
        std::optional<uint32_t> flags = link->flags;
        if (!isOwn) {
            const auto [found, isNew] =
                otherAdaptersFlags.try_emplace(address.state.interfaceIndex, std::nullopt);
            if (isNew) {
                if (const auto carrier = netlink::readLink(connection, found->first)) {
                    found->second = carrier->flags;
                }
            }
            flags = found->second;
        }
        if (flags) {
            sources.addresses.push_back(
                {entryName, *flags, {}, address.state.address, prefixMask(address.prefixLength)});
        }
    }
    sources.defaultGateways = netlink::readDefaultGateways(connection, index)
                                  .value_or(std::vector<netlink::DefaultGateway>{});
    return sources;
}

} // namespace profinet
