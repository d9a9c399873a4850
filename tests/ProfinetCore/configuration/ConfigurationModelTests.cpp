/*
 * Checks the plain data types of a configuration run: status texts, result duration and success,
 * request equality and hashing, and the JSON forms of target candidates and resolution results.
 * The candidate tests and the resolution test build on one fixture, where answeringDevice() fills
 * the device that candidate() wraps with a score and evidence. Both build a new value on each
 * call, so a test can alter its copy without touching another. The JSON tests encode, inspect or
 * damage the value, then decode it again.
 */
#include "configuration/ProfinetConfigurationRequest.hpp"
#include "configuration/ProfinetConfigurationResult.hpp"
#include "configuration/ProfinetConfigurationStatus.hpp"
#include "configuration/ProfinetTargetCandidate.hpp"
#include "configuration/ProfinetTargetResolutionResult.hpp"
#include "json/Json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace profinet {
namespace {

using Status = ProfinetConfigurationStatus;
using Confidence = ProfinetIdentityConfidence;

// deviceType stays unset because the JSON test expects its key to be absent. The vendor ID 0x002A
// is the 42 which that test reads back.
ProfinetDCPDevice answeringDevice() {
    ProfinetDCPDevice device;
    device.macAddress = "28:63:36:a1:b2:c3";
    device.interfaceName = "eth1";
    device.ipAddress = "192.168.0.20";
    device.dcpDeviceName = "io-1";
    device.vendorID = 0x002A;
    return device;
}

// The evidence order is part of the fixture: one test reads entry 1 as the management IP and
// another swaps entries 1 and 2. The score is a stored number and is not worked out from the
// evidence.
ProfinetTargetCandidate candidate() {
    return {answeringDevice(),
            75,
            Confidence::confirmed,
            {{"dcp-response", "DCP Get response from 28:63:36:a1:b2:c3", Confidence::confirmed},
             {"management-ip", "Matching management IP 192.168.0.20", Confidence::confirmed},
             {"oui", "Matching MAC vendor block", Confidence::possible}}};
}

TEST(ProfinetConfigurationStatus, RawValuesRoundTripExactly) {
    const std::pair<Status, const char*> cases[] = {
        {Status::verified, "verified"},
        {Status::acceptedUnverified, "acceptedUnverified"},
        {Status::rejected, "rejected"},
        {Status::timedOut, "timedOut"},
        {Status::preflightFailed, "preflightFailed"},
    };
    for (const auto& [status, text] : cases) {
        EXPECT_EQ(toString(status), text);
        EXPECT_EQ(configurationStatusFromString(text), status);
        EXPECT_EQ(json::encode(status), json::Value(text));
        EXPECT_EQ(json::decode<Status>(json::Value(text)), status);
    }
    // Matching is exact in case, spelling and spacing. An unknown text gives no status and makes
    // decoding fail, with no fallback value.
    for (const char* text : {"Verified", "TIMEDOUT", "failed", "ok", "", " verified"}) {
        EXPECT_EQ(configurationStatusFromString(text), std::nullopt) << text;
        EXPECT_FALSE(json::decode<Status>(json::Value(text))) << text;
    }
}

TEST(ProfinetConfigurationResult, DurationAndSuccess) {
    ProfinetConfigurationResult result;
    // Quarter seconds have exact binary forms, so 1002.75 - 1000.25 gives 2.5 without rounding,
    // and equal times give exactly 0.
    result.startedAt = dateFromSecondsSince1970(1000.25);
    result.finishedAt = result.startedAt;
    EXPECT_EQ(result.duration(), 0.0);
    result.finishedAt = dateFromSecondsSince1970(1002.75);
    EXPECT_DOUBLE_EQ(result.duration(), 2.5);

    const std::pair<Status, bool> cases[] = {
        {Status::verified, true},  {Status::acceptedUnverified, true}, {Status::rejected, false},
        {Status::timedOut, false}, {Status::preflightFailed, false},
    };
    // acceptedUnverified counts as a success although no verification backs it; the remaining
    // three statuses do not.
    for (const auto& [status, success] : cases) {
        result.status = status;
        EXPECT_EQ(result.isSuccess(), success) << toString(status);
    }
}

TEST(ProfinetConfigurationRequest, EqualityAndHashCoverCaseAndEveryField) {
    const ProfinetConfigurationRequest base{
        "eth1", "28:63:36:a1:b2:c3", std::nullopt,
        ProfinetConfigurationChange::ip("192.168.0.20", "255.255.255.0", "0.0.0.0", true), true};
    // Each copy departs from the base in one respect, so a field left out of the comparison shows
    // up as a variant equal to the base.
    auto variants = std::vector<ProfinetConfigurationRequest>(7, base);
    variants[0].interfaceName = "eth2";
    variants[1].targetMAC = "28:63:36:a1:b2:c4";
    variants[2].vlanID = 100;
    variants[3].change =
        ProfinetConfigurationChange::ip("192.168.0.20", "255.255.255.0", "0.0.0.0", false);
    variants[4].change =
        ProfinetConfigurationChange::ip("192.168.0.20", "255.255.0.0", "0.0.0.0", true);
    // The name repeats the IP text of the base, so the kind of change has to count and not just
    // the text in it.
    variants[5].change = ProfinetConfigurationChange::name("192.168.0.20", true);
    variants[6].verifyWithDCPInfo = false;

    // The set must end with 8 entries, the base and 7 variants. Two variants that compared equal
    // would merge and lower the count. Differing hashes are not needed for this; equal hashes for
    // equal values are, which the copy below checks.
    std::unordered_set<ProfinetConfigurationRequest> distinct{base};
    for (const auto& variant : variants) {
        EXPECT_NE(variant, base);
        distinct.insert(variant);
    }
    EXPECT_EQ(distinct.size(), variants.size() + 1);
    EXPECT_EQ(std::hash<ProfinetConfigurationRequest>{}(base),
              std::hash<ProfinetConfigurationRequest>{}(ProfinetConfigurationRequest(base)));

    EXPECT_TRUE(ProfinetConfigurationChange::name("io-1", true).storePermanent());
    EXPECT_FALSE(ProfinetConfigurationChange::name("io-1", false).storePermanent());
    EXPECT_NE(ProfinetConfigurationChange::name("io-1", true).asName(), nullptr);
    EXPECT_EQ(ProfinetConfigurationChange::name("io-1", true).asIP(), nullptr);
}

TEST(ProfinetTargetCandidate, JSONFormHasFourMembers) {
    const auto value = json::encode(candidate());
    ASSERT_TRUE(value.is_object());
    EXPECT_EQ(value.size(), 4U);
    EXPECT_EQ(value["score"], 75);
    // Confidence travels as a number, with confirmed as 3, unlike the status, which travels as
    // text.
    EXPECT_EQ(value["confidence"], 3);
    EXPECT_EQ(value["device"]["macAddress"], "28:63:36:a1:b2:c3");
    EXPECT_EQ(value["device"]["vendorID"], 42);
    EXPECT_FALSE(value["device"].contains("deviceType"));
    ASSERT_EQ(value["evidence"].size(), 3U);
    EXPECT_EQ(value["evidence"][1],
              json::Value::parse(R"({"kind":"management-ip","detail":"Matching management IP )"
                                 R"(192.168.0.20","confidence":3})"));
    EXPECT_EQ(json::decode<ProfinetTargetCandidate>(value), candidate());
    EXPECT_EQ(candidate().id(), "eth1-28:63:36:a1:b2:c3");
}

TEST(ProfinetTargetCandidate, EveryKeyIsRequired) {
    for (const char* key : {"device", "score", "confidence", "evidence"}) {
        // The value is encoded afresh for each key, so one key at a time is missing and the error
        // path can be tied to it.
        auto value = json::encode(candidate());
        value.erase(key);
        const auto decoded = json::decode<ProfinetTargetCandidate>(value);
        // This has to stop the test on a successful decode, because error() may only be read when
        // there is no value.
        ASSERT_FALSE(decoded) << key;
        EXPECT_EQ(decoded.error().path, key);
    }
    // Numbers given as text or with a fraction are refused, as is 4, one above confirmed. The
    // empty containers are wrong by their kind alone.
    const std::pair<const char*, json::Value> mistyped[] = {
        {"score", "75"},
        {"score", 1.5},
        {"confidence", 4},
        {"evidence", json::Value::object()},
        {"device", json::Value::array()},
    };
    for (const auto& [key, replacement] : mistyped) {
        auto value = json::encode(candidate());
        value[key] = replacement;
        EXPECT_FALSE(json::decode<ProfinetTargetCandidate>(value)) << key << " " << replacement;
    }
}

TEST(ProfinetTargetCandidate, EvidenceOrderCountsForEquality) {
    auto reordered = candidate();
    std::swap(reordered.evidence[1], reordered.evidence[2]);
    EXPECT_NE(reordered, candidate());
    // Unequal values may share a hash in general. For these fixed values the check shows that the
    // hash depends on the evidence order; a new hash function could in principle collide here.
    EXPECT_NE(std::hash<ProfinetTargetCandidate>{}(reordered),
              std::hash<ProfinetTargetCandidate>{}(candidate()));
}

TEST(ProfinetTargetResolutionResult, JSONFormCarriesTheSixFields) {
    ProfinetTargetResolutionResult result{"28:63:36:A1:B2:C0",
                                          {candidate()},
                                          std::string("28:63:36:a1:b2:c3"),
                                          true,
                                          {"28:63:36:a1:b2:c2", "28:63:36:a1:b2:c3"},
                                          0.5};
    const auto value = json::encode(result);
    EXPECT_EQ(value.size(), 6U);
    EXPECT_EQ(value["observedMAC"], "28:63:36:A1:B2:C0");
    EXPECT_EQ(value["recommendedTargetMAC"], "28:63:36:a1:b2:c3");
    EXPECT_EQ(value["isUnambiguous"], true);
    EXPECT_EQ(value["elapsed"], 0.5);
    EXPECT_EQ(value["attemptedMACs"].size(), 2U);
    EXPECT_EQ(json::decode<ProfinetTargetResolutionResult>(value), result);

    // An empty recommendation is written by leaving the key out, and decoding turns the absent key
    // back into an empty optional.
    result.recommendedTargetMAC.reset();
    result.isUnambiguous = false;
    const auto withoutRecommendation = json::encode(result);
    EXPECT_FALSE(withoutRecommendation.contains("recommendedTargetMAC"));
    EXPECT_EQ(json::decode<ProfinetTargetResolutionResult>(withoutRecommendation), result);

    // recommendedTargetMAC is not in this list because it is the one key that may be absent.
    for (const char* key :
         {"observedMAC", "candidates", "isUnambiguous", "attemptedMACs", "elapsed"}) {
        auto missing = json::encode(result);
        missing.erase(key);
        EXPECT_FALSE(json::decode<ProfinetTargetResolutionResult>(missing)) << key;
    }
}

} // namespace
} // namespace profinet
