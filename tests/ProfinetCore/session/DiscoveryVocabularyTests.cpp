/*
 * Checks the value types that a discovery session exchanges with its callers: phases, diagnostics,
 * refresh requests and events. Phases and diagnostics are sent through JSON and back, and
 * malformed input must be refused. Refresh requests are normalised when constructed, but not when
 * a field is assigned later, so building a session request from options has to normalise them
 * again. Events are checked for their case name and typed payload.
 */
#include "session/ProfinetDCPRefreshRequest.hpp"
#include "session/ProfinetDiscoveryDiagnostics.hpp"
#include "session/ProfinetDiscoveryEvent.hpp"
#include "session/ProfinetDiscoveryPhase.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

// Unwraps the parse result directly, so the text has to be a valid CIDR.
ProfinetIPv4CIDR subnet(std::string_view text) {
    return ProfinetIPv4CIDR::fromText(text).value();
}

// Fixes every argument a test does not vary, so two requests differ only in what the test passes.
// The defaults, 1024 hosts and a window of 12, lie within the accepted ranges and pass through the
// constructor unchanged.
ProfinetDCPRefreshRequest request(std::vector<uint16_t> vlanIDs,
                                  std::vector<ProfinetIPv4CIDR> subnets = {},
                                  int64_t maximumHosts = 1024, int64_t window = 12) {
    return ProfinetDCPRefreshRequest("en7", false, std::move(vlanIDs), std::move(subnets),
                                     maximumHosts, ProfinetDCPScanDestination::both, true, true,
                                     true, true, true, window);
}

TEST(ProfinetDiscoveryPhase, RawValuesAreExactAndDoubleAsJSON) {
    for (const auto phase : json::EnumCases<ProfinetDiscoveryPhase>::all) {
        EXPECT_EQ(discoveryPhaseFromString(toString(phase)), phase);
        EXPECT_EQ(json::decode<ProfinetDiscoveryPhase>(json::encode(phase)).value(), phase);
    }
    // Pins the number of listed phases, since the loop above can check only those in the list.
    // Adding a phase means updating this count.
    EXPECT_EQ(json::EnumCases<ProfinetDiscoveryPhase>::all.size(), 8U);
    EXPECT_EQ(toString(ProfinetDiscoveryPhase::resolvingTarget), "resolvingTarget");
    // The names are case-sensitive: the capital letter makes this unknown, and the JSON below is
    // refused for that phase although its other fields are acceptable.
    EXPECT_EQ(discoveryPhaseFromString("Listening"), std::nullopt);
    EXPECT_FALSE(json::decodeText<ProfinetDiscoveryDiagnostics>(
        R"({"interfaceName":"en7","phase":"Listening","messages":[]})"));
}

TEST(ProfinetDiscoveryDiagnostics, JSONLeavesOutAnAbsentLastRefresh) {
    ProfinetDiscoveryDiagnostics diagnostics{
        "en7", ProfinetDiscoveryPhase::listening, {"a", "b"}, std::nullopt};
    // The keys come out in alphabetical order, and the missing date is left out rather than
    // written as null.
    EXPECT_EQ(json::encodeText(diagnostics),
              R"({"interfaceName":"en7","messages":["a","b"],"phase":"listening"})");
    EXPECT_EQ(json::decode<ProfinetDiscoveryDiagnostics>(json::encode(diagnostics)).value(),
              diagnostics);

    // The half second shows that dates are written as whole milliseconds: 1700000000.5 s becomes
    // 1700000000500.
    diagnostics.lastRefresh = dateFromSecondsSince1970(1700000000.5);
    EXPECT_EQ(
        json::encodeText(diagnostics),
        R"({"interfaceName":"en7","lastRefresh":1700000000500,"messages":["a","b"],"phase":"listening"})");
    const auto decoded = json::decode<ProfinetDiscoveryDiagnostics>(json::encode(diagnostics));
    EXPECT_EQ(decoded.value(), diagnostics);
    EXPECT_EQ(std::hash<ProfinetDiscoveryDiagnostics>{}(*decoded),
              std::hash<ProfinetDiscoveryDiagnostics>{}(diagnostics));

    // The other two fields are valid, so the error has to come from the absent list, and its path
    // names that field.
    const auto missingMessages =
        json::decodeText<ProfinetDiscoveryDiagnostics>(R"({"interfaceName":"en7","phase":"arp"})");
    ASSERT_FALSE(missingMessages);
    EXPECT_EQ(missingMessages.error().path, "messages");
}

TEST(ProfinetDCPRefreshRequest, ConstructorNormalises) {
    const auto normalised =
        request({0, 1, 4094, 4095, 1},
                {subnet("10.0.1.0/24"), subnet("192.168.0.0/24"), subnet("10.0.0.0/24"),
                 subnet("10.0.1.0/24"), subnet("10.0.0.0/16")});
    // VLAN IDs are filtered to 1 through 4094, which drops 0 and 4095, but keep their given order
    // and the repeated 1. The subnets, by contrast, are sorted and lose their duplicate.
    EXPECT_EQ(normalised.vlanIDs, (std::vector<uint16_t>{1, 4094, 1}));
    // Equal network addresses fall back to the prefix length.
    EXPECT_EQ(normalised.additionalARPSubnets,
              (std::vector{subnet("10.0.0.0/16"), subnet("10.0.0.0/24"), subnet("10.0.1.0/24"),
                           subnet("192.168.0.0/24")}));
    // Network addresses compare as numbers, not as text.
    EXPECT_EQ(request({}, {subnet("10.0.0.0/8"), subnet("9.0.0.0/8")}).additionalARPSubnets,
              (std::vector{subnet("9.0.0.0/8"), subnet("10.0.0.0/8")}));

    // Each pair gives an input and its stored value. Host limits are clamped to 1 through 65536
    // and windows to 0 through 64; 65536, 64 and 12 show that values within the range stay as they
    // are.
    const struct {
        int64_t given;
        int64_t stored;
    } hostLimits[] = {{0, 1}, {-3, 1}, {65536, 65536}, {100000, 65536}},
      windows[] = {{-1, 0}, {64, 64}, {65, 64}, {12, 12}};
    for (const auto& limit : hostLimits) {
        EXPECT_EQ(request({}, {}, limit.given).maximumAdditionalARPHosts, limit.stored);
    }
    for (const auto& window : windows) {
        EXPECT_EQ(request({}, {}, 1024, window.given).macCandidateWindow, window.stored);
    }
}

TEST(ProfinetDCPRefreshRequest, EqualityAndHashFollowEveryFieldInOrder) {
    EXPECT_EQ(request({10, 20}), request({10, 20}));
    EXPECT_EQ(std::hash<ProfinetDCPRefreshRequest>{}(request({10, 20})),
              std::hash<ProfinetDCPRefreshRequest>{}(request({10, 20})));
    // The same IDs in another order make a different request, because the list is compared element
    // by element and the constructor does not sort it.
    EXPECT_NE(request({10, 20}), request({20, 10}));
    auto other = request({10, 20});
    other.captureFrames = false;
    EXPECT_NE(other, request({10, 20}));
    // Assigning a field is not checked again.
    other.macCandidateWindow = 1000;
    EXPECT_EQ(other.macCandidateWindow, 1000);
}

TEST(ProfinetDCPRefreshRequest, SessionRequestUsesTheAdapterNameItWasGiven) {
    const auto defaults = ProfinetDCPRefreshRequest::forSession("en7");
    // Spells out the request expected when no options are given: no VLANs, no extra subnets, 1024
    // hosts and a window of 12.
    EXPECT_EQ(defaults, ProfinetDCPRefreshRequest("en7", false, {}, {}, 1024,
                                                  ProfinetDCPScanDestination::both, true, true,
                                                  true, true, true, 12));

    // The constructor already drops VLAN 0 here. The adapter name and the window are then
    // overwritten directly, which skips its checks.
    auto options = request({0, 5});
    options.interfaceName = "en9";
    options.macCandidateWindow = 500; // assigned directly, so not yet clamped
    const auto session = ProfinetDCPRefreshRequest::forSession("en7", options);
    // The adapter given to the call wins over en9 from the options, and the window of 500 is
    // brought down to 64, so the options are normalised again on the way.
    EXPECT_EQ(session.interfaceName, "en7");
    EXPECT_EQ(session.vlanIDs, std::vector<uint16_t>{5});
    EXPECT_EQ(session.macCandidateWindow, 64);
}

TEST(ProfinetDiscoveryEvent, CasesCarryTheirPayloads) {
    const auto phase = ProfinetDiscoveryEvent::phaseChanged(ProfinetDiscoveryPhase::arp);
    EXPECT_EQ(phase.caseName(), "phaseChanged");
    // Asserted first, because the cast yields nothing usable for another case and the next line
    // dereferences it.
    ASSERT_TRUE(phase.as<ProfinetDiscoveryEvent::PhaseChanged>());
    EXPECT_EQ(phase.as<ProfinetDiscoveryEvent::PhaseChanged>()->phase, ProfinetDiscoveryPhase::arp);

    const auto failure =
        ProfinetDiscoveryEvent::failed(ProfinetDCPDiscoveryError::interfaceUnavailable("en7"));
    EXPECT_EQ(failure.caseName(), "failed");
    // The error keeps the adapter name as its payload, so a receiver can tell which interface was
    // unavailable.
    EXPECT_EQ(failure.as<ProfinetDiscoveryEvent::Failed>()->error.payload, "en7");
    EXPECT_EQ(ProfinetDiscoveryEvent::finished().caseName(), "finished");
    // An event can also be built straight from its case type, with the same case as the factory
    // function gives.
    EXPECT_TRUE(ProfinetDiscoveryEvent(ProfinetDiscoveryEvent::Finished{})
                    .is<ProfinetDiscoveryEvent::Finished>());
}

} // namespace
} // namespace profinet
