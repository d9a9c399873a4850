// The discovery toolbar's buttons and feedback box, and the adapter picker's groups, title and
// configuration button, over an application state whose members the test sets.

#include "Quillmont/viewmodels/ViewModelTestSupport.hpp"
#include "viewmodels/DiscoveryToolbarModel.hpp"
#include "viewmodels/NetworkInterfacePickerModel.hpp"

#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace quillmont;
using namespace quillmont::testing;

namespace {

using Interface = profinet::ProfinetDCPNetworkInterface;
using Transport = profinet::ProfinetDCPInterfaceTransport;
using Kind = profinet::ProfinetDCPInterfaceKind;
using Link = profinet::ProfinetDCPInterfaceLinkStatus;

// Checks two small view models, the discovery toolbar and the adapter picker, that turn an
// application state into titles, symbols and enabled flags. The tests write the state's members
// directly, attach a model with setAppState and compare what the model reports. The toolbar is
// attached before the state changes and so has to follow it, while the picker is attached
// afterwards and has to take up what is already there. Adapters come from one helper, whose
// transport and link status decide the group they are listed in.
Interface adapter(const std::string& name, Transport transport, Link link,
                  std::vector<std::string> addresses = {}, bool configured = true) {
    // Kind and the active flag are derived from transport and link, so a test cannot build a
    // contradictory adapter, such as a virtual transport on a physical kind.
    return Interface(name, std::nullopt, "Service " + name, "02:00:00:00:00:01",
                     transport == Transport::virtual_ ? Kind::virtual_ : Kind::physical,
                     transport, configured, true, link == Link::active, link,
                     std::move(addresses));
}

// Reduces the picker's rows to their names, in row order. A row without the name key gives an
// empty string, which then fails the comparison instead of being skipped.
QStringList names(const QVariantList& rows) {
    QStringList result;
    for (const auto& row : rows) {
        result.append(row.toMap().value("name").toString());
    }
    return result;
}

} // namespace

class DiscoveryToolbarAndPickerTests : public QObject {
    Q_OBJECT

private slots:
    void toolbarButtons_data() {
        QTest::addColumn<QString>("adapter");
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("performing");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("startStopEnabled");
        QTest::addColumn<bool>("restartEnabled");

        // Start needs an adapter, whereas stopping works without one, so a scan can still be ended
        // after its adapter is gone.
        QTest::newRow("no adapter, stopped") << "" << false << false << "Scan starten" << false
                                             << false;
        QTest::newRow("adapter, stopped") << "eth1" << false << false << "Scan starten" << true
                                          << true;
        QTest::newRow("running without adapter: Stoppen stays usable")
            << "" << true << false << "Stoppen" << true << false;
        // A running device action blocks only the restart. The start and stop button stays usable
        // in this row and in the next.
        QTest::newRow("running, action") << "eth1" << true << true << "Stoppen" << true << false;
        QTest::newRow("stopped, action") << "eth1" << false << true << "Scan starten" << true
                                         << false;
    }
    void toolbarButtons() {
        // QFETCH looks up the column by the variable's name, so the two have to stay the same. In
        // this function the variable hides the adapter helper above.
        QFETCH(QString, adapter);
        QFETCH(bool, running);
        QFETCH(bool, performing);
        QFETCH(QString, title);
        QFETCH(bool, startStopEnabled);
        QFETCH(bool, restartEnabled);
        ScriptedAppState state;
        DiscoveryToolbarModel toolbar;
        toolbar.setAppState(&state);
        // The toolbar is already attached here, so the values checked below must come from the
        // state's later changes, not from a copy taken when attaching.
        state.setSelectedInterfaceName(adapter);
        state.setIsDiscoveryRunning(running);
        state.setIsPerformingAction(performing);
        QCOMPARE(toolbar.startStopTitle(), title);
        QCOMPARE(toolbar.startStopSymbol(),
                 QString(running ? "stop.fill" : "dot.radiowaves.left.and.right"));
        QCOMPARE(toolbar.startStopEnabled(), startStopEnabled);
        QCOMPARE(toolbar.restartEnabled(), restartEnabled);
    }

    void feedbackBox_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("symbol");
        QTest::addColumn<QString>("symbolColor");
        QTest::addColumn<QString>("tone");

        // With all three texts empty the kind is none, yet label and symbol are those of an
        // information. Only the kind tells this row from a real message.
        QTest::newRow("no message") << "" << "" << "" << "none" << "Keine Meldungen"
                                    << "Information" << "info.circle.fill" << "blue"
                                    << "secondary";
        // Symbol colour and tone are separate columns because they differ for an information: blue
        // for the symbol, secondary for the text. For warnings and errors they are equal.
        QTest::newRow("info: blue symbol, secondary text")
            << "" << "" << "Erkennung auf eth1 wird gestartet…" << "info"
            << "Erkennung auf eth1 wird gestartet…" << "Information" << "info.circle.fill"
            << "blue" << "secondary";
        QTest::newRow("warning") << "" << "Langsam" << "Läuft" << "warning" << "Langsam"
                                 << "Warnung" << "exclamationmark.triangle.fill" << "orange"
                                 << "orange";
        // All three texts are set, and the error wins over the warning, which in turn wins over
        // the status in the row before.
        QTest::newRow("error before warning") << "Kaputt" << "Langsam" << "Läuft" << "error"
                                              << "Kaputt" << "Fehler" << "xmark.octagon.fill"
                                              << "red" << "red";
    }
    void feedbackBox() {
        QFETCH(QString, error);
        QFETCH(QString, warning);
        QFETCH(QString, status);
        QFETCH(QString, kind);
        QFETCH(QString, text);
        QFETCH(QString, label);
        QFETCH(QString, symbol);
        QFETCH(QString, symbolColor);
        QFETCH(QString, tone);
        ScriptedAppState state;
        DiscoveryToolbarModel toolbar;
        toolbar.setAppState(&state);
        // The spy has to exist before the texts are set, or it would miss the signals they cause.
        QSignalSpy changes(&toolbar, &DiscoveryToolbarModel::changed);
        state.setErrorText(error);
        state.setWarningText(warning);
        state.setStatusText(status);
        QCOMPARE(toolbar.feedbackKind(), kind);
        QCOMPARE(toolbar.feedbackText(), text);
        QCOMPARE(toolbar.feedbackAccessibleLabel(), label);
        QCOMPARE(toolbar.feedbackSymbol(), symbol);
        QCOMPARE(toolbar.feedbackSymbolColor(), symbolColor);
        QCOMPARE(toolbar.feedbackTone(), tone);
        // Writing an empty text over an empty one must not emit changed, while at least one real
        // text must. The number of signals is left open, since a row may set up to three texts.
        QCOMPARE(changes.isEmpty(), error.isEmpty() && warning.isEmpty() && status.isEmpty());
    }

    void pickerWithoutAdapters() {
        ScriptedAppState state;
        NetworkInterfacePickerModel picker;
        picker.setAppState(&state);
        // With no adapter in the state the picker falls back to its neutral title and symbol, and
        // both groups are empty lists.
        QVERIFY(!picker.hasInterfaces());
        QCOMPARE(picker.title(), QString("Kein Adapter gewählt"));
        QCOMPARE(picker.symbol(), QString("network"));
        QVERIFY(!picker.configurationEnabled());
        QVERIFY(picker.recommendedInterfaces().isEmpty());
        QVERIFY(picker.otherInterfaces().isEmpty());
    }

    void pickerGroupsKeepTheStatesOrder() {
        ScriptedAppState state;
        // The two groups are interleaved on purpose, so that the expected lists show the state's
        // order within each group. Only ethernet adapters with an active link are recommended:
        // eth2 is wired but inactive and lands among the others.
        state.setInterfaces({adapter("wlan0", Transport::wifi, Link::active),
                             adapter("eth1", Transport::ethernet, Link::active, {"192.168.0.2"}),
                             adapter("eth2", Transport::ethernet, Link::inactive),
                             adapter("veth0", Transport::virtual_, Link::active),
                             adapter("eth3", Transport::ethernet, Link::active)});
        NetworkInterfacePickerModel picker;
        picker.setAppState(&state);
        // The parentheses around the braced list are needed: the macro would otherwise split its
        // arguments at the commas inside the braces.
        QCOMPARE(names(picker.recommendedInterfaces()), (QStringList{"eth1", "eth3"}));
        QCOMPARE(names(picker.otherInterfaces()), (QStringList{"wlan0", "eth2", "veth0"}));
        const auto first = picker.recommendedInterfaces().first().toMap();
        QCOMPARE(first.value("symbol").toString(), QString("cable.connector"));
        // Only the presence of the address is checked, so the rest of the title may change its
        // wording freely.
        QVERIFY(first.value("title").toString().contains("192.168.0.2"));
        QCOMPARE(picker.otherInterfaces().first().toMap().value("symbol").toString(),
                 QString("wifi"));
        QCOMPARE(picker.otherInterfaces().last().toMap().value("symbol").toString(),
                 QString("square.stack.3d.up"));
    }

    void pickerSelection_data() {
        QTest::addColumn<QString>("selected");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("performing");
        QTest::addColumn<bool>("known");
        QTest::addColumn<bool>("configurationEnabled");

        // Configuring takes three things at once: a listed adapter, a configured service and no
        // running action. Each further row takes away one of them.
        QTest::newRow("chosen and configured") << "eth1" << true << false << true << true;
        QTest::newRow("not a configured service") << "eth1" << false << false << true << false;
        QTest::newRow("a device action runs") << "eth1" << true << true << true << false;
        QTest::newRow("unplugged: no longer listed") << "eth9" << true << false << false
                                                     << false;
    }
    void pickerSelection() {
        QFETCH(QString, selected);
        QFETCH(bool, configured);
        QFETCH(bool, performing);
        QFETCH(bool, known);
        QFETCH(bool, configurationEnabled);
        ScriptedAppState state;
        state.setInterfaces(
            {adapter("eth1", Transport::ethernet, Link::active, {"192.168.0.2"}, configured)});
        // The state is complete before the picker is attached below, so the picker has to read it
        // at that moment and cannot rely on change signals.
        state.setSelectedInterfaceName(selected);
        state.setIsPerformingAction(performing);
        NetworkInterfacePickerModel picker;
        picker.setAppState(&state);
        QCOMPARE(picker.selectedInterface().isValid(), known);
        // Both sides are booleans: an unknown selection gives exactly the fallback title, and a
        // known one gives some other title that is not fixed here.
        QCOMPARE(picker.title() == "Kein Adapter gewählt", !known);
        QCOMPARE(picker.symbol(), QString(known ? "cable.connector" : "network"));
        // Taking the first row needs a group that is not empty. The adapter is wired and active in
        // each row of the table, and a missing configured service does not remove it from the
        // recommendation.
        QCOMPARE(picker.recommendedInterfaces().first().toMap().value("isSelected").toBool(),
                 known);
        QCOMPARE(picker.configurationEnabled(), configurationEnabled);
    }

    void choosingTheChosenAdapterChangesNothing() {
        ScriptedAppState state;
        state.setInterfaces({adapter("eth1", Transport::ethernet, Link::active)});
        state.setSelectedInterfaceName("eth1");
        NetworkInterfacePickerModel picker;
        picker.setAppState(&state);
        // Created after the first selection, so that the signal of that change is not counted.
        QSignalSpy selections(&state, &ProfinetAppState::selectedInterfaceNameChanged);
        picker.choose("eth1");
        QCOMPARE(selections.count(), 0);
    }
};

// A QCoreApplication is enough, since the models deliver symbols and colours as plain names and
// nothing is drawn.
QTEST_GUILESS_MAIN(DiscoveryToolbarAndPickerTests)
#include "DiscoveryToolbarAndPickerTests.moc"
