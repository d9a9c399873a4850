#pragma once

#include "state/ProfinetAppState.hpp"
#include "station/ProfinetStation.hpp"
#include "viewmodels/StationFilter.hpp"
#include "viewmodels/StationListModel.hpp"
#include "viewmodels/StationRecord.hpp"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace quillmont {


/// The main window's own state: the shown section, the station selection that follows the same
/// device while discovery replaces the stations, the editor mode shared with the detail pane,
/// filter and search of the station list, and the one export error. Nothing of it is saved.
/// The views of the window's sections (detail pane, topology workspace, diagnostics) read and
/// set it through this object.
class ContentViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillmont::ProfinetAppState* appState READ appState WRITE setAppState NOTIFY
                   appStateChanged)
    /// "devices", "topology" or "diagnostics".
    Q_PROPERTY(QString section READ section WRITE setSection NOTIFY sectionChanged)
    /// The selected station's id; empty for none.
    Q_PROPERTY(QString selectedStationID READ selectedStationID NOTIFY selectedStationIDChanged)
    /// Whether a station is shown in the detail pane (present, followed or gone).
    Q_PROPERTY(bool hasSelectedStation READ hasSelectedStation NOTIFY selectedStationChanged)
    /// The station the detail pane shows (isValid false for none).
    Q_PROPERTY(quillmont::StationRecord selectedStationRecord READ selectedStationRecord NOTIFY
                   selectedStationChanged)
    /// The shown station's product identity facts (order number, serial number, versions).
    Q_PROPERTY(QVariantList selectedStationProductIdentityFacts READ
                   selectedStationProductIdentityFacts NOTIFY selectedStationChanged)
    /// "ip" or "name".
    Q_PROPERTY(QString configurationMode READ configurationMode WRITE setConfigurationMode NOTIFY
                   configurationModeChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    /// "siemensAndProfinet", "all", "configured" or "unresolved".
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    /// The message of the last failed export or reference load; empty for none.
    Q_PROPERTY(QString exportError READ exportError WRITE setExportError NOTIFY exportErrorChanged)
    /// The station list's rows: the stations that pass filter and search, in the state's order.
    Q_PROPERTY(quillmont::StationListModel* stationModel READ stationModel CONSTANT)
    Q_PROPERTY(int visibleStationCount READ visibleStationCount NOTIFY filteredStationsChanged)
    /// "<n> sichtbare Geräte".
    Q_PROPERTY(QString visibleStationCountText READ visibleStationCountText NOTIFY
                   filteredStationsChanged)
    /// The sidebar's network status, over all stations whatever filter and search hold.
    Q_PROPERTY(int stationCount READ stationCount NOTIFY stationCountsChanged)
    Q_PROPERTY(int confirmedStationCount READ confirmedStationCount NOTIFY stationCountsChanged)
    Q_PROPERTY(int unresolvedStationCount READ unresolvedStationCount NOTIFY stationCountsChanged)
    /// "Per MAC konfigurieren…": an adapter is chosen and no device action runs.
    Q_PROPERTY(bool canOpenDirectConfiguration READ canOpenDirectConfiguration NOTIFY
                   canOpenDirectConfigurationChanged)

public:
    explicit ContentViewModel(QObject* parent = nullptr);

    ProfinetAppState* appState() const { return appState_; }
    void setAppState(ProfinetAppState* state);

    QString section() const { return section_; }
    /// An unknown raw value changes nothing.
    void setSection(const QString& section);
    QString selectedStationID() const { return selectedStationID_.value_or(QString()); }
    QString configurationMode() const { return configurationMode_; }
    /// An unknown raw value changes nothing.
    void setConfigurationMode(const QString& mode);
    QString searchText() const { return searchText_; }
    void setSearchText(const QString& text);
    QString filter() const { return filter_; }
    /// An unknown raw value changes nothing.
    void setFilter(const QString& filter);
    QString exportError() const { return exportError_.value_or(QString()); }
    /// Empty text clears the error.
    void setExportError(const QString& message);

    StationListModel* stationModel() const { return stationModel_; }
    /// The stations that pass filter and search, in the order of the state's stations.
    std::vector<profinet::ProfinetStation> filteredStations() const;
    int visibleStationCount() const { return static_cast<int>(filteredIndices_.size()); }
    QString visibleStationCountText() const;
    int stationCount() const;
    int confirmedStationCount() const;
    int unresolvedStationCount() const;
    bool canOpenDirectConfiguration() const;

    /// The IPv4 text the list shows and searches for a station: the address written by a
    /// direct Set-IP that discovery has not reported yet, else the station's own.
    std::optional<QString> displayedIPAddress(const profinet::ProfinetStation& station) const;

    /// The devices workspace's list pane width for an area `width` wide.
    Q_INVOKABLE double devicesListWidth(double width) const {
        return devicesWorkspaceWidths(width).list;
    }
    /// The devices workspace's detail pane width for an area `width` wide.
    Q_INVOKABLE double devicesDetailWidth(double width) const {
        return devicesWorkspaceWidths(width).detail;
    }

    /// The main window closes: discovery stops (and says so).
    Q_INVOKABLE void windowClosed();

    /// The station the detail pane shows: the selected id's current data, else the first
    /// station that is the same device as the snapshot, else the snapshot itself.
    std::optional<profinet::ProfinetStation> selectedStation() const;
    bool hasSelectedStation() const { return selectedStation().has_value(); }
    StationRecord selectedStationRecord() const;
    QVariantList selectedStationProductIdentityFacts() const;

    /// The list's selection write: selects the station with this id (empty is ignored) and
    /// resets the editor mode to "ip", also when the same station is chosen again.
    Q_INVOKABLE void selectStation(const QString& stationID);
    /// A topology card's "Details anzeigen": selects the station id alone (the snapshot and the
    /// editor mode keep their values), then shows the devices section.
    Q_INVOKABLE void showStationDetails(const QString& stationID);
    /// A topology card's set-IP or set-name action: selects the station with `station` as its
    /// snapshot, sets the editor mode, then shows the devices section.
    void openStationEditor(const profinet::ProfinetStation& station,
                           const QString& configurationMode);
    /// Clears selection and search, then clears and restarts discovery.
    Q_INVOKABLE void clearAndRestart();

    /// Asks where to save (proposing `fileName`, allowing `contentType` files only) and writes
    /// `data` there atomically; a failed write becomes `exportError`. The bytes are computed by
    /// the caller before the dialog opens.
    Q_INVOKABLE void saveData(const QByteArray& data, const QString& fileName,
                              const QString& contentType);

    /// The save dialog: returns the chosen path, or empty when cancelled. Qt Widgets' file dialog
    /// by default; tests replace it.
    std::function<QString(const QString& fileName, const QString& contentType)> chooseSaveLocation;

signals:
    void appStateChanged();
    void sectionChanged();
    void selectedStationIDChanged();
    void selectedStationChanged();
    void configurationModeChanged();
    void searchTextChanged();
    void filterChanged();
    void exportErrorChanged();
    void filteredStationsChanged();
    void stationCountsChanged();
    void canOpenDirectConfigurationChanged();

private:
    /// Runs when the state's stations change: keeps the selection on the same device.
    void reconcileSelection();
    /// The state's stations changed: new search texts, counts and rows.
    void stationsReplaced();
    /// Filter, search or shown addresses changed: new rows.
    void refilter();
    void rebuildSearchTexts();
    void setSelection(std::optional<QString> stationID,
                      std::optional<profinet::ProfinetStation> snapshot);

    ProfinetAppState* appState_ = nullptr;
    QString section_ = "devices";
    std::optional<QString> selectedStationID_;
    std::optional<profinet::ProfinetStation> selectedStationSnapshot_;
    QString configurationMode_ = "ip";
    QString searchText_;
    QString filter_ = "siemensAndProfinet";
    std::optional<QString> exportError_;
    StationListModel* stationModel_ = nullptr;
    /// What is prepared once per station list, per station in the state's order: the
    /// lower-cased texts the search looks in, the row the list shows and the filters it passes,
    /// so that a keystroke only compares texts.
    struct PreparedStation {
        QStringList searchTexts;
        StationListRow row;
        bool isSiemensOrProfinet = false;
        bool isVerified = false;
    };
    std::vector<PreparedStation> prepared_;
    /// Indices into the state's stations of those that pass filter and search.
    std::vector<std::size_t> filteredIndices_;
    std::vector<QString> previousStationIDs_;
};

} // namespace quillmont
