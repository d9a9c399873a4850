#pragma once

#include "support/Hasher.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace profinet {

/// What a configuration job writes to a device: a new station name or new IPv4 settings.
/// `storePermanent` asks the device to keep the value across power cycles (the DCP block
/// qualifier); false writes it temporarily.
struct ProfinetConfigurationChange {
    /// A new NameOfStation.
    struct Name {
        std::string newName;
        bool storePermanent = false;
        bool operator==(const Name&) const = default;
    };
    /// A new IPv4 address, mask and gateway, each as dotted-quad text.
    struct IP {
        std::string ipAddress;
        std::string subnetMask;
        std::string gateway;
        bool storePermanent = false;
        bool operator==(const IP&) const = default;
    };

    /// In case order: name, then ip (the order hashing uses).
    using Payload = std::variant<Name, IP>;
    Payload payload;

    /// An empty, temporary name change (a placeholder until a real change is assigned).
    ProfinetConfigurationChange() : payload(Name{}) {}
    template <class Case>
    requires(std::is_same_v<std::remove_cvref_t<Case>, Name> ||
             std::is_same_v<std::remove_cvref_t<Case>, IP>)
        ProfinetConfigurationChange(Case&& value)
        : payload(std::forward<Case>(value)) {}

    static ProfinetConfigurationChange name(std::string newName, bool storePermanent) {
        return Name{std::move(newName), storePermanent};
    }
    static ProfinetConfigurationChange ip(std::string ipAddress, std::string subnetMask,
                                          std::string gateway, bool storePermanent) {
        return IP{std::move(ipAddress), std::move(subnetMask), std::move(gateway), storePermanent};
    }

    const Name* asName() const { return std::get_if<Name>(&payload); }
    const IP* asIP() const { return std::get_if<IP>(&payload); }
    bool storePermanent() const {
        return std::visit([](const auto& change) { return change.storePermanent; }, payload);
    }

    bool operator==(const ProfinetConfigurationChange&) const = default;
    std::size_t hashValue() const;
};

/// One configuration job: which device, through which adapter, what to write, and whether to
/// read the device before the Set and read the new value back after it.
struct ProfinetConfigurationRequest {
    /// The local adapter the frames leave through.
    std::string interfaceName;
    /// The device's MAC in any form the MAC normaliser accepts.
    std::string targetMAC;
    /// Tags the DCP frames; absent sends them untagged.
    std::optional<uint16_t> vlanID;
    ProfinetConfigurationChange change;
    /// Preflight DCP Get before the Set, and read-back of the new value after it.
    bool verifyWithDCPInfo = false;

    bool operator==(const ProfinetConfigurationRequest&) const = default;
    std::size_t hashValue() const;
};

} // namespace profinet

template <> struct std::hash<profinet::ProfinetConfigurationChange> {
    std::size_t operator()(const profinet::ProfinetConfigurationChange& change) const {
        return change.hashValue();
    }
};

template <> struct std::hash<profinet::ProfinetConfigurationRequest> {
    std::size_t operator()(const profinet::ProfinetConfigurationRequest& request) const {
        return request.hashValue();
    }
};
