/*
 * Checks the whole reply as it travels between service and client. Golden texts, filled from
 * shared adapter and device records, are decoded, encoded and compared as trees, and a minimal
 * reply is compared as exact text. Further tests cover which members decoding requires, how far
 * the path in an error message reaches into nested records, how core results are copied into reply
 * records, and that a number JSON cannot express fails the whole reply.
 */
#include "protocol/VantorelCodec.hpp"
#include "protocol/VantorelReply.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace profinet {
namespace {

// The golden replies are broken over lines and not sorted by member name, so they can equal the
// encoder's output only as trees, not as text.
json::Value parsedReply(std::string_view text) {
    return json::parse(text).value();
}

// Takes the place of ADAPTER in the golden replies. It is a complete JSON object, so it fits both
// as a list element and as a member's value.
constexpr const char* adapter =
    R"({"id":"eth0","name":"eth0","kind":"physical","transport":"ethernet",
        "isConfiguredService":true,"isUp":true,"isRunning":true,"linkStatus":"active",
        "ipv4Addresses":["192.168.0.2"],"ipv4SubnetMask":"255.255.255.0","usesDHCP":false})";
// Takes the place of DEVICE. Its optional members are filled in too, so that a reply carrying it
// also tests their round trip.
constexpr const char* device =
    R"({"macAddress":"00:1b:1b:12:34:56","interfaceName":"eth0","ipAddress":"192.168.0.10",
        "deviceName":"plc-1","vendorID":42,"deviceID":3,"deviceRole":1,"dnsServers":[],
        "discoverySources":["dcpIdentify","lldp"]})";

// The text is taken by value, so the caller's pattern stays as it was. Without a match it is
// returned unchanged.
std::string replace(std::string text, std::string_view marker, std::string_view by) {
    // Each search starts again at the beginning, so `by` must not contain the marker, or the loop
    // would never end. An empty marker would be found at 0 forever. The match is case-sensitive,
    // which keeps DEVICE apart from names such as "deviceName".
    for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
        text.replace(at, marker.size(), by);
    }
    return text;
}

/// One reply of each kind the service sends, written by the service and read by the client.
TEST(VantorelReply, EveryKindRoundTripsThroughItsGoldenJSON) {
    // Members a case leaves out must stay out after encoding, and the empty lists must be written.
    // The first event's timestamp ends in half a millisecond, which has to survive the conversion
    // to a date and back.
    const std::string cases[] = {
        // health, startMonitoring, stopMonitoring, refresh and failures before a result.
        R"({"protocolVersion":1,"status":"ok","message":"Vantorel is running.","interfaces":[],"events":[]})",
        R"({"protocolVersion":1,"status":"invalidRequest","message":"The network interface name is invalid.",
            "interfaces":[],"events":[]})",
        // listInterfaces
        R"({"protocolVersion":1,"status":"ok","message":"Network interfaces loaded.",
            "interfaces":[ADAPTER],"events":[]})",
        // pollEvents
        R"({"protocolVersion":1,"status":"ok","message":"","interfaces":[],"events":[
            {"sequence":41,"timestamp":1765563169250.5,"value":{"phase":{"_0":"listening"}}},
            {"sequence":42,"timestamp":1765563169300,"value":{"snapshot":{"devices":[DEVICE],"stations":[]}}},
            {"sequence":43,"timestamp":1765563169400,"value":{"diagnostics":{"_0":["ok"]}}},
            {"sequence":44,"timestamp":1765563169500,"value":{"finished":{}}}]})",
        // getDevice
        R"({"protocolVersion":1,"status":"ok","message":"Device read.","interfaces":[],
            "device":DEVICE,"events":[],"xid":305419896})",
        // signal, refused by the device
        R"({"protocolVersion":1,"status":"failed","message":"The device refused the signal.",
            "interfaces":[],"events":[],"signal":{"success":false,"blockError":3},"xid":7})",
        // resolveTarget
        R"({"protocolVersion":1,"status":"ok","message":"","interfaces":[],"events":[],
            "resolution":{"observedMAC":"00:1b:1b:12:34:57","candidates":[{"device":DEVICE,
            "score":120,"confidence":3,"evidence":[{"kind":"dcp","detail":"answered","confidence":3}]}],
            "recommendedTargetMAC":"00:1b:1b:12:34:56","isUnambiguous":true,
            "attemptedMACs":["00:1b:1b:12:34:56","00:1b:1b:12:34:57"],"elapsed":0.85}})",
        // configure
        R"({"protocolVersion":1,"status":"ok","message":"Station name written and verified.",
            "interfaces":[],"events":[],"configuration":{"status":"verified","before":DEVICE,
            "after":DEVICE,"xid":9,"message":"Station name written and verified."},"xid":9})",
        // configureInterfaceIPv4
        R"({"protocolVersion":1,"status":"ok","message":"IPv4 settings applied.",
            "interfaces":[ADAPTER],"events":[],
            "interfaceConfiguration":{"changed":true,"interface":ADAPTER}})",
    };
    for (const auto& pattern : cases) {
        // Neither record contains the other's marker, so the two replacements could run in either
        // order. A pattern without markers passes through as it is.
        const std::string text = replace(replace(pattern, "ADAPTER", adapter), "DEVICE", device);
        const auto reply = VantorelCodec::decode<VantorelReply>(text);
        ASSERT_TRUE(reply) << text << ": " << reply.error().message();
        const auto encoded = VantorelCodec::encode(*reply);
        ASSERT_TRUE(encoded);
        // The encoded text is printed on failure, since the two trees alone may not show which
        // member went wrong.
        EXPECT_EQ(parsedReply(*encoded), parsedReply(text)) << *encoded;
    }
}

TEST(VantorelReply, AMinimalReplyHasExactlyTheFiveAlwaysPresentMembers) {
    // The caller gives just a status and a message; the protocol version is filled in by
    // `withStatus`.
    const auto reply =
        VantorelReply::withStatus(VantorelReplyStatus::ok, "Network interfaces loaded.");
    EXPECT_EQ(reply.protocolVersion, 1);
    // The exact text shows what a tree comparison would not: members are sorted by name. Empty
    // lists appear as [], while absent optional members such as `device` and `xid` are left out
    // instead of being written as null.
    EXPECT_EQ(VantorelCodec::encode(reply).value(),
              R"({"events":[],"interfaces":[],"message":"Network interfaces loaded.",)"
              R"("protocolVersion":1,"status":"ok"})");
}

TEST(VantorelReply, DecodingNeedsTheAlwaysPresentMembers) {
    struct Case {
        const char* text;
        const char* error; // nullptr: decodes
    };
    // For an optional member null means absent, but a required list may not be missing even when
    // it would be empty. Version 2 decodes, so a caller that cares about the version has to
    // compare it itself. Numbers are never rounded or cut to fit: 1.5 is no integer, 4294967296 is
    // one more than 32 bits hold, and 300 exceeds 8 bits. In nested records the path names each
    // step, as in "events[0].value.finished".
    const Case cases[] = {
        {R"({"protocolVersion":1,"status":"failed","message":"","interfaces":[],"events":[],
             "device":null,"xid":null})",
         nullptr},
        {R"({"protocolVersion":2,"status":"ok","message":"","interfaces":[],"events":[]})",
         nullptr},
        {R"({"protocolVersion":1,"status":"failed","message":"","interfaces":[]})",
         "events: missing required key"},
        {R"({"protocolVersion":1,"status":"broken","message":"","interfaces":[],"events":[]})",
         "status: unknown value \"broken\""},
        {R"({"status":"ok","message":"","interfaces":[],"events":[]})",
         "protocolVersion: missing required key"},
        {R"({"protocolVersion":1.5,"status":"ok","message":"","interfaces":[],"events":[]})",
         "protocolVersion: 1.5 is not a signed 64-bit integer"},
        {R"({"protocolVersion":1,"status":"ok","message":"","interfaces":[],"events":[],"xid":4294967296})",
         "xid: 4294967296 does not fit an unsigned 32-bit integer"},
        {R"({"protocolVersion":1,"status":"ok","message":"","interfaces":[],"events":[],
             "signal":{"success":true,"blockError":300}})",
         "signal.blockError: 300 does not fit an unsigned 8-bit integer"},
        {R"({"protocolVersion":1,"status":"ok","message":"","interfaces":[],
             "events":[{"sequence":1,"timestamp":0,"value":{"finished":null}}]})",
         "events[0].value.finished: expected an object"},
    };
    for (const auto& testCase : cases) {
        const auto reply = VantorelCodec::decode<VantorelReply>(testCase.text);
        if (testCase.error == nullptr) {
            // The message is streamed only when the expectation fails, so `error()` is not called
            // on a reply that decoded.
            EXPECT_TRUE(reply) << testCase.text << ": " << reply.error().message();
        } else {
            ASSERT_FALSE(reply) << testCase.text;
            EXPECT_EQ(reply.error().message(), testCase.error);
        }
    }
}

TEST(VantorelReply, ResultsCopyTheCoreRecords) {
    // `before` is left unset and must stay absent in the copy, while a default device in `after`
    // must count as present. The status changes from an enum to its text.
    ProfinetConfigurationResult result;
    result.status = ProfinetConfigurationStatus::acceptedUnverified;
    result.xid = 12;
    result.message = "Accepted.";
    result.after = ProfinetDCPDevice{};
    const auto configuration = ProfinetNetworkConfigurationReply::fromResult(result);
    EXPECT_EQ(configuration,
              (ProfinetNetworkConfigurationReply{"acceptedUnverified", std::nullopt,
                                                 ProfinetDCPDevice{}, 12, "Accepted."}));

    ProfinetTargetResolutionResult resolution;
    resolution.observedMAC = "00:1b:1b:12:34:56";
    resolution.attemptedMACs = {"00:1b:1b:12:34:56"};
    resolution.elapsed = 1.25;
    // Going to the reply record and back must give an equal result, so a field that either
    // conversion forgets shows up once it is set to something other than its default. A new field
    // therefore needs a value above.
    EXPECT_EQ(ProfinetNetworkResolutionReply::fromResult(resolution).coreValue(), resolution);
}

TEST(VantorelReply, ANonFiniteElapsedTimeCannotBeEncoded) {
    VantorelReply reply;
    // The optional record has to exist before its `elapsed` can be set.
    reply.resolution = ProfinetNetworkResolutionReply{};
    reply.resolution->elapsed = std::nan("");
    // The NaN sits inside a nested optional record, yet the whole reply fails; the member is not
    // dropped or written as null.
    EXPECT_EQ(VantorelCodec::encode(reply).error().message,
              "A floating-point value that is not finite cannot be encoded.");
    // The same reply encodes once the number is finite, so nothing else in it caused the failure.
    reply.resolution->elapsed = 0.5;
    EXPECT_TRUE(VantorelCodec::encode(reply));
}

} // namespace
} // namespace profinet
