/*
 * Checks the two export formats of the station inventory: CSV for spreadsheets and a JSON document
 * that can be decoded again. The tests share one fully filled station, and compare CSV as exact
 * text, since its quoting and column order are the contract. JSON is compared both as parsed
 * values and as text, because key order and indentation are lost in parsing.
 */
#include "inventory/ProfinetInventoryExporter.hpp"
#include "topology/ProfinetTopologyBuilder.hpp"
#include "ProfinetCore/topology/TopologyTestSupport.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

using namespace topologytest;
namespace Exporter = ProfinetInventoryExporter;

// Thirteen columns. The expected rows below must change together with this line.
const std::string header = "Name,DCP MAC,Port MACs,IP,Subnet,Gateway,Vendor,Type,Order number,"
                           "Serial number,Hardware,Firmware,Interface\n";

// Fills each CSV column. The third port has no name, which shows that the port column is built
// from MACs alone. interfaceIdentity can be dereferenced because station() is given a MAC and an
// IP here.
ProfinetStation fullStation() {
    ProfinetStation result = station("eth0-dcp-00:1b:1b:00:00:02",
                                     {port("00:1b:1b:00:00:03", "port-001"),
                                      port("00:1b:1b:00:00:04", "port-002"),
                                      port("00:1b:1b:00:00:05", std::nullopt)},
                                     "00:1b:1b:00:00:02", "192.168.0.10");
    result.interfaceIdentity->subnetMask = "255.255.255.0";
    result.interfaceIdentity->gateway = "192.168.0.1";
    result.displayName = "plc-line-1";
    result.vendorName = "Siemens AG";
    result.deviceType = "S7-1500";
    result.orderNumber = "6ES7 515-2AM02-0AB0";
    result.serialNumber = "S C-X4U421302020";
    result.hardwareVersion = "3";
    result.firmwareVersion = "V2.9.4";
    return result;
}

TEST(ProfinetInventoryExporter, WritesOneCSVLinePerStation) {
    // An empty inventory still yields the header line.
    EXPECT_EQ(Exporter::csv({}), header);
    // Only the name and interface are known, so the row has eleven empty cells between them,
    // written as twelve commas. The MAC inside the station's ID is not used to fill the MAC
    // column.
    const auto bare = station("eth0-arp-00:1b:1b:00:00:09");
    EXPECT_EQ(Exporter::csv({fullStation(), bare}),
              header +
                  "plc-line-1,00:1b:1b:00:00:02,00:1b:1b:00:00:03 00:1b:1b:00:00:04 "
                  "00:1b:1b:00:00:05,192.168.0.10,255.255.255.0,192.168.0.1,Siemens AG,S7-1500,"
                  "6ES7 515-2AM02-0AB0,S C-X4U421302020,3,V2.9.4,eth0\n"
                  "Name of eth0-arp-00:1b:1b:00:00:09,,,,,,,,,,,,eth0\n");
}

TEST(ProfinetInventoryExporter, QuotesAndNeutralisesCSVCells) {
    struct Case {
        const char* value;
        const char* cell;
    };
    // Two rules combine. A comma, quote or line break puts the cell in quotes, with inner quotes
    // doubled. A leading =, +, -, @, tab or carriage return adds an apostrophe and quotes the cell
    // as well, so -2+3 is quoted without containing a comma. Only the first character counts for
    // this: a=b stays as it is.
    const Case cases[] = {
        {"", ""},
        {"plain text", "plain text"},
        {"ET 200SP, IM 155-6", "\"ET 200SP, IM 155-6\""},
        {"the \"main\" PLC", "\"the \"\"main\"\" PLC\""},
        {"line one\nline two", "\"line one\nline two\""},
        {"carriage\rreturn", "\"carriage\rreturn\""},
        {"crlf\r\n", "\"crlf\r\n\""},
        // Spreadsheets would run these as formulas.
        {"=HYPERLINK(\"http://x\")", "\"'=HYPERLINK(\"\"http://x\"\")\""},
        {"+49 30 1234", "\"'+49 30 1234\""},
        {"-2+3", "\"'-2+3\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\t=1", "\"'\t=1\""},
        {"\r=1", "\"'\r=1\""},
        {"a=b", "a=b"},
        {"'quoted'", "'quoted'"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(Exporter::csvCell(testCase.value), testCase.cell) << testCase.value;
    }
    // Repeats the check through csv(), to show that whole rows pass through the same cell rules.
    ProfinetStation hostile = fullStation();
    hostile.displayName = "=cmd|' /C calc'!A0";
    hostile.vendorName = "Vendor, Inc.";
    const std::string text = Exporter::csv({hostile});
    // 24 characters cover the 21 of the quoted name, the comma and the first two digits of the DCP
    // MAC.
    EXPECT_EQ(text.substr(header.size(), 24), "\"'=cmd|' /C calc'!A0\",00");
    EXPECT_NE(text.find(",\"Vendor, Inc.\","), std::string::npos);
}

TEST(ProfinetInventoryExporter, WritesTheJSONDocumentWithSortedKeysAndFileDates) {
    const auto topology = sampleSnapshot();
    // 1740830405 seconds after the epoch is 2025-03-01T12:00:05Z.
    const auto bytes = Exporter::json({fullStation()}, topology, at(1740830405));
    const auto document = json::parse(std::string(bytes.begin(), bytes.end())).value();
    EXPECT_EQ(document["schemaVersion"], 1);
    EXPECT_EQ(document["exportedAt"], "2025-03-01T12:00:05Z");
    EXPECT_EQ(document["stations"].size(), 1U);
    EXPECT_EQ(document["stations"][0]["firstSeen"], "1970-01-01T00:00:10Z");
    // Decoding with the file style must give back an equal station, so the export loses no field
    // that equality compares.
    EXPECT_EQ(json::decode<ProfinetStation>(document["stations"][0], ProfinetTopologyBuilder::fileStyle)
                  .value(),
              fullStation());
    EXPECT_EQ(json::decode<ProfinetTopologySnapshot>(document["topology"],
                                                     ProfinetTopologyBuilder::fileStyle)
                  .value(),
              topology);
    // Back to the raw text: keys are in alphabetical order, indented by two spaces.
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_TRUE(text.starts_with("{\n  \"exportedAt\": \"2025-03-01T12:00:05Z\",\n"));
    EXPECT_LT(text.find("\"schemaVersion\": 1"), text.find("\"stations\""));
    EXPECT_LT(text.find("\"stations\""), text.find("\"topology\""));
}

TEST(ProfinetInventoryExporter, LeavesOutAnAbsentTopologyAndDiffersOnlyInTheExportTime) {
    const auto empty = Exporter::json({}, std::nullopt, at(0));
    // An absent topology leaves its key out instead of writing null, and the text ends without a
    // newline.
    EXPECT_EQ(std::string(empty.begin(), empty.end()),
              "{\n  \"exportedAt\": \"1970-01-01T00:00:00Z\",\n  \"schemaVersion\": 1,\n"
              "  \"stations\": []\n}");
    const auto firstBytes = Exporter::json({fullStation()}, std::nullopt, at(1));
    auto first = json::parse(std::string(firstBytes.begin(), firstBytes.end())).value();
    const auto laterBytes = Exporter::json({fullStation()}, std::nullopt, at(2));
    auto later = json::parse(std::string(laterBytes.begin(), laterBytes.end())).value();
    EXPECT_NE(first["exportedAt"], later["exportedAt"]);
    // With the export time removed the documents must be equal, so two exports of an unchanged
    // inventory can be compared.
    first.erase("exportedAt");
    later.erase("exportedAt");
    EXPECT_EQ(first, later);
}

} // namespace
} // namespace profinet
