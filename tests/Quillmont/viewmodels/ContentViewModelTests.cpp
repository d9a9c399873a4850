// The main window's rules: which stations the list shows (filter and search), the network
// status counts, the devices workspace's widths, the selection that follows the same device,
// clear-and-restart and the direct configuration button.

#include "Quillmont/viewmodels/ViewModelTestSupport.hpp"
#include "viewmodels/ContentViewModel.hpp"

#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace quillmont;
using namespace quillmont::testing;

namespace {

/// A Siemens PLC (verified), a verified device of another vendor, an unverified Siemens device
/// seen by LLDP with two ports, and an unverified unknown device seen by ARP only.
std::vector<profinet::ProfinetStation> plant() {
    // The order plc, drive, switch, unknown is part of the contract: the expected lists name ids
    // in this order, and tests that change a station pick it by position, stations[1] for the
    // drive and stations[2] for the switch.
    auto plc = station("plc", "00:1b:1b:00:00:01", "plc-1");
    plc.vendorName = "Siemens AG";
    plc.deviceType = "S7-1500";
    plc.orderNumber = "6ES7 512-1DK01-0AB0";
    plc.serialNumber = "S C-X4U421302017";
    plc.displayName = "Anzeige nur";

    auto drive = station("drive", "00:0f:69:00:00:02", "drive-7");
    drive.vendorName = "SEW-Eurodrive";
    drive.firmwareVersion = "V3.1";

    // Passing no MAC is what sets this station and "unknown" apart from the first two: the
    // "configured" filter leaves them out, and "unresolved" lists just these two.
    auto switchStation = station("switch", std::nullopt);
    switchStation.vendorName = "Siemens";
    // The MACs differ only in their last digit. The rekeying test later keeps just the second
    // port, so one shared port MAC has to be enough to recognise the device.
    switchStation.ports = {port("ac:64:17:00:00:01"), port("ac:64:17:00:00:02")};
    switchStation.ports[0].systemName = "scalance-x208";
    switchStation.ports[0].portID = "port-003";
    // This address sits on the second port while the system name and port ID sit on the first, so
    // the search rows pass only if the search looks beyond the first port.
    switchStation.ports[1].managementAddress = "10.0.0.5";

    auto unknown = station("unknown", std::nullopt);
    // One observation feeds two opposite rows: its IPv4 address must be found by the search, its
    // MAC must not.
    unknown.observations = {observation("52:54:00:00:00:09", "192.168.0.99")};
    unknown.displayName = "versteckt";
    return {plc, drive, switchStation, unknown};
}

// Keeps the order of the stations, so comparing the result with a list checks the sorting as well
// as the membership.
QStringList ids(const std::vector<profinet::ProfinetStation>& stations) {
    QStringList result;
    for (const auto& value : stations) {
        result.append(QString::fromStdString(value.id));
    }
    return result;
}

} // namespace

class ContentViewModelTests : public QObject {
    Q_OBJECT

private slots:
    void filterAndSearch_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("shown");

        // The drive passes although its vendor is not Siemens, because it is verified; the switch
        // passes by its vendor although it is unverified. Only "unknown" meets neither condition.
        QTest::newRow("default filter: Siemens and PROFINET")
            << "siemensAndProfinet" << "" << QStringList{"plc", "drive", "switch"};
        QTest::newRow("all") << "all" << "" << QStringList{"plc", "drive", "switch", "unknown"};
        QTest::newRow("DCP confirmed") << "configured" << "" << QStringList{"plc", "drive"};
        QTest::newRow("unresolved") << "unresolved" << "" << QStringList{"switch", "unknown"};
        QTest::newRow("blank query shows the filter's stations")
            << "all" << "  \n\t " << QStringList{"plc", "drive", "switch", "unknown"};
        // The port MAC is stored as "ac:64:17:00:00:01", so this matches only once the outer
        // spaces are trimmed and case is ignored.
        QTest::newRow("port MAC, other case, spaces around")
            << "all" << "  AC:64  " << QStringList{"switch"};
        QTest::newRow("display name is not searched") << "all" << "versteckt" << QStringList{};
        QTest::newRow("observation MAC is not searched") << "all" << "52:54" << QStringList{};
        QTest::newRow("shown IPv4 address") << "all" << "192.168.0.99" << QStringList{"unknown"};
        QTest::newRow("station name") << "all" << "PLC-1" << QStringList{"plc"};
        // The space inside the query has to survive the trimming, since it is part of the stored
        // "6ES7 512-1DK01-0AB0".
        QTest::newRow("order number") << "all" << "6es7 512" << QStringList{"plc"};
        // Matches in the middle of "S C-X4U421302017": the search looks for a substring, not a
        // prefix.
        QTest::newRow("serial number") << "all" << "x4u42" << QStringList{"plc"};
        QTest::newRow("firmware") << "all" << "v3.1" << QStringList{"drive"};
        QTest::newRow("vendor") << "all" << "eurodrive" << QStringList{"drive"};
        QTest::newRow("device type") << "all" << "s7-1500" << QStringList{"plc"};
        QTest::newRow("identity MAC") << "all" << "00:0F:69" << QStringList{"drive"};
        QTest::newRow("LLDP system name") << "all" << "scalance" << QStringList{"switch"};
        QTest::newRow("port ID") << "all" << "port-003" << QStringList{"switch"};
        QTest::newRow("management address") << "all" << "10.0.0.5" << QStringList{"switch"};
        // By vendor, "siemens" alone would find plc and switch. "configured" alone gives plc and
        // drive, so only plc satisfies both.
        QTest::newRow("filter and search together")
            << "configured" << "siemens" << QStringList{"plc"};
    }
    void filterAndSearch() {
        QFETCH(QString, filter);
        QFETCH(QString, search);
        QFETCH(QStringList, shown);
        // Declared before the view model in these tests, so it is destroyed after it and the raw
        // pointer given to setAppState stays valid for the view model's whole life.
        ScriptedAppState state;
        state.setStations(plant());
        ContentViewModel content;
        content.setAppState(&state);
        content.setFilter(filter);
        content.setSearchText(search);
        // The station list, the row model and the count text are three views of the same result,
        // and each row of the table checks that they agree.
        QCOMPARE(ids(content.filteredStations()), shown);
        QCOMPARE(content.stationModel()->count(), shown.size());
        QCOMPARE(content.visibleStationCountText(),
                 QString("%1 sichtbare Geräte").arg(shown.size()));
    }

    void unknownFilterChangesNothing() {
        ContentViewModel content;
        content.setFilter("configured");
        // "siemens" is not a filter key, although it is part of one. The setter must keep the
        // previous value rather than fall back to the default filter.
        content.setFilter("siemens");
        QCOMPARE(content.filter(), QString("configured"));
    }

    void countsCoverAllStationsWhateverTheFilter() {
        ScriptedAppState state;
        ContentViewModel content;
        content.setAppState(&state);
        QCOMPARE(content.stationCount(), 0);
        QCOMPARE(content.confirmedStationCount(), 0);
        QCOMPARE(content.unresolvedStationCount(), 0);
        QCOMPARE(content.visibleStationCountText(), QString("0 sichtbare Geräte"));

        // Created after the state is attached, so it records only what the stations, filter and
        // search below cause.
        QSignalSpy counts(&content, &ContentViewModel::stationCountsChanged);
        state.setStations(plant());
        content.setFilter("configured");
        content.setSearchText("plc");
        // Only a lower bound: one change of the station list may emit the signal more than once.
        QVERIFY(counts.count() >= 1);
        // The plant has 4 stations: plc and drive are confirmed, switch and unknown are not.
        // Filter and search narrow only the visible count, where "configured" leaves plc and drive
        // and "plc" then leaves one.
        QCOMPARE(content.stationCount(), 4);
        QCOMPARE(content.confirmedStationCount(), 2);
        QCOMPARE(content.unresolvedStationCount(), 2);
        QCOMPARE(content.visibleStationCount(), 1);
    }

    void devicesWorkspaceWidths_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("list");
        QTest::addColumn<double>("detail");
        // List and details add up to one less than the width: 599 + 400 = 999 here, 939 + 560 =
        // 1499 in the next row and 560 + 339 = 899 in the third.
        QTest::newRow("1000") << 1000.0 << 599.0 << 400.0;
        QTest::newRow("1500") << 1500.0 << 939.0 << 560.0;
        QTest::newRow("900: the list keeps 560") << 900.0 << 560.0 << 339.0;
        // The list holds its 560 even though that is wider than the workspace, and the detail
        // width stops at 0 instead of going negative.
        QTest::newRow("500: no room for details") << 500.0 << 560.0 << 0.0;
    }
    void devicesWorkspaceWidths() {
        QFETCH(double, width);
        QFETCH(double, list);
        QFETCH(double, detail);
        // No state is attached: the widths follow from the argument alone, so they can be computed
        // before any station exists.
        const ContentViewModel content;
        QCOMPARE(content.devicesListWidth(width), list);
        QCOMPARE(content.devicesDetailWidth(width), detail);
    }

    void selectionStaysWhileFilterOrSearchHidesIt() {
        ScriptedAppState state;
        state.setStations(plant());
        ContentViewModel content;
        content.setAppState(&state);
        content.selectStation("plc");
        content.setSearchText("drive");
        // Confirms that the search really hides the row. Without this check, the following ones
        // would pass even if the station were still listed.
        QCOMPARE(content.stationModel()->indexOfStation("plc"), -1);
        QCOMPARE(content.selectedStationID(), QString("plc"));
        QVERIFY(content.selectedStationRecord().isValid());
        QCOMPARE(content.selectedStationRecord().stationName(), QString("plc-1"));
    }

    void selectionFollowsARekeyedStationOnTheSameAdapter() {
        ScriptedAppState state;
        state.setStations(plant());
        ContentViewModel content;
        content.setAppState(&state);
        content.selectStation("switch");
        // Set up after the selection, so the count below covers only the id change caused by the
        // new station list.
        QSignalSpy idChanges(&content, &ContentViewModel::selectedStationIDChanged);

        auto stations = plant();
        stations[2].id = "switch-merged";
        // The id is new and the first port is gone, so the second port's MAC is the only link back
        // to the selected station.
        stations[2].ports = {port("ac:64:17:00:00:02")};
        state.setStations(stations);
        QCOMPARE(content.selectedStationID(), QString("switch-merged"));
        // The selection moves straight to the new id. An intermediate clearing would show up here
        // as a second change.
        QCOMPARE(idChanges.count(), 1);

        // On another adapter the same MAC is another device: the selection keeps its snapshot.
        stations[2].id = "switch-elsewhere";
        stations[2].interfaceName = "eth2";
        state.setStations(stations);
        QCOMPARE(content.selectedStationID(), QString("switch-merged"));
        QVERIFY(content.hasSelectedStation());
        // The snapshot is the one taken after the merge, with the adapter the station had then.
        // The entry from "eth2" must not overwrite it.
        QCOMPARE(content.selectedStation()->interfaceName, std::string("eth1"));
    }

    void aVanishedSelectionIsShownFromItsSnapshotUntilClearAndRestart() {
        ScriptedAppState state;
        state.setStations(plant());
        ContentViewModel content;
        content.setAppState(&state);
        content.setFilter("all");
        content.selectStation("unknown");
        // Removes the station altogether, so the record read below can come only from the copy the
        // view model keeps.
        state.setStations({});
        QVERIFY(content.hasSelectedStation());
        QCOMPARE(content.selectedStationRecord().id(), QString("unknown"));

        content.setSearchText("plc");
        // Drops the selection with its snapshot and the search text, but keeps the filter, which
        // is why "all" was set instead of leaving the default.
        content.clearAndRestart();
        QVERIFY(!content.hasSelectedStation());
        QCOMPARE(content.selectedStationID(), QString());
        QCOMPARE(content.searchText(), QString());
        QCOMPARE(content.filter(), QString("all"));
    }

    void clearAndRestartOnAStateWithoutAServiceEndsCleanly() {
        // Held on the heap so that the test decides when it dies. The view model keeps only a raw
        // pointer, so it is detached with setAppState(nullptr) before the state is destroyed.
        auto state = std::make_unique<ScriptedAppState>();
        state->setSelectedInterfaceName("eth1");
        state->setStations(plant());
        ContentViewModel content;
        content.setAppState(state.get());
        content.selectStation("plc");
        content.clearAndRestart();
        QVERIFY(!content.hasSelectedStation());
        content.setAppState(nullptr);
        state.reset();
    }

    void choosingARowAlwaysResetsTheEditorMode() {
        ScriptedAppState state;
        state.setStations(plant());
        ContentViewModel content;
        content.setAppState(&state);
        content.selectStation("plc");
        content.setConfigurationMode("name");
        // The id is already selected, so nothing about the selection changes. The mode still
        // returns to "ip", which means the reset must not hang on a change of id.
        content.selectStation("plc");
        QCOMPARE(content.configurationMode(), QString("ip"));
        content.setConfigurationMode("name");
        // An empty id is not a choice of row: it neither clears the selection nor resets the mode.
        content.selectStation(QString());
        QCOMPARE(content.configurationMode(), QString("name"));
        QCOMPARE(content.selectedStationID(), QString("plc"));
    }

    void directConfigurationNeedsAnAdapterAndNoRunningAction() {
        ScriptedAppState state;
        ContentViewModel content;
        content.setAppState(&state);
        QVERIFY(!content.canOpenDirectConfiguration());
        QSignalSpy changes(&content, &ContentViewModel::canOpenDirectConfigurationChanged);
        state.setSelectedInterfaceName("eth1");
        QVERIFY(content.canOpenDirectConfiguration());
        state.setIsPerformingAction(true);
        QVERIFY(!content.canOpenDirectConfiguration());
        // One change when the adapter makes the button available and one when the running action
        // takes it away again.
        QCOMPARE(changes.count(), 2);
    }

    void listRowsUpdateInPlaceWhenDiscoveryRefreshesTheSameStations() {
        ScriptedAppState state;
        state.setStations(plant());
        ContentViewModel content;
        content.setAppState(&state);
        QSignalSpy resets(content.stationModel(), &QAbstractItemModel::modelReset);
        // The same ids in the same order with new contents: the model must report changed rows. A
        // reset would make a QML view rebuild its delegates and could lose its scroll position.
        auto stations = plant();
        stations[1].firmwareVersion = "V3.2";
        stations[1].interfaceIdentity->stationName = "drive-8";
        state.setStations(stations);
        QCOMPARE(resets.count(), 0);
        const auto model = content.stationModel();
        // Row 1 is the drive, because the default filter lists plc, drive and switch. Its new name
        // was set on the interface identity, which is where this role reads it.
        QCOMPARE(model->data(model->index(1), StationListModel::StationNameRole).toString(),
                 QString("drive-8"));
    }
};

// Runs with a QCoreApplication and no GUI, so the tests need no display. The generated moc file is
// included after it because the Q_OBJECT class lives in this source file.
QTEST_GUILESS_MAIN(ContentViewModelTests)
#include "ContentViewModelTests.moc"
