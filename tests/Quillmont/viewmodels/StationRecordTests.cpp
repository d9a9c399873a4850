// The records through which QML reads stations: the texts a row shows, the product identity
// facts of the device card and the list model's updates.

#include "Quillmont/viewmodels/ViewModelTestSupport.hpp"
#include "viewmodels/DeviceProductIdentity.hpp"
#include "viewmodels/StationListModel.hpp"
#include "viewmodels/StationRecord.hpp"

#include <QSignalSpy>
#include <QtTest/QtTest>

using namespace quillmont;
using namespace quillmont::testing;

// Station values go through the record, the list row and the product identity functions, and the
// tests compare the texts that come out; the last test replaces whole lists of rows and watches
// the model's signals. The same make function produces the rows for the text tests and for the
// model, so the rules on trimming and fallbacks also hold for what the model is given. Registering
// the station and the optional string as meta types lets test rows carry them and QFETCH read them
// back.
Q_DECLARE_METATYPE(profinet::ProfinetStation)
Q_DECLARE_METATYPE(std::optional<std::string>)

class StationRecordTests : public QObject {
    Q_OBJECT

private slots:
    // Each row takes away the best source left: first the identity, then the ports, then the
    // observations. A port is preferred to an observation even when both are there.
    void rowMACPrefersIdentityThenPortThenObservation_data() {
        QTest::addColumn<profinet::ProfinetStation>("station");
        QTest::addColumn<QString>("mac");

        auto withIdentity = station("a", "00:0e:8c:00:00:01");
        withIdentity.ports = {port("00:0e:8c:00:00:02")};
        withIdentity.observations = {observation("00:0e:8c:00:00:03")};
        QTest::newRow("identity before ports") << withIdentity << "00:0e:8c:00:00:01";

        auto withPorts = station("b", std::nullopt);
        withPorts.ports = {port("AC:64:17:00:00:02"), port("ac:64:17:00:00:03")};
        withPorts.observations = {observation("00:0e:8c:00:00:03")};
        // Shown as stored: the record keeps the letter case it was given.
        withPorts.ports[0].macAddress = "AC:64:17:00:00:02";
        QTest::newRow("first port, as stored") << withPorts << "AC:64:17:00:00:02";

        auto withObservation = station("c", std::nullopt);
        withObservation.observations = {observation("00:0e:8c:00:00:04"),
                                        observation("00:0e:8c:00:00:05")};
        QTest::newRow("first observation") << withObservation << "00:0e:8c:00:00:04";

        // A station with no MAC at all gives an empty text, which is a valid result and not an
        // error.
        QTest::newRow("nothing") << station("d", std::nullopt) << QString();
    }
    void rowMACPrefersIdentityThenPortThenObservation() {
        // Declares a local named station, which hides the helper function of that name inside this
        // slot.
        QFETCH(profinet::ProfinetStation, station);
        QFETCH(QString, mac);
        QCOMPARE(StationRecord(station).macAddress(), mac);
        // The list row must give the same MAC as the record, or list and detail would name one
        // station differently.
        QCOMPARE(StationListRow::make(station, std::nullopt).macAddress, mac);
    }

    void rowTextsTrimVendorAndType_data() {
        QTest::addColumn<std::optional<std::string>>("vendor");
        QTest::addColumn<std::optional<std::string>>("type");
        QTest::addColumn<QString>("shownVendor");
        QTest::addColumn<QString>("shownType");
        QTest::addColumn<QString>("symbol");

        QTest::newRow("none") << std::optional<std::string>() << std::optional<std::string>()
                              << "" << "" << "lan";
        // Three spaces and a lone newline are trimmed to nothing, so texts and symbol come out the
        // same as for missing values.
        QTest::newRow("blank vendor counts as none")
            << std::optional<std::string>("   ") << std::optional<std::string>("\n")
            << "" << "" << "lan";
        // Blanks go at both ends while the inner one stays: "  Siemens AG\n" becomes "Siemens AG".
        // With the texts present the symbol is memory instead of lan.
        QTest::newRow("trimmed") << std::optional<std::string>("  Siemens AG\n")
                                 << std::optional<std::string>(" ET 200SP ") << "Siemens AG"
                                 << "ET 200SP" << "memory";
    }
    void rowTextsTrimVendorAndType() {
        QFETCH(std::optional<std::string>, vendor);
        QFETCH(std::optional<std::string>, type);
        QFETCH(QString, shownVendor);
        QFETCH(QString, shownType);
        QFETCH(QString, symbol);
        auto value = station("a", std::nullopt);
        value.vendorName = vendor;
        value.deviceType = type;
        const auto row = StationListRow::make(value, QString("192.168.0.10"));
        QCOMPARE(row.vendorName, shownVendor);
        QCOMPARE(row.deviceType, shownType);
        QCOMPARE(row.vendorSymbol, symbol);
        // A station without a name leaves the row's name empty; the row itself adds no fallback
        // text. The address is the one passed to make, not one read from the station.
        QCOMPARE(row.stationName, QString());
        QCOMPARE(row.ipAddress, QString("192.168.0.10"));
    }

    // One check for each of the four levels. The detail pane builds its candidate lines from the
    // same words, so a changed label shows up in the tests of that pane as well.
    void confidenceLabels() {
        using profinet::ProfinetIdentityConfidence;
        QCOMPARE(confidenceLabel(ProfinetIdentityConfidence::unresolved), QString("Ungeklärt"));
        QCOMPARE(confidenceLabel(ProfinetIdentityConfidence::possible), QString("Möglich"));
        QCOMPARE(confidenceLabel(ProfinetIdentityConfidence::probable), QString("Wahrscheinlich"));
        QCOMPARE(confidenceLabel(ProfinetIdentityConfidence::confirmed), QString("Bestätigt"));
    }

    // Of the four fields set here two survive: the blank order number and the missing hardware
    // version are dropped without leaving a gap, so the serial number moves up to index 0 and the
    // firmware to index 1.
    void productIdentityFactsTrimAndDropBlanks() {
        auto value = station("a", "00:0e:8c:00:00:01");
        value.orderNumber = "   ";
        value.serialNumber = "  S C-1\n";
        value.hardwareVersion = std::nullopt;
        value.firmwareVersion = "V2.9.4";
        const auto facts = deviceProductIdentityFacts(value);
        QCOMPARE(facts.size(), std::size_t{2});
        QCOMPARE(facts[0].title, QString("Seriennummer"));
        QCOMPARE(facts[0].value, QString("S C-1"));
        QCOMPARE(facts[0].symbol, QString("barcode"));
        QCOMPARE(facts[1].title, QString("Firmware-Version"));
        QCOMPARE(facts[1].symbol, QString("arrow.triangle.2.circlepath"));
        // The list meant for QML has to hold as many facts as the typed one, so dropped fields
        // must not come back as empty entries.
        QCOMPARE(deviceProductIdentityFactList(value).size(), 2);
    }

    // A missing, an empty and an all-blank value must all give no fact, so that no title appears
    // without a value beside it.
    void productIdentityFactConstruction_data() {
        QTest::addColumn<std::optional<std::string>>("value");
        QTest::addColumn<bool>("made");
        QTest::addColumn<QString>("kept");
        QTest::newRow("none") << std::optional<std::string>() << false << "";
        QTest::newRow("empty") << std::optional<std::string>("") << false << "";
        QTest::newRow("blanks and newlines") << std::optional<std::string>(" \n\t ") << false << "";
        QTest::newRow("inner blank kept") << std::optional<std::string>("  6ES7 512\n") << true
                                          << "6ES7 512";
    }
    void productIdentityFactConstruction() {
        QFETCH(std::optional<std::string>, value);
        QFETCH(bool, made);
        QFETCH(QString, kept);
        const auto fact = DeviceProductIdentityFact::make("Bestellnummer", value, "number");
        QCOMPARE(fact.has_value(), made);
        // Presence was compared above and a mismatch ends the test there, so this condition skips
        // the checks just for rows that expect no fact.
        if (fact) {
            QCOMPARE(fact->value, kept);
            QCOMPARE(fact->title, QString("Bestellnummer"));
            QCOMPARE(fact->symbol, QString("number"));
        }
    }

    void listModelUpdatesRowsInPlaceWhenTheIdsStay() {
        StationListModel model;
        model.setRows({StationListRow::make(station("a", "00:00:00:00:00:01", "a"), {}),
                       StationListRow::make(station("b", "00:00:00:00:00:02", "b"), {})});
        QCOMPARE(model.rowCount(), 2);
        // The spies start after the first setRows, so filling the empty model is not counted.
        QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
        model.setRows({StationListRow::make(station("a", "00:00:00:00:00:01", "a"), {}),
                       StationListRow::make(station("b", "00:00:00:00:00:02", "b2"), {})});
        QCOMPARE(resets.count(), 0);
        // One row changed, from "b" to "b2", and one signal is expected for it; the equal row "a"
        // adds none.
        QCOMPARE(changes.count(), 1);
        QCOMPARE(model.data(model.index(1), StationListModel::StationNameRole).toString(),
                 QString("b2"));
        // Another order is another list.
        model.setRows({StationListRow::make(station("b", "00:00:00:00:00:02", "b2"), {}),
                       StationListRow::make(station("a", "00:00:00:00:00:01", "a"), {})});
        // The same two ids in another order cannot be updated in place, so the model resets once.
        QCOMPARE(resets.count(), 1);
        // After the swap "a" is at row 1. An unknown id gives -1, which a caller has to check
        // before using it as a row.
        QCOMPARE(model.indexOfStation("a"), 1);
        QCOMPARE(model.indexOfStation("zz"), -1);
    }
};

// A QCoreApplication is enough here: the list model and the signal spies need no window system.
QTEST_GUILESS_MAIN(StationRecordTests)
#include "StationRecordTests.moc"
