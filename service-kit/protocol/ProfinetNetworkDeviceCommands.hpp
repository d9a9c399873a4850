#pragma once

#include "model/ProfinetDCPDevice.hpp"
#include "json/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The records of the commands that address one device: DCP Get and Signal, the search of the
// DCP-answering MAC and the DCP Set of a name or of IPv4 settings.
namespace profinet {

/// The device a DCP operation addresses.
struct ProfinetNetworkTargetCommand {
    std::string interfaceName;
    /// As the caller has it; the service normalizes it.
    std::string targetMAC;
    /// Absent: untagged.
    std::optional<uint16_t> vlanID;

    bool operator==(const ProfinetNetworkTargetCommand&) const = default;
};

/// Search the MAC that answers DCP within `window` addresses on each side of the observed one.
struct ProfinetNetworkResolveCommand {
    ProfinetDCPDevice observedDevice;
    int64_t window = 0;

    bool operator==(const ProfinetNetworkResolveCommand&) const = default;
};

/// What a DCP Set writes: IPv4 settings or a station name.
struct ProfinetNetworkConfigurationChange {
    struct IP {
        std::string ipAddress;
        std::string subnetMask;
        std::string gateway;
        bool operator==(const IP&) const = default;
    };
    struct Name {
        std::string name;
        bool operator==(const Name&) const = default;
    };
    using Payload = std::variant<IP, Name>;

    Payload payload;

    static ProfinetNetworkConfigurationChange ip(std::string ipAddress, std::string subnetMask,
                                                 std::string gateway) {
        return {IP{std::move(ipAddress), std::move(subnetMask), std::move(gateway)}};
    }
    static ProfinetNetworkConfigurationChange name(std::string stationName) {
        return {Name{std::move(stationName)}};
    }

    template <class Case> const Case* as() const { return std::get_if<Case>(&payload); }

    /// "ip" or "name".
    std::string_view caseName() const;

    bool operator==(const ProfinetNetworkConfigurationChange&) const = default;
};

/// One DCP Set job; `verifyWithDCPInfo` asks for the preflight Get and the read-back.
struct ProfinetNetworkConfigurationCommand {
    ProfinetNetworkTargetCommand target;
    ProfinetNetworkConfigurationChange change;
    bool storePermanent = false;
    bool verifyWithDCPInfo = false;

    bool operator==(const ProfinetNetworkConfigurationCommand&) const = default;
};

namespace json {
template <> struct Codec<ProfinetNetworkTargetCommand> {
    static Value encode(const ProfinetNetworkTargetCommand& value, const Style& style);
    static Decoded<ProfinetNetworkTargetCommand> decode(const Value& value, const Style& style);
};
template <> struct Codec<ProfinetNetworkResolveCommand> {
    static Value encode(const ProfinetNetworkResolveCommand& value, const Style& style);
    static Decoded<ProfinetNetworkResolveCommand> decode(const Value& value, const Style& style);
};
/// {"ip": {"ipAddress": …, "subnetMask": …, "gateway": …}} or {"name": {"_0": …}}.
template <> struct Codec<ProfinetNetworkConfigurationChange> {
    static Value encode(const ProfinetNetworkConfigurationChange& value, const Style& style);
    static Decoded<ProfinetNetworkConfigurationChange> decode(const Value& value,
                                                              const Style& style);
};
template <> struct Codec<ProfinetNetworkConfigurationCommand> {
    static Value encode(const ProfinetNetworkConfigurationCommand& value, const Style& style);
    static Decoded<ProfinetNetworkConfigurationCommand> decode(const Value& value,
                                                               const Style& style);
};
} // namespace json

} // namespace profinet
