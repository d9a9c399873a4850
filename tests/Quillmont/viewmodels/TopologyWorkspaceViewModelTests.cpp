// The topology section's host: the workspace key, the reference bar's three operations with
// their failures reported through the window's export error, the differences list, and the
// canvas's station actions turned into the window's selection.

#include "Quillmont/viewmodels/TopologySample.hpp"

#include "state/ProfinetAppState.hpp"
#include "topology/ProfinetTopologyBuilder.hpp"
#include "viewmodels/ContentViewModel.hpp"
#include "viewmodels/TopologyWorkspaceViewModel.hpp"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest/QtTest>

using namespace quillmont;
using testing_support::topologySample;

namespace {

/// An application state whose topology, stations and adapter a test sets directly.
class TopologyTestState : public ProfinetAppState {
public:
    using ProfinetAppState::ProfinetAppState;
    using ProfinetAppState::setDevices;
    using ProfinetAppState::setSelectedInterfaceName;
    using ProfinetAppState::setStations;
    using ProfinetAppState::setTopology;
};

// Every difference made here is a missing node, so its row id in the list starts with
// "missingNode-". The tests vary only the subject and the certainty, which decides the row's
// symbol.
profinet::ProfinetTopologyDifference difference(std::string subject, bool certain) {
    profinet::ProfinetTopologyDifference result;
    result.kind = profinet::ProfinetTopologyDifferenceKind::missingNode;
    result.subjectID = std::move(subject);
    // Reads the subject back from the result, because the parameter was moved from on an earlier
    // line.
    result.message = "Knoten fehlt: " + result.subjectID;
    result.certain = certain;
    return result;
}

// Encodes with the builder's own encoder, so the tests hold no copy of the file format. QByteArray
// copies the bytes, so the result stays valid after the local buffer is gone.
QByteArray referenceFile(const profinet::ProfinetTopologySnapshot& snapshot) {
    const auto bytes = profinet::ProfinetTopologyBuilder::encodeReference(snapshot);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

} // namespace

// Each test function and each data row runs on a new state, content and workspace. The temporary
// folder is shared by the whole run, so tests that write files need different file names in it.
class TopologyWorkspaceViewModelTests : public QObject {
    Q_OBJECT

    TopologyTestState* state = nullptr;
    ContentViewModel* content = nullptr;
    TopologyWorkspaceViewModel* workspace = nullptr;
    QTemporaryDir folder;

private slots:
    // Runs once, before the first test. QSettings objects built without arguments take their
    // location from these two names, so they are set before any view model exists.
    void initTestCase() {
        QCoreApplication::setOrganizationName("QuillmontTests");
        QCoreApplication::setApplicationName("TopologyWorkspaceViewModelTests");
        QVERIFY(folder.isValid());
    }

    // The order follows the dependencies: the content gets its state before the workspace gets the
    // content. Tests then change the state directly and read the outcome through the workspace or
    // the content.
    void init() {
        state = new TopologyTestState(this);
        content = new ContentViewModel(this);
        content->setAppState(state);
        workspace = new TopologyWorkspaceViewModel(this);
        workspace->setContent(content);
    }

    // Deletes in reverse order of creation, so no object outlives one it was given. The parent
    // would free them only at the end of the run, leaving old view models alive between tests;
    // deleting a child also removes it from its parent, so nothing is freed twice.
    void cleanup() {
        delete workspace;
        delete content;
        delete state;
    }

    // The key is the adapter name, a bar, and the reference's capture time in seconds since 1970,
    // with "none" and "live" filling the empty places. The graph must report the same key as the
    // workspace after each change.
    void workspaceKeyNamesAdapterAndReference() {
        QCOMPARE(workspace->workspaceID(), QString("none|live"));
        state->setSelectedInterfaceName("eth0");
        QCOMPARE(workspace->workspaceID(), QString("eth0|live"));
        QCOMPARE(workspace->graph()->workspaceID(), QString("eth0|live"));
        auto reference = topologySample().snapshot;
        state->setTopologyReference(reference);
        QCOMPARE(workspace->workspaceID(), QString("eth0|1700000000.0"));
        // A quarter second has an exact binary value, so the expected text needs no rounding. It
        // also shows that two references from the same second get different keys.
        reference.capturedAt = profinet::dateFromSecondsSince1970(1'700'000'000.25);
        state->setTopologyReference(reference);
        QCOMPARE(workspace->workspaceID(), QString("eth0|1700000000.25"));
        QCOMPARE(workspace->graph()->workspaceID(), QString("eth0|1700000000.25"));
    }

    void canvasFollowsTheApplicationsTopology() {
        // The spy has to exist before the topology is set, or it would miss the signal. The check
        // below asks only for at least one emission, so it doesn't fix how often the workspace
        // notifies.
        QSignalSpy topology(workspace, &TopologyWorkspaceViewModel::topologyChanged);
        QVERIFY(!workspace->hasTopology());
        const auto sample = topologySample();
        state->setStations(sample.stations);
        state->setTopology(sample.snapshot);
        QVERIFY(workspace->hasTopology());
        QVERIFY(topology.count() > 0);
        QCOMPARE(workspace->graph()->model().snapshot(), sample.snapshot);
        QCOMPARE(workspace->graph()->model().stations(), sample.stations);
        // The count covers nodes, not stations: the sample has three stations, plus the host and
        // the unmatched peer.
        QCOMPARE(workspace->graph()->allNodesLabel(), QString("Alle (5)"));
    }

    void takingTheTopologyAsReferenceEmptiesTheDifferences() {
        state->setSelectedInterfaceName("eth0");
        state->setTopology(topologySample().snapshot);
        state->setTopologyDifferences({difference("a", true)});
        QCOMPARE(workspace->differenceCountText(), QString("1 Abweichungen"));
        workspace->useTopologyAsReference();
        QVERIFY(workspace->hasReference());
        QCOMPARE(*state->topologyReference(), topologySample().snapshot);
        // With no differences left the text is empty rather than a count of zero.
        QCOMPARE(workspace->differenceCountText(), QString());
        QVERIFY(workspace->differences().isEmpty());
        QCOMPARE(workspace->workspaceID(), QString("eth0|1700000000.0"));
    }

    void differencesListInTheStatesOrder() {
        // The uncertain entry sits between two certain ones on purpose: a list sorted by certainty
        // would give a, c, b and fail on the second row.
        state->setTopologyDifferences(
            {difference("a", true), difference("b", false), difference("c", true)});
        QCOMPARE(workspace->differenceCountText(), QString("3 Abweichungen"));
        const auto rows = workspace->differences();
        QCOMPARE(rows.size(), 3);
        // A row's id joins the kind and the subject with a hyphen, so "a" becomes "missingNode-a".
        QCOMPARE(rows[0].toMap()["id"].toString(), QString("missingNode-a"));
        QCOMPARE(rows[0].toMap()["symbol"].toString(), QString("exclamationmark.triangle.fill"));
        QCOMPARE(rows[1].toMap()["symbol"].toString(), QString("questionmark.circle"));
        QCOMPARE(rows[1].toMap()["message"].toString(), QString("Knoten fehlt: b"));
        QCOMPARE(rows[2].toMap()["symbol"].toString(), QString("exclamationmark.triangle.fill"));
    }

    void savingWithoutTopologyReportsTheError() {
        // init() sets no topology, so there is nothing to encode and the call must end in an error
        // message.
        workspace->saveTopologyReference();
        QVERIFY(!content->exportError().isEmpty());
    }

    void savingWritesTheReferenceFileUnderTheProposedName() {
        state->setTopology(topologySample().snapshot);
        QString proposed;
        const QString path = folder.filePath("saved.json");
        // Stands in for the save dialog and records the proposed name. It captures locals by
        // reference, so it may be called only while this test runs.
        content->chooseSaveLocation = [&](const QString& fileName, const QString&) {
            proposed = fileName;
            return path;
        };
        workspace->saveTopologyReference();
        QCOMPARE(proposed, QString("profinet-topology-reference.json"));
        QCOMPARE(content->exportError(), QString());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Comparing bytes relies on equal snapshots encoding to equal bytes.
        QCOMPARE(file.readAll(), referenceFile(topologySample().snapshot));
    }

    void referenceFilesThatFailToLoadChangeNothing_data() {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("exists");
        QTest::newRow("not JSON") << QByteArray("this is no reference") << true;
        QTest::newRow("wrong shape") << QByteArray(R"({"nodes": 3})") << true;
        auto later = topologySample().snapshot;
        // Only the version differs from a valid file, so a failure in this row can't come from the
        // syntax or the shape.
        later.schemaVersion = 2;
        QTest::newRow("schema version 2") << referenceFile(later) << true;
        QTest::newRow("unreadable") << QByteArray() << false;
    }

    void referenceFilesThatFailToLoadChangeNothing() {
        QFETCH(QByteArray, contents);
        QFETCH(bool, exists);
        auto previous = topologySample().snapshot;
        // The capture time differs from the sample's, so a reference wrongly replaced by the
        // file's content would show in the comparison below.
        previous.capturedAt = profinet::dateFromSecondsSince1970(1'600'000'000);
        state->setTopologyReference(previous);
        state->setTopologyDifferences({difference("a", true)});
        const QString path = folder.filePath(QString("bad-%1.json").arg(QTest::currentDataTag()));
        // Makes sure that the row without a file really finds none at the path.
        QFile::remove(path);
        if (exists) {
            // The inner scope closes the file, and so flushes it, before the workspace reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        workspace->chooseOpenLocation = [&] { return path; };
        workspace->loadTopologyReference();
        QVERIFY2(!content->exportError().isEmpty(), QTest::currentDataTag());
        QCOMPARE(*state->topologyReference(), previous);
        QCOMPARE(state->topologyDifferences().size(), std::size_t(1));
    }

    void loadingAValidReferenceReplacesTheOldOne() {
        auto previous = topologySample().snapshot;
        previous.capturedAt = profinet::dateFromSecondsSince1970(1'600'000'000);
        state->setTopologyReference(previous);
        state->setTopologyDifferences({difference("a", true)});
        const QString path = folder.filePath("reference.json");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(referenceFile(topologySample().snapshot));
        // The file object lives until the end of the test, so it is closed here to flush the
        // buffered bytes before loading.
        file.close();
        // A cancelled dialog changes nothing.
        workspace->chooseOpenLocation = [] { return QString(); };
        workspace->loadTopologyReference();
        QCOMPARE(*state->topologyReference(), previous);
        workspace->chooseOpenLocation = [&] { return path; };
        workspace->loadTopologyReference();
        QCOMPARE(content->exportError(), QString());
        QCOMPARE(*state->topologyReference(), topologySample().snapshot);
        // The old differences stay until the application state's rebuild replaces them.
        QCOMPARE(state->topologyDifferences().size(), std::size_t(1));
    }

    void stationActionsShowTheStationInTheDevicesSection() {
        const auto sample = topologySample();
        state->setStations(sample.stations);
        state->setDevices(sample.devices);
        state->setTopology(sample.snapshot);
        auto* graph = workspace->graph();
        graph->appear();
        // The section is set back to "topology" before the actions whose switch is checked;
        // otherwise "devices" left by an earlier action would let the check pass.
        content->setSection("topology");

        graph->triggerNodeAction("st-io", "showDetails");
        QCOMPARE(content->section(), QString("devices"));
        QCOMPARE(content->selectedStationID(), QString("st-io"));

        content->setSection("topology");
        graph->triggerNodeAction("st-plc", "setName");
        QCOMPARE(content->section(), QString("devices"));
        QCOMPARE(content->selectedStationID(), QString("st-plc"));
        QCOMPARE(content->configurationMode(), QString("name"));
        QCOMPARE(content->selectedStation()->id, std::string("st-plc"));

        // "Details anzeigen" selects the station first, then the section, and leaves the
        // editor in the mode the user chose.
        content->setSection("topology");
        // The station selected before this action is st-plc, so changing the section first would
        // record that id instead of st-io.
        QString selectionWhenShown;
        const auto shown = connect(content, &ContentViewModel::sectionChanged, this,
                                   [&] { selectionWhenShown = content->selectedStationID(); });
        graph->triggerNodeAction("st-io", "showDetails");
        // The lambda writes to a local, while its context object outlives this test, so the
        // connection must end here.
        disconnect(shown);
        QCOMPARE(selectionWhenShown, QString("st-io"));
        // "name" is left over from the earlier setName action.
        QCOMPARE(content->configurationMode(), QString("name"));

        content->setSection("topology");
        graph->triggerNodeAction("st-plc", "setIP");
        QCOMPARE(content->configurationMode(), QString("ip"));
        QCOMPARE(content->section(), QString("devices"));

        // The RPC read goes to the application state with the card's device; without an IPv4
        // address the state keeps the read's problem for that device at once.
        graph->triggerNodeAction("st-io", "loadRPCInventory");
        // The second sample device has the MAC address of st-io's port. Neither device has an IP
        // address, so the check on the first one shows that the problem is kept only for the
        // device that was read.
        QVERIFY(state->rpcIssuesByDeviceID().contains(sample.devices[1].id()));
        QVERIFY(!state->rpcIssuesByDeviceID().contains(sample.devices[0].id()));
    }
};

// Runs on a QCoreApplication without a GUI, so the tests that reach a file dialog supply their own
// function for it.
QTEST_GUILESS_MAIN(TopologyWorkspaceViewModelTests)
#include "TopologyWorkspaceViewModelTests.moc"
