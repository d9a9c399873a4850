/*
 * Pins down how scan settings behave from entry to use: default values, clamping and tidying,
 * subnet validation, the request built for a local scan, the stored JSON and equality. Values
 * written straight into fields or decoded from JSON stay raw until normalize() runs, whereas the
 * constructor that takes all the values yields tidied ones. validatedRoutedSubnets() reports a bad
 * subnet or an exceeded host limit as an error, while localRequest() answers the same input with
 * an empty subnet list. Larger tests reuse one settings object and change it step by step, so the
 * order of their statements matters.
 */
#include "settings/ProfinetScanSettings.hpp"

#include <gtest/gtest.h>

#include <unordered_set>

namespace profinet {
namespace {

TEST(ProfinetScanSettings, Defaults) {
    const ProfinetScanSettings& settings = ProfinetScanSettings::standard();
    EXPECT_TRUE(settings.includeDCP);
    EXPECT_EQ(settings.dcpDestination, ProfinetDCPScanDestination::both);
    EXPECT_TRUE(settings.includeLLDP);
    EXPECT_TRUE(settings.includeARP);
    EXPECT_TRUE(settings.includeAutomaticDCPDetails);
    EXPECT_TRUE(settings.captureFrames);
    EXPECT_TRUE(settings.taggedVLANIDs.empty());
    EXPECT_EQ(settings.macCandidateWindow, 12);
    EXPECT_FALSE(settings.includeRoutedScan);
    EXPECT_TRUE(settings.routedSubnets.empty());
    EXPECT_TRUE(settings.includeSNMP);
    // The same text is what normalize() puts in when the community is blank, so a new default also
    // changes the expectations on blank communities further down.
    EXPECT_EQ(settings.snmpCommunity, "kestra");
    EXPECT_TRUE(settings.includeReverseDNS);
    EXPECT_EQ(settings.routedTimeoutMilliseconds, 500);
    EXPECT_EQ(settings.routedMaximumHosts, 1024);
    EXPECT_EQ(settings.routedConcurrency, 32);
    EXPECT_EQ(settings, ProfinetScanSettings());
    // The defaults must lie inside the limits that normalize() applies; a default outside them
    // would make freshly built settings differ from themselves after tidying.
    ProfinetScanSettings normalized = settings;
    normalized.normalize();
    EXPECT_EQ(normalized, settings);
}

TEST(ProfinetScanSettings, NormalizeKeepsEveryLimit) {
    struct Case {
        // Shown by SCOPED_TRACE when a check fails, which is the only way to tell which row was
        // running.
        const char* name;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*change)(ProfinetScanSettings&);
        void (*check)(const ProfinetScanSettings&);
    };
    // Numeric rows go beyond a limit and expect the nearest permitted value: the window is held to
    // 0 to 64, concurrency to 1 to 128, the time-out to 100 to 5000 ms and the host limit to 1 to
    // 65536. The row with window 64 shows that the upper bound itself is allowed.
    const Case cases[] = {
        {"blank community", [](auto& s) { s.snmpCommunity = " \t\n"; },
         [](const auto& s) { EXPECT_EQ(s.snmpCommunity, "kestra"); }},
        {"community trimmed", [](auto& s) { s.snmpCommunity = "  public\r\n"; },
         [](const auto& s) { EXPECT_EQ(s.snmpCommunity, "public"); }},
        {"window -5", [](auto& s) { s.macCandidateWindow = -5; },
         [](const auto& s) { EXPECT_EQ(s.macCandidateWindow, 0); }},
        {"window 100", [](auto& s) { s.macCandidateWindow = 100; },
         [](const auto& s) { EXPECT_EQ(s.macCandidateWindow, 64); }},
        {"window 64", [](auto& s) { s.macCandidateWindow = 64; },
         [](const auto& s) { EXPECT_EQ(s.macCandidateWindow, 64); }},
        {"concurrency 0", [](auto& s) { s.routedConcurrency = 0; },
         [](const auto& s) { EXPECT_EQ(s.routedConcurrency, 1); }},
        {"concurrency 500", [](auto& s) { s.routedConcurrency = 500; },
         [](const auto& s) { EXPECT_EQ(s.routedConcurrency, 128); }},
        {"time-out 50", [](auto& s) { s.routedTimeoutMilliseconds = 50; },
         [](const auto& s) { EXPECT_EQ(s.routedTimeoutMilliseconds, 100); }},
        {"time-out 9000", [](auto& s) { s.routedTimeoutMilliseconds = 9000; },
         [](const auto& s) { EXPECT_EQ(s.routedTimeoutMilliseconds, 5000); }},
        {"0 hosts", [](auto& s) { s.routedMaximumHosts = 0; },
         [](const auto& s) { EXPECT_EQ(s.routedMaximumHosts, 1); }},
        {"huge host limit", [](auto& s) { s.routedMaximumHosts = INT64_MAX; },
         [](const auto& s) { EXPECT_EQ(s.routedMaximumHosts, 65536); }},
        {"VLANs",
         [](auto& s) {
             s.taggedVLANIDs = {0, 5, 5, 4095, 3};
         },
         [](const auto& s) {
             // 0 and 4095 are dropped as unusable IDs, the repeated 5 is kept once and the rest is
             // sorted by number, so five entries become 3 and 5.
             EXPECT_EQ(s.taggedVLANIDs, (std::vector<uint16_t>{3, 5}));
         }},
        {"subnets",
         [](auto& s) {
             // The first and last entries differ only by a leading space, so they merge only if
             // trimming comes before the removal of duplicates.
             s.routedSubnets = {" 9.0.0.0/8", "192.168.1.0/24\n", "",
                                "  ",         "10.0.0.0/8",       "9.0.0.0/8"};
         },
         [](const auto& s) {
             // The order is that of text, not of addresses: "10" and "192" sort before "9" because
             // the first characters are compared first.
             EXPECT_EQ(s.routedSubnets,
                       (std::vector<std::string>{"10.0.0.0/8", "192.168.1.0/24", "9.0.0.0/8"}));
         }},
        {"flags untouched",
         [](auto& s) {
             s.includeDCP = false;
             s.includeSNMP = false;
             s.dcpDestination = ProfinetDCPScanDestination::multicast;
         },
         [](const auto& s) {
             EXPECT_FALSE(s.includeDCP);
             EXPECT_FALSE(s.includeSNMP);
             EXPECT_EQ(s.dcpDestination, ProfinetDCPScanDestination::multicast);
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Fresh defaults for each row keep one row's change from leaking into the next.
        ProfinetScanSettings settings;
        testCase.change(settings);
        settings.normalize();
        testCase.check(settings);
    }
}

// The arguments are positional with several flags in a row, so the compiler does not notice two
// swapped flags. Out-of-range arguments come out clamped without a call to normalize(): window 99
// becomes 64, time-out 1 becomes 100, host limit 0 becomes 1 and concurrency 1000 becomes 128.
TEST(ProfinetScanSettings, MemberwiseInitialiserNormalizes) {
    const ProfinetScanSettings settings(
        false, ProfinetDCPScanDestination::broadcast, false, false, false, false, {4095, 7, 2}, 99,
        true, {" 10.0.0.0/24", "10.0.0.0/24"}, false, "", false, 1, 0, 1000);
    EXPECT_EQ(settings.taggedVLANIDs, (std::vector<uint16_t>{2, 7}));
    EXPECT_EQ(settings.macCandidateWindow, 64);
    EXPECT_EQ(settings.routedSubnets, std::vector<std::string>{"10.0.0.0/24"});
    EXPECT_EQ(settings.snmpCommunity, "kestra");
    EXPECT_EQ(settings.routedTimeoutMilliseconds, 100);
    EXPECT_EQ(settings.routedMaximumHosts, 1);
    EXPECT_EQ(settings.routedConcurrency, 128);
    EXPECT_FALSE(settings.includeReverseDNS);
}

TEST(ProfinetScanSettings, ValidatesRoutedSubnets) {
    ProfinetScanSettings settings;
    // An empty list is a success with no subnets, not an error.
    EXPECT_EQ(settings.validatedRoutedSubnets().value(), std::vector<ProfinetIPv4CIDR>{});

    settings.routedSubnets = {"192.168.2.0/24", "192.168.1.77/24"};
    settings.routedMaximumHosts = 508;
    // Host bits are cleared, so .77/24 becomes the .0/24 network, and the listed order is kept.
    // Each /24 counts 254 hosts; two make 508, which a limit of 508 still admits.
    EXPECT_EQ(settings.validatedRoutedSubnets().value(),
              (std::vector<ProfinetIPv4CIDR>{*ProfinetIPv4CIDR::fromText("192.168.2.0/24"),
                                             *ProfinetIPv4CIDR::fromText("192.168.1.0/24")}));
    settings.routedMaximumHosts = 507;
    // One below the total fails, and the error carries the number of hosts found, not the limit.
    EXPECT_EQ(settings.validatedRoutedSubnets().error(),
              ProfinetScanSettingsError::tooManyHosts(508));

    settings.routedMaximumHosts = 65536;
    settings.routedSubnets = {"10.0.0.0/24", "10.0.0.0/33", "nonsense"};
    // With two unusable entries the first one listed is reported, in the text as entered.
    EXPECT_EQ(settings.validatedRoutedSubnets().error(),
              ProfinetScanSettingsError::invalidSubnet("10.0.0.0/33"));

    // Totals far beyond 32 bits are reported, not wrapped.
    settings.routedSubnets = {"0.0.0.0/0", "0.0.0.0/0", "0.0.0.0/0"};
    // A /0 counts 2^32 - 2 = 4294967294 hosts and repeats are counted each time, giving
    // 12884901882. Wrapped to 32 bits the sum would be 4294967290, still over the limit but the
    // wrong number in the message.
    EXPECT_EQ(settings.validatedRoutedSubnets().error(),
              ProfinetScanSettingsError::tooManyHosts(3 * 4294967294LL));
}

TEST(ProfinetScanSettings, ErrorTexts) {
    EXPECT_EQ(ProfinetScanSettingsError::invalidVLANToken("4095").errorDescription(),
              "Ungültige VLAN-Angabe: 4095. Erlaubt sind IDs, Bereiche wie 10-20 oder "
              "\u201Aall\u2018.");
    EXPECT_EQ(ProfinetScanSettingsError::invalidSubnet("10.0.0/8").errorDescription(),
              "Ungültiges IPv4-Subnetz: 10.0.0/8. Verwende CIDR-Schreibweise, z. B. "
              "192.168.10.0/24.");
    EXPECT_EQ(ProfinetScanSettingsError::tooManyHosts(508).errorDescription(),
              "Die gerouteten Subnetze enthalten 508 Hosts und überschreiten das eingestellte "
              "Scan-Limit.");
}

TEST(ProfinetScanSettings, LocalRequest) {
    ProfinetScanSettings settings;
    settings.taggedVLANIDs = {0, 100, 4095, 20};
    settings.routedSubnets = {"10.1.0.0/24", "10.0.0.0/24", "10.0.0.9/24"};
    settings.routedMaximumHosts = 100000;
    settings.macCandidateWindow = -3;
    settings.dcpDestination = ProfinetDCPScanDestination::multicast;
    settings.captureFrames = false;

    // The fields above were assigned raw and normalize() is not called, yet the request comes out
    // within limits: the window -3 becomes 0 and the host limit 100000 becomes 65536.
    const auto withoutRouted = settings.localRequest("pn0", true);
    EXPECT_EQ(withoutRouted.interfaceName, "pn0");
    EXPECT_TRUE(withoutRouted.exhaustive);
    // Unusable IDs are dropped but the given order stays, unlike normalize(), which would put 20
    // first.
    EXPECT_EQ(withoutRouted.vlanIDs, (std::vector<uint16_t>{100, 20}));
    // The subnets are listed, but the routed scan is still off by default, so none is passed on.
    EXPECT_TRUE(withoutRouted.additionalARPSubnets.empty());
    EXPECT_EQ(withoutRouted.maximumAdditionalARPHosts, 65536);
    EXPECT_EQ(withoutRouted.destination, ProfinetDCPScanDestination::multicast);
    EXPECT_EQ(withoutRouted.macCandidateWindow, 0);
    EXPECT_FALSE(withoutRouted.captureFrames);
    EXPECT_TRUE(withoutRouted.includeDCP && withoutRouted.includeLLDP && withoutRouted.includeARP &&
                withoutRouted.includeAutomaticDCPDetails);

    settings.includeRoutedScan = true;
    const auto routed = settings.localRequest("pn0", false);
    // Three entries give two networks, because .9/24 is the same network as .0/24, and the lower
    // one comes first although it was listed second.
    EXPECT_EQ(routed.additionalARPSubnets,
              (std::vector<ProfinetIPv4CIDR>{*ProfinetIPv4CIDR::fromText("10.0.0.0/24"),
                                             *ProfinetIPv4CIDR::fromText("10.1.0.0/24")}));

    // The extra subnets serve ARP only, so switching ARP off empties them even with the routed
    // scan on.
    settings.includeARP = false;
    EXPECT_TRUE(settings.localRequest("pn0", false).additionalARPSubnets.empty());

    // ARP is switched back on so that the /40 prefix alone accounts for the empty result. One
    // invalid entry discards the valid ones as well.
    settings.includeARP = true;
    settings.routedSubnets.push_back("10.2.0.0/40");
    EXPECT_TRUE(settings.localRequest("pn0", false).additionalARPSubnets.empty());

    // A valid /16 holds 65534 hosts, above the limit of 1000, and the whole list is dropped rather
    // than cut short.
    settings.routedSubnets = {"10.0.0.0/16"};
    settings.routedMaximumHosts = 1000;
    EXPECT_TRUE(settings.localRequest("pn0", false).additionalARPSubnets.empty());
}

TEST(ProfinetScanSettings, JsonRoundTripAndStoredForms) {
    ProfinetScanSettings settings;
    settings.taggedVLANIDs = {5, 100};
    settings.includeRoutedScan = true;
    settings.routedSubnets = {"10.0.0.0/24"};
    settings.snmpCommunity = "plant";
    settings.dcpDestination = ProfinetDCPScanDestination::broadcast;
    const std::string stored = json::encodeText(settings);
    // The exact text fixes key names, spelling of the destination and alphabetical key order.
    // Renaming a key would make settings stored earlier fail to decode, since a missing key is an
    // error.
    EXPECT_EQ(stored, R"({"captureFrames":true,"dcpDestination":"broadcast","includeARP":true,)"
                      R"("includeAutomaticDCPDetails":true,"includeDCP":true,"includeLLDP":true,)"
                      R"("includeReverseDNS":true,"includeRoutedScan":true,"includeSNMP":true,)"
                      R"("macCandidateWindow":12,"routedConcurrency":32,"routedMaximumHosts":1024,)"
                      R"("routedSubnets":["10.0.0.0/24"],"routedTimeoutMilliseconds":500,)"
                      R"("snmpCommunity":"plant","taggedVLANIDs":[5,100]})");
    EXPECT_EQ(json::decodeText<ProfinetScanSettings>(stored).value(), settings);

    // Decoding does not normalise: the caller does.
    auto object = json::encode(ProfinetScanSettings::standard());
    object["routedConcurrency"] = 0;
    object["snmpCommunity"] = "  ";
    object["taggedVLANIDs"] = {4095, 0};
    // Unknown keys are skipped, so settings that carry additional keys can still be read.
    object["someNewerKey"] = "ignored";
    const auto raw = json::decode<ProfinetScanSettings>(object);
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->routedConcurrency, 0);
    EXPECT_EQ(raw->snmpCommunity, "  ");
    EXPECT_EQ(raw->taggedVLANIDs, (std::vector<uint16_t>{4095, 0}));

    struct Case {
        const char* name;
        void (*change)(json::Value&);
        // Pairs the path of the offending value, with an index for list elements, with the
        // message.
        json::DecodeError error;
    };
    const Case cases[] = {
        {"older form without routedConcurrency",
         [](auto& o) { o.erase("routedConcurrency"); },
         {"routedConcurrency", "missing required key"}},
        {"older form without the routed scan",
         [](auto& o) {
             // Eight keys are missing but only includeRoutedScan is reported. Alphabetically
             // includeReverseDNS would come first, so the decoder does not look keys up in the
             // order in which they are written.
             for (const char* key :
                  {"includeRoutedScan", "routedSubnets", "includeSNMP", "snmpCommunity",
                   "includeReverseDNS", "routedTimeoutMilliseconds", "routedMaximumHosts",
                   "routedConcurrency"}) {
                 o.erase(key);
             }
         },
         {"includeRoutedScan", "missing required key"}},
        {"flag as number",
         [](auto& o) { o["includeDCP"] = 1; },
         {"includeDCP", "expected a boolean"}},
        {"unknown destination",
         [](auto& o) { o["dcpDestination"] = "anycast"; },
         {"dcpDestination", "unknown value \"anycast\""}},
        {"VLAN above 16 bits",
         [](auto& o) { o["taggedVLANIDs"] = {70000}; },
         {"taggedVLANIDs[0]", "70000 does not fit an unsigned 16-bit integer"}},
        {"fractional window",
         [](auto& o) { o["macCandidateWindow"] = 1.5; },
         {"macCandidateWindow", "1.5 is not a signed 64-bit integer"}},
        {"subnet as number",
         [](auto& o) { o["routedSubnets"] = {10}; },
         {"routedSubnets[0]", "expected a string"}},
        {"null community",
         [](auto& o) { o["snmpCommunity"] = nullptr; },
         {"snmpCommunity", "null where a value is required"}},
        {"host limit beyond 64 bits",
         [](auto& o) { o["routedMaximumHosts"] = 18446744073709551615ULL; },
         {"routedMaximumHosts", "18446744073709551615 does not fit a signed 64-bit integer"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Starting from a complete, valid object leaves the row's change as the only cause of the
        // error.
        auto changed = json::encode(ProfinetScanSettings::standard());
        testCase.change(changed);
        const auto decoded = json::decode<ProfinetScanSettings>(changed);
        // Stops the test if decoding succeeds, because there would be no error to read in the next
        // line.
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error(), testCase.error);
    }
    // Well-formed JSON is not enough: the top level must be an object.
    EXPECT_FALSE(json::decodeText<ProfinetScanSettings>("[]"));
}

TEST(ProfinetScanSettings, EqualityAndHashing) {
    ProfinetScanSettings changed;
    changed.routedConcurrency = 31;
    EXPECT_NE(changed, ProfinetScanSettings::standard());
    // Two of the three values are equal and must hash alike to merge; the third differs only in
    // concurrency, 31 instead of 32, and stays separate, leaving two.
    const std::unordered_set<ProfinetScanSettings> set{ProfinetScanSettings::standard(),
                                                       ProfinetScanSettings(), changed};
    EXPECT_EQ(set.size(), 2U);
}

} // namespace
} // namespace profinet
