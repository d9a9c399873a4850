/*
 * Tests the client over real Unix sockets: how it matches replies to requests, times out, reports
 * errors, reconnects and lets go of waiting handlers. Cases that go through the fixture's run
 * method are coroutines that take turns with the client and the fake service on one io_context, so
 * the variables they share need no lock. The lifetime cases use a loop of their own and a listener
 * that never answers, so that they can end the loop and the client in a chosen order. The
 * remaining cases check the time limit of each command and a client shared by many threads.
 */
#include "VantorelKit/client/FakeVantorel.hpp"
#include "client/VantorelClient.hpp"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// gtest's ASSERT macros return from the function, which a coroutine cannot.
#define CO_ASSERT_TRUE(condition)                                                                  \
    if (!(condition)) {                                                                            \
        ADD_FAILURE() << "expected true: " #condition;                                             \
        co_return;                                                                                 \
    }
// The failure text comes from the inner macro, so a failed CO_ASSERT_FALSE(result) prints
// "expected true: !(result)".
#define CO_ASSERT_FALSE(condition) CO_ASSERT_TRUE(!(condition))

namespace profinet {
namespace {

using namespace std::chrono_literals;
using testing::FakeVantorel;
using testing::FakeVantorelPeer;
using Kind = VantorelClientError::Kind;

/// The result of a request sent with a callback, awaited later.
class LaterResult {
public:
    // The timer never expires by itself. It serves as an event that the handler signals by
    // cancelling it.
    explicit LaterResult(asio::io_context& context)
        : timer(context, std::chrono::steady_clock::time_point::max()) {}

    // The handler keeps a pointer to this object, so the object must outlive the request. The
    // result is stored before the cancel, so it is there when the waiting coroutine resumes.
    VantorelClient::Handler handler() {
        return [this](VantorelClientResult outcome) {
            result = std::move(outcome);
            timer.cancel();
        };
    }

    asio::awaitable<void> wait() {
        // A cancel only wakes a wait that has already begun. Without this check, a result that
        // came first would leave the coroutine waiting for good. The woken wait ends with an error
        // code, which as_tuple returns instead of throwing.
        if (!result) {
            co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        }
    }

    std::optional<VantorelClientResult> result;

private:
    asio::steady_timer timer;
};

/// Every test runs the client and the fake service on one io_context over a real socket in a
/// fresh directory.
class VantorelClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string, and the
        // real directory name can be read only after the call.
        std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
        socketPath = (directory / "service.sock").string();
    }

    void TearDown() override { std::filesystem::remove_all(directory); }

    // Runs a coroutine to its end on the fixture's context. The body is a parameter, so the lambda
    // and its captures stay alive while the coroutine uses them. An exception is carried out of
    // the loop and thrown again here, where gtest reports it.
    template <class Body> void run(Body body) {
        std::exception_ptr failure;
        asio::co_spawn(context, body(), [&](std::exception_ptr error) {
            failure = error;
            // The accept loop or a client's timer may still be pending, so the context would not
            // run out of work by itself.
            context.stop();
        });
        context.run();
        if (failure) {
            std::rethrow_exception(failure);
        }
    }

    asio::awaitable<void> sleep(std::chrono::milliseconds duration) {
        asio::steady_timer timer(context, duration);
        co_await timer.async_wait(asio::use_awaitable);
    }

    /// Short limits for the commands the tests let time out, long ones for the rest.
    static VantorelClient::TimeoutPolicy limits(std::chrono::milliseconds healthLimit) {
        return [healthLimit](const VantorelCommand& command) -> VantorelRequestTimeouts::Duration {
            if (command.kind() == VantorelCommandKind::health ||
                command.kind() == VantorelCommandKind::configure) {
                return healthLimit;
            }
            return 30s;
        };
    }

    // A command that changes the device, for the cases where a lost reply must be reported as an
    // unknown outcome.
    static VantorelCommand renameCommand() {
        return VantorelCommand::configure({{"eth0", "00:1b:1b:12:34:56", std::nullopt},
                                           ProfinetNetworkConfigurationChange::name("plc-1"),
                                           true,
                                           true});
    }

    asio::io_context context;
    std::filesystem::path directory;
    std::string socketPath;
};

TEST_F(VantorelClientTest, ConcurrentRequestsShareOneConnectionAndRepliesMayComeOutOfOrder) {
    run([&]() -> asio::awaitable<void> {
        // Constructed before the client, so the socket path exists and is listening when the first
        // request connects.
        FakeVantorel service(context, socketPath);
        // The first command is answered only after the second.
        std::optional<uint64_t> held;
        // Health must reach the service first, because the other branch reads the held ID. The two
        // requests are made in that order below and travel over one connection, so health is held,
        // then the list is answered, then health.
        service.onCommand = [&](const std::shared_ptr<FakeVantorelPeer>& peer, uint64_t id,
                                const VantorelCommand& command) {
            if (command.kind() == VantorelCommandKind::health) {
                held = id;
                return;
            }
            FakeVantorel::answer(peer, id, command);
            FakeVantorel::answer(peer, *held, VantorelCommand::health());
        };
        VantorelClient client(context.get_executor(), socketPath, limits(30s));
        LaterResult health(context);
        LaterResult list(context);
        client.perform(VantorelCommand::health(), health.handler());
        client.perform(VantorelCommand::listInterfaces(), list.handler());
        co_await health.wait();
        co_await list.wait();
        // Each message names the kind it answers. If replies were matched by arrival order instead
        // of by request ID, the two would be swapped.
        EXPECT_EQ(health.result->value().message, "health");
        EXPECT_EQ(list.result->value().message, "listInterfaces");
        // The second request was made before the first had an answer, and still no second
        // connection was opened.
        EXPECT_EQ(service.peers.size(), 1U);
        service.stop();
    });
}

TEST_F(VantorelClientTest, ARepliedFailureStatusIsNoClientError) {
    run([&]() -> asio::awaitable<void> {
        FakeVantorel service(context, socketPath);
        service.onCommand = [](const auto& peer, uint64_t id, const VantorelCommand&) {
            peer->reply(id, VantorelReply::withStatus(VantorelReplyStatus::failed, "No device."));
        };
        VantorelClient client(context.get_executor(), socketPath);
        // The call succeeds although the status is failed: client errors are for requests that got
        // no usable reply, while a refusal by the service is passed on with its message.
        const auto result = co_await client.perform(VantorelCommand::listInterfaces());
        CO_ASSERT_TRUE(result);
        EXPECT_EQ(result->status, VantorelReplyStatus::failed);
        EXPECT_EQ(result->message, "No device.");
        service.stop();
    });
}

TEST_F(VantorelClientTest, AServiceThatNeverAnswersTimesOutAndTheNextRequestReconnects) {
    run([&]() -> asio::awaitable<void> {
        FakeVantorel service(context, socketPath);
        // Only health is ignored, so the follow-up request gets an answer and can show that the
        // client has recovered.
        service.onCommand = [](const auto& peer, uint64_t id, const VantorelCommand& command) {
            if (command.kind() != VantorelCommandKind::health) {
                FakeVantorel::answer(peer, id, command);
            }
        };
        VantorelClient client(context.get_executor(), socketPath, limits(100ms));
        const auto silent = co_await client.perform(VantorelCommand::health());
        CO_ASSERT_FALSE(silent);
        EXPECT_EQ(silent.error().kind, Kind::timedOut);
        EXPECT_EQ(silent.error().localizedDescription(), "The Vantorel did not respond in time.");
        // Nothing arrived on the connection since the request: it was dropped.
        const auto next = co_await client.perform(VantorelCommand::listInterfaces());
        CO_ASSERT_TRUE(next);
        // The first peer is the dropped connection and the second is the one opened for the list
        // request.
        EXPECT_EQ(service.peers.size(), 2U);
        // The fake service sets this flag when its read fails, so it shows that the client really
        // closed the old socket and did not merely stop using it.
        EXPECT_TRUE(service.peers.front()->clientClosed);
        service.stop();
    });
}

TEST_F(VantorelClientTest, ASlowCommandTimesOutAloneAndItsLateReplyIsDropped) {
    run([&]() -> asio::awaitable<void> {
        FakeVantorel service(context, socketPath);
        std::optional<uint64_t> held;
        // Health is held unanswered past its limit. Its ID is used only when stopMonitoring
        // arrives, so that the client gets a reply to a request it has already given up.
        service.onCommand = [&](const std::shared_ptr<FakeVantorelPeer>& peer, uint64_t id,
                                const VantorelCommand& command) {
            if (command.kind() == VantorelCommandKind::health) {
                held = id;
                return;
            }
            if (command.kind() == VantorelCommandKind::stopMonitoring) {
                // The late reply arrives just before this one.
                peer->reply(*held, VantorelReply::withStatus(VantorelReplyStatus::ok, "late"));
            }
            FakeVantorel::answer(peer, id, command);
        };
        // The limit leaves plenty of time for the list reply to arrive while health is still
        // waiting, which the case depends on.
        VantorelClient client(context.get_executor(), socketPath, limits(1500ms));
        LaterResult slow(context);
        client.perform(VantorelCommand::health(), slow.handler());
        // A reply arrives on the connection while the slow command is waiting.
        EXPECT_TRUE(co_await client.perform(VantorelCommand::listInterfaces()));
        co_await slow.wait();
        CO_ASSERT_TRUE(slow.result && !*slow.result);
        EXPECT_EQ(slow.result->error().kind, Kind::timedOut);
        const auto after = co_await client.perform(VantorelCommand::stopMonitoring("eth0"));
        CO_ASSERT_TRUE(after);
        // Had the late reply been taken for this request, the message would be "late".
        EXPECT_EQ(after->message, "stopMonitoring");
        // A single peer over all three requests shows that the timeout did not cause a reconnect.
        EXPECT_EQ(service.peers.size(), 1U);
        service.stop();
    });
}

TEST_F(VantorelClientTest, AnUnansweredChangeHasAnUnknownOutcome) {
    run([&]() -> asio::awaitable<void> {
        FakeVantorel service(context, socketPath);
        service.onCommand = [](const auto&, uint64_t, const VantorelCommand&) {};
        VantorelClient client(context.get_executor(), socketPath, limits(100ms));
        // The configure command was sent and may have taken effect, so the timeout must not be
        // reported as a plain timedOut, which could lead a caller to repeat the change.
        const auto result = co_await client.perform(renameCommand());
        CO_ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind, Kind::outcomeUnknown);
        EXPECT_EQ(result.error().localizedDescription(),
                  "The Vantorel did not answer in time; the change may already have been "
                  "applied. Read the current settings again.");
        // The change reached the service exactly once, so the client did not send it again after
        // the timeout.
        EXPECT_EQ(service.received.size(), 1U);
        service.stop();
    });
}

TEST_F(VantorelClientTest, RepliesThatAreNotValidAreRefusedAndTheConnectionStays) {
    struct Case {
        std::string payload;
        std::string description;
    };
    // The frames themselves are well formed and carry the right request ID; only the payloads are
    // bad. They cover a wrong protocol version, an empty text, a text that is not JSON, and JSON
    // without the required "events" key.
    const Case cases[] = {
        {R"({"protocolVersion":2,"status":"ok","message":"","interfaces":[],"events":[]})",
         "The Vantorel returned invalid data: unsupported protocol version 2"},
        {"", "The Vantorel returned invalid data: not valid JSON"},
        {"garbage", "The Vantorel returned invalid data: not valid JSON"},
        {R"({"protocolVersion":1,"status":"ok","message":"","interfaces":[]})",
         "The Vantorel returned invalid data: events: missing required key"},
    };
    run([&]() -> asio::awaitable<void> {
        FakeVantorel service(context, socketPath);
        std::size_t index = 0;
        // The index is captured by reference and is also the loop variable below. It moves on only
        // after the reply has been checked, so each request gets the payload of its own case.
        service.onCommand = [&](const auto& peer, uint64_t id, const VantorelCommand&) {
            peer->sendText(id, cases[index].payload);
        };
        VantorelClient client(context.get_executor(), socketPath);
        for (index = 0; index < std::size(cases); ++index) {
            const auto result = co_await client.perform(VantorelCommand::health());
            CO_ASSERT_FALSE(result);
            EXPECT_EQ(result.error().kind, Kind::invalidReply);
            EXPECT_EQ(result.error().localizedDescription(), cases[index].description);
        }
        // All four bad replies came over one connection, because a bad payload does not disturb
        // the borders between frames.
        EXPECT_EQ(service.peers.size(), 1U);
        service.stop();
    });
}

TEST_F(VantorelClientTest, AnOversizedReplyIsSkippedWithoutDroppingTheConnection) {
    run([&]() -> asio::awaitable<void> {
        FakeVantorel service(context, socketPath);
        service.onCommand = [](const auto& peer, uint64_t id, const VantorelCommand& command) {
            if (command.kind() == VantorelCommandKind::health) {
                // One byte over the limit: 8388608 + 1 = 8388609, the number that the expected
                // error text names.
                peer->sendText(id, std::string(VantorelFrame::maximumPayloadSize + 1, ' '));
            } else {
                FakeVantorel::answer(peer, id, command);
            }
        };
        VantorelClient client(context.get_executor(), socketPath);
        // The frame's header still names the request, so the error reaches the caller that was
        // waiting and does not end in a timeout.
        const auto oversized = co_await client.perform(VantorelCommand::health());
        CO_ASSERT_FALSE(oversized);
        EXPECT_EQ(oversized.error().kind, Kind::invalidReply);
        EXPECT_EQ(oversized.error().detail,
                  "The frame of 8388609 bytes exceeds the limit of 8388608 bytes.");
        // The client can read this reply only if it skipped exactly the oversized payload and
        // found the start of the next frame.
        EXPECT_TRUE(co_await client.perform(VantorelCommand::listInterfaces()));
        EXPECT_EQ(service.peers.size(), 1U);
        service.stop();
    });
}

TEST_F(VantorelClientTest, AStrangerOnTheSocketIsNotTakenForTheService) {
    run([&]() -> asio::awaitable<void> {
        FakeVantorel service(context, socketPath);
        service.onCommand = [](const auto& peer, uint64_t, const VantorelCommand&) {
            // Sent as raw bytes without a frame, so the client meets the text where it expects a
            // frame header and has no request ID to match.
            const std::string text = "HTTP/1.1 400 Bad Request\r\n\r\n";
            peer->send(std::vector<uint8_t>(text.begin(), text.end()));
        };
        VantorelClient client(context.get_executor(), socketPath);
        const auto result = co_await client.perform(VantorelCommand::health());
        CO_ASSERT_FALSE(result);
        // Unlike a bad payload inside a proper frame, this gives invalidProxy and not
        // invalidReply: the other end does not speak the protocol at all.
        EXPECT_EQ(result.error().kind, Kind::invalidProxy);
        EXPECT_EQ(result.error().localizedDescription(),
                  "The Vantorel socket endpoint is unavailable.");
        service.stop();
    });
}

TEST_F(VantorelClientTest, APeerClosingMidReplyEndsEveryRequestOnTheConnection) {
    run([&]() -> asio::awaitable<void> {
        FakeVantorel service(context, socketPath);
        int commands = 0;
        service.onCommand = [&](const auto& peer, uint64_t id, const VantorelCommand&) {
            // The first command is the change and gets no answer. The second is the poll, whose
            // arrival triggers the broken reply, so both requests are open when the connection
            // ends.
            if (++commands < 2) {
                return;
            }
            // Half a reply, then the service goes away.
            auto frame = encodeVantorelFrame(id, R"({"protocolVersion":1,"status":"ok"})").value();
            // The frame's header announces more bytes than will follow, so the client is in the
            // middle of a frame when the stream ends.
            frame.resize(frame.size() / 2);
            peer->send(std::move(frame));
            // The close waits for the queue, so the half frame is written before the socket is
            // shut down.
            peer->close();
        };
        VantorelClient client(context.get_executor(), socketPath, limits(30s));
        LaterResult change(context);
        client.perform(renameCommand(), change.handler());
        const auto poll = co_await client.perform(VantorelCommand::pollEvents("eth0", 0));
        co_await change.wait();
        CO_ASSERT_FALSE(poll);
        // Losing the reply to a poll changes nothing on the device, so a plain service error is
        // enough. The change was sent on the same connection and may have been applied, so its
        // error below differs.
        EXPECT_EQ(poll.error().kind, Kind::serviceError);
        EXPECT_EQ(poll.error().localizedDescription(), "The Vantorel closed the connection.");
        CO_ASSERT_TRUE(change.result && !*change.result);
        EXPECT_EQ(change.result->error().kind, Kind::outcomeUnknown);
        // The next request opens a new connection.
        service.onCommand = FakeVantorel::answer;
        EXPECT_TRUE(co_await client.perform(VantorelCommand::health()));
        // One peer is the connection that broke and the other was opened for this last request.
        EXPECT_EQ(service.peers.size(), 2U);
        service.stop();
    });
}

TEST_F(VantorelClientTest, AMissingServiceIsReportedWithHowToStartIt) {
    run([&]() -> asio::awaitable<void> {
        // No service is created here, so the socket path does not exist and connecting fails with
        // the system's "No such file or directory".
        VantorelClient client(context.get_executor(), socketPath);
        for (const auto& command : {VantorelCommand::health(), renameCommand()}) {
            const auto result = co_await client.perform(command);
            CO_ASSERT_FALSE(result);
            // Nothing was sent, so even a change has a known outcome: nothing happened.
            EXPECT_EQ(result.error().kind, Kind::serviceError);
            EXPECT_EQ(result.error().detail,
                      "The Vantorel is not running (No such file or directory: " + socketPath +
                          "). Start it with \"systemctl start "
                          "org.quillmont.Quillmont.network-service.socket\".");
        }
    });
}

TEST_F(VantorelClientTest, ReleasingTheClientEndsItsWaitingRequests) {
    run([&]() -> asio::awaitable<void> {
        FakeVantorel service(context, socketPath);
        service.onCommand = [](const auto&, uint64_t, const VantorelCommand&) {};
        // Declared outside the client's scope, because the handler writes into it and may be
        // called when the client is already gone.
        LaterResult result(context);
        {
            VantorelClient client(context.get_executor(), socketPath, limits(30s));
            client.perform(VantorelCommand::health(), result.handler());
            // Gives the loop time to connect and send, so that the client is released with a
            // request waiting for its reply and not one still to be sent.
            co_await sleep(20ms);
        }
        co_await result.wait();
        CO_ASSERT_TRUE(result.result && !*result.result);
        EXPECT_EQ(result.result->error().kind, Kind::serviceError);
        service.stop();
    });
}

/// A socket that listens and never accepts: the kernel takes the connection and the request's
/// bytes, and nothing ever answers.
class SilentListener {
public:
    // A failure in any step leaves isListening false. The steps stop at the first failure, so the
    // tests can print errno as the reason.
    explicit SilentListener(const std::string& path) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The structure starts zeroed and its last byte is never written, so the path stays
        // null-terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        listening = listener >= 0 &&
                    ::bind(listener, reinterpret_cast<const sockaddr*>(&address),
                           sizeof(address)) == 0 &&
                    ::listen(listener, 4) == 0;
    }
    ~SilentListener() {
        if (listener >= 0) {
            ::close(listener);
        }
    }
    // A copy would close the same descriptor a second time.
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    bool isListening() const { return listening; }

private:
    int listener = -1;
    bool listening = false;
};

/// Waits for one request in a task that holds the client, as the application's polling task
/// does.
asio::awaitable<void> awaitHoldingTheClient(std::shared_ptr<VantorelClient> client,
                                            bool& completed) {
    (void)co_await client->perform(VantorelCommand::health());
    // Reached only if the request completes. If the loop destroys the suspended coroutine instead,
    // its frame releases the client and the flag stays false.
    completed = true;
}

// The event loop may end before the client, with a request still waiting: the application
// stops its loop thread at exit while a polling task holds the client and waits for a reply.
// The loop then destroys the handlers of its operations uncalled; a waiting request's handler
// must go with them, and with it whatever it holds, the client included. Otherwise the client
// and its handler keep each other, and the connection, alive for good.
TEST_F(VantorelClientTest, AnEventLoopEndingUnderAWaitingRequestTakesItsHandlerAndTheClient) {
    enum class Waiter { callback, coroutine };
    struct Case {
        const char* name;
        /// Whether the loop runs at all before it ends.
        bool loopRuns;
        Waiter waiter;
    };
    // If the loop never runs, the coroutine is still queued when the loop ends. In the other two
    // cases the request has been sent, and either a callback or a suspended coroutine owns the
    // client.
    const Case cases[] = {
        {"handed over, loop never ran", false, Waiter::coroutine},
        {"reply pending, callback", true, Waiter::callback},
        {"reply pending, coroutine", true, Waiter::coroutine},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto path = (directory / "silent.sock").string();
        // Closing a Unix socket leaves its file behind, and binding to an existing path fails, so
        // the file from the previous round must go first.
        std::filesystem::remove(path);
        SilentListener listener(path);
        ASSERT_TRUE(listener.isListening()) << std::strerror(errno);
        // A weak pointer shows whether the client is still alive without keeping it alive.
        std::weak_ptr<VantorelClient> watched;
        bool completed = false;
        {
            asio::io_context loop;
            auto client =
                std::make_shared<VantorelClient>(loop.get_executor(), path, limits(30s));
            watched = client;
            if (testCase.waiter == Waiter::callback) {
                // The callback owns the client while the client keeps the callback for the reply.
                // This cycle is the one that the end of the loop has to break.
                client->perform(VantorelCommand::health(),
                                [client, &completed](VantorelClientResult) { completed = true; });
            } else {
                asio::co_spawn(loop, awaitHoldingTheClient(client, completed), asio::detached);
            }
            // From here on only the waiting callback or coroutine owns the client.
            client.reset();
            if (testCase.loopRuns) {
                // Everything ready runs: the request is sent and then waits for its reply.
                loop.poll();
            }
            // Without this check the last expectation could pass for the wrong reason, because a
            // client that was released early is expired as well.
            ASSERT_FALSE(watched.expired()) << "nothing holds the client while it waits";
        }
        // The loop was destroyed at the end of the block above. The handler must have been dropped
        // with it, not called.
        EXPECT_FALSE(completed);
        EXPECT_TRUE(watched.expired()) << "the client outlived its event loop";
    }
}

// The other order: the client goes first, while its request waits for a reply on an open
// connection, and then the loop either goes on, runs only what is ready, or ends without
// running again. Whatever the loop does, the waiting handler either gets the client's closing
// error or is destroyed with the loop, never kept, and nothing is left behind (under
// AddressSanitizer the leak checker looks at exit).
TEST_F(VantorelClientTest, AClientReleasedWhileARequestWaitsLeavesNothingWhateverTheLoopDoes) {
    enum class Loop { goesOn, runsWhatIsReady, endsAtOnce };
    struct Case {
        const char* name;
        Loop loop;
        bool completes;
    };
    // Only the last case expects no result. The client hands its closing error to the loop and
    // does not call the handler from its destructor, so a loop that never runs again cannot
    // deliver it.
    const Case cases[] = {
        {"loop goes on", Loop::goesOn, true},
        {"loop runs what is ready, then ends", Loop::runsWhatIsReady, true},
        {"loop ends without running again", Loop::endsAtOnce, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto path = (directory / "silent.sock").string();
        std::filesystem::remove(path);
        SilentListener listener(path);
        ASSERT_TRUE(listener.isListening()) << std::strerror(errno);
        // The token is moved into the handler, which becomes its only owner, so the weak pointer
        // expires exactly when the handler is destroyed.
        auto token = std::make_shared<int>(0);
        const std::weak_ptr<int> watched = token;
        // Declared outside the loop's scope, because the handler writes to it and it is read after
        // the loop has ended.
        std::optional<VantorelClientResult> outcome;
        {
            asio::io_context loop;
            auto client =
                std::make_unique<VantorelClient>(loop.get_executor(), path, limits(30s));
            client->perform(VantorelCommand::health(),
                            [token = std::move(token), &outcome](VantorelClientResult result) {
                                (void)token;
                                outcome = std::move(result);
                            });
            // The request is sent and waits for its reply.
            loop.poll();
            // The listener never answers, so a result at this point would mean that the request
            // failed before the client was released.
            ASSERT_FALSE(outcome.has_value());
            client.reset();
            if (testCase.loop == Loop::goesOn) {
                // This returns as soon as the loop has no work left, so five seconds is an upper
                // bound and not the usual duration.
                loop.run_for(5s);
            } else if (testCase.loop == Loop::runsWhatIsReady) {
                // A single poll is enough only if the closing error is ready as soon as the client
                // is gone.
                loop.poll();
            }
        }
        EXPECT_TRUE(watched.expired()) << "the handler outlived the loop";
        // Compared with the expected value in both directions, so an error that arrives where none
        // can be delivered fails the case too.
        ASSERT_EQ(outcome.has_value(), testCase.completes);
        if (outcome) {
            ASSERT_FALSE(*outcome);
            EXPECT_EQ(outcome->error().kind, Kind::serviceError);
            EXPECT_EQ(outcome->error().detail, "The Vantorel client was closed.");
        }
    }
}

TEST(VantorelRequestTimeouts, EachKindWaitsForItsWorstCasePlusAMargin) {
    using namespace std::chrono;
    ProfinetNetworkConfigurationCommand verified{{"eth0", "00:1b:1b:12:34:56", std::nullopt},
                                                 ProfinetNetworkConfigurationChange::name("a"),
                                                 true,
                                                 true};
    auto unverified = verified;
    // Without verification only the Set of 5 s and the margin of 2 s remain: 18.6 s becomes 7 s.
    unverified.verifyWithDCPInfo = false;
    struct Case {
        VantorelCommand command;
        milliseconds expected;
    };
    // The margin in the worked rows is 2 s. A window of 12 gives 25 × 0.4 s = 10 s, so 12 s in
    // all; 64 gives 129 × 0.4 s = 51.6 s, so 53.6 s. A window of -5 counts as 0, which leaves one
    // candidate: 0.4 s + 2 s = 2.4 s. The verified change adds up to 5 + 5 + 6 + 0.6 = 16.6 s, so
    // 18.6 s.
    const Case cases[] = {
        {VantorelCommand::health(), 5000ms},
        {VantorelCommand::pollEvents("eth0", 3), 5000ms},
        {VantorelCommand::refresh({"eth0"}), 5000ms},
        {VantorelCommand::getDevice({"eth0", "m", std::nullopt}), 7000ms},
        {VantorelCommand::signal({"eth0", "m", std::nullopt}), 7000ms},
        // 25 candidates of 0.4 s for a window of 12.
        {VantorelCommand::resolveTarget({ProfinetDCPDevice{}, 12}), 12000ms},
        {VantorelCommand::resolveTarget({ProfinetDCPDevice{}, 64}), 53600ms},
        {VantorelCommand::resolveTarget({ProfinetDCPDevice{}, -5}), 2400ms},
        // Preflight 5 s, Set 5 s, three read-backs of 2 s, two pauses of 0.3 s.
        {VantorelCommand::configure(verified), 18600ms},
        {VantorelCommand::configure(unverified), 7000ms},
        {VantorelCommand::configureInterfaceIPv4({"eth0"}), 62000ms},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(
            duration_cast<milliseconds>(VantorelRequestTimeouts::forCommand(testCase.command)),
            testCase.expected)
            << toString(testCase.command.kind());
    }
}

} // namespace
} // namespace profinet

namespace profinet {
namespace {

TEST(VantorelClientThreads, RequestsFromManyThreadsShareTheConnection) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantorel-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path directory = pattern;
    const std::string socketPath = (directory / "service.sock").string();

    // The fake service keeps to its own thread; the client's context runs on two more.
    asio::io_context serviceContext;
    std::optional<testing::FakeVantorel> service;
    // Built before the service thread starts, so the socket is already listening when the first
    // caller connects and the constructor does not race with the loop.
    service.emplace(serviceContext, socketPath);
    auto serviceWork = asio::make_work_guard(serviceContext);
    std::thread serviceThread([&] { serviceContext.run(); });

    asio::io_context clientContext;
    // The client's context has no work yet. Without the guard, run would return at once on both
    // threads and no request would ever finish.
    auto clientWork = asio::make_work_guard(clientContext);
    std::vector<std::thread> clientThreads;
    for (int index = 0; index < 2; ++index) {
        clientThreads.emplace_back([&] { clientContext.run(); });
    }

    constexpr int requestCount = 24;
    // Protects the messages: the client's context runs on two threads, so two handlers may be
    // called at the same time.
    std::mutex lock;
    std::condition_variable allDone;
    std::vector<std::string> messages;
    {
        VantorelClient client(clientContext.get_executor(), socketPath);
        std::vector<std::thread> callers;
        for (int index = 0; index < requestCount; ++index) {
            callers.emplace_back([&, index] {
                // Even numbers ask for health and odd ones poll for events, which gives 12 of each
                // out of 24.
                const auto command = index % 2 == 0 ? VantorelCommand::health()
                                                    : VantorelCommand::pollEvents("eth0", 0);
                client.perform(command, [&](VantorelClientResult result) {
                    std::lock_guard guard(lock);
                    // A failed request is recorded too, so the wait below still reaches its count
                    // and the failure shows up in the comparison of the messages.
                    messages.push_back(result ? result->message : result.error().detail);
                    allDone.notify_all();
                });
            });
        }
        // The callers use the client by reference, so each must have finished before the client
        // goes out of scope.
        for (auto& caller : callers) {
            caller.join();
        }
        // The guard is declared after the client and so is released before it. A handler called
        // while the client closes can then take the lock.
        std::unique_lock guard(lock);
        // The time limit turns a lost reply into a failed count below instead of a test that
        // hangs.
        allDone.wait_for(guard, 30s, [&] { return messages.size() == requestCount; });
    }
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "health"), requestCount / 2);
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "pollEvents"), requestCount / 2);

    clientWork.reset();
    // Makes run return on both threads even if operations are still pending, so that the joins
    // below finish.
    clientContext.stop();
    for (auto& thread : clientThreads) {
        thread.join();
    }
    // The list of peers belongs to the service thread, so it is read and the service is stopped
    // there, not here.
    asio::post(serviceContext, [&] {
        EXPECT_EQ(service->peers.size(), 1U);
        service->stop();
    });
    serviceWork.reset();
    // Posted after the check above and run by the same single thread, so the context stops only
    // when the check is done.
    asio::post(serviceContext, [&] { serviceContext.stop(); });
    serviceThread.join();
    std::filesystem::remove_all(directory);
}

} // namespace
} // namespace profinet
