#pragma once

#include <optional>
#include <string>
#include <vector>

namespace profinet {

/// How an adapter gets its IPv4 address.
enum class ProfinetIPv4ConfigMethod {
    manual,
    dhcp,
    /// Anything else a network manager offers (link-local only, shared, disabled).
    other,
};

/// The IPv4 settings of one adapter as its configuration keeps them: method, the addresses with
/// their masks (parallel lists, main address first) and the router. Absent means not set.
struct ProfinetIPv4ServiceConfiguration {
    std::optional<ProfinetIPv4ConfigMethod> configMethod;
    std::optional<std::vector<std::string>> addresses;
    std::optional<std::vector<std::string>> subnetMasks;
    std::optional<std::string> router;

    bool operator==(const ProfinetIPv4ServiceConfiguration&) const = default;
};

} // namespace profinet
