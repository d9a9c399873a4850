#pragma once

#include "vendor/OUIVendorDatabase.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// Fixed knowledge of who makes a device: PROFINET vendor IDs, the MAC blocks of Siemens, and the
// icon that stands for a manufacturer. Icons are Material Icons names.
namespace profinet::ProfinetVendorDirectory {

/// The PROFINET vendor IDs the tool names (Siemens is 0x002A).
const std::map<std::uint16_t, std::string>& vendorNamesByID();

/// The IEEE OUIs assigned to Siemens, as "00:1B:1B".
const std::set<std::string, std::less<>>& siemensOUIs();

/// The first three ":"-separated parts of a MAC, upper-cased and joined by ":"; neither padded
/// nor checked. Nothing with fewer than three parts (also for "-" separators).
std::optional<std::string> normalizedOUI(std::string_view macAddress);

/// The MAC's normalized OUI is a Siemens OUI.
bool isSiemensOUI(std::string_view macAddress);

/// The name of a known vendor ID, else the registry's owner of the MAC, else "Siemens" for a
/// Siemens OUI.
std::optional<std::string>
vendorName(std::optional<std::uint16_t> vendorID, std::optional<std::string_view> macAddress,
           const OUIVendorDatabase::Table& table = OUIVendorDatabase::sharedTable());

/// The icon of a known vendor ID, else the icon of the vendor the MAC names ("lan" for none).
std::string
vendorSymbolName(std::optional<std::uint16_t> vendorID, std::optional<std::string_view> macAddress,
                 const OUIVendorDatabase::Table& table = OUIVendorDatabase::sharedTable());

/// The icon of the first keyword rule that matches the lower-cased name; "lan" without a
/// name, "domain" (a generic building) when no rule matches.
std::string symbolName(std::optional<std::string_view> vendorName);

} // namespace profinet::ProfinetVendorDirectory
