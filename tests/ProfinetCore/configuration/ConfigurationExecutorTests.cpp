// The configuration executor against a scripted transport: the outcome of every stage, timeouts
// against other errors, the read-backs with their delay and timeout, and cancellation.

#include "../runtime/RunAsync.hpp"
#include "ScriptedTransport.hpp"

#include "configuration/ProfinetConfigurationExecutor.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace profinet {
namespace {

using namespace std::chrono_literals;
using testing::runAsync;
using testing::ScriptedTransport;
using Status = ProfinetConfigurationStatus;
using Executor = std::string;
namespace executor = ProfinetConfigurationExecutor;

// The canonical spelling, lower case with colons. Expected messages and recorded calls are
// compared with this exact text, so changing it also means changing the messages in the status
// table.
constexpr const char* targetMAC = "28:63:36:a1:b2:c3";

// Builds what a scripted Get reports. Arguments left out, or given as {}, stay empty optionals,
// which stands for a device that did not report the value and differs from an empty string.
ProfinetDCPDevice deviceWith(std::optional<std::string> name, std::optional<std::string> ip = {},
                             std::optional<std::string> mask = {},
                             std::optional<std::string> gateway = {}) {
    ProfinetDCPDevice device;
    device.macAddress = targetMAC;
    device.interfaceName = "pn0";
    device.dcpDeviceName = std::move(name);
    device.ipAddress = std::move(ip);
    device.subnetMask = std::move(mask);
    device.gateway = std::move(gateway);
    return device;
}

// The name is requested as permanent, which the canonical-form test later finds again in the
// recorded Set. The MAC is a parameter so that tests can pass malformed or differently spelled
// ones.
ProfinetConfigurationRequest nameRequest(std::string name, bool verify,
                                         std::string mac = targetMAC) {
    return {"pn0", std::move(mac), std::nullopt, ProfinetConfigurationChange::name(name, true),
            verify};
}

ProfinetConfigurationRequest ipRequest(std::string ip, std::string gateway, bool verify,
                                       std::string mac = targetMAC) {
    return {
        "pn0", std::move(mac), std::nullopt,
        ProfinetConfigurationChange::ip(std::move(ip), "255.255.255.0", std::move(gateway), false),
        verify};
}

// The matcher's service number and MAC reappear in the error text as "service 0x4 from
// 28:63:36:a1:b2:c3". The same error is scripted for Gets as well, so preflight messages in the
// table also say 0x4.
ProfinetDCPOperationError routerTimeout() {
    return ProfinetDCPFrameRouterError::requestTimedOut(
        ProfinetDCPResponseMatcher(7, targetMAC, 4));
}

/// Runs one job to its end on a fresh io_context.
ProfinetConfigurationResult run(const ProfinetConfigurationRequest& request,
                                const std::shared_ptr<ScriptedTransport>& script,
                                double timeout = 5.0, uint64_t delay = 0) {
    // The coroutine hands its outcome back through this variable, captured by reference, so it has
    // to outlive runAsync. The timeout is in seconds and the delay between read-backs in
    // nanoseconds.
    ProfinetConfigurationResult result;
    runAsync([&]() -> asio::awaitable<void> {
        auto transport = script->transport();
        result = co_await executor::perform(request, timeout, delay, std::move(transport));
    });
    return result;
}

// One row of the status table: the request, the scripted answers, and what the result and the
// transport's log must show afterwards.
struct StatusCase {
    const char* name;
    ProfinetConfigurationRequest request;
    // Used up in order: the first Get answers the preflight and the rest answer the read-backs. A
    // request without verification needs none.
    std::vector<ScriptedTransport::Step> gets;
    std::vector<ScriptedTransport::Step> sets;
    Status status;
    std::string message;
    // The transport's log joined by commas, in call order. An empty string means that the job
    // ended before it touched the transport.
    std::string operations;
    // Set when the preflight read the device, even if the Set then failed. Without verification
    // there is no preflight and so no earlier state.
    bool hasBefore;
    // Set when a read-back matched the request. Stale read-backs do not count, so an accepted but
    // unverified change leaves it empty.
    bool hasAfter;
    // The transaction id is reported once the Set was accepted; a Set that timed out or was
    // refused gives none.
    bool hasXID;
};

// The rows follow the order of the job: validation, preflight Get, Set, then up to three
// read-backs. A failure before the Set gives preflightFailed or timedOut, a failure of the Set
// gives rejected or timedOut, and after an accepted Set the outcome is verified or
// acceptedUnverified, whatever the read-backs do.
TEST(ProfinetConfigurationExecutor, StatusOfEveryStage) {
    using S = ScriptedTransport;
    const auto named = deviceWith("io-new");
    const auto oldName = deviceWith("io-old");
    // In "failed read-backs count as attempts" the old name answers the preflight, the router
    // timeout and the receive error use up two of the three read-backs, and the third shows the
    // new name, hence "get,setName,get,get,get" and verified. One more failure would have ended it
    // as acceptedUnverified. In the "throws" rows the third member of the step is true, which
    // makes the transport throw "transport broke"; the job must turn that into a result instead of
    // letting it escape.
    const StatusCase cases[] = {
        {"unparseable MAC",
         nameRequest("io-new", true, "28:63:36:a1:b2"),
         {},
         {},
         Status::preflightFailed,
         "Invalid DCP target MAC.",
         "",
         false,
         false,
         false},
        {"group MAC: a name is never written to every device at once",
         nameRequest("io-new", true, "01:0E:CF:00:00:00"),
         {},
         {},
         Status::preflightFailed,
         "Invalid DCP target MAC.",
         "",
         false,
         false,
         false},
        {"broadcast MAC",
         ipRequest("192.168.0.20", "0.0.0.0", false, "ff-ff-ff-ff-ff-ff"),
         {},
         {},
         Status::preflightFailed,
         "Invalid DCP target MAC.",
         "",
         false,
         false,
         false},
        {"bad MAC and bad name: the MAC is reported",
         nameRequest("Bad_Name", true, "xyz"),
         {},
         {},
         Status::preflightFailed,
         "Invalid DCP target MAC.",
         "",
         false,
         false,
         false},
        {"bad IPv4 address",
         ipRequest("0.0.0.0", "0.0.0.0", true),
         {},
         {},
         Status::preflightFailed,
         "Invalid DCP IP assignment data. IP address is not a valid IPv4 host address.",
         "",
         false,
         false,
         false},
        {"gateway outside the subnet",
         ipRequest("192.168.0.20", "10.0.0.1", false),
         {},
         {},
         Status::preflightFailed,
         "Invalid DCP IP assignment data. Gateway must be in the same subnet as the device.",
         "",
         false,
         false,
         false},
        {"bad station name",
         nameRequest("Bad_Name", true),
         {},
         {},
         Status::preflightFailed,
         "Invalid PROFINET device name. Use a valid lowercase PROFINET station name.",
         "",
         false,
         false,
         false},
        {"preflight times out at the router",
         nameRequest("io-new", true),
         {S::failure(routerTimeout())},
         {},
         Status::timedOut,
         "DCP preflight failed; nothing was written. Timed out waiting for DCP service 0x4 from "
         "28:63:36:a1:b2:c3.",
         "get",
         false,
         false,
         false},
        {"preflight times out in the Get",
         nameRequest("io-new", true),
         {S::failure(ProfinetDCPDiscoveryError::getTimedOut(targetMAC))},
         {},
         Status::timedOut,
         "DCP preflight failed; nothing was written. No PROFINET DCP Get response was received "
         "from 28:63:36:a1:b2:c3.",
         "get",
         false,
         false,
         false},
        {"preflight fails otherwise",
         nameRequest("io-new", true),
         {S::failure(ProfinetDCPDiscoveryError::interfaceUnavailable("pn0"))},
         {},
         Status::preflightFailed,
         "DCP preflight failed; nothing was written. Interface pn0 is not available for "
         "PROFINET DCP discovery.",
         "get",
         false,
         false,
         false},
        {"preflight throws",
         nameRequest("io-new", true),
         {{{}, {}, true, {}}},
         {},
         Status::preflightFailed,
         "DCP preflight failed; nothing was written. transport broke",
         "get",
         false,
         false,
         false},
        {"Set times out",
         nameRequest("io-new", true),
         {S::answer(oldName)},
         {S::failure(routerTimeout())},
         Status::timedOut,
         "Timed out waiting for DCP service 0x4 from 28:63:36:a1:b2:c3.",
         "get,setName",
         true,
         false,
         false},
        {"Set times out in the operation",
         ipRequest("192.168.0.20", "0.0.0.0", false),
         {},
         {S::failure(ProfinetDCPDiscoveryError::setIPTimedOut(targetMAC))},
         Status::timedOut,
         "No PROFINET DCP Set-IP response was received from 28:63:36:a1:b2:c3.",
         "setIP",
         false,
         false,
         false},
        {"Set refused",
         nameRequest("io-new", false),
         {},
         {S::failure(ProfinetDCPDiscoveryError::setNameRejected("Block error 6."))},
         Status::rejected,
         "PROFINET DCP Set-Name was rejected. Block error 6.",
         "setName",
         false,
         false,
         false},
        {"Set throws",
         ipRequest("192.168.0.20", "0.0.0.0", false),
         {},
         {{{}, {}, true, {}}},
         Status::rejected,
         "transport broke",
         "setIP",
         false,
         false,
         false},
        {"Set without verification",
         nameRequest("io-new", false),
         {},
         {S::accepted()},
         Status::acceptedUnverified,
         "DCP Set-Name accepted. DCP Set was sent directly; no DCP Info readback was requested.",
         "setName",
         false,
         false,
         true},
        {"first read-back shows the name",
         nameRequest("io-new", true),
         {S::answer(oldName), S::answer(named)},
         {S::accepted()},
         Status::verified,
         "DCP Set-Name accepted. The new value was read back and verified.",
         "get,setName,get",
         true,
         true,
         true},
        {"upper-case name read back in lower case",
         nameRequest("IO-New", true),
         {S::answer(oldName), S::answer(named)},
         {S::accepted()},
         Status::verified,
         "DCP Set-Name accepted. The new value was read back and verified.",
         "get,setName,get",
         true,
         true,
         true},
        {"failed read-backs count as attempts",
         nameRequest("io-new", true),
         {S::answer(oldName), S::failure(routerTimeout()),
          S::failure(ProfinetDCPDiscoveryError::receiveFailed("bad")), S::answer(named)},
         {S::accepted()},
         Status::verified,
         "DCP Set-Name accepted. The new value was read back and verified.",
         "get,setName,get,get,get",
         true,
         true,
         true},
        {"three stale read-backs",
         nameRequest("io-new", true),
         {S::answer(oldName), S::answer(oldName), S::answer(oldName), S::answer(oldName)},
         {S::accepted()},
         Status::acceptedUnverified,
         "DCP Set-Name accepted. The device accepted the request, but the new value could not "
         "be read back.",
         "get,setName,get,get,get",
         true,
         false,
         true},
        {"IPv4 read back",
         ipRequest("192.168.0.20", "192.168.0.1", true),
         {S::answer(deviceWith({})),
          S::answer(deviceWith({}, "192.168.0.20", "255.255.255.0", "192.168.0.1"))},
         {S::accepted()},
         Status::verified,
         "DCP Set-IP accepted. The new value was read back and verified.",
         "get,setIP,get",
         true,
         true,
         true},
        {"absent gateway never matches 0.0.0.0",
         ipRequest("192.168.0.20", "0.0.0.0", true),
         {S::answer(deviceWith({})), S::answer(deviceWith({}, "192.168.0.20", "255.255.255.0")),
          S::answer(deviceWith({}, "192.168.0.20", "255.255.255.0")),
          S::answer(deviceWith({}, "192.168.0.20", "255.255.255.0"))},
         {S::accepted()},
         Status::acceptedUnverified,
         "DCP Set-IP accepted. The device accepted the request, but the new value could not be "
         "read back.",
         "get,setIP,get,get,get",
         true,
         false,
         true},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A fresh script for each row, so that neither leftover steps nor the call log leak into
        // the next one.
        auto script = std::make_shared<ScriptedTransport>();
        // The steps are copied, not moved: the row's own list is read again below to find the
        // device expected in the result.
        script->gets.assign(testCase.gets.begin(), testCase.gets.end());
        script->sets.assign(testCase.sets.begin(), testCase.sets.end());
        const auto result = run(testCase.request, script);
        EXPECT_EQ(result.status, testCase.status);
        EXPECT_EQ(result.message, testCase.message);
        // The log also shows what did not happen. In a row that fails in the preflight it holds no
        // Set, which backs the message that nothing was written.
        EXPECT_EQ(script->operations(), testCase.operations);
        EXPECT_EQ(result.before.has_value(), testCase.hasBefore);
        EXPECT_EQ(result.after.has_value(), testCase.hasAfter);
        // Compared with the id the script handed out, so a made-up or stale id fails as well as a
        // missing one.
        EXPECT_EQ(result.xid,
                  testCase.hasXID ? std::optional<uint32_t>(script->setXID) : std::nullopt);
        // Equal times are allowed, since a scripted job can finish within one tick of the clock.
        EXPECT_LE(result.startedAt, result.finishedAt);
        // An accepted Set counts as success even when the new value could not be read back;
        // callers that need proof must look at the status.
        EXPECT_EQ(result.isSuccess(), testCase.status == Status::verified ||
                                          testCase.status == Status::acceptedUnverified);
        if (testCase.hasAfter) {
            // Read-backs stop at the first match, so in these rows the last scripted Get is the
            // one that matched. In the IPv4 row both names are empty and the comparison still
            // holds.
            EXPECT_EQ(result.after->dcpDeviceName, testCase.gets.back().device->dcpDeviceName);
        }
    }
}

TEST(ProfinetConfigurationExecutor, MACIsUsedInCanonicalFormEverywhere) {
    auto script = std::make_shared<ScriptedTransport>();
    script->gets = {ScriptedTransport::answer(deviceWith("io-old")),
                    ScriptedTransport::answer(deviceWith("io-new"))};
    script->sets = {ScriptedTransport::accepted()};
    // Surrounding blanks, dashes and upper case at once: the job has to clean up all three before
    // it uses the address.
    auto request = nameRequest("io-new", true, " 28-63-36-A1-B2-C3 ");
    // Set to a value here so that a call which drops the VLAN is noticed; the helpers leave it
    // empty.
    request.vlanID = 100;
    const auto result = run(request, script);
    EXPECT_EQ(result.status, Status::verified);
    EXPECT_EQ(result.request.targetMAC, targetMAC);
    // With the address replaced by its canonical form, comparing the whole request shows that the
    // job changed nothing else in it.
    request.targetMAC = targetMAC;
    EXPECT_EQ(result.request, request);
    // Preflight, Set and one read-back. The assertion also guards the indexing below, where
    // calls[1] is the Set.
    ASSERT_EQ(script->calls.size(), 3U);
    for (const auto& call : script->calls) {
        EXPECT_EQ(call.targetMAC, targetMAC);
        EXPECT_EQ(call.interfaceName, "pn0");
        EXPECT_EQ(call.vlanID, 100);
    }
    // The Set carries the name as given (the Set-Name operation normalises it) and the preflight's
    // name as the current one.
    EXPECT_EQ(script->calls[1].value, "io-new");
    EXPECT_EQ(script->calls[1].currentName, "io-old");
    EXPECT_TRUE(script->calls[1].storePermanent);

    // An unparseable MAC leaves the request as it was.
    auto unparsed = std::make_shared<ScriptedTransport>();
    // Five octets instead of six. The text comes back with its upper case intact, so a caller can
    // show what was typed, and no call is made.
    const auto rejected = run(nameRequest("io-new", true, "28:63:36:A1:B2"), unparsed);
    EXPECT_EQ(rejected.request.targetMAC, "28:63:36:A1:B2");
    EXPECT_TRUE(unparsed->calls.empty());
}

TEST(ProfinetConfigurationExecutor, SetCarriesTheChangeAndAnEmptyCurrentNameWithoutOne) {
    auto script = std::make_shared<ScriptedTransport>();
    // The preflight succeeds but the device reports no name, so the job has no current name to
    // pass on and must hand over an empty string.
    script->gets = {ScriptedTransport::answer(deviceWith({}))};
    // A Set that times out ends the job at once, so no read-back has to be scripted.
    script->sets = {ScriptedTransport::failure(routerTimeout())};
    run(nameRequest("io-new", true), script);
    ASSERT_EQ(script->operations(), "get,setName");
    EXPECT_EQ(script->calls[1].currentName, "");

    // The second half leaves out verification: no Get is scripted, and the Set has to be the first
    // and sole call.
    auto address = std::make_shared<ScriptedTransport>();
    address->sets = {ScriptedTransport::accepted()};
    const auto result = run(ipRequest("192.168.0.20", "192.168.0.1", false), address);
    EXPECT_EQ(result.status, Status::acceptedUnverified);
    ASSERT_EQ(address->operations(), "setIP");
    // The script records an IPv4 change as address, mask and gateway joined by slashes, so a
    // swapped pair would show up here.
    EXPECT_EQ(address->calls[0].value, "192.168.0.20/255.255.255.0/192.168.0.1");
    EXPECT_FALSE(address->calls[0].storePermanent);
    EXPECT_FALSE(result.before);
    EXPECT_FALSE(result.after);
}

// The preflight and the Set get the full timeout, while a read-back gets the smaller of the
// timeout and two seconds. This keeps a silent device from holding up a job whose Set was already
// accepted.
TEST(ProfinetConfigurationExecutor, ReadBacksWaitAtMostTwoSecondsOrTheTimeout) {
    // The expected lists are in call order: preflight, Set, three read-backs. With 5.0 the
    // read-backs drop to 2.0; with 1.0 they stay at 1.0, because the cap must not lengthen a short
    // timeout; 2.0 is the boundary.
    const std::pair<double, std::vector<double>> cases[] = {
        {1.0, {1.0, 1.0, 1.0, 1.0, 1.0}},
        {5.0, {5.0, 5.0, 2.0, 2.0, 2.0}},
        {2.0, {2.0, 2.0, 2.0, 2.0, 2.0}},
    };
    for (const auto& [timeout, expected] : cases) {
        auto script = std::make_shared<ScriptedTransport>();
        // One answer for the preflight and three stale ones, so the job uses up its read-backs and
        // all five calls are recorded.
        script->gets.assign(4, ScriptedTransport::answer(deviceWith("io-old")));
        script->sets = {ScriptedTransport::accepted()};
        run(nameRequest("io-new", true), script, timeout);
        std::vector<double> timeouts;
        for (const auto& call : script->calls) {
            timeouts.push_back(call.timeout);
        }
        // Comparing doubles exactly is fine here, as 1, 2 and 5 have exact binary forms.
        EXPECT_EQ(timeouts, expected) << timeout;
    }
}

TEST(ProfinetConfigurationExecutor, ReadBacksFollowTheDelay) {
    // Zero covers the path without a wait; 40 ms is long enough to measure and short enough for a
    // unit test.
    for (const auto delay : {0ms, 40ms}) {
        auto script = std::make_shared<ScriptedTransport>();
        script->gets.assign(4, ScriptedTransport::answer(deviceWith("io-old")));
        script->sets = {ScriptedTransport::accepted()};
        // Taken before the job starts, so the total measured below includes the preflight and the
        // Set. That can only lengthen it and does not weaken the lower bound.
        const auto setAt = std::chrono::steady_clock::now();
        // The delay is converted to nanoseconds: 40 ms becomes 40,000,000.
        const auto result = run(nameRequest("io-new", true), script, 5.0,
                                static_cast<uint64_t>(std::chrono::nanoseconds(delay).count()));
        EXPECT_EQ(result.status, Status::acceptedUnverified);
        ASSERT_EQ(script->operations(), "get,setName,get,get,get");
        // Timers never end early, so the gaps are at least the delay; the first read-back
        // follows the Set without one.
        EXPECT_GE(script->calls[3].at - script->calls[2].at, delay);
        EXPECT_GE(script->calls[4].at - script->calls[3].at, delay);
        // Three read-backs have two gaps between them, so 40 ms of delay means at least 80 ms in
        // total. There is no upper bound, because a busy machine may take longer.
        EXPECT_GE(std::chrono::steady_clock::now() - setAt, 2 * delay);
    }
}

// Once the Set was accepted a cancellation cannot undo it, so the job must still report the
// acceptance and its id instead of an error or a plain cancellation.
TEST(ProfinetConfigurationExecutor, CancellationDuringTheWaitEndsUnverifiedAtOnce) {
    auto script = std::make_shared<ScriptedTransport>();
    script->gets.assign(4, ScriptedTransport::answer(deviceWith("io-old")));
    script->sets = {ScriptedTransport::accepted()};
    // Stays empty until the job completes, which lets the test tell a job that is still waiting
    // from one that has ended.
    std::optional<ProfinetConfigurationResult> result;
    runAsync(
        [&]() -> asio::awaitable<void> {
            auto executorHandle = co_await asio::this_coro::executor;
            asio::cancellation_signal cancel;
            // Spawned as separate work, not awaited, so that this coroutine stays free to send the
            // cancellation. The delay is 60 seconds, far beyond the 2000ms given to runAsync, so
            // the test cannot pass by simply waiting it out.
            asio::co_spawn(
                executorHandle,
                executor::perform(nameRequest("io-new", true), 5.0, 60'000'000'000ULL,
                                  script->transport()),
                asio::bind_cancellation_slot(
                    cancel.slot(), [&](std::exception_ptr, ProfinetConfigurationResult done) {
                        result = std::move(done);
                    }));
            // Gives the job time to get through the preflight, the Set and the first stale
            // read-back. The empty result afterwards shows that it is sitting in the delay before
            // the second one.
            asio::steady_timer timer(executorHandle, 50ms);
            co_await timer.async_wait(asio::use_awaitable);
            EXPECT_FALSE(result);
            cancel.emit(asio::cancellation_type::terminal);
            // The completion handler runs on the loop, so this coroutine has to yield before the
            // result can be there. The signal also lives in this frame and must not go away while
            // the job still uses its slot.
            timer.expires_after(20ms);
            co_await timer.async_wait(asio::use_awaitable);
        },
        1, 2000ms);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, Status::acceptedUnverified);
    EXPECT_EQ(result->message, "DCP Set-Name accepted. The device accepted the request, but the "
                               "new value could not be read back.");
    EXPECT_EQ(result->xid, script->setXID);
    // One read-back came before the wait, and the cancellation must not let the remaining two go
    // out.
    EXPECT_EQ(script->operations(), "get,setName,get");
}

TEST(ProfinetConfigurationExecutor, CancellationBeforeTheSetWritesNothing) {
    // Cancelled before the job begins (its caller goes on after a cancellation), while the
    // preflight waits, as its answer arrives, or once the job waits for the Set's answer. Up to
    // the Set nothing was written; how the preflight ended says the rest: a preflight Get that
    // ended on the cancellation failed, one that read the device leaves it as `before`, and
    // without a preflight only the cancellation is left to report.
    enum class CancelWhen {
        // The job's coroutine is parked on a timer and calls the executor after the cancellation
        // has already arrived.
        beforeTheJob,
        whileThePreflightWaits,
        // The signal is raised inside the transport's answer, so the Get still delivers its device
        // although the job is cancelled by then.
        asThePreflightAnswers,
        whileTheSetWaits
    };
    struct Case {
        const char* name;
        CancelWhen when;
        bool verify;
        Status status;
        const char* message;
        const char* operations;
        // Whether the device read by the preflight must survive in the result; true in the two
        // rows where the Get delivered its answer.
        bool keepsBefore;
    };
    constexpr const char* cancelledBeforeTheSet =
        "The operation was cancelled; nothing was written.";
    // Without verification and with it, a cancellation before the job leaves the log empty: not
    // even the preflight Get goes out. In the last row the Set was already sent, so the message no
    // longer claims that nothing was written and the status is rejected.
    const Case cases[] = {
        {"before the job, without verification", CancelWhen::beforeTheJob, false,
         Status::preflightFailed, cancelledBeforeTheSet, "", false},
        {"before the job, with verification", CancelWhen::beforeTheJob, true,
         Status::preflightFailed, cancelledBeforeTheSet, "", false},
        {"while the preflight waits", CancelWhen::whileThePreflightWaits, true,
         Status::preflightFailed,
         "DCP preflight failed; nothing was written. The operation was cancelled.", "get", false},
        {"after the preflight, before the Set", CancelWhen::asThePreflightAnswers, true,
         Status::preflightFailed, cancelledBeforeTheSet, "get", true},
        {"while the Set's answer is awaited", CancelWhen::whileTheSetWaits, true, Status::rejected,
         "The operation was cancelled.", "get,setName", true},
    };
    for (const auto& each : cases) {
        auto script = std::make_shared<ScriptedTransport>();
        script->gets = {ScriptedTransport::answer(deviceWith("io-old"))};
        if (each.when == CancelWhen::whileThePreflightWaits) {
            // Keeps the Get pending, so the posted cancellation finds it waiting instead of
            // answered.
            script->gets.front().delay = std::chrono::hours(1);
        }
        // Only a cancellation ends this Set's wait.
        script->sets = {{{}, {}, false, std::chrono::hours(1)}};
        // Declared outside the coroutine, because the posted handlers and the job refer to it
        // after that coroutine has returned.
        asio::cancellation_signal cancel;
        std::optional<ProfinetConfigurationResult> result;
        runAsync([&]() -> asio::awaitable<void> {
            auto executorHandle = co_await asio::this_coro::executor;
            // The hook is stored in the script, which outlives this coroutine, so it keeps its own
            // copy of the executor.
            script->answering = [&, executorHandle](const ScriptedTransport::Call& call) {
                // The Set also reaches this hook; reacting to it would send a second cancellation.
                if (call.operation != "get") {
                    return;
                }
                if (each.when == CancelWhen::whileTheSetWaits) {
                    // Posting puts the cancellation behind the handler that is running now, so the
                    // job can take the Get's answer and send the Set first. Emitting right here
                    // would stop it before the Set, which is the case of the next branch.
                    asio::post(executorHandle,
                               [&cancel] { cancel.emit(asio::cancellation_type::terminal); });
                } else if (each.when == CancelWhen::asThePreflightAnswers) {
                    cancel.emit(asio::cancellation_type::terminal);
                }
            };
            auto job = [&]() -> asio::awaitable<void> {
                // As a caller that reports its cancelled work: asio would throw at its next
                // co_await instead of letting the job say what happened.
                co_await asio::this_coro::throw_if_cancelled(false);
                if (each.when == CancelWhen::beforeTheJob) {
                    // The hour is never waited out: the cancellation ends the timer. Since the job
                    // has turned off throwing, it then goes on to call the executor in an already
                    // cancelled state.
                    asio::steady_timer untilCancelled(executorHandle, std::chrono::hours(1));
                    asio::error_code ignored;
                    // An aborted wait reports an error, which would surface as an exception;
                    // redirecting it into a variable lets the coroutine continue.
                    co_await untilCancelled.async_wait(
                        asio::redirect_error(asio::use_awaitable, ignored));
                }
                result = co_await executor::perform(nameRequest("io-new", each.verify), 5.0, 0,
                                                    script->transport());
                // The hook holds the loop's executor: it must go before the loop does.
                script->answering = nullptr;
            };
            // The handler ignores an exception from the job, but one would still be noticed: the
            // result would stay empty and the assertion after the run would fail.
            asio::co_spawn(executorHandle, job,
                           asio::bind_cancellation_slot(cancel.slot(), [](std::exception_ptr) {}));
            if (each.when == CancelWhen::beforeTheJob ||
                each.when == CancelWhen::whileThePreflightWaits) {
                // Posted after the spawn, so that the job first gets as far as its timer or its
                // pending Get. The other two cases send the signal from the hook instead.
                asio::post(executorHandle,
                           [&cancel] { cancel.emit(asio::cancellation_type::terminal); });
            }
            // This coroutine ends while the job is still under way. The checks below rely on the
            // loop running until the job is done too.
            co_return;
        });
        ASSERT_TRUE(result) << each.name;
        EXPECT_EQ(result->status, each.status) << each.name;
        EXPECT_EQ(result->message, each.message) << each.name;
        EXPECT_EQ(script->operations(), each.operations) << each.name;
        // Compares the whole device, not just its presence, so a preflight answer that was altered
        // or only partly kept fails.
        EXPECT_EQ(result->before,
                  each.keepsBefore ? std::optional(deviceWith("io-old")) : std::nullopt)
            << each.name;
        EXPECT_FALSE(result->after) << each.name;
        // Empty in the last row too: the Set was sent, but without an answer there is no accepted
        // request to name.
        EXPECT_FALSE(result->xid) << each.name;
    }
}

// This distinction decides between timedOut and the other failure states in the table above. Both
// layers can report silence: the router with its own error, and an operation with one per kind of
// request.
TEST(ProfinetConfigurationExecutor, IsTimeoutOnlyForUnansweredRequests) {
    using Error = ProfinetDCPDiscoveryError;
    // The false rows hold errors where the device answered, the interface or router failed, or the
    // caller gave up. A cancellation is among them, which is why cancelled jobs end as
    // preflightFailed or rejected and not as timedOut.
    const std::pair<ProfinetDCPOperationError, bool> cases[] = {
        {routerTimeout(), true},
        {Error::getTimedOut(targetMAC), true},
        {Error::setIPTimedOut(targetMAC), true},
        {Error::setNameTimedOut(targetMAC), true},
        {Error::signalTimedOut(targetMAC), true},
        {Error::setNameRejected("x"), false},
        {Error::receiveFailed("x"), false},
        {Error::interfaceUnavailable("pn0"), false},
        {ProfinetDCPFrameRouterError::stopped(), false},
        {ProfinetDCPFrameRouterError::duplicateRequest(ProfinetDCPResponseMatcher(1, targetMAC, 3)),
         false},
        {runtime::Cancelled{}, false},
    };
    for (const auto& [error, expected] : cases) {
        EXPECT_EQ(executor::isTimeout(error), expected) << errorDescription(error);
    }
}

// An empty optional means that the change may be sent. Otherwise the text is the one a job reports
// as its message with preflightFailed, so the wording here and in the status table must stay the
// same.
TEST(ProfinetConfigurationExecutor, ValidateNamesTheProblem) {
    EXPECT_EQ(executor::validate(ProfinetConfigurationChange::name("plc-1.line-2", true)),
              std::nullopt);
    // Upper case passes although the error text asks for lower case; the status table shows such a
    // name verified against its lower-case form.
    EXPECT_EQ(executor::validate(ProfinetConfigurationChange::name("PLC-1", true)), std::nullopt);
    EXPECT_EQ(executor::validate(ProfinetConfigurationChange::name("-plc", true)),
              "Invalid PROFINET device name. Use a valid lowercase PROFINET station name.");
    // An empty name is refused like a malformed one, so a name change cannot be used to clear the
    // name.
    EXPECT_EQ(executor::validate(ProfinetConfigurationChange::name("", true)),
              "Invalid PROFINET device name. Use a valid lowercase PROFINET station name.");
    EXPECT_EQ(executor::validate(ProfinetConfigurationChange::ip("192.168.0.20", "255.255.255.0",
                                                                 "0.0.0.0", true)),
              std::nullopt);
    EXPECT_EQ(executor::validate(
                  ProfinetConfigurationChange::ip("192.168.0.20", "255.0.255.0", "0.0.0.0", true)),
              "Invalid DCP IP assignment data. Subnet mask must be a contiguous IPv4 network "
              "mask.");
}

} // namespace
} // namespace profinet
