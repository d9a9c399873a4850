/*
 * Holds the main window's state on top of the application state's stations. Station data comes in
 * through setAppState and stationsReplaced, which prepare search texts and rows once per station.
 * refilter then picks the matching indices and hands the rows to the list model. The prepared
 * entries and the filtered indices refer to stations by position, so they have to be rebuilt
 * before refilter whenever the stations or the shown addresses change. The selection is kept as an
 * id plus a snapshot of the station, which lets it follow a device whose id changes and still show
 * one that has disappeared.
 */
#include "viewmodels/ContentViewModel.hpp"

#include "state/ProfinetAppState.hpp"
#include "viewmodels/DeviceProductIdentity.hpp"
#include "viewmodels/SourceFollowing.hpp"

#include <QFileDialog>
#include <QSaveFile>

#include <algorithm>
#include <set>
#include <string>

namespace quillmont {
namespace {

// The raw values the setters accept; the initial values in the header have to stay members of
// these lists.
const QStringList sections{"devices", "topology", "diagnostics"};
const QStringList filters{"siemensAndProfinet", "all", "configured", "unresolved"};
const QStringList configurationModes{"ip", "name"};

// Collects the MACs of the interface identity, the ports and the observations. The set drops
// duplicates, since one address may turn up in several of these places, and it stays empty for a
// station that has none of them.
std::set<std::string> macAddresses(const profinet::ProfinetStation& station) {
    std::set<std::string> addresses;
    if (station.interfaceIdentity) {
        addresses.insert(station.interfaceIdentity->macAddress);
    }
    for (const auto& port : station.ports) {
        addresses.insert(port.macAddress);
    }
    for (const auto& observation : station.observations) {
        addresses.insert(observation.sourceMAC);
    }
    return addresses;
}

/// The same device: same adapter and at least one MAC in common (exact texts).
bool isSameStation(const profinet::ProfinetStation& a, const profinet::ProfinetStation& b) {
    // The adapter is compared first: the same MAC seen through two adapters counts as two
    // stations.
    if (a.interfaceName != b.interfaceName) {
        return false;
    }
    const auto first = macAddresses(a);
    const auto second = macAddresses(b);
    // Without any MAC on either side nothing can match, so two such stations never count as the
    // same device.
    return std::any_of(first.begin(), first.end(),
                       [&](const std::string& mac) { return second.contains(mac); });
}

QString defaultSaveLocation(const QString& fileName, const QString& contentType) {
    return QFileDialog::getSaveFileName(nullptr, QString(), fileName, contentType);
}

} // namespace

// The list model is a child of this object and lives as long as it does; later changes replace its
// rows and never the model itself.
ContentViewModel::ContentViewModel(QObject* parent)
    : QObject(parent), chooseSaveLocation(defaultSaveLocation),
      stationModel_(new StationListModel(this)) {}

void ContentViewModel::setAppState(ProfinetAppState* state) {
    if (!followSource(this, appState_, state)) {
        return;
    }
    if (appState_ != nullptr) {
        // Three signals alter the rows: new stations, new manual addresses and new confirmed
        // targets. The last two leave the stations alone, so they skip the counts and the
        // selection.
        connect(appState_, &ProfinetAppState::stationsChanged, this,
                &ContentViewModel::stationsReplaced);
        // The shown addresses follow the direct Set-IP records and the confirmed targets.
        connect(appState_, &ProfinetAppState::manualIPAddressAssignmentsChanged, this, [this] {
            rebuildSearchTexts();
            refilter();
        });
        connect(appState_, &ProfinetAppState::confirmedTargetByStationIDChanged, this, [this] {
            rebuildSearchTexts();
            refilter();
        });
        connect(appState_, &ProfinetAppState::selectedInterfaceNameChanged, this,
                &ContentViewModel::canOpenDirectConfigurationChanged);
        connect(appState_, &ProfinetAppState::isPerformingActionChanged, this,
                &ContentViewModel::canOpenDirectConfigurationChanged);
    }
    // The ids of the new state become the baseline, so that its first stationsChanged is compared
    // with its own stations and not with those of the state before.
    previousStationIDs_.clear();
    if (appState_ != nullptr) {
        for (const auto& station : appState_->stations()) {
            previousStationIDs_.push_back(QString::fromStdString(station.id));
        }
    }
    // refilter reads what rebuildSearchTexts prepares, so this order matters here and in every
    // handler above.
    rebuildSearchTexts();
    refilter();
    emit appStateChanged();
    emit stationCountsChanged();
    emit canOpenDirectConfigurationChanged();
    // The selection itself is kept, but selectedStation() now looks it up in another state's
    // stations and may give a different result.
    emit selectedStationChanged();
}

void ContentViewModel::setSection(const QString& section) {
    if (!sections.contains(section) || section == section_) {
        return;
    }
    section_ = section;
    emit sectionChanged();
}

void ContentViewModel::setConfigurationMode(const QString& mode) {
    if (!configurationModes.contains(mode) || mode == configurationMode_) {
        return;
    }
    configurationMode_ = mode;
    emit configurationModeChanged();
}

void ContentViewModel::setSearchText(const QString& text) {
    if (text == searchText_) {
        return;
    }
    // Two different texts can give the same query. The text property still has to notify, but the
    // rows would come out the same and are not rebuilt.
    const bool queryChanged = searchQuery(text) != searchQuery(searchText_);
    searchText_ = text;
    emit searchTextChanged();
    if (queryChanged) {
        refilter();
    }
}

void ContentViewModel::setFilter(const QString& filter) {
    if (!filters.contains(filter) || filter == filter_) {
        return;
    }
    filter_ = filter;
    emit filterChanged();
    refilter();
}

void ContentViewModel::setExportError(const QString& message) {
    // Empty text is stored as no error, so clearing an error that is not set emits nothing.
    const auto error = message.isEmpty() ? std::nullopt : std::optional(message);
    if (error == exportError_) {
        return;
    }
    exportError_ = error;
    emit exportErrorChanged();
}

// Resolves the selection on each call instead of storing the result, so it reflects the state's
// stations at that moment. Without a state only the snapshot is left to show.
std::optional<profinet::ProfinetStation> ContentViewModel::selectedStation() const {
    if (appState_ == nullptr) {
        return selectedStationSnapshot_;
    }
    const auto& stations = appState_->stations();
    if (selectedStationID_) {
        const auto id = selectedStationID_->toStdString();
        const auto found = std::find_if(stations.begin(), stations.end(),
                                        [&](const auto& station) { return station.id == id; });
        if (found != stations.end()) {
            return *found;
        }
    }
    // An id that is not in the list and has no snapshot gives no station: there is nothing to
    // recognise the device by.
    if (!selectedStationSnapshot_) {
        return std::nullopt;
    }
    const auto same = std::find_if(stations.begin(), stations.end(), [&](const auto& station) {
        return isSameStation(station, *selectedStationSnapshot_);
    });
    // A device that has left the list keeps its last known data on show.
    return same != stations.end() ? *same : *selectedStationSnapshot_;
}

StationRecord ContentViewModel::selectedStationRecord() const {
    const auto station = selectedStation();
    return station ? StationRecord(*station) : StationRecord();
}

QVariantList ContentViewModel::selectedStationProductIdentityFacts() const {
    const auto station = selectedStation();
    return station ? deviceProductIdentityFactList(*station) : QVariantList();
}

void ContentViewModel::selectStation(const QString& stationID) {
    if (stationID.isEmpty()) {
        return;
    }
    // Stays empty when the id is not among the current stations; the selection then consists of
    // the id alone, and an earlier snapshot is dropped with it.
    std::optional<profinet::ProfinetStation> snapshot;
    if (appState_ != nullptr) {
        const auto id = stationID.toStdString();
        const auto& stations = appState_->stations();
        const auto found = std::find_if(stations.begin(), stations.end(),
                                        [&](const auto& station) { return station.id == id; });
        if (found != stations.end()) {
            snapshot = *found;
        }
    }
    setSelection(stationID, std::move(snapshot));
    // Every write resets the mode, also for the station already selected.
    if (configurationMode_ != "ip") {
        configurationMode_ = "ip";
        emit configurationModeChanged();
    }
}

void ContentViewModel::showStationDetails(const QString& stationID) {
    if (stationID.isEmpty()) {
        return;
    }
    // Only the id: the editor keeps the mode the user left it in.
    if (stationID != selectedStationID_) {
        selectedStationID_ = stationID;
        emit selectedStationIDChanged();
        emit selectedStationChanged();
    }
    setSection(QStringLiteral("devices"));
}

void ContentViewModel::openStationEditor(const profinet::ProfinetStation& station,
                                         const QString& configurationMode) {
    setSelection(QString::fromStdString(station.id), station);
    // An unknown mode is ignored by the setter, so the editor then keeps the mode it had.
    setConfigurationMode(configurationMode);
    setSection(QStringLiteral("devices"));
}

void ContentViewModel::clearAndRestart() {
    // The selection goes first: with no snapshot left, station changes caused by the restart find
    // no device to follow.
    setSelection(std::nullopt, std::nullopt);
    setSearchText(QString());
    if (appState_ != nullptr) {
        appState_->clearAndRestartDiscovery();
    }
}

QString ContentViewModel::visibleStationCountText() const {
    return QStringLiteral("%1 sichtbare Geräte").arg(visibleStationCount());
}

int ContentViewModel::stationCount() const {
    return appState_ != nullptr ? static_cast<int>(appState_->stations().size()) : 0;
}

int ContentViewModel::confirmedStationCount() const {
    if (appState_ == nullptr) {
        return 0;
    }
    const auto& stations = appState_->stations();
    return static_cast<int>(std::count_if(stations.begin(), stations.end(), [](const auto& station) {
        return station.isConfigurationTargetVerified();
    }));
}

// Derived from the other two counts so that the three always add up: 12 stations with 5 verified
// give 7 unresolved, and without a state 0 - 0 gives 0.
int ContentViewModel::unresolvedStationCount() const {
    return stationCount() - confirmedStationCount();
}

bool ContentViewModel::canOpenDirectConfiguration() const {
    return appState_ != nullptr && !appState_->selectedInterfaceName().isEmpty() &&
           !appState_->isPerformingAction();
}

// With a state, its manualIPAddress alone decides; the station's own primary address is read here
// only when there is no state. No address is passed on as nullopt, not as empty text.
std::optional<QString>
ContentViewModel::displayedIPAddress(const profinet::ProfinetStation& station) const {
    const auto address =
        appState_ != nullptr ? appState_->manualIPAddress(station) : station.primaryIPAddress();
    if (!address) {
        return std::nullopt;
    }
    return QString::fromStdString(*address);
}

void ContentViewModel::windowClosed() {
    if (appState_ != nullptr) {
        appState_->stopDiscovery(true);
    }
}

// Rows are renewed before the selection is reconciled, so whoever reacts to a selection signal
// already finds the new list.
void ContentViewModel::stationsReplaced() {
    rebuildSearchTexts();
    refilter();
    emit stationCountsChanged();
    // The selection is reconciled only when the ordered ids changed.
    std::vector<QString> ids;
    if (appState_ != nullptr) {
        ids.reserve(appState_->stations().size());
        for (const auto& station : appState_->stations()) {
            ids.push_back(QString::fromStdString(station.id));
        }
    }
    // The comparison includes the order: the same ids in another sequence also lead to a
    // reconciliation.
    if (ids != previousStationIDs_) {
        previousStationIDs_ = std::move(ids);
        reconcileSelection();
    } else {
        // Same stations, new data: the detail pane shows the current data.
        emit selectedStationChanged();
    }
}

// Entry i belongs to station i of the state, and refilter stores these positions. The entries are
// therefore built in the state's order and none is skipped. The filter flags are copied here too,
// so a station whose verification changes needs a rebuild before refilter can see it.
void ContentViewModel::rebuildSearchTexts() {
    prepared_.clear();
    if (appState_ == nullptr) {
        return;
    }
    prepared_.reserve(appState_->stations().size());
    for (const auto& station : appState_->stations()) {
        // Worked out once and used for both the search texts and the row, so a search finds the
        // address that is shown.
        const auto address = displayedIPAddress(station);
        prepared_.push_back({searchableTexts(station, address),
                             StationListRow::make(station, address), station.isSiemensOrProfinet(),
                             station.isConfigurationTargetVerified()});
    }
}

std::vector<profinet::ProfinetStation> ContentViewModel::filteredStations() const {
    std::vector<profinet::ProfinetStation> stations;
    if (appState_ == nullptr) {
        return stations;
    }
    const auto& all = appState_->stations();
    for (const auto index : filteredIndices_) {
        // The indices date from the last refilter. If the state's list has become shorter since
        // then, the check keeps the access within bounds.
        if (index < all.size()) {
            stations.push_back(all[index]);
        }
    }
    return stations;
}

void ContentViewModel::refilter() {
    std::vector<std::size_t> indices;
    std::vector<StationListRow> rows;
    // A filter text that does not convert lets all stations through instead of hiding them.
    const auto filter = stationFilterFromString(filter_).value_or(StationFilter::all);
    const auto query = searchQuery(searchText_);
    for (std::size_t index = 0; index < prepared_.size(); ++index) {
        const auto& station = prepared_[index];
        if (!passesFilter(station.isSiemensOrProfinet, station.isVerified, filter) ||
            !matchesSearch(station.searchTexts, query)) {
            continue;
        }
        indices.push_back(index);
        rows.push_back(station.row);
    }
    // The signal serves the visible count and its text. Going from indices {0, 2} to {1, 3} keeps
    // the count at 2 and emits nothing; the new rows reach the view through setRows.
    const bool countChanged = indices.size() != filteredIndices_.size();
    filteredIndices_ = std::move(indices);
    stationModel_->setRows(std::move(rows));
    if (countChanged) {
        emit filteredStationsChanged();
    }
}

// Keeps id and snapshot up to date after the ordered ids changed, trying the id first and then
// adapter and MAC. Each path ends in selectedStationChanged, either directly or through
// setSelection.
void ContentViewModel::reconcileSelection() {
    if (!selectedStationSnapshot_ || appState_ == nullptr) {
        emit selectedStationChanged();
        return;
    }
    const auto& stations = appState_->stations();
    if (selectedStationID_) {
        const auto id = selectedStationID_->toStdString();
        const auto found = std::find_if(stations.begin(), stations.end(),
                                        [&](const auto& station) { return station.id == id; });
        if (found != stations.end()) {
            // Stores the current data as the new snapshot, so a later match by MAC works with the
            // addresses last seen.
            setSelection(selectedStationID_, *found);
            return;
        }
    }
    const auto same = std::find_if(stations.begin(), stations.end(), [&](const auto& station) {
        return isSameStation(station, *selectedStationSnapshot_);
    });
    if (same != stations.end()) {
        // The device is back under another id: the selection takes over that id, and the list and
        // the detail pane stay on the same device.
        setSelection(QString::fromStdString(same->id), *same);
        return;
    }
    // No match: id and snapshot stay as they are, so the device is picked up again if it returns
    // in a later station list.
    emit selectedStationChanged();
}

void ContentViewModel::saveData(const QByteArray& data, const QString& fileName,
                                const QString& contentType) {
    // A cancelled dialog and a missing chooser both give an empty path and end here without
    // touching the export error.
    const QString path = chooseSaveLocation ? chooseSaveLocation(fileName, contentType) : QString();
    if (path.isEmpty()) {
        return;
    }
    // QSaveFile writes beside the target and renames over it: an earlier file is either fully
    // replaced or left as it was. Unbuffered, so that a disk filling up fails the write itself:
    // a buffered QSaveFile flushes in commit() and renames a truncated file over the earlier one
    // without reporting the short write.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        // Leaving before commit() discards the temporary file, here and in the write loop below.
        setExportError(file.errorString());
        return;
    }
    // A short write says nothing of its cause; writing the rest again fails with the system's
    // reason (disk full, file too large), which the user is shown.
    qint64 written = 0;
    // Continues where the last write stopped: if 4 of 10 bytes were taken, the next call offers
    // the remaining 6. Empty data skips the loop and commits an empty file.
    while (written < data.size()) {
        const qint64 count = file.write(data.constData() + written, data.size() - written);
        // Zero counts as failure as well; otherwise a device that takes no bytes would keep the
        // loop running forever.
        if (count <= 0) {
            setExportError(file.errorString());
            return;
        }
        written += count;
    }
    if (!file.commit()) {
        setExportError(file.errorString());
    }
}

// Both members are written before any signal goes out, so a handler never sees the new id with the
// old snapshot. The second signal is sent even for an unchanged id, because the snapshot may carry
// new data.
void ContentViewModel::setSelection(std::optional<QString> stationID,
                                    std::optional<profinet::ProfinetStation> snapshot) {
    const bool idChanged = stationID != selectedStationID_;
    selectedStationID_ = std::move(stationID);
    selectedStationSnapshot_ = std::move(snapshot);
    if (idChanged) {
        emit selectedStationIDChanged();
    }
    emit selectedStationChanged();
}

} // namespace quillmont
