#pragma once

// The values a device and a station are compared on when the correlator scores a match. The
// scorer and the correlator's indexes both use these, so that an index hit and a scored
// criterion mean the same thing.

#include "model/ProfinetDCPDevice.hpp"
#include "station/ProfinetStation.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace profinet::ProfinetStationMatchKeys {

/// Points of each criterion, in the order the scorer tests them.
inline constexpr int managementAddressPoints = 60;
inline constexpr int stationNamePoints = 55;
inline constexpr int serialNumberPoints = 45;
inline constexpr int orderNumberPoints = 25;
inline constexpr int deviceTypePoints = 15;
inline constexpr int vendorDevicePoints = 20;
inline constexpr int macRangePoints = 20;

/// Trimmed of white space and line breaks, then lower-cased without locale rules.
std::string normalized(std::string_view text);

/// normalized(raw) == value, without building the text for plain ASCII input.
bool normalizesTo(std::string_view raw, std::string_view value);

/// Feeds text into a hash eight bytes at a time, ASCII letters lower-cased if asked.
std::uint64_t hashText(std::uint64_t hash, std::string_view text, bool asciiLowercased = false);

/// Feeds normalized(raw) into `hash`, without building the text for ASCII input.
std::uint64_t hashNormalized(std::uint64_t hash, std::string_view raw);

/// Feeds the trimmed text into `hash`, without building it for ASCII input.
std::uint64_t hashTrimmed(std::uint64_t hash, std::string_view raw);

/// True when normalized(raw) is empty.
bool normalizesToEmpty(std::string_view raw);

/// The value of a MAC whose lower-cased text is canonical ("00:1b:1b:12:34:56"); nothing for
/// any other text. Only such a MAC can be one of the candidate addresses around a port MAC.
std::optional<std::uint64_t> canonicalMACValue(std::string_view macAddress);

/// The value of a port MAC that can take part in the MAC-range criterion: split at ":" it has
/// six parts whose first three are hexadecimal pairs (the OUI compared), and it normalizes.
std::optional<std::uint64_t> rangePortMACValue(std::string_view macAddress);

/// Same OUI (top 24 bits) and at most the candidate window apart.
bool isWithinCandidateWindow(std::uint64_t deviceMAC, std::uint64_t portMAC);

/// The attributes a whole product line shares: order number, device type, vendor/device ID.
struct ProductKey {
    std::optional<std::string> orderNumber;
    std::optional<std::string> deviceType;
    /// vendorID << 16 | deviceID, present only when both are.
    std::optional<std::uint32_t> vendorDevice;

    bool operator==(const ProductKey&) const = default;
    bool isEmpty() const { return !orderNumber && !deviceType && !vendorDevice; }
};

ProductKey productKey(const ProfinetStation& station);

/// What a device is compared on, worked out once per device.
struct DeviceKeys {
    /// The LLDP management address, else the IPv4 address; normalized, possibly empty.
    std::optional<std::string> managementAddress;
    /// Normalized station name, never empty.
    std::optional<std::string> stationName;
    /// Normalized, never empty.
    std::optional<std::string> serialNumber;
    ProductKey product;
    std::optional<std::uint64_t> macValue;
};

DeviceKeys deviceKeys(const ProfinetDCPDevice& device);
/// The same, with the device's profinetStationName worked out already.
DeviceKeys deviceKeys(const ProfinetDCPDevice& device,
                      const std::optional<std::string>& stationName);

/// Points of the product criteria alone.
int productPoints(const ProductKey& device, const ProductKey& station);

/// Which criteria hold, in the scorer's order.
struct Matches {
    bool managementAddress = false;
    bool stationName = false;
    bool serialNumber = false;
    bool orderNumber = false;
    bool deviceType = false;
    bool vendorDevice = false;
    bool macRange = false;

    int points() const;
};

Matches matches(const DeviceKeys& device, const ProfinetStation& station);

/// The localized texts of the evidence, looked up once and used for many matches.
struct EvidenceTexts {
    std::string managementAddress;
    std::string stationName;
    std::string serialNumber;
    std::string orderNumber;
    std::string deviceType;
    std::string vendorDevice;
    std::string macRange;

    static EvidenceTexts current();
};

/// One piece of evidence of a match, its detail not yet written out.
struct PendingEvidence {
    std::string_view kind;
    /// The localized detail; with a "%@" for `value` when there is one.
    const std::string* format;
    const std::string* value;
    ProfinetIdentityConfidence confidence;

    /// Equal to the evidence item it would make, without making it.
    bool matches(const ProfinetIdentityEvidence& item) const;
    ProfinetIdentityEvidence make() const;
};

/// One item per criterion that holds, in the scorer's order; each matched value stands in the
/// detail as compared (normalized).
std::vector<PendingEvidence> pendingEvidence(const DeviceKeys& device, const Matches& found,
                                             const EvidenceTexts& texts);

std::vector<ProfinetIdentityEvidence> evidence(const DeviceKeys& device, const Matches& found,
                                               const EvidenceTexts& texts);

} // namespace profinet::ProfinetStationMatchKeys
