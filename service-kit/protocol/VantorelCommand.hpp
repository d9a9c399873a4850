#pragma once

#include "protocol/ProfinetNetworkDeviceCommands.hpp"
#include "protocol/ProfinetNetworkInterfaceIPv4.hpp"
#include "protocol/ProfinetNetworkRefreshCommand.hpp"
#include "json/Json.hpp"
#include "json/JsonMemberNames.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace profinet {

/// The twelve kinds of command, in the order of VantorelCommand's cases; the raw texts are the
/// case names of the JSON form.
enum class VantorelCommandKind {
    health,
    listInterfaces,
    startMonitoring,
    startMonitoringWithOptions,
    stopMonitoring,
    refresh,
    pollEvents,
    getDevice,
    resolveTarget,
    signal,
    configure,
    configureInterfaceIPv4,
};

constexpr std::string_view toString(VantorelCommandKind kind) {
    switch (kind) {
    case VantorelCommandKind::health:
        return "health";
    case VantorelCommandKind::listInterfaces:
        return "listInterfaces";
    case VantorelCommandKind::startMonitoring:
        return "startMonitoring";
    case VantorelCommandKind::startMonitoringWithOptions:
        return "startMonitoringWithOptions";
    case VantorelCommandKind::stopMonitoring:
        return "stopMonitoring";
    case VantorelCommandKind::refresh:
        return "refresh";
    case VantorelCommandKind::pollEvents:
        return "pollEvents";
    case VantorelCommandKind::getDevice:
        return "getDevice";
    case VantorelCommandKind::resolveTarget:
        return "resolveTarget";
    case VantorelCommandKind::signal:
        return "signal";
    case VantorelCommandKind::configure:
        return "configure";
    case VantorelCommandKind::configureInterfaceIPv4:
        return "configureInterfaceIPv4";
    }
    return "health";
}

/// Everything the application asks of the service; answered by exactly one VantorelReply.
/// Inspect it with std::visit or `as` on `payload`.
struct VantorelCommand {
    struct Health {
        bool operator==(const Health&) const = default;
    };
    /// The host's adapters as the service sees them.
    struct ListInterfaces {
        bool operator==(const ListInterfaces&) const = default;
    };
    /// Continuous discovery on the adapter with the default options.
    struct StartMonitoring {
        std::string interfaceName;
        bool operator==(const StartMonitoring&) const = default;
    };
    /// Continuous discovery on the adapter named inside the options.
    struct StartMonitoringWithOptions {
        ProfinetNetworkRefreshCommand options;
        bool operator==(const StartMonitoringWithOptions&) const = default;
    };
    /// Ends this client's monitoring of the adapter.
    struct StopMonitoring {
        std::string interfaceName;
        bool operator==(const StopMonitoring&) const = default;
    };
    /// A refresh request for the running monitoring of the adapter.
    struct Refresh {
        ProfinetNetworkRefreshCommand options;
        bool operator==(const Refresh&) const = default;
    };
    /// The adapter's events numbered above `afterSequence`.
    struct PollEvents {
        std::string interfaceName;
        uint64_t afterSequence = 0;
        bool operator==(const PollEvents&) const = default;
    };
    struct GetDevice {
        ProfinetNetworkTargetCommand target;
        bool operator==(const GetDevice&) const = default;
    };
    struct ResolveTarget {
        ProfinetNetworkResolveCommand resolution;
        bool operator==(const ResolveTarget&) const = default;
    };
    /// DCP Signal: the device flashes its signal LED.
    struct Signal {
        ProfinetNetworkTargetCommand target;
        bool operator==(const Signal&) const = default;
    };
    /// DCP Set of a station name or of IPv4 settings.
    struct Configure {
        ProfinetNetworkConfigurationCommand configuration;
        bool operator==(const Configure&) const = default;
    };
    /// The IPv4 settings of one of the host's own adapters.
    struct ConfigureInterfaceIPv4 {
        ProfinetNetworkInterfaceIPv4Command configuration;
        bool operator==(const ConfigureInterfaceIPv4&) const = default;
    };

    using Payload =
        std::variant<Health, ListInterfaces, StartMonitoring, StartMonitoringWithOptions,
                     StopMonitoring, Refresh, PollEvents, GetDevice, ResolveTarget, Signal,
                     Configure, ConfigureInterfaceIPv4>;

    Payload payload;

    static VantorelCommand health() { return {Health{}}; }
    static VantorelCommand listInterfaces() { return {ListInterfaces{}}; }
    static VantorelCommand startMonitoring(std::string interfaceName) {
        return {StartMonitoring{std::move(interfaceName)}};
    }
    static VantorelCommand startMonitoringWithOptions(ProfinetNetworkRefreshCommand options) {
        return {StartMonitoringWithOptions{std::move(options)}};
    }
    static VantorelCommand stopMonitoring(std::string interfaceName) {
        return {StopMonitoring{std::move(interfaceName)}};
    }
    static VantorelCommand refresh(ProfinetNetworkRefreshCommand options) {
        return {Refresh{std::move(options)}};
    }
    static VantorelCommand pollEvents(std::string interfaceName, uint64_t afterSequence) {
        return {PollEvents{std::move(interfaceName), afterSequence}};
    }
    static VantorelCommand getDevice(ProfinetNetworkTargetCommand target) {
        return {GetDevice{std::move(target)}};
    }
    static VantorelCommand resolveTarget(ProfinetNetworkResolveCommand resolution) {
        return {ResolveTarget{std::move(resolution)}};
    }
    static VantorelCommand signal(ProfinetNetworkTargetCommand target) {
        return {Signal{std::move(target)}};
    }
    static VantorelCommand configure(ProfinetNetworkConfigurationCommand configuration) {
        return {Configure{std::move(configuration)}};
    }
    static VantorelCommand
    configureInterfaceIPv4(ProfinetNetworkInterfaceIPv4Command configuration) {
        return {ConfigureInterfaceIPv4{std::move(configuration)}};
    }

    template <class Case> const Case* as() const { return std::get_if<Case>(&payload); }
    template <class Case> Case* as() { return std::get_if<Case>(&payload); }

    VantorelCommandKind kind() const { return static_cast<VantorelCommandKind>(payload.index()); }

    /// True for the commands that change a device or the host (a DCP Set, an adapter's IPv4
    /// settings): a caller that never hears back cannot know whether the change happened.
    bool changesState() const {
        return kind() == VantorelCommandKind::configure ||
               kind() == VantorelCommandKind::configureInterfaceIPv4;
    }

    bool operator==(const VantorelCommand&) const = default;
};

namespace json {
template <> struct EnumCases<VantorelCommandKind> {
    static constexpr std::array all{
        VantorelCommandKind::health,          VantorelCommandKind::listInterfaces,
        VantorelCommandKind::startMonitoring, VantorelCommandKind::startMonitoringWithOptions,
        VantorelCommandKind::stopMonitoring,  VantorelCommandKind::refresh,
        VantorelCommandKind::pollEvents,      VantorelCommandKind::getDevice,
        VantorelCommandKind::resolveTarget,   VantorelCommandKind::signal,
        VantorelCommandKind::configure,       VantorelCommandKind::configureInterfaceIPv4};
};

/// An object with one member named after the case: {} for health and listInterfaces, the
/// labelled values for startMonitoring, stopMonitoring and pollEvents, {"_0": payload} for the
/// others. Reading ignores members that name no case and needs exactly one that does.
template <> struct Codec<VantorelCommand> {
    static Value encode(const VantorelCommand& value, const Style& style);
    static Decoded<VantorelCommand> decode(const Value& value, const Style& style);
    /// Every member name `decode` reads, at any depth; it reads nothing else of a command.
    static const MemberNames& memberNames();
};
} // namespace json

} // namespace profinet
