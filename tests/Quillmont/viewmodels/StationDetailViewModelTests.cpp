// The station detail pane: the device it acts on decides its sections, buttons and the
// verification of the editor's writes; every action reaches the application state; the search
// is gated per station and everything else by the one busy flag.

#include "Quillmont/viewmodels/DeviceStateTestSupport.hpp"
#include "Quillmont/viewmodels/DeviceViewModelTestSupport.hpp"
#include "viewmodels/ContentViewModel.hpp"
#include "viewmodels/StationDetailViewModel.hpp"

#include <QtTest/QtTest>

using namespace quillmont;
using namespace quillmont::testing;
using profinet::ProfinetConfigurationStatus;
using profinet::ProfinetDCPDevice;
using profinet::ProfinetIdentityConfidence;
using profinet::ProfinetStation;
using Source = profinet::ProfinetDCPDiscoverySource;

namespace {

// Each test builds a pane whose application state talks to a scripted gateway, then reads either
// the pane's own properties or the calls the gateway recorded. The station's identity, ports and
// observations together with the list of known devices decide the target, and the editor, the
// search and the RPC card follow from it. Actions run on after the call returns, so a test waits
// for idle before it counts calls or starts the next action. Values that belong to one station,
// such as search results, are stored in the state under the station's id.
const std::string identityMAC = "00:1b:1b:00:00:01";
// Differs from identityMAC in the last byte, so an action that goes to the port instead of the
// identity shows up in the compared MAC.
const std::string portMAC = "00:1b:1b:00:00:02";

// Builds a station on eth1 with an optional identity, one port per MAC and exactly one
// observation. The source of that observation matters: the rows below that pass routedIP or arp
// expect no target.
ProfinetStation stationWith(const std::string& id, std::optional<std::string> identity,
                            std::vector<std::string> ports, Source observedBy = Source::lldp) {
    ProfinetStation station;
    station.id = id;
    station.interfaceName = "eth1";
    station.displayName = "Station " + id;
    if (identity) {
        station.interfaceIdentity = profinet::ProfinetInterfaceIdentity(
            *identity, "plc-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {});
    }
    for (const auto& mac : ports) {
        station.ports.emplace_back(mac, "port-001", "chassis", std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, profinet::Date{});
    }
    // front() on an empty vector is undefined, so the empty case is tested first and uses a fixed
    // MAC. With {portMAC} the observation carries 00:1b:1b:00:00:02, which ties the station to the
    // device of that MAC when it has no identity.
    station.observations.emplace_back("eth1", observedBy, ports.empty() ? "00:1b:1b:00:00:10" : ports.front(),
                                      std::nullopt, std::nullopt, std::nullopt, profinet::Date{});
    return station;
}

// The interface has to agree with the eth1 of stationWith; it comes back in the write requests and
// in the id of the RPC card's device.
ProfinetDCPDevice device(const std::string& mac) {
    auto result = identifiedDevice(mac, "plc-1");
    result.interfaceName = "eth1";
    return result;
}

/// The pane over the fixture's state with one station selected.
struct Pane {
    // Declared first and so destroyed last: content holds a pointer to the fixture's state and
    // detail one to content, and members are destroyed in reverse order.
    DeviceScreenFixture fixture;
    ContentViewModel content;
    StationDetailViewModel detail;

    // Devices and station are in the state before content is attached, and the station is selected
    // before detail gets its content. The pane therefore starts with its target in place.
    Pane(std::vector<ProfinetDCPDevice> devices, const ProfinetStation& station) {
        fixture.state->setDevices(std::move(devices));
        fixture.state->setStations({station});
        content.setAppState(fixture.state.get());
        content.selectStation(QString::fromStdString(station.id));
        detail.setContent(&content);
    }
    DeviceScreenState& state() { return *fixture.state; }
};

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name without that ending.
class StationDetailViewModelTests : public QObject {
    Q_OBJECT

private slots:
    // QTEST finds the expected value by column name, and the row tag chooses the station that is
    // built, so both must stay in step with the strings in the test below.
    void theTargetModeDecidesSectionsAndButtons_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<bool>("showsEditor");
        QTest::addColumn<bool>("verified");
        QTest::addColumn<bool>("searchEnabled");
        // The confirmed mode offers no search, only "Aktualisieren" and "Blinken".
        QTest::newRow("confirmed") << "confirmed" << "Nur lesende Aktionen" << true << true << false;
        // An observed device is enough to edit and to search from, but its writes are not
        // verified, since no DCP identity is confirmed.
        QTest::newRow("direct") << "direct" << "Direkte Konfiguration verfügbar" << true << false
                                << true;
        // A device with the observed MAC 00:1b:1b:00:00:10 is known here, yet the mode stays
        // undetermined because the one observation came from a routed IP.
        QTest::newRow("routed only") << "undetermined" << "Ziel zunächst bestimmen" << false
                                     << false << false;
        // No observed device to start the search from: the button would do nothing.
        QTest::newRow("nothing known") << "undetermined" << "Ziel zunächst bestimmen" << false
                                       << false << false;
    }
    void theTargetModeDecidesSectionsAndButtons() {
        // A tag without a branch of its own ends in the last one, with an arp observation and no
        // devices, so a new row needs its own branch.
        const QString row = QTest::currentDataTag();
        ProfinetStation station;
        std::vector<ProfinetDCPDevice> devices;
        if (row == "confirmed") {
            station = stationWith("s1", identityMAC, {portMAC});
            // The port's device is known as well, which makes it a possible wrong choice; the
            // editor must still get the identity's MAC.
            devices = {device(identityMAC), device(portMAC)};
        } else if (row == "direct") {
            station = stationWith("s1", std::nullopt, {portMAC});
            devices = {device(portMAC)};
        } else if (row == "routed only") {
            station = stationWith("s1", std::nullopt, {}, Source::routedIP);
            devices = {device("00:1b:1b:00:00:10")};
        } else {
            station = stationWith("s1", std::nullopt, {}, Source::arp);
        }
        Pane pane(devices, station);
        auto& detail = pane.detail;
        QTEST(detail.targetMode(), "mode");
        QTEST(detail.actionSubtitle(), "subtitle");
        QTEST(detail.showsEditor(), "showsEditor");
        // The RPC card depends on the mode: shown for confirmed, hidden for direct and
        // undetermined.
        QCOMPARE(detail.showsRPCInventory(), detail.targetMode() == "confirmed");
        QTEST(detail.editor()->usesDCPInfoVerification(), "verified");
        QTEST(detail.searchEnabled(), "searchEnabled");
        // Holds in all four rows, even without a target: here no action is running, and the mode
        // does not close this gate.
        QVERIFY(detail.deviceActionsEnabled());
        if (row == "confirmed") {
            QCOMPARE(detail.confirmedActionHint(),
                     QString("Die Aktionen verwenden ausschließlich die bestätigte DCP-MAC "
                             "00:1b:1b:00:00:01, nie eine Port-MAC."));
            QCOMPARE(detail.editor()->macAddress(), QString::fromStdString(identityMAC));
        }
        if (row == "direct") {
            QCOMPARE(detail.directActionHint(),
                     QString("Direkte Konfiguration ist über die beobachtete MAC "
                             "00:1b:1b:00:00:02 möglich. Eine DCP-Suche ist dafür nicht "
                             "erforderlich."));
            QCOMPARE(detail.editor()->macAddress(), QString::fromStdString(portMAC));
        }
    }

    void theHeaderNamesTheStationAndItsConfirmedMAC() {
        auto station = stationWith("s1", std::string("00:1B:1B:00:00:01"), {});
        // Without the identity's name the title falls back to the text for an unnamed device,
        // although displayName is "Station s1" and the DCP device was made with "plc-1".
        station.interfaceIdentity->stationName.reset();
        // Set again after construction, because the constructor stores the MAC in lower case and
        // this test needs the capitals.
        station.interfaceIdentity->macAddress = "00:1B:1B:00:00:01";
        station.serialNumber = "  S C-X4 \n";
        Pane pane({device(identityMAC)}, station);
        QCOMPARE(pane.detail.title(), QString("Unbenanntes Gerät"));
        // Shown exactly as stored; the upper-case identity still finds the device.
        QCOMPARE(pane.detail.confirmedTargetMAC(), QString("00:1B:1B:00:00:01"));
        QCOMPARE(pane.detail.targetMode(), QString("confirmed"));
        QVERIFY(pane.detail.hasProductIdentity());
        // stationWith sets no product fields, so the serial number is the one fact that results.
        QCOMPARE(pane.detail.productIdentityFacts().size(), 1);
    }

    void actionsReachTheApplicationWithTheConfirmedDevice() {
        Pane pane({device(identityMAC), device(portMAC)}, stationWith("s1", identityMAC, {portMAC}));
        auto& gateway = *pane.fixture.gateway;
        pane.detail.refresh();
        // Read before any waiting: refresh must have closed the gate by the time it returns,
        // otherwise a second action could be started beside it.
        QVERIFY(!pane.detail.deviceActionsEnabled());
        // Device actions are disabled while the refresh runs, so signalDevice has to wait for it
        // to end.
        QVERIFY(pane.fixture.waitForIdle());
        pane.detail.signalDevice();
        QVERIFY(pane.fixture.waitForIdle());
        // The recorded text includes the MAC, so a refresh sent to the port's device would leave
        // this count at 0.
        QCOMPARE(gateway.count("get " + identityMAC), std::size_t(1));
        QCOMPARE(gateway.count("signal " + identityMAC), std::size_t(1));
        QVERIFY(pane.detail.deviceActionsEnabled());
    }

    void theEditorsWritesAreVerifiedOnlyForAConfirmedDevice_data() {
        QTest::addColumn<bool>("confirmed");
        QTest::newRow("confirmed device") << true;
        QTest::newRow("observed device") << false;
    }
    // Sends an IP write and a name write through the same editor. With an identity both must go to
    // identityMAC and ask for verification; without one both go to portMAC and do not, even though
    // the identity's device is still in the list.
    void theEditorsWritesAreVerifiedOnlyForAConfirmedDevice() {
        QFETCH(bool, confirmed);
        const auto station = stationWith("s1", confirmed ? std::optional(identityMAC) : std::nullopt,
                                         {portMAC});
        Pane pane({device(identityMAC), device(portMAC)}, station);
        auto* editor = pane.detail.editor();
        editor->setIPAddress("192.168.0.44");
        editor->apply();
        // The first write must be finished before the second, as the editor cannot apply while an
        // action runs.
        QVERIFY(pane.fixture.waitForIdle());
        // The mode is set on the content and read from the editor, which has to follow the
        // window's choice.
        pane.content.setConfigurationMode("name");
        QCOMPARE(editor->modeText(), QString("name"));
        editor->setName("plc-44");
        editor->apply();
        QVERIFY(pane.fixture.waitForIdle());

        const auto requests = pane.fixture.configureRequests();
        QCOMPARE(requests.size(), std::size_t(2));
        const auto target = confirmed ? identityMAC : portMAC;
        for (const auto& request : requests) {
            QCOMPARE(request.verifyWithDCPInfo, confirmed);
            QCOMPARE(QString::fromStdString(request.targetMAC), QString::fromStdString(target));
            QCOMPARE(QString::fromStdString(request.interfaceName), QString("eth1"));
        }
        // The requests are kept in the order of the two apply calls. asIP and asName are tested
        // before they are dereferenced, so a change of the wrong kind fails the test instead of
        // crashing it.
        QVERIFY(requests[0].change.asIP() && requests[0].change.asIP()->ipAddress == "192.168.0.44");
        QVERIFY(requests[1].change.asName() && requests[1].change.asName()->newName == "plc-44");
    }

    // The reverse of the mode change above: a choice made in the editor is written back to the
    // content, so both show one mode.
    void thePickerWritesTheWindowsMode() {
        Pane pane({device(portMAC)}, stationWith("s1", std::nullopt, {portMAC}));
        pane.detail.editor()->setModeText("name");
        QCOMPARE(pane.content.configurationMode(), QString("name"));
    }

    void anUnansweredWriteShowsTheWarningInTheEditor() {
        Pane pane({device(portMAC)}, stationWith("s1", std::nullopt, {portMAC}));
        // The answer is in place before apply, so that the write meets it. An error of kind
        // outcomeUnknown has to become orange feedback with the state's own message.
        pane.fixture.gateway->script([](ScriptedDiscoveryGateway& gateway) {
            gateway.configureAnswer = tl::unexpected(GatewayError::client(
                profinet::VantorelClientError{profinet::VantorelClientError::Kind::outcomeUnknown,
                                              {}}));
        });
        auto* editor = pane.detail.editor();
        editor->setIPAddress("192.168.0.45");
        editor->apply();
        // A failed write must end the action too, or the pane would stay disabled.
        QVERIFY(pane.fixture.waitForIdle());
        QVERIFY(editor->hasFeedback());
        QCOMPARE(editor->feedbackColor(), QString("orange"));
        QCOMPARE(editor->feedbackMessage(),
                 QString::fromUtf8(ProfinetAppState::outcomeUnknownMessage));
    }

    void theSearchIsGatedPerStation() {
        Pane pane({device(portMAC)}, stationWith("s1", std::nullopt, {portMAC}));
        // Holding the gateway keeps the search unanswered, so the resolving state can be read
        // before it ends.
        pane.fixture.gateway->held = true;
        pane.detail.searchTarget();
        QVERIFY(pane.detail.isResolving());
        QVERIFY(!pane.detail.searchEnabled());
        // The busy flag does not gate the search, and a search of another station leaves this
        // pane's button alone.
        pane.fixture.gateway->held = false;
        QVERIFY(waitUntil([&] { return !pane.detail.isResolving(); }));
        pane.state().setIsPerformingAction(true);
        QVERIFY(pane.detail.searchEnabled());
        // The same flag does close the device actions and the editor's apply button.
        QVERIFY(!pane.detail.deviceActionsEnabled());
        QVERIFY(!pane.detail.editor()->applyEnabled());
        pane.state().setIsPerformingAction(false);
        // Replaces the set of stations being searched; s1 is not in it, so this pane's button
        // stays enabled.
        pane.state().setResolvingStationIDs({"s2"});
        QVERIFY(pane.detail.searchEnabled());
        // One search went out, for the observed MAC, and switching the flags afterwards started no
        // other.
        QCOMPARE(pane.fixture.gateway->count("resolve " + portMAC + " 12"), std::size_t(1));
    }

    void candidatesAreListedAndOnlyTrustedOnesCanBeConfirmed() {
        const auto station = stationWith("s1", std::nullopt, {portMAC});
        Pane pane({device(portMAC)}, station);
        QVERIFY(!pane.detail.showsCandidates());

        auto untyped = device("00:1b:1b:00:00:0e");
        // Without a type the detail line uses its fallback text; the second candidate keeps its
        // type and shows S7-1500.
        untyped.deviceType.reset();
        profinet::ProfinetTargetResolutionResult result;
        result.candidates = {candidate(untyped, 47, ProfinetIdentityConfidence::probable),
                             candidate(device("00:1b:1b:00:00:0f"), 20,
                                       ProfinetIdentityConfidence::possible)};
        // Set after the pane was built, so the candidates have to appear through a state change
        // and not just at the start.
        pane.state().setResolutionByStationID({{"s1", result}});
        QVERIFY(pane.detail.showsCandidates());
        const auto rows = pane.detail.candidates();
        QCOMPARE(rows.size(), 2);
        const auto first = rows[0].toMap();
        QCOMPARE(first["detail"].toString(),
                 QString("Bewertung 47 · Wahrscheinlich · unbekannter Typ"));
        QVERIFY(first["canConfirm"].toBool());
        QCOMPARE(rows[1].toMap()["detail"].toString(), QString("Bewertung 20 · Möglich · S7-1500"));
        // The probable candidate above can be confirmed; this one, merely possible, is listed but
        // cannot.
        QVERIFY(!rows[1].toMap()["canConfirm"].toBool());

        // Confirming re-creates the editor in the verified mode; typed values are dropped.
        auto* editor = pane.detail.editor();
        editor->setIPAddress("10.9.9.9");
        // Passed in capitals while the candidate's MAC is in lower case: the match must ignore
        // case, and the confirmed MAC then reads in lower case.
        pane.detail.confirmCandidate("00:1B:1B:00:00:0E");
        QCOMPARE(pane.detail.targetMode(), QString("confirmed"));
        QCOMPARE(pane.detail.confirmedTargetMAC(), QString("00:1b:1b:00:00:0e"));
        QVERIFY(editor->usesDCPInfoVerification());
        QCOMPARE(editor->ipAddress(), QString("192.168.0.10"));
        QCOMPARE(editor->macAddress(), QString("00:1b:1b:00:00:0e"));
        // The card stays while the result is stored and the station has no identity.
        QVERIFY(pane.detail.showsCandidates());
    }

    void aStationWithIdentityNeverShowsCandidates() {
        Pane pane({device(identityMAC)}, stationWith("s1", identityMAC, {}));
        profinet::ProfinetTargetResolutionResult result;
        // Stored under this station's own id, so the pane has a result at hand when it answers
        // that there is nothing to show.
        pane.state().setResolutionByStationID({{"s1", result}});
        QVERIFY(!pane.detail.showsCandidates());
        QVERIFY(pane.detail.candidates().isEmpty());
    }

    void portsAndEvidenceAreListedInOrder() {
        auto station = stationWith("s1", std::nullopt, {portMAC});
        // Has neither a port id nor a chassis id, so the title takes the fallback text and
        // hasChassisID is false.
        station.ports.emplace_back("00:1b:1b:00:00:03", std::nullopt, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, std::nullopt, profinet::Date{});
        // Confirmed evidence counts as trusted and possible evidence does not; the rows keep the
        // station's order.
        station.evidence = {{"dcp", "DCP-Antwort", ProfinetIdentityConfidence::confirmed},
                            {"arp", "ARP", ProfinetIdentityConfidence::possible}};
        Pane pane({device(portMAC)}, station);
        const auto ports = pane.detail.ports();
        QCOMPARE(ports.size(), 2);
        QCOMPARE(ports[0].toMap()["title"].toString(), QString("port-001"));
        QVERIFY(ports[0].toMap()["hasChassisID"].toBool());
        QCOMPARE(ports[1].toMap()["title"].toString(), QString("Unbekannter Port"));
        QVERIFY(!ports[1].toMap()["hasChassisID"].toBool());
        const auto evidence = pane.detail.evidence();
        QCOMPARE(evidence.size(), 2);
        QVERIFY(evidence[0].toMap()["trusted"].toBool());
        QVERIFY(!evidence[1].toMap()["trusted"].toBool());
    }

    void theRPCCardReadsTheConfirmedDevice() {
        auto confirmedDevice = device(identityMAC);
        confirmedDevice.vendorID = 0x002A;
        confirmedDevice.deviceID = 0x0313;
        Pane pane({confirmedDevice}, stationWith("s1", identityMAC, {}));
        profinet::ProfinetRPCInventorySnapshot snapshot;
        snapshot.totalModuleCount = 3;
        // The two counts have different sources: the module count is the stored total of 3, the
        // port count is the length of this list.
        snapshot.portRecords.resize(2);
        snapshot.message = "3 Module gelesen.";
        {
            // rpcMutex guards the answer, and the block releases it before load() starts the read.
            std::lock_guard lock(pane.fixture.rpcMutex);
            pane.fixture.rpcAnswer = snapshot;
        }
        auto* card = pane.detail.rpcInventory();
        QVERIFY(pane.detail.showsRPCInventory());
        QVERIFY(card->showsPassiveHint());
        // The device id joins interface and MAC with a hyphen, here eth1-00:1b:1b:00:00:01.
        QCOMPARE(QString::fromStdString(card->device().id()), QString("eth1-") + identityMAC.c_str());
        card->load();
        QVERIFY(pane.fixture.waitForIdle());
        QVERIFY(card->showsInventory());
        QCOMPARE(card->moduleCount(), QString("3"));
        QCOMPARE(card->portRecordCount(), QString("2"));
        QCOMPARE(card->buttonTitle(), QString("Erneut lesen"));
    }

    void aDeviceWithoutAddressGetsItsProblemAtOnce() {
        auto confirmedDevice = device(identityMAC);
        confirmedDevice.ipAddress.reset();
        Pane pane({confirmedDevice}, stationWith("s1", identityMAC, {}));
        auto* card = pane.detail.rpcInventory();
        card->load();
        // No waiting here: load() notices the missing address itself and reports it before it
        // returns, so no action starts and the busy flag stays down.
        QVERIFY(card->hasIssue());
        QCOMPARE(card->issueTitle(), QString("Gerätedaten unvollständig"));
        QVERIFY(!pane.state().isPerformingAction());
    }

    void aDirectTargetHasNoRPCCard() {
        Pane pane({device(portMAC)}, stationWith("s1", std::nullopt, {portMAC}));
        QVERIFY(!pane.detail.showsRPCInventory());
        // The card object exists even while the pane hides it, so rpcInventory() can be
        // dereferenced for a direct target too.
        QVERIFY(pane.detail.rpcInventory()->showsPassiveHint());
    }

    void noSelectionShowsNothing() {
        DeviceScreenFixture fixture;
        ContentViewModel content;
        content.setAppState(fixture.state.get());
        StationDetailViewModel detail;
        detail.setContent(&content);
        QVERIFY(!detail.hasStation());
        QVERIFY(!detail.showsEditor());
        QVERIFY(!detail.searchEnabled());
        // With no station selected both calls must return without effect, as there is no device to
        // act on.
        detail.refresh();
        detail.searchTarget();
        // Lets pending work run before the count, so a search that starts late would still be
        // noticed.
        settle(20);
        QCOMPARE(fixture.gateway->count("resolve"), std::size_t(0));
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(StationDetailViewModelTests)
#include "StationDetailViewModelTests.moc"
