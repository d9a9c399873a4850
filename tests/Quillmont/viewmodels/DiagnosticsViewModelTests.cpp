// The diagnostics section's texts per state, the audit log newest first, and the three exports:
// their bytes, the file they replace only when the whole write succeeds, and the failures a
// user sees ("Export fehlgeschlagen" with the system's reason).

#include "ProfinetCore/station/StationTestSupport.hpp"

#include "state/ProfinetAppState.hpp"
#include "viewmodels/ContentViewModel.hpp"
#include "viewmodels/DiagnosticsViewModel.hpp"

#include "capture/ProfinetPCAPImporter.hpp"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QtTest>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

using profinet::ProfinetConfigurationStatus;
using profinet::ProfinetDiscoveryEvent;
using profinet::ProfinetDiscoveryPhase;
using quillmont::AuditLogListModel;
using quillmont::ContentViewModel;
using quillmont::DiagnosticsViewModel;
using quillmont::ProfinetAppState;
using quillmont::ProfinetAuditLogEntry;
using quillmont::ProfinetNotificationSeverity;

// Test columns carry their values through Qt's meta-type system, so these enums are declared to it
// before addColumn and QFETCH use them. The macro specialises a Qt template and therefore has to
// stand outside the unnamed namespace below.
Q_DECLARE_METATYPE(ProfinetDiscoveryPhase)
Q_DECLARE_METATYPE(ProfinetConfigurationStatus)
Q_DECLARE_METATYPE(ProfinetNotificationSeverity)

namespace {

/// The state with its last configuration job open to the test.
class ConfiguredState : public ProfinetAppState {
public:
    using ProfinetAppState::ProfinetAppState;
    using ProfinetAppState::setConfigurationResult;
    using ProfinetAppState::setTopology;
};

/// The window state and the section's view model over one application state.
struct Section {
    // The order of these members matters: content points to the state and diagnostics to content,
    // and members are destroyed in reverse, so each object goes before the one it points to.
    ConfiguredState state;
    ContentViewModel content;
    DiagnosticsViewModel diagnostics;
    QStringList proposedNames;
    QString chosenPath;

    Section() {
        content.setAppState(&state);
        diagnostics.setContent(&content);
        // Takes the place of the file dialog: it records the proposed name and returns the path
        // the test has set. It captures this, so a Section has to stay where it was constructed.
        content.chooseSaveLocation = [this](const QString& name, const QString&) {
            proposedNames.append(name);
            return chosenPath;
        };
    }

    // Builds stations that differ in MAC, name and address. For index 9 these are
    // 02:00:00:00:00:0a, station-10 and 192.168.0.19. The numbering restarts with each call, so a
    // second call repeats the earlier devices and adds only those beyond them. The address holds
    // up to a count of 246.
    void addStations(int count) {
        std::vector<profinet::ProfinetDCPDevice> devices;
        for (int index = 0; index < count; ++index) {
            devices.push_back(profinet::stationtest::dcpDevice(
                QStringLiteral("02:00:00:00:00:%1")
                    .arg(index + 1, 2, 16, QChar(u'0'))
                    .toStdString(),
                "station-" + std::to_string(index + 1), "192.168.0." + std::to_string(index + 10)));
        }
        // Enters through the same event handler that discovery uses, so the signals to the view
        // models are exercised too.
        state.handleDiscoveryEvent(ProfinetDiscoveryEvent::snapshotUpdated(devices, {}));
    }

    // Each frame is filled with its own index and stamped one second after the previous one, so a
    // lost, swapped or altered frame shows up when the lists are compared.
    void addFrames(int count) {
        ProfinetDiscoveryEvent::FramesCaptured captured;
        for (int index = 0; index < count; ++index) {
            std::vector<uint8_t> frame(60, static_cast<uint8_t>(index));
            captured.frames.push_back(
                {profinet::dateFromSecondsSince1970(1'700'000'000.0 + index), frame});
        }
        state.handleDiscoveryEvent(ProfinetDiscoveryEvent(std::move(captured)));
    }
};

// A file that cannot be opened reads as empty. Comparisons with this result therefore need
// non-empty expected bytes, or a missing file would pass.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The file is closed when the function returns, which flushes Qt's buffer, so a reader that
// follows sees all the bytes.
bool writeFile(const QString& path, const QByteArray& data) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

// The duration is not stored but follows from the two times, so a negative number of seconds gives
// a job that finishes before it starts.
profinet::ProfinetConfigurationResult result(ProfinetConfigurationStatus status,
                                             std::optional<uint32_t> xid, double seconds) {
    profinet::ProfinetConfigurationResult job;
    job.request.targetMAC = "02:00:00:aa:bb:cc";
    job.status = status;
    job.xid = xid;
    job.message = "Set-IP bestätigt.";
    job.startedAt = profinet::dateFromSecondsSince1970(1'700'000'000.0);
    job.finishedAt = profinet::dateFromSecondsSince1970(1'700'000'000.0 + seconds);
    return job;
}

ProfinetAuditLogEntry entry(const QString& message, ProfinetNotificationSeverity severity,
                            const QDateTime& timestamp = QDateTime::currentDateTime()) {
    // Every entry gets a fresh UUID, so two entries with the same text, time and severity can
    // still be told apart.
    return ProfinetAuditLogEntry{QUuid::createUuid(), timestamp, severity, message};
}

QStringList rowMessages(const AuditLogListModel& model) {
    QStringList messages;
    // Looks the role up by its name, as a QML delegate does, so the tests depend on the names the
    // view uses and not on the role numbers.
    const int role = model.roleNames().key("message");
    for (int row = 0; row < model.rowCount(); ++row) {
        messages.append(model.data(model.index(row), role).toString());
    }
    return messages;
}

} // namespace

class DiagnosticsViewModelTests : public QObject {
    Q_OBJECT

private slots:
    void phaseLabels_data() {
        QTest::addColumn<ProfinetDiscoveryPhase>("phase");
        QTest::addColumn<QString>("label");
        QTest::newRow("starting") << ProfinetDiscoveryPhase::starting << "Wird gestartet";
        QTest::newRow("listening") << ProfinetDiscoveryPhase::listening << "Wird überwacht";
        QTest::newRow("identifying") << ProfinetDiscoveryPhase::identifying << "DCP-Identifikation";
        QTest::newRow("arp") << ProfinetDiscoveryPhase::arp << "ARP-Erkennung";
        QTest::newRow("resolvingTarget")
            << ProfinetDiscoveryPhase::resolvingTarget << "DCP-Zielsuche";
        QTest::newRow("refreshing") << ProfinetDiscoveryPhase::refreshing << "Wird aktualisiert";
        QTest::newRow("paused") << ProfinetDiscoveryPhase::paused << "Pausiert";
        QTest::newRow("stopped") << ProfinetDiscoveryPhase::stopped << "Gestoppt";
    }
    void phaseLabels() {
        QFETCH(ProfinetDiscoveryPhase, phase);
        QFETCH(QString, label);
        // The mapping is checked on its own first, then again below through the state, the window
        // and the signal.
        QCOMPARE(DiagnosticsViewModel::discoveryPhaseLabel(phase), label);
        Section section;
        // The state starts stopped; every other phase arrives as an event and redraws.
        QCOMPARE(section.diagnostics.phaseLabel(), QString("Gestoppt"));
        QSignalSpy changed(&section.diagnostics, &DiagnosticsViewModel::phaseChanged);
        section.state.handleDiscoveryEvent(ProfinetDiscoveryEvent::phaseChanged(phase));
        QCOMPARE(section.diagnostics.phaseLabel(), label);
        // For the "stopped" row the event repeats the phase the state already has, and an
        // unchanged phase must not signal.
        QCOMPARE(changed.count(), phase == ProfinetDiscoveryPhase::stopped ? 0 : 1);
    }

    void stationCountIsPlainDigits() {
        Section section;
        QCOMPARE(section.diagnostics.stationCountText(), QString("0"));
        QSignalSpy changed(&section.diagnostics, &DiagnosticsViewModel::stationsChanged);
        section.addStations(3);
        QCOMPARE(section.diagnostics.stationCountText(), QString("3"));
        // The number of signals is left open, because one snapshot may update the stations in more
        // than one step.
        QVERIFY(changed.count() >= 1);
        // No digit grouping, whatever the locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // The first three devices come again with the same MACs, so the total is 12 and not 15.
        section.addStations(12);
        QCOMPARE(section.diagnostics.stationCountText(), QString("12"));
        // The default locale belongs to the whole process, so it is put back for the tests that
        // follow.
        QLocale::setDefault(QLocale::c());
    }

    void configurationCard_data() {
        QTest::addColumn<ProfinetConfigurationStatus>("status");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("succeeded");
        QTest::newRow("verified") << ProfinetConfigurationStatus::verified << "Verifiziert" << true;
        // An accepted change counts as a success even without verification; only the label tells
        // the two apart.
        QTest::newRow("acceptedUnverified") << ProfinetConfigurationStatus::acceptedUnverified
                                            << "Akzeptiert, nicht verifiziert" << true;
        QTest::newRow("rejected") << ProfinetConfigurationStatus::rejected << "Abgelehnt" << false;
        QTest::newRow("timedOut") << ProfinetConfigurationStatus::timedOut << "Zeitüberschreitung"
                                  << false;
        QTest::newRow("preflightFailed")
            << ProfinetConfigurationStatus::preflightFailed << "Vorprüfung fehlgeschlagen" << false;
    }
    void configurationCard() {
        QFETCH(ProfinetConfigurationStatus, status);
        QFETCH(QString, label);
        QFETCH(bool, succeeded);
        // Used without a window or state: the result is handed over directly, so this checks the
        // formatting alone. The path from the state has its own test below.
        DiagnosticsViewModel diagnostics;
        QVERIFY(!diagnostics.hasConfigurationResult());
        diagnostics.setConfigurationResult(result(status, 0x1A2B, 1.234));
        QVERIFY(diagnostics.hasConfigurationResult());
        QCOMPARE(diagnostics.configurationTarget(), QString("02:00:00:aa:bb:cc"));
        QCOMPARE(diagnostics.configurationStatusLabel(), label);
        QCOMPARE(diagnostics.configurationSucceeded(), succeeded);
        // The hexadecimal number is padded with zeros to eight digits, so 0x1A2B gains four of
        // them.
        QCOMPARE(diagnostics.configurationXID(), QString("0x00001A2B"));
        // The job ends 1.234 seconds after it starts; the text keeps two decimals.
        QCOMPARE(diagnostics.configurationDuration(), QString("1.23 s"));
        QCOMPARE(diagnostics.configurationMessage(), QString("Set-IP bestätigt."));
    }

    void configurationCardFollowsTheLastJob() {
        Section section;
        QVERIFY(!section.diagnostics.hasConfigurationResult());
        // Observes the whole path: the state changes, the window's view model passes it on, and
        // the section signals once per job.
        QSignalSpy changed(&section.diagnostics, &DiagnosticsViewModel::configurationResultChanged);
        section.state.setConfigurationResult(
            result(ProfinetConfigurationStatus::timedOut, std::nullopt, 3.0));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(section.diagnostics.configurationStatusLabel(), QString("Zeitüberschreitung"));
        // A job without a transaction ID shows a dash, so it cannot be mistaken for an ID of zero.
        QCOMPARE(section.diagnostics.configurationXID(), QString("—"));
        QVERIFY(!section.diagnostics.configurationSucceeded());
        // Only the latest job is shown.
        section.state.setConfigurationResult(result(ProfinetConfigurationStatus::verified, 7, 0.5));
        QCOMPARE(section.diagnostics.configurationStatusLabel(), QString("Verifiziert"));
        QCOMPARE(section.diagnostics.configurationXID(), QString("0x00000007"));
        // The failed first job leaves nothing behind: status, ID and success all come from the
        // second one.
        QVERIFY(section.diagnostics.configurationSucceeded());
    }

    void xidAndDurationTexts_data() {
        QTest::addColumn<std::optional<uint32_t>>("xid");
        QTest::addColumn<QString>("xidText");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("durationText");
        QTest::newRow("small xid, 1.234 s")
            << std::optional<uint32_t>(0x1A2B) << "0x00001A2B" << 1.234 << "1.23 s";
        // The largest 32-bit value fills all eight digits without padding. A negative duration
        // keeps its sign and is not clamped to zero.
        QTest::newRow("largest xid, negative")
            << std::optional<uint32_t>(0xFFFFFFFF) << "0xFFFFFFFF" << -0.5 << "-0.50 s";
        QTest::newRow("no xid, zero") << std::optional<uint32_t>() << "—" << 0.0 << "0.00 s";
        // 12.005 becomes 12.01, so the text is rounded and not cut off; 1.234 in the first row
        // rounds down to 1.23.
        QTest::newRow("hex letters upper case")
            << std::optional<uint32_t>(0xabcdef) << "0x00ABCDEF" << 12.005 << "12.01 s";
    }
    void xidAndDurationTexts() {
        QFETCH(std::optional<uint32_t>, xid);
        QFETCH(QString, xidText);
        QFETCH(double, seconds);
        QFETCH(QString, durationText);
        // A decimal point also under a German locale.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        QCOMPARE(DiagnosticsViewModel::xidText(xid), xidText);
        // A locale-aware format would write "1,23 s" here.
        QCOMPARE(DiagnosticsViewModel::durationText(seconds), durationText);
        QLocale::setDefault(QLocale::c());
    }

    void auditLogIsNewestFirstAndClears() {
        Section section;
        QCOMPARE(section.diagnostics.auditLogCountText(), QString("0 Meldungen"));
        QVERIFY(!section.diagnostics.hasAuditLogEntries());
        section.state.reportStatus("A", ProfinetNotificationSeverity::info);
        section.state.reportStatus("B", ProfinetNotificationSeverity::warning);
        section.state.reportStatus("C", ProfinetNotificationSeverity::error);
        // A reference to the section's own model, so the later reports and the clearing show up in
        // it without fetching it again.
        auto& rows = *section.diagnostics.auditLog();
        // The state received A, B, C in this order; the model turns it round, which puts the
        // latest report in row 0.
        QCOMPARE(rowMessages(rows), (QStringList{"C", "B", "A"}));
        QCOMPARE(section.diagnostics.auditLogCountText(), QString("3 Meldungen"));
        QVERIFY(section.diagnostics.hasAuditLogEntries());
        const auto roles = rows.roleNames();
        QCOMPARE(rows.data(rows.index(0), roles.key("severityLabel")).toString(),
                 QString("Fehler"));
        // Row 2 is the oldest entry, A, reported as info. Row 0 above is C, the error.
        QCOMPARE(rows.data(rows.index(2), roles.key("tint")).toString(), QString("blue"));

        // A new entry is inserted at the top; the rows below are not rebuilt.
        QSignalSpy inserted(&rows, &QAbstractItemModel::rowsInserted);
        QSignalSpy reset(&rows, &QAbstractItemModel::modelReset);
        // The spies exist only since the first three entries were shown, so the single insertion
        // counted below belongs to D.
        section.state.reportStatus("D", ProfinetNotificationSeverity::info);
        QCOMPARE(rowMessages(rows), (QStringList{"D", "C", "B", "A"}));
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(reset.count(), 0);

        // Clearing goes through the section to the state's log; rows, count text and flag must all
        // follow it.
        section.diagnostics.clearAuditLog();
        QCOMPARE(rows.rowCount(), 0);
        QCOMPARE(section.diagnostics.auditLogCountText(), QString("0 Meldungen"));
        QVERIFY(!section.diagnostics.hasAuditLogEntries());
    }

    void auditLogAtItsLimitDropsTheOldestRow() {
        Section section;
        // Fills the log exactly to its limit, with the messages "0" to "499".
        for (int index = 0; index < ProfinetAppState::auditLogLimit; ++index) {
            section.state.reportStatus(QString::number(index), ProfinetNotificationSeverity::info);
        }
        auto& rows = *section.diagnostics.auditLog();
        QCOMPARE(rows.rowCount(), 500);
        QSignalSpy removed(&rows, &QAbstractItemModel::rowsRemoved);
        // The 501st entry pushes out the oldest, "0". The new one stands first, "1" becomes the
        // last, and the row count stays at 500.
        section.state.reportStatus("newest", ProfinetNotificationSeverity::info);
        QCOMPARE(rows.rowCount(), 500);
        // One removal for one new entry: the oldest row is taken out by itself, and the remaining
        // rows keep their place in a view.
        QCOMPARE(removed.count(), 1);
        const auto messages = rowMessages(rows);
        QCOMPARE(messages.first(), QString("newest"));
        QCOMPARE(messages.last(), QString("1"));
    }

    void auditLogPresentation_data() {
        QTest::addColumn<ProfinetNotificationSeverity>("severity");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("tint");
        QTest::newRow("info") << ProfinetNotificationSeverity::info << "Information"
                              << "info.circle.fill"
                              << "blue";
        QTest::newRow("warning") << ProfinetNotificationSeverity::warning << "Warnung"
                                 << "exclamationmark.triangle.fill"
                                 << "orange";
        QTest::newRow("error") << ProfinetNotificationSeverity::error << "Fehler"
                               << "xmark.octagon.fill"
                               << "red";
    }
    void auditLogPresentation() {
        QFETCH(ProfinetNotificationSeverity, severity);
        QFETCH(QString, label);
        QFETCH(QString, symbol);
        QFETCH(QString, tint);
        AuditLogListModel rows;
        // The model can be filled without a state. With a single entry, row 0 is that entry
        // whatever the order.
        rows.setEntries({entry("Meldung", severity)});
        const auto roles = rows.roleNames();
        QCOMPARE(rows.data(rows.index(0), roles.key("severityLabel")).toString(), label);
        QCOMPARE(rows.data(rows.index(0), roles.key("symbol")).toString(), symbol);
        QCOMPARE(rows.data(rows.index(0), roles.key("tint")).toString(), tint);
    }

    void equalEntriesStayTwoRows() {
        AuditLogListModel rows;
        const auto time = QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7));
        const auto first = entry("gleich", ProfinetNotificationSeverity::info, time);
        const auto second = entry("gleich", ProfinetNotificationSeverity::info, time);
        // The list is given oldest first, so the second entry must land in row 0. Both have the
        // same time, so the order can come only from their position.
        rows.setEntries({first, second});
        QCOMPARE(rows.rowCount(), 2);
        const int idRole = rows.roleNames().key("entryID");
        // Message, time and severity are equal, so the ID is the one value that shows which entry
        // is in which row.
        QCOMPARE(rows.data(rows.index(0), idRole).toString(), second.idText());
        QCOMPARE(rows.data(rows.index(1), idRole).toString(), first.idText());
    }

    void timestampIsNumericDateAndTimeWithSeconds() {
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QDateTime time(QDate(2026, 3, 4), QTime(5, 6, 7));
        const QString text = AuditLogListModel::timestampText(time);
        // Only day and month are checked, which leaves open whether the year has two digits or
        // four.
        QVERIFY2(text.contains("04.03.") && text.contains("05:06:07"), qPrintable(text));
        // Numeric also where the locale's short date names the month: the month of an English
        // locale becomes a number, the language-less C locale reads as ISO 8601.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const QString english = AuditLogListModel::timestampText(time);
        // Looking for "5:06:07" accepts the hour with or without a leading zero. What matters is
        // that no month name appears and the seconds are there.
        QVERIFY2(!english.contains("Mar") && english.contains("5:06:07"), qPrintable(english));
        QLocale::setDefault(QLocale::c());
        // This case relies on the reset just above, which both selects the C locale for it and
        // restores the default for later tests.
        QCOMPARE(AuditLogListModel::timestampText(time), QString("2026-03-04 05:06:07"));
    }

    void csvAndJsonHoldEveryStation() {
        Section section;
        // With no stations: the header line only, and a document with an empty station list
        // and no topology.
        const auto emptyCSV = section.diagnostics.inventoryCSV();
        // The header ends with a line break of its own, so counting the breaks gives the number of
        // lines: one here, and four for three stations below.
        QCOMPARE(emptyCSV.count('\n'), 1);
        auto document = QJsonDocument::fromJson(section.diagnostics.inventoryJSON());
        QVERIFY(document.isObject());
        QVERIFY(document.object().value("stations").toArray().isEmpty());
        // Without a topology the key is left out altogether, not written as null or as an empty
        // object.
        QVERIFY(!document.object().contains("topology"));

        section.addStations(3);
        // The list's filter and search do not narrow the export.
        section.content.setSearchText("station-1");
        QCOMPARE(section.diagnostics.inventoryCSV().count('\n'), 4);
        document = QJsonDocument::fromJson(section.diagnostics.inventoryJSON());
        QCOMPARE(document.object().value("stations").toArray().size(), 3);

        // The current topology goes with the stations.
        profinet::ProfinetTopologySnapshot topology;
        topology.interfaceName = "eth0";
        // The snapshot carries only an interface name, which is enough to recognise it again in
        // the exported document.
        section.state.setTopology(topology);
        document = QJsonDocument::fromJson(section.diagnostics.inventoryJSON());
        QCOMPARE(document.object().value("topology").toObject().value("interfaceName").toString(),
                 QString("eth0"));
    }

    void exportsProposeTheirFileNamesAndWriteTheBytes() {
        Section section;
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        section.addStations(2);
        section.addFrames(3);

        section.chosenPath = folder.filePath("inventory.csv");
        section.diagnostics.exportInventoryCSV();
        // The CSV has at least its header line, so a file that was never written, which reads as
        // empty, cannot pass.
        QCOMPARE(readFile(section.chosenPath), section.diagnostics.inventoryCSV());
        section.chosenPath = folder.filePath("inventory.json");
        section.diagnostics.exportInventoryJSON();
        QVERIFY(QJsonDocument::fromJson(readFile(section.chosenPath)).isObject());
        section.chosenPath = folder.filePath("capture.pcap");
        section.diagnostics.exportCapturedFrames();
        const auto pcap = readFile(section.chosenPath);
        // Reads the exported file back with the importer. The span only refers to the bytes in
        // pcap and copies nothing, so pcap has to live through the call.
        const auto frames = profinet::ProfinetPCAPImporter::frames(
            std::span(reinterpret_cast<const uint8_t*>(pcap.constData()),
                      static_cast<std::size_t>(pcap.size())));
        QVERIFY(frames.has_value());
        QCOMPARE(frames->size(), std::size_t(3));
        // Compares times as well as bytes with the state's own frames, so the round trip through
        // the file must lose neither.
        QCOMPARE(*frames, section.state.capturedFrames());

        // The proposals arrive in the order of the exports, one each. They differ from the names
        // chosen above, which shows that the file goes to the path the dialog returned.
        QCOMPARE(section.proposedNames,
                 (QStringList{"profinet-inventory.csv", "profinet-inventory.json",
                              "profinet-diagnostics.pcap"}));
        QVERIFY(section.content.exportError().isEmpty());
    }

    void pcapNeedsCapturedFrames() {
        Section section;
        QVERIFY(!section.diagnostics.canExportCapturedFrames());
        // Calling the export with nothing captured must end before the dialog is opened, so no
        // name is proposed.
        section.diagnostics.exportCapturedFrames();
        QVERIFY(section.proposedNames.isEmpty());
        QSignalSpy changed(&section.diagnostics, &DiagnosticsViewModel::capturedFramesChanged);
        section.addFrames(1);
        QVERIFY(section.diagnostics.canExportCapturedFrames());
        // The first frame makes the export available, and one event gives one signal.
        QCOMPARE(changed.count(), 1);
    }

    void cancellingWritesNothing() {
        Section section;
        // With no path the export stops after asking. The name has been proposed once, but
        // cancelling is not a failure, so no error is shown.
        section.chosenPath.clear();
        section.diagnostics.exportInventoryCSV();
        QCOMPARE(section.proposedNames.size(), 1);
        QVERIFY(section.content.exportError().isEmpty());
    }

    void savingReplacesAnEarlierFileCompletely() {
        Section section;
        QTemporaryDir folder;
        section.chosenPath = folder.filePath("profinet-inventory.csv");
        // With no stations the new CSV is a single header line, far shorter than these 10,000
        // bytes. If the old file were overwritten without being cut, its tail would remain and the
        // comparison would fail.
        QVERIFY(writeFile(section.chosenPath, QByteArray(10'000, 'x')));
        section.diagnostics.exportInventoryCSV();
        QCOMPARE(readFile(section.chosenPath), section.diagnostics.inventoryCSV());
    }

    void aFailedWriteKeepsTheEarlierFileAndSaysWhy_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("reason");
        // The expected reasons come from strerror at run time, so the test follows the system's
        // own wording instead of a fixed text.
        QTest::newRow("read-only folder") << "readOnly" << QString::fromLocal8Bit(strerror(EACCES));
        QTest::newRow("vanished folder") << "vanished" << QString::fromLocal8Bit(strerror(ENOENT));
        // The file size limit stands in for a full disk: the write stops part way.
        QTest::newRow("disk full") << "full" << QString::fromLocal8Bit(strerror(EFBIG));
    }
    void aFailedWriteKeepsTheEarlierFileAndSaysWhy() {
        QFETCH(QString, situation);
        QFETCH(QString, reason);
        Section section;
        // Makes the CSV much longer than the 256 bytes allowed in the "full" case, so the write
        // fails only after it has begun.
        section.addStations(40);
        QTemporaryDir base;
        QVERIFY(base.isValid());
        // The folder's owner may traverse it after dropping root below.
        QFile::setPermissions(base.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                               QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                               QFileDevice::ExeOther);
        const QString folder = base.filePath("exports");
        QVERIFY(QDir().mkpath(folder));
        section.chosenPath = folder + "/profinet-inventory.csv";
        const QByteArray earlier = "earlier export\n";
        // Written before the obstacle is put in place, because the folder must still accept a new
        // file at this point.
        QVERIFY(writeFile(section.chosenPath, earlier));

        // These two remember what has to be undone after the export.
        bool droppedRoot = false;
        rlimit previousLimit{};
        if (situation == "readOnly") {
            // Without write permission on the folder, files in it can be neither created nor
            // replaced, even though the earlier file itself is still writable.
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther);
            // Root writes into any folder: check as an ordinary user.
            if (::geteuid() == 0) {
                // Changes only the effective user. The real and saved IDs remain root, which is
                // what allows the return to root further down.
                QCOMPARE(::seteuid(65534), 0);
                droppedRoot = true;
            }
        } else if (situation == "vanished") {
            // The earlier file goes with its folder, so this case checks that the export does not
            // create either of them anew.
            QVERIFY(QDir(folder).removeRecursively());
        } else {
            // The file system fills up in the middle of the write.
            std::signal(SIGXFSZ, SIG_IGN);
            QCOMPARE(::getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
            rlimit small = previousLimit;
            // Lowers only the soft limit. The hard limit stays as it was, so the process may raise
            // the soft one again afterwards.
            small.rlim_cur = 256;
            // From here a write beyond 256 bytes fails with EFBIG. Because SIGXFSZ is ignored, the
            // failure comes back as an error code; by default that signal would end the test
            // process.
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }

        section.diagnostics.exportInventoryCSV();

        // User and limit are restored before any result is compared. A failing QCOMPARE leaves the
        // function at once, and the process would otherwise carry the changed user or limit into
        // the following rows and tests.
        if (droppedRoot) {
            QCOMPARE(::seteuid(0), 0);
        }
        if (situation == "full") {
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &previousLimit), 0);
        }
        // The message is the system's reason alone, with no prefix or path added.
        QCOMPARE(section.content.exportError(), reason);
        if (situation == "vanished") {
            QVERIFY(!QFile::exists(section.chosenPath));
        } else {
            // The old content must be complete, byte for byte. This shows that the export does not
            // open the target for writing until the new data is ready to take its place.
            QCOMPARE(readFile(section.chosenPath), earlier);
            // No temporary file is left beside it.
            QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"profinet-inventory.csv"});
        }
    }
};

// QCoreApplication is enough, because the view models and the replaced save dialog need no window.
QTEST_GUILESS_MAIN(DiagnosticsViewModelTests)
#include "DiagnosticsViewModelTests.moc"
