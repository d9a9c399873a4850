/*
 * Exercises the runtime through its command interface with a scripted backend and a real event
 * loop on one thread. A test sends a command as a named client, feeds discovery events into the
 * adapter's stream, and checks the reply, the event numbers and what the backend recorded. Nothing
 * runs in the background: a coroutine moves on only while the test drives the loop, so an event
 * pushed without running the loop is not yet buffered. The tests cover sessions shared between
 * clients, the limits on sessions, buffers and replies, error statuses, and what happens to work
 * in flight when its client leaves. A separate test at the end needs no runtime and measures an
 * encoded snapshot against the frame limit.
 */
#include "VantorelKit/runtime/FakeBackend.hpp"

#include "protocol/VantorelCodec.hpp"
#include "runtime/VantorelRuntime.hpp"
#include "station/ProfinetStationCorrelator.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <malloc.h>

#include <exception>
#include <map>
#include <optional>

namespace profinet {
namespace {

using testing::FakeBackend;
using Status = VantorelReplyStatus;

// Everything happens on the test's own thread, which is why the fake backend's plain vectors and
// counters can be read between steps without locks, and why the order of pushes fixes the order of
// event numbers.
class VantorelRuntimeTest : public ::testing::Test {
protected:
    // Declared first so that it is destroyed last: the runtime's tasks run on its executor, and
    // the backend's held timers are registered with it.
    asio::io_context context;
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::shared_ptr<VantorelRuntime> runtime;
    std::vector<std::string> logLines;

    // The empty limits keep the runtime's defaults, which tests such as the one for 2048 events
    // rely on; a test with limits of its own calls makeRuntime again before it starts a session.
    void SetUp() override { makeRuntime({}); }

    // A monitoring task still waiting on a session stream that the fake backend holds would
    // keep the runtime and the backend alive past the test: end every session first.
    void TearDown() override {
        backend->finishSessions();
        // Ending a stream only makes its waiting task ready. The loop has to run once more for the
        // task to resume, see the end and let go of its references.
        context.restart();
        context.poll();
    }

    // A second call replaces the runtime and the sessions it held, while the backend with its
    // records and the collected log lines carry over. The log callback writes into this fixture,
    // so the runtime must not log after the fixture is gone.
    void makeRuntime(VantorelRuntime::Limits limits) {
        runtime = VantorelRuntime::make(context.get_executor(), backend, limits,
                                        [this](std::string_view line) {
                                            logLines.emplace_back(line);
                                        });
    }

    // Runs a coroutine to its end from ordinary test code and returns its value or rethrows its
    // exception. The loop ends only when the task completes, so a task that waits for something
    // the test does later, such as releasing a held Get, must be spawned by hand instead. The
    // result type needs a default value, because the completion handler is given one alongside an
    // exception.
    template <class T> T await(asio::awaitable<T> task) {
        std::optional<T> result;
        std::exception_ptr failure;
        // An io_context that has run out of work counts as stopped and returns from each run call
        // at once until it is restarted, so every helper that runs the loop restarts it first.
        context.restart();
        asio::co_spawn(context, std::move(task), [&](std::exception_ptr error, T value) {
            failure = error;
            result = std::move(value);
        });
        // One handler at a time, because monitoring tasks may keep the context busy for as long as
        // their sessions live: a plain run() would then not return.
        while (!result && !failure) {
            context.run_one();
        }
        // Lets work that the finished task has made ready, such as a monitoring task it just
        // started, go as far as it can before the test looks at the outcome.
        context.poll();
        // Checked before the result: after an exception both are set, and the result is then just
        // a default value.
        if (failure) {
            std::rethrow_exception(failure);
        }
        return std::move(*result);
    }

    // The version for tasks without a value. It waits for completion alone: an exception ends the
    // wait as a normal return does and is not passed on to the test.
    void await(asio::awaitable<void> task) {
        bool done = false;
        context.restart();
        asio::co_spawn(context, std::move(task), [&](std::exception_ptr) { done = true; });
        while (!done) {
            context.run_one();
        }
        context.poll();
    }

    VantorelReply handle(VantorelCommand command, std::string client = "client-a") {
        auto task = runtime->handle(std::move(command), std::move(client));
        return await(std::move(task));
    }

    // Hands one event to the adapter's running session and then drains the loop, so the runtime
    // has numbered and buffered it on return. Without the drain, events pushed to two adapters
    // could be numbered in another order than they were pushed. The assertion fails when the
    // adapter has no session or its stream is gone, and leaves this helper, not the calling test.
    void push(const std::string& adapter, ProfinetDiscoveryEvent event) {
        ASSERT_TRUE(backend->push(adapter, std::move(event)));
        context.restart();
        context.poll();
    }

    // The numbers in reply order, so a comparison with an expected list checks the order as well
    // as gaps and duplicates.
    static std::vector<uint64_t> sequences(const VantorelReply& reply) {
        std::vector<uint64_t> numbers;
        for (const auto& event : reply.events) {
            numbers.push_back(event.sequence);
        }
        return numbers;
    }
};

ProfinetDiscoveryEvent phase(ProfinetDiscoveryPhase value) {
    return ProfinetDiscoveryEvent::phaseChanged(value);
}

TEST_F(VantorelRuntimeTest, AnswersHealthAndListsInterfaces) {
    const auto health = handle(VantorelCommand::health());
    EXPECT_EQ(health.status, Status::ok);
    EXPECT_EQ(health.message, "Vantorel is ready.");
    EXPECT_EQ(health.protocolVersion, 1);

    backend->interfaces.push_back(ProfinetDCPNetworkInterface{});
    backend->interfaces.back().name = "pn0";
    const auto list = handle(VantorelCommand::listInterfaces());
    EXPECT_EQ(list.status, Status::ok);
    EXPECT_EQ(list.message, "Network interfaces loaded.");
    ASSERT_EQ(list.interfaces.size(), 1u);
    EXPECT_EQ(list.interfaces[0].name, "pn0");
}

TEST_F(VantorelRuntimeTest, RefusesInvalidCommandsWithoutTouchingTheBackend) {
    // The space makes the name invalid. The fake records a start as the first thing it does, so an
    // empty list afterwards shows that the command was refused before it got there.
    const auto reply = handle(VantorelCommand::startMonitoring("en 0"));
    EXPECT_EQ(reply.status, Status::invalidRequest);
    EXPECT_EQ(reply.message, "The network interface name is invalid.");
    EXPECT_TRUE(backend->starts.empty());
}

TEST_F(VantorelRuntimeTest, NumbersEventsOnceAcrossAdapters) {
    EXPECT_EQ(handle(VantorelCommand::startMonitoring("pn0")).message, "Monitoring started on pn0.");
    handle(VantorelCommand::startMonitoring("pn1"));
    // One counter serves both adapters: the pushes alternate, so pn0 receives numbers 1 and 3 and
    // pn1 receives 2 and 4. A client therefore sees gaps in one adapter's numbers that do not mean
    // lost events.
    for (int round = 0; round < 2; ++round) {
        push("pn0", phase(ProfinetDiscoveryPhase::identifying));
        push("pn1", phase(ProfinetDiscoveryPhase::identifying));
    }
    const auto first = handle(VantorelCommand::pollEvents("pn0", 0));
    const auto second = handle(VantorelCommand::pollEvents("pn1", 0));
    EXPECT_EQ(sequences(first), (std::vector<uint64_t>{1, 3}));
    EXPECT_EQ(sequences(second), (std::vector<uint64_t>{2, 4}));
    EXPECT_EQ(first.message, "2 event(s).");
    // The position is exclusive: a poll after 3 asks for numbers above 3, and pn0 has none, so a
    // client passes back the last number it received.
    EXPECT_EQ(handle(VantorelCommand::pollEvents("pn0", 3)).message, "0 event(s).");
}

TEST_F(VantorelRuntimeTest, ANewSessionSeesOnlyLaterEvents) {
    handle(VantorelCommand::startMonitoring("pn0"), "client-a");
    push("pn0", phase(ProfinetDiscoveryPhase::identifying));
    push("pn0", phase(ProfinetDiscoveryPhase::listening));
    // Events 1 and 2 are in the shared buffer by now. The second client joins the running task,
    // but its session starts behind them, so even a poll after 0 gives it event 3 alone, while the
    // first client can still read all three.
    handle(VantorelCommand::startMonitoring("pn0"), "client-b");
    push("pn0", phase(ProfinetDiscoveryPhase::identifying));
    EXPECT_EQ(sequences(handle(VantorelCommand::pollEvents("pn0", 0), "client-b")),
              (std::vector<uint64_t>{3}));
    EXPECT_EQ(sequences(handle(VantorelCommand::pollEvents("pn0", 0), "client-a")),
              (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(backend->starts.size(), 1u) << "one task per adapter";
}

TEST_F(VantorelRuntimeTest, KeepsTheNewest2048Events) {
    handle(VantorelCommand::startMonitoring("pn0"));
    // Two more than the buffer keeps: numbers 1 and 2 are dropped from the old end, leaving 3 to
    // 2050, which are 2048 events. The events are small, so the bound by bytes, which does write
    // to the log, must not be reached here.
    for (int index = 0; index < 2050; ++index) {
        push("pn0", phase(ProfinetDiscoveryPhase::listening));
    }
    const auto reply = handle(VantorelCommand::pollEvents("pn0", 0));
    ASSERT_EQ(reply.events.size(), 2048u);
    EXPECT_EQ(reply.events.front().sequence, 3u);
    EXPECT_EQ(reply.events.back().sequence, 2050u);
    EXPECT_TRUE(logLines.empty()) << "dropping by count is no news";
}

TEST_F(VantorelRuntimeTest, SharedAdapterRunsUntilTheLastSessionStops) {
    auto first = VantorelCommand::startMonitoring("pn0");
    handle(first, "client-a");
    ProfinetNetworkRefreshCommand options;
    options.interfaceName = "pn0";
    // Differs from the plain start of the first client, so the check below can tell whether
    // joining a running adapter changed its options or started it again.
    options.includeARP = false;
    EXPECT_EQ(handle(VantorelCommand::startMonitoringWithOptions(options), "client-b").status,
              Status::ok);
    ASSERT_EQ(backend->starts.size(), 1u);
    EXPECT_FALSE(backend->starts[0].second.has_value()) << "the first start's options stay";

    // A client without a session on the adapter cannot stop it for the others; the command is
    // refused and both sessions go on.
    const auto stranger = handle(VantorelCommand::stopMonitoring("pn0"), "client-c");
    EXPECT_EQ(stranger.status, Status::invalidRequest);
    EXPECT_EQ(stranger.message, "No monitoring session is active for this client.");

    EXPECT_EQ(handle(VantorelCommand::stopMonitoring("pn0"), "client-a").message,
              "Monitoring stopped on pn0.");
    // One of two sessions is gone and the other still needs the adapter, so the task runs on and
    // the backend has not been told to stop.
    EXPECT_TRUE(await(runtime->isMonitoring("pn0")));
    EXPECT_TRUE(backend->stops.empty());
    handle(VantorelCommand::stopMonitoring("pn0"), "client-b");
    EXPECT_FALSE(await(runtime->isMonitoring("pn0")));
    EXPECT_EQ(backend->stops, (std::vector<std::string>{"pn0"}));
    // The fake's stopSession merely records the name and keeps the producer, so a push that fails
    // here can come only from the runtime having given up its end of the stream.
    EXPECT_FALSE(backend->push("pn0", phase(ProfinetDiscoveryPhase::listening)))
        << "the cancelled task dropped its stream";
}

TEST_F(VantorelRuntimeTest, RestartDeliversOnlyNewEventsAndTheNumberingGoesOn) {
    handle(VantorelCommand::startMonitoring("pn0"));
    push("pn0", phase(ProfinetDiscoveryPhase::identifying));
    handle(VantorelCommand::stopMonitoring("pn0"));
    handle(VantorelCommand::startMonitoring("pn0"));
    // Stopping the last session ended the task, so the same client's next start opens a second
    // session in the backend instead of joining the first.
    EXPECT_EQ(backend->starts.size(), 2u);
    push("pn0", phase(ProfinetDiscoveryPhase::listening));
    EXPECT_EQ(sequences(handle(VantorelCommand::pollEvents("pn0", 0))),
              (std::vector<uint64_t>{2}));
    // The first event went with the buffer when the last session stopped: nobody could have
    // read it again.
    EXPECT_EQ(await(runtime->bufferStatistics("pn0"))->events, 1u);
}

TEST_F(VantorelRuntimeTest, AnAdapterBufferGoesOnceNoSessionRemainsAndItsTaskHasEnded) {
    const auto failed = [] {
        return ProfinetDiscoveryEvent::failed(ProfinetDCPDiscoveryError::interfaceUnavailable("x"));
    };
    // The runtime reports statistics just for an adapter it holds a buffer for, so the missing
    // value is the sign that the buffer is gone.
    const auto buffered = [&](const std::string& adapter) {
        return await(runtime->bufferStatistics(adapter)).has_value();
    };
    // Stopped by its only client while the task runs: gone.
    handle(VantorelCommand::startMonitoring("pn0"), "client-a");
    push("pn0", phase(ProfinetDiscoveryPhase::identifying));
    ASSERT_TRUE(buffered("pn0"));
    handle(VantorelCommand::stopMonitoring("pn0"), "client-a");
    EXPECT_FALSE(buffered("pn0"));

    // Another client still watches: it stays, and that client still gets its events.
    handle(VantorelCommand::startMonitoring("pn1"), "client-a");
    handle(VantorelCommand::startMonitoring("pn1"), "client-b");
    push("pn1", phase(ProfinetDiscoveryPhase::identifying));
    await(runtime->clientDisconnected("client-a"));
    EXPECT_TRUE(buffered("pn1"));
    EXPECT_EQ(sequences(handle(VantorelCommand::pollEvents("pn1", 0), "client-b")),
              (std::vector<uint64_t>{2}));

    // The task ended by itself (an adapter that does not exist): the session can still read
    // why, so the buffer stays until the client leaves.
    handle(VantorelCommand::startMonitoring("gone0"), "client-c");
    push("gone0", failed());
    push("gone0", ProfinetDiscoveryEvent::finished());
    // Closing the producer directly does not run the loop, unlike push. The task notices the end
    // of its stream in the poll that follows, and only then does the adapter count as no longer
    // monitored.
    backend->producers["gone0"].finish();
    context.restart();
    context.poll();
    ASSERT_FALSE(await(runtime->isMonitoring("gone0")));
    EXPECT_EQ(handle(VantorelCommand::pollEvents("gone0", 0), "client-c").events.size(), 2u);
    // The list already holds the stop of pn0 from the first part, so the count is compared rather
    // than expected to be empty.
    const auto stopsBefore = backend->stops.size();
    await(runtime->clientDisconnected("client-c"));
    EXPECT_FALSE(buffered("gone0"));
    EXPECT_EQ(backend->stops.size(), stopsBefore)
        << "a session whose stream ended was ended by the backend: nothing to stop";

    // Many names, each with a failed session, hold nothing once their clients have left; the
    // numbering keeps counting.
    const auto nameClient = [](int index) { return "client-d" + std::to_string(index / 50); };
    // Four clients hold 50 names each. The default limit must admit 50 sessions on one connection:
    // a refused start would open no stream, and the push after it would fail. The next start's
    // loop run also lets the previous name's task see its end, so the poll after the loop is there
    // for the last name.
    for (int index = 0; index < 200; ++index) {
        const auto name = "absent" + std::to_string(index);
        handle(VantorelCommand::startMonitoring(name), nameClient(index));
        push(name, failed());
        push(name, ProfinetDiscoveryEvent::finished());
        backend->producers[name].finish();
    }
    context.restart();
    context.poll();
    // Steps of 50 name each of the four clients once: indexes 0, 50, 100 and 150 give client-d0 to
    // client-d3.
    for (int index = 0; index < 200; index += 50) {
        await(runtime->clientDisconnected(nameClient(index)));
    }
    for (int index = 0; index < 200; ++index) {
        EXPECT_FALSE(buffered("absent" + std::to_string(index))) << index;
    }
    // The numbers used so far are one each for pn0 and pn1, two for gone0 and two for each of the
    // 200 names, 404 together. The new event must be 405, although the buffers those numbers lived
    // in are gone.
    handle(VantorelCommand::startMonitoring("pn0"), "client-e");
    push("pn0", phase(ProfinetDiscoveryPhase::listening));
    EXPECT_EQ(sequences(handle(VantorelCommand::pollEvents("pn0", 0), "client-e")),
              (std::vector<uint64_t>{2 + 2 + 400 + 1}));
}

// The adapter's task ended by itself, which closed its router in the backend; a device command
// then opens a new one there, and only the backend's stop closes it again when the last session
// goes. Without such a command there is nothing to stop (the test above).
TEST_F(VantorelRuntimeTest, StopsTheBackendWhenADeviceCommandReachedItAfterTheTaskEnded) {
    ProfinetDCPDevice observed;
    observed.interfaceName = "pn0";
    observed.macAddress = "00:11:22:33:44:55";
    ProfinetNetworkConfigurationCommand configure;
    configure.target = {"pn0", "00:11:22:33:44:55", std::nullopt};
    configure.change = ProfinetNetworkConfigurationChange::name("plc-1");
    struct Case {
        const char* name;
        VantorelCommand command;
    };
    const Case cases[] = {
        {"get", VantorelCommand::getDevice({"pn0", "00:11:22:33:44:55", std::nullopt})},
        {"signal", VantorelCommand::signal({"pn0", "00:11:22:33:44:55", std::nullopt})},
        {"configure", VantorelCommand::configure(configure)},
        {"resolve", VantorelCommand::resolveTarget({observed, 4})},
    };
    // Each of the four commands is tried with both ways a session can go, its client's stop and
    // its client's disconnect, because both have to remember that a device command reached the
    // backend.
    for (const bool byDisconnect : {false, true}) {
        for (const auto& testCase : cases) {
            SCOPED_TRACE(std::string(testCase.name) +
                         (byDisconnect ? ", client leaves" : ", stop"));
            // The same name returns in the second pass, after its disconnect. A disconnected name
            // may start sessions again, and the push below would fail if that start had been
            // refused.
            const std::string client = std::string("client-") + testCase.name;
            handle(VantorelCommand::startMonitoring("pn0"), client);
            push("pn0", ProfinetDiscoveryEvent::finished());
            backend->producers["pn0"].finish();
            context.restart();
            context.poll();
            ASSERT_FALSE(await(runtime->isMonitoring("pn0")));

            handle(testCase.command, client);
            // Clears the stops of earlier rounds, so the list afterwards shows what this one
            // departure caused.
            backend->stops.clear();
            if (byDisconnect) {
                await(runtime->clientDisconnected(client));
            } else {
                EXPECT_EQ(handle(VantorelCommand::stopMonitoring("pn0"), client).status,
                          Status::ok);
            }
            EXPECT_EQ(backend->stops, (std::vector<std::string>{"pn0"}));

            // Stopped once: the next departure after a task's own end again stops nothing.
            handle(VantorelCommand::startMonitoring("pn0"), client);
            backend->producers["pn0"].finish();
            context.restart();
            context.poll();
            await(runtime->clientDisconnected(client));
            // The list was not cleared after the first stop, so a single entry means that the
            // second departure added none: the mark left by the device command was used up by the
            // stop it led to.
            EXPECT_EQ(backend->stops, (std::vector<std::string>{"pn0"}));
        }
    }
}

TEST_F(VantorelRuntimeTest, DisconnectForgetsOnlyThatClientsSessions) {
    handle(VantorelCommand::startMonitoring("pn0"), "client-a");
    handle(VantorelCommand::startMonitoring("pn1"), "client-a");
    handle(VantorelCommand::startMonitoring("pn1"), "client-b");
    // The client held two adapters. Nobody else watched pn0, so its task ends; pn1 has another
    // session and runs on, which leaves the one session counted below.
    await(runtime->clientDisconnected("client-a"));
    EXPECT_EQ(await(runtime->sessionCount()), 1u);
    EXPECT_FALSE(await(runtime->isMonitoring("pn0")));
    EXPECT_TRUE(await(runtime->isMonitoring("pn1")));
    EXPECT_EQ(handle(VantorelCommand::pollEvents("pn0", 0), "client-a").status,
              Status::invalidRequest);
}

// Each session may keep an adapter's buffer and a discovery session alive, so a connection
// and a user may hold only so many; starting a session again never counts.
TEST_F(VantorelRuntimeTest, BoundsTheSessionsOfAConnectionAndOfAUser) {
    VantorelRuntime::Limits limits;
    // The limit per user is larger than that per connection but less than twice as large, so two
    // connections can reach it without either being full, and each refusal below has one possible
    // cause.
    limits.maximumSessionsPerClient = 3;
    limits.maximumSessionsPerUser = 5;
    makeRuntime(limits);
    const auto start = [&](const std::string& client, std::optional<uint32_t> user,
                           const std::string& adapter) {
        return await(runtime->handle(VantorelCommand::startMonitoring(adapter),
                                     VantorelRuntime::Caller{client, user}));
    };
    struct Step {
        const char* client;
        std::optional<uint32_t> user;
        const char* adapter;
        Status status;
    };
    // The steps build on each other. Client a fills its three places, and the repeated pn1 takes
    // none. Client b adds two and brings user 1000 to five, with pn0 counted for both connections
    // although they share its task. So c is refused with no session of its own, while d and e are
    // not counted against that user.
    const Step steps[] = {
        {"a", 1000, "pn0", Status::ok},
        {"a", 1000, "pn1", Status::ok},
        {"a", 1000, "pn2", Status::ok},
        {"a", 1000, "pn3", Status::invalidRequest}, // a fourth adapter on one connection
        {"a", 1000, "pn1", Status::ok},             // a new start of a session it holds
        {"b", 1000, "pn0", Status::ok},
        {"b", 1000, "pn4", Status::ok},
        {"c", 1000, "pn5", Status::invalidRequest}, // a sixth session of the user
        {"d", 2000, "pn5", Status::ok},             // another user has room of its own
        {"e", std::nullopt, "pn6", Status::ok},     // the service's own client has no user
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.client) + " " + step.adapter);
        EXPECT_EQ(start(step.client, step.user, step.adapter).status, step.status);
    }
    // The two refused starts are repeated to read their messages, which name the limit that was
    // hit. The count that follows shows that refusals leave no session behind: three of a, two of
    // b, one each of d and e make seven.
    EXPECT_EQ(start("a", 1000, "pn3").message,
              "This connection already monitors 3 adapters, the most one connection may "
              "monitor at once.");
    EXPECT_EQ(start("c", 1000, "pn5").message,
              "The connections of this user already monitor 5 adapters, the most one user may "
              "monitor at once.");
    EXPECT_EQ(await(runtime->sessionCount()), 7u);

    // Stopped or gone sessions make room again.
    EXPECT_EQ(handle(VantorelCommand::stopMonitoring("pn4"), "b").status, Status::ok);
    EXPECT_EQ(start("c", 1000, "pn5").status, Status::ok);
    // This leaves user 1000 with b on pn0 and c on pn5. Two more starts bring c to three and the
    // user to four, so the refusal of pn8 comes from the connection's limit while the user still
    // has a place.
    await(runtime->clientDisconnected("a"));
    EXPECT_EQ(start("c", 1000, "pn6").status, Status::ok);
    EXPECT_EQ(start("c", 1000, "pn7").status, Status::ok);
    EXPECT_EQ(start("c", 1000, "pn8").status, Status::invalidRequest);
}

TEST_F(VantorelRuntimeTest, AFailingSessionEndsWithFailedAndFinished) {
    handle(VantorelCommand::startMonitoring("pn0"));
    push("pn0", ProfinetDiscoveryEvent::failed(ProfinetDCPDiscoveryError::interfaceUnavailable("pn0")));
    push("pn0", ProfinetDiscoveryEvent::finished());
    backend->producers["pn0"].finish();
    context.restart();
    context.poll();
    EXPECT_FALSE(await(runtime->isMonitoring("pn0")));
    // The task has ended but the session has not: the client can still read the buffered events
    // and learn why monitoring failed.
    const auto reply = handle(VantorelCommand::pollEvents("pn0", 0));
    ASSERT_EQ(reply.events.size(), 2u);
    ASSERT_NE(reply.events[0].value.as<VantorelEventValue::Failed>(), nullptr);
    EXPECT_EQ(reply.events[0].value.as<VantorelEventValue::Failed>()->message,
              ProfinetDCPDiscoveryError::interfaceUnavailable("pn0").errorDescription());
    EXPECT_NE(reply.events[1].value.as<VantorelEventValue::Finished>(), nullptr);
    // A later start makes a new task.
    handle(VantorelCommand::startMonitoring("pn0"));
    EXPECT_EQ(backend->starts.size(), 2u);
}

TEST_F(VantorelRuntimeTest, TurnsSessionEventsIntoServiceEvents) {
    handle(VantorelCommand::startMonitoring("pn0"));
    ProfinetDCPDevice device;
    device.macAddress = "00:11:22:33:44:55";
    device.interfaceName = "pn0";
    device.deviceName = "plc-1";
    device.dcpDeviceName = "plc-1";
    device.ipAddress = "192.168.0.10";
    // Each of the three pushes changes shape on its way: the device list becomes a snapshot with
    // stations added, the diagnostics keep their message lines, and a captured frame is reduced to
    // its bytes.
    push("pn0", ProfinetDiscoveryEvent::legacyDevicesUpdated({device}));
    ProfinetDiscoveryDiagnostics diagnostics;
    diagnostics.interfaceName = "pn0";
    diagnostics.messages = {"line one"};
    push("pn0", ProfinetDiscoveryEvent::diagnosticsUpdated(diagnostics));
    ProfinetCapturedFrame frame;
    frame.bytes = {0xDE, 0xAD};
    push("pn0", ProfinetDiscoveryEvent::framesCaptured({frame}));
    const auto reply = handle(VantorelCommand::pollEvents("pn0", 0));
    ASSERT_EQ(reply.events.size(), 3u);
    const auto* snapshot = reply.events[0].value.as<VantorelEventValue::Snapshot>();
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->devices, std::vector<ProfinetDCPDevice>{device});
    // Correlated here a moment later than in the runtime, with another time passed in, so the
    // number of stations and their display names are compared and not the whole records.
    const auto expected = ProfinetStationCorrelator::correlate(snapshot->devices, {}, now());
    ASSERT_EQ(snapshot->stations.size(), expected.size())
        << "stations correlated from the devices alone";
    for (std::size_t index = 0; index < expected.size(); ++index) {
        EXPECT_EQ(snapshot->stations[index].displayName, expected[index].displayName);
    }
    EXPECT_EQ(reply.events[1].value.as<VantorelEventValue::Diagnostics>()->lines,
              std::vector<std::string>{"line one"});
    EXPECT_EQ(reply.events[2].value.as<VantorelEventValue::CapturedFrames>()->frames,
              (std::vector<std::vector<uint8_t>>{{0xDE, 0xAD}}));
}

TEST_F(VantorelRuntimeTest, PollRepliesStayUnderTheReplyLimit) {
    VantorelRuntime::Limits limits;
    // Less than five texts of 1,000 characters, so the ten small events cannot go out in fewer
    // than three replies, and the text of 8,000 characters is larger than a whole reply may be.
    limits.maximumReplyBytes = 4096;
    makeRuntime(limits);
    handle(VantorelCommand::startMonitoring("pn0"));
    ProfinetDiscoveryDiagnostics diagnostics;
    diagnostics.messages = {std::string(1000, 'x')};
    for (int index = 0; index < 10; ++index) {
        push("pn0", ProfinetDiscoveryEvent::diagnosticsUpdated(diagnostics));
    }
    diagnostics.messages = {std::string(8000, 'y')};
    push("pn0", ProfinetDiscoveryEvent::diagnosticsUpdated(diagnostics));

    std::vector<uint64_t> received;
    uint64_t after = 0;
    // Bounded so that a poll which kept returning the same events fails the test instead of
    // hanging it. Even one event per reply needs eleven rounds and an empty twelfth to leave the
    // loop.
    for (int round = 0; round < 20; ++round) {
        const auto reply = handle(VantorelCommand::pollEvents("pn0", after));
        if (reply.events.empty()) {
            break;
        }
        const auto encoded = VantorelCodec::encode(reply);
        ASSERT_TRUE(encoded);
        // A reply with a single event may exceed the limit: an event larger than the limit has to
        // go out somehow, or the client could not get past it to later ones. As soon as there are
        // two, the limit holds.
        if (reply.events.size() > 1) {
            EXPECT_LE(encoded->size(), limits.maximumReplyBytes);
        }
        for (const auto& event : reply.events) {
            received.push_back(event.sequence);
        }
        // The next poll continues after the last number received, as a real client does, so an
        // event that a full reply left out comes first in the next one.
        after = reply.events.back().sequence;
    }
    std::vector<uint64_t> expected;
    for (uint64_t sequence = 1; sequence <= 11; ++sequence) {
        expected.push_back(sequence);
    }
    EXPECT_EQ(received, expected) << "every event once, in order, the oversized one alone";
}

// A poll's reply for the wire holds its events as the texts recorded once, shared by every
// reply that carries them: clients polling the same megabytes cost no copy of them each. The
// pieces still make the reply's text.
TEST_F(VantorelRuntimeTest, SharesTheEventTextsOfPollRepliesForTheWire) {
    // Both clients start before the first push, so both may read the same two events and their
    // replies can be compared piece by piece.
    handle(VantorelCommand::startMonitoring("pn0"), "client-a");
    handle(VantorelCommand::startMonitoring("pn0"), "client-b");
    ProfinetDiscoveryDiagnostics diagnostics;
    diagnostics.messages = {std::string(100'000, 'x')};
    push("pn0", ProfinetDiscoveryEvent::diagnosticsUpdated(diagnostics));
    push("pn0", ProfinetDiscoveryEvent::diagnosticsUpdated(diagnostics));

    const auto poll = [this](const std::string& client) {
        return await(runtime->handleEncoded(VantorelCommand::pollEvents("pn0", 0),
                                            VantorelRuntime::Caller{client}));
    };
    const auto first = poll("client-a");
    const auto second = poll("client-b");
    ASSERT_EQ(first.events.size(), 2u);
    ASSERT_EQ(second.events.size(), 2u);
    for (std::size_t index = 0; index < 2; ++index) {
        EXPECT_EQ(first.events[index], second.events[index]) << "the same text, not a copy";
    }
    const auto text = first.joined();
    // The size is known without joining the pieces and must match the joined text exactly,
    // including whatever stands between and around the events.
    EXPECT_EQ(text.size(), first.size());
    const auto reply = VantorelCodec::decode<VantorelReply>(text);
    ASSERT_TRUE(reply) << text.substr(0, 200);
    ASSERT_EQ(reply->events.size(), 2u);
    EXPECT_EQ(reply->events[1].value.as<VantorelEventValue::Diagnostics>()->lines,
              diagnostics.messages);
    EXPECT_EQ(reply->message, "2 event(s).");

    // A reply without events is one piece.
    const auto health = await(
        runtime->handleEncoded(VantorelCommand::health(), VantorelRuntime::Caller{"client-a"}));
    EXPECT_TRUE(health.events.empty());
    EXPECT_EQ(VantorelCodec::decode<VantorelReply>(health.joined())->status,
              VantorelReplyStatus::ok);
}

// A poll's reply is made in the pass that measures its room, holding what the room granted
// then holds; refused room, the poll gets no reply and learns what it wants.
TEST_F(VantorelRuntimeTest, MakesAPollReplyWithTheRoomItsMeasureGranted) {
    handle(VantorelCommand::startMonitoring("pn0"), "client-a");
    ProfinetDiscoveryDiagnostics diagnostics;
    diagnostics.messages = {std::string(1000, 'x')};
    for (int index = 0; index < 3; ++index) {
        push("pn0", ProfinetDiscoveryEvent::diagnosticsUpdated(diagnostics));
    }
    // A first poll that refuses all room, made to learn the two measures: the least the reply
    // needs with its oldest event alone, and the most it would use with all three. A refused poll
    // takes no events away, and every case below starts from position 0 again.
    const auto wanted = await(runtime->pollEncoded(VantorelCommand::PollEvents{"pn0", 0},
                                                   VantorelRuntime::Caller{"client-a"},
                                                   [](const auto&) { return std::nullopt; }))
                            .room;
    ASSERT_GT(wanted.most, wanted.least);
    struct Case {
        const char* name;
        /// What the room grants, from what the poll wants; nothing refuses.
        std::function<std::optional<std::size_t>(const VantorelRuntime::PollRoom&)> grant;
        std::optional<std::size_t> events;
    };
    // The grant decides how many events the reply holds: the larger measure admits all three, the
    // smaller one just the first, and no value means no reply at all, which is different from a
    // reply without events.
    const Case cases[] = {
        {"all it wants", [](const auto& room) { return std::optional(room.most); }, 3},
        {"its oldest event alone", [](const auto& room) { return std::optional(room.least); }, 1},
        {"refused", [](const auto&) { return std::optional<std::size_t>(); }, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::optional<VantorelRuntime::PollRoom> told;
        const auto answer = await(runtime->pollEncoded(VantorelCommand::PollEvents{"pn0", 0},
                                                       VantorelRuntime::Caller{"client-a"},
                                                       [&](const VantorelRuntime::PollRoom& room) {
                                                           told = room;
                                                           return testCase.grant(room);
                                                       }));
        // Shows that the callback was asked before the reply was made; the measures must equal
        // those of the first poll, since the buffer has not changed in between.
        ASSERT_TRUE(told);
        EXPECT_EQ(told->least, wanted.least);
        EXPECT_EQ(told->most, wanted.most);
        EXPECT_EQ(answer.room.most, wanted.most);
        ASSERT_EQ(answer.reply.has_value(), testCase.events.has_value());
        if (testCase.events) {
            EXPECT_EQ(answer.reply->events.size(), *testCase.events);
            const auto reply = VantorelCodec::decode<VantorelReply>(answer.reply->joined());
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->events.size(), *testCase.events);
        }
    }
}

TEST_F(VantorelRuntimeTest, BoundsEachBufferByBytesAndSaysSo) {
    VantorelRuntime::Limits limits;
    // Room for fewer than twenty of the hundred events, as each carries 1,000 characters besides
    // its own framing. This is far below 2048 events, so the drops here come from the bytes.
    limits.maximumBufferedBytes = 20000;
    makeRuntime(limits);
    handle(VantorelCommand::startMonitoring("pn0"));
    ProfinetDiscoveryDiagnostics diagnostics;
    diagnostics.messages = {std::string(1000, 'x')};
    for (int index = 0; index < 100; ++index) {
        push("pn0", ProfinetDiscoveryEvent::diagnosticsUpdated(diagnostics));
    }
    const auto statistics = await(runtime->bufferStatistics("pn0"));
    ASSERT_TRUE(statistics);
    EXPECT_LE(statistics->bytes, limits.maximumBufferedBytes);
    EXPECT_EQ(statistics->lastSequence, 100u);
    // Every event is accounted for, either still buffered or counted as dropped, and the newest
    // number is 100 even though most of the events before it are gone.
    EXPECT_EQ(statistics->events + statistics->dropped, 100u);
    ASSERT_FALSE(logLines.empty());
    EXPECT_NE(logLines.front().find("pn0"), std::string::npos);
}

// The bound counts the events' texts, and the memory they take is what it bounds: an encoded
// text once kept the room its growth had left, up to three quarters of its length again.
TEST_F(VantorelRuntimeTest, AnEventTakesTheMemoryItsTextCounts) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the heap is the sanitizer's";
#endif
    const auto heapInUse = [] {
        const auto info = ::mallinfo2();
        // Adds the blocks that malloc maps on their own to those it takes from its arenas. Large
        // texts may land in either, and one figure alone could miss them.
        return info.uordblks + info.hblkhd;
    };
    handle(VantorelCommand::startMonitoring("pn0"));
    ProfinetDiscoveryDiagnostics diagnostics;
    diagnostics.messages = {std::string(100'000, 'x')};
    // One event goes in before the baseline, so that what the first event sets up once is not
    // charged to the 32 that are measured.
    push("pn0", ProfinetDiscoveryEvent::diagnosticsUpdated(diagnostics));
    const auto heapBefore = heapInUse();
    const auto bytesBefore = await(runtime->bufferStatistics("pn0"))->bytes;
    for (int index = 0; index < 32; ++index) {
        push("pn0", ProfinetDiscoveryEvent::diagnosticsUpdated(diagnostics));
    }
    const auto bytes = await(runtime->bufferStatistics("pn0"))->bytes - bytesBefore;
    // The heap may grow by five percent more than the counted bytes. For 32 texts of 100,000
    // characters that is about 160,000 bytes, or 5,000 for each event, while a text that kept a
    // quarter of its length as spare room would add 25,000.
    EXPECT_LE(heapInUse() - heapBefore, bytes + bytes / 20);
}

TEST_F(VantorelRuntimeTest, BuildsDeviceRequestsFromWireCommands) {
    backend->getAnswer = ProfinetDCPGetResult{"00:11:22:aa:bb:cc", "pn0", 77, {}, "read"};
    // The address comes with dashes and capitals and must reach the backend in lower case with
    // colons, the form the fake's answer uses too. The VLAN number is passed on unchanged.
    const auto get = handle(VantorelCommand::getDevice({"pn0", "00-11-22-AA-BB-CC", 5}));
    ASSERT_EQ(backend->gets.size(), 1u);
    EXPECT_EQ(backend->gets[0].targetMAC, "00:11:22:aa:bb:cc");
    EXPECT_EQ(backend->gets[0].vlanID, std::optional<uint16_t>(5));
    EXPECT_EQ(get.status, Status::ok);
    EXPECT_EQ(get.message, "read");
    EXPECT_EQ(get.xid, std::optional<uint32_t>(77));

    ProfinetNetworkConfigurationCommand configure;
    configure.target = {"pn0", "00:11:22:33:44:55", std::nullopt};
    configure.change = ProfinetNetworkConfigurationChange::ip("10.0.0.2", "255.255.255.0",
                                                              "0.0.0.0");
    // On the wire this flag belongs to the command as a whole; in the backend's request it is part
    // of the IP change itself, which is where the check below looks for it.
    configure.storePermanent = true;
    configure.verifyWithDCPInfo = true;
    backend->configurationAnswer.status = ProfinetConfigurationStatus::timedOut;
    backend->configurationAnswer.message = "no answer";
    const auto reply = handle(VantorelCommand::configure(configure));
    ASSERT_EQ(backend->configurations.size(), 1u);
    ASSERT_NE(backend->configurations[0].change.asIP(), nullptr);
    EXPECT_TRUE(backend->configurations[0].change.asIP()->storePermanent);
    EXPECT_TRUE(backend->configurations[0].verifyWithDCPInfo);
    // A configuration that timed out is a failed reply, yet the result is attached, so the client
    // can see more than the message.
    EXPECT_EQ(reply.status, Status::failed);
    EXPECT_EQ(reply.message, "no answer");
    EXPECT_TRUE(reply.configuration.has_value());
    EXPECT_FALSE(reply.xid.has_value());
}

TEST_F(VantorelRuntimeTest, MapsBackendErrorsToStatuses) {
    struct Case {
        VantorelBackendError error;
        Status status;
    };
    // An adapter that is missing or may not be used is unavailable. An error that came up in the
    // exchange itself, in the frame router or in the host's configurator is failed, and the
    // error's own text becomes the reply's message in both cases.
    const Case cases[] = {
        {ProfinetDCPDiscoveryError::interfaceUnavailable("pn0"), Status::unavailable},
        {ProfinetDCPDiscoveryError::permissionDenied("no"), Status::unavailable},
        {ProfinetDCPDiscoveryError::signalRejected("refused"), Status::failed},
        {ProfinetDCPFrameRouterError::stopped(), Status::failed},
        {ProfinetMacOSNetworkConfiguratorError::applyFailed("x"), Status::failed},
    };
    for (const auto& testCase : cases) {
        backend->signalAnswer = tl::unexpected(testCase.error);
        const auto reply = handle(VantorelCommand::signal({"pn0", "00:11:22:33:44:55", {}}));
        EXPECT_EQ(reply.status, testCase.status);
        EXPECT_EQ(reply.message, errorDescription(testCase.error));
        EXPECT_FALSE(reply.signal.has_value());
    }
    ProfinetDCPSignalResult refused;
    // Not an error of the backend but a device's answer that says no. The status is failed as
    // well, but the reply carries the signal result and its xid, which the error cases above lack.
    refused.success = false;
    refused.blockError = 3;
    refused.xid = 9;
    refused.message = "refused";
    backend->signalAnswer = refused;
    const auto reply = handle(VantorelCommand::signal({"pn0", "00:11:22:33:44:55", {}}));
    EXPECT_EQ(reply.status, Status::failed);
    ASSERT_TRUE(reply.signal.has_value());
    EXPECT_EQ(reply.xid, std::optional<uint32_t>(9));

    backend->refreshAnswer =
        tl::unexpected(VantorelBackendError{ProfinetDCPDiscoveryError::interfaceUnavailable("pn0")});
    ProfinetNetworkRefreshCommand refresh;
    refresh.interfaceName = "pn0";
    EXPECT_EQ(handle(VantorelCommand::refresh(refresh)).status, Status::unavailable);
}

// A client that left reads no reply: its target search stops between its Gets and answers with
// what it found, while another client's search goes on.
TEST_F(VantorelRuntimeTest, ALeavingClientsTargetSearchStopsBetweenItsGets) {
    backend->searchesWithGets = true;
    backend->holdGets = true;
    // The observed addresses end in 0x80, which is 128. Even 64 steps to either side stay between
    // 64 and 192, within the last byte, so the two searches keep to their own blocks and their
    // Gets can be told apart by prefix.
    const auto search = [](const char* mac) {
        ProfinetDCPDevice observed;
        observed.interfaceName = "pn0";
        observed.macAddress = mac;
        return VantorelCommand::resolveTarget({observed, 64});
    };
    // The Gets each client's search sent, by the block of MACs around its observed device.
    const auto getsOf = [this](std::string_view block) {
        return std::count_if(backend->gets.begin(), backend->gets.end(),
                             [block](const auto& get) { return get.targetMAC.starts_with(block); });
    };
    std::map<std::string, VantorelReply> replies;
    for (const auto& [client, mac] :
         {std::pair{"client-a", "02:00:00:00:10:80"}, std::pair{"client-b", "02:00:00:00:20:80"}}) {
        asio::co_spawn(
            context, runtime->handle(search(mac), client),
            [&replies, name = std::string(client)](std::exception_ptr, VantorelReply reply) {
                replies[name] = std::move(reply);
            });
    }
    // Runs the loop until a condition holds. The await helper does not fit here, since the
    // searches are meant to stay unfinished. Waiting at most 10 ms for a handler lets the
    // condition and the deadline be checked even when nothing is ready, so a failure ends after
    // ten seconds.
    const auto runUntil = [this](auto done) {
        context.restart();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            context.run_one_for(std::chrono::milliseconds(10));
        }
        return done();
    };
    // A search sends one Get at a time, so two held waits mean that both searches have reached
    // their first Get. Releasing empties the list, and the next two entries are their second Gets.
    ASSERT_TRUE(runUntil([&] { return backend->held.size() == 2; }));
    // Each search's first Get answers; the second of each is on its way.
    backend->releaseHeld();
    ASSERT_TRUE(runUntil([&] { return backend->held.size() == 2; }));
    ASSERT_EQ(getsOf("02:00:00:00:10:"), 2);

    await(runtime->clientLeft("client-a"));
    // The held Get is not released: leaving must cancel the wait itself. The two attempted
    // addresses are the one whose Get ended in silence and the one whose wait was cut off, and the
    // single cancelled wait is that of this client.
    ASSERT_TRUE(runUntil([&] { return replies.contains("client-a"); }));
    const auto& stopped = replies["client-a"];
    EXPECT_EQ(stopped.status, Status::ok);
    ASSERT_TRUE(stopped.resolution);
    EXPECT_EQ(stopped.resolution->attemptedMACs.size(), 2u) << "stopped at its held Get";
    EXPECT_EQ(backend->cancelledWaits, 1);

    // The other search goes on; the one that stopped sends nothing more.
    for (int released = 0; released < 3; ++released) {
        backend->releaseHeld();
        ASSERT_TRUE(runUntil([&] { return backend->held.size() == 1; }));
    }
    EXPECT_EQ(getsOf("02:00:00:00:20:"), 5);
    EXPECT_EQ(getsOf("02:00:00:00:10:"), 2);
    EXPECT_FALSE(replies.contains("client-b"));

    // Nor does a device command it sent before it left that comes only now.
    const auto late =
        handle(VantorelCommand::getDevice({"pn0", "02:00:00:00:10:01", {}}), "client-a");
    // Refused by the runtime before the backend sees it, as the unchanged count of Gets shows. The
    // name of a client that has left is remembered for this.
    EXPECT_EQ(late.status, Status::failed);
    EXPECT_EQ(late.message, "The client has left; this command was not started.");
    EXPECT_EQ(getsOf("02:00:00:00:10:"), 2);

    backend->searchesWithGets = false;
    backend->holdGets = false;
    // Lets client-b's search wake from its held Get, and with holding switched off a further Get
    // would answer at once. Its client then leaves as well, so the search ends early and its reply
    // arrives before the local variables it writes to are gone.
    backend->releaseHeld();
    await(runtime->clientLeft("client-b"));
    EXPECT_TRUE(runUntil([&] { return replies.contains("client-b"); }));
}

// A Signal or configuration whose Set is on its way when its client leaves runs to its end: cut
// short, it would leave a device half-changed and nobody knowing how far it got.
TEST_F(VantorelRuntimeTest, ASetInFlightFinishesWhenItsClientLeaves) {
    ProfinetNetworkConfigurationCommand rename;
    rename.target = {"pn0", "00:11:22:33:44:55", std::nullopt};
    rename.change = ProfinetNetworkConfigurationChange::name("plc-1");
    backend->configurationAnswer.status = ProfinetConfigurationStatus::verified;
    backend->configurationAnswer.message = "renamed";
    ProfinetDCPSignalResult signalled;
    signalled.success = true;
    backend->signalAnswer = signalled;
    struct Case {
        const char* name;
        VantorelCommand command;
    };
    const Case cases[] = {
        {"signal", VantorelCommand::signal(rename.target)},
        {"configure", VantorelCommand::configure(rename)},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::string client = std::string("client-") + testCase.name;
        // Set before the command is spawned, because the fake looks at it when the Signal or
        // configuration arrives there.
        backend->holdSets = true;
        backend->setsFinished = 0;
        std::optional<VantorelReply> reply;
        asio::co_spawn(context, runtime->handle(testCase.command, client),
                       [&reply](std::exception_ptr, VantorelReply answer) { reply = answer; });
        context.restart();
        context.poll();
        ASSERT_EQ(backend->held.size(), 1u);

        // The same call that stops a target search in the test above. Here the wait must survive
        // it: no reply yet, and the Set not finished either.
        await(runtime->clientLeft(client));
        context.restart();
        context.poll();
        EXPECT_FALSE(reply) << "still waits for its Set's answer";
        EXPECT_EQ(backend->setsFinished, 0);

        backend->releaseHeld();
        context.restart();
        context.poll();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, Status::ok);
        EXPECT_EQ(backend->setsFinished, 1);
        // Releasing cancels the timer, not the coroutine, so the fake does not count it. A count
        // above zero would mean that the client's leaving had reached the Set; the counter is not
        // reset, so it covers both cases.
        EXPECT_EQ(backend->cancelledWaits, 0);
        await(runtime->clientDisconnected(client));
    }
}

TEST_F(VantorelRuntimeTest, AnswersAHostIPv4ChangeInGerman) {
    ProfinetNetworkInterfaceIPv4Reply answer;
    answer.changed = true;
    answer.interface.name = "pn0";
    backend->interfaceAnswer = answer;
    ProfinetNetworkInterfaceIPv4Command command;
    command.interfaceName = "pn0";
    command.ipAddress = "192.168.0.10";
    command.subnetMask = "255.255.255.0";
    command.gateway = "0.0.0.0";
    const auto reply = handle(VantorelCommand::configureInterfaceIPv4(command));
    EXPECT_EQ(reply.status, Status::ok);
    // The text for a change that was applied, with the adapter's name put in. The reply carries
    // the adapter's record in its list and the backend's whole answer beside it.
    EXPECT_EQ(reply.message, "Lokale IPv4-Konfiguration auf pn0 wurde angewendet.");
    ASSERT_EQ(reply.interfaces.size(), 1u);
    EXPECT_EQ(reply.interfaceConfiguration, std::optional(answer));
}

} // namespace
} // namespace profinet

namespace profinet {
namespace {

// A plant of 1,000 devices with every identity field filled, as a snapshot event with its
// stations: the poll reply holding it must fit one frame.
TEST(VantorelReplySize, OneSnapshotOfAThousandDevicesFitsOneFrame) {
    std::vector<ProfinetDCPDevice> devices;
    for (int index = 0; index < 1000; ++index) {
        ProfinetDCPDevice device;
        char mac[18];
        // Two bytes hold the index, so the addresses are distinct: 999 becomes 03:e7. The 17
        // characters and the closing zero fill the buffer exactly.
        std::snprintf(mac, sizeof mac, "28:63:36:a1:%02x:%02x", index / 256, index % 256);
        device.macAddress = mac;
        device.interfaceName = "enp3s0f1";
        device.ipAddress = "192.168." + std::to_string(index / 250) + "." + std::to_string(index % 250 + 1);
        device.subnetMask = "255.255.255.0";
        device.gateway = "192.168.0.1";
        device.deviceName = "plc-line-" + std::to_string(index) + "-station-controller";
        device.dcpDeviceName = device.deviceName;
        device.deviceType = "SIMATIC ET 200SP IM155-6 PN HF";
        device.vendorID = 42;
        device.deviceID = 0x0313;
        device.deviceRole = 1;
        device.aliasName = "port-001.switch-" + std::to_string(index);
        device.deviceInstance = 1;
        device.lldpChassisID = device.deviceName;
        device.lldpPortID = "port-001." + *device.deviceName;
        device.lldpSystemName = device.deviceName;
        device.lldpSystemDescription = "Siemens, SIMATIC ET 200SP, IM155-6 PN HF, 6ES7 155-6AU01-0CN0, HW: 1, FW: V4.2.1";
        device.lldpManagementAddress = device.ipAddress;
        device.lldpTTL = 20;
        device.orderNumber = "6ES7 155-6AU01-0CN0";
        devices.push_back(device);
    }
    // Correlated before the event is built, because the snapshot carries the devices and the
    // stations made from them. Both count towards the size, so measuring the devices alone would
    // not show whether the frame is large enough.
    auto stations = ProfinetStationCorrelator::correlate(devices, {}, now());
    VantorelReply reply;
    reply.message = "1 event(s).";
    reply.events.push_back(
        VantorelEvent{1, now(), VantorelEventValue::snapshot(devices, std::move(stations))});
    const auto encoded = VantorelCodec::encode(reply);
    ASSERT_TRUE(encoded);
    // Measured against the frame's payload limit, not the runtime's limit for poll replies: one
    // event goes out alone even when it is larger than that limit, so the frame is the bound that
    // a single snapshot has to meet.
    EXPECT_LT(encoded->size(), VantorelFrame::maximumPayloadSize) << encoded->size();
}

} // namespace
} // namespace profinet
