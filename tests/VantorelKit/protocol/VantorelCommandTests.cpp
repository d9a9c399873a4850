/*
 * Holds the JSON form of commands to fixed texts and exact error messages. A text is decoded
 * through VantorelCodec into a VantorelCommand or one of its records, which is then checked by
 * kind, by value or by what it encodes to. Two tests pass commandLimits, as the service does; the
 * others decode without them. One test goes a step further, from the record of a refresh to the
 * core value made from it. The tests share no state and can run in any order.
 */
#include "protocol/VantorelCodec.hpp"
#include "protocol/VantorelCommand.hpp"
#include "protocol/VantorelReply.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace profinet {
namespace {

// Turns a text into a tree so that two texts compare without regard to white space or the order of
// members. The result is taken without a check, so the text has to be valid JSON.
json::Value parsed(std::string_view text) {
    return json::parse(text).value();
}

/// Every command kind: the text the application writes, read by the service and written again.
TEST(VantorelCommand, EveryKindRoundTripsThroughItsGoldenJSON) {
    struct Case {
        VantorelCommandKind kind;
        const char* text;
    };
    // Each text must list exactly the members that the encoder writes. That is why both option
    // records are spelled out in full, and why optional members such as "vlanID" or "mode" appear
    // in some cases and not in others. The afterSequence value is the largest unsigned 64-bit
    // integer, which a detour through a double would change. A "vlanID" of 0 is a value and must
    // not turn into an absent one, and the MAC addresses keep their case and separators.
    const Case cases[] = {
        {VantorelCommandKind::health, R"({"health":{}})"},
        {VantorelCommandKind::listInterfaces, R"({"listInterfaces":{}})"},
        {VantorelCommandKind::startMonitoring, R"({"startMonitoring":{"interfaceName":"eth0"}})"},
        {VantorelCommandKind::startMonitoringWithOptions,
         R"({"startMonitoringWithOptions":{"_0":{"interfaceName":"eth0","exhaustive":true,
             "vlanIDs":[10,20],"additionalARPSubnets":[{"networkAddress":167772160,"prefixLength":24}],
             "maximumAdditionalARPHosts":254,"destination":"multicast","includeDCP":true,
             "includeLLDP":false,"includeARP":true,"includeAutomaticDCPDetails":false,
             "captureFrames":false,"macCandidateWindow":4}}})"},
        {VantorelCommandKind::stopMonitoring, R"({"stopMonitoring":{"interfaceName":"eth1"}})"},
        {VantorelCommandKind::refresh,
         R"({"refresh":{"_0":{"interfaceName":"eth0","exhaustive":false,"vlanIDs":[],
             "additionalARPSubnets":[],"maximumAdditionalARPHosts":1024,"destination":"both",
             "includeDCP":true,"includeLLDP":true,"includeARP":true,
             "includeAutomaticDCPDetails":true,"captureFrames":true,"macCandidateWindow":12}}})"},
        {VantorelCommandKind::pollEvents,
         R"({"pollEvents":{"interfaceName":"eth0","afterSequence":18446744073709551615}})"},
        {VantorelCommandKind::getDevice,
         R"({"getDevice":{"_0":{"interfaceName":"eth0","targetMAC":"00:1B:1B:12:34:56","vlanID":0}}})"},
        {VantorelCommandKind::resolveTarget,
         R"({"resolveTarget":{"_0":{"observedDevice":{"macAddress":"00:1b:1b:12:34:56",
             "interfaceName":"eth0","ipAddress":"192.168.0.10","dnsServers":[],
             "discoverySources":["lldp"]},"window":12}}})"},
        {VantorelCommandKind::signal,
         R"({"signal":{"_0":{"interfaceName":"eth0","targetMAC":"00-1b-1b-12-34-56"}}})"},
        {VantorelCommandKind::configure,
         R"({"configure":{"_0":{"target":{"interfaceName":"eth0","targetMAC":"00:1b:1b:12:34:56",
             "vlanID":5},"change":{"name":{"_0":"plc-1"}},"storePermanent":true,
             "verifyWithDCPInfo":false}}})"},
        {VantorelCommandKind::configure,
         R"({"configure":{"_0":{"target":{"interfaceName":"eth0","targetMAC":"00:1b:1b:12:34:56"},
             "change":{"ip":{"ipAddress":"192.168.0.20","subnetMask":"255.255.255.0",
             "gateway":"0.0.0.0"}},"storePermanent":false,"verifyWithDCPInfo":true}}})"},
        {VantorelCommandKind::configureInterfaceIPv4,
         R"({"configureInterfaceIPv4":{"_0":{"interfaceName":"eth0","mode":"dhcp",
             "ipAddress":"","subnetMask":"","gateway":"",
             "aliases":[{"ipAddress":"192.168.0.2","subnetMask":"255.255.255.0"}]}}})"},
        {VantorelCommandKind::configureInterfaceIPv4,
         R"({"configureInterfaceIPv4":{"_0":{"interfaceName":"eth0","ipAddress":"10.0.0.2",
             "subnetMask":"255.0.0.0","gateway":"10.0.0.1"}}})"},
    };
    for (const auto& testCase : cases) {
        const auto command = VantorelCodec::decode<VantorelCommand>(testCase.text);
        ASSERT_TRUE(command) << testCase.text << ": " << command.error().message();
        EXPECT_EQ(command->kind(), testCase.kind);
        const auto encoded = VantorelCodec::encode(*command);
        ASSERT_TRUE(encoded);
        // Compared as trees, because the golden texts have line breaks and an order of members
        // that the encoder does not reproduce. A member that is lost or added still shows.
        EXPECT_EQ(parsed(*encoded), parsed(testCase.text)) << *encoded;
        // Closes the circle: what the encoder wrote reads back as an equal command.
        EXPECT_EQ(VantorelCodec::decode<VantorelCommand>(*encoded).value(), *command);
    }
}

TEST(VantorelCommand, RenameTravelsAsTheDocumentedNesting) {
    const auto command = VantorelCommand::configure(
        ProfinetNetworkConfigurationCommand{{"eth0", "00:1b:1b:12:34:56", std::nullopt},
                                            ProfinetNetworkConfigurationChange::name("plc-1"),
                                            true,
                                            false});
    // Compared as text, so the order of members counts here, and it is alphabetical at each level.
    // The name stands under "_0" inside its case, and the target has no "vlanID" since the command
    // was built with std::nullopt.
    EXPECT_EQ(VantorelCodec::encode(command).value(),
              R"({"configure":{"_0":{"change":{"name":{"_0":"plc-1"}},"storePermanent":true,)"
              R"("target":{"interfaceName":"eth0","targetMAC":"00:1b:1b:12:34:56"},)"
              R"("verifyWithDCPInfo":false}}})");
}

TEST(VantorelCommand, RefreshOptionsAreReadLeniently) {
    const auto minimal =
        VantorelCodec::decode<VantorelCommand>(R"({"refresh":{"_0":{"interfaceName":"eth0"}}})");
    ASSERT_TRUE(minimal);
    // The pointer from as() is followed without a check, so the text above has to be a refresh.
    // The reference points into minimal, which must stay alive while options is used.
    const auto& options = minimal->as<VantorelCommand::Refresh>()->options;
    // Ties the decoder's fallbacks to the record's own defaults, while the lines below pin the
    // values themselves. Changing a default in one place alone fails here.
    EXPECT_EQ(options, ProfinetNetworkRefreshCommand{"eth0"});
    EXPECT_FALSE(options.exhaustive);
    EXPECT_TRUE(options.vlanIDs.empty());
    EXPECT_TRUE(options.additionalARPSubnets.empty());
    EXPECT_EQ(options.maximumAdditionalARPHosts, 1024);
    EXPECT_EQ(options.destination, ProfinetDCPScanDestination::both);
    EXPECT_TRUE(options.includeDCP && options.includeLLDP && options.includeARP &&
                options.includeAutomaticDCPDetails && options.captureFrames);
    EXPECT_EQ(options.macCandidateWindow, 12);
    // Written again, all twelve members appear.
    EXPECT_EQ(json::encode(options).size(), 12U);

    // A null option takes its default, just as an absent one does. The two flags have opposite
    // defaults, which shows that null is not simply read as false.
    const auto nulls = VantorelCodec::decode<ProfinetNetworkRefreshCommand>(
        R"({"interfaceName":"eth0","exhaustive":null,"includeARP":null,"vlanIDs":null})");
    ASSERT_TRUE(nulls);
    EXPECT_FALSE(nulls->exhaustive);
    EXPECT_TRUE(nulls->includeARP);

    struct Case {
        const char* text;
        bool decodes;
    };
    // Lenient means that options may be absent, not that wrong values are accepted: 70000 and -1
    // do not fit 16 bits, 1 is no boolean, and the names of destinations are case-sensitive. VLAN
    // 4095, 0 hosts and a window of 100 do decode, since narrowing them is left to coreValue().
    // The interface name has no default, so it can be neither absent nor null, and a subnet needs
    // its prefix length.
    const Case cases[] = {
        {R"({"interfaceName":"eth0","vlanIDs":[70000]})", false},
        {R"({"interfaceName":"eth0","vlanIDs":[-1]})", false},
        {R"({"interfaceName":"eth0","vlanIDs":[0,4095]})", true},
        {R"({"interfaceName":"eth0","vlanIDs":[1.5]})", false},
        {R"({"interfaceName":"eth0","exhaustive":1})", false},
        {R"({"interfaceName":"eth0","destination":"Both"})", false},
        {R"({"interfaceName":"eth0","maximumAdditionalARPHosts":0})", true},
        {R"({"interfaceName":"eth0","macCandidateWindow":100})", true},
        {R"({"interfaceName":"eth0","macCandidateWindow":1e30})", false},
        {R"({"interfaceName":"eth0","additionalARPSubnets":[{"networkAddress":1}]})", false},
        {R"({"exhaustive":true})", false},
        {R"({"interfaceName":null})", false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(VantorelCodec::decode<ProfinetNetworkRefreshCommand>(testCase.text).has_value(),
                  testCase.decodes)
            << testCase.text;
    }
}

// Reading and narrowing are two separate steps. The record keeps the client's numbers as they
// came, and coreValue() fits them to what a scan takes.
TEST(VantorelCommand, CoreValueNormalisesWhatTheRecordKeeps) {
    ProfinetNetworkRefreshCommand options{"eth0"};
    options.vlanIDs = {0, 7, 4095};
    options.maximumAdditionalARPHosts = 0;
    options.macCandidateWindow = 100;
    const auto core = options.coreValue();
    // VLAN IDs 0 and 4095 are dropped and not moved to the nearest valid ID, which leaves 7 alone.
    // The two numbers below are clamped instead: 0 hosts become 1, and a window of 100 becomes 64.
    EXPECT_EQ(core.vlanIDs, std::vector<uint16_t>{7});
    EXPECT_EQ(core.maximumAdditionalARPHosts, 1);
    EXPECT_EQ(core.macCandidateWindow, 64);
    // The way back starts from the narrowed value, so the dropped VLAN IDs do not return.
    EXPECT_EQ(ProfinetNetworkRefreshCommand::fromRequest(core).vlanIDs, std::vector<uint16_t>{7});
}

TEST(VantorelCommand, OneCaseNameMustBePresent) {
    struct Case {
        const char* text;
        const char* error; // nullptr: decodes
    };
    // An error names the path from the document down to the member, joined by dots, as in
    // getDevice._0.vlanID; a fault of the document itself has no path. Unknown members are ignored
    // beside a case and inside it. A signal with its members directly in the case fails on "_0",
    // because that is where the record has to stand. 65536 is the first number too large for a
    // VLAN ID.
    const Case cases[] = {
        {R"({"health":{}})", nullptr},
        {R"({"health":{"anything":1},"comment":"ignored"})", nullptr},
        {R"({})", "Invalid number of keys found, expected one."},
        {R"({"health":{},"listInterfaces":{}})", "Invalid number of keys found, expected one."},
        {R"({"Health":{}})", "Invalid number of keys found, expected one."},
        {R"({"health":null})", "health: expected an object"},
        {R"({"health":true})", "health: expected an object"},
        {R"([{"health":{}}])", "expected an object"},
        {R"({"startMonitoring":{}})", "startMonitoring.interfaceName: missing required key"},
        {R"({"pollEvents":{"interfaceName":"eth0","afterSequence":-1}})",
         "pollEvents.afterSequence: -1 does not fit an unsigned 64-bit integer"},
        {R"({"pollEvents":{"interfaceName":"eth0","afterSequence":2.5}})",
         "pollEvents.afterSequence: 2.5 is not an unsigned 64-bit integer"},
        {R"({"getDevice":{"_0":{"interfaceName":"eth0","targetMAC":"x","vlanID":65536}}})",
         "getDevice._0.vlanID: 65536 does not fit an unsigned 16-bit integer"},
        {R"({"signal":{"interfaceName":"eth0","targetMAC":"x"}})",
         "signal._0: missing required key"},
        {R"({"configure":{"_0":{"target":{"interfaceName":"e","targetMAC":"x"},
             "change":{"ip":{"ipAddress":"1.2.3.4","subnetMask":"255.0.0.0","gateway":"0.0.0.0"},
             "name":{"_0":"a"}},"storePermanent":true,"verifyWithDCPInfo":true}}})",
         "configure._0.change: Invalid number of keys found, expected one."},
        {R"({"configureInterfaceIPv4":{"_0":{"interfaceName":"e","mode":"DHCP","ipAddress":"",
             "subnetMask":"","gateway":""}}})",
         "configureInterfaceIPv4._0.mode: unknown value \"DHCP\""},
        {R"({"resolveTarget":{"_0":{"window":1}}})",
         "resolveTarget._0.observedDevice: missing required key"},
    };
    for (const auto& testCase : cases) {
        const auto command = VantorelCodec::decode<VantorelCommand>(testCase.text);
        if (testCase.error == nullptr) {
            EXPECT_TRUE(command) << testCase.text;
        } else {
            ASSERT_FALSE(command) << testCase.text;
            // The whole message is compared, so new wording in the codec has to be matched in the
            // table.
            EXPECT_EQ(command.error().message(), testCase.error) << testCase.text;
        }
    }
}

/// A client's text in a refusal is quoted up to 64 characters: a start naming a destination of
/// 7,000,000 characters is refused in a reply of a few hundred bytes, still valid UTF-8.
TEST(VantorelCommand, RefusalQuotesAtMostAShortPrefixOfTheClientsText) {
    // The UTF-8 bytes of the ellipsis character, which marks that a quoted text was cut.
    const std::string ellipsis = "\xE2\x80\xA6";
    // Puts the destination into the JSON without escaping it, so it must hold no quotation mark,
    // backslash or control character.
    const auto start = [](const std::string& destination) {
        return R"({"startMonitoringWithOptions":{"_0":{"interfaceName":"eth0","exhaustive":true,
             "vlanIDs":[],"additionalARPSubnets":[],"maximumAdditionalARPHosts":254,
             "destination":")" +
               destination + R"(","includeDCP":true,"includeLLDP":false,"includeARP":true,
             "includeAutomaticDCPDetails":false,"captureFrames":false,"macCandidateWindow":4}}})";
    };
    const std::string prefix = "startMonitoringWithOptions._0.destination: unknown value \"";
    struct Case {
        const char* name;
        std::string destination;
        std::string quoted;
    };
    // Exactly 64 characters are quoted whole, without an ellipsis. The last case shows that
    // characters are counted and not bytes: 63 letters and two two-byte characters are 65
    // characters, of which the first 64, or 65 bytes, are kept. A cut after 64 bytes would split
    // the first two-byte character.
    const Case cases[] = {
        {"short", "sideways", "sideways"},
        {"64", std::string(64, 'A'), std::string(64, 'A')},
        {"7,000,000", std::string(7'000'000, 'A'), std::string(64, 'A') + ellipsis},
        {"multi-byte at the cut", std::string(63, 'A') + "\xC3\xA9\xC3\xA9",
         std::string(63, 'A') + "\xC3\xA9" + ellipsis},
    };
    for (const auto& testCase : cases) {
        const auto command = VantorelCodec::decode<VantorelCommand>(start(testCase.destination),
                                                                    VantorelCodec::commandLimits);
        ASSERT_FALSE(command) << testCase.name;
        EXPECT_EQ(command.error().message(), prefix + testCase.quoted + "\"") << testCase.name;
        // Follows the message into the reply a client would get and measures the encoded text, so
        // the escapes for the quotation marks are counted as well.
        const auto reply = VantorelCodec::encode(VantorelReply::withStatus(
            VantorelReplyStatus::invalidRequest, command.error().message()));
        ASSERT_TRUE(reply) << testCase.name;
        EXPECT_LT(reply->size(), 1024u) << testCase.name;
    }
}

/// The document is the frame's whole payload: after it only JSON white space may follow. The
/// parser underneath takes a NUL byte for the end of its input, so each NUL case shows whether
/// the bytes behind it are read at all.
TEST(VantorelCommand, NothingButWhiteSpaceFollowsTheDocument) {
    using namespace std::string_view_literals;
    struct Case {
        // A view with its own length, made by the sv suffix, keeps the bytes from a NUL on. As a
        // plain C string the payload would end at the NUL, and the cases below would test nothing
        // behind it.
        std::string_view payload;
        bool decodes;
    };
    const Case cases[] = {
        {"{\"health\":{}}"sv, true},
        // The four white space bytes of JSON, after the document and before it.
        {"{\"health\":{}} \t\r\n"sv, true},
        {" \n{\"health\":{}}"sv, true},
        // 00: a NUL alone, then followed by bytes that are no JSON, by a second document, and
        // between white space.
        {"{\"health\":{}}\0"sv, false},
        {"{\"health\":{}}\0garbage"sv, false},
        {"{\"health\":{}}\0{\"listInterfaces\":{}}"sv, false},
        {"{\"health\":{}} \0 "sv, false},
        {"\0{\"health\":{}}"sv, false},
        // Anything else after the document; a form feed is white space in C but not in JSON.
        {"{\"health\":{}}garbage"sv, false},
        {"{\"health\":{}}{}"sv, false},
        {"{\"health\":{}}\f"sv, false},
    };
    for (const auto& testCase : cases) {
        const auto command = VantorelCodec::decode<VantorelCommand>(testCase.payload);
        // The payload is printed in escaped form, so a failure shows the NUL and the white space
        // that tell the cases apart.
        EXPECT_EQ(command.has_value(), testCase.decodes)
            << ::testing::PrintToString(std::string(testCase.payload));
        if (command) {
            EXPECT_EQ(command->kind(), VantorelCommandKind::health);
        }
    }
}

TEST(VantorelCommand, OptionalsAreLeftOutAndReadAsAbsent) {
    const auto target = ProfinetNetworkTargetCommand{"eth0", "00:11:22:33:44:55", std::nullopt};
    // Without a value the member is left out altogether and not written as null. Reading accepts
    // both forms, as the next lines show.
    EXPECT_FALSE(json::encode(target).contains("vlanID"));
    const auto read = VantorelCodec::decode<ProfinetNetworkTargetCommand>(
        R"({"interfaceName":"eth0","targetMAC":"m","vlanID":null})");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->vlanID);

    const auto ipv4 = VantorelCodec::decode<ProfinetNetworkInterfaceIPv4Command>(
        R"({"interfaceName":"eth0","ipAddress":"10.0.0.2","subnetMask":"255.0.0.0","gateway":"0.0.0.0"})");
    ASSERT_TRUE(ipv4);
    // The record keeps the mode and the aliases as absent, and the effective functions supply
    // static addressing and an empty list. The encoder writes from the record, so these fallbacks
    // do not find their way into the JSON.
    EXPECT_EQ(ipv4->effectiveMode(), ProfinetNetworkInterfaceIPv4Mode::staticIPv4);
    EXPECT_TRUE(ipv4->effectiveAliases().empty());
    const auto encoded = json::encode(*ipv4);
    EXPECT_FALSE(encoded.contains("mode"));
    EXPECT_FALSE(encoded.contains("aliases"));
    // Mode names are matched by exact case, and an unknown one gives no value instead of a
    // default.
    EXPECT_EQ(interfaceIPv4ModeFromString("staticIPv4"),
              ProfinetNetworkInterfaceIPv4Mode::staticIPv4);
    EXPECT_FALSE(interfaceIPv4ModeFromString("Dhcp"));
}

// The service reads commands with a bound on their values. The largest command the application
// sends, a start with every VLAN and as many single-host subnets as a scan may sweep, is read;
// a document beyond the bound is refused before it is built.
TEST(VantorelCommand, TheApplicationsLargestCommandFitsTheServicesBound) {
    ProfinetNetworkRefreshCommand options;
    options.interfaceName = "enp3s0";
    // The valid VLAN IDs run from 1 to 4094, the same range that coreValue() keeps.
    for (uint16_t vlan = 1; vlan <= 4094; ++vlan) {
        options.vlanIDs.push_back(vlan);
    }
    for (uint32_t host = 0; host < 65'536; ++host) {
        options.additionalARPSubnets.push_back(ProfinetIPv4CIDR{0x0A000000u + host, 32});
    }
    options.maximumAdditionalARPHosts = 65'536;
    // Both commands that carry these options are tried, since either can be sent at this size.
    for (const auto& command : {VantorelCommand::startMonitoringWithOptions(options),
                                VantorelCommand::refresh(options)}) {
        const auto text = VantorelCodec::encode(command).value();
        // The subnets alone take about three million bytes of text, so the limit on the document's
        // size matters here as well as the one on its values.
        EXPECT_LT(text.size(), VantorelCodec::maximumDocumentSize);
        const auto read =
            VantorelCodec::decode<VantorelCommand>(text, VantorelCodec::commandLimits);
        ASSERT_TRUE(read) << read.error().message();
        EXPECT_EQ(*read, command);
    }

    std::string wide = R"({"health":{},"x":[0)";
    // Adds maximumCommandValues zeros to the one already there, so the array alone goes over the
    // bound, although no decoder reads "x".
    for (std::size_t index = 0; index < VantorelCodec::maximumCommandValues; ++index) {
        wide += ",0";
    }
    wide += "]}";
    const auto refused = VantorelCodec::decode<VantorelCommand>(wide, VantorelCodec::commandLimits);
    ASSERT_FALSE(refused);
    // The message carries the bound in digits while the loop follows the constant, so a new bound
    // has to be written here too.
    EXPECT_EQ(refused.error().message(), "the document holds more than 500000 values");
    // The same text decodes without the limits, which shows that the refusal came from the bound
    // and not from the content.
    EXPECT_TRUE(VantorelCodec::decode<VantorelCommand>(wide)) << "replies carry no such bound";
}

} // namespace
} // namespace profinet
