// The RPC inventory card shows what the application stored for its device: a problem before
// everything else, else the inventory's metrics, hints and warnings, else the passive hint; the
// read button follows the loading state and the busy flag.

#include "viewmodels/RPCInventoryCardModel.hpp"

#include <QLocale>
#include <QtTest/QtTest>

#include <functional>

using namespace quillmont;
using Category = profinet::ProfinetRPCErrorCategory;

namespace {

// Message and recovery text are fixed, because the tests below compare the card's texts with
// exactly these strings. Only category, code and details vary. Leaving out the details gives an
// issue without technicalDetails, which the warning rows must cope with. Each call draws a fresh
// random id, so two calls with equal arguments still give different issues.
profinet::ProfinetRPCIssue issue(Category category, const std::string& code,
                                 std::optional<std::string> details = std::nullopt) {
    profinet::ProfinetRPCIssue result;
    result.id = profinet::UUID::random();
    result.category = category;
    result.code = code;
    result.message = "Keine Antwort auf die RPC-Anfrage.";
    result.recoverySuggestion = "Prüfe die IP-Adresse.";
    result.technicalDetails = std::move(details);
    return result;
}

// The port records are default-constructed, since only their number matters here: the card takes
// that count from the length of the list, while modules and subslots have total fields of their
// own. Tests that need other totals overwrite the zeros.
profinet::ProfinetRPCInventorySnapshot inventory(std::size_t portRecords) {
    profinet::ProfinetRPCInventorySnapshot snapshot;
    snapshot.totalModuleCount = 0;
    snapshot.totalSubslotCount = 0;
    snapshot.portRecords.resize(portRecords);
    snapshot.message = "Inventar gelesen.";
    return snapshot;
}

} // namespace

class RPCInventoryCardModelTests : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test. The expected counts such as "1.234" use German
    // digit grouping, so without a fixed default locale the result would depend on the machine.
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void theButtonFollowsLoadingAndTheBusyFlag() {
        // The four members of Stored are, in order, the inventory, the problem, the loading state
        // and the busy flag for another action. The title depends on the inventory alone: a stored
        // problem without one keeps "Inventar lesen". Either flag is enough to disable the button.
        const struct {
            const char* name;
            RPCInventoryCardModel::Stored stored;
            bool enabled;
            QString title;
        } table[] = {
            {"before any read", {}, true, "Inventar lesen"},
            {"being read", {std::nullopt, std::nullopt, true, false}, false, "Inventar lesen"},
            {"another action runs", {inventory(0), std::nullopt, false, true}, false, "Erneut lesen"},
            {"inventory stored", {inventory(0), std::nullopt, false, false}, true, "Erneut lesen"},
            {"only a problem", {std::nullopt, issue(Category::unreachable, "rpc.timeout"), false, false},
             true, "Inventar lesen"},
        };
        for (const auto& row : table) {
            RPCInventoryCardModel card;
            int loads = 0;
            // The generic lambda accepts whatever the card hands over, since only the number of
            // calls counts.
            card.onLoad = [&](const auto&) { ++loads; };
            card.setStored(row.stored);
            QVERIFY2(card.buttonEnabled() == row.enabled, row.name);
            QVERIFY2(card.buttonTitle() == row.title, row.name);
            // Called for the disabled rows too: the model itself has to refuse then, so loads
            // stays 0 even if a caller bypasses the button.
            card.load();
            QVERIFY2(loads == (row.enabled ? 1 : 0), row.name);
        }
    }

    void aProblemWinsOverAStoredInventory() {
        RPCInventoryCardModel card;
        QVERIFY(card.showsPassiveHint());
        // Inventory and problem are both present, so the checks below fail if the card decides by
        // the inventory alone.
        card.setStored({inventory(2), issue(Category::unreachable, "rpc.timeout"), false, false});
        QVERIFY(card.hasIssue());
        QVERIFY(!card.showsInventory());
        QVERIFY(!card.showsPassiveHint());
        QCOMPARE(card.issueTitle(), QString("Gerät nicht erreichbar"));
        QCOMPARE(card.issueSymbol(), QString("network.slash"));
        QCOMPARE(card.issueColor(), QString("purple"));
        QCOMPARE(card.issueMessage(), QString("Keine Antwort auf die RPC-Anfrage."));
        QCOMPARE(card.issueRecoverySuggestion(), QString("Prüfe die IP-Adresse."));
        QCOMPARE(card.issueCodeLine(), QString("Fehlercode: rpc.timeout"));
    }

    // An inventory with nothing in it still counts as one: the card shows "0" three times instead
    // of falling back to the passive hint, and without warnings their title is empty.
    void anEmptyInventoryShowsThreeZeros() {
        RPCInventoryCardModel card;
        card.setStored({inventory(0), std::nullopt, false, false});
        QVERIFY(card.showsInventory());
        QCOMPARE(card.moduleCount(), QString("0"));
        QCOMPARE(card.subslotCount(), QString("0"));
        QCOMPARE(card.portRecordCount(), QString("0"));
        QVERIFY(!card.truncated());
        QVERIFY(card.warnings().isEmpty());
        QCOMPARE(card.warningsTitle(), QString());
        QCOMPARE(card.message(), QString("Inventar gelesen."));
    }

    void metricsUseTheLocalesGroupingAndWarningsTheirCategory() {
        // 1234 and 10000 have more than three digits, so the grouping becomes visible as "1.234"
        // and "10.000".
        auto snapshot = inventory(1234);
        snapshot.totalModuleCount = 12;
        snapshot.totalSubslotCount = 10000;
        snapshot.truncated = true;
        // One warning has technical details and one has none, so both sources of the row's details
        // text are covered. The rows keep this order.
        snapshot.warnings = {issue(Category::unsupported, "rpc.unsupported", "I&M0 API 0, Slot 1"),
                             issue(Category::invalidResponse, "rpc.invalid_response")};
        RPCInventoryCardModel card;
        card.setStored({snapshot, std::nullopt, false, false});
        QCOMPARE(card.portRecordCount(), QString("1.234"));
        QCOMPARE(card.subslotCount(), QString("10.000"));
        QVERIFY(card.truncated());
        QCOMPARE(card.warningsTitle(), QString("2 teilweise fehlgeschlagene Datensatzlesungen"));
        const auto rows = card.warnings();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].toMap()["title"].toString(), QString("Datensatz nicht unterstützt"));
        QCOMPARE(rows[0].toMap()["details"].toString(), QString("I&M0 API 0, Slot 1"));
        QCOMPARE(rows[1].toMap()["color"].toString(), QString("red"));
        // Without technical details the row shows the message.
        QCOMPARE(rows[1].toMap()["details"].toString(),
                 QString("Keine Antwort auf die RPC-Anfrage."));
    }

    // The warnings' disclosure starts collapsed for each device's inventory as it comes into
    // view; the same device read again keeps it as the user left it.
    void theWarningsStartCollapsedPerDevice() {
        // There must be at least one warning here, so that the disclosure under test has something
        // to disclose.
        auto withWarnings = inventory(0);
        withWarnings.warnings = {issue(Category::unsupported, "rpc.unsupported")};
        // The interface stays "eth1" throughout, so the table can vary MAC and IP address
        // separately. A changed IP address alone still counts as the same device; a changed MAC
        // address does not.
        const auto device = [](const std::string& mac, const std::string& ip) {
            profinet::ProfinetDCPDevice result;
            result.interfaceName = "eth1";
            result.macAddress = mac;
            result.ipAddress = ip;
            return result;
        };
        const RPCInventoryCardModel::Stored shown{withWarnings, std::nullopt, false, false};
        // The old inventory stays stored while the new read runs, so it does not leave the view
        // between reading and shown.
        const RPCInventoryCardModel::Stored reading{withWarnings, std::nullopt, true, true};
        // This one carries no inventory, so a following shown brings an inventory into view anew.
        const RPCInventoryCardModel::Stored failed{
            std::nullopt, issue(Category::unreachable, "rpc.timeout"), false, false};
        const struct {
            const char* name;
            // Each change runs on a card whose warnings are already open; some need one call,
            // others a sequence of stored states.
            std::function<void(RPCInventoryCardModel&)> change;
            bool expanded;
        } table[] = {
            {"another device with an inventory",
             [&](auto& card) { card.setDevice(device("00:1b:1b:00:00:21", "192.168.0.21")); },
             false},
            {"the same device read again",
             [&](auto& card) {
                 // The disclosure has to survive both steps, the start of the read and its result.
                 card.setStored(reading);
                 card.setStored(shown);
             },
             true},
            {"the same device with a new address",
             [&](auto& card) { card.setDevice(device("00:1b:1b:00:00:01", "192.168.0.99")); },
             true},
            {"an inventory after a failed read",
             [&](auto& card) {
                 card.setStored(failed);
                 card.setStored(shown);
             },
             false},
        };
        for (const auto& row : table) {
            // A fresh card per row keeps the expanded state of one case out of the next.
            RPCInventoryCardModel card;
            card.setDevice(device("00:1b:1b:00:00:01", "192.168.0.10"));
            card.setStored(shown);
            QVERIFY2(!card.warningsExpanded(), row.name);
            // Opened first, so that a row expecting false proves a reset and not merely the
            // initial state.
            card.setWarningsExpanded(true);
            row.change(card);
            QVERIFY2(card.warningsExpanded() == row.expanded, row.name);
        }
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(RPCInventoryCardModelTests)
#include "RPCInventoryCardModelTests.moc"
