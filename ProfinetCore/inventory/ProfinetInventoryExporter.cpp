/*
 * Writes a station list as JSON bytes or as CSV text. The JSON path builds one document from the
 * stations and the optional topology and dumps it in the topology builder's file style. The CSV
 * path turns each station into a row of 13 texts, and passes every cell, headers included, through
 * the same quoting before joining them with commas.
 */
#include "inventory/ProfinetInventoryExporter.hpp"

#include "topology/ProfinetTopologyBuilder.hpp"

#include <array>
#include <cstddef>

namespace profinet::ProfinetInventoryExporter {

namespace {

constexpr int exportSchemaVersion = 1;

// Columns are matched to csvRow by position alone, so a change here needs the same change there.
// An initializer with too few entries still compiles and leaves the last cells empty.
constexpr std::array<std::string_view, 13> csvHeaders{
    "Name", "DCP MAC",      "Port MACs",     "IP",       "Subnet",   "Gateway",  "Vendor",
    "Type", "Order number", "Serial number", "Hardware", "Firmware", "Interface"};

// Separated by spaces rather than commas, so the separator alone does not force quoting; a station
// without ports gives an empty cell.
std::string joinedPortMACs(const ProfinetStation& station) {
    std::string result;
    for (std::size_t index = 0; index < station.ports.size(); ++index) {
        result += (index == 0 ? "" : " ") + station.ports[index].macAddress;
    }
    return result;
}

std::array<std::string, 13> csvRow(const ProfinetStation& station) {
    const auto& identity = station.interfaceIdentity;
    // Takes a pointer to an optional text member; a missing identity and a missing field both end
    // as an empty cell.
    auto identityText = [&](auto member) -> std::string {
        return identity ? ((*identity).*member).value_or("") : "";
    };
    return {
        station.displayName,
        identity ? identity->macAddress : "",
        joinedPortMACs(station),
        identityText(&ProfinetInterfaceIdentity::ipAddress),
        identityText(&ProfinetInterfaceIdentity::subnetMask),
        identityText(&ProfinetInterfaceIdentity::gateway),
        station.vendorName.value_or(""),
        station.deviceType.value_or(""),
        station.orderNumber.value_or(""),
        station.serialNumber.value_or(""),
        station.hardwareVersion.value_or(""),
        station.firmwareVersion.value_or(""),
        station.interfaceName,
    };
}

template <class Cells> std::string csvLine(const Cells& cells) {
    std::string line;
    for (std::size_t index = 0; index < cells.size(); ++index) {
        line += (index == 0 ? "" : ",") + csvCell(cells[index]);
    }
    line += '\n';
    return line;
}

} // namespace

std::vector<uint8_t> json(const std::vector<ProfinetStation>& stations,
                          const std::optional<ProfinetTopologySnapshot>& topology,
                          Date exportedAt) {
    // Before "::" the name json finds the namespace, not this function, because that lookup
    // ignores functions.
    const json::Style& style = ProfinetTopologyBuilder::fileStyle;
    const json::Value document = json::ObjectWriter(style)
                                     .field("schemaVersion", exportSchemaVersion)
                                     .field("exportedAt", exportedAt)
                                     .field("stations", stations)
                                     .field("topology", topology)
                                     .take();
    const std::string text = json::dump(document, 2);
    return {text.begin(), text.end()};
}

std::string csvCell(std::string_view value) {
    // A leading "=", "+", "-" or "@" starts a formula in spreadsheets, and a leading tab or
    // carriage return hides one (OWASP "CSV injection"); the apostrophe makes it plain text.
    const bool runsAsFormula = !value.empty() && std::string_view("=+-@\t\r").find(value.front()) !=
                                                     std::string_view::npos;
    // A formula-like value must count as needing quotes even without a comma, since the apostrophe
    // is added only on the quoted path below.
    const bool needsQuotes =
        runsAsFormula || value.find_first_of(",\"\n\r") != std::string_view::npos;
    if (!needsQuotes) {
        return std::string(value);
    }
    // The text =A1 becomes "'=A1", and a"b becomes "a""b". A plain negative number such as -5 gets
    // the apostrophe too.
    std::string cell = runsAsFormula ? "\"'" : "\"";
    for (const char character : value) {
        cell += character;
        if (character == '"') {
            cell += '"';
        }
    }
    cell += '"';
    return cell;
}

std::string csv(const std::vector<ProfinetStation>& stations) {
    std::string text = csvLine(csvHeaders);
    for (const ProfinetStation& station : stations) {
        text += csvLine(csvRow(station));
    }
    return text;
}

} // namespace profinet::ProfinetInventoryExporter
