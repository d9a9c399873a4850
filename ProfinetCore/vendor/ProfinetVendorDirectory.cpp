/*
 * Resolves a device to a vendor name and a symbol name, from its vendor ID if that is listed here
 * and otherwise from its MAC address. The MAC path asks the registry table first and a built-in
 * prefix set second. A name found that way gets its symbol from ordered keyword rules, whereas a
 * listed ID brings its own symbol. The tables here do not change once built.
 */
#include "vendor/ProfinetVendorDirectory.hpp"

#include "text/Text.hpp"

#include <array>
#include <vector>

namespace profinet::ProfinetVendorDirectory {

namespace {

struct KnownVendor {
    std::uint16_t vendorID;
    std::string_view name;
    // Chosen per vendor: for Lenze, WAGO, Beckhoff, Hirschmann and Turck it differs from what
    // the keyword rules would pick for the name.
    std::string_view symbolName;
};

// Searched from the top by ID, so an ID belongs here once. The array size must match the number of
// rows, since missing rows would become entries with ID 0 and no name. Row 0x002A has to stay,
// because macVendorName relies on finding it.
constexpr std::array<KnownVendor, 13> knownVendors{{
    {0x001A, "ABB", "bolt"},
    {0x002A, "Siemens", "memory"},
    {0x00B0, "Phoenix Contact", "cable"},
    {0x0106, "Lenze", "settings"},
    {0x010A, "SEW-Eurodrive", "miscellaneous_services"},
    {0x010C, "HMS Networks", "lan"},
    {0x0117, "Softing", "rss_feed"},
    {0x011D, "WAGO", "toggle_on"},
    {0x0120, "Beckhoff", "apps"},
    {0x012F, "Murrelektronik", "cable"},
    {0x0130, "Hirschmann", "hub"},
    {0x013D, "Turck", "sensors"},
    {0x0148, "Omron", "gps_fixed"},
}};

// Keywords must be in lower case, since they are searched for in a lower-cased name.
struct VendorSymbolRule {
    std::string_view symbolName;
    std::vector<std::string_view> keywords;
};

// Tried in order, each rule's keywords in order; the first keyword found in the name decides.
// Specific trades come before the generic words ("automation", "control") of the last rules.
const std::vector<VendorSymbolRule>& symbolRules() {
    // Keywords also match inside words, which makes the order matter: "vision" contains "io" but
    // meets the photo_camera rule before the apps rule, and "automation controller" picks memory
    // before "automation" can pick apps. A short keyword placed early would take names away from
    // the rules after it.
    static const std::vector<VendorSymbolRule> rules{
        {"medical_services", {"abbott", "health", "medical", "diagnostics"}},
        {"security", {"pilz", "bender", "honeywell safety", "life safety", "security", "safety"}},
        {"memory",
         {"siemens", "simatic", "rockwell", "allen-bradley", "allen bradley", "mitsubishi electric",
          "schneider electric", "beckhoff", "wago", "b&r industrial", "br industrial",
          "br-automation", "bosch rexroth", "festo", "automation controller", "plc"}},
        {"miscellaneous_services",
         {"sew", "eurodrive", "lenze", "stober", "stöber", "yaskawa", "fanuc", "kuka", "denso",
          "danfoss drives", "bosch rexroth", "drive", "motion", "motor", "servo", "robot"}},
        {"bolt",
         {"abb", "schneider", "eaton", "emerson energy", "emerson network power", "power", "energy",
          "electric", "electrical", "electrification"}},
        {"cable",
         {"phoenix contact", "murrelektronik", "harting", "weidmuller", "weidmueller", "rittal",
          "cable", "connector", "terminal"}},
        {"lan",
         {"hirschmann", "hms", "moxa", "belden", "red lion", "advantech", "network", "ethernet",
          "communication", "wireless", "router", "switch"}},
        {"gps_fixed",
         {"ifm", "sick", "balluff", "baumer", "keyence", "leuze", "banner", "pepperl", "fuchs",
          "endress", "hauser", "yokogawa", "mettler", "turck", "omron", "sensor", "measurement",
          "instrument", "process"}},
        {"photo_camera",
         {"cognex", "basler", "teledyne dalsa", "teledyne", "flir", "axis", "vision", "camera",
          "optical", "optronic"}},
        {"apps",
         {"bihl", "wiedemann", "industrial automation", "automation", "control", "industrial",
          "i/o", "io"}},
        {"rss_feed", {"softing", "software", "systems"}},
    };
    return rules;
}

// lan stands for a device without any vendor name, domain for a name that no keyword fits.
constexpr std::string_view noVendorSymbol = "lan";
constexpr std::string_view unknownVendorSymbol = "domain";

// Null for an absent ID as well as for an unlisted one, so callers go on to the MAC address in
// both cases. The pointer refers to the static table and stays valid.
const KnownVendor* knownVendor(std::optional<std::uint16_t> vendorID) {
    if (!vendorID) {
        return nullptr;
    }
    for (const auto& vendor : knownVendors) {
        if (vendor.vendorID == *vendorID) {
            return &vendor;
        }
    }
    return nullptr;
}

// The owner the registry names for the MAC, else Siemens for one of its OUIs.
std::optional<std::string> macVendorName(std::string_view macAddress,
                                         const OUIVendorDatabase::Table& table) {
    if (auto name = table.vendorName(macAddress)) {
        return name;
    }
    // Reached only when the registry has no match, for instance because its table is empty. Unlike
    // the registry lookup, this test needs colons between the groups.
    if (isSiemensOUI(macAddress)) {
        return std::string(knownVendor(0x002A)->name);
    }
    return std::nullopt;
}

} // namespace

const std::map<std::uint16_t, std::string>& vendorNamesByID() {
    // Derived from knownVendors on the first call, so a row added there appears here too.
    static const std::map<std::uint16_t, std::string> names = [] {
        std::map<std::uint16_t, std::string> table;
        for (const auto& vendor : knownVendors) {
            table.emplace(vendor.vendorID, vendor.name);
        }
        return table;
    }();
    return names;
}

const std::set<std::string, std::less<>>& siemensOUIs() {
    // Entries must have the form normalizedOUI produces, upper case with colons, as the lookup is
    // an exact string match.
    static const std::set<std::string, std::less<>> ouis{
        "00:01:E3", "00:05:19", "00:0B:23", "00:0B:A3", "00:0D:41", "00:0E:8C", "00:11:06",
        "00:11:33", "00:13:A3", "00:18:65", "00:18:D1", "00:19:28", "00:1B:1B", "00:1B:C5",
        "00:1C:06", "00:1F:F8", "00:50:07", "00:90:40", "00:A0:03", "00:C0:E4", "08:00:06",
        "10:D6:57", "10:DF:FC", "18:AE:BB", "20:87:56", "20:A8:B9", "20:E7:91", "24:04:62",
        "24:ED:FD", "28:63:36", "30:13:89", "30:2F:1E", "30:B8:51", "38:4B:24", "38:FD:FE",
        "3C:24:F0", "40:EC:F8", "44:86:C1", "4C:E7:05", "50:00:84", "68:1F:D8", "68:3E:02",
        "70:38:11", "74:FC:45", "78:9F:87", "80:A5:79", "88:3F:99", "88:4B:39", "8C:F3:19",
        "90:DA:F9", "A8:6D:04", "AC:64:17", "B4:B1:5A", "B8:7A:C9", "CC:22:37", "CC:D3:1E",
        "D4:F5:27", "DC:05:75", "E0:DC:A0", "E8:EF:22", "EC:1C:5D", "F0:40:AF", "F8:15:E0",
    };
    return ouis;
}

// Joins the first three non-empty groups between colons: "00:1b:1b:12:34:56" gives "00:1B:1B".
// Groups are neither padded nor checked for hexadecimal digits, and an address written with dashes
// is one single group and gives nothing.
std::optional<std::string> normalizedOUI(std::string_view macAddress) {
    std::string oui;
    int parts = 0;
    std::size_t start = 0;
    while (parts < 3 && start <= macAddress.size()) {
        std::size_t end = macAddress.find(':', start);
        if (end == std::string_view::npos) {
            end = macAddress.size();
        }
        if (end > start) {
            if (parts > 0) {
                oui += ':';
            }
            oui += text::uppercased(macAddress.substr(start, end - start));
            ++parts;
        }
        // After the last group, end is the text's size, so start moves one past it and the loop
        // ends.
        start = end + 1;
    }
    if (parts < 3) {
        return std::nullopt;
    }
    return oui;
}

bool isSiemensOUI(std::string_view macAddress) {
    const auto oui = normalizedOUI(macAddress);
    return oui && siemensOUIs().contains(*oui);
}

std::optional<std::string> vendorName(std::optional<std::uint16_t> vendorID,
                                      std::optional<std::string_view> macAddress,
                                      const OUIVendorDatabase::Table& table) {
    // An ID that is given but not listed does not end the search; the MAC address decides then.
    if (const auto* vendor = knownVendor(vendorID)) {
        return std::string(vendor->name);
    }
    if (!macAddress) {
        return std::nullopt;
    }
    return macVendorName(*macAddress, table);
}

std::string vendorSymbolName(std::optional<std::uint16_t> vendorID,
                             std::optional<std::string_view> macAddress,
                             const OUIVendorDatabase::Table& table) {
    // Takes its sources in the same order as vendorName, but a listed ID bypasses the keyword
    // rules: 0x013D gives "sensors" directly.
    if (const auto* vendor = knownVendor(vendorID)) {
        return std::string(vendor->symbolName);
    }
    if (!macAddress) {
        return std::string(noVendorSymbol);
    }
    const auto name = macVendorName(*macAddress, table);
    return name ? symbolName(*name) : std::string(noVendorSymbol);
}

std::string symbolName(std::optional<std::string_view> vendorName) {
    if (!vendorName) {
        return std::string(noVendorSymbol);
    }
    // "Motor Systems" becomes "motor systems", and "motor" hits in the miscellaneous_services rule
    // before "systems" is reached in the last one. An empty name fits no keyword and ends as
    // domain.
    const std::string lowercasedName = text::localizedLowercased(*vendorName);
    for (const auto& rule : symbolRules()) {
        for (const auto keyword : rule.keywords) {
            if (lowercasedName.find(keyword) != std::string::npos) {
                return std::string(rule.symbolName);
            }
        }
    }
    return std::string(unknownVendorSymbol);
}

} // namespace profinet::ProfinetVendorDirectory
