// The configuration editor's rules: where its fields start, what it accepts, the request it
// hands to its host in both modes, and which result it shows as feedback.

#include "Quillmont/viewmodels/DeviceViewModelTestSupport.hpp"
#include "viewmodels/StationConfigurationEditorModel.hpp"

#include "station/ProfinetIPv4Validation.hpp"

#include <QSignalSpy>
#include <QtTest/QtTest>

#include <vector>

using namespace quillmont;
using namespace quillmont::testing;
using profinet::ProfinetConfigurationChange;
using profinet::ProfinetConfigurationStatus;
using profinet::ProfinetDCPDevice;
using profinet::ProfinetDCPIPAssignmentRequest;
using profinet::ProfinetDCPNameAssignmentRequest;

// Drives a StationConfigurationEditorModel directly through its setters, as form and host would,
// and reads back its getters and the requests it emits. Most tests build an EditorHarness, which
// sets a target device and collects what apply() sends through the two commit callbacks, so
// nothing reaches a network. The host's side is played by hand: the tests call setIsSending(),
// setConfigurationResult() and setOutcomeUnknownMessage() themselves. Device and result types are
// declared as metatypes at global scope so that data rows can carry them in columns and QFETCH can
// read them back.
Q_DECLARE_METATYPE(profinet::ProfinetDCPDevice)
Q_DECLARE_METATYPE(std::optional<profinet::ProfinetConfigurationResult>)

namespace {

/// An editor for `device` that records what it hands to its host.
struct EditorHarness {
    StationConfigurationEditorModel editor;
    // One entry is added per committed request, so the size shows whether apply() went through and
    // an empty vector shows that it was refused.
    std::vector<ProfinetDCPIPAssignmentRequest> ipCommits;
    std::vector<ProfinetDCPNameAssignmentRequest> nameCommits;

    // The callbacks capture this, so a harness has to stay where it was constructed; a copied or
    // moved one would still record into the old object. The fixed "plc-1" is independent of the
    // device: with deviceWithoutIPv4() the editor still reports the name "io-7". The key is built
    // from the device id, so each harness starts its form from the device it is given.
    explicit EditorHarness(const ProfinetDCPDevice& device, bool verified = true) {
        editor.setTarget(device, "plc-1", verified, "key-" + QString::fromStdString(device.id()));
        editor.onIPCommit = [this](const auto& request) { ipCommits.push_back(request); };
        editor.onNameCommit = [this](const auto& request) { nameCommits.push_back(request); };
    }
};

ProfinetDCPDevice deviceWithoutIPv4() {
    auto device = bareDevice("00:1b:1b:00:00:02");
    device.dcpDeviceName = "io-7";
    return device;
}

} // namespace

// QtTest runs each private slot as a test and feeds it the rows of the slot with the same name
// plus "_data". The class has no members and every test builds its own editor, so the tests do not
// depend on their order.
class StationConfigurationEditorModelTests : public QObject {
    Q_OBJECT

private slots:
    // The first four text columns are the editable fields, the last two the current values shown
    // beside them. Values are streamed in the order of the addColumn calls, and QtTest stores a
    // plain literal as a QString, so a new column needs a value at the same position in every row.
    void fieldsStartFromTheDevice_data() {
        QTest::addColumn<ProfinetDCPDevice>("device");
        QTest::addColumn<QString>("ipAddress");
        QTest::addColumn<QString>("subnetMask");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("currentIPAddress");
        QTest::addColumn<QString>("currentName");

        QTest::newRow("identified device") << identifiedDevice("00:1b:1b:00:00:01") << "192.168.0.10"
                                           << "255.255.255.0" << "192.168.0.1" << "plc-1"
                                           << "192.168.0.10" << "plc-1";
        // The address stays empty when unknown, but mask and gateway get defaults, so the user has
        // only the address left to type for a complete entry.
        QTest::newRow("no IPv4 data") << deviceWithoutIPv4() << "" << "255.255.255.0" << "0.0.0.0"
                                      << "io-7" << "" << "io-7";
        QTest::newRow("nothing known") << bareDevice("00:1b:1b:00:00:03") << "" << "255.255.255.0"
                                       << "0.0.0.0" << "" << "" << "";
        // The name consists of blanks only while the address merely has blanks around it, so this
        // one row covers both cases: the name field keeps its two blanks but the current name is
        // empty, and the address appears with its blanks in both places.
        auto blanks = identifiedDevice("00:1b:1b:00:00:04", "  ");
        blanks.ipAddress = " 10.0.0.5 ";
        // Values are taken untrimmed; a blank current value is not shown, a padded one as stored.
        QTest::newRow("values with blanks") << blanks << " 10.0.0.5 " << "255.255.255.0"
                                            << "192.168.0.1" << "  " << " 10.0.0.5 " << "";
    }
    // QTEST compares a getter with the column of the given name, so the expected values need no
    // QFETCH. The checks after it hold for every row: a fresh form is temporary, and a gateway
    // taken from the device does not count as typed by the user.
    void fieldsStartFromTheDevice() {
        QFETCH(ProfinetDCPDevice, device);
        EditorHarness harness(device);
        const auto& editor = harness.editor;
        QTEST(editor.ipAddress(), "ipAddress");
        QTEST(editor.subnetMask(), "subnetMask");
        QTEST(editor.gateway(), "gateway");
        QTEST(editor.name(), "name");
        QTEST(editor.currentIPAddress(), "currentIPAddress");
        QTEST(editor.currentName(), "currentName");
        QVERIFY(!editor.permanent());
        QVERIFY(!editor.gatewayWasManuallyEdited());
        QCOMPARE(editor.applyTitle(), QString("Temporär anwenden"));
        QCOMPARE(editor.subtitle(), "MAC: " + QString::fromStdString(device.macAddress));
    }

    void ipEntriesAreValidatedAsTyped_data() {
        QTest::addColumn<QString>("ipAddress");
        QTest::addColumn<QString>("subnetMask");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<bool>("valid");

        QTest::newRow("host with gateway") << "192.168.0.20" << "255.255.255.0" << "192.168.0.1" << true;
        QTest::newRow("no gateway") << "192.168.0.20" << "255.255.255.0" << "0.0.0.0" << true;
        QTest::newRow("empty address") << "" << "255.255.255.0" << "0.0.0.0" << false;
        QTest::newRow("trailing blank") << "192.168.0.20 " << "255.255.255.0" << "0.0.0.0" << false;
        QTest::newRow("broken mask") << "192.168.0.20" << "255.0.255.0" << "0.0.0.0" << false;
        QTest::newRow("network address") << "192.168.0.0" << "255.255.255.0" << "0.0.0.0" << false;
        QTest::newRow("gateway elsewhere") << "192.168.0.20" << "255.255.255.0" << "10.0.0.1" << false;
        QTest::newRow("gateway is broadcast") << "192.168.0.20" << "255.255.255.0" << "192.168.0.255" << false;
        QTest::newRow("gateway no address") << "192.168.0.20" << "255.255.255.0" << "gw" << false;
    }
    void ipEntriesAreValidatedAsTyped() {
        QFETCH(QString, ipAddress);
        QFETCH(QString, subnetMask);
        QFETCH(QString, gateway);
        QFETCH(bool, valid);
        EditorHarness harness(deviceWithoutIPv4());
        auto& editor = harness.editor;
        editor.setIPAddress(ipAddress);
        editor.setSubnetMask(subnetMask);
        editor.editGateway(gateway);

        // The message is exactly the shared check's first problem.
        const auto expected = profinet::ProfinetIPv4Validation::validate(
            ipAddress.toStdString(), subnetMask.toStdString(), gateway.toStdString());
        QCOMPARE(editor.ipValidationMessage(),
                 expected ? QString::fromStdString(*expected) : QString());
        // Comparing with the shared check alone would still pass if that check changed its
        // verdict. The row's own flag pins the verdict independently.
        QCOMPARE(editor.ipValidationMessage().isEmpty(), valid);
        QCOMPARE(editor.canApply(), valid);
        QCOMPARE(editor.applyEnabled(), valid);

        // Called for invalid rows too: apply() itself has to refuse them, not just report through
        // applyEnabled() that the button should be off.
        editor.apply();
        QCOMPARE(harness.ipCommits.size(), valid ? std::size_t(1) : std::size_t(0));
        QVERIFY(harness.nameCommits.empty());
    }

    void gatewayFollowsTheAddressUntilTheUserTypesIt() {
        EditorHarness harness(identifiedDevice("00:1b:1b:00:00:01"));
        auto& editor = harness.editor;
        // The device's own gateway is replaced as soon as the address has four valid parts.
        const QString typed = "192.168.10.20";
        for (qsizetype length = 1; length <= typed.size(); ++length) {
            editor.setIPAddress(typed.left(length));
            if (length < 12) {
                QCOMPARE(editor.gateway(), QString("192.168.0.1"));
            }
        }
        QCOMPARE(editor.gateway(), QString("192.168.10.1"));

        // An address that gives no suggestion leaves the gateway as it is.
        editor.setIPAddress("192.168.10.20 ");
        QCOMPARE(editor.gateway(), QString("192.168.10.1"));
        QVERIFY(!editor.canSuggestGateway());

        editor.editGateway("192.168.10.254");
        QVERIFY(editor.gatewayWasManuallyEdited());
        editor.setIPAddress("192.168.20.20");
        QCOMPARE(editor.gateway(), QString("192.168.10.254"));

        // The wand takes the suggestion and lets the address move the gateway again.
        QVERIFY(editor.canSuggestGateway());
        editor.applyGatewaySuggestion();
        QCOMPARE(editor.gateway(), QString("192.168.20.1"));
        QVERIFY(!editor.gatewayWasManuallyEdited());
        editor.setIPAddress("10.1.2.3");
        QCOMPARE(editor.gateway(), QString("10.1.2.1"));

        // Without a suggestion the wand changes nothing, also not the manual flag.
        editor.editGateway("10.1.2.254");
        // Three parts are not a full address, so there is no suggestion to take. The gateway typed
        // just before makes both effects visible: neither its value nor the flag may change.
        editor.setIPAddress("10.1.2");
        editor.applyGatewaySuggestion();
        QCOMPARE(editor.gateway(), QString("10.1.2.254"));
        QVERIFY(editor.gatewayWasManuallyEdited());
    }

    // Two separate outcomes are expected: showsRule marks an entry that is no valid name, canApply
    // one that is valid and also differs from the stored name. "PLC-1" over "plc-1" is valid but
    // becomes the same name, so both are false. In rows that cannot be applied, newName is never
    // compared.
    void nameEntriesAreNormalized_data() {
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("showsRule");
        QTest::addColumn<bool>("canApply");
        QTest::addColumn<QString>("newName");

        QTest::newRow("upper case of the stored name") << "plc-1" << "PLC-1" << false << false << "plc-1";
        QTest::newRow("another name") << "plc-1" << "PLC-2" << false << true << "plc-2";
        QTest::newRow("blanks around") << "plc-1" << "  line-3.cell-2 \n" << false << true << "line-3.cell-2";
        QTest::newRow("empty field") << "plc-1" << "" << true << false << "";
        QTest::newRow("underscore") << "plc-1" << "plc_2" << true << false << "";
        QTest::newRow("leading hyphen") << "plc-1" << "-plc" << true << false << "";
        QTest::newRow("empty label") << "plc-1" << "plc..x" << true << false << "";
        // One character more than the 63 a single label may have; the text has no dot, so it is
        // all one label.
        QTest::newRow("label of 64") << "plc-1" << QString(64, 'a') << true << false << "";
        QTest::newRow("no stored name") << "" << "plc-1" << false << true << "plc-1";
        // The stored name is compared as stored: a stored name in capitals always differs.
        QTest::newRow("stored in capitals") << "PLC-1" << "plc-1" << false << true << "plc-1";
    }
    void nameEntriesAreNormalized() {
        QFETCH(QString, storedName);
        QFETCH(QString, typed);
        QFETCH(bool, canApply);
        QFETCH(QString, newName);
        auto device = identifiedDevice("00:1b:1b:00:00:01");
        // An empty column stands for a device that reports no name at all, so the optional is
        // cleared instead of being set to an empty string. The request then carries an empty
        // currentName, which the last comparison checks.
        if (storedName.isEmpty()) {
            device.dcpDeviceName.reset();
        } else {
            device.dcpDeviceName = storedName.toStdString();
        }
        EditorHarness harness(device);
        auto& editor = harness.editor;
        editor.setMode(StationConfigurationMode::name);
        // The field takes the raw text; lower case and trimming show up in the request, where "
        // line-3.cell-2 \n" becomes "line-3.cell-2".
        editor.setName(typed);
        QTEST(editor.showsNameRule(), "showsRule");
        QCOMPARE(editor.canApply(), canApply);

        editor.apply();
        QVERIFY(harness.ipCommits.empty());
        if (!canApply) {
            QVERIFY(harness.nameCommits.empty());
            return;
        }
        QCOMPARE(harness.nameCommits.size(), std::size_t(1));
        const auto& request = harness.nameCommits.front();
        QCOMPARE(QString::fromStdString(request.newName), newName);
        QCOMPARE(QString::fromStdString(request.currentName), storedName);
    }

    void requestsCarryTheDeviceAndEveryField_data() {
        QTest::addColumn<bool>("permanent");
        // An int column, because -1 marks "no VLAN" and does not fit the device's unsigned 16-bit
        // value. 4094 is the highest ID usable for a VLAN.
        QTest::addColumn<int>("vlanID");
        QTest::newRow("temporary, untagged") << false << -1;
        QTest::newRow("permanent, untagged") << true << -1;
        QTest::newRow("temporary, VLAN 20") << false << 20;
        QTest::newRow("permanent, VLAN 4094") << true << 4094;
    }
    void requestsCarryTheDeviceAndEveryField() {
        QFETCH(bool, permanent);
        QFETCH(int, vlanID);
        auto device = identifiedDevice("00:1B:1B:AA:BB:CC", "plc-1");
        device.interfaceName = "enp3s0";
        if (vlanID >= 0) {
            device.vlanID = static_cast<uint16_t>(vlanID);
        }
        // Set up as unverified, unlike the other harnesses, which shows that applying does not
        // depend on that flag.
        EditorHarness harness(device, false);
        auto& editor = harness.editor;
        editor.setPermanent(permanent);
        QCOMPARE(editor.applyTitle(),
                 permanent ? QString("Dauerhaft anwenden") : QString("Temporär anwenden"));
        editor.setIPAddress("10.20.30.40");
        editor.setSubnetMask("255.255.0.0");
        editor.editGateway("10.20.0.1");
        editor.setName("Line-7");

        // The editor starts in IP mode, so this first call sends the address and the second, after
        // the switch, the name. apply() does not mark the editor as sending; that is the host's
        // task, and so the second call goes through here without a reset.
        editor.apply();
        editor.setMode(StationConfigurationMode::name);
        editor.apply();

        // The MAC address is expected exactly as the device stores it, in capitals, and the VLAN
        // is copied from the device, set or not. The name request also carries the old name,
        // "plc-1", beside the normalized new one, "line-7".
        const ProfinetDCPIPAssignmentRequest expectedIP{
            "enp3s0", "00:1B:1B:AA:BB:CC", device.vlanID, "10.20.30.40", "255.255.0.0",
            "10.20.0.1", permanent};
        const ProfinetDCPNameAssignmentRequest expectedName{
            "enp3s0", "00:1B:1B:AA:BB:CC", device.vlanID, "plc-1", "line-7", permanent};
        QCOMPARE(harness.ipCommits.size(), std::size_t(1));
        QVERIFY(harness.ipCommits.front() == expectedIP);
        QCOMPARE(harness.nameCommits.size(), std::size_t(1));
        QVERIFY(harness.nameCommits.front() == expectedName);
        // Applying resets nothing.
        QCOMPARE(editor.ipAddress(), QString("10.20.30.40"));
        QCOMPARE(editor.name(), QString("Line-7"));
        QCOMPARE(editor.permanent(), permanent);
    }

    // canApply() judges the typed values alone and stays true while sending; applyEnabled() also
    // takes the running action into account, and apply() follows the stricter of the two.
    void nothingIsAppliedWhileAnActionRuns() {
        EditorHarness harness(identifiedDevice("00:1b:1b:00:00:01"));
        auto& editor = harness.editor;
        editor.setIPAddress("192.168.0.11");
        editor.setIsSending(true);
        QVERIFY(editor.canApply());
        QVERIFY(!editor.applyEnabled());
        editor.apply();
        QVERIFY(harness.ipCommits.empty());
    }

    void feedbackShowsOnlyTheEditorsOwnDeviceAndMode_data() {
        using Status = ProfinetConfigurationStatus;
        QTest::addColumn<std::optional<profinet::ProfinetConfigurationResult>>("result");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("sending");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("color");

        // The kind of change decides in which form a result may show: the ip change belongs to the
        // IP form, the name change to the name form. The rows combine them with matching and other
        // modes.
        const auto ip = ProfinetConfigurationChange::ip("192.168.0.11", "255.255.255.0",
                                                        "0.0.0.0", false);
        const auto name = ProfinetConfigurationChange::name("plc-2", true);
        const std::string mac = "00:1b:1b:00:00:01";
        using Result = std::optional<profinet::ProfinetConfigurationResult>;

        QTest::newRow("no result") << Result() << "ip" << false << "" << "" << "";
        QTest::newRow("verified") << Result(configurationResult(mac, ip, Status::verified, "ok"))
                                  << "ip" << false << "Änderung verifiziert"
                                  << "checkmark.circle.fill" << "green";
        QTest::newRow("accepted") << Result(configurationResult(mac, ip, Status::acceptedUnverified, "ok"))
                                  << "ip" << false << "Änderung angenommen, aber nicht verifiziert"
                                  << "exclamationmark.triangle.fill" << "orange";
        // Rejected, timed out and preflight failed share one title, symbol and color; what went
        // wrong is left to the result's message.
        QTest::newRow("rejected") << Result(configurationResult(mac, ip, Status::rejected, "no"))
                                  << "ip" << false << "Änderung fehlgeschlagen"
                                  << "xmark.octagon.fill" << "red";
        QTest::newRow("timed out") << Result(configurationResult(mac, name, Status::timedOut, "no"))
                                   << "name" << false << "Änderung fehlgeschlagen"
                                   << "xmark.octagon.fill" << "red";
        QTest::newRow("preflight failed")
            << Result(configurationResult(mac, name, Status::preflightFailed, "no")) << "name"
            << false << "Änderung fehlgeschlagen" << "xmark.octagon.fill" << "red";
        // MAC addresses are matched without regard to case, so a result reported in capitals still
        // belongs to the device stored in small letters.
        QTest::newRow("MAC in capitals")
            << Result(configurationResult("00:1B:1B:00:00:01", ip, Status::verified, "ok"))
            << "ip" << false << "Änderung verifiziert" << "checkmark.circle.fill" << "green";
        QTest::newRow("another device")
            << Result(configurationResult("00:1b:1b:00:00:09", ip, Status::verified, "ok"))
            << "ip" << false << "" << "" << "";
        QTest::newRow("name result, IP form")
            << Result(configurationResult(mac, name, Status::verified, "ok")) << "ip" << false
            << "" << "" << "";
        QTest::newRow("IP result, name form")
            << Result(configurationResult(mac, ip, Status::verified, "ok")) << "name" << false
            << "" << "" << "";
        // Device and mode both match, so the running action alone hides the result: an old outcome
        // must not look like that of the write in progress.
        QTest::newRow("while sending")
            << Result(configurationResult(mac, ip, Status::verified, "ok")) << "ip" << true << ""
            << "" << "";
    }
    void feedbackShowsOnlyTheEditorsOwnDeviceAndMode() {
        QFETCH(std::optional<profinet::ProfinetConfigurationResult>, result);
        QFETCH(QString, mode);
        QFETCH(bool, sending);
        QFETCH(QString, title);
        EditorHarness harness(identifiedDevice("00:1b:1b:00:00:01"));
        auto& editor = harness.editor;
        editor.setModeText(mode);
        editor.setIsSending(sending);
        editor.setConfigurationResult(result);
        // An empty title in a row means that no feedback is expected, which saves a column of its
        // own.
        QCOMPARE(editor.hasFeedback(), !title.isEmpty());
        QCOMPARE(editor.feedbackTitle(), title);
        QTEST(editor.feedbackSymbol(), "symbol");
        QTEST(editor.feedbackColor(), "color");
        // The result is dereferenced only if a title is expected. In the "no result" row the
        // optional is empty, and the conditional keeps it from being read.
        QCOMPARE(editor.feedbackMessage(),
                 title.isEmpty() ? QString() : QString::fromStdString(result->message));
    }

    // The warning needs three things at once: a standing message, a write applied by this editor
    // in the current mode, and no action running. The test adds and removes them one by one.
    void anUnansweredWriteOfThisEditorIsAWarning() {
        const QString unknown = "Keine Antwort vom Netzwerkdienst – die Änderung wurde "
                                "möglicherweise bereits übernommen. Lies die aktuellen "
                                "Einstellungen erneut aus.";
        EditorHarness harness(identifiedDevice("00:1b:1b:00:00:01"));
        auto& editor = harness.editor;
        // Another editor's unanswered write is not this editor's.
        editor.setOutcomeUnknownMessage(unknown);
        QVERIFY(!editor.hasFeedback());

        editor.setIPAddress("192.168.0.11");
        // This call ties the message to the editor: the same text that showed nothing before
        // counts from here on, as soon as sending has ended.
        editor.apply();
        editor.setIsSending(true);
        QVERIFY(!editor.hasFeedback());
        editor.setIsSending(false);
        QVERIFY(editor.hasFeedback());
        QCOMPARE(editor.feedbackTitle(), QString("Änderung möglicherweise übernommen"));
        QCOMPARE(editor.feedbackMessage(), unknown);
        QCOMPARE(editor.feedbackColor(), QString("orange"));
        QCOMPARE(editor.feedbackSymbol(), QString("exclamationmark.triangle.fill"));

        // Only for the mode the write was made in, and only while the message stands.
        editor.setMode(StationConfigurationMode::name);
        QVERIFY(!editor.hasFeedback());
        editor.setMode(StationConfigurationMode::ip);
        QVERIFY(editor.hasFeedback());
        editor.setOutcomeUnknownMessage(QString());
        QVERIFY(!editor.hasFeedback());
    }

    // Calls setTarget() three times on one editor, twice with the same key. The key alone decides
    // whether typed values survive; changed device data does not discard them. A bare editor is
    // used because the harness derives its key from the device, while this test has to choose it.
    void theIdentityKeyDecidesWhetherTheFormStartsAgain() {
        auto device = identifiedDevice("00:1b:1b:00:00:01");
        StationConfigurationEditorModel editor;
        editor.setTarget(device, "plc-1", false, "station-direct-eth1-00:1b:1b:00:00:01");
        editor.setIPAddress("192.168.0.77");
        editor.setName("typed");
        editor.setPermanent(true);
        // Differs from the starting mode, so the check after the key change can tell a kept mode
        // from a reset one.
        editor.setMode(StationConfigurationMode::name);

        // The same key: the device's new values show beside the titles, the typed ones stay.
        device.ipAddress = "192.168.0.50";
        device.dcpDeviceName = "plc-9";
        editor.setTarget(device, "plc-9", false, "station-direct-eth1-00:1b:1b:00:00:01");
        QCOMPARE(editor.currentIPAddress(), QString("192.168.0.50"));
        QCOMPARE(editor.currentName(), QString("plc-9"));
        QCOMPARE(editor.ipAddress(), QString("192.168.0.77"));
        QCOMPARE(editor.name(), QString("typed"));
        QVERIFY(editor.permanent());

        // Another key (here: the confirmed mode) starts from the device again; the mode is the
        // host's and stays.
        editor.setTarget(device, "plc-9", true, "station-eth1-00:1b:1b:00:00:01");
        QCOMPARE(editor.ipAddress(), QString("192.168.0.50"));
        QCOMPARE(editor.name(), QString("plc-9"));
        QVERIFY(!editor.permanent());
        // Follows the third argument of setTarget(), which is true for the first time here; the
        // hint text then mentions the check by DCP-Get.
        QVERIFY(editor.usesDCPInfoVerification());
        QVERIFY(editor.mode() == StationConfigurationMode::name);
        QCOMPARE(editor.hintText(),
                 QString("Temporär ist der sichere Standard. Vor und nach jeder Änderung wird "
                         "das Ergebnis per DCP-Get geprüft."));
    }

    void switchingTheModeKeepsEverythingTyped() {
        EditorHarness harness(identifiedDevice("00:1b:1b:00:00:01"));
        auto& editor = harness.editor;
        // Attached after the harness has set its target, so it counts nothing but the mode changes
        // made below.
        QSignalSpy edited(&editor, &StationConfigurationEditorModel::modeEdited);
        editor.setIPAddress("192.168.0.33");
        editor.setName("plc-33");
        editor.setModeText("name");
        // Not a known mode, so it is ignored: three calls give two signals, where a "mac" accepted
        // as a mode of its own would give three.
        editor.setModeText("mac");
        editor.setModeText("ip");
        QCOMPARE(edited.count(), 2);
        QCOMPARE(edited.at(0).at(0).toString(), QString("name"));
        QCOMPARE(editor.modeText(), QString("ip"));
        QCOMPARE(editor.ipAddress(), QString("192.168.0.33"));
        QCOMPARE(editor.name(), QString("plc-33"));
        // A mode set by the host is not reported back as the user's.
        editor.setMode(StationConfigurationMode::name);
        QCOMPARE(edited.count(), 2);
    }
};

// Starts the tests with a QCoreApplication only, so they run without a display. The moc file is
// included at the end because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_GUILESS_MAIN(StationConfigurationEditorModelTests)
#include "StationConfigurationEditorModelTests.moc"
