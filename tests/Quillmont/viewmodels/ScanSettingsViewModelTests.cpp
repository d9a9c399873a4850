// The scan settings window's rules: it opens on the settings in effect, edits a working copy,
// shows the first error of "Übernehmen" in its one error line and changes nothing in the
// application until an apply succeeds.

#include "state/ProfinetAppState.hpp"
#include "viewmodels/ScanSettingsViewModel.hpp"

#include <QSettings>
#include <QSignalSpy>
#include <QtTest/QtTest>

using profinet::ProfinetScanSettings;
using quillmont::ProfinetAppState;
using quillmont::ScanSettingsViewModel;

namespace {

// The tail shared by all VLAN errors. The full message is a prefix, the offending part of the
// input and this hint.
const QString vlanHint = QStringLiteral(". Erlaubt sind IDs, Bereiche wie 10-20 oder ‚all‘.");
const QString subnetHint = QStringLiteral(". Verwende CIDR-Schreibweise, z. B. 192.168.10.0/24.");

/// A window over a state whose settings in effect are `settings`.
struct Window {
    // Declared before the window, which is given a pointer to it: members are destroyed in reverse
    // order, so the state outlives the window.
    ProfinetAppState state;
    ScanSettingsViewModel window;

    // The settings are saved before the window gets the state, because the window fills its
    // working copy from what is in effect when the state is set.
    explicit Window(const ProfinetScanSettings& settings = ProfinetScanSettings::standard()) {
        state.saveScanSettings(settings);
        window.setAppState(&state);
    }

    // Rows are addressed by id and not by index, so callers look the id up again after each change
    // to the list. The index must exist, since at() checks it only by assertion.
    QString rowID(int row) const {
        return window.subnets()->rows().at(row).id.toString(QUuid::WithoutBraces);
    }
    // A new row is appended at the end, so count() - 1 finds the one just added. An empty text
    // leaves an empty row behind.
    void typeRows(const QStringList& texts) {
        for (const auto& text : texts) {
            window.addSubnet();
            window.setSubnetText(rowID(window.subnets()->count() - 1), text);
        }
    }
};

} // namespace

class ScanSettingsViewModelTests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and every data row. Without it, settings
    // persisted by one test would still be there for the next.
    void init() { QSettings().remove(ProfinetAppState::scanSettingsKey); }

    void opensOnTheSettingsInEffect() {
        ProfinetScanSettings settings;
        // Deliberately unsorted, as are the subnets: the window lists both in ascending order.
        settings.taggedVLANIDs = {30, 10, 20};
        settings.routedSubnets = {"192.168.1.0/24", "10.0.0.0/24"};
        settings.macCandidateWindow = 7;
        settings.dcpDestination = profinet::ProfinetDCPScanDestination::multicast;
        Window window(settings);
        QCOMPARE(window.window.vlanText(), QString("10, 20, 30"));
        QCOMPARE(window.window.subnets()->column("cidr"),
                 (QStringList{"10.0.0.0/24", "192.168.1.0/24"}));
        QCOMPARE(window.window.macCandidateWindowText(), QString("±7"));
        QCOMPARE(window.window.dcpDestination(), QString("multicast"));
        // The index follows the order of the destination choices: broadcast 0, multicast 1, both
        // 2.
        QCOMPARE(window.window.dcpDestinationIndex(), 1);
        QVERIFY(window.window.validationError().isEmpty());

        // "all" is listed ID by ID.
        settings.taggedVLANIDs.clear();
        // 1 to 4094 are the IDs the window accepts. The full set is not shortened to "all" or
        // "1-4094" in the text field.
        for (uint16_t id = 1; id <= 4094; ++id) {
            settings.taggedVLANIDs.push_back(id);
        }
        Window all(settings);
        QVERIFY(all.window.vlanText().startsWith("1, 2, 3, "));
        QVERIFY(all.window.vlanText().endsWith(", 4093, 4094"));
    }

    void valueTextsAndChoices() {
        // No settings are passed, so the texts below are those of the standard settings.
        Window window;
        QCOMPARE(window.window.macCandidateWindowText(), QString("±12"));
        QCOMPARE(window.window.routedTimeoutText(), QString("500ms"));
        QCOMPARE(window.window.routedMaximumHostsText(), QString("1024"));
        QCOMPARE(window.window.routedConcurrencyText(), QString("32"));
        QStringList texts;
        for (const auto& choice : window.window.destinationChoices()) {
            texts.append(choice.toMap().value("text").toString());
        }
        QCOMPARE(texts, (QStringList{"Broadcast", "PROFINET-Multicast",
                                     "Broadcast und Multicast (Standard)"}));
    }

    void steppersStayInTheirRanges_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("expected");
        // The window and the concurrency move by 1, the timeout by 100 and the hosts by 128. A
        // step past a limit lands on the limit: 65500 + 128 = 65628 becomes 65536, and 100 - 128 =
        // -28 becomes 1.
        QTest::newRow("window up") << "window" << 12 << 1 << 13;
        QTest::newRow("window at the top") << "window" << 64 << 1 << 64;
        QTest::newRow("window at the bottom") << "window" << 0 << -1 << 0;
        QTest::newRow("timeout up") << "timeout" << 500 << 1 << 600;
        QTest::newRow("timeout at the top") << "timeout" << 5000 << 1 << 5000;
        QTest::newRow("timeout at the bottom") << "timeout" << 100 << -1 << 100;
        QTest::newRow("hosts up") << "hosts" << 1024 << 1 << 1152;
        QTest::newRow("hosts near the top") << "hosts" << 65500 << 1 << 65536;
        QTest::newRow("hosts near the bottom") << "hosts" << 100 << -1 << 1;
        QTest::newRow("concurrency down") << "concurrency" << 32 << -1 << 31;
        QTest::newRow("concurrency at the top") << "concurrency" << 128 << 1 << 128;
    }
    void steppersStayInTheirRanges() {
        QFETCH(QString, field);
        QFETCH(int, start);
        QFETCH(int, direction);
        QFETCH(int, expected);
        ProfinetScanSettings settings;
        // The start value goes into all four fields, although it lies outside the range of some of
        // them. Only the field named by the row is stepped and compared.
        settings.macCandidateWindow = start;
        settings.routedTimeoutMilliseconds = start;
        settings.routedMaximumHosts = start;
        settings.routedConcurrency = start;
        ScanSettingsViewModel window;
        // load() fills the working copy directly, so no application state is needed.
        window.load(settings);
        if (field == "window") {
            window.stepMacCandidateWindow(direction);
            QCOMPARE(window.macCandidateWindow(), expected);
        } else if (field == "timeout") {
            window.stepRoutedTimeout(direction);
            QCOMPARE(window.routedTimeoutMilliseconds(), expected);
        } else if (field == "hosts") {
            window.stepRoutedMaximumHosts(direction);
            QCOMPARE(window.routedMaximumHosts(), expected);
        } else {
            window.stepRoutedConcurrency(direction);
            QCOMPARE(window.routedConcurrency(), expected);
        }
    }

    void enabledStatesFollowTheirSwitches() {
        Window window;
        // Set before the switch goes off and different from the choice marked as standard, so the
        // check below sees a kept value and not a default.
        window.window.setDCPDestinationIndex(0);
        window.window.setIncludeDCP(false);
        QVERIFY(!window.window.property("dcpOptionsEnabled").toBool());
        // Greyed out, the values stay.
        QCOMPARE(window.window.dcpDestination(), QString("broadcast"));
        QVERIFY(window.window.includeAutomaticDCPDetails());

        // property() yields false for an unknown name as well; the later check for true rules that
        // out.
        QVERIFY(!window.window.property("routedOptionsEnabled").toBool());
        // The community needs two switches, the routed scan and SNMP. SNMP is already on in the
        // standard settings, so turning on the routed scan is enough to enable it.
        QVERIFY(!window.window.snmpCommunityEnabled());
        window.window.setIncludeRoutedScan(true);
        QVERIFY(window.window.property("routedOptionsEnabled").toBool());
        QVERIFY(window.window.snmpCommunityEnabled());
        window.window.setIncludeSNMP(false);
        QVERIFY(!window.window.snmpCommunityEnabled());
        // The routed rows depend on the routed switch alone.
        QVERIFY(window.window.property("routedOptionsEnabled").toBool());
    }

    void applyShowsTheFirstErrorAndSavesNothing_data() {
        QTest::addColumn<QString>("vlanText");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("error");
        QTest::newRow("VLAN 0") << "0" << QStringList{} << "Ungültige VLAN-Angabe: 0" + vlanHint;
        // The message names only the offending part: 10 is valid, so 4095 stands there alone.
        QTest::newRow("VLAN 4095")
            << "10, 4095" << QStringList{} << "Ungültige VLAN-Angabe: 4095" + vlanHint;
        QTest::newRow("reversed range")
            << "20-10" << QStringList{} << "Ungültige VLAN-Angabe: 20-10" + vlanHint;
        // Spaces separate entries, so this is read as "10", "-" and "20", and the hyphen is the
        // first invalid one. A range has to be written without spaces.
        QTest::newRow("lone hyphen")
            << "10 - 20" << QStringList{} << "Ungültige VLAN-Angabe: -" + vlanHint;
        // Both inputs are wrong, but the VLAN text is checked first and its error is the one
        // shown.
        QTest::newRow("VLAN before subnet")
            << "abc" << QStringList{"nonsense"} << "Ungültige VLAN-Angabe: abc" + vlanHint;
        QTest::newRow("malformed subnet")
            << "" << QStringList{"10.0.0/24"} << "Ungültiges IPv4-Subnetz: 10.0.0/24" + subnetHint;
        // Only the message uses the trimmed text; the row itself keeps its spaces.
        QTest::newRow("subnet trimmed in the message")
            << "" << QStringList{"  300.1.1.0/24 "}
            << "Ungültiges IPv4-Subnetz: 300.1.1.0/24" + subnetHint;
        // A /16 has 65536 addresses, less network and broadcast address 65534 hosts, which is
        // above the standard limit of 1024.
        QTest::newRow("too many hosts")
            << "" << QStringList{"10.1.0.0/16"}
            << "Die gerouteten Subnetze enthalten 65534 Hosts und überschreiten das "
               "eingestellte Scan-Limit.";
    }
    void applyShowsTheFirstErrorAndSavesNothing() {
        QFETCH(QString, vlanText);
        QFETCH(QStringList, rows);
        QFETCH(QString, error);
        Window window;
        // The routed scan is off: a bad row blocks all the same.
        QVERIFY(!window.window.includeRoutedScan());
        window.window.setVLANText(vlanText);
        window.typeRows(rows);
        // Created after the constructor has saved its settings, so only a signal caused by apply()
        // would be counted.
        QSignalSpy saved(&window.state, &ProfinetAppState::scanSettingsChanged);
        QVERIFY(!window.window.apply());
        QCOMPARE(window.window.validationError(), error);
        QCOMPARE(saved.count(), 0);
        QCOMPARE(window.state.scanSettings(), ProfinetScanSettings::standard());
        // What the user typed stays.
        QCOMPARE(window.window.vlanText(), vlanText);
        QCOMPARE(window.window.subnets()->column("cidr"), rows);
    }

    // The VLAN text and the community are processed before the subnets are checked against the
    // limit, so their results are already in the draft when the apply fails. A blank community
    // becomes "kestra", and 7, 5 is sorted to 5, 7 while the text field keeps what was typed.
    void afterASubnetErrorTheControlsShowTheNormalisedCopy() {
        Window window;
        window.window.setSNMPCommunity("   ");
        window.window.setVLANText("7, 5");
        window.typeRows({"10.1.0.0/16"});
        QVERIFY(!window.window.apply());
        QCOMPARE(window.window.snmpCommunity(), QString("kestra"));
        QCOMPARE(window.window.draft().taggedVLANIDs, (std::vector<uint16_t>{5, 7}));
        QCOMPARE(window.window.vlanText(), QString("7, 5"));
        QCOMPARE(window.state.scanSettings(), ProfinetScanSettings::standard());

        // The next apply starts again from the text and the rows.
        for (int step = 0; step < 600; ++step) {
            window.window.stepRoutedMaximumHosts(1);
        }
        QVERIFY(window.window.apply());
        QVERIFY(window.window.validationError().isEmpty());
        QCOMPARE(window.state.scanSettings().routedSubnets,
                 (std::vector<std::string>{"10.1.0.0/16"}));
    }

    void applySavesTheParsedAndNormalisedSettings() {
        Window window;
        // Comma, semicolon and space all separate entries. The range expands to 10, 11 and 12, the
        // second 5 is dropped, and the result is sorted.
        window.window.setVLANText("10-12, 5;7 5");
        window.window.setIncludeRoutedScan(true);
        window.typeRows({"", "192.168.1.0/24", " 10.0.0.0/24", "10.0.0.0/24", "9.0.0.0/30"});
        QVERIFY(window.window.apply());
        const auto& saved = window.state.scanSettings();
        QCOMPARE(saved.taggedVLANIDs, (std::vector<uint16_t>{5, 7, 10, 11, 12}));
        QCOMPARE(saved.routedSubnets,
                 (std::vector<std::string>{"10.0.0.0/24", "192.168.1.0/24", "9.0.0.0/30"}));
        QVERIFY(saved.includeRoutedScan);
        // Persisted under the settings key.
        QVERIFY(QSettings().contains(ProfinetAppState::scanSettingsKey));
    }

    // The apply succeeds, yet no change is signalled, because the resulting settings equal those
    // in effect.
    void applyingTheSettingsInEffectChangesNothing() {
        Window window;
        QSignalSpy saved(&window.state, &ProfinetAppState::scanSettingsChanged);
        QVERIFY(window.window.apply());
        QCOMPARE(saved.count(), 0);
    }

    void resetToStandardSavesNothing() {
        ProfinetScanSettings settings;
        settings.taggedVLANIDs = {10};
        settings.routedSubnets = {"10.0.0.0/24"};
        settings.includeDCP = false;
        Window window(settings);
        // Provokes an error first, so that the empty error line after the reset proves it was
        // cleared.
        window.window.setVLANText("bad");
        QVERIFY(!window.window.apply());
        window.window.resetToStandard();
        QCOMPARE(window.window.draft(), ProfinetScanSettings::standard());
        QVERIFY(window.window.vlanText().isEmpty());
        QCOMPARE(window.window.subnets()->count(), 0);
        QVERIFY(window.window.validationError().isEmpty());
        // "Abbrechen" afterwards: the application keeps its settings.
        QCOMPARE(window.state.scanSettings(), settings);
    }

    void rowsAreAddedAndRemovedByIdentity() {
        Window window;
        window.typeRows({"10.0.0.0/24", "10.0.1.0/24", "10.0.2.0/24"});
        const auto& rows = *window.window.subnets();
        // roleNames() maps numbers to names, so key() looks up the role number by its name.
        const int isLast = rows.roleNames().key("isLast");
        QVERIFY(rows.data(rows.index(2), isLast).toBool());
        // Removing the middle row must close the gap and move isLast from index 2 to index 1.
        window.window.removeSubnet(window.rowID(1));
        QCOMPARE(rows.column("cidr"), (QStringList{"10.0.0.0/24", "10.0.2.0/24"}));
        QVERIFY(!rows.data(rows.index(0), isLast).toBool());
        QVERIFY(rows.data(rows.index(1), isLast).toBool());
        window.window.removeSubnet(window.rowID(0));
        // The same index, but a new id: after the first removal the former second row stands at
        // index 0.
        window.window.removeSubnet(window.rowID(0));
        QCOMPARE(rows.count(), 0);
        // An unknown id removes nothing.
        window.window.addSubnet();
        // One empty row exists at this point, so a removal that ignored the id would show up in
        // the count.
        window.window.removeSubnet(QUuid::createUuid().toString());
        QCOMPARE(rows.count(), 1);
        QCOMPARE(rows.column("cidr"), QStringList{QString()});
    }
};

// No window is drawn, so a QCoreApplication without a GUI is enough for the view model's signals
// and settings.
QTEST_GUILESS_MAIN(ScanSettingsViewModelTests)
#include "ScanSettingsViewModelTests.moc"
