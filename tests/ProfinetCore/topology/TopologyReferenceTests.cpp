/*
 * Checks how a snapshot is saved as a reference file and read back, and how the single records
 * travel as JSON. The file form is indented, has sorted keys and whole-second dates, and is
 * compared as full text in one test. Reading either returns a snapshot or an error whose text
 * names the path of the faulty value. The general JSON encoding is a second form that keeps
 * milliseconds, so the two must not be used in place of each other. Most tests start from the
 * shared sample and change one thing in it.
 */
#include "topology/ProfinetTopologyBuilder.hpp"
#include "ProfinetCore/topology/TopologyTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace profinet {
namespace {

using namespace topologytest;
using ProfinetTopologyBuilder::decodeReference;
using ProfinetTopologyBuilder::encodeReference;

// The braces select the constructor that takes a range, because an iterator does not convert to an
// element.
std::vector<uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }
std::string text(const std::vector<uint8_t>& data) { return {data.begin(), data.end()}; }

// Returns an empty text if the document is accepted after all, instead of reading an error that is
// not there. EXPECT is used because the ASSERT macros cannot stand in a function that returns a
// value.
std::string errorText(std::string_view document) {
    const auto result = decodeReference(bytes(document));
    EXPECT_FALSE(result) << document;
    return result ? std::string() : result.error().errorDescription();
}

TEST(ProfinetTopologyReference, WritesThePrettySortedFileForm) {
    ProfinetTopologySnapshot snapshot;
    // The fraction .75 is cut, not rounded: the file says 12:00:05, not 12:00:06.
    snapshot.capturedAt = at(1740830405.75);
    snapshot.interfaceName = "eth0";
    snapshot.nodes = {{"host-eth0", std::nullopt, "eth0", {}, std::nullopt, std::nullopt, true}};
    // The second endpoint has just a vertex ID, so portID and portMAC must be missing from the
    // text below.
    snapshot.edges = {{"e", {"host-eth0", "eth0"}, {"s"}, std::nullopt,
                       ProfinetTopologyEvidence::lldp, ProfinetIdentityConfidence::probable,
                       at(1740830400)}};
    // Compares every byte: keys in alphabetical order, two spaces of indent, no line break at the
    // end. Absent optionals are left out, while an empty list is still written as []. Confidence
    // probable is the number 2, evidence is a word.
    EXPECT_EQ(text(encodeReference(snapshot)), R"({
  "capturedAt": "2025-03-01T12:00:05Z",
  "edges": [
    {
      "confidence": 2,
      "evidence": "lldp",
      "first": {
        "nodeID": "host-eth0",
        "portID": "eth0"
      },
      "id": "e",
      "lastSeen": "2025-03-01T12:00:00Z",
      "second": {
        "nodeID": "s"
      }
    }
  ],
  "interfaceName": "eth0",
  "nodes": [
    {
      "id": "host-eth0",
      "isHost": true,
      "macAddresses": [],
      "name": "eth0"
    }
  ],
  "schemaVersion": 1
})");
}

TEST(ProfinetTopologyReference, ReadsBackWhatItWroteByteForByte) {
    const ProfinetTopologySnapshot snapshot = sampleSnapshot();
    const auto saved = encodeReference(snapshot);
    const auto loaded = decodeReference(saved);
    // Must stop the test here, since the next lines dereference the result. The error text is
    // evaluated only on failure.
    ASSERT_TRUE(loaded) << loaded.error().errorDescription();
    EXPECT_EQ(*loaded, snapshot);
    // Equal snapshots must have equal hashes, or unordered containers would treat them as
    // different.
    EXPECT_EQ(std::hash<ProfinetTopologySnapshot>{}(*loaded),
              std::hash<ProfinetTopologySnapshot>{}(snapshot));
    // Writing the loaded snapshot again gives the same bytes, so loading and saving does not alter
    // a file.
    EXPECT_EQ(encodeReference(*loaded), saved);

    // Fractions of a second are cut on writing, so they do not come back.
    ProfinetTopologySnapshot fractional = snapshot;
    fractional.capturedAt = at(1740830405.9);
    fractional.edges[0].lastSeen = at(1740830400.5);
    const auto reread = decodeReference(encodeReference(fractional));
    ASSERT_TRUE(reread);
    // 405.9 becomes 405 and 400.5 becomes 400, the sample's own times, so the result equals the
    // unchanged sample. Rounding up would fail here.
    EXPECT_EQ(*reread, snapshot);
}

TEST(ProfinetTopologyReference, LeavesAbsentFieldsOutAndWritesConfidenceAsNumber) {
    const auto saved = text(encodeReference(sampleSnapshot()));
    const auto document = json::parse(saved).value();
    // The last vertex of the sample is the unmatched neighbour, which has no station, address or
    // device type.
    EXPECT_FALSE(document["nodes"][3].contains("stationID"));
    EXPECT_FALSE(document["nodes"][3].contains("ipAddress"));
    EXPECT_FALSE(document["nodes"][3].contains("deviceType"));
    EXPECT_EQ(document["edges"][0]["vlanID"], 5);
    EXPECT_FALSE(document["edges"][1].contains("vlanID"));
    EXPECT_FALSE(document["edges"][1]["second"].contains("portMAC"));
    EXPECT_EQ(document["edges"][0]["confidence"], 2);
    EXPECT_EQ(document["edges"][2]["evidence"], "inferred");
    // Searches the whole text, which works as long as no name or identifier in the sample contains
    // these letters.
    EXPECT_EQ(saved.find("null"), std::string::npos);
}

TEST(ProfinetTopologyReference, RejectsOtherSchemaVersionsWithTheUnsupportedRecordError) {
    for (const int version : {0, 2, -1}) {
        auto document = json::parse(text(encodeReference(sampleSnapshot()))).value();
        // The rest of the document stays valid, so the version alone can cause the rejection.
        document["schemaVersion"] = version;
        const auto result = decodeReference(bytes(document.dump()));
        ASSERT_FALSE(result);
        const std::string message =
            "Unsupported topology reference schema " + std::to_string(version) + ".";
        // Builds the expected value in whatever type the reason has, so that the kind of error is
        // compared and not just its text.
        EXPECT_EQ(result.error().reason,
                  decltype(result.error().reason)(ProfinetRPCServiceError::unsupportedRecord(message)));
        EXPECT_EQ(result.error().errorDescription(), message);
    }
}

TEST(ProfinetTopologyReference, RejectsFilesThatAreNotReferences) {
    const std::string valid = text(encodeReference(sampleSnapshot()));
    // Changes the first occurrence only. Edges stand before vertices in the sorted file, so a
    // changed "nodeID" or "confidence" belongs to edges[0]. If the text is not found, the check
    // fails and replace then throws. The lambda returns a copy, not a reference to its local
    // string.
    auto replaced = [&](std::string_view from, std::string_view to) {
        std::string document = valid;
        const auto position = document.find(from);
        EXPECT_NE(position, std::string::npos) << from;
        return document.replace(position, from.size(), to);
    };
    struct Case {
        std::string document;
        const char* message;
    };
    // Each case breaks one thing and expects the exact path. Types are not converted: 1 is no
    // boolean and "probable" is no confidence number. Dates need a zone and may not have a
    // fraction of a second.
    const Case cases[] = {
        {"", "not valid JSON"},
        {"[1,2]", "expected an object"},
        {"{\"schemaVersion\": 1}", "capturedAt: missing required key"},
        {replaced("\"evidence\": \"lldp\"", "\"evidence\": \"guessed\""), "edges[0].evidence: unknown value \"guessed\""},
        {replaced("\"confidence\": 2", "\"confidence\": 4"), "edges[0].confidence: 4 is not a confidence (0...3)"},
        {replaced("\"confidence\": 2", "\"confidence\": \"probable\""), "edges[0].confidence: expected a signed 32-bit integer"},
        {replaced("\"capturedAt\": \"2025-03-01T12:00:05Z\"", "\"capturedAt\": \"2025-03-01T12:00:05.5Z\""), "capturedAt: \"2025-03-01T12:00:05.5Z\" is not an ISO 8601 date"},
        {replaced("\"capturedAt\": \"2025-03-01T12:00:05Z\"", "\"capturedAt\": \"2025-03-01T12:00:05\""), "capturedAt: \"2025-03-01T12:00:05\" is not an ISO 8601 date"},
        {replaced("\"isHost\": true", "\"isHost\": 1"), "nodes[0].isHost: expected a boolean"},
        {replaced("\"nodeID\": \"host-eth0\"", "\"nodeID\": null"), "edges[0].first.nodeID: null where a value is required"},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(errorText(testCase.document), testCase.message) << testCase.document;
    }
}

TEST(ProfinetTopologyReference, AcceptsAnyLayoutZoneOffsetsAndUnknownMembers) {
    // The version may be written as 1.0, and the unknown member "comment" is ignored. 13:00:05 at
    // +01:00 is 12:00:05 UTC, the time expected below.
    const auto loaded = decodeReference(bytes(
        R"({"schemaVersion":1.0,"capturedAt":"2025-03-01T13:00:05+01:00","interfaceName":"eth0",)"
        R"("nodes":[],"edges":[],"comment":"saved by hand"})"));
    ASSERT_TRUE(loaded) << loaded.error().errorDescription();
    EXPECT_EQ(loaded->capturedAt, at(1740830405));
    EXPECT_TRUE(loaded->nodes.empty());
}

TEST(ProfinetTopologyDifference, IdentityJoinsKindAndSubject) {
    const ProfinetTopologyDifference difference{ProfinetTopologyDifferenceKind::newConnection,
                                                "rpc-a-1-b-2", "Neue Verbindung: a ↔ b", false};
    // The kind's name, a hyphen and the subject. Message and certainty are not part of it.
    EXPECT_EQ(difference.id(), "newConnection-rpc-a-1-b-2");
    EXPECT_EQ((ProfinetTopologyDifference{ProfinetTopologyDifferenceKind::missingNode, "host-en5",
                                          "", true}
                   .id()),
              "missingNode-host-en5");

    const auto encoded = json::encode(difference);
    // This form is compact with sorted keys, and the arrow stays as UTF-8 instead of being
    // escaped.
    EXPECT_EQ(json::dump(encoded),
              R"({"certain":false,"kind":"newConnection","message":"Neue Verbindung: a ↔ b","subjectID":"rpc-a-1-b-2"})");
    EXPECT_EQ(json::decode<ProfinetTopologyDifference>(encoded).value(), difference);
    // A kind name that does not exist makes decoding fail; there is no fallback value.
    EXPECT_FALSE(json::decodeText<ProfinetTopologyDifference>(
        R"({"certain":true,"kind":"renamedNode","message":"","subjectID":"x"})"));

    // Needs both a hash and an equality for the difference type.
    const std::unordered_set<ProfinetTopologyDifference> set{difference};
    EXPECT_TRUE(set.contains(difference));
}

TEST(ProfinetTopologyRecords, EveryRecordRoundTripsThroughJson) {
    const auto snapshot = sampleSnapshot();
    for (const auto& node : snapshot.nodes) {
        EXPECT_EQ(json::decode<ProfinetTopologyNode>(json::encode(node)).value(), node);
    }
    for (const auto& edge : snapshot.edges) {
        EXPECT_EQ(json::decode<ProfinetTopologyEdge>(json::encode(edge)).value(), edge);
        EXPECT_EQ(json::decode<ProfinetTopologyEndpoint>(json::encode(edge.second)).value(),
                  edge.second);
    }
    // On the service connection dates keep their milliseconds.
    ProfinetTopologySnapshot precise = snapshot;
    // A quarter of a second has an exact binary form, so the time can be compared for equality
    // after the round trip.
    precise.capturedAt = at(1740830405.25);
    EXPECT_EQ(json::decode<ProfinetTopologySnapshot>(json::encode(precise)).value(), precise);
    EXPECT_EQ(toString(ProfinetTopologyEvidence::inferred), "inferred");
}

} // namespace
} // namespace profinet
