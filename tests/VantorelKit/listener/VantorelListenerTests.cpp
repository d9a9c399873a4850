#include "VantorelKit/runtime/FakeBackend.hpp"

#include "client/VantorelClient.hpp"
#include "client/VantorelRequestTimeouts.hpp"
#include "listener/VantorelListener.hpp"
#include "memory/VantorelMemoryTracker.hpp"
#include "protocol/VantorelCodec.hpp"
#include "protocol/VantorelFrame.hpp"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <set>
#include <string_view>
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
        // Only a test that fails waits this long: a reply that is due comes sooner, however
        // loaded the machine (the refusal of a document that takes a decoding thread a good
        // part of a second took over 30 s under AddressSanitizer on two busy cores).
        timeval timeout{120, 0};
        ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawConnection() { ::close(descriptor); }

    void send(std::span<const uint8_t> bytes) const {
        [[maybe_unused]] auto written = ::send(descriptor, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }
    /// Bytes the service wrote that this end has not read yet.
    int unreadBytes() const {
        int queued = 0;
        ::ioctl(descriptor, FIONREAD, &queued);
        return queued;
    }
    /// Bytes this end sent that the service has not read yet.
    int unsentBytes() const {
        int queued = 0;
        ::ioctl(descriptor, SIOCOUTQ, &queued);
        return queued;
    }
    void send(std::string_view text) const {
        send(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }

    /// The next frame, or nothing when the service closed the connection (or 120 s passed).
    std::optional<VantorelFrame> receive() {
        std::array<uint8_t, 65536> buffer{};
        for (;;) {
            if (auto next = reader.next(); next && *next) {
                return **next;
            }
            const auto length = ::recv(descriptor, buffer.data(), buffer.size(), 0);
            if (length <= 0) {
                // A close with commands still unread reaches the peer as a reset.
                closedByPeer = length == 0 || errno == ECONNRESET;
                return std::nullopt;
            }
            reader.append(std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
        }
    }

    /// Lets this end queue up to `bytes` in the socket however little the service reads, so
    /// that a large frame is sent at once (needs root).
    bool bufferSends(int bytes) const {
        return ::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUFFORCE, &bytes, sizeof bytes) == 0;
    }

    /// Reads frames until the service closes the connection (or 120 s pass without a byte).
    std::size_t drain() {
        std::size_t frames = 0;
        while (receive()) {
            ++frames;
        }
        return frames;
    }

    bool connected = false;
    /// True once a read found the connection closed by the service.
    bool closedByPeer = false;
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
    std::vector<std::string> paths;
    /// Listeners stopped during the test, gone once their connections have ended.
    std::vector<std::weak_ptr<VantorelListener>> retired;
    std::vector<std::string> logLines;
    std::mutex logMutex;

    /// Holds the decoding threads before each decode until the test lets them go on, so that
    /// documents queue behind a decode however fast the machine decodes, and keeps the sizes
    /// of the documents in the order their decodes began.
    class DecodeGate {
    public:
        /// The hook for `Options::beforeDecode`.
        std::function<void(std::size_t)> hold() {
            return [this](std::size_t documentBytes) {
                std::unique_lock lock(mutex);
                decoded.push_back(documentBytes);
                opened.wait(lock, [this] { return open; });
            };
        }
        /// Lets every decode held, and every later one, go on.
        void release() {
            std::lock_guard lock(mutex);
            open = true;
            opened.notify_all();
        }
        /// Holds the decodes from here on again, the sizes recorded forgotten.
        void reset() {
            std::lock_guard lock(mutex);
            open = false;
            decoded.clear();
        }
        /// The sizes of the documents whose decodes began, in that order.
        std::vector<std::size_t> order() {
            std::lock_guard lock(mutex);
            return decoded;
        }

    private:
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::vector<std::size_t> decoded;
    };
    DecodeGate decodeGate;

    void SetUp() override {
        runtime = VantorelRuntime::make(context.get_executor(), backend);
        listenWith(defaultOptions());
        thread = std::thread([this] { context.run(); });
    }

    static VantorelListener::Options defaultOptions() {
        VantorelListener::Options options;
        options.policy = VantorelPeerPolicy{std::nullopt, {::getuid()}};
        return options;
    }

    /// Replaces the listener with one on a new socket that has these options.
    void listenWith(VantorelListener::Options options) {
        if (listener) {
            listener->stop();
            retired.push_back(listener);
            paths.push_back(path);
        }
        path = (std::filesystem::temp_directory_path() /
                ("vantorel-test-" + std::to_string(::getpid()) + "-" +
                 std::to_string(paths.size()) + ".sock"))
                   .string();
        auto acceptor = VantorelListener::listenOn(context.get_executor(), path, std::nullopt);
        ASSERT_TRUE(acceptor) << acceptor.error();
        listener = VantorelListener::make(runtime, std::move(*acceptor), std::move(options),
                                          [this](std::string_view line) {
                                              std::lock_guard lock(logMutex);
                                              logLines.emplace_back(line);
                                          });
        listener->start();
    }

    /// The log lines that contain `text`.
    std::size_t logged(std::string_view text) {
        std::lock_guard lock(logMutex);
        return static_cast<std::size_t>(
            std::count_if(logLines.begin(), logLines.end(), [text](const std::string& line) {
                return line.find(text) != std::string::npos;
            }));
    }

    /// Returns once every handler queued on the service's loop so far has run.
    void drainLoop() {
        for (int round = 0; round < 3; ++round) {
            std::promise<void> done;
            asio::post(context, [&done] { done.set_value(); });
            done.get_future().wait();
        }
    }

    /// `count` health commands in one piece of bytes.
    static std::vector<uint8_t> healthFrames(std::size_t count) {
        const auto command = VantorelCodec::encode(VantorelCommand::health()).value();
        std::vector<uint8_t> bytes;
        for (std::size_t index = 1; index <= count; ++index) {
            const auto frame = encodeVantorelFrame(index, command).value();
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        return bytes;
    }

    /// Waits until the replies queued towards `connection` stop growing: the service's socket
    /// buffer is full and its next write waits for the peer to read.
    bool waitForAStalledWrite(const RawConnection& connection) {
        int previous = -1;
        int steady = 0;
        for (int attempt = 0; attempt < 1500 && steady < 5; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const int queued = connection.unreadBytes();
            steady = queued > 0 && queued == previous ? steady + 1 : 0;
            previous = queued;
        }
        return steady >= 5;
    }

    /// Runs `work` on the service's thread and waits for it.
    template <class Work> void onServiceThread(Work work) {
        std::promise<void> done;
        asio::post(context, [&] {
            work();
            done.set_value();
        });
        done.get_future().wait();
    }

    /// Records `count` events of about `size` bytes of JSON each on the adapter, once its
    /// session runs.
    void recordLargeEvents(const std::string& adapter, std::size_t count, std::size_t size) {
        // Base64 writes four characters for every three bytes.
        const ProfinetCapturedFrame frame{Date{}, std::vector<uint8_t>(size / 4 * 3, 0x5A)};
        for (std::size_t index = 0; index < count; ++index) {
            onServiceThread([&] {
                ASSERT_TRUE(
                    backend->push(adapter, ProfinetDiscoveryEvent::framesCaptured({frame})));
            });
        }
        ASSERT_TRUE(eventually([&] {
            std::promise<std::size_t> promise;
            auto future = promise.get_future();
            asio::co_spawn(context, runtime->bufferStatistics(adapter),
                           [&promise](std::exception_ptr, auto statistics) {
                               promise.set_value(statistics ? statistics->events : 0);
                           });
            return future.get() >= count;
        }));
    }

    /// A document of 8 MB within the values bound that no decoder can skip: a good part of a
    /// second of a decoding thread's time.
    static std::string slowDocument() {
        std::string document = "[";
        for (int index = 0; index < 430'000; ++index) {
            document += index == 0 ? "\"0123456789abcdef\"" : ",\"0123456789abcdef\"";
        }
        return document + "]";
    }

    /// `count` connections, each with a slow document read whole by the service.
    std::vector<std::unique_ptr<RawConnection>> sendSlowDocuments(uint64_t count) {
        const auto wide = encodeVantorelFrame(1, slowDocument()).value();
        std::vector<std::unique_ptr<RawConnection>> senders;
        for (uint64_t index = 1; index <= count; ++index) {
            senders.push_back(std::make_unique<RawConnection>(path));
            senders.back()->send(wide);
            if (!eventually([&] { return senders.back()->unsentBytes() == 0; })) {
                ADD_FAILURE() << "document " << index << " was not read";
            }
        }
        return senders;
    }

    /// Options under which every document, a health check's too, waits for the one decoding
    /// thread, four of a user at a time, and none is dropped for its size or waits for its
    /// user's share: a user's second large document must fit that share.
    static VantorelListener::Options decodingInTurn() {
        auto options = defaultOptions();
        options.maximumClientMemory = std::size_t{1} << 30;
        options.decodingThreads = 1;
        options.maximumDecodesPerUser = 4;
        options.inlineDecodeBytes = 0;
        options.maximumUnfinishedFrameBytes = 64 * 1024 * 1024;
        options.maximumUnfinishedFrameBytesPerUser = 64 * 1024 * 1024;
        return options;
    }

    static std::vector<uint8_t> commandFrame(uint64_t requestID, const VantorelCommand& command) {
        return encodeVantorelFrame(requestID, VantorelCodec::encode(command).value()).value();
    }

    /// A raw connection made as `user` (needs root): the peer check sees the effective uid of
    /// the thread that connects, so the thread changes only its own (the raw system call; the
    /// C library's would change every thread's) and the socket file lets everybody in.
    std::unique_ptr<RawConnection> connectAs(uid_t user) {
        std::filesystem::permissions(
            path, std::filesystem::perms::others_read | std::filesystem::perms::others_write,
            std::filesystem::perm_options::add);
        std::unique_ptr<RawConnection> connection;
        std::thread([&] {
            const uid_t unchanged = static_cast<uid_t>(-1);
            if (::syscall(SYS_setresuid, unchanged, user, unchanged) != 0) {
                return;
            }
            connection = std::make_unique<RawConnection>(path);
            [[maybe_unused]] auto restored = ::syscall(SYS_setresuid, unchanged, 0, unchanged);
        }).join();
        return connection;
    }

    /// Waits until a stopped listener is gone, its connections ended with the commands they
    /// ran; false when that takes longer than the slow decodes it waits for could take on a
    /// loaded machine under a sanitizer.
    static bool gone(const std::weak_ptr<VantorelListener>& stopped) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(5);
        while (!stopped.expired() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return stopped.expired();
    }

    void TearDown() override {
        // A test that failed halfway may have left decodes or devices that go on only when told.
        decodeGate.release();
        onServiceThread([this] {
            backend->holdGets = false;
            backend->holdListings = false;
            backend->releaseHeld();
        });
        client.reset();
        if (listener) {
            listener->stop();
            retired.push_back(listener);
            listener.reset();
        }
        // A listener is gone once its connections have ended, with the commands they ran: no
        // command can start a session after that. End the monitoring then, as the service does
        // when it stops, so that no task keeps the runtime and the backend alive past the test.
        for (const auto& stopped : retired) {
            EXPECT_TRUE(gone(stopped)) << "a connection outlived its listener's stop";
        }
        std::promise<void> shutDown;
        asio::co_spawn(context, runtime->shutdown(),
                       [&shutDown](std::exception_ptr) { shutDown.set_value(); });
        shutDown.get_future().wait();
        onServiceThread([this] { backend->finishSessions(); });
        drainLoop();
        work.reset();
        context.stop();
        if (thread.joinable()) {
            thread.join();
        }
        std::filesystem::remove(path);
        for (const auto& earlier : paths) {
            std::filesystem::remove(earlier);
        }
    }

    std::unique_ptr<VantorelClient> client;

    /// A client's limits for tests whose verdict must not hang on the machine's speed.
    static VantorelRequestTimeouts::Duration patientClient(const VantorelCommand&) {
        return std::chrono::minutes(1);
    }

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

    /// Waits until `predicate` holds; false after 30 s, which only a failing test waits for.
    template <class Predicate> bool eventually(Predicate predicate) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            if (predicate()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return predicate();
    }

    /// The monitoring sessions the backend was asked to start, read on its thread: a command
    /// of a client that left may still run.
    std::vector<std::pair<std::string, std::optional<ProfinetDCPRefreshRequest>>>
    startedAdapters() {
        std::vector<std::pair<std::string, std::optional<ProfinetDCPRefreshRequest>>> starts;
        onServiceThread([&] { starts = backend->starts; });
        return starts;
    }

    /// A Get of the device whose MAC ends in `device` (1 to 99).
    static VantorelCommand deviceGet(int device) {
        return VantorelCommand::getDevice(
            {"pn0",
             "02:00:00:00:00:" + std::string(device < 10 ? "0" : "") + std::to_string(device),
             std::nullopt});
    }

    /// The commands of this process's user that the listener has read and not yet answered.
    std::size_t commandsInHand() {
        std::size_t count = 0;
        onServiceThread([&] { count = listener->commandsInHand(::getuid()); });
        return count;
    }

    /// The Gets the backend holds unanswered.
    std::size_t heldGets() {
        std::size_t count = 0;
        onServiceThread([&] { count = backend->held.size(); });
        return count;
    }

    /// Frames of Gets numbered 1 to `count`, each to device `device` or, without one, to the
    /// device of its number.
    static std::vector<uint8_t> getFrames(uint64_t count, std::optional<int> device = {}) {
        std::vector<uint8_t> bytes;
        for (uint64_t requestID = 1; requestID <= count; ++requestID) {
            const auto frame = commandFrame(
                requestID, deviceGet(device.value_or(static_cast<int>(requestID))));
            bytes.insert(bytes.end(), frame.begin(), frame.end());
        }
        return bytes;
    }

    /// The reply a frame carries; an empty one without a frame.
    static VantorelReply replyOf(const std::optional<VantorelFrame>& frame) {
        return frame
                   ? VantorelCodec::decode<VantorelReply>(frame->payload).value_or(VantorelReply{})
                   : VantorelReply{};
    }

    /// What the backend was asked for, read on its thread.
    struct Asked {
        std::vector<std::string> gets;
        std::size_t configurations = 0;
        std::size_t signals = 0;
        int listings = 0;
    };
    Asked asked() {
        Asked now;
        onServiceThread([&] {
            for (const auto& request : backend->gets) {
                now.gets.push_back(request.targetMAC);
            }
            now.configurations = backend->configurations.size();
            now.signals = backend->signals.size();
        });
        now.listings = backend->listings.load();
        return now;
    }

    /// Lets the Gets and listings the backend holds answer; later ones are held as well while
    /// `holdingOn`.
    void releaseHeld(bool holdingOn) {
        onServiceThread([&] {
            backend->holdGets = holdingOn;
            backend->holdListings = holdingOn && backend->holdListings;
            backend->releaseHeld();
        });
    }

    /// What `frameClock` reads, moved on by the test alone.
    static inline std::atomic<std::chrono::steady_clock::rep> frameTicks = 0;
    static std::chrono::steady_clock::time_point frameClock() {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(frameTicks));
    }

    /// Options under which unfinished frames hold at most 320 KiB for all users, a frame's
    /// progress is timed by `frameClock`, and `nobody` is served too.
    static constexpr uid_t nobody = 65534;
    static VantorelListener::Options frameRoomOptions() {
        auto options = defaultOptions();
        options.policy = VantorelPeerPolicy{std::nullopt, {::getuid(), nobody}};
        options.maximumUnfinishedFrameBytes = 320 * 1024;
        options.clock = &frameClock;
        return options;
    }

    /// The frame of `command` with `padding` bytes of white space after its document.
    static std::vector<uint8_t> paddedFrame(uint64_t requestID, const VantorelCommand& command,
                                            std::size_t padding) {
        auto document = VantorelCodec::encode(command).value();
        document.append(padding, ' ');
        return encodeVantorelFrame(requestID, document).value();
    }

    /// Another user's connection whose frame of 400 KiB the service reads until all unfinished
    /// frames pass their bound of 320 KiB less the 160 KiB kept for a document that fits there,
    /// and then waits for room; its health check is answered once it has room.
    std::unique_ptr<RawConnection> sendAFrameThatWaitsForRoom() {
        auto other = connectAs(nobody);
        if (!other || !other->connected || !other->bufferSends(4 * 1024 * 1024)) {
            ADD_FAILURE() << "another user's connection";
            return other;
        }
        other->send(paddedFrame(1, VantorelCommand::health(), 400 * 1024));
        if (!eventually([&] { return listener->unfinishedFrameBytesHeld() > 160 * 1024; })) {
            ADD_FAILURE() << "the frames held never passed their bound";
        }
        return other;
    }

    /// Returns once the connection's commands sent so far have been read and set going: a
    /// connection takes its commands in order, so those that wait for a place have asked for
    /// one by the time a health check sent after them is answered.
    static void waitUntilTaken(RawConnection& connection, uint64_t healthID) {
        connection.send(commandFrame(healthID, VantorelCommand::health()));
        const auto health = connection.receive();
        ASSERT_TRUE(health);
        ASSERT_EQ(health->requestID, healthID) << "answered before the commands that wait";
    }
};

// Every holder of memory clients can make the service hold has its line in the budget, and
// with the defaults their sum, the events an adapter keeps and the service itself monitoring a
// plant (some 12 MB) stay under 200 MB. Each line follows the options it names.
TEST(VantorelListenerBudget, NamesEveryHolderAndStaysUnder200MB) {
    const VantorelListener::Options defaults;
    const auto budget = defaults.memoryBudget();
    std::size_t sum = 0;
    std::vector<std::string> holders;
    for (const auto& line : budget) {
        EXPECT_GT(line.bytes, 0u) << line.holder;
        sum += line.bytes;
        holders.emplace_back(line.holder);
    }
    EXPECT_EQ(holders, (std::vector<std::string>{
                           "frames and the documents of running commands",
                           "each connection's frame allowance", "shared reply room",
                           "each connection's reply allowance", "other work for clients",
                           "one decode past the shares"}));
    constexpr std::size_t serviceItself = 12'000'000;
    EXPECT_LT(sum + VantorelRuntime::Limits{}.maximumBufferedBytes + serviceItself, 200'000'000u)
        << "the budget's sum: " << sum;

    // The lines follow the options: what each connection holds, times the connections; the
    // trees, times the decoding threads.
    auto doubled = defaults;
    doubled.maximumConnections *= 2;
    doubled.decodingThreads *= 2;
    doubled.maximumUnsentBytesInTotal *= 2;
    doubled.maximumUnfinishedFrameBytes *= 2;
    const auto grown = doubled.memoryBudget();
    ASSERT_EQ(grown.size(), budget.size());
    for (std::size_t index = 0; index < budget.size(); ++index) {
        const bool fixed = budget[index].holder == std::string_view("other work for clients");
        EXPECT_EQ(grown[index].bytes, fixed ? budget[index].bytes : 2 * budget[index].bytes)
            << budget[index].holder;
    }
}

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
    const auto starts = startedAdapters();
    EXPECT_LE(starts.size(), 2u);
    for (const auto& start : starts) {
        EXPECT_NE(start.first, "pn9");
    }
    const auto still = perform(*client, VantorelCommand::pollEvents("pn0", 0));
    ASSERT_TRUE(still);
    EXPECT_EQ(still->status, Status::ok);
}

TEST_F(VantorelListenerTest, RefusesACommandFollowedByANulByte) {
    using namespace std::string_view_literals;
    RawConnection connection(path);
    ASSERT_TRUE(connection.connected);
    // A command, a NUL byte and more bytes: the whole payload is not one document, so nothing
    // runs, and the peer, which speaks the framing, stays connected.
    connection.send(
        encodeVantorelFrame(3, "{\"startMonitoring\":{\"interfaceName\":\"pn7\"}}\0garbage"sv)
            .value());
    const auto refused = connection.receive();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->requestID, 3u);
    EXPECT_EQ(VantorelCodec::decode<VantorelReply>(refused->payload)->status,
              Status::invalidRequest);
    connection.send(encodeVantorelFrame(4, "{\"health\":{}} \r\n"sv).value());
    const auto health = connection.receive();
    ASSERT_TRUE(health);
    EXPECT_EQ(health->requestID, 4u);
    EXPECT_EQ(VantorelCodec::decode<VantorelReply>(health->payload)->status, Status::ok);
    EXPECT_EQ(sessions(), 0u);
    EXPECT_TRUE(startedAdapters().empty());
}

// The service's side of the socket fills while a client does not read; the client then breaks
// the protocol, or the service stops. The write still waiting must end without touching the
// replies that the close threw away.
TEST_F(VantorelListenerTest, ClosesAConnectionWhoseReplyIsStillBeingWritten) {
    for (const bool byStopping : {false, true}) {
        SCOPED_TRACE(byStopping ? "stopped" : "garbage");
        listenWith(defaultOptions());
        RawConnection flooder(path);
        ASSERT_TRUE(flooder.connected);
        flooder.send(healthFrames(3000));
        ASSERT_TRUE(waitForAStalledWrite(flooder));
        if (byStopping) {
            listener->stop();
        } else {
            flooder.send(std::string_view("X"));
        }
        const auto replies = flooder.drain();
        EXPECT_TRUE(flooder.closedByPeer);
        EXPECT_LT(replies, 3000u);
        drainLoop();
    }
    listenWith(defaultOptions());
    client = std::make_unique<VantorelClient>(context.get_executor(), path);
    EXPECT_EQ(perform(*client, VantorelCommand::health())->status, Status::ok);
}

// A client that sends commands and never reads their replies: the service stops reading its
// commands at the bound and drops it once it stays there, while serving everybody else.
TEST_F(VantorelListenerTest, DropsAClientThatLeavesItsRepliesUnread) {
    auto options = defaultOptions();
    options.maximumUnsentBytes = 16 * 1024;
    options.unsentTimeout = std::chrono::milliseconds(200);
    listenWith(options);
    RawConnection flooder(path);
    ASSERT_TRUE(flooder.connected);
    const auto frames = healthFrames(20000);
    // Returns once the service has read everything, or when it drops the connection.
    flooder.send(frames);
    client = std::make_unique<VantorelClient>(context.get_executor(), path);
    EXPECT_EQ(perform(*client, VantorelCommand::health())->status, Status::ok);
    EXPECT_TRUE(eventually([&] { return logged("left") > 0; }));
    const auto replies = flooder.drain();
    EXPECT_TRUE(flooder.closedByPeer);
    EXPECT_LT(replies, 20000u);
    EXPECT_EQ(perform(*client, VantorelCommand::health())->status, Status::ok);
    EXPECT_EQ(logged("Dropped a client that left"), 1u);
}

// One read may bring many commands. A client that leaves its replies unread gets no more of
// them started than may run at once; the rest wait in the service's reader and the socket.
TEST_F(VantorelListenerTest, StartsNoMoreCommandsForAClientWhoseRepliesWaitUnread) {
    // A listing of this size is far larger than the pause mark and the socket's buffer.
    for (int index = 0; index < 2000; ++index) {
        backend->interfaces.emplace_back(
            "eth" + std::to_string(index), "Plant floor", std::nullopt, "02:00:00:00:00:01",
            ProfinetDCPInterfaceKind::physical, ProfinetDCPInterfaceTransport::ethernet, true,
            true, true, ProfinetDCPInterfaceLinkStatus::active,
            std::vector<std::string>{"192.168.0.2"});
    }
    const auto options = defaultOptions();
    listenWith(options);
    const auto command = VantorelCodec::encode(VantorelCommand::listInterfaces()).value();
    std::vector<uint8_t> listings;
    for (uint64_t index = 1; index <= 200; ++index) {
        const auto frame = encodeVantorelFrame(index, command).value();
        listings.insert(listings.end(), frame.begin(), frame.end());
    }
    RawConnection flooder(path);
    ASSERT_TRUE(flooder.connected);
    flooder.send(listings);
    ASSERT_TRUE(eventually([&] { return backend->listings.load() > 0; }));
    client = std::make_unique<VantorelClient>(context.get_executor(), path);
    EXPECT_EQ(perform(*client, VantorelCommand::health())->status, Status::ok);
    drainLoop();
    EXPECT_LE(backend->listings.load(), static_cast<int>(options.maximumCommandsInFlight));
}

// A poll whose oldest event does not fit the room its user has left waits for its turn instead
// of answering with no events, and gets the event once the room frees. Before, it answered
// "0 event(s)." at once, again and again, while other clients held the room.
TEST_F(VantorelListenerTest, GivesAPollItsOldestEventOnceRoomFrees) {
    auto options = defaultOptions();
    options.maximumUnsentBytesPerUser = 4 * 1024 * 1024;
    // Whatever the machine's speed, the poll is answered only once the room frees, and the
    // reader is not dropped for its unread reply first.
    options.pollRoomWait = std::chrono::minutes(1);
    options.staleReplyTimeout = std::chrono::minutes(1);
    listenWith(options);
    client = std::make_unique<VantorelClient>(context.get_executor(), path, patientClient);
    ASSERT_EQ(perform(*client, VantorelCommand::startMonitoring("pn0"))->status, Status::ok);
    RawConnection reader(path);
    reader.send(commandFrame(1, VantorelCommand::startMonitoring("pn0")));
    ASSERT_TRUE(reader.receive());
    recordLargeEvents("pn0", 4, 1'500'000);

    // Two events fit the user's room; their reply stays unread beyond the socket's buffer.
    reader.send(commandFrame(2, VantorelCommand::pollEvents("pn0", 0)));
    ASSERT_TRUE(waitForAStalledWrite(reader));
    std::promise<VantorelClientResult> poll;
    auto answered = poll.get_future();
    client->perform(VantorelCommand::pollEvents("pn0", 0),
                    [&poll](VantorelClientResult result) { poll.set_value(std::move(result)); });
    EXPECT_EQ(answered.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the poll waits for room for its oldest event";

    const auto unread = reader.receive();
    ASSERT_TRUE(unread);
    EXPECT_EQ(VantorelCodec::decode<VantorelReply>(unread->payload)->events.size(), 2u);
    const auto result = answered.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, Status::ok);
    // Answered at the end of its wait instead, it would carry none: the oldest event does not
    // fit the room the unread reply leaves.
    EXPECT_GE(result->events.size(), 1u) << "the room went to the poll that waited";
    EXPECT_EQ(logged("Answered a poll without the events"), 0u);
}

// A reply larger than what its command holds while it runs waits for room once it is made, and
// goes out when the room frees.
TEST_F(VantorelListenerTest, HoldsALargeReplyBackUntilItFits) {
    // A listing of this size is far larger than a command's reservation and allowance.
    for (int index = 0; index < 2000; ++index) {
        backend->interfaces.emplace_back(
            "eth" + std::to_string(index), "Plant floor", std::nullopt, "02:00:00:00:00:01",
            ProfinetDCPInterfaceKind::physical, ProfinetDCPInterfaceTransport::ethernet, true, true,
            true, ProfinetDCPInterfaceLinkStatus::active, std::vector<std::string>{"192.168.0.2"});
    }
    auto options = defaultOptions();
    options.maximumUnsentBytesPerUser = 1024 * 1024;
    // The listing waits until the reader reads, however slow the machine.
    options.largeReplyRoomWait = patientClient;
    options.staleReplyTimeout = std::chrono::minutes(1);
    listenWith(options);
    RawConnection reader(path);
    reader.send(commandFrame(1, VantorelCommand::startMonitoring("pn0")));
    ASSERT_TRUE(reader.receive());
    recordLargeEvents("pn0", 1, 950'000);
    reader.send(commandFrame(2, VantorelCommand::pollEvents("pn0", 0)));
    ASSERT_TRUE(waitForAStalledWrite(reader));

    client = std::make_unique<VantorelClient>(context.get_executor(), path, patientClient);
    std::promise<VantorelClientResult> listing;
    auto answered = listing.get_future();
    client->perform(VantorelCommand::listInterfaces(), [&listing](VantorelClientResult result) {
        listing.set_value(std::move(result));
    });
    EXPECT_EQ(answered.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "no room for the listing while the other connection's reply waits unread";
    EXPECT_EQ(perform(*client, VantorelCommand::health())->status, Status::ok)
        << "a small reply fits its connection's allowance meanwhile";
    ASSERT_TRUE(reader.receive());
    const auto result = answered.get();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, Status::ok);
    EXPECT_EQ(result->interfaces.size(), 2000u);
}

// Commands that wait for a slow device hold little room while they run: sixteen Gets in flight
// on each of a user's connections once held 1 MiB per connection and shut out everybody else.
TEST_F(VantorelListenerTest, HoldsLittleRoomForCommandsThatWaitForTheBackend) {
    onServiceThread([this] { backend->holdGets = true; });
    const auto options = defaultOptions();
    listenWith(options);
    RawConnection getter(path);
    const auto get = VantorelCommand::getDevice({"pn0", "02:00:00:00:00:01", std::nullopt});
    std::vector<uint8_t> frames;
    for (uint64_t index = 1; index <= options.maximumCommandsInFlight; ++index) {
        const auto frame = commandFrame(index, get);
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    getter.send(frames);
    ASSERT_TRUE(eventually([&] {
        std::size_t running = 0;
        onServiceThread([&] { running = backend->gets.size(); });
        return running == options.maximumCommandsInFlight;
    }));
    EXPECT_GT(listener->replyBytesHeld(), 0u);
    EXPECT_LE(listener->replyBytesHeld(), options.maximumCommandsInFlight * 4 * 1024);
    releaseHeld(false);
    for (std::size_t index = 0; index < options.maximumCommandsInFlight; ++index) {
        EXPECT_TRUE(getter.receive());
    }
}

// A connection others wait behind, whose oldest reply stays unread, is dropped even though it
// holds less than its own bound; the room it held goes to the one that waited.
TEST_F(VantorelListenerTest, DropsAConnectionOthersWaitBehindWhileItsRepliesStayUnread) {
    auto options = defaultOptions();
    options.maximumUnsentBytesPerUser = 4 * 1024 * 1024;
    options.staleReplyTimeout = std::chrono::milliseconds(500);
    // The poll gets its room by the drop alone, however slow the machine.
    options.pollRoomWait = std::chrono::minutes(1);
    listenWith(options);
    client = std::make_unique<VantorelClient>(context.get_executor(), path, patientClient);
    ASSERT_EQ(perform(*client, VantorelCommand::startMonitoring("pn0"))->status, Status::ok);
    RawConnection holder(path);
    holder.send(commandFrame(1, VantorelCommand::startMonitoring("pn0")));
    ASSERT_TRUE(holder.receive());
    recordLargeEvents("pn0", 4, 1'500'000);
    holder.send(commandFrame(2, VantorelCommand::pollEvents("pn0", 0)));
    ASSERT_TRUE(waitForAStalledWrite(holder));

    const auto poll = perform(*client, VantorelCommand::pollEvents("pn0", 0));
    ASSERT_TRUE(poll);
    EXPECT_GE(poll->events.size(), 1u);
    EXPECT_EQ(logged("while others waited for room"), 1u);
    holder.drain();
    EXPECT_TRUE(holder.closedByPeer);
}

// The documents clients send all the time are decoded at once, also while every decoding thread
// works on a large document.
TEST_F(VantorelListenerTest, AnswersAHealthCheckWhileEveryDecodingThreadIsBusy) {
    auto options = defaultOptions();
    options.decodingThreads = 2;
    options.maximumDecodesPerUser = 2;
    // The trees the decodes build put their user past its share, and a user past its share
    // takes up one command at a time: on a slow machine they could grow before the health check
    // is read. What is shown here is the decoding threads, not the share.
    options.maximumClientMemory = std::size_t{1} << 30;
    options.beforeDecode = decodeGate.hold();
    listenWith(options);
    // Each keeps a decoding thread busy until the health check is answered.
    const auto busy = sendSlowDocuments(2);
    ASSERT_TRUE(eventually([&] { return decodeGate.order().size() == 2; }));
    client = std::make_unique<VantorelClient>(context.get_executor(), path, patientClient);
    EXPECT_EQ(perform(*client, VantorelCommand::health())->status, Status::ok);
    for (const auto& connection : busy) {
        EXPECT_EQ(connection->unreadBytes(), 0) << "answered before the large documents";
    }
    decodeGate.release();
    for (const auto& connection : busy) {
        const auto refused = connection->receive();
        ASSERT_TRUE(refused);
        EXPECT_EQ(VantorelCodec::decode<VantorelReply>(refused->payload)->status,
                  Status::invalidRequest);
    }
}

// The decoding thread goes to the user holding least beside its document first: a user's one
// document is decoded ahead of another user's documents that were queued before it.
TEST_F(VantorelListenerTest, DecodesTheDocumentOfTheUserHoldingLeastFirst) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    constexpr uid_t nobody = 65534;
    auto options = decodingInTurn();
    options.policy = VantorelPeerPolicy{std::nullopt, {::getuid(), nobody}};
    options.beforeDecode = decodeGate.hold();
    listenWith(options);
    const auto queued = sendSlowDocuments(3);
    auto little = connectAs(nobody);
    ASSERT_TRUE(little && little->connected);
    const auto health = commandFrame(4, VantorelCommand::health());
    little->send(health);
    // The first document holds the decoding thread until the others and the health check all
    // wait for it.
    ASSERT_TRUE(eventually([&] {
        return decodeGate.order().size() == 1 && listener->decodesWaiting() == 3;
    }));
    decodeGate.release();
    const auto reply = little->receive();
    ASSERT_TRUE(reply);
    EXPECT_EQ(VantorelCodec::decode<VantorelReply>(reply->payload)->status, Status::ok);
    for (const auto& connection : queued) {
        EXPECT_TRUE(connection->receive());
    }
    // Queued in turn behind the others' documents it would have come last.
    const auto order = decodeGate.order();
    const std::size_t healthBytes = health.size() - VantorelFrame::headerSize;
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(std::find(order.begin(), order.end(), healthBytes) - order.begin(), 1)
        << "decoded after the one already decoding";
}

// A client that hangs up while what it sent waits on the service has it leave the bounds on
// unfinished frames at once, whether its document waits whole for the decoding thread or its
// frame waits halfway for room: root's starts sent again on new connections, after its client
// had given up on the earlier ones, were dropped over its user's bound.
TEST_F(VantorelListenerTest, CountsNothingOfAClientThatLeftWhileItsFrameWaited) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to buffer a frame the service reads only in part";
    }
    struct Case {
        const char* name;
        /// What the leaving client sends of its frame of 600 KiB.
        std::size_t sent;
        /// The bound on unfinished frames for all: the decoding document alone fits the
        /// smaller, the leaving frame beside it does not.
        std::size_t bound;
    };
    const Case cases[] = {
        {"its document waits whole for the decoding thread", 600 * 1024, 2 << 20},
        {"its frame waits halfway for room", 300 * 1024, 512 * 1024},
    };
    const auto decoding = paddedFrame(1, VantorelCommand::health(), 400 * 1024);
    const auto leaving = paddedFrame(2, VantorelCommand::health(), 600 * 1024);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto options = defaultOptions();
        options.maximumUnfinishedFrameBytes = testCase.bound;
        // Both frames are one user's: none of the bound is kept for a user holding no other,
        // so that the leaving frame is read up to the bound before it waits.
        options.unfinishedFrameBytesKept = 0;
        options.beforeDecode = decodeGate.hold();
        listenWith(options);
        RawConnection first(path);
        first.send(decoding);
        ASSERT_TRUE(eventually([&] { return decodeGate.order().size() == 1; }));
        const std::size_t held = listener->unfinishedFrameBytesHeld();

        RawConnection second(path);
        ASSERT_TRUE(second.bufferSends(4 * 1024 * 1024));
        second.send(std::span(leaving).first(testCase.sent));
        ASSERT_TRUE(eventually([&] { return listener->unfinishedFrameBytesHeld() > held; }));
        ::shutdown(second.descriptor, SHUT_RDWR);
        // The decode stays held: only the hang-up can free what the second client sent.
        EXPECT_TRUE(eventually([&] { return listener->unfinishedFrameBytesHeld() <= held; }))
            << listener->unfinishedFrameBytesHeld() - held << " bytes still held";
        decodeGate.release();
        EXPECT_EQ(replyOf(first.receive()).status, Status::ok);
        EXPECT_EQ(decodeGate.order().size(), 1u) << "decoded for a client that left";
        decodeGate.reset();
    }
}

// One user holding the room all connections share, with replies it never reads, holds up no
// other user's health checks and small polls: each connection keeps an allowance of its own.
TEST_F(VantorelListenerTest, ServesOtherUsersWhileOneHoldsTheSharedRoom) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    constexpr uid_t nobody = 65534;
    auto options = defaultOptions();
    options.policy = VantorelPeerPolicy{std::nullopt, {::getuid(), nobody}};
    options.maximumUnsentBytesPerUser = 3 * 1024 * 1024;
    options.maximumUnsentBytesInTotal = 3 * 1024 * 1024;
    // The holder stays, however long the rounds take: what the others get, they get beside it.
    options.staleReplyTimeout = std::chrono::hours(1);
    listenWith(options);
    auto holder = connectAs(nobody);
    ASSERT_TRUE(holder && holder->connected);
    holder->send(commandFrame(1, VantorelCommand::startMonitoring("pn0")));
    ASSERT_TRUE(holder->receive());
    client = std::make_unique<VantorelClient>(context.get_executor(), path);
    ASSERT_EQ(perform(*client, VantorelCommand::startMonitoring("pn1"))->status, Status::ok);
    recordLargeEvents("pn0", 4, 1'500'000);
    recordLargeEvents("pn1", 3, 200);
    holder->send(commandFrame(2, VantorelCommand::pollEvents("pn0", 0)));
    ASSERT_TRUE(waitForAStalledWrite(*holder));

    // Before, they waited as long as the other user left its replies unread: here for good,
    // and the client gave up.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(perform(*client, VantorelCommand::health())->status, Status::ok);
        const auto poll = perform(*client, VantorelCommand::pollEvents("pn1", 0));
        ASSERT_TRUE(poll);
        EXPECT_EQ(poll->events.size(), 3u);
    }
    // The holder's reply of at least one large event is still unread: within its share of the
    // pool, not all of it.
    EXPECT_GT(listener->replyBytesHeld(), 1'000'000u)
        << "answered while the other user's reply waits unread";
    EXPECT_EQ(logged("while others waited for room"), 0u);
}

// Users take turns on the service's thread, all connections of one user sharing theirs: a
// user who sends one command is served ahead of another user's many connections with commands
// queued, whatever the number of turns. Before, each connection had a turn of its own, and the
// one command waited behind a command of every other connection.
TEST_F(VantorelListenerTest, ServesAUserWhoSendsLittleAheadOfAnotherUsersManyConnections) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    constexpr uid_t nobody = 65534;
    constexpr std::size_t flooding = 32;
    constexpr std::size_t startsEach = 4;
    struct Case {
        std::size_t turns;
        /// The other user's starts name this many VLANs: 0 gives documents of a few dozen
        /// bytes, 400 of about 2 KiB, which take the turns for larger documents.
        std::size_t vlans;
    };
    for (const auto& [turns, vlans] : {Case{1, 0}, Case{4, 0}, Case{16, 0}, Case{1, 400},
                                       Case{4, 400}}) {
        SCOPED_TRACE(std::to_string(turns) + " turns, " + std::to_string(vlans) + " VLANs");
        auto options = defaultOptions();
        options.policy = VantorelPeerPolicy{std::nullopt, {::getuid(), nobody}};
        (vlans == 0 ? options.commandTurns : options.largerDocumentTurns) = turns;
        listenWith(options);
        // Every connection accepted and waiting for its next command.
        const auto health = healthFrames(1);
        std::vector<std::unique_ptr<RawConnection>> flood;
        for (std::size_t index = 0; index < flooding; ++index) {
            flood.push_back(connectAs(nobody));
            ASSERT_TRUE(flood.back() && flood.back()->connected);
            flood.back()->send(health);
            ASSERT_TRUE(flood.back()->receive());
        }
        RawConnection little(path);
        little.send(health);
        ASSERT_TRUE(little.receive());
        onServiceThread([&] { backend->starts.clear(); });

        // The service's thread waits while every command arrives, so that all of them are
        // there at once, the little user's last.
        std::promise<void> holding;
        std::promise<void> release;
        asio::post(context, [&holding, held = release.get_future().share()] {
            holding.set_value();
            held.wait();
        });
        holding.get_future().wait();
        for (std::size_t index = 0; index < flooding; ++index) {
            std::vector<uint8_t> bytes;
            for (std::size_t start = 0; start < startsEach; ++start) {
                ProfinetNetworkRefreshCommand refresh;
                refresh.interfaceName = "f" + std::to_string(index) + "-" + std::to_string(start);
                for (std::size_t vlan = 0; vlan < vlans; ++vlan) {
                    refresh.vlanIDs.push_back(static_cast<uint16_t>(1000 + vlan));
                }
                const auto frame = commandFrame(
                    start + 2, vlans == 0 ? VantorelCommand::startMonitoring(refresh.interfaceName)
                                          : VantorelCommand::startMonitoringWithOptions(refresh));
                bytes.insert(bytes.end(), frame.begin(), frame.end());
            }
            flood[index]->send(bytes);
        }
        little.send(commandFrame(2, VantorelCommand::startMonitoring("little")));
        release.set_value();
        ASSERT_TRUE(little.receive());

        std::vector<std::string> order;
        ASSERT_TRUE(eventually([&] {
            onServiceThread([&] {
                order.clear();
                for (const auto& start : backend->starts) {
                    order.push_back(start.first);
                }
            });
            return order.size() == flooding * startsEach + 1;
        }));
        const auto position = std::find(order.begin(), order.end(), "little") - order.begin();
        // Behind at most the turns the other user took before the little one's command was
        // read, and the next command of the connection read first, which may come before the
        // others are read. With a turn per connection it came after one of every connection.
        EXPECT_LE(static_cast<std::size_t>(position), turns + 1)
            << "the little user's start came after " << position << " of the other's";
    }
}

// The application polls every 200 ms while a user action runs on the same connection.
TEST_F(VantorelListenerTest, AnswersPollsBesideALongGetOnTheSameConnection) {
    // The device answers once the polls are done.
    onServiceThread([this] { backend->holdGets = true; });
    client = std::make_unique<VantorelClient>(context.get_executor(), path, patientClient);
    ASSERT_EQ(perform(*client, VantorelCommand::startMonitoring("pn0"))->status, Status::ok);
    std::promise<VantorelClientResult> get;
    auto got = get.get_future();
    client->perform(deviceGet(1),
                    [&get](VantorelClientResult result) { get.set_value(std::move(result)); });
    ASSERT_TRUE(eventually([&] { return asked().gets.size() == 1; }));
    for (int round = 0; round < 5; ++round) {
        const auto poll = perform(*client, VantorelCommand::pollEvents("pn0", 0));
        ASSERT_TRUE(poll);
        EXPECT_EQ(poll->status, Status::ok);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(got.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the polls were answered while the Get ran";
    releaseHeld(false);
    EXPECT_EQ(got.get()->status, Status::ok);
}

// Device commands over their bound wait for a place in tasks of their own, in turn between
// users: the connection's later commands are answered meanwhile, and a command whose client
// may have stopped waiting never starts. Before, the wait sat in the connection's reader,
// without a deadline, and every freed place went to whichever waiter ran first. The device
// commands that hold the places wait until the test lets them answer.
TEST_F(VantorelListenerTest, QueuesDeviceCommandsInTheirOwnTasksAndInTurn) {
    using std::chrono::milliseconds;
    const auto defaultWait = VantorelListener::Options{}.deviceCommandPlaceWait;
    // What the default promises, written out rather than read from the options: a default
    // computed wrongly fails against it.
    constexpr milliseconds promisedWait(500);
    ProfinetNetworkConfigurationCommand rename;
    rename.target = {"pn0", "02:00:00:00:00:01", std::nullopt};
    rename.change = ProfinetNetworkConfigurationChange::name("plc-1");
    const std::string ownBusy = "The service is busy with this user's other device commands; "
                                "this command was not started.";
    const std::string othersBusy = "The service is busy with other clients' device commands; "
                                   "this command was not started.";
    struct Case {
        const char* name;
        milliseconds placeWait;
        std::size_t placesPerUser;
        std::size_t placesInTotal;
        std::function<void()> run;
        std::size_t clientMemory = VantorelListener::Options{}.maximumClientMemory;
    };
    // A Get that runs, then requests 2 to 4, a Get, a configuration and a Signal; when those
    // were sent.
    const auto sendBehindARunningGet = [&](RawConnection& connection) {
        connection.send(commandFrame(1, deviceGet(1)));
        EXPECT_TRUE(eventually([&] { return asked().gets.size() == 1; }));
        const auto sent = std::chrono::steady_clock::now();
        connection.send(commandFrame(2, deviceGet(2)));
        connection.send(commandFrame(3, VantorelCommand::configure(rename)));
        connection.send(commandFrame(4, VantorelCommand::signal(rename.target)));
        return sent;
    };
    // Those three, each answered busy while its client still waits, none of them started.
    const auto expectBusy = [&](RawConnection& connection,
                                std::chrono::steady_clock::time_point sent, milliseconds least) {
        for (uint64_t expected = 2; expected <= 4; ++expected) {
            const auto frame = connection.receive();
            ASSERT_TRUE(frame) << "command " << expected << " was left unread";
            const auto waited = std::chrono::steady_clock::now() - sent;
            EXPECT_GE(waited, least);
            EXPECT_LT(waited, VantorelRequestTimeouts::forCommand(deviceGet(2)))
                << "answered while its client waits";
            EXPECT_EQ(frame->requestID, expected) << "before the running Get";
            const auto busy = replyOf(frame);
            EXPECT_EQ(busy.status, Status::failed);
            EXPECT_EQ(busy.message, ownBusy);
            if (expected == 3) {
                // The application shows a configuration's outcome from this part.
                EXPECT_EQ(busy.configuration,
                          (ProfinetNetworkConfigurationReply{"preflightFailed", std::nullopt,
                                                             std::nullopt, std::nullopt, ownBusy}));
            } else {
                EXPECT_EQ(busy.configuration, std::nullopt);
            }
            EXPECT_EQ(busy.xid, std::nullopt);
        }
        const auto now = asked();
        EXPECT_EQ(now.gets.size(), 1u);
        EXPECT_EQ(now.configurations, 0u);
        EXPECT_EQ(now.signals, 0u);
    };
    const Case cases[] = {
        {"a poll behind a queued Get on the same connection is answered while the Get waits",
         std::chrono::minutes(1), 1, 1,
         [&] {
             RawConnection connection(path);
             connection.send(commandFrame(1, VantorelCommand::startMonitoring("pn0")));
             ASSERT_TRUE(connection.receive());
             connection.send(commandFrame(2, deviceGet(1)));
             ASSERT_TRUE(eventually([&] { return asked().gets.size() == 1; }));
             connection.send(commandFrame(3, deviceGet(2)));
             connection.send(commandFrame(4, VantorelCommand::pollEvents("pn0", 0)));
             const auto first = connection.receive();
             ASSERT_TRUE(first);
             EXPECT_EQ(first->requestID, 4u) << "the poll first";
             releaseHeld(false);
             EXPECT_EQ(replyOf(connection.receive()).status, Status::ok);
             EXPECT_EQ(replyOf(connection.receive()).status, Status::ok) << "the queued Get ran";
             EXPECT_EQ(asked().gets.size(), 2u);
         }},
        // The user's own commands take its places: a Get, a configuration and a Signal that
        // find none are answered busy once their wait is over, while their client still waits.
        {"a queued Get, configuration and Signal past the wait are busy and never start",
         defaultWait, 1, 1,
         [&] {
             RawConnection connection(path);
             const auto sent = sendBehindARunningGet(connection);
             // Read after it was sent, each waited its whole time for a place.
             expectBusy(connection, sent, promisedWait);
             releaseHeld(false);
             EXPECT_EQ(replyOf(connection.receive()).status, Status::ok);
             EXPECT_EQ(logged("Answered a device command busy"), 1u);
         }},
        // A user past its share of the memory for clients' work has its next commands read all
        // the same once they have waited as long as a device command waits for a place: its
        // device commands are answered busy, never started, once it holds an equal part of the
        // places, and its other commands wait for the share. Left unread, Gets of a user whose
        // share held fewer than its places went to the wire seconds after their clients had
        // given up.
        {"a Get, configuration and Signal read past the user's share are busy, a health check "
         "waits for the share",
         defaultWait, 384, 1,
         [&] {
             RawConnection connection(path);
             const auto sent = sendBehindARunningGet(connection);
             connection.send(commandFrame(5, VantorelCommand::health()));
             // Its wait began when the first Get took the share, before they were sent.
             expectBusy(connection, sent, milliseconds(0));
             // The health check waited for the share, which the Get's end gave back.
             releaseHeld(false);
             const auto got = connection.receive();
             ASSERT_TRUE(got);
             EXPECT_EQ(got->requestID, 1u);
             EXPECT_EQ(replyOf(got).status, Status::ok);
             const auto health = connection.receive();
             ASSERT_TRUE(health);
             EXPECT_EQ(health->requestID, 5u);
             EXPECT_EQ(replyOf(health).status, Status::ok);
             EXPECT_EQ(logged("its user's work holding its share of memory"), 1u);
         },
         1}, // past its share once anything of its own runs
        // Below an equal part of the places, one read past the share takes a place that is free
        // to it at once: the memory is sized for the Gets of all the places, and three users
        // each held to its share had Gets answered busy while places were free.
        {"read past the user's share, a Get takes a free place up to an equal part of them",
         defaultWait, 384, 2,
         [&] {
             RawConnection connection(path);
             connection.send(commandFrame(1, deviceGet(1)));
             ASSERT_TRUE(eventually([&] { return asked().gets.size() == 1; }));
             connection.send(commandFrame(2, deviceGet(2)));
             connection.send(commandFrame(3, deviceGet(3)));
             const auto busy = connection.receive();
             ASSERT_TRUE(busy);
             EXPECT_EQ(busy->requestID, 3u) << "past the two places";
             EXPECT_EQ(replyOf(busy).message, ownBusy);
             EXPECT_TRUE(eventually([&] { return asked().gets.size() == 2; }))
                 << "the second Get started";
             releaseHeld(false);
             for (uint64_t expected = 1; expected <= 2; ++expected) {
                 const auto got = connection.receive();
                 ASSERT_TRUE(got);
                 EXPECT_EQ(replyOf(got).status, Status::ok);
             }
         },
         1},
        // Work past the memory for work takes the room past the shares as a large item does,
        // so such Gets go only while that room, less the room kept for one application-sized
        // item, holds them: placed past that, they took the service past its budget.
        {"read past the user's share, a Get takes no free place while others' work holds the "
         "room past the shares",
         defaultWait, 384, 2,
         [&] {
             RawConnection connection(path);
             connection.send(commandFrame(1, deviceGet(1)));
             ASSERT_TRUE(eventually([&] { return asked().gets.size() == 1; }));
             // Another user's work holding 20 MiB: with the kept room, past the 52 MiB.
             auto& other = VantorelMemoryTracker::accountOf(::getuid() + 1);
             constexpr std::size_t othersWork = 20u << 20;
             VantorelMemoryTracker::charge(other, othersWork);
             connection.send(commandFrame(2, deviceGet(2)));
             const auto busy = connection.receive();
             VantorelMemoryTracker::release(other, othersWork);
             ASSERT_TRUE(busy);
             EXPECT_EQ(busy->requestID, 2u);
             EXPECT_EQ(replyOf(busy).message, ownBusy);
             EXPECT_EQ(asked().gets.size(), 1u) << "the second Get never started";
             releaseHeld(false);
             const auto got = connection.receive();
             ASSERT_TRUE(got);
             EXPECT_EQ(got->requestID, 1u);
             EXPECT_EQ(replyOf(got).status, Status::ok);
         },
         1},
        {"a Get that finds every place taken by other clients' commands is busy with theirs",
         milliseconds(100), 2, 1,
         [&] {
             RawConnection holder(path);
             holder.send(commandFrame(1, deviceGet(1)));
             ASSERT_TRUE(eventually([&] { return asked().gets.size() == 1; }));
             RawConnection other(path);
             other.send(commandFrame(2, deviceGet(2)));
             const auto busy = replyOf(other.receive());
             EXPECT_EQ(busy.status, Status::failed);
             EXPECT_EQ(busy.message, othersBusy);
             releaseHeld(false);
             EXPECT_EQ(replyOf(holder.receive()).status, Status::ok);
             EXPECT_EQ(asked().gets.size(), 1u);
         }},
        // The client waits for a Get its DCP time limit plus the margin. A Get that takes the
        // device's whole time still replies a second and a half before that limit when it gets
        // its place only at the very end of the service's wait. Here it waits as long as it
        // takes, so that no machine is too slow to place it.
        {"a Get placed at the end of its wait runs its full time and leaves its client a "
         "second and a half",
         std::chrono::minutes(1), 1, 1,
         [&] {
             RawConnection holder(path);
             holder.send(commandFrame(1, deviceGet(1)));
             ASSERT_TRUE(eventually([&] { return asked().gets.size() == 1; }));
             onServiceThread(
                 [this] { backend->getDuration = VantorelRequestTimeouts::dcpRequest; });
             RawConnection late(path);
             late.send(commandFrame(2, deviceGet(2)));
             waitUntilTaken(late, 3);
             EXPECT_EQ(asked().gets.size(), 1u) << "waits for its place";
             const auto released = std::chrono::steady_clock::now();
             releaseHeld(false);
             EXPECT_EQ(replyOf(holder.receive()).status, Status::ok);
             EXPECT_EQ(replyOf(late.receive()).status, Status::ok);
             const auto replied = std::chrono::steady_clock::now();
             std::vector<std::chrono::steady_clock::time_point> starts;
             onServiceThread([&] { starts = backend->getStarts; });
             ASSERT_EQ(starts.size(), 2u);
             EXPECT_GE(starts[1], released) << "placed once the holder answered";
             const auto run = replied - starts[1];
             EXPECT_GE(run, VantorelRequestTimeouts::dcpRequest) << "it ran its full time";
             // How long the service's reading, turns and writing take depends on the machine;
             // what the default wait leaves for them does not: a second for the client's own
             // scheduling and half a second for the service.
             EXPECT_LE(defaultWait + VantorelRequestTimeouts::dcpRequest + milliseconds(1500),
                       VantorelRequestTimeouts::forCommand(deviceGet(2)));
         }},
        // Before, its Gets sat out their wait and were answered busy into the closed socket,
        // and its listing ran once a place freed.
        {"a closed client's waiting Gets and listing are withdrawn, unanswered",
         std::chrono::minutes(1), 1, 1,
         [&] {
             onServiceThread([this] { backend->holdListings = true; });
             RawConnection running(path);
             running.send(commandFrame(1, deviceGet(1)));
             running.send(commandFrame(2, VantorelCommand::listInterfaces()));
             ASSERT_TRUE(eventually([&] {
                 const auto now = asked();
                 return now.gets.size() == 1 && now.listings == 1;
             }));
             {
                 RawConnection leaving(path);
                 for (int device = 2; device <= 5; ++device) {
                     leaving.send(commandFrame(static_cast<uint64_t>(device), deviceGet(device)));
                 }
                 leaving.send(commandFrame(6, VantorelCommand::listInterfaces()));
                 waitUntilTaken(leaving, 7);
             }
             // A connection counts until its commands have ended: with two per user, a third
             // is served only once those of the one that left are gone, while the places they
             // wait for are still held.
             EXPECT_TRUE(eventually([&] {
                 RawConnection next(path);
                 next.send(commandFrame(1, VantorelCommand::health()));
                 return next.receive().has_value();
             })) << "the closed client's commands still wait";
             releaseHeld(false);
             for (int answered = 0; answered < 2; ++answered) {
                 EXPECT_EQ(replyOf(running.receive()).status, Status::ok);
             }
             // The places are free again and go to nobody of the client that left.
             waitUntilTaken(running, 3);
             drainLoop();
             const auto now = asked();
             EXPECT_EQ(now.gets.size(), 1u);
             EXPECT_EQ(now.listings, 1);
             EXPECT_EQ(logged("Answered a device command busy"), 0u);
         }},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto options = defaultOptions();
        options.maximumDeviceCommandsPerUser = testCase.placesPerUser;
        options.maximumDeviceCommandsInTotal = testCase.placesInTotal;
        options.deviceCommandPartsKept = false;
        options.deviceCommandPlaceWait = testCase.placeWait;
        options.maximumConnectionsPerUser = 2;
        options.maximumClientMemory = testCase.clientMemory;
        listenWith(options);
        {
            std::lock_guard lock(logMutex);
            logLines.clear();
        }
        onServiceThread([&] {
            backend->getDuration = milliseconds(0);
            backend->holdGets = true;
            backend->holdListings = false;
            backend->gets.clear();
            backend->getStarts.clear();
            backend->configurations.clear();
            backend->signals.clear();
            backend->listings = 0;
        });
        testCase.run();
        releaseHeld(false);
    }
}

// A client that leaves reads no reply: its target search stops at the Get on its way instead of
// going through its window, while its configuration whose Set is on its way runs to its end;
// also when its commands in flight keep its connection from reading on, so that only the
// hang-up tells the service it left.
TEST_F(VantorelListenerTest, StopsTheSearchOfAClientThatLeavesAndFinishesItsSet) {
    ProfinetNetworkResolveCommand resolution;
    resolution.observedDevice.interfaceName = "pn0";
    resolution.observedDevice.macAddress = "02:00:00:00:00:80";
    resolution.window = 64;
    ProfinetNetworkConfigurationCommand rename;
    rename.target = {"pn0", "02:00:00:00:00:01", std::nullopt};
    rename.change = ProfinetNetworkConfigurationChange::name("plc-1");
    const auto backendCounts = [this] {
        std::pair<int, int> counts;
        onServiceThread([&] { counts = {backend->cancelledWaits, backend->setsFinished}; });
        return counts;
    };
    struct Case {
        const char* name;
        std::size_t commandsInFlight;
    };
    const Case cases[] = {
        {"the connection reads on and sees the end", 16},
        {"the connection reads nothing while its two commands run", 2},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto options = defaultOptions();
        options.maximumCommandsInFlight = testCase.commandsInFlight;
        // A connection counts until its commands have ended: the next one is served only then.
        options.maximumConnectionsPerUser = 1;
        listenWith(options);
        onServiceThread([this] {
            backend->searchesWithGets = true;
            backend->holdGets = true;
            backend->holdSets = true;
            backend->gets.clear();
            backend->configurations.clear();
            backend->cancelledWaits = 0;
            backend->setsFinished = 0;
        });
        {
            RawConnection leaving(path);
            leaving.send(commandFrame(1, VantorelCommand::resolveTarget(resolution)));
            leaving.send(commandFrame(2, VantorelCommand::configure(rename)));
            ASSERT_TRUE(eventually([&] {
                const auto now = asked();
                return now.gets.size() == 1 && now.configurations == 1;
            }));
        }
        ASSERT_TRUE(eventually([&] { return backendCounts().first == 1; }))
            << "the search's Get still waits for its silent device";
        drainLoop();
        EXPECT_EQ(asked().gets.size(), 1u) << "the search sent no further Get";
        EXPECT_EQ(backendCounts().second, 0) << "the Set's answer is still awaited";

        releaseHeld(false);
        EXPECT_TRUE(eventually([&] {
            RawConnection next(path);
            next.send(commandFrame(1, VantorelCommand::health()));
            return next.receive().has_value();
        })) << "the connection ended once its Set had";
        EXPECT_EQ(backendCounts(), std::pair(1, 1));
        EXPECT_EQ(asked().gets.size(), 1u);
    }
}

// A user past its share whose commands have all ended goes on with one command, not with one
// on each of its connections: the commands its other connections read while the first waited
// for its decode held none of its memory yet, and such a user once ran a wave of 64 Gets where
// its share held a few. Each command that ends lets the next one go on.
TEST_F(VantorelListenerTest, LetsAUserHoldingNothingElseTakeUpOneCommandAtATime) {
    auto options = decodingInTurn();
    options.maximumClientMemory = 1; // past its share from its first byte on
    // Its Gets wait unread past its share, not answered busy: what is looked at is the wait.
    options.deviceCommandPlaceWait = std::chrono::minutes(1);
    listenWith(options);
    onServiceThread([this] { backend->holdGets = true; });
    constexpr std::size_t connectionCount = 8;
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (std::size_t index = 0; index < connectionCount; ++index) {
        connections.push_back(std::make_unique<RawConnection>(path));
        connections.back()->send(commandFrame(index + 1, deviceGet(static_cast<int>(index))));
    }
    for (std::size_t answered = 0; answered < connectionCount; ++answered) {
        ASSERT_TRUE(eventually([&] { return heldGets() > 0; })) << answered << " answered";
        // The others were woken with the one that runs, on the service's thread, before its
        // decode ended: what they took up is in hand by now.
        drainLoop();
        ASSERT_EQ(commandsInHand(), 1u) << answered << " answered";
        ASSERT_EQ(heldGets(), 1u) << answered << " answered";
        onServiceThread([this] { backend->releaseOldestHeld(); });
    }
    std::set<uint64_t> answered;
    for (const auto& connection : connections) {
        const auto reply = connection->receive();
        ASSERT_TRUE(reply);
        answered.insert(reply->requestID);
    }
    EXPECT_EQ(answered.size(), connectionCount);
}

// Users take the places in turn: each freed place goes to the waiting user served longest ago,
// whatever the order their commands came in.
TEST_F(VantorelListenerTest, GivesTwoUsersWaitingGetsThePlacesAlternately) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    constexpr uid_t nobody = 65534;
    auto options = defaultOptions();
    options.policy = VantorelPeerPolicy{std::nullopt, {::getuid(), nobody}};
    options.maximumDeviceCommandsPerUser = 1;
    options.maximumDeviceCommandsInTotal = 1;
    options.deviceCommandPartsKept = false;
    options.deviceCommandPlaceWait = std::chrono::minutes(1);
    listenWith(options);
    onServiceThread([this] { backend->holdGets = true; });
    RawConnection first(path);
    for (int device = 1; device <= 3; ++device) {
        first.send(commandFrame(static_cast<uint64_t>(device), deviceGet(device)));
    }
    waitUntilTaken(first, 4);
    ASSERT_TRUE(eventually([&] { return asked().gets.size() == 1; }));
    auto second = connectAs(nobody);
    ASSERT_TRUE(second && second->connected);
    for (int device = 11; device <= 12; ++device) {
        second->send(commandFrame(static_cast<uint64_t>(device), deviceGet(device)));
    }
    waitUntilTaken(*second, 13);
    // One device answers at a time; the next Get starts in the place it frees.
    for (std::size_t running = 1; running <= 5; ++running) {
        ASSERT_TRUE(eventually([&] { return asked().gets.size() == running; }));
        releaseHeld(running < 5);
    }
    for (int answered = 0; answered < 3; ++answered) {
        EXPECT_EQ(replyOf(first.receive()).status, Status::ok);
    }
    for (int answered = 0; answered < 2; ++answered) {
        EXPECT_EQ(replyOf(second->receive()).status, Status::ok);
    }
    EXPECT_EQ(asked().gets, (std::vector<std::string>{"02:00:00:00:00:01", "02:00:00:00:00:11",
                                                      "02:00:00:00:00:02", "02:00:00:00:00:12",
                                                      "02:00:00:00:00:03"}));
}

// With the default wait, a place freed while two users' commands wait for one goes to the user
// holding fewest, though the other's command came first and the place was the other's; the
// command left without one is answered busy, no sooner than half a second after it was sent.
// Before, the wait was 0 s: nobody waited, and a place went to whoever asked after it freed.
TEST_F(VantorelListenerTest, GivesAPlaceFreedDuringTheWaitToTheWaitingUserHoldingFewest) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    using std::chrono::milliseconds;
    using std::chrono::steady_clock;
    constexpr milliseconds promisedWait(500);
    constexpr uid_t nobody = 65534;
    auto options = defaultOptions();
    options.policy = VantorelPeerPolicy{std::nullopt, {::getuid(), nobody}};
    options.maximumDeviceCommandsPerUser = 4;
    options.maximumDeviceCommandsInTotal = 4;
    options.deviceCommandPartsKept = false;
    // The place is freed once both commands were read. A machine so slow that half a second
    // passed since they were sent tells nothing, so the attempt is made again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        listenWith(options);
        onServiceThread([this] {
            backend->holdGets = true;
            backend->gets.clear();
        });
        RawConnection many(path);
        for (int device = 1; device <= 3; ++device) {
            many.send(commandFrame(static_cast<uint64_t>(device), deviceGet(device)));
        }
        ASSERT_TRUE(eventually([&] { return asked().gets.size() == 3; }));
        auto few = connectAs(nobody);
        ASSERT_TRUE(few && few->connected);
        few->send(commandFrame(11, deviceGet(11)));
        ASSERT_TRUE(eventually([&] { return asked().gets.size() == 4; }));
        // Every place is held, three of them by the first user.
        const auto sent = steady_clock::now();
        many.send(commandFrame(4, deviceGet(4)));
        waitUntilTaken(many, 5);
        few->send(commandFrame(12, deviceGet(12)));
        waitUntilTaken(*few, 13);
        if (HasFatalFailure()) {
            return;
        }
        onServiceThread([this] { backend->releaseOldestHeld(); });
        if (steady_clock::now() - sent >= promisedWait) {
            releaseHeld(false);
            continue;
        }
        EXPECT_EQ(replyOf(many.receive()).status, Status::ok) << "the Get whose place freed";
        ASSERT_TRUE(eventually([&] { return asked().gets.size() == 5; }));
        ASSERT_EQ(asked().gets.back(), "02:00:00:00:00:12")
            << "the freed place went to the user holding more";
        const auto busy = many.receive();
        ASSERT_TRUE(busy);
        EXPECT_GE(steady_clock::now() - sent, promisedWait);
        EXPECT_EQ(busy->requestID, 4u);
        EXPECT_EQ(replyOf(busy).status, Status::failed);
        releaseHeld(false);
        for (int answered = 0; answered < 2; ++answered) {
            EXPECT_EQ(replyOf(many.receive()).status, Status::ok);
            EXPECT_EQ(replyOf(few->receive()).status, Status::ok);
        }
        EXPECT_EQ(asked().gets.size(), 5u) << "the busy Get started";
        return;
    }
    GTEST_SKIP() << "the machine never read two commands within half a second";
}

// Lines a client can cause by misbehaving are written at most every few seconds, however many
// connections misbehave.
TEST_F(VantorelListenerTest, WritesTheLinesClientsCauseAtMostEverySoOften) {
    auto options = defaultOptions();
    options.frameStallTimeout = std::chrono::milliseconds(50);
    listenWith(options);
    const auto frame = commandFrame(1, VantorelCommand::health());
    for (int index = 0; index < 20; ++index) {
        RawConnection foreign(path);
        foreign.send(std::string_view("X"));
        EXPECT_FALSE(foreign.receive());
        RawConnection stalled(path);
        stalled.send(std::span(frame).first(frame.size() - 1));
        EXPECT_FALSE(stalled.receive());
    }
    EXPECT_EQ(logged("does not speak the protocol"), 1u);
    EXPECT_EQ(logged("stalled"), 1u);
}

TEST_F(VantorelListenerTest, RefusesConnectionsOverTheLimitsPerUserAndInTotal) {
    struct Case {
        std::size_t perUser;
        std::size_t total;
        const char* refusal;
    };
    const Case cases[] = {
        {2, 8, "the user already has 2 connections"},
        {8, 2, "the service already serves 2 connections"},
    };
    const auto served = [](RawConnection& connection) {
        connection.send(encodeVantorelFrame(
                            1, VantorelCodec::encode(VantorelCommand::health()).value())
                            .value());
        return connection.receive().has_value();
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.refusal);
        auto options = defaultOptions();
        options.maximumConnectionsPerUser = testCase.perUser;
        options.maximumConnections = testCase.total;
        listenWith(options);
        auto first = std::make_unique<RawConnection>(path);
        RawConnection second(path);
        RawConnection third(path);
        EXPECT_TRUE(served(*first));
        EXPECT_TRUE(served(second));
        EXPECT_FALSE(served(third));
        EXPECT_TRUE(third.closedByPeer) << "refused at once, not left waiting";
        EXPECT_EQ(logged(testCase.refusal), 1u);
        // A place that frees up is given to the next one.
        first.reset();
        EXPECT_TRUE(eventually([&] {
            RawConnection next(path);
            return served(next);
        }));
    }
}

// Out of descriptors, the accept loop waits instead of spinning and writing a line per try,
// and takes the waiting connections once descriptors are free again.
TEST_F(VantorelListenerTest, PausesAcceptingWhileDescriptorsRunOut) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime needs descriptors of its own, which this test takes away from the
    // whole process; the plain build runs it.
    GTEST_SKIP() << "not under AddressSanitizer: the test exhausts the process's descriptors";
#endif
    std::vector<int> sockets;
    for (int index = 0; index < 4; ++index) {
        sockets.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    }
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    const int lowestFree = ::dup(0);
    ::close(lowestFree);
    rlimit exhausted = original;
    exhausted.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &exhausted), 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    for (const int descriptor : sockets) {
        EXPECT_EQ(::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    const bool failed = eventually([&] { return logged("Accepting a connection failed") > 0; });
    // Long enough for a spinning loop to write thousands of lines.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto lines = logged("Accepting a connection failed");
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
    EXPECT_TRUE(failed);
    EXPECT_LE(lines, 2u);
    const auto command = encodeVantorelFrame(
                             1, VantorelCodec::encode(VantorelCommand::health()).value())
                             .value();
    for (const int descriptor : sockets) {
        timeval timeout{5, 0};
        ::setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        ::send(descriptor, command.data(), command.size(), MSG_NOSIGNAL);
        std::array<uint8_t, 256> reply{};
        EXPECT_GT(::recv(descriptor, reply.data(), reply.size(), 0), 0) << "served after the pause";
        ::close(descriptor);
    }
}

// A frame that stops arriving halfway is dropped after the stall time; a connection between
// frames may stay idle as long as it likes.
TEST_F(VantorelListenerTest, DropsAConnectionWhoseFrameStalls) {
    auto options = defaultOptions();
    options.frameStallTimeout = std::chrono::milliseconds(100);
    listenWith(options);
    RawConnection idle(path);
    RawConnection stalled(path);
    const auto frame =
        encodeVantorelFrame(1, VantorelCodec::encode(VantorelCommand::health()).value()).value();
    stalled.send(std::span(frame).first(frame.size() - 1));
    EXPECT_FALSE(stalled.receive());
    EXPECT_TRUE(stalled.closedByPeer);
    EXPECT_EQ(logged("stalled"), 1u);
    idle.send(frame);
    EXPECT_TRUE(idle.receive()) << "an idle connection stays";
}

// A large document is read on as far as its bytes have come, and no further: the commands
// right behind it in the stream are each answered, also when the peer stops sending after them.
TEST_F(VantorelListenerTest, AnswersTheCommandsBehindALargeDocument) {
    RawConnection peer(path);
    ASSERT_TRUE(peer.connected);
    auto start = VantorelCodec::encode(VantorelCommand::startMonitoring("pn0")).value();
    start.append(600 * 1024, ' '); // decoded off the service's thread
    auto stream = encodeVantorelFrame(1, start).value();
    for (uint64_t requestID = 2; requestID <= 3; ++requestID) {
        const auto health =
            encodeVantorelFrame(requestID, VantorelCodec::encode(VantorelCommand::health()).value())
                .value();
        stream.insert(stream.end(), health.begin(), health.end());
    }
    peer.send(stream);
    ::shutdown(peer.descriptor, SHUT_WR);
    std::set<uint64_t> answered;
    for (int reply = 0; reply < 3; ++reply) {
        const auto frame = peer.receive();
        ASSERT_TRUE(frame) << answered.size() << " answered";
        EXPECT_EQ(VantorelCodec::decode<VantorelReply>(frame->payload)->status, Status::ok);
        answered.insert(frame->requestID);
    }
    EXPECT_EQ(answered, (std::set<uint64_t>{1, 2, 3}));
    EXPECT_EQ(startedAdapters().size(), 1u);
}

// A user's one large document is decoded past its share whatever else the user runs: the
// application's largest start once waited 5 s for its own Get to a silent device on another
// connection, 10 s for its own target search.
TEST_F(VantorelListenerTest, DecodesAUsersOneLargeDocumentBesideItsRunningCommands) {
    auto options = defaultOptions();
    // What the start is decoded into is past the user's share from its first byte.
    options.maximumClientMemory = 64 * 1024;
    listenWith(options);
    onServiceThread([this] { backend->holdGets = true; });
    RawConnection getting(path);
    getting.send(commandFrame(1, deviceGet(7)));
    ASSERT_TRUE(eventually([&] { return heldGets() == 1; }));

    RawConnection starting(path);
    auto start = VantorelCodec::encode(VantorelCommand::startMonitoring("pn0")).value();
    start.append(64 * 1024, ' '); // decoded off the service's thread
    starting.send(encodeVantorelFrame(2, start).value());
    // The Get stays held: only the start's own admission can answer it.
    EXPECT_TRUE(eventually([&] { return starting.unreadBytes() > 0; }))
        << "the start waited for the user's Get";
    EXPECT_EQ(replyOf(starting.receive()).status, Status::ok);
    EXPECT_EQ(heldGets(), 1u);
    releaseHeld(false);
    EXPECT_EQ(replyOf(getting.receive()).status, Status::ok);
}

// Unfinished frames across all connections have a bound: a connection whose frame goes past it
// reads no more until room frees, and one whose frame makes no progress meanwhile gives way.
TEST_F(VantorelListenerTest, BoundsTheBytesOfUnfinishedFramesAcrossConnections) {
    auto options = defaultOptions();
    options.maximumUnfinishedFrameBytes = 320 * 1024;
    listenWith(options);
    // Either half-sent frame fits the bound, both do not; the whole frame still fits. Each
    // connection's allowance is counted out of neither.
    constexpr std::size_t payloadSize = 300 * 1024;
    const auto frame = encodeVantorelFrame(3, std::string(payloadSize, ' ')).value();
    const std::span<const uint8_t> bytes(frame);
    std::vector<std::unique_ptr<RawConnection>> senders;
    for (int index = 0; index < 2; ++index) {
        senders.push_back(std::make_unique<RawConnection>(path));
        senders.back()->send(bytes.first(200 * 1024));
    }
    EXPECT_TRUE(eventually([&] { return logged("unfinished frames") > 0; }));
    std::size_t dropped = 0;
    for (auto& sender : senders) {
        // The one that waited finishes its frame and is answered (the spaces are no command).
        sender->send(bytes.subspan(200 * 1024));
        const auto reply = sender->receive();
        if (!reply) {
            EXPECT_TRUE(sender->closedByPeer);
            ++dropped;
            continue;
        }
        EXPECT_EQ(reply->requestID, 3u);
        EXPECT_EQ(VantorelCodec::decode<VantorelReply>(reply->payload)->status,
                  Status::invalidRequest);
    }
    EXPECT_EQ(dropped, 1u);
}

// While another user's frame waits for room, a connection whose frame has begun is not dropped
// as making no progress while the service, not its client, holds its reading: root's start of
// 600 KiB, read in part, waits behind its own Gets at the connection's bound, or behind a Get of
// its other connection that leaves its user no share to go on with. Its Gets are held by the
// backend and the frames' clock moves on only when the test says. Before, root was dropped each
// time, with none of its replies.
TEST_F(VantorelListenerTest, KeepsAFrameWhoseReadingTheServiceHolds) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    struct Case {
        const char* name;
        bool behindItsOwnGets;
    };
    const Case cases[] = {
        {"behind its own Gets at the connection's bound", true},
        {"behind its other connection's Get past its user's share", false},
    };
    const auto start = paddedFrame(6, VantorelCommand::startMonitoring("pn0"), 600 * 1024);
    const std::span<const uint8_t> startBytes(start);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto options = frameRoomOptions();
        if (testCase.behindItsOwnGets) {
            options.maximumCommandsInFlight = 4;
        } else {
            // A share no work fits: a user goes on only while nothing else of its runs.
            options.maximumClientMemory = 0;
        }
        listenWith(options);
        onServiceThread([this] { backend->holdGets = true; });
        auto root = std::make_unique<RawConnection>(path);
        ASSERT_TRUE(root->bufferSends(4 * 1024 * 1024));
        std::unique_ptr<RawConnection> second;
        std::size_t readOfTheStart = 100 * 1024;
        std::set<uint64_t> expected{6};
        if (testCase.behindItsOwnGets) {
            root->send(getFrames(4));
            ASSERT_TRUE(eventually([&] { return heldGets() == 4; }));
            // A fifth Get and the start's first part wait in the socket until a Get ends; the
            // service then reads them as far as a frame that is not a small command begins (its
            // first 4 KiB) and is at the bound again.
            auto bytes = commandFrame(5, deviceGet(5));
            const auto part = startBytes.first(readOfTheStart);
            bytes.insert(bytes.end(), part.begin(), part.end());
            root->send(bytes);
            onServiceThread([this] { backend->releaseOldestHeld(); });
            const auto first = root->receive();
            ASSERT_TRUE(first);
            ASSERT_EQ(first->requestID, 1u);
            ASSERT_TRUE(eventually(
                [&] { return heldGets() == 4 && listener->unfinishedFrameBytesHeld() > 0; }));
            expected.insert({2, 3, 4, 5});
        } else {
            second = std::make_unique<RawConnection>(path);
            root->send(startBytes.first(readOfTheStart));
            ASSERT_TRUE(eventually([&] { return root->unsentBytes() == 0; }));
            second->send(commandFrame(1, deviceGet(1)));
            ASSERT_TRUE(eventually([&] { return heldGets() == 1; }));
            // Read while the Get runs, these bytes leave the connection waiting for its user's
            // work to free memory.
            root->send(startBytes.subspan(readOfTheStart, 20 * 1024));
            readOfTheStart += 20 * 1024;
            ASSERT_TRUE(eventually([&] { return root->unsentBytes() == 0; }));
        }
        root->send(startBytes.subspan(readOfTheStart));
        auto other = sendAFrameThatWaitsForRoom();
        // Far longer than a frame may go without progress while it could be read.
        frameTicks += std::chrono::steady_clock::duration(std::chrono::seconds(10)).count();
        releaseHeld(false);

        if (second) {
            EXPECT_EQ(replyOf(second->receive()).status, Status::ok);
        }
        std::set<uint64_t> answered;
        for (std::size_t reply = 0; reply < expected.size(); ++reply) {
            const auto frame = root->receive();
            ASSERT_TRUE(frame) << "root was dropped after " << answered.size() << " replies";
            EXPECT_EQ(replyOf(frame).status, Status::ok) << frame->requestID;
            answered.insert(frame->requestID);
        }
        EXPECT_EQ(answered, expected);
        EXPECT_EQ(replyOf(other->receive()).status, Status::ok);
        EXPECT_EQ(logged("made no progress"), 0u);
    }
}

// Many connections of one user whose frames are under way look at the room before each read, not
// only before they wait for their client: twelve that had all looked while the total was low
// each read one step more once it was past the bound less the room kept for one document, and
// together took that room, so that another user's one document waited. That document is just
// under the room: its buffer, doubling as its bytes come, reaches past the room long before the
// document does, and counted so it was taken for a larger frame and waited behind the others for
// good (fifteen users' whole searches kept the application's start out until its client gave
// up). Nobody gives way here: the frames' clock stands still, and no frame stalls for the
// test's time.
TEST_F(VantorelListenerTest, KeepsTheRoomForOneDocumentFromManyFramesReadAtOnce) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    auto options = frameRoomOptions();
    options.maximumUnfinishedFrameBytes = 1536 * 1024;
    options.unfinishedFrameBytesKept = 700 * 1024;
    options.frameStallTimeout = std::chrono::minutes(10);
    listenWith(options);
    const auto frame = paddedFrame(1, VantorelCommand::health(), 512 * 1024);
    const std::span<const uint8_t> bytes(frame);
    std::vector<std::unique_ptr<RawConnection>> senders;
    for (int index = 0; index < 12; ++index) {
        senders.push_back(std::make_unique<RawConnection>(path));
        ASSERT_TRUE(senders.back()->bufferSends(1024 * 1024));
        senders.back()->send(bytes.first(8 * 1024));
    }
    // Each has read its frame's first part and waits for the rest.
    ASSERT_TRUE(eventually([&] {
        return std::all_of(senders.begin(), senders.end(),
                           [](const auto& sender) { return sender->unsentBytes() == 0; });
    }));
    for (const auto& sender : senders) {
        sender->send(bytes.subspan(8 * 1024, 100 * 1024));
    }
    // Seven are read as far as they came, an eighth in part, and the rest wait for room.
    ASSERT_TRUE(eventually([&] {
        return listener->unfinishedFrameBytesHeld() >
               options.maximumUnfinishedFrameBytes - options.unfinishedFrameBytesKept;
    }));
    auto other = connectAs(nobody);
    ASSERT_TRUE(other && other->connected && other->bufferSends(1024 * 1024));
    // Read 324 KiB far, its buffer has doubled to 544 KiB: taken for 796 KiB, it would wait.
    other->send(paddedFrame(2, VantorelCommand::health(), 560 * 1024));
    ASSERT_TRUE(eventually([&] { return other->unsentBytes() == 0; }))
        << listener->unfinishedFrameBytesHeld() << " bytes held";
    EXPECT_EQ(replyOf(other->receive()).status, Status::ok);
    EXPECT_EQ(logged("made no progress"), 0u);
}

// A client that sends its frame halfway and then only a byte now and then, while the service
// could read it, is still dropped once it made no progress for long enough while another user's
// frame waits for room; that frame is then read and answered.
TEST_F(VantorelListenerTest, StillDropsAFrameThatMakesNoProgressWhileItCouldBeRead) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    listenWith(frameRoomOptions());
    const auto start = paddedFrame(1, VantorelCommand::startMonitoring("pn0"), 600 * 1024);
    RawConnection trickler(path);
    trickler.send(std::span(start).first(100 * 1024));
    ASSERT_TRUE(eventually([&] { return trickler.unsentBytes() == 0; }));
    auto other = sendAFrameThatWaitsForRoom();
    frameTicks += std::chrono::steady_clock::duration(std::chrono::seconds(10)).count();
    trickler.send(std::span(start).subspan(100 * 1024, 1));
    EXPECT_FALSE(trickler.receive());
    EXPECT_TRUE(trickler.closedByPeer);
    EXPECT_EQ(logged("made no progress"), 1u);
    EXPECT_EQ(replyOf(other->receive()).status, Status::ok);
}

// The service stops while documents wait for the decoding thread: the stop waits for their
// decodes, and the commands among them do not run. Before, a command decoded after the stop
// started a session the service had already ended all of, and a decode that ended after the
// service's loop reached into the loop that was gone.
TEST_F(VantorelListenerTest, RunsNoCommandWhoseDecodeEndsAfterTheStop) {
    // The start, too, waits for the decoding thread.
    auto options = decodingInTurn();
    options.beforeDecode = decodeGate.hold();
    listenWith(options);
    // Documents that keep the decoding thread busy, queued before the start: the first holds
    // it until the stop.
    const auto busy = sendSlowDocuments(3);
    RawConnection starter(path);
    starter.send(commandFrame(4, VantorelCommand::startMonitoring("pn0")));
    ASSERT_TRUE(eventually([&] {
        return decodeGate.order().size() == 1 && listener->decodesWaiting() == 3;
    }));

    const std::weak_ptr<VantorelListener> stopped = listener;
    listener->stop();
    listener.reset();
    // The stop has begun once the socket refuses connections; it waits there for the decode.
    ASSERT_TRUE(eventually([&] { return !RawConnection(path).connected; }));
    decodeGate.release();
    ASSERT_TRUE(gone(stopped)) << "the connections ended";
    EXPECT_FALSE(starter.receive());
    std::size_t starts = 0;
    onServiceThread([&] { starts = backend->starts.size(); });
    EXPECT_EQ(starts, 0u);
    EXPECT_EQ(sessions(), 0u);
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
    for (const auto& start : startedAdapters()) {
        EXPECT_NE(start.first, "pn7");
    }
    EXPECT_EQ(sessions(), 0u);
    std::lock_guard lock(logMutex);
    ASSERT_FALSE(logLines.empty());
    EXPECT_NE(logLines.back().find("Refused a connection of pid"), std::string::npos)
        << logLines.back();
}

// What the service allocates for clients is counted where it is allocated: each attack below
// makes one user hold what it can, without ever reading a reply. The count stays within the
// bound, and it accounts for (nearly) all the heap the attack took, by the allocator's own
// figures: a holder the count missed would show as heap it does not explain.
class VantorelListenerMemoryTest : public VantorelListenerTest {
protected:
    struct Attack {
        const char* name;
        /// The connections, and what each sends at once and then leaves unread.
        std::size_t connections;
        const std::vector<uint8_t>* sent;
        /// The bound on other work, scaled down so that the attack reaches it in a moment.
        std::size_t clientMemory;
        /// Whether its documents are decoded off the service's thread, one past the shares.
        bool decodedApart = false;
    };

    /// The reply room, scaled down as the bound on other work is.
    static constexpr std::size_t replyRoom = 2 << 20;

    static std::size_t heapInUse() {
        const auto info = ::mallinfo2();
        return info.uordblks + info.hblkhd;
    }

    /// Waits until the count stops changing for a while: the attack has done what it can.
    static void waitUntilSettled() {
        std::size_t previous = 0;
        auto steadySince = std::chrono::steady_clock::now();
        const auto deadline = steadySince + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline &&
               std::chrono::steady_clock::now() - steadySince < std::chrono::milliseconds(750)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            const std::size_t now = VantorelMemoryTracker::heldInTotal();
            if (now != previous) {
                previous = now;
                steadySince = std::chrono::steady_clock::now();
            }
        }
    }

public:
    /// `count` connections, each sending `frames` at once.
    std::vector<std::unique_ptr<RawConnection>> connectAndSend(std::size_t count,
                                                               const std::vector<uint8_t>& frames) {
        std::vector<std::unique_ptr<RawConnection>> connections;
        for (std::size_t index = 0; index < count; ++index) {
            connections.push_back(std::make_unique<RawConnection>(path));
            // A socket buffer holds no more than a few hundred kilobytes: the rest goes from a
            // thread of its own, as the service reads it.
            senders.emplace_back(
                [connection = connections.back().get(), &frames] { connection->send(frames); });
        }
        return connections;
    }

    /// Closes the connections, the senders still blocked in theirs included.
    void hangUp(std::vector<std::unique_ptr<RawConnection>>& connections) {
        for (const auto& connection : connections) {
            ::shutdown(connection->descriptor, SHUT_RDWR);
        }
        for (auto& sender : senders) {
            sender.join();
        }
        senders.clear();
        connections.clear();
    }

    std::vector<std::thread> senders;
};

TEST_F(VantorelListenerMemoryTest, CountsWhatEachAttackMakesTheServiceHold) {
    if (!VantorelMemoryTracker::counting()) {
        GTEST_SKIP() << "the allocation hooks are not linked in";
    }
    // Built before the baseline: the attack's own documents are the test's, not the service's.
    static const auto wideResolution = [] {
        ProfinetNetworkResolveCommand resolution;
        resolution.observedDevice.macAddress = "02:00:00:00:00:07";
        resolution.observedDevice.interfaceName = "pn0";
        resolution.window = 64;
        resolution.observedDevice.dnsServers.assign(100'000, "a");
        return commandFrame(1, VantorelCommand::resolveTarget(resolution));
    }();
    static const auto healthChecks = healthFrames(20'000);
    static const auto silentGets = getFrames(16, 7);
    const std::vector<Attack> attacks = {
        {"decoded commands: target searches of 100,000 one-character servers", 24,
         &wideResolution, 4 << 20, true},
        {"small replies: health checks never read", 64, &healthChecks, 2 << 20},
        {"waiting commands: Gets of silent devices", 64, &silentGets, 1 << 20},
    };
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.name);
        auto options = defaultOptions();
        options.maximumClientMemory = attack.clientMemory;
        options.maximumUnsentBytesPerUser = replyRoom;
        options.maximumUnsentBytesInTotal = replyRoom;
        // The documents wait whole to be decoded, not dropped for their size.
        options.maximumUnfinishedFrameBytes = 64 << 20;
        options.maximumUnfinishedFrameBytesPerUser = 64 << 20;
        options.staleReplyTimeout = std::chrono::hours(1);
        listenWith(options);
        onServiceThread([this] { backend->holdGets = true; });
        drainLoop();
        ::malloc_trim(0);
        const std::size_t heapBefore = heapInUse();
        const std::size_t countedBefore = VantorelMemoryTracker::heldInTotal();
        VantorelMemoryTracker::resetPeaks();

        auto connections = connectAndSend(attack.connections, *attack.sent);
        waitUntilSettled();

        // The budget's lines, at these bounds: the frames sent and each connection's reader,
        // the replies' room, the other work, and one decode past the shares (its tree and
        // command take some forty times its document's text).
        const std::size_t bound =
            attack.connections * (attack.sent->size() + 64 * 1024) + replyRoom +
            attack.connections * options.replyAllowancePerConnection + attack.clientMemory +
            (attack.decodedApart ? 40 * attack.sent->size() : 0);
        const std::size_t peak = VantorelMemoryTracker::peakInTotal() - countedBefore;
        EXPECT_LE(peak, bound);
        const std::size_t counted = VantorelMemoryTracker::heldInTotal() - countedBefore;
        const std::size_t heap = heapInUse() - heapBefore;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        // Instrumented, the service holds a third as much under the same attack (health checks:
        // 1.0-1.4 MB against 4.2), and the heap is the sanitizer's: only the bound is judged.
        EXPECT_GT(counted, attack.clientMemory / 2) << "the attack held little: not an attack";
        EXPECT_GE(counted, heap / 10 * 9)
            << "counted " << counted << " of " << heap << " bytes the heap grew by";
#endif
        hangUp(connections);
        releaseHeld(false);
        EXPECT_TRUE(eventually([&] {
            return VantorelMemoryTracker::heldInTotal() < countedBefore + 256 * 1024;
        })) << VantorelMemoryTracker::heldInTotal() - countedBefore
            << " bytes still counted";
        std::printf("%s: peak %zu, counted %zu of %zu bytes of heap\n", attack.name, peak, counted,
                    heap);
    }
}

// Shares are max-min fair over what the users' work holds: users connected and idle take what
// they hold and no more, and a monitoring session's state is the service's, not its user's
// work. Sixty idle users, or a session with the largest options, once made a user's commands go
// one at a time: its health check waited for its Get to a silent device on another connection.
TEST_F(VantorelListenerMemoryTest, LeavesAUserItsShareBesideIdleUsersAndItsSessions) {
    if (!VantorelMemoryTracker::counting()) {
        GTEST_SKIP() << "the allocation hooks are not linked in";
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as other users";
    }
    struct Case {
        const char* name;
        std::size_t clientMemory;
        uid_t idleUsers;
        /// The single-host subnets of the session the user starts first; none without one.
        uint32_t subnets;
    };
    const Case cases[] = {
        {"sixty idle users", 1 << 20, 60, 0},
        {"a session with the largest options", 256 * 1024, 0, 65'536},
    };
    constexpr uid_t firstIdleUser = 61000;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto options = defaultOptions();
        for (uid_t user = firstIdleUser; user < firstIdleUser + testCase.idleUsers; ++user) {
            options.policy.allowedUsers.insert(user);
        }
        options.maximumClientMemory = testCase.clientMemory;
        listenWith(options);
        onServiceThread([this] { backend->holdGets = true; });
        // Its connection stays: the session runs on while the user's others work.
        RawConnection monitoring(path);
        if (testCase.subnets > 0) {
            ProfinetNetworkRefreshCommand refresh;
            refresh.interfaceName = "pn0";
            refresh.maximumAdditionalARPHosts = 65'536;
            for (uint32_t host = 0; host < testCase.subnets; ++host) {
                refresh.additionalARPSubnets.push_back(ProfinetIPv4CIDR{0x0A000000u + host, 32});
            }
            monitoring.send(commandFrame(1, VantorelCommand::startMonitoringWithOptions(refresh)));
            const auto started = replyOf(monitoring.receive());
            ASSERT_EQ(started.status, Status::ok) << started.message;
        }
        std::vector<std::unique_ptr<RawConnection>> idle;
        for (uid_t user = firstIdleUser; user < firstIdleUser + testCase.idleUsers; ++user) {
            idle.push_back(connectAs(user));
            ASSERT_TRUE(idle.back() && idle.back()->connected);
            idle.back()->send(commandFrame(1, VantorelCommand::health()));
            ASSERT_TRUE(idle.back()->receive());
        }
        RawConnection getting(path);
        getting.send(commandFrame(1, deviceGet(7)));
        ASSERT_TRUE(eventually([&] { return heldGets() == 1; }));
        RawConnection checking(path);
        checking.send(commandFrame(2, VantorelCommand::health()));
        // The Get stays held: only the user's share can let the health check go on.
        EXPECT_TRUE(eventually([&] { return checking.unreadBytes() > 0; }))
            << "the health check waited for the user's Get";
        EXPECT_EQ(replyOf(checking.receive()).status, Status::ok);
        releaseHeld(false);
        EXPECT_EQ(replyOf(getting.receive()).status, Status::ok);
    }
}

// A client that hangs up while its document waits for its decode has the document dropped at
// once, and nothing of it decoded or started: fifteen users sending 2 MB target searches and
// leaving 0.3 s later once kept 300 MB for nobody.
TEST_F(VantorelListenerMemoryTest, DropsTheWaitingDocumentOfAClientThatLeft) {
    if (!VantorelMemoryTracker::counting()) {
        GTEST_SKIP() << "the allocation hooks are not linked in";
    }
    auto options = defaultOptions();
    options.maximumClientMemory = 64 * 1024; // the documents are past the user's share
    listenWith(options);
    onServiceThread([this] { backend->holdGets = true; });
    // The user's one large item, held: a Get padded past the documents decoded on the thread.
    RawConnection getting(path);
    auto get = VantorelCodec::encode(deviceGet(7)).value();
    get.append(2 * options.inlineDecodeBytes, ' ');
    getting.send(encodeVantorelFrame(1, get).value());
    ASSERT_TRUE(eventually([&] { return heldGets() == 1; }));

    auto& account = VantorelMemoryTracker::accountOf(::getuid());
    const std::int64_t before = account.held;
    constexpr std::int64_t documentBytes = 2 << 20;
    RawConnection leaving(path);
    auto start = VantorelCodec::encode(VantorelCommand::startMonitoring("pn0")).value();
    start.append(documentBytes, ' ');
    // More than a socket holds: the service reads it whole while it is sent.
    std::thread sending([&] { leaving.send(encodeVantorelFrame(2, start).value()); });
    ASSERT_TRUE(eventually([&] { return account.held >= before + documentBytes; }));
    sending.join();
    ::shutdown(leaving.descriptor, SHUT_RDWR);
    // The Get stays held: only the hang-up can free the document.
    EXPECT_TRUE(eventually([&] { return account.held < before + documentBytes / 2; }))
        << account.held - before << " bytes still held";
    releaseHeld(false);
    EXPECT_EQ(replyOf(getting.receive()).status, Status::ok);
    EXPECT_TRUE(startedAdapters().empty());
}

// Room for one application-sized item is kept past the shares: the application's largest start
// is decoded beside three other users' large commands that fill the rest of that room, each
// holding more than its document's estimate, while a fourth user's large Get, which would run
// on, waits. Three users' target searches of 2 MB once kept every start waiting 10 s.
TEST_F(VantorelListenerMemoryTest, KeepsRoomForTheLargestStartBesideOtherUsersLargeCommands) {
    if (!VantorelMemoryTracker::counting()) {
        GTEST_SKIP() << "the allocation hooks are not linked in";
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as other users";
    }
    constexpr uid_t firstOther = 61100;
    constexpr uid_t others = 4;
    auto options = defaultOptions();
    for (uid_t user = firstOther; user < firstOther + others; ++user) {
        options.policy.allowedUsers.insert(user);
    }
    // Every large item is past its user's share.
    options.maximumClientMemory = 64 * 1024;
    listenWith(options);
    onServiceThread([this] { backend->holdGets = true; });
    // Three of them fill the room past the shares less the room kept, 4.95 MB estimated each;
    // a fourth beside them would leave the start too little.
    constexpr std::size_t getBytes = 450'000;
    const std::size_t estimate = VantorelListener::Options::decodedBytesPerDocumentByte * getBytes;
    // What each of the three commands holds: half a megabyte past its estimate.
    const std::size_t holding = estimate + 512 * 1024;
    std::vector<std::unique_ptr<RawConnection>> getting;
    for (uid_t user = firstOther; user < firstOther + others; ++user) {
        getting.push_back(connectAs(user));
        ASSERT_TRUE(getting.back() && getting.back()->connected);
        ASSERT_TRUE(getting.back()->bufferSends(4 * 1024 * 1024));
        auto get =
            VantorelCodec::encode(deviceGet(static_cast<int>(user - firstOther) + 1)).value();
        get.append(getBytes - get.size(), ' ');
        getting.back()->send(encodeVantorelFrame(1, get).value());
        if (user < firstOther + 3) {
            ASSERT_TRUE(eventually([&] { return heldGets() == user - firstOther + 1; }));
            VantorelMemoryTracker::charge(VantorelMemoryTracker::accountOf(user), holding);
        }
    }
    // The fourth waits for room, read whole.
    ASSERT_TRUE(eventually([&] {
        std::size_t inHand = 0;
        onServiceThread([&] { inHand = listener->commandsInHand(firstOther + 3); });
        return inHand == 1;
    }));
    onServiceThread([this] { listener->recordOverdrafts(); });

    RawConnection starting(path);
    ASSERT_TRUE(starting.bufferSends(8 * 1024 * 1024));
    auto start = VantorelCodec::encode(VantorelCommand::startMonitoring("pn0")).value();
    start.append(3'300'000 - start.size(), ' ');
    starting.send(encodeVantorelFrame(2, start).value());
    const auto reply = starting.receive();
    EXPECT_EQ(replyOf(reply).status, Status::ok);
    EXPECT_EQ(heldGets(), 3u) << "the fourth user's Get took the room kept";

    for (uid_t user = firstOther; user < firstOther + 3; ++user) {
        VantorelMemoryTracker::release(VantorelMemoryTracker::accountOf(user), holding);
    }
    releaseHeld(false);
    for (const auto& connection : getting) {
        EXPECT_EQ(replyOf(connection->receive()).status, Status::ok);
    }
}

// A user who took its share while it was alone keeps what its Gets hold when another user comes
// and asks for half; once they end it owes for the time it held past its share, and goes on one
// command at a time, as at its share, until what it then holds below its share has paid that
// back. The first of twelve users who came within a moment once had twice as many Gets served
// as the others.
TEST_F(VantorelListenerMemoryTest, MakesAUserWhoHeldPastItsShareWaitUntilItHasPaidItBack) {
    if (!VantorelMemoryTracker::counting()) {
        GTEST_SKIP() << "the allocation hooks are not linked in";
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    constexpr uid_t nobody = 65534;
    static std::atomic<std::chrono::steady_clock::rep> ticks = 0;
    const auto advance = [this](std::chrono::seconds by) {
        ticks += std::chrono::duration_cast<std::chrono::steady_clock::duration>(by).count();
        // The look counts the time that passed; the timer's looks between count none.
        onServiceThread([this] { listener->recordOverdrafts(); });
    };
    auto options = defaultOptions();
    options.policy = VantorelPeerPolicy{std::nullopt, {::getuid(), nobody}};
    options.maximumClientMemory = 512 * 1024;
    // Its Gets wait unread while it owes, not answered busy: what is looked at is the wait.
    options.deviceCommandPlaceWait = std::chrono::minutes(1);
    options.clock = [] {
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
    };
    listenWith(options);
    onServiceThread([this] { backend->holdGets = true; });
    static const auto gets = getFrames(8);
    auto connections = connectAndSend(16, gets);
    waitUntilSettled();
    const std::size_t alone = heldGets();
    ASSERT_GT(alone, 8u) << "its share while alone holds many";

    // The other user asks for its half: a user who is only connected takes no share.
    std::vector<std::unique_ptr<RawConnection>> others;
    for (int index = 0; index < 8; ++index) {
        others.push_back(connectAs(nobody));
        ASSERT_TRUE(others.back() && others.back()->connected);
        others.back()->send(getFrames(2));
    }
    ASSERT_TRUE(eventually([&] { return heldGets() >= alone + 12; }));
    advance(std::chrono::seconds(0));
    advance(std::chrono::seconds(10));
    hangUp(others);
    onServiceThread([this] { backend->releaseHeld(); });
    // Within its share again, and a look later still owing: one Get at a time. The others were
    // woken with the one that runs, on the service's thread: what they took up is in hand.
    ASSERT_TRUE(eventually([&] { return heldGets() > 0; })) << "went on with one";
    advance(std::chrono::seconds(0));
    drainLoop();
    EXPECT_EQ(commandsInHand(), 1u) << "went on while it owed";
    EXPECT_EQ(heldGets(), 1u) << "went on while it owed";

    advance(std::chrono::seconds(120));
    EXPECT_TRUE(eventually([&] { return heldGets() >= 3; })) << "paid back, it goes on";
    hangUp(connections);
    releaseHeld(false);
}

// The memory gate holds a user's reading of its device commands no longer than a device command
// waits for a place: with no wait at all, each one it holds back is answered busy at once. A user
// grows at once up to an equal part of the memory among the users connected, which nobody else
// can claim (stepped, one user's 384 Gets took a second to be placed, and two users' Gets sent
// together were answered busy); past it, by steps between two looks at all users' holdings,
// whether the others are at work or only connected (the first of twelve users who came
// together took its whole share before the others' demands showed). The commands held back are
// answered busy, never left unread until the looks let them go on (Gets so held went to the
// wire after their clients had given up).
TEST_F(VantorelListenerMemoryTest, HoldsNoDeviceCommandUnreadPastThePlaceWait) {
    if (!VantorelMemoryTracker::counting()) {
        GTEST_SKIP() << "the allocation hooks are not linked in";
    }
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to connect as another user";
    }
    const uid_t others[] = {65534, 65533};
    struct Case {
        const char* name;
        bool othersConnected;
        bool othersAtWork;
        int connections;
        bool someBusy;
        /// Places in all, none kept for users running few.
        std::size_t places = 1024;
    };
    // Of 1 MiB among three users, an equal part is 341 KiB and a step 64 KiB: sixteen Gets fit
    // the part, forty-eight only the share beside users who hold next to nothing. Read past its
    // share, a Get still takes a free place while its user holds fewer than an equal part of
    // the places: those past the part are as many here as the part of the memory fits.
    const Case cases[] = {
        {"a user alone", false, false, 3, false},
        {"a user beside others at work, within its equal part", true, true, 1, false},
        {"a user beside others at work, past its equal part", true, true, 3, true, 3 * 16},
        {"a user beside others connected, past its equal part", true, false, 3, true, 16},
    };
    static const auto gets = getFrames(16);
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto options = defaultOptions();
        options.policy = VantorelPeerPolicy{std::nullopt, {::getuid(), others[0], others[1]}};
        options.maximumClientMemory = 1 << 20;
        options.deviceCommandPlaceWait = std::chrono::milliseconds(0);
        options.maximumDeviceCommandsInTotal = testCase.places;
        options.deviceCommandPartsKept = false;
        listenWith(options);
        onServiceThread([this] { backend->holdGets = true; });
        std::vector<std::unique_ptr<RawConnection>> otherUsers;
        for (const uid_t other : others) {
            if (!testCase.othersConnected) {
                break;
            }
            otherUsers.push_back(connectAs(other));
            ASSERT_TRUE(otherUsers.back() && otherUsers.back()->connected);
            // Answered, a command shows that the listener knows its user.
            if (testCase.othersAtWork) {
                otherUsers.back()->send(commandFrame(1, deviceGet(99)));
            } else {
                otherUsers.back()->send(commandFrame(1, VantorelCommand::health()));
                ASSERT_TRUE(otherUsers.back()->receive());
            }
        }
        ASSERT_TRUE(eventually(
            [&] { return heldGets() == (testCase.othersAtWork ? otherUsers.size() : 0); }));
        const std::size_t othersHeld = heldGets();
        const std::size_t sent = 16 * static_cast<std::size_t>(testCase.connections);
        std::vector<std::unique_ptr<RawConnection>> connections;
        for (int index = 0; index < testCase.connections; ++index) {
            connections.push_back(std::make_unique<RawConnection>(path));
            connections.back()->send(gets);
        }
        // Each Get either runs (held by the backend) or is answered busy.
        std::size_t busy = 0;
        const bool settled = eventually([&] {
            std::array<uint8_t, 65536> buffer{};
            for (auto& connection : connections) {
                ssize_t length = 0;
                while ((length = ::recv(connection->descriptor, buffer.data(), buffer.size(),
                                        MSG_DONTWAIT)) > 0) {
                    connection->reader.append(
                        std::span<const uint8_t>(buffer.data(), static_cast<std::size_t>(length)));
                }
                for (auto next = connection->reader.next(); next && *next;
                     next = connection->reader.next()) {
                    const auto reply = replyOf(**next);
                    EXPECT_NE(reply.message.find("was not started"), std::string::npos)
                        << reply.message;
                    ++busy;
                }
            }
            return heldGets() - othersHeld + busy == sent;
        });
        EXPECT_TRUE(settled) << heldGets() - othersHeld << " running, " << busy
                             << " answered busy of " << sent;
        if (testCase.someBusy) {
            EXPECT_GT(busy, 0u) << "none held back by the steps";
        } else {
            EXPECT_EQ(busy, 0u);
        }
        releaseHeld(false);
        connections.clear();
        otherUsers.clear();
    }
}

// What a device command holds of its user's share while it waits for its device or for a
// place: the share of a user among many fits a few dozen of them beside its connections. A
// Get to a silent device once held 70 KB, most of it room the coroutines it passed through
// kept for replies and commands, and a user among fourteen ran eight.
TEST_F(VantorelListenerMemoryTest, HoldsLittleForEachDeviceCommandThatRunsOrWaits) {
    if (!VantorelMemoryTracker::counting()) {
        GTEST_SKIP() << "the allocation hooks are not linked in";
    }
    struct Case {
        const char* name;
        std::size_t placesPerUser;
        /// The most each Get may add to its user's count: running (held by the backend) and
        /// waiting for a place.
        std::size_t runningBytes;
        std::size_t waitingBytes;
    };
    const Case cases[] = {
        {"every Get runs", 1024, 16 * 1024, 0},
        {"all but one wait for a place", 1, 16 * 1024, 8 * 1024},
    };
    static const auto gets = getFrames(4);
    auto& account = VantorelMemoryTracker::accountOf(::getuid());
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto options = defaultOptions();
        // Room for all of them: what is measured is what each holds, not the gate.
        options.maximumClientMemory = 64 << 20;
        options.maximumDeviceCommandsPerUser = testCase.placesPerUser;
        options.deviceCommandPlaceWait = std::chrono::minutes(1);
        listenWith(options);
        onServiceThread([this] { backend->holdGets = true; });
        constexpr std::size_t connectionCount = 64;
        std::vector<std::unique_ptr<RawConnection>> connections;
        for (std::size_t index = 0; index < connectionCount; ++index) {
            connections.push_back(std::make_unique<RawConnection>(path));
        }
        waitUntilSettled();
        const std::int64_t idle = account.held;
        for (const auto& connection : connections) {
            connection->send(gets);
        }
        waitUntilSettled();
        const std::int64_t busy = account.held;
        std::size_t running = 0;
        onServiceThread([&] { running = backend->held.size(); });
        const std::size_t commands = connectionCount * 4;
        ASSERT_EQ(running, std::min(commands, testCase.placesPerUser));
        const auto added = static_cast<std::size_t>(busy - idle);
        const std::size_t bound =
            running * testCase.runningBytes + (commands - running) * testCase.waitingBytes;
        EXPECT_LE(added, bound) << running << " running, " << commands - running << " waiting";
        std::printf("%s: %zu bytes for %zu running and %zu waiting\n", testCase.name, added,
                    running, commands - running);
        hangUp(connections);
        releaseHeld(false);
    }
}

} // namespace
} // namespace profinet
