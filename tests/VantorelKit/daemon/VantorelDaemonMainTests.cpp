// The service's start-up rules: which self test the arguments choose, how the scan self test
// ends, and what a self test prints.

#include "VantorelKit/runtime/FakeBackend.hpp"

#include "daemon/VantorelDaemonMain.hpp"
#include "protocol/VantorelCodec.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

namespace profinet {
namespace {

using namespace std::chrono_literals;
using Choice = VantorelDaemonMain::SelfTestChoice;

TEST(VantorelDaemonMain, SelfTestChoice) {
    struct Case {
        std::vector<std::string> arguments;
        Choice expected;
    };
    const Case cases[] = {
        {{"Vantorel"}, {}},
        {{"Vantorel", "--self-test"}, {Choice::Kind::listing, {}}},
        {{"Vantorel", "--self-test-scan", "pn0"}, {Choice::Kind::scan, "pn0"}},
        // "--self-test" wins over "--self-test-scan", before or after it.
        {{"Vantorel", "--self-test-scan", "pn0", "--self-test"}, {Choice::Kind::listing, {}}},
        {{"Vantorel", "--self-test", "--self-test-scan", "pn0"}, {Choice::Kind::listing, {}}},
        // Even as the value of another option.
        {{"Vantorel", "--socket", "--self-test"}, {Choice::Kind::listing, {}}},
        // A trailing "--self-test-scan" counts as not given: the listener starts.
        {{"Vantorel", "--self-test-scan"}, {}},
        {{"Vantorel", "--socket", "/tmp/x.sock", "--self-test-scan"}, {}},
        // Only the first one counts, and whatever follows it is the adapter's name.
        {{"Vantorel", "--self-test-scan", "pn0", "--self-test-scan", "pn1"}, {Choice::Kind::scan, "pn0"}},
        {{"Vantorel", "--self-test-scan", "--socket", "/tmp/x.sock"}, {Choice::Kind::scan, "--socket"}},
        {{"Vantorel", "--self-test-scan", "en 0"}, {Choice::Kind::scan, "en 0"}},
        // Matched whole and exactly.
        {{"Vantorel", "--Self-Test", "--self-test=1", "self-test"}, {}},
        // The program path is never an option.
        {{"--self-test"}, {}},
    };
    for (const auto& testCase : cases) {
        std::string line;
        for (const auto& argument : testCase.arguments) {
            line += "[" + argument + "]";
        }
        EXPECT_EQ(VantorelDaemonMain::selfTestChoice(testCase.arguments), testCase.expected)
            << line;
    }
}

/// What a self test printed, read back from its temporary file.
std::string printed(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[4096];
    for (std::size_t read = 0; (read = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        text.append(buffer, read);
    }
    return text;
}

struct SelfTestRun {
    std::optional<int> status;
    std::string output;
    std::vector<std::pair<std::string, std::optional<ProfinetDCPRefreshRequest>>> starts;
    std::vector<std::string> stops;
};

/// Runs one scan self test over a backend whose sessions deliver `events` at once; gives up
/// after `limit`, so a wait that should not happen (for an hour's monitoring) shows as a
/// missing status. Only a failing test waits that long, however loaded the machine.
SelfTestRun runScan(const std::string& adapter, std::vector<ProfinetDiscoveryEvent> events,
                    std::chrono::steady_clock::duration duration,
                    std::chrono::milliseconds limit = 60'000ms) {
    asio::io_context context;
    auto backend = std::make_shared<testing::FakeBackend>();
    backend->scripted[adapter] = std::move(events);
    auto runtime = VantorelRuntime::make(context.get_executor(), backend);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    SelfTestRun run;
    asio::co_spawn(context,
                   VantorelDaemonMain::runScanSelfTest(runtime, adapter, duration, file.get()),
                   [&run](std::exception_ptr, int status) { run.status = status; });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!run.status && std::chrono::steady_clock::now() < deadline) {
        context.run_one_for(50ms);
    }
    // A task still waiting on a session stream would keep the runtime alive.
    backend->finishSessions();
    context.restart();
    context.poll();
    run.output = printed(file.get());
    run.starts = backend->starts;
    run.stops = backend->stops;
    return run;
}

/// The reply a self test printed: exactly one newline after the JSON, nothing else.
std::optional<VantorelReply> replyOf(const std::string& output) {
    EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    EXPECT_TRUE(!output.empty() && output.back() == '\n') << output;
    if (output.empty() || output.back() != '\n') {
        return std::nullopt;
    }
    auto reply = VantorelCodec::decode<VantorelReply>(output.substr(0, output.size() - 1));
    EXPECT_TRUE(reply) << output;
    return reply ? std::optional(std::move(*reply)) : std::nullopt;
}

TEST(VantorelDaemonMain, ScanSelfTestOutcomes) {
    const auto failed = ProfinetDiscoveryEvent::failed(
        ProfinetDCPDiscoveryError::interfaceUnavailable("pn0"));
    const auto phase = ProfinetDiscoveryEvent::phaseChanged(ProfinetDiscoveryPhase::identifying);
    struct Case {
        const char* name;
        std::string adapter;
        std::vector<ProfinetDiscoveryEvent> events;
        /// The monitoring time; a refused start must not wait for it.
        std::chrono::steady_clock::duration duration;
        int status;
        VantorelReplyStatus replyStatus;
        std::size_t eventCount;
    };
    const Case cases[] = {
        {"a blank in the adapter name: refused at once", "en 0", {}, 1h, 1,
         VantorelReplyStatus::invalidRequest, 0},
        {"an empty adapter name: refused at once", "", {}, 1h, 1,
         VantorelReplyStatus::invalidRequest, 0},
        {"the session failed", "pn0", {phase, failed, ProfinetDiscoveryEvent::finished()}, 200ms, 1,
         VantorelReplyStatus::ok, 3},
        {"events without a failure", "pn0", {phase, phase}, 200ms, 0, VantorelReplyStatus::ok, 2},
        {"no events at all", "pn0", {}, 200ms, 0, VantorelReplyStatus::ok, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto run = runScan(testCase.adapter, testCase.events, testCase.duration);
        ASSERT_TRUE(run.status) << "the self test did not end";
        EXPECT_EQ(*run.status, testCase.status);
        const auto reply = replyOf(run.output);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, testCase.replyStatus);
        EXPECT_EQ(reply->events.size(), testCase.eventCount);
        if (testCase.replyStatus == VantorelReplyStatus::invalidRequest) {
            EXPECT_EQ(reply->message, "The network interface name is invalid.");
            EXPECT_TRUE(run.starts.empty());
        } else {
            // Monitored, then stopped before the reply was printed.
            EXPECT_EQ(run.starts.size(), 1u);
            EXPECT_EQ(run.stops, std::vector<std::string>{testCase.adapter});
        }
    }
}

TEST(VantorelDaemonMain, ListingSelfTestPrintsOneReplyAndOneNewline) {
    asio::io_context context;
    auto backend = std::make_shared<testing::FakeBackend>();
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::tmpfile(), &std::fclose);
    std::optional<int> status;
    asio::co_spawn(context,
                   VantorelDaemonMain::runSelfTest(
                       VantorelRuntime::make(context.get_executor(), backend), file.get()),
                   [&status](std::exception_ptr, int value) { status = value; });
    // Returns as soon as the self test has ended and nothing else is left to do.
    context.run_for(60s);
    ASSERT_TRUE(status);
    // No adapter at all is still an answer.
    EXPECT_EQ(*status, 0);
    const auto reply = replyOf(printed(file.get()));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, VantorelReplyStatus::ok);
    EXPECT_TRUE(reply->interfaces.empty());
}

} // namespace
} // namespace profinet
