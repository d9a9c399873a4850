#pragma once

#include "station/ProfinetStation.hpp"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace quillmont {

/// Which stations the list shows before the search: raw values "siemensAndProfinet", "all",
/// "configured" (DCP-verified) and "unresolved".
enum class StationFilter { siemensAndProfinet, all, configured, unresolved };

QString toString(StationFilter filter);
/// The filter of an exact raw value; nothing for any other text.
std::optional<StationFilter> stationFilterFromString(const QString& text);

/// Whether a station passes the filter's rule, given whether it is Siemens or PROFINET and
/// whether DCP verified its configuration interface.
bool passesFilter(bool isSiemensOrProfinet, bool isConfigurationTargetVerified,
                  StationFilter filter);

/// The search field's text as the search compares it: trimmed of white space and line breaks,
/// lower-cased under the current locale.
QString searchQuery(const QString& searchText);

/// The texts a search looks in, lower-cased under the current locale, absent values skipped:
/// station name, identity MAC, the shown IPv4 address, device type, vendor, order and serial
/// number, hardware and firmware version, alias, then per port its MAC, port ID, chassis ID,
/// system name and management address. Display name, IDs, observations and evidence are not
/// searched.
QStringList searchableTexts(const profinet::ProfinetStation& station,
                            const std::optional<QString>& shownIPAddress);

/// Whether any searchable text contains the (already prepared) query; an empty query matches.
bool matchesSearch(const QStringList& searchableTexts, const QString& query);

/// The list and detail pane widths of the devices workspace for an area `width` wide: the
/// detail pane aims at 38 % (clamped to 400…560), the list keeps at least 560, and the 1 px
/// divider sits between them.
struct DevicesWorkspaceWidths {
    double list = 0;
    double detail = 0;
    bool operator==(const DevicesWorkspaceWidths&) const = default;
};
DevicesWorkspaceWidths devicesWorkspaceWidths(double width);

} // namespace quillmont
