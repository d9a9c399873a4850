// The RPC inventory card shows what the application stored for its device: a problem before
// everything else, else the inventory's metrics, hints and warnings, else the passive hint; the
// read button follows the loading state and the busy flag.

#include "viewmodels/RPCInventoryCardModel.hpp"

#include <QLocale>
#include <QtTest/QtTest>

using namespace quillmont;
using Category = profinet::ProfinetRPCErrorCategory;

namespace {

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
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }

    void theButtonFollowsLoadingAndTheBusyFlag() {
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
            card.onLoad = [&](const auto&) { ++loads; };
            card.setStored(row.stored);
            QVERIFY2(card.buttonEnabled() == row.enabled, row.name);
            QVERIFY2(card.buttonTitle() == row.title, row.name);
            card.load();
            QVERIFY2(loads == (row.enabled ? 1 : 0), row.name);
        }
    }

    void aProblemWinsOverAStoredInventory() {
        RPCInventoryCardModel card;
        QVERIFY(card.showsPassiveHint());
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
        auto snapshot = inventory(1234);
        snapshot.totalModuleCount = 12;
        snapshot.totalSubslotCount = 10000;
        snapshot.truncated = true;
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
};

QTEST_GUILESS_MAIN(RPCInventoryCardModelTests)
#include "RPCInventoryCardModelTests.moc"
