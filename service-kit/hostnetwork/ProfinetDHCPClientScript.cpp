/*
 * Turns the variables of one dhclient event into changes to an adapter's IPv4 address and default
 * route, in two stages. plan() picks the actions from the event's reason, using lease() to parse
 * the old and new leases, and changes nothing in the system itself. run() checks the interface,
 * then carries the plan out in a fixed order: link up, old route and address away, new address and
 * route on. No state is kept between runs, so an earlier run's route is found again through the
 * old_ variables and a metric computed from the interface index.
 */
#include "hostnetwork/ProfinetDHCPClientScript.hpp"

#include "hostnetwork/ProfinetHostNetworkSettings.hpp"
#include "model/ProfinetIPv4Address.hpp"
#include "platform/linux/InterfaceName.hpp"
#include "platform/linux/ProcessRunner.hpp"
#include "platform/linux/RoutingNetlink.hpp"

#include <net/if.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <iostream>
#include <sstream>

namespace profinet::ProfinetDHCPClientScript {

std::optional<Lease> lease(const Variables& variables, std::string_view prefix) {
    const auto text = [&](const char* name) {
        return variables(std::string(prefix) + name).value_or("");
    };
    const auto address = ProfinetIPv4Address::fromText(text("ip_address"));
    const auto mask = ProfinetIPv4Address::fromText(text("subnet_mask"));
    if (!address || !mask || address->rawValue == 0) {
        return std::nullopt;
    }
    const auto prefixLength = mask->prefixLength();
    if (!prefixLength || *prefixLength == 0) {
        return std::nullopt;
    }
    Lease result{address->rawValue, static_cast<uint8_t>(*prefixLength), std::nullopt, 0};
    // A router the adapter cannot reach directly would make the route fail; take the first one
    // inside the subnet.
    std::istringstream routers(text("routers"));
    for (std::string router; routers >> router;) {
        const auto parsed = ProfinetIPv4Address::fromText(router);
        if (parsed && parsed->rawValue != result.address &&
            (parsed->rawValue & mask->rawValue) == (result.address & mask->rawValue)) {
            result.router = parsed->rawValue;
            break;
        }
    }
    const auto leaseTime = text("dhcp_lease_time");
    uint32_t seconds = 0;
    // The whole text must be a number that fits 32 bits: "3600" gives 3600, while "", "3600s" and
    // "4294967296" all count as infinite.
    const auto [end, error] =
        std::from_chars(leaseTime.data(), leaseTime.data() + leaseTime.size(), seconds);
    // No lease time, or an infinite one: the address stays until the client takes it away.
    result.leaseTime = error == std::errc() && end == leaseTime.data() + leaseTime.size()
                           ? seconds
                           : netlink::infiniteLifetime;
    return result;
}

// A reason not listed here, or none at all, gives an empty plan with status 0.
Plan plan(const Variables& variables) {
    const auto reason = variables("reason").value_or("");
    Plan result;
    if (reason == "PREINIT") {
        result.bringLinkUp = true;
    } else if (reason == "BOUND" || reason == "RENEW" || reason == "REBIND" || reason == "REBOOT") {
        result.install = lease(variables, "new_");
        const auto old = lease(variables, "old_");
        // The lease time is not compared: a renewal that changes only the time removes nothing,
        // and run() just adds the address again with the new lifetime. An unusable new lease
        // removes nothing either.
        if (old && result.install &&
            (old->address != result.install->address ||
             old->prefixLength != result.install->prefixLength ||
             old->router != result.install->router)) {
            result.remove = old;
        }
        result.exitStatus = result.install ? 0 : 1;
    } else if (reason == "EXPIRE" || reason == "FAIL" || reason == "RELEASE" || reason == "STOP") {
        result.remove = lease(variables, "old_");
    } else if (reason == "TIMEOUT") {
        // An old lease from the lease file is not tried without a server's word.
        result.exitStatus = 1;
    }
    return result;
}

int run(const Variables& variables) {
    const auto adapter = variables("interface").value_or("");
    if (!isSafeInterfaceName(adapter)) {
        std::cerr << "vantorel-dhcp-script: invalid interface name\n";
        return 1;
    }
    const auto index = static_cast<int>(::if_nametoindex(adapter.c_str()));
    if (index == 0) {
        std::cerr << "vantorel-dhcp-script: " << adapter << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    const auto steps = plan(variables);
    const uint32_t metric = hostRouteMetric(index);
    int status = steps.exitStatus;
    // A failed step sets the status to 1 but does not stop the steps after it.
    const auto report = [&](const char* what, int error) {
        if (error != 0) {
            std::cerr << "vantorel-dhcp-script: " << what << " on " << adapter << ": "
                      << std::strerror(error) << "\n";
            status = 1;
        }
    };
    if (steps.bringLinkUp) {
        const auto outcome = process::run("/sbin/ip", {"link", "set", "dev", adapter, "up"});
        if (!outcome || !outcome->succeeded()) {
            std::cerr << "vantorel-dhcp-script: cannot bring " << adapter << " up\n";
        }
    }
    if (steps.remove) {
        if (steps.remove->router) {
            const int error = netlink::deleteDefaultRoute({index, *steps.remove->router, metric});
            report("deleting the default route", error == ESRCH ? 0 : error);
        }
        // If only the router changed, the address stays on the adapter, so connections using it
        // are not cut.
        const bool sameAddress = steps.install && steps.install->address == steps.remove->address &&
                                 steps.install->prefixLength == steps.remove->prefixLength;
        if (!sameAddress) {
            // The kernel drops an address itself when its lifetime ends, so finding it gone is no
            // failure.
            const int error = netlink::deleteIPv4Address(
                {index, steps.remove->address, steps.remove->prefixLength});
            report("deleting the old address", error == EADDRNOTAVAIL ? 0 : error);
        }
    }
    if (steps.install) {
        const auto& lease = *steps.install;
        // The address goes first: its subnet makes the router reachable, which the kernel requires
        // of a gateway.
        report("adding the leased address",
               netlink::addIPv4Address({index, lease.address, lease.prefixLength, 0,
                                        lease.leaseTime, lease.leaseTime}));
        if (lease.router) {
            // On a renewal the route is usually still there from before.
            const int error = netlink::addDefaultRoute({index, *lease.router, metric});
            report("adding the default route", error == EEXIST ? 0 : error);
        }
    }
    return status;
}

} // namespace profinet::ProfinetDHCPClientScript
