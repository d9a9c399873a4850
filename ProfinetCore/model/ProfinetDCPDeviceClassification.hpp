#pragma once

#include "model/ProfinetDCPDevice.hpp"
#include "support/Hasher.hpp"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace profinet {

/// What kind of participant a device is; the case order is the display rank, Siemens first.
enum class ProfinetDCPDeviceClassification {
    siemensConfirmed,
    siemensMACVendor,
    profinetDevice,
    lldpDevice,
    layer2Participant,
};

std::string_view toString(ProfinetDCPDeviceClassification classification);
/// Localized title ("Siemens confirmed", ...).
std::string title(ProfinetDCPDeviceClassification classification);
/// Material Icons name of the class.
std::string_view systemImage(ProfinetDCPDeviceClassification classification);
int sortRank(ProfinetDCPDeviceClassification classification);

/// The order key of one device: class rank, then IPv4 address as a number (devices with an
/// address first), then the display name lower-cased with the user's locale, then the MAC.
/// Texts are kept in Unicode normal form C, so canonically equal texts compare equal.
struct ProfinetDCPDeviceSortKey {
    int classRank = 0;
    std::optional<std::uint32_t> ipSortValue;
    std::string displayName;
    std::string macAddress;

    bool operator==(const ProfinetDCPDeviceSortKey&) const = default;
    std::strong_ordering operator<=>(const ProfinetDCPDeviceSortKey& other) const;
};

/// Vendor ID 42 or a Siemens identity text, else a Siemens OUI, else DCP, else LLDP, else
/// a plain layer 2 participant.
ProfinetDCPDeviceClassification classification(const ProfinetDCPDevice& device);

/// The IPv4 address as stored (not trimmed) as a number, when it has four octets once empty
/// parts between dots are dropped.
std::optional<std::uint32_t> ipSortValue(const std::optional<std::string>& ipAddress);

ProfinetDCPDeviceSortKey discoverySortKey(const ProfinetDCPDevice& device);

/// True when the two devices agree on every field `discoverySortKey` reads (MAC and IPv4
/// address, the three names, device type, vendor and device ID, discovery sources), so that
/// their keys are equal without working them out.
bool haveSameSortKeyFields(const ProfinetDCPDevice& first, const ProfinetDCPDevice& second);

/// The device order every device list is held in.
bool sortsBefore(const ProfinetDCPDevice& first, const ProfinetDCPDevice& second);

/// Sorts stably by `sortsBefore`, working out each device's key once.
void sortDevices(std::vector<ProfinetDCPDevice>& devices);

/// The first of deviceName, deviceType and vendorDeviceText that, lower-cased with the user's
/// locale, names Siemens equipment ("siemens", "simatic", "sinamics", "siplus", "s7-", "s7 ").
std::optional<std::string> siemensIdentityText(const ProfinetDCPDevice& device);

} // namespace profinet

template <> struct std::hash<profinet::ProfinetDCPDeviceSortKey> {
    std::size_t operator()(const profinet::ProfinetDCPDeviceSortKey& key) const {
        return profinet::Hasher()
            .combineAll(key.classRank, key.ipSortValue, key.displayName, key.macAddress)
            .finalize();
    }
};
