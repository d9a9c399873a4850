/*
 * Decides which stations a list shows and how wide the panes beside it are. The filter rule works
 * on two precomputed flags, so it needs no station. The search runs in steps: searchQuery prepares
 * the typed text, searchableTexts collects a station's values, and matchesSearch looks for the one
 * inside the others. Both sides are lower-cased under the default QLocale, and the comparison
 * relies on that.
 */
#include "viewmodels/StationFilter.hpp"

#include <QLocale>

#include <algorithm>

namespace quillmont {
namespace {

void appendLowered(QStringList& texts, const QLocale& locale,
                   const std::optional<std::string>& value) {
    if (value) {
        texts.append(locale.toLower(QString::fromStdString(*value)));
    }
}

} // namespace

QString toString(StationFilter filter) {
    switch (filter) {
    case StationFilter::siemensAndProfinet:
        return QStringLiteral("siemensAndProfinet");
    case StationFilter::all:
        return QStringLiteral("all");
    case StationFilter::configured:
        return QStringLiteral("configured");
    case StationFilter::unresolved:
        return QStringLiteral("unresolved");
    }
    // Reached when the value is none of the enumerators, for example after a cast from an integer;
    // passesFilter likewise lets every station through then.
    return QStringLiteral("all");
}

std::optional<StationFilter> stationFilterFromString(const QString& text) {
    // Searching through toString keeps both directions on one set of texts. A new enumerator must
    // be added to this list too, or its text would give nothing.
    for (const auto filter : {StationFilter::siemensAndProfinet, StationFilter::all,
                              StationFilter::configured, StationFilter::unresolved}) {
        if (toString(filter) == text) {
            return filter;
        }
    }
    return std::nullopt;
}

bool passesFilter(bool isSiemensOrProfinet, bool isConfigurationTargetVerified,
                  StationFilter filter) {
    switch (filter) {
    case StationFilter::siemensAndProfinet:
        return isSiemensOrProfinet;
    case StationFilter::all:
        return true;
    case StationFilter::configured:
        return isConfigurationTargetVerified;
    case StationFilter::unresolved:
        return !isConfigurationTargetVerified;
    }
    return true;
}

QString searchQuery(const QString& searchText) {
    // Trimming affects the ends alone: " ET 200 " becomes "et 200", with the inner space still
    // part of the match.
    return QLocale().toLower(searchText.trimmed());
}

QStringList searchableTexts(const profinet::ProfinetStation& station,
                            const std::optional<QString>& shownIPAddress) {
    const QLocale locale;
    QStringList texts;
    appendLowered(texts, locale, station.stationName());
    if (station.interfaceIdentity) {
        texts.append(locale.toLower(QString::fromStdString(station.interfaceIdentity->macAddress)));
    }
    if (shownIPAddress) {
        texts.append(locale.toLower(*shownIPAddress));
    }
    appendLowered(texts, locale, station.deviceType);
    appendLowered(texts, locale, station.vendorName);
    appendLowered(texts, locale, station.orderNumber);
    appendLowered(texts, locale, station.serialNumber);
    appendLowered(texts, locale, station.hardwareVersion);
    appendLowered(texts, locale, station.firmwareVersion);
    appendLowered(texts, locale, station.aliasName);
    for (const auto& port : station.ports) {
        texts.append(locale.toLower(QString::fromStdString(port.macAddress)));
        appendLowered(texts, locale, port.portID);
        appendLowered(texts, locale, port.chassisID);
        appendLowered(texts, locale, port.systemName);
        appendLowered(texts, locale, port.managementAddress);
    }
    return texts;
}

bool matchesSearch(const QStringList& searchableTexts, const QString& query) {
    if (query.isEmpty()) {
        return true;
    }
    // QString::contains is case-sensitive by default, so an unprepared query with a capital letter
    // would find nothing here. The query must lie within a single text; it cannot span two values.
    return std::any_of(searchableTexts.begin(), searchableTexts.end(),
                       [&](const QString& text) { return text.contains(query); });
}

DevicesWorkspaceWidths devicesWorkspaceWidths(double width) {
    // A width of 1200 gives 456 here, so the list gets 743 and the detail pane 456. A width of 800
    // gives 304, raised to 400; the list would be left with 399, is held at 560, and the detail
    // pane shrinks to 239.
    const double target = std::clamp(0.38 * width, 400.0, 560.0);
    const double list = std::max(width - target - 1, 560.0);
    // The detail width is taken from what the list leaves over, so it can fall below the 400
    // minimum. Below a width of 561 it stays at 0 instead of turning negative.
    return {list, std::max(width - list - 1, 0.0)};
}

} // namespace quillmont
