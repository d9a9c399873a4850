#include "VantorelKit/runtime/FakeBackend.hpp"

#include "client/VantorelClient.hpp"
#include "listener/VantorelListener.hpp"
#include "protocol/VantorelCodec.hpp"
#include "protocol/VantorelFrame.hpp"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

namespace profinet {
namespace {

using testing::FakeBackend;
using Status = VantorelReplyStatus;

TEST(VantorelPeerPolicy, AllowsRootTheGroupAndNamedUsers) {
    struct Case {
        VantorelPeerCredentials peer;
        bool allowed;
    };
    const VantorelPeerPolicy policy{gid_t{4242}, {uid_t{1500}}};
    const Case cases[] = {
        {{1, 0, 0, {}}, true},               // root
        {{1, 1000, 4242, {}}, true},         // primary group
        {{1, 1000, 100, {27, 4242}}, true},  // supplementary group
        {{1, 1500, 100, {}}, true},          // named user
        {{1, 1000, 100, {27, 1000}}, false}, // anybody else
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(policy.allows(testCase.peer), testCase.allowed) << testCase.peer.uid;
    }
    const VantorelPeerPolicy noGroup{std::nullopt, {}};
    EXPECT_FALSE(noGroup.allows({1, 1000, 4242, {4242}}));
    EXPECT_TRUE(noGroup.allows({1, 0, 0, {}}));
}

// A raw connection to the listener, for bytes no client would send.
class RawConnection {
public:
    explicit RawConnection(const std::string& path) {
        descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        connected = ::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        timeval timeout{5, 0};
        ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawConnection() { ::close(descriptor); }

    void send(std::span<const uint8_t> bytes) const {
        [[maybe_unused]] auto written = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    void send(std::string_view text) const {
        send(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }

    /// The next frame, or nothing when the service closed the connection (or 5 s passed).
    std::optional<VantorelFrame> receive() {
        std::array<uint8_t, 65536> buffer{};
        for (;;) {
            if (auto next = reader.next(); next && *next) {
                return **next;
            }
            const auto length = ::recv(descriptor, buffer.data(), buffer.size(), 0);
            if (length <= 0) {
                return std::nullopt;
            }
            reader.append(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
        }
    }

    bool connected = false;
    int descriptor = -1;
    VantorelFrameReader reader;
};

class VantorelListenerTest : public ::testing::Test {
protected:
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work{context.get_executor()};
    std::thread thread;
    std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
    std::shared_ptr<VantorelRuntime> runtime;
    std::shared_ptr<VantorelListener> listener;
    std::string path;
    std::vector<std::string> logLines;
    std::mutex logMutex;

    void SetUp() override {
        path = (std::filesystem::temp_directory_path() /
                ("vantorel-test-" + std::to_string(::getpid()) + ".sock"))
                   .string();
        runtime = VantorelRuntime::make(context.get_executor(), backend);
        auto acceptor = VantorelListener::listenOn(context.get_executor(), path, std::nullopt);
        ASSERT_TRUE(acceptor) << acceptor.error();
        VantorelListener::Options options;
        options.policy = VantorelPeerPolicy{std::nullopt, {::getuid()}};
        listener = VantorelListener::make(runtime, std::move(*acceptor), options,
                                          [this](std::string_view line) {
                                              std::lock_guard lock(logMutex);
                                              logLines.emplace_back(line);
                                          });
        listener->start();
        thread = std::thread([this] { context.run(); });
    }

    void TearDown() override {
        if (listener) {
            listener->stop();
        }
        // End the fake sessions on the service's thread and let their monitoring tasks finish,
        // so that no task keeps the runtime and the backend alive past the test.
        for (int round = 0; round < 2; ++round) {
            std::promise<void> done;
            asio::post(context, [this, round, &done] {
                if (round == 0) {
                    backend->finishSessions();
                }
                done.set_value();
            });
            done.get_future().wait();
        }
        work.reset();
        client.reset();
        context.stop();
        if (thread.joinable()) {
            thread.join();
        }
        std::filesystem::remove(path);
    }

    std::unique_ptr<VantorelClient> client;

    VantorelClientResult perform(VantorelClient& through, VantorelCommand command) {
        std::promise<VantorelClientResult> promise;
        auto future = promise.get_future();
        through.perform(std::move(command), [&promise](VantorelClientResult result) {
            promise.set_value(std::move(result));
        });
        return future.get();
    }

    std::size_t sessions() {
        std::promise<std::size_t> promise;
        auto future = promise.get_future();
        asio::co_spawn(context, runtime->sessionCount(),
                       [&promise](std::exception_ptr, std::size_t count) { promise.set_value(count); });
        return future.get();
    }

    template <class Predicate> bool eventually(Predicate predicate) {
        for (int attempt = 0; attempt < 200; ++attempt) {
            if (predicate()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return predicate();
    }
};

TEST_F(VantorelListenerTest, CreatesTheSocketForOwnerAndGroupOnly) {
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                  std::filesystem::perms::group_read | std::filesystem::perms::group_write);
    auto second = VantorelListener::listenOn(context.get_executor(), path, std::nullopt);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().find("already listens"), std::string::npos);
}

TEST_F(VantorelListenerTest, ServesClientsAndForgetsTheSessionsOfOneThatLeaves) {
    client = std::make_unique<VantorelClient>(context.get_executor(), path);
    const auto health = perform(*client, VantorelCommand::health());
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, Status::ok);
    EXPECT_EQ(health->message, "Vantorel is ready.");

    EXPECT_EQ(perform(*client, VantorelCommand::startMonitoring("pn0"))->status, Status::ok);
    auto other = std::make_unique<VantorelClient>(context.get_executor(), path);
    EXPECT_EQ(perform(*other, VantorelCommand::startMonitoring("pn1"))->status, Status::ok);
    EXPECT_EQ(perform(*other, VantorelCommand::pollEvents("pn0", 0))->status,
              Status::invalidRequest)
        << "sessions belong to one connection";
    EXPECT_EQ(sessions(), 2u);

    client.reset();
    EXPECT_TRUE(eventually([&] { return sessions() == 1; }));
    EXPECT_EQ(perform(*other, VantorelCommand::pollEvents("pn1", 0))->status, Status::ok);
}

TEST_F(VantorelListenerTest, DropsPeersThatSendGarbageAndKeepsServingOthers) {
    client = std::make_unique<VantorelClient>(context.get_executor(), path);
    ASSERT_TRUE(perform(*client, VantorelCommand::startMonitoring("pn0")));

    {
        RawConnection garbage(path);
        ASSERT_TRUE(garbage.connected);
        garbage.send("GET / HTTP/1.1\r\n\r\n");
        EXPECT_FALSE(garbage.receive()) << "disconnected without a reply";
    }
    {
        // A frame that announces 16 MiB is answered without being read; the connection stays.
        RawConnection oversized(path);
        std::vector<uint8_t> header = {0x56, 0x4E, 0x54, 0x52, 0x01, 0x00, 0x00, 0x00,
                                       0, 0, 0, 0, 0, 0, 0, 7};
        oversized.send(header);
        std::vector<uint8_t> filler(1 << 20, 0x20);
        for (int chunk = 0; chunk < 16; ++chunk) {
            oversized.send(filler);
        }
        const auto refused = oversized.receive();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->requestID, 7u);
        EXPECT_EQ(VantorelCodec::decode<VantorelReply>(refused->payload)->status,
                  Status::invalidRequest);
        // Not JSON under a good frame: answered, not executed.
        oversized.send(encodeVantorelFrame(8, "{\"startMonitoring\":").value());
        const auto invalid = oversized.receive();
        ASSERT_TRUE(invalid);
        EXPECT_EQ(invalid->requestID, 8u);
        EXPECT_EQ(VantorelCodec::decode<VantorelReply>(invalid->payload)->status,
                  Status::invalidRequest);
    }
    {
        // Half a frame, then gone: nothing runs.
        RawConnection truncated(path);
        const auto frame =
            encodeVantorelFrame(1, VantorelCodec::encode(VantorelCommand::startMonitoring("pn9"))
                                       .value())
                .value();
        truncated.send(std::span(frame).first(frame.size() / 2));
    }
    {
        // A whole command, then gone before the reply: the command may run, but its session
        // ends with the connection.
        RawConnection leaving(path);
        leaving.send(
            encodeVantorelFrame(1, VantorelCodec::encode(VantorelCommand::startMonitoring("pn8"))
                                       .value())
                .value());
    }
    EXPECT_TRUE(eventually([&] { return sessions() == 1; }));
    EXPECT_EQ(backend->starts.size() <= 2, true);
    for (const auto& start : backend->starts) {
        EXPECT_NE(start.first, "pn9");
    }
    const auto still = perform(*client, VantorelCommand::pollEvents("pn0", 0));
    ASSERT_TRUE(still);
    EXPECT_EQ(still->status, Status::ok);
}

TEST_F(VantorelListenerTest, RefusesAUserOutsideTheGroupWithoutReadingItsCommand) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    // Open the socket to everybody, so that the peer check is what refuses.
    std::filesystem::permissions(path, std::filesystem::perms::all &
                                           ~std::filesystem::perms::owner_exec &
                                           ~std::filesystem::perms::group_exec &
                                           ~std::filesystem::perms::others_exec);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // nobody: neither root, nor in a group, nor named.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(3);
        }
        RawConnection stranger(path);
        if (!stranger.connected) {
            ::_exit(2);
        }
        stranger.send(
            encodeVantorelFrame(1, VantorelCodec::encode(VantorelCommand::startMonitoring("pn7"))
                                       .value())
                .value());
        ::_exit(stranger.receive() ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the stranger got a reply";
    for (const auto& start : backend->starts) {
        EXPECT_NE(start.first, "pn7");
    }
    EXPECT_EQ(sessions(), 0u);
    std::lock_guard lock(logMutex);
    ASSERT_FALSE(logLines.empty());
    EXPECT_NE(logLines.back().find("Refused a connection of pid"), std::string::npos)
        << logLines.back();
}

} // namespace
} // namespace profinet
