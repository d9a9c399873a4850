// The inventory files as jq and Python's json and csv modules (whose "excel" dialect reads
// CSV the way spreadsheets do) read them.

#include "inventory/ProfinetInventoryExporter.hpp"
#include "topology/ProfinetTopologyBuilder.hpp"
#include "ProfinetCore/topology/TopologyTestSupport.hpp"
#include "tshark/TsharkSupport.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace profinet {
namespace {

using namespace topologytest;
using tshark::TemporaryDirectory;
using tshark::runTool;

// The stream is a temporary, so it is flushed and closed when the statement ends, before a tool
// opens the file by its path.
void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The first station puts into its fields what a CSV writer can trip over: quotes, commas, a line
// feed, a carriage return, letters outside ASCII, and values starting with = or -. The second adds
// a leading @ and gets no ports or IP address here. The expected rows below repeat these texts, so
// both change together.
std::vector<ProfinetStation> awkwardStations() {
    ProfinetStation first = station("eth0-dcp-00:1b:1b:00:00:02",
                                    {port("00:1b:1b:00:00:03", "port-001"),
                                     port("00:1b:1b:00:00:04", "port-002")},
                                    "00:1b:1b:00:00:02", "192.168.0.10");
    first.displayName = "the \"main\" PLC, line 1";
    first.vendorName = "Vendor, Inc.";
    first.deviceType = "two\nlines";
    first.orderNumber = "=HYPERLINK(\"http://example.invalid\")";
    first.serialNumber = "-42";
    first.hardwareVersion = "carriage\rreturn";
    first.firmwareVersion = "V2.9.4 \u00e4\u00f6\u00fc";
    ProfinetStation second = station("eth0-arp-00:1b:1b:00:00:09");
    second.displayName = "@switch";
    return {first, second};
}

TEST(InventoryFiles, TheCSVReadsAsOneRowPerStationInPythonsSpreadsheetDialect) {
    TemporaryDirectory directory;
    ASSERT_FALSE(directory.path.empty());
    const std::string path = directory.path + "/profinet-inventory.csv";
    writeFile(path, ProfinetInventoryExporter::csv(awkwardStations()));
    // Opening with an empty newline argument keeps Python from translating line ends, so the
    // carriage return inside a cell reaches the csv module unchanged. The rows come back as JSON,
    // which keeps cell borders and line breaks distinct.
    const auto rows = runTool("python3 -c 'import csv, json, sys; "
                              "print(json.dumps(list(csv.reader(open(sys.argv[1], newline=\"\")))))' '" +
                                  path + "'",
                              directory.path);
    ASSERT_TRUE(rows);
    const auto table = nlohmann::json::parse(*rows);
    // The header and two stations make three rows; the line feed inside a quoted cell must not
    // start a fourth.
    ASSERT_EQ(table.size(), 3U);
    EXPECT_EQ(table[0][0], "Name");
    EXPECT_EQ(table[0][12], "Interface");
    // Cells starting with =, - or @ are expected with an apostrophe in front, so that a
    // spreadsheet takes them as text and not as a formula. Both port addresses share one cell,
    // separated by a space.
    const std::vector<std::string> first{
        "the \"main\" PLC, line 1", "00:1b:1b:00:00:02", "00:1b:1b:00:00:03 00:1b:1b:00:00:04",
        "192.168.0.10", "", "", "Vendor, Inc.", "two\nlines",
        "'=HYPERLINK(\"http://example.invalid\")", "'-42", "carriage\rreturn",
        "V2.9.4 \u00e4\u00f6\u00fc", "eth0"};
    EXPECT_EQ(table[1].get<std::vector<std::string>>(), first);
    EXPECT_EQ(table[2][0], "'@switch");
    // A station with few values still fills all 13 columns, 0 to 12, so its cells stay under their
    // headings.
    EXPECT_EQ(table[2].size(), 13U);
}

TEST(InventoryFiles, TheJSONLoadsInJqAndPython) {
    TemporaryDirectory directory;
    ASSERT_FALSE(directory.path.empty());
    const std::string path = directory.path + "/profinet-inventory.json";
    const auto stations = awkwardStations();
    // 1740830405 seconds after the epoch is 2025-03-01 12:00:05 UTC, the export time expected in
    // the summary below.
    const auto topology = ProfinetTopologyBuilder::build(stations, adapter(), {}, at(1740830405));
    const auto bytes = ProfinetInventoryExporter::json(stations, topology, at(1740830405));
    writeFile(path, std::string(bytes.begin(), bytes.end()));

    // The @tsv filter joins the values with tabs and leaves quotes alone, so the display name
    // appears just as the station holds it.
    const auto summary = runTool(
        "jq -r '[.schemaVersion, .exportedAt, (.stations | length), .stations[0].displayName, "
        ".topology.nodes[0].id, (.topology.edges | length)] | @tsv' '" + path + "'",
        directory.path);
    ASSERT_TRUE(summary);
    EXPECT_EQ(*summary, "1\t2025-03-01T12:00:05Z\t2\tthe \"main\" PLC, line 1\thost-eth0\t2\n");

    // Sorting the document lists its top-level keys alphabetically, so a key added to or dropped
    // from the export fails here.
    const auto python = runTool(
        "python3 -c 'import json, sys; document = json.load(open(sys.argv[1], encoding=\"utf-8\")); "
        "print(sorted(document), document[\"stations\"][0][\"firmwareVersion\"], "
        "document[\"topology\"][\"edges\"][0][\"confidence\"])' '" + path + "'",
        directory.path);
    ASSERT_TRUE(python);
    EXPECT_EQ(*python, "['exportedAt', 'schemaVersion', 'stations', 'topology'] V2.9.4 \u00e4\u00f6\u00fc 2\n");
}

TEST(InventoryFiles, TheTopologyReferenceLoadsInJq) {
    TemporaryDirectory directory;
    ASSERT_FALSE(directory.path.empty());
    const std::string path = directory.path + "/profinet-topology-reference.json";
    const auto bytes = ProfinetTopologyBuilder::encodeReference(sampleSnapshot());
    writeFile(path, std::string(bytes.begin(), bytes.end()));
    // The keys filter sorts the names, so the order in which the encoder writes them does not
    // matter, only which ones exist.
    const auto keys = runTool("jq -c '[keys, (.edges[0] | keys), .edges[1].confidence]' '" + path + "'",
                              directory.path);
    ASSERT_TRUE(keys);
    EXPECT_EQ(*keys, R"([["capturedAt","edges","interfaceName","nodes","schemaVersion"],)"
                     R"(["confidence","evidence","first","id","lastSeen","second","vlanID"],1])"
                     "\n");
}

} // namespace
} // namespace profinet
