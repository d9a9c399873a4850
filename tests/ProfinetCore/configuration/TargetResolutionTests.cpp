// Candidate scoring, the recommendation rule, and the resolution loop against scripted Gets.

#include "../runtime/RunAsync.hpp"

#include "configuration/ProfinetConfigurationExecutor.hpp"
#include "station/ProfinetMACAddress.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace profinet {
namespace {

using namespace std::chrono_literals;
using testing::runAsync;
using Confidence = ProfinetIdentityConfidence;
namespace executor = ProfinetConfigurationExecutor;

// The MAC text is kept as given, upper case included. The identity fields stay unset, so each test
// adds just those it wants to score.
ProfinetDCPDevice device(std::string mac) {
    ProfinetDCPDevice result;
    result.macAddress = std::move(mac);
    result.interfaceName = "pn0";
    return result;
}

// The kinds keep the order of the evidence, so comparing the list also checks the order in which
// the rules add to it.
std::vector<std::string> kindsOf(const ProfinetTargetCandidate& candidate) {
    std::vector<std::string> kinds;
    for (const auto& evidence : candidate.evidence) {
        kinds.push_back(evidence.kind);
    }
    return kinds;
}

// One row of the scoring table. The observed device comes first here, while scoreCandidate() takes
// the answering device first.
struct ScoreCase {
    const char* name;
    ProfinetDCPDevice observed;
    ProfinetDCPDevice answering;
    int64_t score;
    Confidence confidence;
    std::vector<std::string> kinds;
};

// The rows fix the points: 100 for the same MAC, 60 for the management IP, 55 for the station
// name, 25 for vendor and device ID, 20 for the device type, and 10 each for vendor block and
// range. The response itself adds none. The candidate's confidence follows the total and not its
// strongest evidence: a management IP alone gives 60 and probable, but 80 with block and range
// gives confirmed.
TEST(ProfinetTargetScoring, RulesInOrder) {
    // Against the observed MAC, nearby is 3 addresses away and far is 0x103, or 259, away in the
    // same vendor block. The differing letter case checks that MACs are compared without regard to
    // it.
    auto observed = device("28:63:36:A1:B2:C0");
    auto nearby = device("28:63:36:a1:b2:c3");
    auto far = device("28:63:36:a1:b3:c3");
    auto otherVendor = device("00:1b:1b:a1:b2:c3");

    // The helpers take the device by value and return the altered copy, so they can be nested and
    // leave the shared devices as they were. An omitted management address stays unset, which
    // differs from an empty one: the empty one still keeps the IP from being used.
    auto withIP = [](ProfinetDCPDevice base, std::optional<std::string> ip,
                     std::optional<std::string> management = {}) {
        base.ipAddress = std::move(ip);
        base.lldpManagementAddress = std::move(management);
        return base;
    };
    auto withName = [](ProfinetDCPDevice base, std::string name) {
        base.dcpDeviceName = std::move(name);
        return base;
    };
    auto withType = [](ProfinetDCPDevice base, std::string type) {
        base.deviceType = std::move(type);
        return base;
    };
    auto withIDs = [](ProfinetDCPDevice base, std::optional<uint16_t> vendor,
                      std::optional<uint16_t> id) {
        base.vendorID = vendor;
        base.deviceID = id;
        return base;
    };
    auto observedName = observed;
    // The observed side names itself through LLDP and the answering side through DCP. They match
    // only after trimming and lowering the case.
    observedName.lldpSystemName = " IO-Line1 ";

    // Some rows sit on an edge. In "range without vendor block" the two MACs are 3 apart but
    // straddle a block boundary, so only the range counts. Device types that are blank after
    // trimming must not match each other. In "everything" the MACs differ, so the total is 60 + 55
    // + 20 + 25 + 10 + 10 = 180, without the 100 for the same MAC.
    const ScoreCase cases[] = {
        {"the observed MAC itself",
         observed,
         device("28:63:36:a1:b2:c0"),
         120,
         Confidence::confirmed,
         {"dcp-response", "same-mac", "oui", "mac-range"}},
        {"only vendor block and range",
         observed,
         nearby,
         20,
         Confidence::possible,
         {"dcp-response", "oui", "mac-range"}},
        {"vendor block, out of range",
         observed,
         far,
         10,
         Confidence::possible,
         {"dcp-response", "oui"}},
        {"nothing in common",
         observed,
         device("00:1b:1b:00:00:01"),
         0,
         Confidence::unresolved,
         {"dcp-response"}},
        {"range without vendor block",
         device("28:63:36:ff:ff:ff"),
         device("28:63:37:00:00:02"),
         10,
         Confidence::possible,
         {"dcp-response", "mac-range"}},
        {"management address wins over IP",
         withIP(observed, "10.0.0.9", " 192.168.0.20 "),
         withIP(nearby, "192.168.0.20"),
         80,
         Confidence::confirmed,
         {"dcp-response", "management-ip", "oui", "mac-range"}},
        {"empty management address gives nothing",
         withIP(observed, "192.168.0.20", ""),
         withIP(nearby, "192.168.0.20"),
         20,
         Confidence::possible,
         {"dcp-response", "oui", "mac-range"}},
        {"IP when there is no management address",
         withIP(observed, "192.168.0.20"),
         withIP(otherVendor, "192.168.0.20"),
         60,
         Confidence::probable,
         {"dcp-response", "management-ip"}},
        {"station name normalised",
         observedName,
         withName(otherVendor, "io-line1"),
         55,
         Confidence::probable,
         {"dcp-response", "station-name"}},
        {"device type plus block and range",
         withType(observed, "ET 200SP"),
         withType(nearby, "et 200sp\n"),
         40,
         Confidence::probable,
         {"dcp-response", "device-type", "oui", "mac-range"}},
        {"blank device types do not match",
         withType(observed, " "),
         withType(otherVendor, " "),
         0,
         Confidence::unresolved,
         {"dcp-response"}},
        {"vendor and device ID",
         withIDs(observed, 42, 0x010E),
         withIDs(otherVendor, 42, 0x010E),
         25,
         Confidence::possible,
         {"dcp-response", "vendor-device"}},
        {"vendor ID alone is not enough",
         withIDs(observed, 42, 0x010E),
         withIDs(otherVendor, 42, std::nullopt),
         0,
         Confidence::unresolved,
         {"dcp-response"}},
        {"everything",
         withType(withIDs(withIP(observedName, "192.168.0.20"), 42, 1), "S7"),
         withType(withIDs(withName(withIP(nearby, "192.168.0.20"), "io-line1"), 42, 1), "s7"),
         180,
         Confidence::confirmed,
         {"dcp-response", "management-ip", "station-name", "device-type", "vendor-device", "oui",
          "mac-range"}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto candidate = executor::scoreCandidate(testCase.answering, testCase.observed);
        // The candidate carries the answering device unchanged; trimming and lowering are for the
        // comparison and do not alter the stored fields.
        EXPECT_EQ(candidate.device, testCase.answering);
        EXPECT_EQ(candidate.score, testCase.score);
        EXPECT_EQ(candidate.confidence, testCase.confidence);
        EXPECT_EQ(kindsOf(candidate), testCase.kinds);
    }
}

TEST(ProfinetTargetScoring, EvidenceDetailsAndConfidences) {
    auto observed = device("28:63:36:a1:b2:c0");
    // The leading space is on the observed side only. The expected detail shows the address
    // without it.
    observed.ipAddress = " 192.168.0.20";
    observed.dcpDeviceName = "IO-Line1";
    observed.deviceType = "S7";
    observed.vendorID = 42;
    observed.deviceID = 1;
    // Copying the observed device makes all the rules match at once, the same MAC included.
    auto answering = observed;
    answering.macAddress = "28:63:36:a1:b2:c0";
    answering.ipAddress = "192.168.0.20";
    const auto candidate = executor::scoreCandidate(answering, observed);
    // The station name appears in its lowered form in the detail. Each entry has a confidence of
    // its own, separate from that of the candidate.
    const std::vector<ProfinetIdentityEvidence> expected{
        {"dcp-response", "DCP Get response from 28:63:36:a1:b2:c0", Confidence::confirmed},
        {"same-mac", "Observed MAC is the DCP interface MAC", Confidence::confirmed},
        {"management-ip", "Matching management IP 192.168.0.20", Confidence::confirmed},
        {"station-name", "Matching station name io-line1", Confidence::confirmed},
        {"device-type", "Matching device type", Confidence::probable},
        {"vendor-device", "Matching VendorID/DeviceID", Confidence::probable},
        {"oui", "Matching MAC vendor block", Confidence::possible},
        {"mac-range", "DCP MAC is within ±12 of observed port MAC", Confidence::possible},
    };
    EXPECT_EQ(candidate.evidence, expected);
    // The sum is 280 and follows the order of the evidence after the response, which contributes
    // nothing.
    EXPECT_EQ(candidate.score, 100 + 60 + 55 + 20 + 25 + 10 + 10);
}

TEST(ProfinetTargetResolution, RecommendationThresholds) {
    struct Case {
        std::vector<int64_t> scores;
        bool recommended;
    };
    // The best score must be at least 35 and lead the next by at least 15. So 35 alone passes and
    // 34 does not; 80 against 65 passes with a lead of 15, while 80 against 66 fails with 14. A
    // tie fails however high it is.
    const Case cases[] = {
        {{}, false},       {{20}, false},    {{34}, false},     {{35}, true},
        {{40}, true},      {{80, 65}, true}, {{80, 66}, false}, {{120, 20, 10}, true},
        {{50, 50}, false}, {{35, 20}, true}, {{35, 21}, false}, {{0}, false},
    };
    for (const auto& testCase : cases) {
        std::vector<ProfinetTargetCandidate> candidates;
        // The last digit is 9 minus the index, so a row may hold at most ten scores before the MAC
        // is no longer valid.
        for (std::size_t index = 0; index < testCase.scores.size(); ++index) {
            ProfinetTargetCandidate candidate;
            // Listed best first but with MACs in reverse, so that sorting has work to do.
            candidate.device = device("00:00:00:00:00:0" + std::to_string(9 - index));
            candidate.score = testCase.scores[index];
            candidates.push_back(candidate);
        }
        // The input now runs from worst to best with ascending MACs, so neither keeping the order
        // given nor sorting by MAC would pass.
        std::reverse(candidates.begin(), candidates.end());
        // The observed MAC and the elapsed time are passed through as given, so a text that is no
        // MAC will do here.
        const auto result = executor::evaluateResolution("obs", candidates, {"a"}, 1.5);
        EXPECT_EQ(result.isUnambiguous, testCase.recommended)
            << ::testing::PrintToString(testCase.scores);
        EXPECT_EQ(result.recommendedTargetMAC.has_value(), testCase.recommended);
        if (testCase.recommended) {
            EXPECT_EQ(result.recommendedTargetMAC, "00:00:00:00:00:09");
        }
        // Starting at 1 and looking back avoids size() - 1, which would wrap around for the row
        // without scores.
        for (std::size_t index = 1; index < result.candidates.size(); ++index) {
            EXPECT_GE(result.candidates[index - 1].score, result.candidates[index].score);
        }
        EXPECT_EQ(result.observedMAC, "obs");
        EXPECT_EQ(result.elapsed, 1.5);
    }
}

TEST(ProfinetTargetResolution, EqualScoresInAscendingMACOrder) {
    std::vector<ProfinetTargetCandidate> candidates;
    // Given out of order, so that the ascending result comes from the tie rule and not from the
    // input.
    for (const char* mac : {"00:00:00:00:00:0c", "00:00:00:00:00:0a", "00:00:00:00:00:0b"}) {
        ProfinetTargetCandidate candidate;
        candidate.device = device(mac);
        candidate.score = 20;
        candidates.push_back(candidate);
    }
    const auto result = executor::evaluateResolution("obs", candidates, {}, 0);
    ASSERT_EQ(result.candidates.size(), 3U);
    EXPECT_EQ(result.candidates[0].device.macAddress, "00:00:00:00:00:0a");
    EXPECT_EQ(result.candidates[2].device.macAddress, "00:00:00:00:00:0c");
    EXPECT_FALSE(result.isUnambiguous);
}

TEST(ProfinetTargetResolution, WindowClampingAndAddressSpaceEdges) {
    namespace mac = ProfinetMACAddress;
    // The window stops at address zero: 0 to 5 + 12 = 17 makes 18 addresses instead of 25.
    EXPECT_EQ(mac::candidateAddresses("00:00:00:00:00:05", 12).size(), 18U);
    EXPECT_EQ(mac::candidateAddresses("00:00:00:00:00:05", 12).front(), "00:00:00:00:00:00");
    // The window is capped at 256 on each side, so 300 gives 2 * 256 + 1 = 513. A negative window
    // acts as zero and leaves the address itself.
    EXPECT_EQ(mac::candidateAddresses("28:63:36:a1:b2:c0", 300).size(), 513U);
    EXPECT_EQ(mac::candidateAddresses("28:63:36:a1:b2:c0", -3),
              std::vector<std::string>{"28:63:36:a1:b2:c0"});
    // At the top there is no wrap to zero: 12 addresses below, the address itself and one above
    // make 14.
    EXPECT_EQ(mac::candidateAddresses("ff:ff:ff:ff:ff:fe", 12).size(), 14U);
}

using GetAnswer = ProfinetConfigurationTransport::Operation<ProfinetDCPGetResult>;

/// One scripted Get: the device answering, or no answer in time; an answer may first wait.
GetAnswer answerFor(ProfinetDCPGetRequest request, std::optional<ProfinetDCPDevice> device,
                    std::chrono::milliseconds delay) {
    if (delay.count() > 0) {
        asio::steady_timer timer(co_await asio::this_coro::executor, delay);
        asio::error_code error;
        // redirect_error turns the end of the wait into an error code, so a cancellation becomes a
        // Cancelled answer and not an exception.
        co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
        if (error) {
            co_return tl::unexpected(ProfinetDCPOperationError(runtime::Cancelled{}));
        }
    }
    // A MAC without a scripted device answers with a time-out error at once, without waiting for
    // the real timeout, which keeps the tests short.
    if (!device) {
        co_return tl::unexpected(
            ProfinetDCPOperationError(ProfinetDCPFrameRouterError::requestTimedOut(
                ProfinetDCPResponseMatcher(1, request.targetMAC, 3))));
    }
    co_return ProfinetDCPGetResult{request.targetMAC, request.interfaceName, 1, *device, "ok"};
}

/// Scripted Gets for a resolution: `answers` maps a MAC to the device answering from it.
struct ScriptedGets {
    // The lookup is by exact text and the resolution asks in lower case, so keys must be written
    // in lower case.
    std::map<std::string, ProfinetDCPDevice> answers;
    std::chrono::milliseconds delay{0};
    /// MACs whose Get waits until the task is cancelled.
    std::set<std::string> held;
    /// Called as each Get starts: a test's gate.
    std::function<void(const ProfinetDCPGetRequest&)> starting;
    // asked and timeouts grow together, so the same index in both belongs to the same Get.
    std::vector<ProfinetDCPGetRequest> asked;
    std::vector<double> timeouts;

    // The returned operation points back to this object, which must therefore stay in place until
    // the resolution is done.
    executor::GetOperation operation() {
        // This is a plain function that returns a coroutine, so the Get is recorded and the gate
        // called as soon as the operation is invoked, before any wait begins.
        return [this](ProfinetDCPGetRequest request, double timeout) {
            asked.push_back(request);
            timeouts.push_back(timeout);
            if (starting) {
                starting(request);
            }
            std::optional<ProfinetDCPDevice> device;
            if (const auto found = answers.find(request.targetMAC); found != answers.end()) {
                device = found->second;
            }
            // A held Get waits an hour, far beyond the test's run, so only a cancellation ends it.
            // The MAC is looked up here because the request is moved away on the next line.
            const auto wait = held.contains(request.targetMAC) ? std::chrono::hours(1) : delay;
            return answerFor(std::move(request), std::move(device), wait);
        };
    }
};

ProfinetTargetResolutionResult resolve(const ProfinetDCPDevice& observed, int64_t window,
                                       ScriptedGets& gets, double perCandidateTimeout = 0.35) {
    ProfinetTargetResolutionResult result;
    // The coroutine fills the result by reference, and it is read only after runAsync has
    // returned.
    runAsync(
        [&]() -> asio::awaitable<void> {
            auto get = gets.operation();
            result = co_await executor::resolveTarget(observed, window, perCandidateTimeout,
                                                      std::move(get));
        },
        1, 5000ms);
    return result;
}

ProfinetDCPDevice answering(std::string mac, std::string name = {}) {
    auto result = device(std::move(mac));
    // An empty name leaves the field unset, so the device gives no name at all and not an empty
    // one.
    if (!name.empty()) {
        result.dcpDeviceName = std::move(name);
    }
    return result;
}

TEST(ProfinetTargetResolution, WindowZeroAsksOnlyTheObservedMAC) {
    auto observed = device("28:63:36:A1:B2:C0");
    observed.vlanID = 100;
    ScriptedGets gets;
    gets.answers = {{"28:63:36:a1:b2:c0", answering("28:63:36:a1:b2:c0")}};
    // The timeout of 0.01 is below the lowest value used and is raised to 0.1, as the recorded
    // timeouts show. The default of 0.35 is passed on as it is.
    const auto result = resolve(observed, 0, gets, 0.01);
    ASSERT_EQ(gets.asked.size(), 1U);
    // The Get uses the lower-case form, while the result keeps the observed MAC in the spelling it
    // came in.
    EXPECT_EQ(gets.asked[0].targetMAC, "28:63:36:a1:b2:c0");
    EXPECT_EQ(gets.asked[0].vlanID, 100);
    EXPECT_EQ(gets.timeouts, std::vector<double>{0.1});
    EXPECT_EQ(result.observedMAC, "28:63:36:A1:B2:C0");
    EXPECT_EQ(result.attemptedMACs, std::vector<std::string>{"28:63:36:a1:b2:c0"});
    ASSERT_EQ(result.candidates.size(), 1U);
    // 100 for the same MAC plus 10 each for vendor block and range.
    EXPECT_EQ(result.candidates[0].score, 120);
    EXPECT_EQ(result.recommendedTargetMAC, "28:63:36:a1:b2:c0");
    EXPECT_TRUE(result.isUnambiguous);

    ScriptedGets negative;
    // A negative window asks just the observed MAC, like zero. No answer is scripted, and the
    // time-out is not an error for the resolution.
    resolve(observed, -4, negative);
    ASSERT_EQ(negative.asked.size(), 1U);
    EXPECT_EQ(negative.timeouts, std::vector<double>{0.35});
}

TEST(ProfinetTargetResolution, AsksEveryAddressInOrderAndRecommendsTheStandout) {
    // Near the bottom of the address space: 00:..:00 to 00:..:03 for window 2 around 01.
    auto observed = device("00:00:00:00:00:01");
    observed.lldpSystemName = "io-7";
    ScriptedGets gets;
    // The device ending in 03 scores 55 for the name plus 10 and 10, or 75; the one ending in 00
    // gets 20. The lead of 55 makes the first the recommendation, although the other is asked
    // earlier.
    gets.answers = {{"00:00:00:00:00:03", answering("00:00:00:00:00:03", "io-7")},
                    {"00:00:00:00:00:00", answering("00:00:00:00:00:00")}};
    const auto result = resolve(observed, 2, gets);
    const std::vector<std::string> expected{"00:00:00:00:00:00", "00:00:00:00:00:01",
                                            "00:00:00:00:00:02", "00:00:00:00:00:03"};
    // Addresses that did not answer are listed as attempted too; a time-out moves the loop on to
    // the next one.
    EXPECT_EQ(result.attemptedMACs, expected);
    ASSERT_EQ(result.candidates.size(), 2U);
    EXPECT_EQ(result.candidates[0].device.macAddress, "00:00:00:00:00:03");
    EXPECT_EQ(result.candidates[0].score, 75);
    EXPECT_EQ(result.candidates[1].score, 20);
    EXPECT_EQ(result.recommendedTargetMAC, "00:00:00:00:00:03");
    // Four Gets, each followed by the 50 ms pause.
    EXPECT_GE(result.elapsed, 0.2);
}

TEST(ProfinetTargetResolution, GroupAddressesInTheWindowAreSkipped) {
    // 01:00:00:00:00:00 onwards have the group bit set: no device answers there alone.
    ScriptedGets gets;
    gets.answers = {{"00:ff:ff:ff:ff:ff", answering("00:ff:ff:ff:ff:ff")}};
    // Window 2 spans five addresses, from ...fc up to 01:00:00:00:00:00. The last is a group
    // address, which leaves four.
    const auto result = resolve(device("00:ff:ff:ff:ff:fe"), 2, gets, 0.01);
    const std::vector<std::string> expected{"00:ff:ff:ff:ff:fc", "00:ff:ff:ff:ff:fd",
                                            "00:ff:ff:ff:ff:fe", "00:ff:ff:ff:ff:ff"};
    EXPECT_EQ(result.attemptedMACs, expected);
    ASSERT_EQ(gets.asked.size(), 4U);
    EXPECT_EQ(gets.asked.back().targetMAC, "00:ff:ff:ff:ff:ff");
    EXPECT_EQ(result.candidates.size(), 1U);

    // An observed group address itself is skipped too; its individual neighbour is asked.
    ScriptedGets around;
    // The window holds 00:ff:ff:ff:ff:ff, the group address itself and the one after it. Only the
    // first has the group bit clear.
    const auto fromGroup = resolve(device("01:00:00:00:00:00"), 1, around, 0.01);
    EXPECT_EQ(fromGroup.attemptedMACs, std::vector<std::string>{"00:ff:ff:ff:ff:ff"});
    EXPECT_EQ(around.asked.size(), 1U);
}

TEST(ProfinetTargetResolution, UnparseableMACAsksNothing) {
    ScriptedGets gets;
    // A MAC that cannot be parsed has no neighbours to ask. The outcome is an empty result, not an
    // error.
    const auto result = resolve(device("not-a-mac"), 12, gets);
    EXPECT_TRUE(gets.asked.empty());
    EXPECT_TRUE(result.attemptedMACs.empty());
    EXPECT_TRUE(result.candidates.empty());
    EXPECT_FALSE(result.recommendedTargetMAC);
    // Less than a single 50 ms pause, so the loop did not go round even once.
    EXPECT_LT(result.elapsed, 0.05);
}

TEST(ProfinetTargetResolution, CancellationDuringAGetReturnsWhatWasFound) {
    // The second MAC answers; the third Get waits until the task is cancelled, which the Get
    // itself sets off as it starts.
    ScriptedGets gets;
    // Window 12 below c0 starts at b4, so b4 times out, b5 answers and b6 is the one held.
    gets.answers = {{"28:63:36:a1:b2:b5", answering("28:63:36:a1:b2:b5")}};
    gets.held = {"28:63:36:a1:b2:b6"};
    asio::cancellation_signal cancel;
    // Stays empty unless the completion handler runs, which tells a resolution that never finished
    // from one that found nothing.
    std::optional<ProfinetTargetResolutionResult> result;
    runAsync([&]() -> asio::awaitable<void> {
        auto executorHandle = co_await asio::this_coro::executor;
        gets.starting = [&, executorHandle](const ProfinetDCPGetRequest& request) {
            if (request.targetMAC == "28:63:36:a1:b2:b6") {
                // The signal is posted and not emitted here, because the hook runs before the Get
                // has set up the timer that the cancellation is meant to end.
                asio::post(executorHandle,
                           [&cancel] { cancel.emit(asio::cancellation_type::terminal); });
            }
        };
        // The resolution is spawned on its own so that its completion handler can be bound to the
        // signal's slot. The handler ignores the exception argument; after an exception the result
        // would be a default one and fail the checks on the MACs.
        asio::co_spawn(
            executorHandle,
            executor::resolveTarget(device("28:63:36:a1:b2:c0"), 12, 0.35, gets.operation()),
            asio::bind_cancellation_slot(
                cancel.slot(), [&](std::exception_ptr, ProfinetTargetResolutionResult done) {
                    result = std::move(done);
                    // The hook holds the loop's executor: it must go before the loop does.
                    gets.starting = nullptr;
                }));
        // This coroutine ends right after starting the resolution, which goes on in the same
        // executor.
        co_return;
    });
    ASSERT_TRUE(result);
    const std::vector<std::string> expected{"28:63:36:a1:b2:b4", "28:63:36:a1:b2:b5",
                                            "28:63:36:a1:b2:b6"};
    // The interrupted b6 counts as attempted, and the candidate found before the cancellation is
    // kept.
    EXPECT_EQ(result->attemptedMACs, expected);
    ASSERT_EQ(result->candidates.size(), 1U);
    EXPECT_EQ(result->candidates[0].device.macAddress, "28:63:36:a1:b2:b5");
    // The window holds 25 addresses; no further Get starts after the cancelled one.
    EXPECT_EQ(gets.asked.size(), 3U);
}

} // namespace
} // namespace profinet
