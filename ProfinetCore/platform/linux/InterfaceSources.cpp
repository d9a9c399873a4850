#include "platform/linux/InterfaceSources.hpp"

#include "platform/linux/DHCPClientRecords.hpp"
#include "platform/linux/NetworkManagerDevices.hpp"
#include "platform/linux/SmallFile.hpp"
#include "text/Text.hpp"

#include <arpa/inet.h>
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
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <system_error>

namespace profinet {

namespace {

// sysfs attributes are short; ifalias holds at most 255 bytes.
constexpr std::size_t maximumAttributeLength = 4096;

// A session reads its adapter's state twice a second, so this stays at one open and one read
// into the stack (sysfs hands out an attribute whole in its first read).
std::optional<std::string> attributeText(const std::filesystem::path& file) {
    return text::trimmedNonEmpty(SmallFile::read(file, maximumAttributeLength));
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

// What a link says of its adapter, and the one thing sysfs alone tells: whether a device backs
// the link. Whether that device is a radio matters only for an Ethernet link it backs, so only
// then is it looked up.
SysfsAdapterState adapterState(const netlink::LinkState& link,
                               const std::filesystem::path& sysfsNetRoot) {
    SysfsAdapterState state;
    state.interfaceIndex = link.interfaceIndex;
    state.hardwareType = link.hardwareType;
    if (link.alias) {
        state.alias = text::trimmedNonEmpty(*link.alias);
    }
    if (link.operationalState && *link.operationalState < operationalStateNames.size()) {
        state.operationalState = std::string(operationalStateNames[*link.operationalState]);
    }
    const auto directory = sysfsNetRoot / link.name;
    state.hasDevice = entryExists(directory / "device");
    if (state.hasDevice && state.hardwareType == ARPHRD_ETHER) {
        state.isWireless = isWireless(directory);
    }
    return state;
}

KernelInterfaceAddress linkEntry(const netlink::LinkState& link) {
    return {link.name, link.flags, link.hardwareAddress.value_or(std::vector<uint8_t>{}), {}, {}};
}

KernelInterfaceAddress addressEntry(std::string name, const netlink::LabelledIPv4Address& address) {
    return {std::move(name), 0, {}, address.state.address, prefixMask(address.prefixLength)};
}

// The links, IPv4 addresses and default gateways of the namespace, as the address list is made
// of them: every address and gateway belongs to one of the links, by index.
struct KernelList {
    std::vector<netlink::LinkState> links;
    std::vector<netlink::LabelledIPv4Address> addresses;
    std::vector<netlink::DefaultGateway> gateways;
    /// The name of each address's entry: its label, else its adapter's name.
    std::vector<std::string> entryNames;
};

// The readings after the link dump may name an adapter the link dump does not know: one that
// came meanwhile, one that went meanwhile, or one deleted and made anew under the same name.
// The first is asked for by index; what the second had is left out, as it is gone. The third
// would mix two adapters, so everything is read again, after a short pause, while the retry
// time lasts; when it is up, the adapter of that name is left out.
//
// The gateways are read before the addresses, and the links once more after both: an adapter
// is set up address first (the kernel takes a gateway only through an address of its subnet),
// so a gateway read before the addresses finds them all on the adapter unless the adapter went
// in between, and the closing link dump tells that: an adapter no longer there under its index
// and name is read again, like one made anew, and left out when the retry time is up. A record
// so never has a gateway without the addresses it had with it.
std::optional<KernelList> readKernelList(netlink::Connection& connection, bool withGateways) {
    while (true) {
        auto links = netlink::readLinks(connection);
        auto gateways = withGateways ? netlink::readDefaultGateways(connection)
                                     : std::optional(std::vector<netlink::DefaultGateway>{});
        auto addresses = netlink::readLabelledIPv4Addresses(connection);
        if (!links || !addresses) {
            return std::nullopt;
        }
        // A link dump the kernel marked interrupted, kept at the end of the retry time, may
        // hold a link twice, or a name under two indexes.
        std::map<int, std::string> names;
        std::set<std::string, std::less<>> known;
        std::set<std::string, std::less<>> madeAnew;
        std::erase_if(*links, [&](const netlink::LinkState& link) {
            if (!names.emplace(link.interfaceIndex, link.name).second) {
                return true;
            }
            if (!known.insert(link.name).second) {
                madeAnew.insert(link.name);
            }
            return false;
        });
        std::vector<int> indexes;
        for (const auto& address : *addresses) {
            indexes.push_back(address.state.interfaceIndex);
        }
        for (const auto& gateway : gateways.value_or(std::vector<netlink::DefaultGateway>{})) {
            indexes.push_back(gateway.interfaceIndex);
        }
        for (const int index : indexes) {
            if (names.contains(index)) {
                continue;
            }
            auto link = netlink::readLink(connection, index);
            names.emplace(index, link ? link->name : std::string());
            if (!link) {
                continue;
            }
            if (known.contains(link->name)) {
                madeAnew.insert(link->name);
            } else {
                known.insert(link->name);
                links->push_back(std::move(*link));
            }
        }
        const auto closing = netlink::readLinks(connection);
        if (!closing) {
            return std::nullopt;
        }
        std::map<int, std::string_view> stayed;
        for (const auto& link : *closing) {
            stayed.emplace(link.interfaceIndex, link.name);
        }
        for (const auto& [index, name] : names) {
            if (const auto found = stayed.find(index);
                !name.empty() && (found == stayed.end() || found->second != name)) {
                madeAnew.insert(name);
            }
        }
        if (!madeAnew.empty() && connection.pauseToRetry()) {
            continue;
        }

        KernelList list;
        for (auto& link : *links) {
            if (madeAnew.contains(link.name)) {
                names[link.interfaceIndex].clear();
            } else {
                list.links.push_back(std::move(link));
            }
        }
        for (auto& address : *addresses) {
            const auto& carrier = names[address.state.interfaceIndex];
            if (carrier.empty() || madeAnew.contains(carrier)) {
                continue;
            }
            list.entryNames.push_back(address.label ? *address.label : carrier);
            list.addresses.push_back(std::move(address));
        }
        for (const auto& gateway : gateways.value_or(std::vector<netlink::DefaultGateway>{})) {
            if (const auto& carrier = names[gateway.interfaceIndex];
                !carrier.empty() && !madeAnew.contains(carrier)) {
                list.gateways.push_back(gateway);
            }
        }
        return list;
    }
}

// The adapters with a record whose DHCP mode the service's own client does not already tell.
bool mayBeManagedByNetworkManager(const netlink::LinkState& link,
                                  const std::set<std::string, std::less<>>& serviceDHCPAdapters) {
    return link.hardwareAddress && link.hardwareAddress->size() == 6 &&
           (link.flags & IFF_LOOPBACK) == 0 && !serviceDHCPAdapters.contains(link.name);
}

} // namespace

std::string_view adapterNameOfEntry(std::string_view entryName) {
    return entryName.substr(0, entryName.find(':'));
}

std::vector<KernelInterfaceAddress> readKernelInterfaceAddresses() {
    netlink::Connection connection;
    const auto list = readKernelList(connection, false);
    if (!list) {
        return {};
    }
    std::vector<KernelInterfaceAddress> entries;
    for (const auto& link : list->links) {
        entries.push_back(linkEntry(link));
    }
    for (std::size_t position = 0; position < list->addresses.size(); ++position) {
        entries.push_back(addressEntry(list->entryNames[position], list->addresses[position]));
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
    netlink::Connection connection(netlink::Connection::listRetryTime);
    return readInterfaceSources(connection, sysfsNetRoot);
}

InterfaceSources readInterfaceSources(netlink::Connection& connection,
                                      const std::filesystem::path& sysfsNetRoot,
                                      const IPv4MethodSources& methodSources) {
    InterfaceSources sources;
    const auto list = readKernelList(connection, true);
    if (!list) {
        return sources;
    }
    sources.addresses.reserve(list->links.size() + list->addresses.size());
    sources.ipv4AddressStates.reserve(list->addresses.size());
    for (const auto& link : list->links) {
        sources.addresses.push_back(linkEntry(link));
        sources.sysfs.emplace(link.name, adapterState(link, sysfsNetRoot));
    }
    for (std::size_t position = 0; position < list->addresses.size(); ++position) {
        const auto& address = list->addresses[position];
        sources.addresses.push_back(addressEntry(list->entryNames[position], address));
        sources.ipv4AddressStates.push_back(address.state);
    }
    sources.defaultGateways = list->gateways;
    sources.dhcpAdapters = methodSources.dhcpClients.adaptersWithClient();
    std::vector<NetworkManagerDevices::Adapter> networkManagerCandidates;
    for (const auto& link : list->links) {
        if (mayBeManagedByNetworkManager(link, sources.dhcpAdapters)) {
            networkManagerCandidates.push_back({link.name, link.interfaceIndex});
        }
    }
    sources.networkManagerDHCP = NetworkManagerDevices::dhcpByIPv4Method(
        networkManagerCandidates, methodSources.networkManager);
    return sources;
}

InterfaceSources readAdapterSources(std::string_view adapterName,
                                    const std::filesystem::path& sysfsNetRoot,
                                    IPv4MethodReading method) {
    // No adapter has such a name; the kernel would refuse to look it up.
    if (adapterName.empty() || adapterName.size() >= IFNAMSIZ) {
        return {};
    }
    // A device command waits for this: retries must leave it time to answer.
    netlink::Connection connection(netlink::Connection::lookUpRetryTime);
    const auto link = netlink::readLink(connection, adapterName);
    if (!link) {
        return {};
    }
    return readAdapterSources(connection, *link, sysfsNetRoot, method);
}

InterfaceSources readAdapterSources(netlink::Connection& connection, const netlink::LinkState& link,
                                    const std::filesystem::path& sysfsNetRoot,
                                    IPv4MethodReading method,
                                    const IPv4MethodSources& methodSources) {
    InterfaceSources sources;
    if (!link.hardwareAddress || link.hardwareAddress->size() != 6) {
        return sources;
    }
    // The method first: whatever it takes comes out of the retry time of the address reading
    // at the end, not on top of the window. nmcli, where asked, answers while the addresses are
    // read.
    std::future<std::map<std::string, bool, std::less<>>> networkManagerDHCP;
    if (method == IPv4MethodReading::read) {
        sources.dhcpAdapters = methodSources.dhcpClients.adaptersWithClient(link.name);
        if (mayBeManagedByNetworkManager(link, sources.dhcpAdapters)) {
            auto managed = NetworkManagerDevices::managedAdapters(
                {{link.name, link.interfaceIndex}},
                methodSources.networkManager.deviceStateDirectory);
            if (!managed.empty()) {
                networkManagerDHCP = std::async(
                    std::launch::async,
                    [managed = std::move(managed), query = methodSources.networkManager] {
                        return NetworkManagerDevices::dhcpByIPv4Method(managed, query);
                    });
            }
        }
    }
    // Asked for by index, the routes of an adapter that went meanwhile fail ("no such device"):
    // a record read in part is no record. Only the main table is walked, not the local table
    // with a route for each of the host's addresses.
    const auto gateways = netlink::readDefaultGateways(connection, link.interfaceIndex);
    // Every IPv4 address is read, not only the adapter's own: the address list shows an address
    // under its label, and the kernel takes any label, also one naming another adapter. Only the
    // adapter's own and those labelled with its name are kept. Read after the gateways, so that
    // its retry time ends the reading: a gateway read first finds every address it came with
    // still there (the kernel takes a gateway only through an address of its subnet), unless
    // the adapter went meanwhile, and an address dump of an adapter that went is no error.
    const auto addresses =
        gateways ? netlink::readLabelledIPv4Addresses(
                       connection,
                       [&](const netlink::LabelledIPv4Address& address) {
                           return address.state.interfaceIndex == link.interfaceIndex ||
                                  (address.label && adapterNameOfEntry(*address.label) == link.name);
                       })
                 : std::nullopt;
    // So the link is asked for once more: gone, or another adapter under its index (made anew
    // under an index asked for), it had no such gateway and addresses at one moment.
    const auto stayed =
        addresses ? netlink::readLink(connection, link.interfaceIndex) : std::nullopt;
    if (networkManagerDHCP.valid()) {
        sources.networkManagerDHCP = networkManagerDHCP.get();
    }
    if (!addresses || !gateways || !stayed || stayed->name != link.name ||
        stayed->hardwareAddress != link.hardwareAddress) {
        return {};
    }
    sources.addresses.reserve(addresses->size() + 1);
    sources.ipv4AddressStates.reserve(addresses->size());
    sources.addresses.push_back(linkEntry(link));
    sources.sysfs.emplace(link.name, adapterState(link, sysfsNetRoot));
    for (const auto& address : *addresses) {
        const bool isOwn = address.state.interfaceIndex == link.interfaceIndex;
        if (isOwn) {
            sources.ipv4AddressStates.push_back(address.state);
        }
        const auto entryName = address.label ? *address.label : isOwn ? link.name : std::string();
        if (adapterNameOfEntry(entryName) == link.name) {
            sources.addresses.push_back(addressEntry(entryName, address));
        }
    }
    sources.defaultGateways = *gateways;
    return sources;
}

} // namespace profinet
