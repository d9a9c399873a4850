// Every RPC error category has its own German title, symbol and colour.

#include "viewmodels/RPCIssuePresentation.hpp"

#include <QtTest/QtTest>

using namespace quillmont;
using Category = profinet::ProfinetRPCErrorCategory;

class RPCIssuePresentationTests : public QObject {
    Q_OBJECT

private slots:
    void eachCategoryHasItsTitleSymbolAndColour() {
        // The expected values reuse the presentation type itself, so each row lists title, symbol
        // and colour in the order of its members.
        const struct {
            Category category;
            RPCIssuePresentation presentation;
        } table[] = {
            {Category::configuration,
             {"Gerätedaten unvollständig", "gearshape.badge.questionmark", "orange"}},
            {Category::permission,
             {"Zugriff blockiert", "lock.trianglebadge.exclamationmark", "red"}},
            {Category::unreachable, {"Gerät nicht erreichbar", "network.slash", "purple"}},
            {Category::unsupported, {"Datensatz nicht unterstützt", "nosign", "orange"}},
            {Category::invalidResponse,
             {"Ungültige Geräteantwort", "exclamationmark.bubble", "red"}},
            {Category::localIO, {"Lokaler Netzwerkfehler", "cable.connector.slash", "red"}},
            {Category::cancelled, {"Lesevorgang abgebrochen", "xmark.circle", "orange"}},
            {Category::unknown, {"Unbekannter RPC-Fehler", "questionmark.circle", "red"}},
        };
        // The row count is tied to the enum's own case list: a category added there without a row
        // here makes this fail, instead of going untested.
        QCOMPARE(std::size(table), profinet::json::EnumCases<Category>::all.size());
        // Comparing the three members one by one lets a failure name the part that differs.
        // QCOMPARE returns from the test on the first mismatch, so later rows are then not
        // checked.
        for (const auto& row : table) {
            const auto shown = rpcIssuePresentation(row.category);
            QCOMPARE(shown.title, row.presentation.title);
            QCOMPARE(shown.symbol, row.presentation.symbol);
            QCOMPARE(shown.color, row.presentation.color);
        }
    }
};

QTEST_GUILESS_MAIN(RPCIssuePresentationTests)
#include "RPCIssuePresentationTests.moc"
