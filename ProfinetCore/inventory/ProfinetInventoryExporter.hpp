#pragma once

#include "station/ProfinetStation.hpp"
#include "support/Date.hpp"
#include "topology/ProfinetTopologySnapshot.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// The station list of one adapter as a file for other tools: a JSON document with the full
/// station records and the topology, or a table with one line per station.
namespace profinet::ProfinetInventoryExporter {

/// {"exportedAt", "schemaVersion": 1, "stations", "topology"}: pretty-printed, keys sorted,
/// dates as whole-second UTC ISO 8601; "topology" left out when absent. Texts that are not
/// valid UTF-8 are written with U+FFFD in their place.
std::vector<uint8_t> json(const std::vector<ProfinetStation>& stations,
                          const std::optional<ProfinetTopologySnapshot>& topology,
                          Date exportedAt = profinet::now());

/// A header line and one line per station, each ended by a line feed; cells quoted as
/// spreadsheets expect (RFC 4180), and cells a spreadsheet would run as a formula neutralised.
std::string csv(const std::vector<ProfinetStation>& stations);

/// One CSV cell: quoted when it holds a comma, a double quote, a line feed or a carriage
/// return, inner quotes doubled; a value starting with "=", "+", "-", "@", a tab or a carriage
/// return is quoted with an apostrophe in front, so that no spreadsheet evaluates it.
std::string csvCell(std::string_view value);

} // namespace profinet::ProfinetInventoryExporter
