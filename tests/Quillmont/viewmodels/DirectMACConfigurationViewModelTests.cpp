// The direct configuration window: which typed texts name a MAC, when the lookup and the editor
// are available, the target device before and after a read, the status box, and writes that
// always go out unverified.

#include "Quillmont/viewmodels/DeviceStateTestSupport.hpp"
#include "Quillmont/viewmodels/DeviceViewModelTestSupport.hpp"
#include "viewmodels/DirectMACConfigurationViewModel.hpp"

#include <QtTest/QtTest>

using namespace quillmont;
using namespace quillmont::testing;
using profinet::ProfinetConfigurationStatus;

// Drives the view model of the direct configuration window against a fixture with an application
// state and a scripted gateway, and checks what the window then offers. A text typed through
// setMACAddress makes a target device together with the state's selected adapter, and the window's
// editor fills its form from that device. Lookups and the editor's apply send requests that end in
// the gateway; the answers come back through the state and refill the editor. Each test attaches
// the state before it types a MAC, and waits for the fixture to become idle before it compares
// results.
class DirectMACConfigurationViewModelTests : public QObject {
    Q_OBJECT

private slots:
    void typedTextsNameAMACOrShowTheCaption_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("target");
        // An empty field is neither an error nor a target, so a fresh window shows no caption.
        // Three blanks, in the last row, do count as an error.
        QTest::newRow("empty") << "" << false << false;
        QTest::newRow("colons") << "00:11:22:33:44:55" << false << true;
        QTest::newRow("hyphens, capitals") << "00-11-22-AA-BB-CC" << false << true;
        QTest::newRow("dots") << "0011.2233.4455" << false << true;
        QTest::newRow("no separators, blanks around") << " 001122334455 " << false << true;
        // Blanks around the digits are tolerated, but the count has to be exactly twelve: eleven
        // and thirteen digits both show the error.
        QTest::newRow("eleven digits") << "00112233445" << true << false;
        QTest::newRow("thirteen digits") << "0011223344556" << true << false;
        QTest::newRow("other separator") << "00_11_22_33_44_55" << true << false;
        QTest::newRow("only blanks") << "   " << true << false;
    }
    void typedTextsNameAMACOrShowTheCaption() {
        QFETCH(QString, typed);
        QFETCH(bool, target);
        DeviceScreenFixture fixture;
        DirectMACConfigurationViewModel window;
        window.setAppState(fixture.state.get());
        window.setMACAddress(typed);
        // QTEST compares with the current row's column of that name, so the error column needs no
        // QFETCH.
        QTEST(window.showsMACError(), "error");
        QCOMPARE(window.hasTarget(), target);
        // The fixture starts with adapter eth1 selected, so here the typed text alone decides
        // whether the lookup is available.
        QCOMPARE(window.lookupEnabled(), target);
        if (target) {
            // The placeholder: only adapter and MAC, so the form shows the defaults.
            const auto device = window.targetDevice();
            QCOMPARE(QString::fromStdString(device->interfaceName), QString("eth1"));
            QVERIFY(!device->ipAddress && !device->dcpDeviceName);
            auto* editor = window.editor();
            QCOMPARE(editor->macAddress(), QString::fromStdString(device->macAddress));
            QCOMPARE(editor->ipAddress(), QString());
            QCOMPARE(editor->subnetMask(), QString("255.255.255.0"));
            QCOMPARE(editor->gateway(), QString("0.0.0.0"));
            QCOMPARE(editor->targetDisplayName(), QString("Direktes MAC-Ziel"));
            QVERIFY(!editor->usesDCPInfoVerification());
        }
    }

    void withoutAdapterNeitherLookupNorEditor() {
        DeviceScreenFixture fixture;
        // An empty name clears the selection. The MAC typed below is valid, so whatever stays
        // disabled is due to the missing adapter alone.
        fixture.state->selectInterface(QString(), false);
        DirectMACConfigurationViewModel window;
        window.setAppState(fixture.state.get());
        window.setMACAddress("00:11:22:33:44:55");
        QCOMPARE(window.adapterSubtitle(), QString("Kein Adapter gewählt"));
        QVERIFY(!window.lookupEnabled());
        QVERIFY(!window.hasTarget());
        // Return in the field still runs the lookup: the state ignores it, the box shows.
        window.lookUpTarget();
        QVERIFY(window.hasAttemptedLookup());
        QVERIFY(window.showsStatusBox());
        // The pause gives a wrongly sent request the chance to reach the gateway; without it the
        // count of zero could hold merely because it was taken too early.
        settle(20);
        QCOMPARE(fixture.gateway->count("get 00:11:22:33:44:55"), std::size_t(0));
    }

    void aReadDeviceBecomesTheTargetAndRefillsTheForm() {
        DeviceScreenFixture fixture;
        auto read = identifiedDevice("00:11:22:aa:bb:cc", "io-5");
        // The answer has to be in place before the lookup starts. It carries the address typed
        // below, but in lower case and with colons.
        fixture.gateway->script([&](ScriptedDiscoveryGateway& gateway) {
            gateway.getAnswer = profinet::ProfinetDCPGetResult{"00:11:22:aa:bb:cc", "eth1", 1, read, "ok"};
        });
        DirectMACConfigurationViewModel window;
        window.setAppState(fixture.state.get());
        QVERIFY(window.adapterSubtitle().startsWith("Adapter: "));
        window.setMACAddress("00-11-22-AA-BB-CC");
        window.editor()->setIPAddress("10.0.0.9");
        // Holding the gateway leaves the request unanswered, so the running state can be examined.
        // It has to be released before waitForIdle, which would otherwise wait in vain.
        fixture.gateway->held = true;
        window.lookUpTarget();
        QVERIFY(window.isInspecting());
        QVERIFY(window.showsStatusBox());
        QVERIFY(!window.lookupEnabled());
        QCOMPARE(window.notificationSymbol(), QString("arrow.triangle.2.circlepath"));
        // The message repeats the MAC as typed, while the request counted below carries the
        // normalised form 00:11:22:aa:bb:cc.
        QCOMPARE(window.notificationText(),
                 QString("DCP-Konfiguration von 00-11-22-AA-BB-CC wird gelesen…"));
        fixture.gateway->held = false;
        QVERIFY(fixture.waitForIdle());
        QCOMPARE(fixture.gateway->count("get 00:11:22:aa:bb:cc"), std::size_t(1));

        auto* editor = window.editor();
        QCOMPARE(editor->ipAddress(), QString("192.168.0.10"));
        QCOMPARE(editor->name(), QString("io-5"));
        QCOMPARE(editor->currentName(), QString("io-5"));
        QCOMPARE(editor->targetDisplayName(), QString("io-5"));
        QCOMPARE(window.notificationSymbol(), QString("info.circle.fill"));
        QCOMPARE(window.notificationColor(), QString("secondary"));

        // Another MAC forgets the read device and hides the box.
        window.setMACAddress("00-11-22-AA-BB-CD");
        QVERIFY(!window.hasAttemptedLookup());
        QVERIFY(!window.showsStatusBox());
        QVERIFY(!fixture.state->directConfigurationDevice());
        // The editor pointer was taken before the MAC changed and still follows the window, so one
        // editor serves successive targets.
        QCOMPARE(editor->ipAddress(), QString());
    }

    void writesGoOutUnverifiedAndAnAcceptedAddressRefillsTheForm() {
        DeviceScreenFixture fixture;
        auto result = configurationResult(
            "00:11:22:33:44:55",
            profinet::ProfinetConfigurationChange::ip("192.168.5.20", "255.255.255.0",
                                                      "192.168.5.1", false),
            ProfinetConfigurationStatus::acceptedUnverified, "Set-IP angenommen.");
        fixture.gateway->script([&](ScriptedDiscoveryGateway& gateway) {
            gateway.configureAnswer = result;
        });
        DirectMACConfigurationViewModel window;
        window.setAppState(fixture.state.get());
        window.setMACAddress("00:11:22:33:44:55");
        auto* editor = window.editor();
        editor->setIPAddress("192.168.5.20");
        // Set to true so that two things can be told apart below: the request carries the flag,
        // and the refilled form has dropped it again.
        editor->setPermanent(true);
        editor->apply();
        // Applying counts as an attempt just as a lookup does, and the flag is set before the
        // answer has arrived.
        QVERIFY(window.hasAttemptedLookup());
        QVERIFY(fixture.waitForIdle());

        const auto requests = fixture.configureRequests();
        QCOMPARE(requests.size(), std::size_t(1));
        QVERIFY(!requests[0].verifyWithDCPInfo);
        QCOMPARE(QString::fromStdString(requests[0].targetMAC), QString("00:11:22:33:44:55"));
        QVERIFY(requests[0].change.storePermanent());

        // The recorded device carries the new address: a new editor identity, a fresh form.
        QCOMPARE(editor->currentIPAddress(), QString("192.168.5.20"));
        QCOMPARE(editor->ipAddress(), QString("192.168.5.20"));
        QVERIFY(!editor->permanent());
        // The feedback outlives the refill, although the other fields were reset for the new
        // identity.
        QVERIFY(editor->hasFeedback());
        QCOMPARE(editor->feedbackTitle(), QString("Änderung angenommen, aber nicht verifiziert"));
    }

    void theModeSurvivesAndTheWindowsCloseForgetsTheDevice() {
        DeviceScreenFixture fixture;
        DirectMACConfigurationViewModel window;
        window.setAppState(fixture.state.get());
        QCOMPARE(window.mode(), QString("ip"));
        window.setMACAddress("00:11:22:33:44:55");
        // The mode is set on the editor and read through the window, so both must work on the same
        // value.
        window.editor()->setModeText("name");
        QCOMPARE(window.mode(), QString("name"));
        window.setMACAddress("00:11:22:33:44:56");
        QCOMPARE(window.editor()->modeText(), QString("name"));

        // Putting a device into the state directly, without a lookup, is enough to fill the
        // editor. The name plc-1 comes from the helper, as none is passed.
        fixture.state->setDirectConfigurationDevice(identifiedDevice("00:11:22:33:44:56"));
        QCOMPARE(window.editor()->name(), QString("plc-1"));
        // Closing also resets what a change of MAC keeps: the mode returns to ip. The device has
        // to be cleared in the state, which outlives the window.
        window.windowClosed();
        QVERIFY(!fixture.state->directConfigurationDevice());
        QCOMPARE(window.macAddress(), QString());
        QCOMPARE(window.mode(), QString("ip"));
        QVERIFY(!window.hasTarget());
    }

    void theStatusBoxTakesTheSeverityOfTheCurrentMessage_data() {
        QTest::addColumn<int>("severity");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("symbol");
        // The severity travels through the table as an int and is cast back in the test body.
        QTest::newRow("info") << int(ProfinetNotificationSeverity::info) << "secondary"
                              << "info.circle.fill";
        QTest::newRow("warning") << int(ProfinetNotificationSeverity::warning) << "orange"
                                 << "exclamationmark.triangle.fill";
        QTest::newRow("error") << int(ProfinetNotificationSeverity::error) << "red"
                               << "xmark.octagon.fill";
    }
    void theStatusBoxTakesTheSeverityOfTheCurrentMessage() {
        QFETCH(int, severity);
        DeviceScreenFixture fixture;
        DirectMACConfigurationViewModel window;
        window.setAppState(fixture.state.get());
        // No MAC is typed and no lookup started, so text, colour and symbol come from the state's
        // message alone.
        fixture.state->reportStatus("Meldung", static_cast<ProfinetNotificationSeverity>(severity));
        QVERIFY(window.hasNotification());
        QCOMPARE(window.notificationText(), QString("Meldung"));
        QTEST(window.notificationColor(), "color");
        QTEST(window.notificationSymbol(), "symbol");
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The moc output is included after it
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_GUILESS_MAIN(DirectMACConfigurationViewModelTests)
#include "DirectMACConfigurationViewModelTests.moc"
