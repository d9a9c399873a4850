#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// What dhclient's script does for our DHCP clients. dhclient runs it on every lease event with
// the event in $reason and the lease in $new_* (and the one before in $old_*); this script only
// installs or removes the leased address, with the lease time as its lifetime, and the default
// route through the lease's router. It writes no files: no /etc/resolv.conf, no hooks.
namespace profinet::ProfinetDHCPClientScript {

/// One lease as the script variables describe it.
struct Lease {
    uint32_t address = 0;
    uint8_t prefixLength = 0;
    std::optional<uint32_t> router;
    /// Seconds.
    uint32_t leaseTime = 0;
    bool operator==(const Lease&) const = default;
};

/// What one run of the script does.
struct Plan {
    bool bringLinkUp = false;
    /// The address (and router) to take away first.
    std::optional<Lease> remove;
    /// The address (and router) to install.
    std::optional<Lease> install;
    /// What the script answers dhclient.
    int exitStatus = 0;
    bool operator==(const Plan&) const = default;
};

using Variables = std::function<std::optional<std::string>(std::string_view name)>;

/// The lease of the variables with the given prefix ("new_" or "old_"); nothing unless address
/// and mask are valid. The router is the first listed one inside the lease's subnet.
std::optional<Lease> lease(const Variables& variables, std::string_view prefix);

/// The plan for the event the variables describe.
Plan plan(const Variables& variables);

/// Carries the plan out on $interface in the calling thread's network namespace; returns the
/// exit status for dhclient. Failures are written to standard error, which dhclient logs.
int run(const Variables& variables);

} // namespace profinet::ProfinetDHCPClientScript
