/*
 * Checks how a station record behaves as a value: the ids derived from its parts, MAC case, the
 * JSON form in both date styles, and equality with hashing. Several tests start from
 * fullStation(), change one field in a copy or one key in its encoded JSON, and then compare the
 * result or the exact error message. Dates come from at(seconds), so with the millisecond style
 * at(100) shows up in JSON as 100000. The tests share no mutable state, since fullStation() builds
 * a new record on each call.
 */
#include "StationTestSupport.hpp"

#include "station/ProfinetStation.hpp"
#include "json/Json.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

using namespace stationtest;
using Confidence = ProfinetIdentityConfidence;

// Leaves configurationMAC unset, which the check for an omitted key relies on. A change to a value
// here also has to be carried into the numbers the JSON tests expect, such as 100000 and 80000.
ProfinetStation fullStation() {
    ProfinetStation station;
    station.id = "eth0-dcp-00:1b:1b:12:34:56";
    station.interfaceName = "eth0";
    station.interfaceIdentity = ProfinetInterfaceIdentity(
        "00:1B:1B:12:34:56", "plc-1", "192.168.0.10", "255.255.255.0", "192.168.0.1", 7, at(100));
    // The first port has its optional fields filled and the second has none, so one record covers
    // both written and omitted keys. The 90.5 is the only fractional date in the record, and it is
    // what tells the two date styles apart.
    station.ports = {
        ProfinetPort("00:1B:1B:12:34:57", "port-001", "plc-1", "plc-1", "192.168.0.10", 20, 7,
                     at(100)),
        ProfinetPort("00:1b:1b:12:34:58", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                     std::nullopt, std::nullopt, at(90.5)),
    };
    station.observations = {
        ProfinetObservation("eth0", Source::dcpIdentify, "00:1B:1B:12:34:56", "192.168.0.10",
                            "plc-1", 7, at(100)),
        ProfinetObservation("eth0", Source::arp, "00:1b:1b:12:34:56", std::nullopt, std::nullopt,
                            std::nullopt, at(80)),
    };
    station.evidence = {
        {"dcp", "DCP interface responded from 00:1B:1B:12:34:56", Confidence::confirmed},
        {"device-type", "Matching device type", Confidence::possible}};
    station.displayName = "plc-1";
    station.deviceType = "S7-1500";
    station.vendorName = "Siemens";
    station.vendorID = 0x002A;
    station.deviceID = 0x010E;
    station.deviceInstance = 0;
    station.aliasName = "port-001.switch";
    station.orderNumber = "6ES7 516-3AN01-0AB0";
    station.serialNumber = "S C-H5N12345";
    station.hardwareVersion = "5";
    station.firmwareVersion = "V2.9.4";
    station.firstSeen = at(60);
    station.lastSeen = at(100);
    // JSON writes these pairs in the map's key order, dcpIdentify before arp, whatever order they
    // are listed in here.
    station.sourceLastSeen = {{Source::dcpIdentify, at(100)}, {Source::arp, at(80)}};
    return station;
}

TEST(ProfinetStationRecord, IdentitiesOfPortsObservationsAndEvidence) {
    // Only the port ID varies. The id is the MAC, a dash and the port ID, with the word port
    // standing in when there is none. An empty port ID counts as present, so that id ends in the
    // bare dash.
    const auto port = [](std::optional<std::string> portID) {
        return ProfinetPort("00:1b:1b:00:00:01", std::move(portID), {}, {}, {}, {}, {}, at(0));
    };
    EXPECT_EQ(port("X1").id(), "00:1b:1b:00:00:01-X1");
    EXPECT_EQ(port(std::nullopt).id(), "00:1b:1b:00:00:01-port");
    EXPECT_EQ(port("").id(), "00:1b:1b:00:00:01-");

    // The id joins interface, source, MAC and time in seconds. The number is written as short as
    // it can be but keeps one decimal, so 60 gives 60.0 and 90.25 stays 90.25.
    const auto observation = [](double seconds) {
        return ProfinetObservation("en0", Source::lldp, "00:1b:1b:00:00:01", {}, {}, {},
                                   at(seconds));
    };
    EXPECT_EQ(observation(60).id(), "en0-lldp-00:1b:1b:00:00:01-60.0");
    EXPECT_EQ(observation(90.25).id(), "en0-lldp-00:1b:1b:00:00:01-90.25");
    EXPECT_EQ(observation(1765563169.123).id(), "en0-lldp-00:1b:1b:00:00:01-1765563169.123");
    // Time is part of the id, so repeated sightings from the same source and MAC stay distinct.
    EXPECT_NE(observation(60).id(), observation(61).id());

    const ProfinetIdentityEvidence evidence{"dcp", "DCP interface responded from 00:1b:1b:00:00:01",
                                            Confidence::confirmed};
    EXPECT_EQ(evidence.id(), "dcp-DCP interface responded from 00:1b:1b:00:00:01");
}

TEST(ProfinetStationRecord, InitialisersLowerCaseMACsAndJsonKeepsThem) {
    // Lower-casing applies to the MAC alone. Port ID, station name and interface name keep their
    // case, and separators are not rewritten: the dashes in the observation's MAC remain dashes.
    const ProfinetPort port("00:1B:1B:AA:BB:CC", "Port-A", {}, {}, {}, {}, {}, at(0));
    const ProfinetInterfaceIdentity identity(" 00:1B:1B:AA:BB:CC", "PLC", {}, {}, {}, {}, at(0));
    const ProfinetObservation observation("ETH0", Source::arp, "00-1B-1B-AA-BB-CC", {}, "PLC", {},
                                          at(0));
    EXPECT_EQ(port.macAddress, "00:1b:1b:aa:bb:cc");
    EXPECT_EQ(port.portID, "Port-A");
    EXPECT_EQ(identity.macAddress, " 00:1b:1b:aa:bb:cc"); // lower-cased, nothing else
    EXPECT_EQ(identity.stationName, "PLC");
    EXPECT_EQ(observation.sourceMAC, "00-1b-1b-aa-bb-cc");
    EXPECT_EQ(observation.interfaceName, "ETH0");

    // Assigning a field directly bypasses the lower-casing done by the constructors. Upper case
    // surviving the round trip therefore shows that neither encoding nor decoding changes the
    // stored MAC.
    auto station = fullStation();
    station.interfaceIdentity->macAddress = "00:1B:1B:12:34:56";
    station.ports[0].macAddress = "00:1B:1B:12:34:57";
    station.observations[0].sourceMAC = "00:1B:1B:12:34:56";
    const auto back = json::decodeText<ProfinetStation>(json::encodeText(station));
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->interfaceIdentity->macAddress, "00:1B:1B:12:34:56");
    EXPECT_EQ(back->ports[0].macAddress, "00:1B:1B:12:34:57");
    EXPECT_EQ(back->observations[0].sourceMAC, "00:1B:1B:12:34:56");
}

TEST(ProfinetStationRecord, JsonRoundTripInBothDateStyles) {
    const auto station = fullStation();
    // The same style has to go to both encodeText and decodeText, because a date written in one
    // style is not what the other expects.
    for (const auto style : {json::Style{json::DateStyle::millisecondsSince1970},
                             json::Style{json::DateStyle::iso8601}}) {
        auto expected = station;
        if (style.dates == json::DateStyle::iso8601) {
            // at(90.5) comes back as at(90). The other dates in the record are whole seconds, so
            // no other field of the expected copy needs adjusting.
            expected.ports[1].lastSeen = at(90); // files carry whole seconds
        }
        const auto back =
            json::decodeText<ProfinetStation>(json::encodeText(station, style), style);
        ASSERT_TRUE(back) << back.error().message();
        EXPECT_EQ(*back, expected);
        EXPECT_EQ(std::hash<ProfinetStation>{}(*back), std::hash<ProfinetStation>{}(expected));
    }

    // Without a style argument, dates are milliseconds and a confidence is its number. Two sources
    // give four array elements. An unset optional leaves its key out instead of writing null, and
    // a port's computed id is not stored.
    const auto encoded = json::encode(station);
    EXPECT_EQ(encoded["evidence"][0]["confidence"], 3);
    EXPECT_EQ(encoded["sourceLastSeen"].size(), 4U);
    EXPECT_EQ(encoded["interfaceIdentity"]["verifiedAt"], 100000);
    EXPECT_EQ(encoded["observations"][1]["source"], "arp");
    EXPECT_FALSE(encoded["ports"][1].contains("portID"));
    EXPECT_FALSE(encoded.contains("configurationMAC"));
    EXPECT_FALSE(encoded["ports"][0].contains("id"));
}

TEST(ProfinetStationRecord, SourceLastSeenIsAFlatArrayOfPairs) {
    auto station = fullStation();
    auto value = json::encode(station);
    const auto sourceLastSeen = value["sourceLastSeen"];
    ASSERT_EQ(sourceLastSeen.size(), 4U);
    EXPECT_EQ(json::dump(sourceLastSeen), R"(["dcpIdentify",100000,"arp",80000])");

    // When a source is repeated, the later pair wins: lldp appears with 1000 and then 3000 and
    // reads back as at(3).
    value["sourceLastSeen"] = json::Value::parse(R"(["lldp",1000,"arp",2000,"lldp",3000])");
    const auto repeated = json::decode<ProfinetStation>(value);
    ASSERT_TRUE(repeated) << repeated.error().message();
    EXPECT_EQ(repeated->sourceLastSeen,
              (std::map<Source, Date>{{Source::lldp, at(3)}, {Source::arp, at(2)}}));

    // The index in a message counts elements of the flat array, not pairs. The bad date in the
    // second position is therefore reported at [1], although it belongs to the first pair.
    struct Case {
        const char* sourceLastSeen;
        const char* message;
    };
    const Case cases[] = {
        {R"(["dcpIdentify",1000,"arp"])",
         "sourceLastSeen: expected an even number of elements (source, date pairs)"},
        {R"(["dcp",1000])", "sourceLastSeen[0]: unknown value \"dcp\""},
        {R"(["arp","yesterday"])", "sourceLastSeen[1]: expected milliseconds since 1970"},
        {R"({"arp":1000})", "sourceLastSeen: expected an array alternating source and date"},
    };
    // Each round overwrites the same key in an otherwise valid record, so the error can only come
    // from that key.
    for (const auto& testCase : cases) {
        value["sourceLastSeen"] = json::Value::parse(testCase.sourceLastSeen);
        const auto read = json::decode<ProfinetStation>(value);
        ASSERT_FALSE(read) << testCase.sourceLastSeen;
        EXPECT_EQ(read.error().message(), testCase.message);
    }
}

TEST(ProfinetStationRecord, ReadingChecksRequiredKeysAndConfidenceNumbers) {
    const auto valid = json::encode(fullStation());

    // A missing key and an explicit null mean the same for an optional field: both read as no
    // value.
    for (const char* absent : {"missing", "null"}) {
        auto value = valid;
        if (std::string_view(absent) == "missing") {
            value.erase("interfaceIdentity");
        } else {
            value["interfaceIdentity"] = nullptr;
        }
        const auto read = json::decode<ProfinetStation>(value);
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(read->interfaceIdentity, std::nullopt);
    }

    // Each round starts from a new copy of the valid JSON, so just one key is absent and the
    // message must name it. Empty lists would still need their key.
    for (const char* key : {"id", "interfaceName", "ports", "observations", "evidence",
                            "displayName", "firstSeen", "lastSeen", "sourceLastSeen"}) {
        auto value = valid;
        value.erase(key);
        const auto read = json::decode<ProfinetStation>(value);
        ASSERT_FALSE(read) << key;
        EXPECT_EQ(read.error().message(), std::string(key) + ": missing required key");
    }

    struct Case {
        json::Value confidence;
        std::optional<Confidence> expected;
    };
    // The accepted numbers are the whole values 0 to 3. 3.0 passes because its value is whole,
    // while 1.5, 4, -1 and the name given as text are refused.
    const Case cases[] = {
        {2, Confidence::probable},  {0, Confidence::unresolved}, {3.0, Confidence::confirmed},
        {"probable", std::nullopt}, {4, std::nullopt},           {-1, std::nullopt},
        {1.5, std::nullopt}};
    for (const auto& testCase : cases) {
        auto value = json::encode(ProfinetIdentityEvidence{"k", "d", Confidence::possible});
        value["confidence"] = testCase.confidence;
        const auto read = json::decode<ProfinetIdentityEvidence>(value);
        // A failed read is folded into nullopt, so accepted and refused inputs go through one
        // comparison.
        EXPECT_EQ(read ? std::optional(read->confidence) : std::nullopt, testCase.expected)
            << testCase.confidence.dump();
    }
    // Source names are matched with their exact case, and the error path leads through the array
    // index down to the field.
    auto badSource = valid;
    badSource["observations"][0]["source"] = "DCPIdentify";
    EXPECT_EQ(json::decode<ProfinetStation>(badSource).error().message(),
              "observations[0].source: unknown value \"DCPIdentify\"");
}

TEST(ProfinetStationRecord, ConfidenceOrderAndRawValues) {
    // The order follows the raw values, from unresolved at 0 up to confirmed at 3, so confidences
    // can be compared directly with < and >.
    EXPECT_GT(Confidence::confirmed, Confidence::probable);
    EXPECT_GT(Confidence::probable, Confidence::possible);
    EXPECT_GT(Confidence::possible, Confidence::unresolved);
    EXPECT_EQ(identityConfidence(2), Confidence::probable);
    EXPECT_EQ(identityConfidence(4), std::nullopt);
    EXPECT_EQ(identityConfidence(-1), std::nullopt);
    EXPECT_EQ(rawValue(Confidence::confirmed), 3);

    EXPECT_EQ(json::enumFromString<ProfinetStationFreshness>("silent"),
              ProfinetStationFreshness::silent);
    // Freshness names are case-sensitive too, and an unknown one gives nullopt.
    EXPECT_EQ(json::enumFromString<ProfinetStationFreshness>("Online"), std::nullopt);
    EXPECT_EQ(json::encode(ProfinetStationFreshness::offline), "offline");
}

TEST(ProfinetStationRecord, EqualityCoversEveryFieldAndMapIgnoresInsertionOrder) {
    const auto station = fullStation();
    auto later = station;
    later.lastSeen = at(101);
    EXPECT_NE(later, station);

    auto reordered = station;
    // Ports are compared in sequence, so the same two ports in another order make a different
    // record.
    std::swap(reordered.ports[0], reordered.ports[1]);
    EXPECT_NE(reordered, station);

    auto refilled = station;
    // The entries go back in the opposite order. The map sorts by key, so neither equality nor the
    // hash may depend on the order of insertion.
    refilled.sourceLastSeen.clear();
    refilled.sourceLastSeen[Source::arp] = at(80);
    refilled.sourceLastSeen[Source::dcpIdentify] = at(100);
    EXPECT_EQ(refilled, station);
    EXPECT_EQ(std::hash<ProfinetStation>{}(refilled), std::hash<ProfinetStation>{}(station));

    auto withoutAlias = station;
    withoutAlias.aliasName.reset();
    EXPECT_NE(withoutAlias, station);
    // Hashes of unequal records may collide in general. This check holds because the alias takes
    // part in the hash and these two values happen to differ.
    EXPECT_NE(std::hash<ProfinetStation>{}(withoutAlias), std::hash<ProfinetStation>{}(station));
}

} // namespace
} // namespace profinet
