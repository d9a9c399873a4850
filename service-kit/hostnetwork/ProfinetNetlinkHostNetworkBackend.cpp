/*
 * Reads and changes an adapter's IPv4 settings directly in the kernel through rtnetlink, and
 * starts or stops the DHCP client to match. The public methods look up the interface index from
 * the name, turn the address texts into kernel entries and then work on the addresses and default
 * routes of that index. No settings are cached here: each change reads the kernel's present lists
 * again. Order matters throughout, because the kernel ties secondary addresses to their primary
 * and routes to the addresses that make their gateway reachable.
 */
#include "hostnetwork/ProfinetNetlinkHostNetworkBackend.hpp"

#include "model/ProfinetIPv4Address.hpp"
#include "model/ProfinetIPv4CIDR.hpp"
#include "platform/linux/DHCPClientRecords.hpp"
#include "platform/linux/RoutingNetlink.hpp"

#include <net/if.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace profinet {

namespace {

using Error = ProfinetMacOSNetworkConfiguratorError;
using netlink::IPv4AddressEntry;

std::string systemText(int error) {
    return std::strerror(error);
}

// if_nametoindex answers 0 when there is no such interface, and real indexes start at 1, so 0
// becomes "none".
std::optional<int> indexOf(const std::string& adapterName) {
    const auto index = ::if_nametoindex(adapterName.c_str());
    return index == 0 ? std::nullopt : std::optional(static_cast<int>(index));
}

std::optional<IPv4AddressEntry> entryOf(int index,
                                        const ProfinetIPv4AddressConfiguration& configuration) {
    const auto address = ProfinetIPv4Address::fromText(configuration.ipAddress);
    const auto mask = ProfinetIPv4Address::fromText(configuration.subnetMask);
    const auto prefixLength = mask ? mask->prefixLength() : std::nullopt;
    if (!address || !prefixLength) {
        return std::nullopt;
    }
    return IPv4AddressEntry{index, address->rawValue, static_cast<uint8_t>(*prefixLength)};
}

// The address of an alias on the adapter; `aliasFailed` for an adapter or alias that is none.
tl::expected<IPv4AddressEntry, Error> aliasEntry(const std::string& adapterName,
                                                 const ProfinetIPv4AddressConfiguration& alias) {
    const auto index = indexOf(adapterName);
    if (!index) {
        return tl::unexpected(Error::aliasFailed(adapterName + ": " + systemText(ENODEV)));
    }
    const auto entry = entryOf(*index, alias);
    if (!entry) {
        return tl::unexpected(Error::aliasFailed("ungültige IPv4-Adresse " + alias.ipAddress + "/" +
                                                 alias.subnetMask));
    }
    return *entry;
}

// Flags and interface index are left out, so an address still matches after the kernel has changed
// it from secondary to primary.
bool sameAddress(const IPv4AddressEntry& left, const IPv4AddressEntry& right) {
    return left.address == right.address && left.prefixLength == right.prefixLength;
}

// Deleting a primary address takes the secondaries of its subnet with it; those that were not
// meant to go are put back, with the lifetime they had.
int deleteKeepingOthers(int index, const IPv4AddressEntry& entry) {
    // Must be read before the deletion, as this list is the only record of what may vanish with
    // the entry.
    const auto before = netlink::readIPv4Addresses(index);
    if (const int error = netlink::deleteIPv4Address(entry); error != 0) {
        return error;
    }
    const auto after = netlink::readIPv4Addresses(index);
    if (!before || !after) {
        return 0;
    }
    for (auto lost : *before) {
        const auto kept = [&](const IPv4AddressEntry& other) { return sameAddress(lost, other); };
        if (sameAddress(lost, entry) || std::any_of(after->begin(), after->end(), kept)) {
            continue;
        }
        // Works on a copy of the entry. The old flags, such as secondary, described the former
        // arrangement, and the kernel assigns them anew.
        lost.flags = 0;
        netlink::addIPv4Address(lost);
    }
    return 0;
}

// Reports a failed reading of addresses or routes with the system's text for an input/output
// error.
Error unreadable(const std::string& adapterName) {
    return Error::configurationFailed(adapterName + ": " + systemText(EIO));
}

} // namespace

std::optional<std::string>
ProfinetNetlinkHostNetworkBackend::findNetworkService(const std::string& adapterName) {
    // Linux keeps an adapter's settings with the adapter itself.
    return indexOf(adapterName) ? std::optional(adapterName) : std::nullopt;
}

tl::expected<std::optional<ProfinetIPv4ServiceConfiguration>, Error>
ProfinetNetlinkHostNetworkBackend::readIPv4Configuration(const std::string& adapterName) {
    const auto index = indexOf(adapterName);
    if (!index) {
        return tl::unexpected(Error::interfaceUnavailable(adapterName));
    }
    const auto entries = netlink::readIPv4Addresses(*index);
    const auto gateways = netlink::readDefaultGateways(*index);
    if (!entries || !gateways) {
        return tl::unexpected(unreadable(adapterName));
    }
    ProfinetIPv4ServiceConfiguration configuration;
    // One dynamic address is enough for DHCP, even with manual aliases beside it.
    const bool leased = std::any_of(entries->begin(), entries->end(),
                                    [](const auto& entry) { return entry.isDynamic(); });
    // The client by the record the adapter list reads too, so that both tell the same.
    if (leased || !adaptersWithServiceDHCPClient(adapterName).empty()) {
        // Addresses and router stay unset in this case; the comparison in the configurator looks
        // only at the method for DHCP.
        configuration.configMethod = ProfinetIPv4ConfigMethod::dhcp;
        return configuration;
    }
    configuration.configMethod = ProfinetIPv4ConfigMethod::manual;
    // Creates empty lists instead of leaving them absent, so an adapter without addresses reads as
    // manual with none.
    configuration.addresses.emplace();
    configuration.subnetMasks.emplace();
    // Both lists grow together and keep the kernel's order; a prefix length of 24 is printed as
    // 255.255.255.0.
    for (const auto& entry : *entries) {
        configuration.addresses->push_back(dottedQuad(entry.address));
        configuration.subnetMasks->push_back(
            ProfinetIPv4Address::mask(entry.prefixLength).description());
    }
    // The route this configurator sets, else the adapter's preferred one.
    const auto metric = hostRouteMetric(*index);
    // A route with this configurator's own metric beats the others; otherwise the lower metric
    // wins, and on a tie the one read first stays. With an own metric of 205, routes of 100 and
    // 205 give the second, while 100 and 300 give the first.
    const netlink::DefaultGateway* chosen = nullptr;
    for (const auto& gateway : *gateways) {
        if (!chosen || (gateway.metric == metric) > (chosen->metric == metric) ||
            ((gateway.metric == metric) == (chosen->metric == metric) &&
             gateway.metric < chosen->metric)) {
            chosen = &gateway;
        }
    }
    if (chosen) {
        configuration.router = dottedQuad(chosen->gateway);
    }
    return configuration;
}

tl::expected<void, Error> ProfinetNetlinkHostNetworkBackend::writeStaticIPv4(
    const std::string& adapterName, const std::vector<ProfinetIPv4AddressConfiguration>& addresses,
    const std::optional<std::string>& router) {
    const auto index = indexOf(adapterName);
    if (!index) {
        return tl::unexpected(Error::interfaceUnavailable(adapterName));
    }
    // All addresses and the router are parsed before anything is touched, so an invalid text
    // leaves both the adapter and its DHCP client as they were.
    std::vector<IPv4AddressEntry> desired;
    for (const auto& address : addresses) {
        const auto entry = entryOf(*index, address);
        if (!entry) {
            return tl::unexpected(Error::configurationFailed(
                "ungültige IPv4-Adresse " + address.ipAddress + "/" + address.subnetMask));
        }
        desired.push_back(*entry);
    }
    std::optional<uint32_t> desiredGateway;
    if (router) {
        const auto parsed = ProfinetIPv4Address::fromText(*router);
        if (!parsed) {
            return tl::unexpected(
                Error::configurationFailed("ungültige Router-Adresse " + *router));
        }
        desiredGateway = parsed->rawValue;
    }

    // First the DHCP client goes, so that no renewal puts its address back.
    if (auto stopped = dhcpClient_.stop(adapterName); !stopped) {
        return tl::unexpected(Error::applyFailed(stopped.error()));
    }
    // Read only after the client has been stopped, so the comparison does not rest on a list the
    // client could still change.
    const auto current = netlink::readIPv4Addresses(*index);
    if (!current) {
        return tl::unexpected(unreadable(adapterName));
    }
    // Equal size and the test for empty come first and make both front() calls valid. The main
    // address has to match in place, while the rest may stand in any order.
    const bool unchanged =
        current->size() == desired.size() && !current->empty() &&
        sameAddress(current->front(), desired.front()) &&
        std::all_of(current->begin(), current->end(), [&](const IPv4AddressEntry& entry) {
            // A leased address with the right value does not count as equal: it would run out with
            // its lease, so it is replaced by a lasting one.
            return !entry.isDynamic() &&
                   std::any_of(desired.begin(), desired.end(), [&](const IPv4AddressEntry& wanted) {
                       return sameAddress(entry, wanted);
                   });
        });
    if (!unchanged) {
        // Secondaries first, so that no deletion takes another address with it; then the new
        // list in order, so the main address becomes the primary of its subnet.
        for (auto entry = current->rbegin(); entry != current->rend(); ++entry) {
            const int error = netlink::deleteIPv4Address(*entry);
            // EADDRNOTAVAIL means the address is already gone, which is the aim here.
            if (error != 0 && error != EADDRNOTAVAIL) {
                return tl::unexpected(Error::configurationFailed(systemText(error)));
            }
        }
        // The first failure ends the loop with the earlier addresses already set; restoring the
        // former settings is left to the caller.
        for (const auto& entry : desired) {
            if (const int error = netlink::addIPv4Address(entry); error != 0) {
                return tl::unexpected(Error::configurationFailed(systemText(error)));
            }
        }
    }

    // Only default routes through this adapter are touched.
    const auto metric = hostRouteMetric(*index);
    // Read after the addresses were rewritten, since deleting an address can make the kernel drop
    // routes that depended on it.
    const auto gateways = netlink::readDefaultGateways(*index);
    if (!gateways) {
        return tl::unexpected(unreadable(adapterName));
    }
    bool present = false;
    for (const auto& gateway : *gateways) {
        // Gateway and metric must both match. The right gateway with a different metric is removed
        // and then added again with the configurator's own.
        if (desiredGateway && gateway.gateway == *desiredGateway && gateway.metric == metric) {
            present = true;
            continue;
        }
        const int error = netlink::deleteDefaultRoute(gateway);
        // ESRCH means the route no longer exists, so there is nothing left to delete.
        if (error != 0 && error != ESRCH) {
            return tl::unexpected(Error::configurationFailed(systemText(error)));
        }
    }
    if (desiredGateway && !present) {
        // Comes last because the kernel accepts a gateway only when it can be reached, normally
        // through the subnet of an address set above.
        if (const int error = netlink::addDefaultRoute({*index, *desiredGateway, metric});
            error != 0) {
            return tl::unexpected(Error::configurationFailed(systemText(error)));
        }
    }
    return {};
}

tl::expected<void, Error>
ProfinetNetlinkHostNetworkBackend::switchToDHCP(const std::string& adapterName) {
    const auto index = indexOf(adapterName);
    if (!index) {
        return tl::unexpected(Error::interfaceUnavailable(adapterName));
    }
    // Both lists are read before the first deletion, so a failed reading changes nothing.
    const auto current = netlink::readIPv4Addresses(*index);
    const auto gateways = netlink::readDefaultGateways(*index);
    if (!current || !gateways) {
        return tl::unexpected(unreadable(adapterName));
    }
    // The lease takes the place of the manual main address and its router; the further
    // addresses stay.
    for (const auto& gateway : *gateways) {
        const int error = netlink::deleteDefaultRoute(gateway);
        if (error != 0 && error != ESRCH) {
            return tl::unexpected(Error::configurationFailed(systemText(error)));
        }
    }
    // The first address read is taken as the main one. If it is already dynamic it belongs to a
    // lease and stays, and an empty list has nothing to remove.
    if (!current->empty() && !current->front().isDynamic()) {
        if (const int error = deleteKeepingOthers(*index, current->front()); error != 0) {
            return tl::unexpected(Error::configurationFailed(systemText(error)));
        }
    }
    // Started last, once the manual main address and the default routes are out of the way of the
    // new lease.
    if (auto started = dhcpClient_.start(adapterName); !started) {
        return tl::unexpected(Error::applyFailed(started.error()));
    }
    return {};
}

tl::expected<void, Error>
ProfinetNetlinkHostNetworkBackend::addAlias(const std::string& adapterName,
                                            const ProfinetIPv4AddressConfiguration& alias) {
    const auto entry = aliasEntry(adapterName, alias);
    if (!entry) {
        return tl::unexpected(entry.error());
    }
    // Any kernel error is reported, including the one for an address the adapter already has.
    if (const int error = netlink::addIPv4Address(*entry); error != 0) {
        return tl::unexpected(Error::aliasFailed(systemText(error)));
    }
    return {};
}

tl::expected<void, Error>
ProfinetNetlinkHostNetworkBackend::removeAlias(const std::string& adapterName,
                                               const ProfinetIPv4AddressConfiguration& alias) {
    const auto entry = aliasEntry(adapterName, alias);
    if (!entry) {
        return tl::unexpected(entry.error());
    }
    if (const int error = deleteKeepingOthers(entry->interfaceIndex, *entry); error != 0) {
        return tl::unexpected(Error::aliasFailed(systemText(error)));
    }
    return {};
}

} // namespace profinet
