/*
 * Checks how errors of an RPC read become user-facing issues, and how those issues and the
 * inventory snapshots behave as values. An error goes through classify() or its own issue(), which
 * set category, code, message, suggestion and optional details; contextualIssue() additionally
 * puts the place of the read in front of the details. Later tests feed such issues through
 * hashing, equality and a JSON round trip. The snapshot tests need no errors: they set fields
 * directly and compare the derived texts and ids.
 */
#include "rpc/ProfinetRPCInventorySnapshot.hpp"
#include "rpc/ProfinetRPCIssue.hpp"
#include "rpc/ProfinetRPCModuleSnapshot.hpp"

#include <asio/error.hpp>
#include <asio/system_error.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <unordered_set>

namespace profinet {
namespace {

using Error = ProfinetRPCServiceError;
using Category = ProfinetRPCErrorCategory;

TEST(RPCIssues, EveryErrorHasItsCategoryCodeAndDetails) {
    struct Case {
        Error error;
        Category category;
        const char* code;
        std::optional<std::string> details; // "=message" for the error message itself
    };
    // The text inside a failure picks the category, whatever its letter case: "Network is
    // UNREACHABLE" still gives unreachable. Route texts do not count for socketUnavailable, so "no
    // route to the socket table" stays localIO, while a permission text does count there. Where no
    // text matches, the details repeat the full message. The timeout shares the unreachable
    // category but keeps its own code, so code and category must both be compared.
    std::vector<Case> cases{
        {Error::connectFailed("Network is UNREACHABLE"), Category::unreachable, "rpc.unreachable",
         "Network is UNREACHABLE"},
        {Error::sendFailed("Operation not permitted"), Category::permission, "rpc.permission",
         "Operation not permitted"},
        {Error::receiveFailed("No route to host"), Category::unreachable, "rpc.unreachable",
         "No route to host"},
        {Error::receiveFailed("Connection refused"), Category::localIO, "rpc.io", "=message"},
        {Error::socketUnavailable("no route to the socket table"), Category::localIO, "rpc.io",
         "=message"},
        {Error::socketUnavailable("Permission denied"), Category::permission, "rpc.permission",
         "Permission denied"},
        {Error::receiveTimedOut("192.168.0.11"), Category::unreachable, "rpc.timeout",
         std::nullopt},
        {Error::malformedResponse("RPC body truncated."), Category::invalidResponse,
         "rpc.invalid_response", std::nullopt},
        {Error::unsupportedRecord("The device refused the record read (PNIO status DE 80 B0 0A)."),
         Category::unsupported, "rpc.unsupported", std::nullopt},
        {Error::invalidHost("plc"), Category::configuration, "rpc.configuration", std::nullopt},
        {Error::missingSourceMAC("pn0"), Category::configuration, "rpc.configuration",
         std::nullopt},
        {Error::missingIPAddress(), Category::configuration, "rpc.configuration", std::nullopt},
        {Error::missingVendorOrDeviceID(), Category::configuration, "rpc.configuration",
         std::nullopt},
    };
    for (const auto& each : cases) {
        auto issue = ProfinetRPCIssue::classify(each.error);
        // Resolves the "=message" marker here because the full message is known only once the
        // error exists; nullopt passes through unchanged and demands that details be absent.
        auto expectedDetails =
            each.details == "=message" ? std::optional(each.error.errorDescription()) : each.details;
        EXPECT_EQ(issue.category, each.category) << each.error.errorDescription();
        EXPECT_EQ(issue.code, each.code) << each.error.errorDescription();
        EXPECT_EQ(issue.message, each.error.errorDescription());
        EXPECT_EQ(issue.technicalDetails, expectedDetails) << each.error.errorDescription();
        EXPECT_FALSE(issue.recoverySuggestion.empty());
    }
}

TEST(RPCIssues, SuggestionsNameLinuxAndTheComputer) {
    // Lower-case "permission denied" must reach the permission suggestion; the texts are compared
    // literally, so any rewording has to be repeated here.
    EXPECT_EQ(Error::sendFailed("permission denied").issue().recoverySuggestion,
              "Prüfe Linux-Netzwerkberechtigungen, Firewall-Regeln und den Zugriff auf UDP-Port "
              "34964.");
    EXPECT_EQ(Error::receiveTimedOut("x").issue().recoverySuggestion,
              "Prüfe, ob Gerät und Rechner im selben erreichbaren IP-Netz liegen und UDP-Port "
              "34964 nicht blockiert wird.");
}

TEST(RPCIssues, CancellationAndOtherErrors) {
    auto cancelled = ProfinetRPCIssue::classify(runtime::Cancelled{});
    EXPECT_EQ(cancelled.category, Category::cancelled);
    EXPECT_EQ(cancelled.code, "rpc.cancelled");
    EXPECT_EQ(cancelled.message, "Der PROFINET-RPC-Lesevorgang wurde abgebrochen.");
    // An exception of no known kind keeps its what() text as the message. The details may hold
    // more around that text, hence the search instead of an exact comparison.
    auto other = ProfinetRPCIssue::classify(std::runtime_error("disk on fire"));
    EXPECT_EQ(other.code, "rpc.unknown");
    EXPECT_EQ(other.message, "disk on fire");
    ASSERT_TRUE(other.technicalDetails);
    EXPECT_NE(other.technicalDetails->find("disk on fire"), std::string::npos);
    // Each classification draws a new id, so two issues made from the same error remain separate
    // occurrences.
    EXPECT_NE(ProfinetRPCIssue::classify(Error::missingIPAddress()).id,
              ProfinetRPCIssue::classify(Error::missingIPAddress()).id);
}

TEST(RPCIssues, AsiosAbortIsACancellation) {
    const asio::system_error aborted(asio::error::operation_aborted);
    // An abort may arrive as the exception itself or as an exception_ptr, and both routes must
    // give the same cancellation. Without this case an aborted read would show up as rpc.unknown.
    for (const auto& issue : {ProfinetRPCIssue::classify(aborted),
                              ProfinetRPCIssue::classify(std::make_exception_ptr(aborted))}) {
        EXPECT_EQ(issue.category, Category::cancelled);
        EXPECT_EQ(issue.code, "rpc.cancelled");
        EXPECT_EQ(issue.message, "Der PROFINET-RPC-Lesevorgang wurde abgebrochen.");
        EXPECT_EQ(issue.recoverySuggestion,
                  "Starte den Lesevorgang erneut, wenn das Gerät weiterhin ausgewählt ist.");
        EXPECT_FALSE(issue.technicalDetails);
    }
    // Any other system error stays unknown.
    const asio::system_error refused(asio::error::connection_refused);
    EXPECT_EQ(ProfinetRPCIssue::classify(refused).code, "rpc.unknown");
    EXPECT_EQ(ProfinetRPCIssue::classify(std::make_exception_ptr(refused)).category,
              Category::unknown);
}

TEST(RPCIssues, EqualityAndHashingTakeAllSevenFields) {
    // This error is chosen because it fills the details: with absent details the reset() below
    // would change nothing and the inequality check would fail. Its category and code also differ
    // from the localIO and "rpc.io" set below.
    const auto issue = contextualIssue(Error::receiveFailed("No route to host"), "I&M0Filter");
    const auto hash = [](const ProfinetRPCIssue& value) {
        return std::hash<ProfinetRPCIssue>{}(value);
    };
    EXPECT_EQ(hash(issue), hash(ProfinetRPCIssue(issue)));
    std::unordered_set<ProfinetRPCIssue> issues{issue};
    EXPECT_TRUE(issues.contains(issue));
    // One change per field, each applied to a fresh copy. A field added to the issue needs an
    // entry here, or leaving it out of equality or hashing goes unnoticed.
    const std::vector<std::function<void(ProfinetRPCIssue&)>> changes{
        [](auto& changed) { changed.id = UUID::random(); },
        [](auto& changed) { changed.category = Category::localIO; },
        [](auto& changed) { changed.code = "rpc.io"; },
        [](auto& changed) { changed.message += "!"; },
        [](auto& changed) { changed.recoverySuggestion += "!"; },
        [](auto& changed) { changed.technicalDetails.reset(); },
        [](auto& changed) { changed.occurredAt += std::chrono::milliseconds(1); },
    };
    for (size_t field = 0; field < changes.size(); ++field) {
        auto changed = issue;
        changes[field](changed);
        EXPECT_NE(changed, issue) << "field " << field;
        // Unequal hashes are more than std::hash promises, but a field left out of the hash would
        // give equal values here every time.
        EXPECT_NE(hash(changed), hash(issue)) << "field " << field;
        EXPECT_FALSE(issues.contains(changed)) << "field " << field;
    }
}

TEST(RPCIssues, ContextComesFirstInTheDetails) {
    // A timeout has no details of its own, so the context stands alone without a separator. The
    // refused read below has some, and " · " joins the two.
    auto timeout = contextualIssue(Error::receiveTimedOut("h"), "I&M0 API 0, Slot 0, Subslot 1");
    EXPECT_EQ(timeout.technicalDetails, "I&M0 API 0, Slot 0, Subslot 1");
    auto refused = contextualIssue(Error::receiveFailed("No route to host"), "I&M0Filter");
    EXPECT_EQ(refused.technicalDetails, "I&M0Filter · No route to host");
    EXPECT_EQ(refused.code, "rpc.unreachable");
}

TEST(RPCIssues, JSONFormLeavesOutAbsentDetails) {
    auto issue = Error::receiveTimedOut("192.168.0.11").issue();
    // A time of day that milliseconds carry exactly: seconds × 1000 ÷ 1000 does not give back
    // every double, so a stamp taken from the clock would make the comparison depend on the hour.
    issue.occurredAt = dateFromSecondsSince1970(1'765'000'000.125);
    auto value = json::encode(issue);
    EXPECT_FALSE(value.contains("technicalDetails"));
    EXPECT_EQ(value["category"], "unreachable");
    EXPECT_EQ(value["id"], issue.id.uuidString());
    auto decoded = json::decode<ProfinetRPCIssue>(value);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, issue);
    // "network" is no category name, so decoding must fail as a whole instead of falling back to
    // unknown.
    value["category"] = "network";
    EXPECT_FALSE(json::decode<ProfinetRPCIssue>(value));
    EXPECT_EQ(json::EnumCases<Category>::all.size(), 8u);
}

TEST(RPCModuleSnapshot, Texts) {
    // Initialised in the order API, slot, subslot, module ident, submodule ident. Idents are
    // padded to eight hex digits, so 0xA prints as 0x0000000A.
    ProfinetRPCModuleSnapshot module{0, 0, 1, 0x00010203, 0xA};
    EXPECT_EQ(module.id(), "0-0-1");
    EXPECT_EQ(module.identText(), "Module 0x00010203 · Submodule 0x0000000A");
    EXPECT_EQ(module.locationText(), "API 0 · Slot 0 · Subslot 1");
    EXPECT_FALSE(module.detailText());
    // Texts of nothing but whitespace count as absent, so the detail text stays empty instead of
    // showing bare separators.
    module.orderNumber = "  ";
    module.firmwareVersion = "\n";
    EXPECT_FALSE(module.detailText());
    module.serialNumber = "  S-123 ";
    EXPECT_EQ(module.detailText(), "S-123");
    module.orderNumber = "6ES7";
    module.hardwareRevision = "5";
    module.firmwareVersion = "V1.2.3";
    // The order is order number, hardware revision, firmware, serial number, whichever was set
    // first; the serial number set earlier still comes last, trimmed.
    EXPECT_EQ(module.detailText(), "6ES7 · 5 · V1.2.3 · S-123");
}

TEST(RPCInventorySnapshot, IdentifiedByHostAndTime) {
    ProfinetRPCInventorySnapshot first;
    first.host = "192.168.0.11";
    // Quarter and half seconds are exact in binary, so the id prints as 1765500000.25 without
    // rounding digits.
    first.loadedAt = dateFromSecondsSince1970(1765500000.25);
    auto second = first;
    second.loadedAt = dateFromSecondsSince1970(1765500001.5);
    EXPECT_EQ(first.id(), "192.168.0.11-1765500000.25");
    EXPECT_NE(first.id(), second.id());
}

} // namespace
} // namespace profinet
