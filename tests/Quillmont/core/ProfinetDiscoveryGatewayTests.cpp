/*
 * Checks the gateway that turns discovery requests into service commands, and the replies back
 * into results, errors and stream events. A scripted fake service answers on a Unix socket, and
 * the fixture runs it, the client and the gateway on one loop, so script and assertions never run
 * at the same time. Tests with a case table point the script at the current case before sending,
 * then compare what the gateway returns and which commands the service received. The stream tests
 * follow the start, the polling by sequence number and the end. The lifetime test gives the
 * service a loop and thread of its own, because there the client's loop must be destroyed while a
 * poll still waits.
 */
#include "VantorelKit/client/FakeVantorel.hpp"
#include "core/gateway/ProfinetServiceDiscoveryGateway.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// gtest's ASSERT macros return from the function, which a coroutine cannot.
#define CO_ASSERT_TRUE(condition)                                                                  \
    if (!(condition)) {                                                                            \
        ADD_FAILURE() << "expected true: " #condition;                                             \
        co_return;                                                                                 \
    }

namespace quillmont {
namespace {

using namespace std::chrono_literals;
using namespace profinet;
using profinet::testing::FakeVantorel;
using profinet::testing::FakeVantorelPeer;
using Event = ProfinetDiscoveryEvent;

/// What the scripted service does with one command: answer with a reply, stay silent, or drop
/// the connection.
struct Answer {
    enum class Action { reply, silence, disconnect, garbage };
    Action action = Action::reply;
    VantorelReply reply;

    static Answer with(VantorelReply reply) { return {Action::reply, std::move(reply)}; }
    // Carries a status and a text but none of the optional parts, so a case built with it shows
    // what the gateway makes of the status alone.
    static Answer status(VantorelReplyStatus status, std::string message = {}) {
        return with(VantorelReply::withStatus(status, std::move(message)));
    }
    static Answer silence() { return {Action::silence, {}}; }
    static Answer disconnect() { return {Action::disconnect, {}}; }
    /// A frame whose payload is no reply.
    static Answer garbage() { return {Action::garbage, {}}; }
};

// Says ok but holds no value. Tests add the part their command needs, or leave it out to see how
// the gateway handles an ok reply without its part.
VantorelReply ok() {
    return VantorelReply::withStatus(VantorelReplyStatus::ok, "ok");
}

// The date is the same for all events, so they differ in sequence and value alone.
VantorelEvent wireEvent(uint64_t sequence, VantorelEventValue value) {
    return {sequence, dateFromSecondsSince1970(1'800'000'000), std::move(value)};
}

// The other fields are fixed, so two calls with the same MAC give equal devices and a test can
// rebuild the expected one instead of keeping it.
ProfinetDCPDevice device(std::string mac) {
    ProfinetDCPDevice result;
    result.macAddress = std::move(mac);
    result.interfaceName = "eth1";
    result.deviceName = "plc-1";
    return result;
}

// Gives an equal request on each call, so a test can send one and build the expected command from
// another.
ProfinetDCPRefreshRequest options() {
    return ProfinetDCPRefreshRequest("eth1", false, {10}, {}, 256, ProfinetDCPScanDestination::both,
                                     true, true, false, true, true, 8);
}

// Returns a marker text for an event of another kind instead of failing itself, so the caller's
// comparison fails and prints which event came.
std::string receiveFailedText(const Event& event) {
    const auto* failed = event.as<Event::Failed>();
    if (failed == nullptr || failed->error.kind != ProfinetDCPDiscoveryError::Case::receiveFailed) {
        return "<not a receiveFailed event: " + std::string(event.caseName()) + ">";
    }
    return failed->error.payload;
}

/// Every test runs the gateway, its client and a scripted service on one io_context over a real
/// Unix socket in a fresh directory.
class DiscoveryGatewayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern holds the real directory name
        // only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "gateway-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        // This is just a path. Nothing listens there until startService, and a test that never
        // calls it sees a service that is not running.
        socketPath = (directory / "service.sock").string();
    }

    void TearDown() override { std::filesystem::remove_all(directory); }

    // The body is a lambda whose captures live in the lambda object, not in the coroutine frame.
    // Holding it here by value keeps them alive until the coroutine has finished.
    template <class Body> void run(Body body) {
        std::exception_ptr failure;
        bool done = false;
        asio::co_spawn(context, body(), [&](std::exception_ptr error) {
            failure = error;
            done = true;
        });
        // run_one blocks until one handler has run and returns 0 when the loop has no work left,
        // so a body that waits for nothing pending ends the loop instead of hanging the test.
        while (!done && context.run_one() > 0) {
        }
        // Polling tasks of streams the body dropped end once the service is gone; let them.
        context.run_for(5s);
        // An exception of the body is kept until the leftover work has run and is thrown on here,
        // where gtest reports it for the running test.
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

    /// A service answering each command with `script`; the gateway's client gives changes
    /// 200 ms, so that an unanswered one is found out quickly, and everything else 30 s.
    void startService(std::function<Answer(const VantorelCommand&)> script) {
        // The service starts to exist with this call. Requests sent before it meet a path without
        // a listener.
        service.emplace(context, socketPath);
        service->onCommand = [script =
                                  std::move(script)](const std::shared_ptr<FakeVantorelPeer>& peer,
                                                     uint64_t id, const VantorelCommand& command) {
            // The script is asked when the command arrives, so it answers for the case that is
            // current at that moment.
            auto answer = script(command);
            switch (answer.action) {
            case Answer::Action::reply:
                peer->reply(id, answer.reply);
                break;
            // The connection stays open, so the client's own time limit decides when the request
            // fails.
            case Answer::Action::silence:
                break;
            case Answer::Action::disconnect:
                peer->close();
                break;
            case Answer::Action::garbage:
                // The text goes out under the command's id, so the client can match it to the
                // waiting request and reports an unreadable answer instead of running into its
                // time limit.
                peer->sendText(id, "garbage");
                break;
            }
        };
    }

    // With the default empty list the gateway has to ask the service for adapters. A non-empty
    // list is returned as it is.
    std::shared_ptr<ProfinetServiceDiscoveryGateway>
    makeGateway(std::vector<ProfinetDCPNetworkInterface> local = {}) {
        auto client = std::make_shared<VantorelClient>(
            context.get_executor(), socketPath,
            [](const VantorelCommand& command) -> VantorelRequestTimeouts::Duration {
                return command.changesState() ? VantorelRequestTimeouts::Duration(200ms)
                                              : VantorelRequestTimeouts::Duration(30s);
            });
        // The adapter list is captured by value, so it outlives this function and is the same on
        // each call.
        return std::make_shared<ProfinetServiceDiscoveryGateway>(
            context.get_executor(), std::move(client), [local] { return local; });
    }

    // Suspends the calling coroutine and not the thread, so the service, the client and the
    // polling tasks go on working on the same loop meanwhile.
    asio::awaitable<void> sleep(std::chrono::milliseconds duration) {
        asio::steady_timer timer(context, duration);
        co_await timer.async_wait(asio::use_awaitable);
    }

    /// Waits (bounded) until the service has received `count` commands.
    asio::awaitable<bool> commandsReceived(std::size_t count) {
        // 500 attempts with 10 ms between them give the service about 5 s. The count includes the
        // start command, so waiting for the second poll after a start means waiting for 3.
        for (int attempt = 0; attempt < 500; ++attempt) {
            if (service->received.size() >= count) {
                co_return true;
            }
            co_await sleep(10ms);
        }
        co_return false;
    }

    /// Every event of `stream` up to its end (bounded by the test's own script).
    static asio::awaitable<std::vector<Event>> drain(ProfinetDiscoveryEventStream& stream) {
        // The stream is held by reference and must outlive this coroutine. Callers keep it in a
        // local variable and await the result at once.
        std::vector<Event> events;
        while (auto event = co_await stream.next()) {
            events.push_back(std::move(*event));
        }
        co_return events;
    }

    // For tests where the order of the commands matters and their contents do not.
    std::vector<VantorelCommandKind> receivedKinds() const {
        std::vector<VantorelCommandKind> kinds;
        for (const auto& command : service->received) {
            kinds.push_back(command.kind());
        }
        return kinds;
    }

    // Leaves out starts and refreshes, so the list shows just how the polling position moved.
    std::vector<uint64_t> pollSequences() const {
        std::vector<uint64_t> sequences;
        for (const auto& command : service->received) {
            if (const auto* poll = command.as<VantorelCommand::PollEvents>()) {
                sequences.push_back(poll->afterSequence);
            }
        }
        return sequences;
    }

    // Declared before the service because members are destroyed in reverse order: the service has
    // to go while the loop it uses still exists.
    asio::io_context context;
    std::filesystem::path directory;
    std::string socketPath;
    // Empty until startService, because some tests need a path on which nobody listens.
    std::optional<FakeVantorel> service;
};

// --- Requests and their replies ----------------------------------------------------------------

TEST_F(DiscoveryGatewayTest, GetAndSignalTurnEveryStatusButOkIntoTheServiceMessage) {
    // One answer serves both getDevice and signal, so each row checks that the two treat it alike.
    struct Case {
        const char* name;
        Answer answer;
        /// Empty: a result is expected.
        std::optional<GatewayError> error;
        uint32_t xid = 0;
    };
    // The reply holds a device part and a signal part at once. Each request reads its own, and the
    // script need not look at the command.
    auto withDevice = [](std::optional<uint32_t> xid) {
        auto reply = ok();
        // The device writes its MAC with hyphens and the requests use colons, so the results show
        // which of the two forms was taken.
        reply.device = device("00-11-22-33-44-55");
        reply.xid = xid;
        reply.signal = ProfinetNetworkSignalReply{true, std::nullopt};
        reply.message = "read";
        return reply;
    };
    auto refusedSignal = VantorelReply::withStatus(VantorelReplyStatus::failed,
                                                   "The device refused the signal request.");
    // A refused reply may still carry its part. The signal block and the XID 44 are here to show
    // that the status decides: the expected outcome is the service's text and no result.
    refusedSignal.signal = ProfinetNetworkSignalReply{false, 3};
    refusedSignal.xid = 44;
    const std::vector<Case> cases = {
        {"ok with xid", Answer::with(withDevice(7)), std::nullopt, 7},
        {"ok without xid", Answer::with(withDevice(std::nullopt)), std::nullopt, 0},
        {"failed", Answer::with(refusedSignal),
         GatewayError::service("The device refused the signal request."), 0},
        {"invalidRequest", Answer::status(VantorelReplyStatus::invalidRequest, "Bad MAC."),
         GatewayError::service("Bad MAC."), 0},
        {"unavailable", Answer::status(VantorelReplyStatus::unavailable, "No adapter eth1."),
         GatewayError::service("No adapter eth1."), 0},
        {"ok without part", Answer::with(ok()), GatewayError::missingReplyValue(), 0},
    };
    run([&]() -> asio::awaitable<void> {
        // The script reads this pointer whenever a command arrives. It is set before the requests
        // of each case, and as all of it runs on one loop no lock is needed.
        const Case* current = nullptr;
        startService([&](const VantorelCommand&) { return current->answer; });
        auto gateway = makeGateway();
        for (const auto& testCase : cases) {
            SCOPED_TRACE(testCase.name);
            current = &testCase;
            // Named first: GCC 12 destroys an aggregate written inside a co_await twice.
            ProfinetDCPGetRequest getRequest{"eth1", "00:11:22:33:44:55", 5};
            ProfinetDCPSignalRequest signalRequest{"eth1", "00:11:22:33:44:55", 5};
            // Both requests go out one after the other under the same case, so each case adds two
            // commands to the service's list.
            const auto get = co_await gateway->getDevice(getRequest);
            const auto signal = co_await gateway->signal(signalRequest);
            if (testCase.error) {
                // Checked before the errors are read, since error() may be used only on a result
                // that holds one.
                CO_ASSERT_TRUE(!get && !signal);
                EXPECT_EQ(get.error(), *testCase.error);
                EXPECT_EQ(signal.error(), *testCase.error);
                continue;
            }
            CO_ASSERT_TRUE(get && signal);
            // The request's own form of the MAC, not the device's.
            EXPECT_EQ(get->targetMAC, "00:11:22:33:44:55");
            EXPECT_EQ(get->interfaceName, "eth1");
            // The reply's XID is passed on, as with 7, and a reply without one gives 0 and not an
            // error.
            EXPECT_EQ(get->xid, testCase.xid);
            EXPECT_EQ(get->device, device("00-11-22-33-44-55"));
            EXPECT_EQ(get->message, "read");
            EXPECT_EQ(signal->targetMAC, "00:11:22:33:44:55");
            EXPECT_EQ(signal->xid, testCase.xid);
            EXPECT_TRUE(signal->success);
            EXPECT_EQ(signal->blockError, std::nullopt);
        }
        // The commands carry the request's adapter, MAC and VLAN.
        const ProfinetNetworkTargetCommand target{"eth1", "00:11:22:33:44:55", 5};
        // Within a case getDevice comes before signal, so entries 0 and 1 are the pair sent for
        // the first case.
        EXPECT_EQ(service->received.at(0), VantorelCommand::getDevice(target));
        EXPECT_EQ(service->received.at(1), VantorelCommand::signal(target));
        // The script refers to variables of this coroutine, which vanish when it ends, while run
        // still works off the loop for up to 5 s. Stopping the service first keeps a late command
        // from reaching the script.
        service->stop();
    });
}

TEST_F(DiscoveryGatewayTest, RefreshAndHostIPv4ChangeTurnEveryStatusButOkIntoTheServiceMessage) {
    // The reply part expected back unchanged from the host change. The refresh gets the same reply
    // and has no use for the part.
    ProfinetNetworkInterfaceIPv4Reply changed;
    changed.changed = true;
    changed.interface.name = "eth1";
    auto changedReply = ok();
    changedReply.interfaceConfiguration = changed;
    struct Case {
        const char* name;
        Answer answer;
        std::optional<GatewayError> refreshError;
        std::optional<GatewayError> changeError;
    };
    // The second row is where the two requests differ: a refresh returns no value, so a bare ok is
    // a success, while the host change needs its part and reports missingReplyValue.
    const std::vector<Case> cases = {
        {"ok", Answer::with(changedReply), std::nullopt, std::nullopt},
        {"ok without part", Answer::with(ok()), std::nullopt, GatewayError::missingReplyValue()},
        {"failed", Answer::status(VantorelReplyStatus::failed, "nmcli failed."),
         GatewayError::service("nmcli failed."), GatewayError::service("nmcli failed.")},
        {"invalidRequest",
         Answer::status(VantorelReplyStatus::invalidRequest,
                        "No monitoring session is active for this client."),
         GatewayError::service("No monitoring session is active for this client."),
         GatewayError::service("No monitoring session is active for this client.")},
    };
    ProfinetNetworkInterfaceIPv4Command command;
    command.interfaceName = "eth1";
    command.mode = ProfinetNetworkInterfaceIPv4Mode::staticIPv4;
    command.ipAddress = "192.168.0.10";
    command.subnetMask = "255.255.255.0";
    run([&]() -> asio::awaitable<void> {
        const Case* current = nullptr;
        startService([&](const VantorelCommand&) { return current->answer; });
        auto gateway = makeGateway();
        for (const auto& testCase : cases) {
            SCOPED_TRACE(testCase.name);
            current = &testCase;
            const auto refreshed = co_await gateway->refresh(options());
            const auto change = co_await gateway->configureInterfaceIPv4(command);
            // Success becomes an empty optional and failure the error itself, so one comparison
            // covers both and prints the error when a success was expected.
            EXPECT_EQ(refreshed ? std::nullopt : std::optional(refreshed.error()),
                      testCase.refreshError);
            EXPECT_EQ(change ? std::nullopt : std::optional(change.error()), testCase.changeError);
            if (change) {
                EXPECT_EQ(*change, changed);
            }
        }
        // The refresh is sent before the host change, so these two entries belong to the first
        // case.
        EXPECT_EQ(service->received.at(0),
                  VantorelCommand::refresh(ProfinetNetworkRefreshCommand::fromRequest(options())));
        EXPECT_EQ(service->received.at(1), VantorelCommand::configureInterfaceIPv4(command));
        service->stop();
    });
}

// Here the command has reached the service, so the device may already have been written. The
// gateway therefore has to return a client error and not a preflightFailed result, which is what a
// command that was never sent gives.
TEST_F(DiscoveryGatewayTest, AChangeWithoutAReadableAnswerIsAnErrorNotANothingWrittenResult) {
    using ClientKind = VantorelClientError::Kind;
    struct Case {
        const char* name;
        Answer answer;
        ClientKind kind;
    };
    // The silent case ends through the client's limit of 200 ms for changes. Silence and a lost
    // connection both leave open whether the change was made and share one kind; an answer that
    // came but cannot be read has its own.
    const std::vector<Case> cases = {
        {"no answer in time", Answer::silence(), ClientKind::outcomeUnknown},
        {"connection lost", Answer::disconnect(), ClientKind::outcomeUnknown},
        {"unreadable answer", Answer::garbage(), ClientKind::invalidReply},
    };
    ProfinetConfigurationRequest request;
    request.interfaceName = "eth1";
    request.targetMAC = "00:11:22:33:44:55";
    request.change = ProfinetConfigurationChange::name("plc-2", true);
    ProfinetNetworkInterfaceIPv4Command hostChange;
    // The host change goes through the same three answers, because a lost reply leaves its outcome
    // just as open as that of a device change.
    hostChange.interfaceName = "eth1";
    hostChange.mode = ProfinetNetworkInterfaceIPv4Mode::dhcp;
    run([&]() -> asio::awaitable<void> {
        const Case* current = nullptr;
        startService([&](const VantorelCommand&) { return current->answer; });
        auto gateway = makeGateway();
        for (const auto& testCase : cases) {
            SCOPED_TRACE(testCase.name);
            current = &testCase;
            // All cases share one gateway. The garbage case follows the one that drops the
            // connection, so its invalidReply also shows that the client connects again after a
            // loss.
            const auto configured = co_await gateway->configure(request);
            CO_ASSERT_TRUE(!configured);
            EXPECT_EQ(configured.error().kind, GatewayError::Kind::client);
            // The client's error kind must come through unchanged, since isOutcomeUnknown tells
            // outcomeUnknown apart from the other kinds by it.
            EXPECT_EQ(configured.error().clientError.kind, testCase.kind);
            const auto changed = co_await gateway->configureInterfaceIPv4(hostChange);
            CO_ASSERT_TRUE(!changed);
            EXPECT_EQ(changed.error().kind, GatewayError::Kind::client);
            EXPECT_EQ(changed.error().clientError.kind, testCase.kind);
        }
        service->stop();
    });
}

TEST_F(DiscoveryGatewayTest, TheUnknownOutcomeSaysTheChangeMayHaveBeenApplied) {
    // The payload is empty, so the whole text expected below comes from the error kind.
    GatewayError error = GatewayError::client({VantorelClientError::Kind::outcomeUnknown, {}});
    EXPECT_TRUE(error.isOutcomeUnknown());
    EXPECT_EQ(error.localizedDescription(),
              "The Vantorel did not answer in time; the change may already have been applied. "
              "Read the current settings again.");
    // A timedOut error is not an unknown outcome, although both stand for a missing answer.
    // Callers that ask the user to read the settings again must test isOutcomeUnknown.
    EXPECT_FALSE(
        GatewayError::client({VantorelClientError::Kind::timedOut, {}}).isOutcomeUnknown());
    // A message from the service is shown as it is, without any text around it.
    EXPECT_EQ(GatewayError::service("Adapter eth1 is down.").localizedDescription(),
              "Adapter eth1 is down.");
}

// Unlike the other requests, configure looks at the job in the reply and not at the reply's
// status. A failed reply with a readable job is a result with that job's status, not an error.
TEST_F(DiscoveryGatewayTest, ConfigureTakesTheJobResultWhateverTheStatus) {
    const auto before = device("00:11:22:33:44:55");
    // The two devices differ in the IP address alone, which is enough to notice if before and
    // after were swapped.
    auto after = before;
    after.ipAddress = "192.168.0.20";
    // The reply says "service text" and the job "job message", so the result shows which of the
    // two the gateway used.
    auto withJob = [&](VantorelReplyStatus status, std::string jobStatus) {
        auto reply = VantorelReply::withStatus(status, "service text");
        reply.configuration = ProfinetNetworkConfigurationReply{std::move(jobStatus), before, after,
                                                                0x1234, "job message"};
        return Answer::with(reply);
    };
    // The gateway's own text for a reply without a job it can read. It replaces the service's
    // message, as the "Bad name." case shows.
    const std::string incomplete = "Die Antwort des PROFINET-Netzwerkdienstes ist unvollständig.";
    // A job the service could not start for its load: its reason, not an incomplete answer.
    const std::string busyText = "The service is busy with other clients' device commands; this "
                                 "command was not started.";
    auto busy = VantorelReply::withStatus(VantorelReplyStatus::failed, busyText);
    // This job has a known status but no devices and no XID. It is read like any other job, so its
    // own message must reach the result and the missing parts must stay empty.
    busy.configuration = ProfinetNetworkConfigurationReply{"preflightFailed", std::nullopt,
                                                           std::nullopt, std::nullopt, busyText};
    struct Case {
        const char* name;
        Answer answer;
        ProfinetConfigurationStatus status;
        /// Empty: the job's message, devices and XID; otherwise this message alone.
        std::optional<std::string> localMessage;
    };
    // Job statuses are compared by exact spelling. "Verified" with a capital letter is unknown, so
    // the result is preflightFailed with the incomplete text, and the devices and the XID that
    // came with the job are dropped.
    const std::vector<Case> cases = {
        {"verified", withJob(VantorelReplyStatus::ok, "verified"),
         ProfinetConfigurationStatus::verified, std::nullopt},
        {"failed and rejected", withJob(VantorelReplyStatus::failed, "rejected"),
         ProfinetConfigurationStatus::rejected, std::nullopt},
        {"failed and timed out", withJob(VantorelReplyStatus::failed, "timedOut"),
         ProfinetConfigurationStatus::timedOut, std::nullopt},
        {"ok and unknown job status", withJob(VantorelReplyStatus::ok, "Verified"),
         ProfinetConfigurationStatus::preflightFailed, incomplete},
        {"refused without job", Answer::status(VantorelReplyStatus::invalidRequest, "Bad name."),
         ProfinetConfigurationStatus::preflightFailed, incomplete},
        {"failed and busy", Answer::with(busy), ProfinetConfigurationStatus::preflightFailed,
         busyText},
    };
    ProfinetConfigurationRequest request;
    request.interfaceName = "eth1";
    request.targetMAC = "00:11:22:33:44:55";
    // Adapter, MAC, VLAN and address values are all set, so the command compared at the end shows
    // that each of them is carried over.
    request.vlanID = 7;
    request.change =
        ProfinetConfigurationChange::ip("192.168.0.20", "255.255.255.0", "0.0.0.0", true);
    request.verifyWithDCPInfo = true;
    run([&]() -> asio::awaitable<void> {
        const Case* current = nullptr;
        startService([&](const VantorelCommand&) { return current->answer; });
        auto gateway = makeGateway();
        for (const auto& testCase : cases) {
            SCOPED_TRACE(testCase.name);
            current = &testCase;
            // Taken before the call, to bound the start time from below. The comparisons allow
            // equal times, because the clock need not advance between two readings.
            const auto sentAt = profinet::now();
            const auto result = co_await gateway->configure(request);
            CO_ASSERT_TRUE(result);
            // The result carries the whole request, not just the target, so that a caller can tell
            // which change it belongs to.
            EXPECT_EQ(result->request, request);
            EXPECT_EQ(result->status, testCase.status);
            EXPECT_GE(result->startedAt, sentAt);
            EXPECT_GE(result->finishedAt, result->startedAt);
            // With a local message the devices and the XID must be absent, even for the unknown
            // status, where the reply did contain them.
            if (testCase.localMessage) {
                EXPECT_EQ(result->message, *testCase.localMessage);
                EXPECT_EQ(result->before, std::nullopt);
                EXPECT_EQ(result->after, std::nullopt);
                EXPECT_EQ(result->xid, std::nullopt);
            } else {
                EXPECT_EQ(result->message, "job message");
                EXPECT_EQ(result->before, before);
                EXPECT_EQ(result->after, after);
                EXPECT_EQ(result->xid, 0x1234U);
            }
        }
        // The change is sent in its wire form, and the permanent flag that belongs to the
        // request's change travels next to it in the command.
        EXPECT_EQ(service->received.at(0),
                  VantorelCommand::configure({{"eth1", "00:11:22:33:44:55", 7},
                                              ProfinetNetworkConfigurationChange::ip(
                                                  "192.168.0.20", "255.255.255.0", "0.0.0.0"),
                                              true,
                                              true}));
        service->stop();
    });
}

// A service that cannot be reached is reported as a result with a status, not as an error. That is
// right only because the command was never sent; once it is out, a missing answer is an error.
TEST_F(DiscoveryGatewayTest, ConfigureWithoutTheServiceIsALocalPreflightFailure) {
    ProfinetConfigurationRequest request;
    request.interfaceName = "eth1";
    request.targetMAC = "00:11:22:33:44:55";
    request.change = ProfinetConfigurationChange::name("plc-2", false);
    run([&]() -> asio::awaitable<void> {
        // startService is not called, so the socket path does not exist and connecting fails.
        auto gateway = makeGateway();
        const auto result = co_await gateway->configure(request);
        CO_ASSERT_TRUE(result);
        // Nothing was sent, so nothing can have been written.
        EXPECT_EQ(result->status, ProfinetConfigurationStatus::preflightFailed);
        // Just this part of the description is compared, so the words around it may change.
        EXPECT_NE(result->message.find("The Vantorel is not running"), std::string::npos)
            << result->message;
    });
}

// These two calls have no way to report an error. A caller cannot tell a failure from an adapter
// list or a resolution that is really empty.
TEST_F(DiscoveryGatewayTest, AdapterListAndTargetResolutionHideFailuresBehindEmptyResults) {
    ProfinetDCPNetworkInterface remoteAdapter;
    remoteAdapter.name = "eth7";
    ProfinetNetworkResolutionReply resolution;
    resolution.observedMAC = "00:11:22:33:44:55";
    resolution.candidates = {
        {device("00:11:22:33:44:56"), 80, ProfinetIdentityConfidence::probable, {}}};
    resolution.recommendedTargetMAC = "00:11:22:33:44:56";
    resolution.isUnambiguous = true;
    resolution.attemptedMACs = {"00:11:22:33:44:55", "00:11:22:33:44:56"};
    resolution.elapsed = 1.5;
    auto full = ok();
    full.interfaces = {remoteAdapter};
    full.resolution = resolution;
    // The parts are there although the status is failed. The expected empty results show that they
    // are ignored unless the status is ok.
    auto refusedWithParts = VantorelReply::withStatus(VantorelReplyStatus::failed, "no");
    refusedWithParts.interfaces = {remoteAdapter};
    refusedWithParts.resolution = resolution;
    struct Case {
        const char* name;
        Answer answer;
        bool hasResult;
    };
    const std::vector<Case> cases = {
        {"ok", Answer::with(full), true},
        {"ok without part", Answer::with(ok()), false},
        {"failed", Answer::with(refusedWithParts), false},
        {"unavailable", Answer::status(VantorelReplyStatus::unavailable, "no"), false},
        {"lost connection", Answer::disconnect(), false},
    };
    const auto observed = device("00:11:22:33:44:55");
    // An empty resolution still names the MAC that was asked about; all its other fields keep
    // their defaults.
    ProfinetTargetResolutionResult empty;
    empty.observedMAC = observed.macAddress;
    run([&]() -> asio::awaitable<void> {
        const Case* current = nullptr;
        startService([&](const VantorelCommand&) { return current->answer; });
        auto gateway = makeGateway();
        for (const auto& testCase : cases) {
            SCOPED_TRACE(testCase.name);
            current = &testCase;
            // The gateway has no adapters of its own here, so this goes to the service and takes
            // the first place in its list of commands.
            const auto adapters = co_await gateway->listInterfaces();
            const auto resolved = co_await gateway->resolveTarget(observed, 12);
            if (testCase.hasResult) {
                EXPECT_EQ(adapters, std::vector{remoteAdapter});
                // The reply is in wire form and coreValue gives the application's form, so the
                // expected value comes from the same conversion and need not be written twice.
                EXPECT_EQ(resolved, resolution.coreValue());
            } else {
                EXPECT_TRUE(adapters.empty());
                EXPECT_EQ(resolved, empty);
            }
        }
        // The resolution is the second command of the first case, after the adapter list. The
        // observed device and the 12 are passed on as given.
        EXPECT_EQ(service->received.at(1), VantorelCommand::resolveTarget({observed, 12}));
        service->stop();
        // A service that is not there at all.
        const auto noAdapters = co_await gateway->listInterfaces();
        EXPECT_TRUE(noAdapters.empty());
        const auto outage = co_await gateway->resolveTarget(observed, 12);
        EXPECT_EQ(outage, empty);
    });
}

TEST_F(DiscoveryGatewayTest, AnInProcessAdapterListIsReturnedWithoutAskingTheService) {
    ProfinetDCPNetworkInterface local;
    local.name = "eth0";
    run([&]() -> asio::awaitable<void> {
        // The service would answer ok without adapters, so if it were asked the list would come
        // back empty and the comparison below would fail.
        startService([](const VantorelCommand&) { return Answer::with(ok()); });
        auto gateway = makeGateway({local});
        const auto adapters = co_await gateway->listInterfaces();
        EXPECT_EQ(adapters, std::vector{local});
        co_await gateway->stopMonitoring("eth0");
        // Only the stop reached the service.
        EXPECT_EQ(receivedKinds(), std::vector{VantorelCommandKind::stopMonitoring});
        service->stop();
        // A stop the service cannot take is dropped silently.
        co_await gateway->stopMonitoring("eth0");
    });
}

// --- The discovery stream -----------------------------------------------------------------------

TEST_F(DiscoveryGatewayTest, AFailedStartGivesOneFailedEventThenTheEnd) {
    // The answers are used up in order, and the kinds sent are compared too, so a row fixes both
    // the event and how far the start got before giving up.
    struct Case {
        const char* name;
        /// Answers to the start with options, the plain start and the refresh, in order.
        std::vector<Answer> answers;
        std::vector<VantorelCommandKind> sent;
        std::string message;
    };
    using Kind = VantorelCommandKind;
    // Of the refusals here, invalidRequest alone leads to the plain start, as the reply of a
    // service that does not know the newer command. After unavailable or failed nothing more is
    // sent. In the fallback rows the message is that of the step that failed last, not the first
    // "unknown".
    const std::vector<Case> cases = {
        {"unavailable",
         {Answer::status(VantorelReplyStatus::unavailable, "Packet access is not available.")},
         {Kind::startMonitoringWithOptions},
         "Packet access is not available."},
        {"failed",
         {Answer::status(VantorelReplyStatus::failed, "Adapter eth1 is down.")},
         {Kind::startMonitoringWithOptions},
         "Adapter eth1 is down."},
        {"fallback start refused",
         {Answer::status(VantorelReplyStatus::invalidRequest, "unknown"),
          Answer::status(VantorelReplyStatus::unavailable, "No adapter eth1.")},
         {Kind::startMonitoringWithOptions, Kind::startMonitoring},
         "No adapter eth1."},
        {"fallback refresh refused",
         {Answer::status(VantorelReplyStatus::invalidRequest, "unknown"), Answer::with(ok()),
          Answer::status(VantorelReplyStatus::invalidRequest, "Bad VLAN.")},
         {Kind::startMonitoringWithOptions, Kind::startMonitoring, Kind::refresh},
         "Bad VLAN."},
    };
    run([&]() -> asio::awaitable<void> {
        // Counts the commands of the current case. The lookup uses at(), so a command beyond the
        // scripted ones throws instead of reading past the end.
        std::size_t next = 0;
        const Case* current = nullptr;
        startService([&](const VantorelCommand&) { return current->answers.at(next++); });
        auto gateway = makeGateway();
        for (const auto& testCase : cases) {
            SCOPED_TRACE(testCase.name);
            current = &testCase;
            // Counter and command list start afresh for each case, because service and gateway are
            // shared by all of them.
            next = 0;
            service->received.clear();
            auto stream = co_await gateway->startMonitoring("eth1", options());
            // drain returns only at the end of the stream, so a single event here also shows that
            // the stream ended after it.
            const auto events = co_await drain(stream);
            CO_ASSERT_TRUE(events.size() == 1);
            EXPECT_EQ(receiveFailedText(events[0]), testCase.message);
            EXPECT_EQ(receivedKinds(), testCase.sent);
        }
        service->stop();
        // Stopping ends the service, and removing the socket file makes sure that nothing is left
        // at the path for the next client.
        std::filesystem::remove(socketPath);
        // Without a service the start fails with the client's description.
        auto unconnected = makeGateway();
        auto stream = co_await unconnected->startMonitoring("eth1", options());
        const auto events = co_await drain(stream);
        CO_ASSERT_TRUE(events.size() == 1);
        EXPECT_NE(receiveFailedText(events[0]).find("The Vantorel is not running"),
                  std::string::npos);
    });
}

TEST_F(DiscoveryGatewayTest, AServiceWithoutTheStartWithOptionsGetsThePlainStartAndARefresh) {
    run([&]() -> asio::awaitable<void> {
        startService([](const VantorelCommand& command) {
            if (command.kind() == VantorelCommandKind::startMonitoringWithOptions) {
                // This status is the one that makes the gateway fall back; unavailable or failed
                // would end the stream.
                return Answer::status(VantorelReplyStatus::invalidRequest, "unknown command");
            }
            if (command.kind() == VantorelCommandKind::pollEvents) {
                auto reply = ok();
                // Each poll gets this same event, and the test reads just the first of them.
                reply.events = {
                    wireEvent(3, VantorelEventValue::phase(ProfinetDiscoveryPhase::listening))};
                return Answer::with(reply);
            }
            return Answer::with(ok());
        });
        auto gateway = makeGateway();
        auto stream = co_await gateway->startMonitoring("eth1", options());
        // The first event can come only from an answered poll. Once it is here, both starts, the
        // refresh and at least one poll have reached the service, and no waiting is needed before
        // looking at the list.
        const auto first = co_await stream.next();
        CO_ASSERT_TRUE(first);
        EXPECT_EQ(*first, Event::phaseChanged(ProfinetDiscoveryPhase::listening));
        const auto command = ProfinetNetworkRefreshCommand::fromRequest(options());
        CO_ASSERT_TRUE(service->received.size() >= 4);
        EXPECT_EQ(service->received[0], VantorelCommand::startMonitoringWithOptions(command));
        EXPECT_EQ(service->received[1], VantorelCommand::startMonitoring("eth1"));
        // The plain start takes just the adapter name, so the options follow in a refresh with the
        // same contents as the refused command.
        EXPECT_EQ(service->received[2], VantorelCommand::refresh(command));
        // Polling starts after sequence 0, ahead of the first event sent.
        EXPECT_EQ(service->received[3], VantorelCommand::pollEvents("eth1", 0));
        service->stop();
    });
}

TEST_F(DiscoveryGatewayTest, PollsAfterTheHighestSequenceAndAFinishedEventDoesNotEndThePolling) {
    // One answer per poll, in order; the last poll is held unanswered.
    std::vector<std::vector<VantorelEvent>> answers = {
        {wireEvent(7, VantorelEventValue::phase(ProfinetDiscoveryPhase::starting)),
         wireEvent(5, VantorelEventValue::stations({})),
         wireEvent(9, VantorelEventValue::finished())},
        {},
        {wireEvent(12, VantorelEventValue::failed("Receive failed on eth1."))},
    };
    run([&]() -> asio::awaitable<void> {
        // Counts the polls that got an answer, while pollTimes also records the one left waiting.
        // Both are used on the loop alone.
        std::size_t polls = 0;
        std::vector<std::chrono::steady_clock::time_point> pollTimes;
        startService([&](const VantorelCommand& command) {
            if (command.kind() != VantorelCommandKind::pollEvents) {
                return Answer::with(ok());
            }
            pollTimes.push_back(std::chrono::steady_clock::now());
            // Once the answers are used up the poll is held, so the number of polls stays fixed
            // and the sequences can be compared exactly.
            if (polls >= answers.size()) {
                return Answer::silence();
            }
            auto reply = ok();
            reply.events = answers[polls++];
            return Answer::with(reply);
        });
        auto gateway = makeGateway();
        auto stream = co_await gateway->startMonitoring("eth1", options());
        std::vector<Event> events;
        // Four events are expected: three from the first answer, none from the second and one from
        // the third. Reading more would wait on the silent poll.
        for (int index = 0; index < 4; ++index) {
            auto event = co_await stream.next();
            CO_ASSERT_TRUE(event);
            events.push_back(std::move(*event));
        }
        // The events arrive in the order of the answer, 7, 5, 9, and are not sorted by sequence.
        EXPECT_EQ(events[0], Event::phaseChanged(ProfinetDiscoveryPhase::starting));
        EXPECT_EQ(events[1], Event::stationsUpdated({}));
        EXPECT_EQ(events[2], Event::finished());
        // A failed event of the service's own is passed on and does not end the stream either.
        EXPECT_EQ(receiveFailedText(events[3]), "Receive failed on eth1.");
        {
            // Five commands are the start and four polls, the last of which is the silent one.
            const bool arrived = co_await commandsReceived(5);
            CO_ASSERT_TRUE(arrived);
        }
        // The first poll asks after 0. Its answer holds 7, 5 and 9, so the next asks after 9, the
        // highest and not merely the latest. The empty answer leaves 9 in place, and the event 12
        // moves it to 12.
        EXPECT_EQ(pollSequences(), (std::vector<uint64_t>{0, 9, 9, 12}));
        for (std::size_t index = 1; index < pollTimes.size(); ++index) {
            // The pause also applies after an empty answer, so a quiet service is not polled in a
            // tight loop. Times are taken as polls arrive, and just the lower bound is checked,
            // since a busy machine may stretch them.
            EXPECT_GE(pollTimes[index] - pollTimes[index - 1], 200ms);
        }
        service->stop();
    });
}

TEST_F(DiscoveryGatewayTest, ALostConnectionOrARefusedPollEndsTheStreamWithOneFailedEvent) {
    struct Case {
        const char* name;
        Answer answer;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"session lost",
         Answer::status(VantorelReplyStatus::invalidRequest,
                        "No monitoring session is active for this client."),
         "No monitoring session is active for this client."},
        {"connection lost", Answer::disconnect(), "The Vantorel closed the connection."},
    };
    run([&]() -> asio::awaitable<void> {
        const Case* current = nullptr;
        startService([&](const VantorelCommand& command) {
            if (command.kind() != VantorelCommandKind::pollEvents) {
                return Answer::with(ok());
            }
            const auto* poll = command.as<VantorelCommand::PollEvents>();
            // The first poll of each stream gets one event with sequence 1, so the stream is seen
            // working before it fails. The next poll asks after 1 and gets the answer of the case.
            // The second case depends on a new stream starting again at 0.
            if (poll->afterSequence == 0) {
                auto reply = ok();
                reply.events = {wireEvent(1, VantorelEventValue::stations({}))};
                return Answer::with(reply);
            }
            return current->answer;
        });
        auto gateway = makeGateway();
        for (const auto& testCase : cases) {
            SCOPED_TRACE(testCase.name);
            current = &testCase;
            // The same gateway starts a second stream after the first one failed, so an ended
            // stream must not keep it from starting another.
            auto stream = co_await gateway->startMonitoring("eth1", options());
            const auto events = co_await drain(stream);
            // One event from before the failure and one for the failure itself; drain returning
            // shows that the stream then ends and is not polled again.
            CO_ASSERT_TRUE(events.size() == 2);
            EXPECT_EQ(events[0], Event::stationsUpdated({}));
            EXPECT_EQ(receiveFailedText(events[1]), testCase.message);
        }
        service->stop();
    });
}

TEST_F(DiscoveryGatewayTest, DroppingTheStreamStopsThePollingSilently) {
    run([&]() -> asio::awaitable<void> {
        startService([](const VantorelCommand&) { return Answer::with(ok()); });
        auto gateway = makeGateway();
        {
            auto stream = co_await gateway->startMonitoring("eth1", options());
            {
                // Three commands are the start and two polls, so the polling is known to be
                // running before the stream is dropped at the end of the outer block.
                const bool arrived = co_await commandsReceived(3);
                CO_ASSERT_TRUE(arrived);
            }
        }
        // The task ends in its pause: at most the poll it was waiting for goes out.
        const auto sentAtDrop = service->received.size();
        // Long enough for the pause the task may be in to run out and for a last poll to be seen.
        // One more command is allowed, as the task may notice the drop only after it.
        co_await sleep(600ms);
        EXPECT_LE(service->received.size(), sentAtDrop + 1);
        // From here on the count must not change at all. A task that merely polled more slowly
        // would pass the first check and fail this one.
        const auto settled = service->received.size();
        co_await sleep(400ms);
        EXPECT_EQ(service->received.size(), settled);
        service->stop();
    });
}

TEST_F(DiscoveryGatewayTest, ASlowConsumerFindsTheNewest32Events) {
    run([&]() -> asio::awaitable<void> {
        startService([](const VantorelCommand& command) {
            const auto* poll = command.as<VantorelCommand::PollEvents>();
            if (poll == nullptr) {
                return Answer::with(ok());
            }
            // Later polls are left waiting, so no further events can push out those from the first
            // answer.
            if (poll->afterSequence != 0) {
                return Answer::silence();
            }
            auto reply = ok();
            for (uint64_t sequence = 1; sequence <= 40; ++sequence) {
                // Each event carries its own sequence number as its message, so the reader can
                // tell which ones were kept.
                reply.events.push_back(wireEvent(
                    sequence, VantorelEventValue::diagnostics({std::to_string(sequence)})));
            }
            return Answer::with(reply);
        });
        auto gateway = makeGateway();
        auto stream = co_await gateway->startMonitoring("eth1", options());
        // The second poll goes out after all 40 events went into the stream.
        {
            const bool arrived = co_await commandsReceived(3);
            CO_ASSERT_TRUE(arrived);
        }
        // 40 events went in and 32 are kept, so the 8 oldest are gone and the first one read is
        // number 9.
        for (int expected = 9; expected <= 40; ++expected) {
            auto event = co_await stream.next();
            CO_ASSERT_TRUE(event);
            const auto* diagnostics = event->as<Event::DiagnosticsUpdated>();
            CO_ASSERT_TRUE(diagnostics);
            EXPECT_EQ(diagnostics->diagnostics.messages, std::vector{std::to_string(expected)});
        }
        service->stop();
    });
}

/// Starts monitoring and keeps the stream in `stream`.
asio::awaitable<void> startMonitoringInto(std::shared_ptr<ProfinetServiceDiscoveryGateway> gateway,
                                          std::optional<ProfinetDiscoveryEventStream>& stream) {
    // The gateway is a by-value parameter, so the coroutine frame holds it while the start is
    // awaited and lets go of it at the end. The stream is a reference and must outlive the
    // coroutine.
    stream.emplace(co_await gateway->startMonitoring("eth1", options()));
}

// The application releases its state and then ends its loop thread, as the lab tests do, while
// a stream's polling task may be waiting for a poll's reply. The task holds the client: the
// loop, destroying the wait with its other operations, must take the task and the client with
// it, or the client, its connection and the task keep each other alive for good.
TEST(DiscoveryGatewayLifetime, ALoopEndingWhileAPollWaitsTakesThePollingTaskAndTheClient) {
    std::string pattern = (std::filesystem::temp_directory_path() / "gateway-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path directory = pattern;
    const std::string socketPath = (directory / "service.sock").string();

    // The service keeps to its own loop and thread, and never answers a poll.
    asio::io_context serviceContext;
    std::optional<FakeVantorel> service;
    service.emplace(serviceContext, socketPath);
    // Atomic because the service's thread sets it while the test's thread reads it.
    std::atomic<bool> pollArrived = false;
    service->onCommand = [&pollArrived](const std::shared_ptr<FakeVantorelPeer>& peer, uint64_t id,
                                        const VantorelCommand& command) {
        if (command.as<VantorelCommand::PollEvents>() != nullptr) {
            // Returning without a reply leaves the poll pending, which is the state in which the
            // loop has to end.
            pollArrived = true;
            return;
        }
        peer->reply(id, ok());
    };
    // Keeps run() on the service's thread from returning while no operation is pending; it is
    // released at the end of the test.
    auto serviceWork = asio::make_work_guard(serviceContext);
    std::thread serviceThread([&] { serviceContext.run(); });

    // Watches the client without keeping it alive, so it expires exactly when the last real owner
    // is gone.
    std::weak_ptr<VantorelClient> watched;
    {
        // Lives in this inner block so that its end destroys the loop. An io_context destroys the
        // handlers still waiting in it, and with them the coroutines they would have resumed.
        asio::io_context loop;
        auto client = std::make_shared<VantorelClient>(loop.get_executor(), socketPath);
        watched = client;
        // The client is moved into the gateway, so the test keeps no owning pointer that could
        // hide or cause a leak.
        auto gateway = std::make_shared<ProfinetServiceDiscoveryGateway>(
            loop.get_executor(), std::move(client),
            [] { return std::vector<ProfinetDCPNetworkInterface>{}; });
        std::optional<ProfinetDiscoveryEventStream> stream;
        asio::co_spawn(loop, startMonitoringInto(gateway, stream), asio::detached);
        // The loop runs on this thread in slices of 10 ms, for about 5 s at most, and the flag is
        // looked at between them.
        for (int attempt = 0; attempt < 500 && !pollArrived; ++attempt) {
            loop.run_for(10ms);
        }
        EXPECT_TRUE(pollArrived);
        EXPECT_TRUE(stream.has_value());
        // Stream and gateway go first, as in the application. If the client is still alive after
        // that, the waiting polling task is what holds it, and that is what the next check
        // confirms before the loop ends.
        stream.reset();
        gateway.reset();
        EXPECT_FALSE(watched.expired()) << "the polling task holds the client while it waits";
    }
    EXPECT_TRUE(watched.expired()) << "the client outlived its loop";

    // The service belongs to the other thread's loop, so it is stopped there and not from this
    // thread.
    asio::post(serviceContext, [&] { service->stop(); });
    serviceWork.reset();
    // Posted after the service's stop, so it runs later on that single thread. stop() makes run()
    // return even when some work is left, so the join cannot hang on it.
    asio::post(serviceContext, [&] { serviceContext.stop(); });
    // Has to come before the end of the test, because the thread uses its local variables.
    serviceThread.join();
    std::filesystem::remove_all(directory);
}

// Tests the conversion function directly, without a service or a stream.
TEST(DiscoveryGatewayEvents, WireEventsBecomeApplicationEvents) {
    EXPECT_EQ(discoveryEvent(VantorelEventValue::phase(ProfinetDiscoveryPhase::paused)),
              Event::phaseChanged(ProfinetDiscoveryPhase::paused));
    EXPECT_EQ(discoveryEvent(VantorelEventValue::snapshot({device("00:11:22:33:44:55")}, {})),
              Event::snapshotUpdated({device("00:11:22:33:44:55")}, {}));
    EXPECT_EQ(discoveryEvent(VantorelEventValue::finished()), Event::finished());
    // A failure arrives from the service as plain text and becomes a receiveFailed error, the same
    // form the gateway uses for failures of its own.
    EXPECT_EQ(discoveryEvent(VantorelEventValue::failed("gone")),
              Event::failed(ProfinetDCPDiscoveryError::receiveFailed("gone")));

    // Whatever adapter they came from: the service's name, "listening", no refresh time.
    ProfinetDiscoveryDiagnostics diagnostics;
    diagnostics.interfaceName = "network-service";
    diagnostics.phase = ProfinetDiscoveryPhase::listening;
    // The wire event carries just these messages; the other fields of the diagnostics are filled
    // in by the conversion.
    diagnostics.messages = {"Identify sent on eth1", "3 answers"};
    EXPECT_EQ(discoveryEvent(VantorelEventValue::diagnostics(diagnostics.messages)),
              Event::diagnosticsUpdated(diagnostics));

    // Frames arrive as bare bytes without a time, so the conversion stamps them. The two readings
    // around the call bound what it may use.
    const auto before = profinet::now();
    const auto converted =
        discoveryEvent(VantorelEventValue::capturedFrames({{0x01}, {0x02, 0x03}, {0x04}}));
    const auto after = profinet::now();
    const auto* frames = converted.as<Event::FramesCaptured>();
    // The frames are read through this pointer below, so the test has to stop here if the event is
    // of another kind.
    ASSERT_NE(frames, nullptr);
    ASSERT_EQ(frames->frames.size(), 3U);
    EXPECT_EQ(frames->frames[0].bytes, std::vector<uint8_t>{0x01});
    EXPECT_EQ(frames->frames[1].bytes, (std::vector<uint8_t>{0x02, 0x03}));
    EXPECT_EQ(frames->frames[2].bytes, std::vector<uint8_t>{0x04});
    for (std::size_t index = 0; index < 3; ++index) {
        EXPECT_GE(frames->frames[index].timestamp, before);
        EXPECT_LE(frames->frames[index].timestamp, after);
        if (index > 0) {
            // Times may be equal but must not go backwards, so that sorting by time keeps the
            // order of capture possible.
            EXPECT_GE(frames->frames[index].timestamp, frames->frames[index - 1].timestamp);
        }
    }
}

} // namespace
} // namespace quillmont
