// The host IPv4 sheet's rules: its initial values from the adapter snapshot, the coupling of
// mask and prefix, the validation whose first problem wins, the aliases and the request, and the
// feedback after applying.

#include "Quillmont/state/StateTestSupport.hpp"

#include "state/ProfinetAppState.hpp"
#include "viewmodels/LocalIPv4ConfigurationViewModel.hpp"

#include "station/ProfinetIPv4Validation.hpp"

#include <QSignalSpy>
#include <QtTest/QtTest>

using profinet::ProfinetDCPNetworkInterface;
using profinet::ProfinetNetworkInterfaceIPv4Mode;
using quillmont::LocalIPv4ConfigurationRequest;
using quillmont::LocalIPv4ConfigurationViewModel;
using quillmont::ProfinetAppState;
using quillmont::ProfinetNotificationSeverity;

namespace {

// Checks the sheet that edits a host adapter's IPv4 settings, from loading an adapter snapshot to
// the request it sends. Loading fills mode, address, mask, gateway and aliases; each edit then
// changes the validation text, and with the busy flag that text decides whether apply may run.
// Apply hands a request to a replaceable applier or, in the test that runs through to the service,
// to the state, and the outcome returns as feedback. Aliases are addressed by row id, not by
// position. Most expected address messages are taken from the shared validator, so its wording is
// not repeated here.
ProfinetDCPNetworkInterface adapter(std::vector<std::string> addresses,
                                    std::optional<std::string> mask = std::nullopt,
                                    std::optional<std::string> gateway = std::nullopt,
                                    std::optional<bool> dhcp = std::nullopt) {
    return ProfinetDCPNetworkInterface("enp3s0", std::nullopt, "Kabelgebunden", "02:00:00:00:00:01",
                                       profinet::ProfinetDCPInterfaceKind::physical,
                                       profinet::ProfinetDCPInterfaceTransport::ethernet, true,
                                       true, true, profinet::ProfinetDCPInterfaceLinkStatus::active,
                                       std::move(addresses), std::move(mask), std::move(gateway),
                                       dhcp);
}

// Asks the validator itself for the expected text. The fallback is deliberately not empty: should
// the validator accept the input, the expectation cannot match the sheet's empty text for valid
// input by accident.
QString addressMessage(const std::string& ip, const std::string& mask, const std::string& gw) {
    return QString::fromStdString(
        profinet::ProfinetIPv4Validation::validate(ip, mask, gw).value_or("<valid>"));
}

// Gives the id in the form that the sheet's alias setters accept, without braces. The row has to
// exist, and the id should be read again after each removal, since the positions shift.
QString rowID(const LocalIPv4ConfigurationViewModel& sheet, int row) {
    return sheet.aliases()->rows().at(row).id.toString(QUuid::WithoutBraces);
}

// Appends a row and fills it the way a user would, address first. Without a prefix the row keeps
// the one that the sheet gave it, which some tests rely on.
void addAlias(LocalIPv4ConfigurationViewModel& sheet, const QString& address,
              std::optional<QString> prefix = std::nullopt) {
    sheet.addAlias();
    // A new alias is always appended, so the last row is the one just added.
    const auto id = rowID(sheet, sheet.aliases()->count() - 1);
    sheet.setAliasIPAddress(id, address);
    if (prefix) {
        sheet.setAliasPrefixLength(id, *prefix);
    }
}

/// A sheet on a static adapter 192.168.0.10/24 via 192.168.0.1 with valid input.
struct StaticSheet {
    // The names repeat in the tests as sheet.sheet: the outer one is this struct, the inner one is
    // the view model.
    LocalIPv4ConfigurationViewModel sheet;
    StaticSheet() { sheet.load(adapter({"192.168.0.10"}, "255.255.255.0", "192.168.0.1", false)); }
};

/// The state with its busy flag open to the test.
class BusyState : public ProfinetAppState {
public:
    using ProfinetAppState::ProfinetAppState;
    using ProfinetAppState::setIsPerformingAction;
};

} // namespace

// Each test builds its own sheet, so no test depends on another or on their order. Qt Test calls a
// slot ending in _data first and then runs the test of the same name once for each row.
class LocalIPv4ConfigurationViewModelTests : public QObject {
    Q_OBJECT

private slots:
    void anAdapterWithoutAddress() {
        LocalIPv4ConfigurationViewModel sheet;
        sheet.load(adapter({}));
        // The helper leaves DHCP unset when it is not given, and the sheet treats unknown as
        // static.
        QCOMPARE(sheet.mode(), QString("staticIPv4"));
        QCOMPARE(sheet.ipAddress(), QString());
        QCOMPARE(sheet.subnetMask(), QString("255.255.255.0"));
        QCOMPARE(sheet.prefixLength(), QString("24"));
        QCOMPARE(sheet.gateway(), QString("0.0.0.0"));
        QCOMPARE(sheet.aliases()->count(), 0);
        QCOMPARE(sheet.validationText(), addressMessage("", "255.255.255.0", "0.0.0.0"));
        QVERIFY(!sheet.canApply());
        QCOMPARE(sheet.interfaceTitle(), QString("Kabelgebunden · enp3s0"));

        // In DHCP mode the grid shows the adapter's (missing) values and applying is possible.
        sheet.setMode("dhcp");
        // The defaults from above do not appear in DHCP mode: the grid switches to the adapter's
        // own values, and this adapter has none.
        QVERIFY(!sheet.gridEnabled());
        QCOMPARE(sheet.shownIPAddress(), QString());
        QCOMPARE(sheet.shownPrefixLength(), QString());
        QCOMPARE(sheet.shownSubnetMask(), QString());
        QCOMPARE(sheet.shownGateway(), QString());
        QVERIFY(sheet.canApply());
    }

    void aDHCPAdapterWithExtraAddresses() {
        LocalIPv4ConfigurationViewModel sheet;
        sheet.load(adapter({"10.0.0.5", "10.0.1.5", "10.0.2.5"}, "255.255.0.0", "10.0.0.1", true));
        QCOMPARE(sheet.mode(), QString("dhcp"));
        QVERIFY(!sheet.gridEnabled());
        QCOMPARE(sheet.shownIPAddress(), QString("10.0.0.5"));
        QCOMPARE(sheet.shownPrefixLength(), QString("16"));
        QCOMPARE(sheet.shownSubnetMask(), QString("255.255.0.0"));
        QCOMPARE(sheet.shownGateway(), QString("10.0.0.1"));
        QCOMPARE(sheet.aliases()->column("ipAddress"), (QStringList{"10.0.1.5", "10.0.2.5"}));
        QCOMPARE(sheet.aliases()->column("prefixLength"), (QStringList{"16", "16"}));
        QVERIFY(sheet.canApply());
        // The sheet's own values lie underneath and return in static mode.
        sheet.setMode("staticIPv4");
        QCOMPARE(sheet.shownIPAddress(), QString("10.0.0.5"));
        QCOMPARE(sheet.shownGateway(), QString("10.0.0.1"));
    }

    void maskAndPrefixFollowEachOther_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("prefix");
        // Starting from 255.255.0.0 and 16.
        QTest::newRow("prefix 24") << "prefix"
                                   << "24"
                                   << "255.255.255.0"
                                   << "24";
        // A prefix outside the usable range stays in the field as typed but leaves the mask alone,
        // so the two can disagree until the entry is corrected. Following the mask here would
        // overwrite what the user is still typing.
        QTest::newRow("prefix 31 gives no mask") << "prefix"
                                                 << "31"
                                                 << "255.255.0.0"
                                                 << "31";
        QTest::newRow("prefix 0 gives no mask") << "prefix"
                                                << "0"
                                                << "255.255.0.0"
                                                << "0";
        // A number that parses is written back in its plain form, so +24 and 024 both become 24.
        QTest::newRow("prefix +24 is rewritten") << "prefix"
                                                 << "+24"
                                                 << "255.255.255.0"
                                                 << "24";
        QTest::newRow("prefix 024 is rewritten") << "prefix"
                                                 << "024"
                                                 << "255.255.255.0"
                                                 << "24";
        QTest::newRow("prefix text") << "prefix"
                                     << "abc"
                                     << "255.255.0.0"
                                     << "abc";
        QTest::newRow("mask /32") << "mask"
                                  << "255.255.255.255"
                                  << "255.255.255.255"
                                  << "32";
        QTest::newRow("mask /8") << "mask"
                                 << "255.0.0.0"
                                 << "255.0.0.0"
                                 << "8";
        // A mask with gaps is kept as typed, and the prefix still reads the 16 it started with.
        QTest::newRow("non-contiguous mask") << "mask"
                                             << "255.0.255.0"
                                             << "255.0.255.0"
                                             << "16";
    }
    void maskAndPrefixFollowEachOther() {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, mask);
        QFETCH(QString, prefix);
        LocalIPv4ConfigurationViewModel sheet;
        sheet.load(adapter({"10.0.0.5"}, "255.255.0.0", "10.0.0.1", false));
        // Confirms the starting point of the table, on which the rows that expect no change
        // depend.
        QCOMPARE(sheet.prefixLength(), QString("16"));
        if (field == "prefix") {
            sheet.setPrefixLength(typed);
        } else {
            sheet.setSubnetMask(typed);
        }
        QCOMPARE(sheet.subnetMask(), mask);
        QCOMPARE(sheet.prefixLength(), prefix);
    }

    void aliasValidation_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("addresses");
        QTest::addColumn<QStringList>("prefixes");
        QTest::addColumn<QString>("message");
        const QString cidr = QStringLiteral(": CIDR muss zwischen 1 und 30 liegen.");
        // Both ends of the range are covered from outside, with 0 and 31. The last entry has a
        // trailing blank, which is not trimmed but rejected.
        for (const auto* prefix : {"", "abc", "0", "31", "32", "-24", "24 "}) {
            QTest::addRow("prefix '%s'", prefix) << "staticIPv4" << QStringList{"192.168.0.20"}
                                                 << QStringList{prefix} << "Alias 1" + cidr;
        }
        // Aliases are counted from 1 in messages, and a valid first one does not hide a problem in
        // the second.
        QTest::newRow("second alias bad prefix")
            << "staticIPv4" << QStringList{"192.168.0.20", "192.168.0.21"}
            << QStringList{"24", "33"} << "Alias 2" + cidr;
        QTest::newRow("empty address")
            << "staticIPv4" << QStringList{""} << QStringList{"24"}
            << "Alias 1: " + addressMessage("", "255.255.255.0", "0.0.0.0");
        QTest::newRow("network address")
            << "staticIPv4" << QStringList{"10.0.0.0"} << QStringList{"8"}
            << "Alias 1: " + addressMessage("10.0.0.0", "255.0.0.0", "0.0.0.0");
        QTest::newRow("alias is the static address")
            << "staticIPv4" << QStringList{"192.168.0.10"} << QStringList{"24"}
            << "Die IPv4-Adresse 192.168.0.10 ist mehrfach eingetragen.";
        // The address that the adapter holds is still taken in DHCP mode, so an alias may not
        // repeat it there either.
        QTest::newRow("alias is the DHCP address")
            << "dhcp" << QStringList{"192.168.0.10"} << QStringList{"24"}
            << "Die IPv4-Adresse 192.168.0.10 ist mehrfach eingetragen.";
        // The equal aliases are the first and the third, so comparing neighbours alone would not
        // find them.
        QTest::newRow("two equal aliases")
            << "staticIPv4" << QStringList{"10.1.0.1", "10.2.0.1", "10.1.0.1"}
            << QStringList{"16", "16", "16"}
            << "Die IPv4-Adresse 10.1.0.1 ist mehrfach eingetragen.";
        QTest::newRow("leading zeros are another text")
            << "staticIPv4" << QStringList{"192.168.000.10"} << QStringList{"24"} << "";
        // A plus sign is accepted in an alias prefix, and the mask is worked out from the number
        // behind it.
        QTest::newRow("valid") << "staticIPv4" << QStringList{"10.1.0.1", "10.2.0.1"}
                               << QStringList{"16", "+16"} << "";
        // As many aliases as the service takes, then one more (ahead of its own problem).
        QStringList many;
        for (int number = 0; number < 257; ++number) {
            many << QString("10.1.%1.%2").arg(number / 250).arg(number % 250 + 1);
        }
        QTest::newRow("256 aliases")
            << "staticIPv4" << many.mid(0, 256) << QStringList(256, "16") << "";
        // Each prefix here is invalid as well, which shows that the number of aliases is checked
        // before the single rows.
        QTest::newRow("257 aliases") << "staticIPv4" << many << QStringList(257, "33")
                                     << "Höchstens 256 IP-Aliase sind möglich.";
    }
    void aliasValidation() {
        QFETCH(QString, mode);
        QFETCH(QStringList, addresses);
        QFETCH(QStringList, prefixes);
        QFETCH(QString, message);
        StaticSheet sheet;
        sheet.sheet.setMode(mode);
        // Both lists are read with the same index, so a row of the table needs as many prefixes as
        // addresses.
        for (qsizetype index = 0; index < addresses.size(); ++index) {
            addAlias(sheet.sheet, addresses[index], prefixes[index]);
        }
        QCOMPARE(sheet.sheet.validationText(), message);
        // Nothing is busy here, so applying is possible exactly when there is no message.
        QCOMPARE(sheet.sheet.canApply(), message.isEmpty());
    }

    // Other tools may have given the adapter more aliases than the service lets one change add:
    // any edit that does not grow the list beyond the bound can still be applied.
    void theAliasBoundStopsGrowthOnly_data() {
        // The bound is the larger of 256 and the number of aliases that the adapter brought along.
        // The rows give the carried count, the removals and the additions, and the total asked for
        // is carried minus removed plus added.
        QTest::addColumn<int>("carried");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("added");
        QTest::addColumn<QString>("message");
        const QString bound = "Höchstens 256 IP-Aliase sind möglich.";
        // Carried aliases count towards the bound: 3 and 253 make 256, which is still allowed,
        // while 254 in the next row makes 257.
        QTest::newRow("3 carried, 256 asked") << 3 << "staticIPv4" << 0 << 253 << "";
        QTest::newRow("3 carried, 257 asked") << 3 << "staticIPv4" << 0 << 254 << bound;
        QTest::newRow("3 carried, 257 asked with DHCP") << 3 << "dhcp" << 0 << 254 << bound;
        // With exactly 256 carried the bound is still 256, so the message stays in its short form.
        QTest::newRow("256 carried, one more") << 256 << "staticIPv4" << 0 << 1 << bound;
        QTest::newRow("300 carried, kept") << 300 << "staticIPv4" << 0 << 0 << "";
        QTest::newRow("300 carried, kept with DHCP") << 300 << "dhcp" << 0 << 0 << "";
        QTest::newRow("300 carried, DHCP alone") << 300 << "dhcp" << 300 << 0 << "";
        QTest::newRow("300 carried, one address") << 300 << "staticIPv4" << 300 << 0 << "";
        QTest::newRow("300 carried, one removed") << 300 << "staticIPv4" << 1 << 0 << "";
        // One removed and one added keeps the total at 300. What matters is the size of the list,
        // not whether the aliases are the ones carried before.
        QTest::newRow("300 carried, one replaced") << 300 << "dhcp" << 1 << 1 << "";
        // The total of 301 exceeds the carried 300. Only when the adapter brought more than 256
        // does the message also name that larger number.
        QTest::newRow("300 carried, one more")
            << 300 << "dhcp" << 0 << 1
            << "Höchstens 256 IP-Aliase sind möglich, oder so viele, wie der Adapter schon hat "
               "(300).";
    }
    void theAliasBoundStopsGrowthOnly() {
        QFETCH(int, carried);
        QFETCH(QString, mode);
        QFETCH(int, removed);
        QFETCH(int, added);
        QFETCH(QString, message);
        // The first address belongs to the sheet itself, so the list holds one more than the
        // carried count and exactly that many become aliases.
        std::vector<std::string> addresses{"10.0.0.10"};
        for (int number = 0; number < carried; ++number) {
            addresses.push_back(
                QString("10.1.%1.%2").arg(number / 250).arg(number % 250 + 1).toStdString());
        }
        LocalIPv4ConfigurationViewModel sheet;
        sheet.load(adapter(addresses, "255.255.0.0", "10.0.0.1", false));
        QCOMPARE(sheet.aliases()->count(), carried);
        sheet.setMode(mode);
        for (int row = 0; row < removed; ++row) {
            // Removal goes from the end, and the id is looked up again in each pass because the
            // previous one went with its row.
            sheet.removeAlias(rowID(sheet, sheet.aliases()->count() - 1));
        }
        for (int number = 0; number < added; ++number) {
            addAlias(sheet, QString("10.2.%1.%2").arg(number / 250).arg(number % 250 + 1));
        }
        // Makes sure that the list really has the size the row describes before the messages are
        // judged.
        QCOMPARE(sheet.aliases()->count(), carried - removed + added);
        QCOMPARE(sheet.validationText(), message);
        QCOMPARE(sheet.canApply(), message.isEmpty());
    }

    void theFirstProblemWins() {
        StaticSheet sheet;
        sheet.sheet.setGateway("10.9.9.9");
        addAlias(sheet.sheet, "192.168.0.20", QString("31"));
        QCOMPARE(sheet.sheet.validationText(),
                 addressMessage("192.168.0.10", "255.255.255.0", "10.9.9.9"));
        // Only the first problem is repaired here, and the second, hidden until now, becomes the
        // message.
        sheet.sheet.setGateway("192.168.0.1");
        QCOMPARE(sheet.sheet.validationText(),
                 QString("Alias 1: CIDR muss zwischen 1 und 30 liegen."));
    }

    void dhcpPassesTheStaticTextsUnexamined() {
        StaticSheet sheet;
        sheet.sheet.setIPAddress("not an address");
        sheet.sheet.setGateway("nonsense");
        // Shows that the texts really are invalid in static mode, so the change below is due to
        // the mode alone.
        QVERIFY(!sheet.sheet.canApply());
        sheet.sheet.setMode("dhcp");
        QVERIFY(sheet.sheet.validationText().isEmpty());
        QVERIFY(sheet.sheet.canApply());
        const auto request = sheet.sheet.request();
        QVERIFY(request.mode == ProfinetNetworkInterfaceIPv4Mode::dhcp);
        // The fields travel as they stand, even when they hold no address. Whoever takes a DHCP
        // request must not read its address or gateway as checked values.
        QCOMPARE(request.ipAddress, QString("not an address"));
        QCOMPARE(request.subnetMask, QString("255.255.255.0"));
        QCOMPARE(request.gateway, QString("nonsense"));
    }

    void deletingRenumbersTheRows() {
        StaticSheet sheet;
        addAlias(sheet.sheet, "10.1.0.1", QString("16"));
        addAlias(sheet.sheet, "10.2.0.1", QString("16"));
        // The faulty row comes last so that its number can be watched as the rows before it
        // disappear.
        addAlias(sheet.sheet, "10.3.0.1", QString("31"));
        QCOMPARE(sheet.sheet.validationText(),
                 QString("Alias 3: CIDR muss zwischen 1 und 30 liegen."));
        // After the first row is gone, the same faulty alias is reported as number 2. The number
        // comes from the current position and is not stored with the row.
        sheet.sheet.removeAlias(rowID(sheet.sheet, 0));
        QCOMPARE(sheet.sheet.validationText(),
                 QString("Alias 2: CIDR muss zwischen 1 und 30 liegen."));
        const auto& rows = *sheet.sheet.aliases();
        // Role numbers are looked up by name, so the test does not depend on the values the model
        // assigns to them.
        const auto roles = rows.roleNames();
        // The names for screen readers have to follow the renumbering as well: the row that was
        // second is now Alias 1.
        QCOMPARE(rows.data(rows.index(0), roles.key("addressAccessibleName")).toString(),
                 QString("Alias 1 IP-Adresse"));
        QCOMPARE(rows.data(rows.index(1), roles.key("prefixAccessibleName")).toString(),
                 QString("Alias 2 CIDR-Präfix"));
        QCOMPARE(rows.data(rows.index(1), roles.key("deleteAccessibleName")).toString(),
                 QString("Alias 2 löschen"));
    }

    void aNewAliasTakesThePrefixOfTheMode() {
        StaticSheet sheet;
        // 31 gives no mask, so the mask stays at 24 bits. The new alias must show 31 and therefore
        // takes the text of the prefix field, not a value worked out from the mask.
        sheet.sheet.setPrefixLength("31");
        sheet.sheet.addAlias();
        // Copied as typed, even when it is no valid alias prefix.
        QCOMPARE(sheet.sheet.aliases()->column("prefixLength").last(), QString("31"));
        QCOMPARE(sheet.sheet.aliases()->column("ipAddress").last(), QString());

        LocalIPv4ConfigurationViewModel dhcp;
        dhcp.load(adapter({"10.0.0.5"}, "255.255.240.0", "10.0.0.1", true));
        dhcp.addAlias();
        QCOMPARE(dhcp.aliases()->column("prefixLength").last(), QString("20"));
        LocalIPv4ConfigurationViewModel noMask;
        // With neither a mask nor an address on the adapter, the new alias falls back to prefix
        // 24.
        noMask.load(adapter({}, std::nullopt, std::nullopt, true));
        noMask.addAlias();
        QCOMPARE(noMask.aliases()->column("prefixLength").last(), QString("24"));
    }

    void theRequestCarriesExactlyTheSheetsValues() {
        StaticSheet sheet;
        addAlias(sheet.sheet, "10.1.0.1", QString("16"));
        addAlias(sheet.sheet, "10.2.0.1", QString("+30"));
        const auto request = sheet.sheet.request();
        QCOMPARE(request.interfaceName, QString("enp3s0"));
        QVERIFY(request.mode == ProfinetNetworkInterfaceIPv4Mode::staticIPv4);
        QCOMPARE(request.ipAddress, QString("192.168.0.10"));
        QCOMPARE(request.subnetMask, QString("255.255.255.0"));
        QCOMPARE(request.gateway, QString("192.168.0.1"));
        // The comparison covers the order too, so the aliases must leave the sheet in the order of
        // its rows.
        const std::vector<profinet::ProfinetIPv4AddressConfiguration> aliases{
            {"10.1.0.1", "255.255.0.0"}, {"10.2.0.1", "255.255.255.252"}};
        QVERIFY(request.aliases == aliases);
    }

    void feedbackAfterApplying_data() {
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QString>("stateMessage");
        QTest::addColumn<int>("stateSeverity");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("severity");
        QTest::addColumn<QString>("cancelText");
        // The numbers in the severity column are cast to the state's enumeration: 0 appears in the
        // sheet as info and 2 as error.
        QTest::newRow("applied, state reports")
            << true << "Rechner-IP auf enp3s0 ist bereits 192.168.0.10." << 0
            << "Rechner-IP auf enp3s0 ist bereits 192.168.0.10."
            << "info"
            << "Schließen";
        // When the state says nothing, the sheet supplies a text of its own, and the result of
        // applying picks which one. A message from the state takes precedence in either case.
        QTest::newRow("applied, state silent")
            << true << "" << 0 << "Die IPv4-Konfiguration wurde von Linux übernommen."
            << "info"
            << "Schließen";
        // The button reads Abbrechen after an error, because the user may still correct the input,
        // and Schließen after an information.
        QTest::newRow("failed, state reports") << false << "Der Netzwerkdienst antwortet nicht."
                                               << 2 << "Der Netzwerkdienst antwortet nicht."
                                               << "error"
                                               << "Abbrechen";
        QTest::newRow("failed, state silent")
            << false << "" << 0 << "Die IPv4-Konfiguration konnte nicht angewendet werden."
            << "error"
            << "Abbrechen";
        // Dropped while busy: the message the state held before, with its own severity.
        QTest::newRow("dropped, earlier info")
            << false << "DCP Get wird gesendet…" << 0 << "DCP Get wird gesendet…"
            << "info"
            << "Schließen";
    }
    void feedbackAfterApplying() {
        QFETCH(bool, applied);
        QFETCH(QString, stateMessage);
        QFETCH(int, stateSeverity);
        QFETCH(QString, message);
        QFETCH(QString, severity);
        QFETCH(QString, cancelText);
        // A plain state without a gateway is enough, because the applier below stands in for the
        // way to the service.
        ProfinetAppState state;
        StaticSheet sheet;
        sheet.sheet.setAppState(&state);
        sheet.sheet.load(adapter({"192.168.0.10"}, "255.255.255.0", "192.168.0.1", false));
        std::vector<LocalIPv4ConfigurationRequest> sent;
        // Replaces the sending step. It reports to the state first and then calls done, both
        // before it returns, so the feedback is complete as soon as apply comes back.
        sheet.sheet.applier = [&](const LocalIPv4ConfigurationRequest& request,
                                  std::function<void(bool)> done) {
            sent.push_back(request);
            state.reportStatus(stateMessage,
                               static_cast<ProfinetNotificationSeverity>(stateSeverity));
            done(applied);
        };
        QCOMPARE(sheet.sheet.cancelButtonText(), QString("Abbrechen"));
        sheet.sheet.apply();
        // One click must lead to exactly one request.
        QCOMPARE(sent.size(), std::size_t(1));
        QVERIFY(sheet.sheet.hasApplyFeedback());
        QCOMPARE(sheet.sheet.applyFeedbackMessage(), message);
        QCOMPARE(sheet.sheet.applyFeedbackSeverity(), severity);
        // The text follows the severity, not the result: the last row was not applied, yet its
        // message is an information and the button offers to close.
        QCOMPARE(sheet.sheet.cancelButtonText(), cancelText);
        // The fields keep what the user entered.
        QCOMPARE(sheet.sheet.ipAddress(), QString("192.168.0.10"));
        // A change of mode clears the feedback.
        sheet.sheet.setMode("dhcp");
        // The old message would describe settings that are no longer on show, so the button
        // returns to its first text along with it.
        QVERIFY(!sheet.sheet.hasApplyFeedback());
        QCOMPARE(sheet.sheet.cancelButtonText(), QString("Abbrechen"));
    }

    void invalidInputNeverReachesTheState() {
        StaticSheet sheet;
        int calls = 0;
        // The callback is not used, since this applier should never be called. The counter would
        // reveal it if it were.
        sheet.sheet.applier = [&](const LocalIPv4ConfigurationRequest&, std::function<void(bool)>) {
            ++calls;
        };
        sheet.sheet.setIPAddress("");
        // Calls apply directly, past a disabled button, so the method itself has to check the
        // input.
        sheet.sheet.apply();
        QCOMPARE(calls, 0);
        // The refused attempt leaves no feedback either; the validation text already tells the
        // user what is wrong.
        QVERIFY(!sheet.sheet.hasApplyFeedback());
    }

    void busyDisablesApplying() {
        BusyState state;
        LocalIPv4ConfigurationViewModel sheet;
        sheet.setAppState(&state);
        sheet.load(adapter({"192.168.0.10"}, "255.255.255.0", "192.168.0.1", false));
        QVERIFY(sheet.canApply());
        // Both spies are created after loading, so they count only the signals caused by the busy
        // flag.
        QSignalSpy busy(&sheet, &LocalIPv4ConfigurationViewModel::busyChanged);
        QSignalSpy canApply(&sheet, &LocalIPv4ConfigurationViewModel::canApplyChanged);
        state.setIsPerformingAction(true);
        QVERIFY(sheet.isBusy());
        QVERIFY(!sheet.canApply());
        QCOMPARE(busy.count(), 1);
        QCOMPARE(canApply.count(), 1);
        // The fields stay editable and checked.
        sheet.setGateway("10.0.0.1");
        QVERIFY(!sheet.validationText().isEmpty());
        state.setIsPerformingAction(false);
        // The action is over, but the gateway is still wrong. Busy and invalid block applying
        // independently of each other.
        QVERIFY(!sheet.canApply());
        sheet.setGateway("0.0.0.0");
        QVERIFY(sheet.canApply());
    }

    void appliesThroughTheStateAndItsService() {
        quillmont::testing::StateFixture fixture;
        auto eth0 = quillmont::testing::adapter("eth0", "02:00:00:00:00:01");
        // The adapter is completed before it is handed to the gateway, since the sheet takes its
        // starting values from the list built out of it.
        eth0.ipv4Addresses = {"192.168.0.2"};
        eth0.ipv4SubnetMask = "255.255.255.0";
        fixture.gateway->setAdapters({eth0});
        // The reply describes the adapter after the change, with the new address first and the
        // alias behind it.
        profinet::ProfinetNetworkInterfaceIPv4Reply reply;
        reply.changed = true;
        reply.interface = eth0;
        reply.interface.ipv4Addresses = {"192.168.0.10", "10.0.0.5"};
        fixture.gateway->script([&](auto& gateway) { gateway.interfaceIPv4Answer = reply; });
        // The gateway is held from the start, and the adapter list still arrives below; the hold
        // serves to keep the configuration request open.
        fixture.gateway->held = true;
        fixture.start();
        QVERIFY(
            quillmont::testing::waitUntil([&] { return !fixture.state->interfaces().empty(); }));

        LocalIPv4ConfigurationViewModel sheet;
        sheet.setAppState(fixture.state.get());
        // Choosing the adapter by name takes a snapshot from the state's list, so the list has to
        // be filled first. Otherwise the sheet would get only a name without an address.
        sheet.setInterfaceName("eth0");
        QCOMPARE(sheet.ipAddress(), QString("192.168.0.2"));
        sheet.setIPAddress("192.168.0.10");
        addAlias(sheet, "10.0.0.5", QString("8"));
        sheet.apply();
        // Busy while the service works; the apply button shows its progress and is disabled.
        QVERIFY(quillmont::testing::waitUntil([&] { return sheet.isBusy(); }));
        QVERIFY(!sheet.canApply());
        // Only now can the service answer. Released any earlier, the request could finish before
        // the busy state had been seen.
        fixture.gateway->held = false;
        QVERIFY(quillmont::testing::waitUntil([&] { return sheet.hasApplyFeedback(); }));
        QCOMPARE(sheet.applyFeedbackMessage(),
                 QString("Rechner-IP auf eth0 wurde auf 192.168.0.10 geändert."));
        QCOMPARE(sheet.applyFeedbackSeverity(), QString("info"));
        QCOMPARE(sheet.cancelButtonText(), QString("Schließen"));
        // The flag must be down by the time the feedback is there, or the sheet would show a
        // result and progress together.
        QVERIFY(!sheet.isBusy());

        // The gateway's records are shared with the code that serves requests, so they are read
        // under its mutex. The lock lasts until the end of the test, so any waiting for the
        // gateway belongs before it.
        std::lock_guard lock(fixture.gateway->mutex);
        QCOMPARE(fixture.gateway->interfaceIPv4Commands.size(), std::size_t(1));
        const auto& command = fixture.gateway->interfaceIPv4Commands.front();
        QCOMPARE(command.interfaceName, std::string("eth0"));
        QVERIFY(command.mode == ProfinetNetworkInterfaceIPv4Mode::staticIPv4);
        QCOMPARE(command.ipAddress, std::string("192.168.0.10"));
        QCOMPARE(command.subnetMask, std::string("255.255.255.0"));
        QCOMPARE(command.gateway, std::string("0.0.0.0"));
        // The prefix 8 typed into the sheet reaches the service as the mask 255.0.0.0.
        const std::vector<profinet::ProfinetIPv4AddressConfiguration> aliases{
            {"10.0.0.5", "255.0.0.0"}};
        QVERIFY(command.aliases == aliases);
    }

    void theSnapshotComesFromTheStatesAdapterList() {
        ProfinetAppState state;
        LocalIPv4ConfigurationViewModel sheet;
        sheet.setAppState(&state);
        // An adapter the list does not hold: just its name, static, no address.
        sheet.setInterfaceName("veth9");
        // The name is kept although the state's list is empty, so the sheet can still say which
        // adapter it was opened for.
        QCOMPARE(sheet.interfaceName(), QString("veth9"));
        QCOMPARE(sheet.mode(), QString("staticIPv4"));
        QCOMPARE(sheet.ipAddress(), QString());
    }
};

// The sheet is tested without any window, so an event loop without a GUI is enough.
QTEST_GUILESS_MAIN(LocalIPv4ConfigurationViewModelTests)
#include "LocalIPv4ConfigurationViewModelTests.moc"
