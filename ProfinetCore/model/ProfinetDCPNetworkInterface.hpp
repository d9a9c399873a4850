#pragma once

#include "json/Json.hpp"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace profinet {

enum class ProfinetDCPInterfaceKind { physical, virtual_ };
enum class ProfinetDCPInterfaceTransport { ethernet, wifi, virtual_, unknown };
enum class ProfinetDCPInterfaceLinkStatus { active, inactive, unknown };

std::string_view toString(ProfinetDCPInterfaceKind kind);
std::string_view toString(ProfinetDCPInterfaceTransport transport);
std::string_view toString(ProfinetDCPInterfaceLinkStatus status);

/// Adapter order ranks: an undetermined transport or link ranks between the good and the bad.
int sortOrder(ProfinetDCPInterfaceTransport transport);
int sortOrder(ProfinetDCPInterfaceLinkStatus status);

std::string title(ProfinetDCPInterfaceKind kind);
std::string title(ProfinetDCPInterfaceTransport transport);
std::string title(ProfinetDCPInterfaceLinkStatus status);

/// Material Icons name of the transport.
std::string_view symbolName(ProfinetDCPInterfaceTransport transport);

/// One IPv4 address of an adapter with its mask, both dotted quads.
struct ProfinetIPv4AddressConfiguration {
    std::string ipAddress;
    std::string subnetMask;
    bool operator==(const ProfinetIPv4AddressConfiguration&) const = default;
};

/// One local network adapter.
struct ProfinetDCPNetworkInterface {
    std::string id;
    std::string name;
    std::optional<std::string> localizedName;
    std::optional<std::string> serviceName;
    std::optional<std::string> macAddress;
    ProfinetDCPInterfaceKind kind = ProfinetDCPInterfaceKind::physical;
    ProfinetDCPInterfaceTransport transport = ProfinetDCPInterfaceTransport::unknown;
    bool isConfiguredService = false;
    bool isUp = false;
    bool isRunning = false;
    ProfinetDCPInterfaceLinkStatus linkStatus = ProfinetDCPInterfaceLinkStatus::unknown;
    std::vector<std::string> ipv4Addresses;
    std::optional<std::string> ipv4SubnetMask;
    std::optional<std::string> ipv4Gateway;
    std::optional<bool> usesDHCP;
    std::optional<std::vector<ProfinetIPv4AddressConfiguration>> ipv4AddressConfigurations;

    ProfinetDCPNetworkInterface() = default;
    /// Takes every field but `id`, which becomes `name`.
    ProfinetDCPNetworkInterface(
        std::string name, std::optional<std::string> localizedName,
        std::optional<std::string> serviceName, std::optional<std::string> macAddress,
        ProfinetDCPInterfaceKind kind, ProfinetDCPInterfaceTransport transport,
        bool isConfiguredService, bool isUp, bool isRunning,
        ProfinetDCPInterfaceLinkStatus linkStatus, std::vector<std::string> ipv4Addresses = {},
        std::optional<std::string> ipv4SubnetMask = std::nullopt,
        std::optional<std::string> ipv4Gateway = std::nullopt,
        std::optional<bool> usesDHCP = std::nullopt,
        std::optional<std::vector<ProfinetIPv4AddressConfiguration>> ipv4AddressConfigurations =
            std::nullopt);

    bool operator==(const ProfinetDCPNetworkInterface&) const = default;

    /// "<service or display name> · <name>" when that label differs from the name, else the name.
    std::string displayTitle() const;
    /// displayTitle plus " (<MAC>)" when a MAC is known.
    std::string displayName() const;
    std::optional<std::string> preferredTitle() const;
    /// displayTitle plus " · <first IPv4 address>" when there is one.
    std::string pickerTitle() const;
    std::optional<std::string> primaryIPv4Address() const;
    bool isPhysical() const { return kind == ProfinetDCPInterfaceKind::physical; }
    /// The explicit configurations, else every address with the adapter mask (or /24).
    std::vector<ProfinetIPv4AddressConfiguration> resolvedIPv4AddressConfigurations() const;
    /// Every resolved configuration after the primary one.
    std::vector<ProfinetIPv4AddressConfiguration> ipv4Aliases() const;
    bool supportsARPSweep() const { return !ipv4Addresses.empty(); }
    bool isUsableIPv4Connection() const;
    /// Physical Ethernet with an active link: the adapters worth offering first for DCP.
    bool isRecommendedForProfinetDCP() const;
    std::string discoveryModeText() const;
    std::string ipv4SummaryText() const;
    std::string serviceVisibilityText() const;

    std::size_t hashValue() const;
};

namespace json {
template <> struct EnumCases<ProfinetDCPInterfaceKind> {
    static constexpr std::array all{ProfinetDCPInterfaceKind::physical,
                                    ProfinetDCPInterfaceKind::virtual_};
};
template <> struct EnumCases<ProfinetDCPInterfaceTransport> {
    static constexpr std::array all{
        ProfinetDCPInterfaceTransport::ethernet, ProfinetDCPInterfaceTransport::wifi,
        ProfinetDCPInterfaceTransport::virtual_, ProfinetDCPInterfaceTransport::unknown};
};
template <> struct EnumCases<ProfinetDCPInterfaceLinkStatus> {
    static constexpr std::array all{ProfinetDCPInterfaceLinkStatus::active,
                                    ProfinetDCPInterfaceLinkStatus::inactive,
                                    ProfinetDCPInterfaceLinkStatus::unknown};
};
template <> struct Codec<ProfinetIPv4AddressConfiguration> {
    static Value encode(const ProfinetIPv4AddressConfiguration& value, const Style& style);
    static Decoded<ProfinetIPv4AddressConfiguration> decode(const Value& value,
                                                            const Style& style);
};
template <> struct Codec<ProfinetDCPNetworkInterface> {
    static Value encode(const ProfinetDCPNetworkInterface& value, const Style& style);
    static Decoded<ProfinetDCPNetworkInterface> decode(const Value& value, const Style& style);
};
} // namespace json

} // namespace profinet

template <> struct std::hash<profinet::ProfinetIPv4AddressConfiguration> {
    std::size_t operator()(const profinet::ProfinetIPv4AddressConfiguration& value) const {
        return std::hash<std::string>{}(value.ipAddress) * 31 +
               std::hash<std::string>{}(value.subnetMask);
    }
};

template <> struct std::hash<profinet::ProfinetDCPNetworkInterface> {
    std::size_t operator()(const profinet::ProfinetDCPNetworkInterface& value) const {
        return value.hashValue();
    }
};
