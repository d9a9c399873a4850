#include "listener/VantorelListener.hpp"

#include "client/VantorelRequestTimeouts.hpp"
#include "codec/ByteWriter.hpp"
#include "memory/VantorelMemoryTracker.hpp"
#include "protocol/VantorelCodec.hpp"
#include "protocol/VantorelFrame.hpp"
#include "support/UUID.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/dispatch.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace profinet {

using Socket = asio::local::stream_protocol::socket;
using Clock = std::chrono::steady_clock;
using asio::experimental::as_tuple;

// Connections whose large document waits for room past the shares, woken when a large item of
// any user ends.
struct VantorelListener::Held {
    std::mutex waitingMutex;
    std::vector<std::weak_ptr<Connection>> waitingForLargeRoom;
};

// What one user's connections share: the account their work is charged to, the ledger that
// admits it, and the connections waiting for its memory.
// Touched from the connections' strands, under its mutex.
struct VantorelListener::Share {
    Share(uid_t user, VantorelAdmission& admission)
        : user(user), memory(VantorelMemoryTracker::accountOf(user)), admission(admission) {}
    const uid_t user;
    VantorelMemoryTracker::Account& memory;
    VantorelAdmission& admission;
    std::mutex mutex;
    /// Connections waiting for the user's memory to come within its share, woken when its work
    /// frees some.
    std::vector<std::weak_ptr<Connection>> waitingForMemory;
};

namespace {

// A reply frame as it is written: the header, the reply's own text as it was made, then a
// poll's events as the texts they were recorded as, shared with the buffer and with the other
// replies that carry them, then the rest of the text. Nothing is copied to put them together.
struct ReplyFrame {
    std::vector<uint8_t> header;
    std::string head;
    std::vector<std::shared_ptr<const std::string>> events;
    std::string tail;
    /// The bytes of the whole frame.
    std::size_t size = 0;

    /// What its own pieces take, which the reply room's bound covers; the events are the
    /// runtime's buffer's.
    std::size_t ownBytes() const { return header.capacity() + head.capacity() + tail.capacity(); }

    /// The pieces in the order they go on the wire.
    std::vector<asio::const_buffer> buffers() const {
        static constexpr char comma = ',';
        std::vector<asio::const_buffer> pieces;
        pieces.reserve(2 * events.size() + 3);
        pieces.push_back(asio::buffer(header));
        pieces.push_back(asio::buffer(head));
        for (std::size_t index = 0; index < events.size(); ++index) {
            if (index > 0) {
                pieces.push_back(asio::buffer(&comma, 1));
            }
            pieces.push_back(asio::buffer(*events[index]));
        }
        if (!tail.empty()) {
            pieces.push_back(asio::buffer(tail));
        }
        return pieces;
    }
};

} // namespace

// One accepted client; touched only on its socket's strand.
struct VantorelListener::Connection {
    using Clock = std::chrono::steady_clock;

    Connection(Socket socket, std::string clientID, uid_t user, std::size_t replyCapacity,
               std::shared_ptr<VantorelReplyRoom> room, std::shared_ptr<Share> ofUser)
        : socket(std::move(socket)), clientID(std::move(clientID)),
          user(user), reading{.user = user, .replyCapacity = replyCapacity}, room(std::move(room)),
          ofUser(std::move(ofUser)),
          unreadLook(std::make_shared<UnreadLook>(this->socket.native_handle())),
          wake(this->socket.get_executor()), frameTimer(this->socket.get_executor()) {}
    // The room looks at the socket of an account that is open: it closes before the socket, and
    // so does the look at its unread bytes, which may outlive the connection.
    ~Connection() {
        if (account) {
            room->close(account);
        }
        unreadLook->close();
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Socket socket;
    std::string clientID;
    uid_t user;
    /// What its reading holds: its commands, its replies' room, and since when it waits.
    VantorelWaits::Reading reading;
    std::shared_ptr<VantorelReplyRoom> room;
    /// Its holding of the reply room, opened once the connection is made.
    std::shared_ptr<VantorelReplyRoom::Account> account;
    std::shared_ptr<Share> ofUser;
    /// Replies to write, each with the time it was queued.
    std::deque<std::pair<ReplyFrame, Clock::time_point>> outgoing;
    bool writing = false;
    bool closed = false;
    /// The look at the socket's unread bytes that the ledger of unfinished frames takes from
    /// other connections' strands. Apart from the connection, so that the look never holds the
    /// last reference to it (whose end calls into the ledger); its lock keeps the descriptor
    /// from closing, and its number from going to another socket, while it is looked at.
    struct UnreadLook {
        explicit UnreadLook(int descriptor) : descriptor(descriptor) {}
        std::size_t bytes() {
            std::lock_guard lock(mutex);
            int unread = 0;
            if (descriptor < 0 || ::ioctl(descriptor, FIONREAD, &unread) != 0 || unread < 0) {
                return 0;
            }
            return static_cast<std::size_t>(unread);
        }
        void close() {
            std::lock_guard lock(mutex);
            descriptor = -1;
        }
        std::mutex mutex;
        int descriptor;
    };
    std::shared_ptr<UnreadLook> unreadLook;
    /// Cancelled whenever a command ends, a reply is written, or a decode frees up, to wake a
    /// reader that waits.
    asio::steady_timer wake;
    /// Ends a frame that stops arriving halfway; counts only while the reader waits for bytes.
    asio::steady_timer frameTimer;
    uint64_t readGeneration = 0;
    /// The timers of its commands that wait for a place, cancelled one after another when it
    /// closes or its peer leaves.
    std::vector<std::weak_ptr<asio::steady_timer>> placeWaits;
    /// Set once the peer is seen to have closed its end for good: nobody reads what its
    /// commands would reply.
    bool peerGone = false;
    /// Its part of the bytes held for unfinished frames, while it is served; what its reader
    /// holds there, and the documents of its commands that run.
    std::weak_ptr<VantorelUnfinishedFrames::Holding> frames;
    std::size_t readingBytes = 0;
    std::size_t commandBytes = 0;
    /// All bytes read from the client: its frames' progress, which the reader's buffer, growing
    /// by doubling, does not show.
    uint64_t receivedBytes = 0;
    /// What it holds are whole frames, waiting for their decode or their command's reply: the
    /// wait is the service's, not the client's.
    bool holdsWholeFrames = true;
    /// True while a wait for the peer's hang-up is under way.
    bool watchingPeer = false;
    /// True while it is registered to be woken when its user's work frees memory; under the
    /// user's mutex.
    bool waitsForMemory = false;
    /// True while it is registered to be woken when a large item ends; under the mutex of
    /// what all connections hold.
    bool waitsForLargeRoom = false;
    /// The large document it read whole, waiting for room past the shares, names a command
    /// answered at once (see `decodeFits`).
    bool documentAnsweredAtOnce = false;

    /// Counts `bytes` that a request granted as reserved.
    void reserved(std::size_t bytes) { reading.reservedBytes += bytes; }

    /// Gives back `reserved` bytes of reserved room and counts `held` bytes of a reply waiting
    /// to be read in their place (none when the reply was dropped).
    void settle(std::size_t reserved, std::size_t held) {
        reading.reservedBytes -= reserved;
        reading.unsentBytes += held;
        room->exchange(account, reserved, held);
    }

    /// Registers to be woken when the user's work frees memory, once until it is woken.
    void waitForMemory(const std::shared_ptr<Connection>& self) {
        std::lock_guard lock(ofUser->mutex);
        if (!waitsForMemory) {
            waitsForMemory = true;
            ofUser->waitingForMemory.push_back(self);
        }
    }

    static void wakeWaitingForMemory(Share& share) {
        std::vector<std::weak_ptr<Connection>> waiting;
        {
            std::lock_guard lock(share.mutex);
            if (share.waitingForMemory.empty()) {
                return;
            }
            waiting.swap(share.waitingForMemory);
            for (const auto& weak : waiting) {
                if (auto connection = weak.lock()) {
                    connection->waitsForMemory = false;
                }
            }
        }
        for (const auto& weak : waiting) {
            if (auto connection = weak.lock()) {
                asio::post(connection->socket.get_executor(),
                           [connection] { connection->wake.cancel(); });
            }
        }
    }

    /// Queues a reply made in `reserved` bytes of room.
    void send(std::shared_ptr<Connection> self, ReplyFrame frame, std::size_t reserved = 0) {
        if (closed) {
            settle(reserved, 0);
            return;
        }
        settle(reserved, frame.size);
        const auto now = Clock::now();
        if (outgoing.empty()) {
            room->noteOldestUnread(account, now);
        }
        countReply(static_cast<std::ptrdiff_t>(frame.ownBytes()));
        outgoing.emplace_back(std::move(frame), now);
        pump(std::move(self));
    }

    void pump(std::shared_ptr<Connection> self) {
        if (writing || outgoing.empty() || closed) {
            return;
        }
        writing = true;
        asio::async_write(socket, outgoing.front().first.buffers(),
                          [self](std::error_code error, std::size_t) {
                              self->writing = false;
                              if (error || self->closed) {
                                  // The peer went away mid-reply, or the connection was closed
                                  // while this write waited: drop what is left, this reply
                                  // with it, as replies its client did not read.
                                  self->close();
                                  return;
                              }
                              self->dropFront();
                              self->wake.cancel();
                              self->pump(self);
                          });
    }

    void countReply(std::ptrdiff_t bytes) { ofUser->admission.repliesHeld(ofUser->user, bytes); }

    void dropFront() {
        const std::size_t size = outgoing.front().first.size;
        countReply(-static_cast<std::ptrdiff_t>(outgoing.front().first.ownBytes()));
        outgoing.pop_front();
        reading.unsentBytes -= size;
        room->exchange(account, size, 0);
        room->noteOldestUnread(account, outgoing.empty() ? std::nullopt
                                                         : std::optional(outgoing.front().second));
        wakeWaitingForMemory(*ofUser);
    }

    void close() {
        closed = true;
        // Whatever it holds or waits for goes back to the others, before its unread replies are
        // dropped: those were not read, and tell nothing of how its client reads.
        room->close(account);
        // A write still waiting reads the front reply until its handler runs; that handler
        // drops the rest.
        if (!writing) {
            while (!outgoing.empty()) {
                dropFront();
            }
        }
        std::error_code ignored;
        socket.shutdown(Socket::shutdown_both, ignored);
        unreadLook->close();
        socket.close(ignored);
        wake.cancel();
        frameTimer.cancel();
        endPlaceWaits();
    }

    /// Ends the oldest of its waits for a place; each wait that ends so ends the next (see
    /// awaitPlace). One at a time: fifteen users' 960 connections leaving with 16 commands each
    /// queued 15,000 wake-ups on the service's thread at once, and a command of a client that
    /// stayed waited a quarter of a second behind them. So each leaving connection withdraws one
    /// command per pass of the thread, beside everybody else's work.
    void endPlaceWaits() {
        for (const auto& weak : placeWaits) {
            if (auto timer = weak.lock()) {
                timer->cancel();
                return;
            }
        }
    }

    /// While its commands wait for places or run, watches for the peer's hang-up: a client that
    /// left with hundreds of commands queued would otherwise have them wait out their time, or
    /// run for nobody. The reader sees the end only between commands, and not at all while the
    /// connection's commands in flight hold it back; so the hang-up closes the connection, which
    /// ends the reader and with it the commands that run.
    void watchPeer(std::shared_ptr<Connection> self) {
        if (watchingPeer || peerGone || closed) {
            return;
        }
        watchingPeer = true;
        // Completes on a hang-up or an error (POLLHUP, POLLERR), not on data or a half-close.
        socket.async_wait(Socket::wait_error, [self](std::error_code error) {
            self->watchingPeer = false;
            if (error || self->closed) {
                return;
            }
            if (peerHasClosed(self->socket)) {
                self->peerGone = true;
                self->close();
            }
        });
    }

    /// True once the peer is seen to have closed its end for good; the connection is closed
    /// then, which ends its waits and gives back what it holds.
    bool leftWhileWaiting() {
        if (!closed && peerHasClosed(socket)) {
            peerGone = true;
            close();
        }
        return closed || peerGone;
    }

    /// True once the peer has closed its end for good (a half-close still reads its replies).
    static bool peerHasClosed(Socket& socket) {
        pollfd descriptor{socket.native_handle(), POLLRDHUP, 0};
        return ::poll(&descriptor, 1, 0) == 1 && (descriptor.revents & POLLHUP) != 0;
    }
};

namespace {

// The most a connection reads of a large document in one go. A document read 64 KiB per
// turn of the service's thread took that many turns: the application's largest start (3.4 MB)
// took 53, over a second while other users flooded the service, and its health checks behind
// it as long.
constexpr std::size_t largeFrameReadPerTurn = 1024 * 1024;

// How often a repeated kind of log line is written at most.
constexpr auto logInterval = std::chrono::seconds(10);

// The room a command reserves for its reply: never more than any bound holds.
std::size_t commandReservation(const VantorelListener::Options& options) {
    return std::min({options.commandReplyReservation, options.maximumUnsentBytes,
                     options.maximumUnsentBytesPerUser, options.maximumUnsentBytesInTotal});
}

// Commands whose backend work waits for devices on the network, or changes the host's settings.
bool waitsForTheBackend(VantorelCommandKind kind) {
    switch (kind) {
    case VantorelCommandKind::getDevice:
    case VantorelCommandKind::signal:
    case VantorelCommandKind::resolveTarget:
    case VantorelCommandKind::configure:
    case VantorelCommandKind::configureInterfaceIPv4:
    case VantorelCommandKind::refresh:
        return true;
    case VantorelCommandKind::health:
    case VantorelCommandKind::listInterfaces:
    case VantorelCommandKind::startMonitoring:
    case VantorelCommandKind::startMonitoringWithOptions:
    case VantorelCommandKind::stopMonitoring:
    case VantorelCommandKind::pollEvents:
        break;
    }
    return false;
}

// True for commands whose work is all the service thread's, with no place and no backend to
// wait for: they keep their decode's turn until their reply is queued. A listing waits for a
// place, a stop for the backend to end the adapter's session.
bool answeredOnTheThread(VantorelCommandKind kind) {
    return !waitsForTheBackend(kind) && kind != VantorelCommandKind::listInterfaces &&
           kind != VantorelCommandKind::stopMonitoring;
}

// True for a command answered at once (see `answeredOnTheThread`); false when none is known.
bool answeredAtOnce(std::optional<VantorelCommandKind> kind) {
    return kind && answeredOnTheThread(*kind);
}

// The command a document names, read from its first member without decoding it. A command is
// an object of one known member: a document whose first member names a command decodes into
// that command or into none. A name with an escape in it is not read here.
std::optional<VantorelCommandKind> firstNamedCommand(std::string_view document) {
    const auto skipBlanks = [&document](std::size_t at) {
        const auto found = document.find_first_not_of(" \t\n\r", at);
        return found == std::string_view::npos ? document.size() : found;
    };
    std::size_t at = skipBlanks(0);
    if (at == document.size() || document[at] != '{') {
        return std::nullopt;
    }
    at = skipBlanks(at + 1);
    if (at == document.size() || document[at] != '"') {
        return std::nullopt;
    }
    const auto end = document.find_first_of("\"\\", at + 1);
    if (end == std::string_view::npos || document[end] != '"') {
        return std::nullopt;
    }
    return json::enumFromString<VantorelCommandKind>(document.substr(at + 1, end - at - 1));
}

using ReadPause = VantorelUnfinishedFrames::Pause;

// Says, until it goes, why the service holds a connection's reading: that time is none its
// client could have sent its frame in.
struct ReadingHold {
    VantorelUnfinishedFrames& frames;
    std::shared_ptr<VantorelUnfinishedFrames::Holding> holding;
    bool held = false;

    ReadingHold(VantorelUnfinishedFrames& frames,
                std::shared_ptr<VantorelUnfinishedFrames::Holding> holding)
        : frames(frames), holding(std::move(holding)) {}
    ReadingHold(const ReadingHold&) = delete;
    ReadingHold& operator=(const ReadingHold&) = delete;
    ~ReadingHold() {
        if (held) {
            frames.holdReading(holding, std::nullopt);
        }
    }

    void because(ReadPause reason) {
        if (holding) {
            frames.holdReading(holding, reason);
            held = true;
        }
    }
};

// What a command another connection of the user takes up counts for in the user's holding until
// it runs: the most a device command holds while it runs. Its work allocates on the runtime's
// strand a pass after it was read, and a user whose Gets all ended at once otherwise read one
// more on each of its connections before any of them showed, twice its share and more.
constexpr std::size_t takenUpCommandBytes = 16 * 1024;

// What a user's work may grow by between two looks at all users' holdings past an equal part
// of the memory for clients' work, in parts of that memory: a user alone reaches its share
// within a second. With a quarter, and no steps for a user alone at work, one of twelve users
// who came together had 3.8 times as many Gets served as another.
constexpr std::size_t memoryGrowthSteps = 16;

// What a user may hold past its share and owe nothing for: four Gets the gate let run, each
// counted as 16 KiB while taken up, and grown past that once it ran. Among 260 users, shares of
// 32 KiB, a user with four Gets in flight on its one connection held some 80 KB.
constexpr std::size_t overdraftSlack = 64 * 1024;

// How often connections that others wait behind are looked for.
constexpr auto staleCheckInterval = std::chrono::milliseconds(100);

// Connections taken from the listening queue at once, beyond the one an accept brought.
constexpr std::size_t acceptedPerRound = 256;

// How long the leaves of a wave must have stopped before the allocator is trimmed, and the
// longest a wave puts the trim off.
constexpr auto trimQuiet = std::chrono::milliseconds(250);
constexpr auto trimLatest = std::chrono::seconds(2);

// The longest pause of the accept loop.
constexpr auto longestAcceptPause = std::chrono::milliseconds(1000);

ReplyFrame wholeFrame(std::vector<uint8_t> bytes) {
    const std::size_t size = bytes.size();
    return ReplyFrame{std::move(bytes), {}, {}, {}, size};
}

// A reply that could not be encoded is empty, which the client refuses as invalid data.
ReplyFrame replyFrame(uint64_t requestID, VantorelRuntime::EncodedReply encoded) {
    const std::size_t payloadSize = encoded.size();
    if (payloadSize > VantorelFrame::maximumPayloadSize) {
        const auto tooLarge = VantorelReply::withStatus(
            VantorelReplyStatus::failed,
            "The reply of " + std::to_string(payloadSize) + " bytes exceeds the frame limit of " +
                std::to_string(VantorelFrame::maximumPayloadSize) + " bytes.");
        return wholeFrame(
            encodeVantorelFrame(requestID, VantorelCodec::encode(tooLarge).value_or("")).value());
    }
    return ReplyFrame{encodeVantorelFrameHeader(requestID, payloadSize), std::move(encoded.head),
                      std::move(encoded.events), std::move(encoded.tail),
                      VantorelFrame::headerSize + payloadSize};
}

ReplyFrame replyFrame(uint64_t requestID, const VantorelReply& reply) {
    return replyFrame(requestID, VantorelRuntime::EncodedReply{
                                     VantorelCodec::encode(reply).value_or(std::string()), {}, {}});
}

// The executor a strand `executor` runs on, or `executor` itself when it is no strand. The
// connections' strands go there: made over the acceptor's strand, each of their handlers went
// through both strands, a second lock and queue for every step of every command, and every
// connection waited behind the acceptor's work as well as its own.
asio::any_io_executor beneathTheStrand(const asio::any_io_executor& executor) {
    if (const auto* strand =
            VantorelMemoryTracker::heldExecutor<asio::strand<asio::any_io_executor>>(executor)) {
        return strand->get_inner_executor();
    }
    return executor;
}

// `executor`, running what it is given as `account`'s work. A strand is wrapped as itself, not
// as the `any_io_executor` that holds it: every step of a connection's tasks copies its
// executor, with each property it asks for, and each layer of `any_io_executor` wrapped in
// another made a block of its own for each copy.
asio::any_io_executor chargedTo(const asio::any_io_executor& executor,
                                VantorelMemoryTracker::Account& account) {
    if (const auto* strand =
            VantorelMemoryTracker::heldExecutor<asio::strand<asio::any_io_executor>>(executor)) {
        return VantorelMemoryTracker::charged(*strand, &account);
    }
    return VantorelMemoryTracker::charged(executor, &account);
}

std::string describe(const VantorelPeerCredentials& peer) {
    return "pid " + std::to_string(peer.pid) + ", uid " + std::to_string(peer.uid) + ", gid " +
           std::to_string(peer.gid);
}

// The answer to a command the service does not start for want of room or places, of the kind
// its document names if any. A configuration's carries the job's result as well, as one that
// failed before its Set: the application shows the reason where it shows every configuration's
// outcome.
VantorelReply notStartedReply(std::optional<VantorelCommandKind> kind, std::string message) {
    auto reply = VantorelReply::withStatus(VantorelReplyStatus::failed, message);
    if (kind == VantorelCommandKind::configure) {
        reply.configuration = ProfinetNetworkConfigurationReply{
            std::string(toString(ProfinetConfigurationStatus::preflightFailed)), std::nullopt,
            std::nullopt, std::nullopt, std::move(message)};
    }
    return reply;
}

VantorelReply busyReply(VantorelCommandKind kind, bool ownBound) {
    return notStartedReply(kind, ownBound
                                     ? "The service is busy with this user's other device "
                                       "commands; this command was not started."
                                     : "The service is busy with other clients' device commands; "
                                       "this command was not started.");
}

std::string durationText(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 == 0) {
        return std::to_string(duration.count() / 1000) + " s";
    }
    return std::to_string(duration.count()) + " ms";
}

} // namespace

std::vector<VantorelListener::BudgetLine> VantorelListener::Options::memoryBudget() const {
    return {
        {"frames and the documents of running commands", maximumUnfinishedFrameBytes},
        {"each connection's frame allowance", maximumConnections * unfinishedFrameAllowance},
        {"shared reply room", maximumUnsentBytesInTotal},
        {"each connection's reply allowance", maximumConnections * replyAllowancePerConnection},
        {"other work for clients", maximumClientMemory},
        {"one decode past the shares", decodingThreads * decodeTreeBytes},
    };
}

VantorelListener::VantorelListener(std::shared_ptr<VantorelRuntime> runtime, Acceptor acceptor,
                                   Options options, VantorelRuntime::Log log)
    : runtime(std::move(runtime)), acceptor(std::move(acceptor)), options(std::move(options)),
      log(std::move(log)),
      admission({.work = this->options.maximumClientMemory,
                 .decodeRoom = this->options.decodingThreads * Options::decodeTreeBytes,
                 .kept = std::min(Options::largestApplicationItem,
                                  this->options.decodingThreads * Options::decodeTreeBytes),
                 .decodedBytesPerDocumentByte = Options::decodedBytesPerDocumentByte,
                 .largestEstimate = Options::decodeTreeBytes,
                 .takenUpCommandBytes = takenUpCommandBytes,
                 .growthSteps = memoryGrowthSteps,
                 .overdraftSlack = overdraftSlack},
                &VantorelMemoryTracker::heldInTotal),
      held(std::make_shared<Held>()),
      room(std::make_shared<VantorelReplyRoom>(VantorelReplyRoom::Bounds{
          this->options.maximumUnsentBytes,
          std::min(this->options.replyAllowancePerConnection, this->options.maximumUnsentBytes),
          this->options.maximumUnsentBytesPerUser, this->options.maximumUnsentBytesInTotal,
          VantorelReplyRoom::applicationPoll})),
      deviceCommandPlaces({this->options.maximumDeviceCommandsPerUser,
                           this->options.maximumDeviceCommandsInTotal,
                           this->options.deviceCommandPartsKept}),
      listingPlaces({this->options.maximumListingsPerUser, this->options.maximumListingsInTotal}),
      turns({std::max<std::size_t>(this->options.commandTurns, 1),
             std::max<std::size_t>(this->options.commandTurns, 1)}),
      largerDocumentTurns({std::max<std::size_t>(this->options.largerDocumentTurns, 1),
                           std::max<std::size_t>(this->options.largerDocumentTurns, 1)}),
      unfinishedFrames({.perUser = this->options.maximumUnfinishedFrameBytesPerUser,
                        .total = this->options.maximumUnfinishedFrameBytes,
                        .decodes = std::max<std::size_t>(this->options.decodingThreads, 1),
                        // A bound too small to keep that much (in tests) keeps half of itself.
                        .keptForOne = std::min(this->options.unfinishedFrameBytesKept,
                                               this->options.maximumUnfinishedFrameBytes / 2)},
                       this->options.clock),
      waits({.maximumCommandsInFlight = this->options.maximumCommandsInFlight,
             .unsentBytesBeforePause = this->options.unsentBytesBeforePause,
             .commandReservation = commandReservation(this->options),
             .deviceCommandPlaceWait = this->options.deviceCommandPlaceWait,
             .unsentTimeout = this->options.unsentTimeout,
             .maximumDecodesPerUser = this->options.maximumDecodesPerUser},
            admission, unfinishedFrames),
      acceptTimer(this->acceptor.get_executor()), trimTimer(this->acceptor.get_executor()),
      staleTimer(this->acceptor.get_executor()), acceptPause(this->options.acceptPause),
      connectionExecutor(beneathTheStrand(this->acceptor.get_executor())),
      decoders(std::max<std::size_t>(this->options.decodingThreads, 1)) {}

std::shared_ptr<VantorelListener> VantorelListener::make(std::shared_ptr<VantorelRuntime> runtime,
                                                         Acceptor acceptor, Options options,
                                                         VantorelRuntime::Log log) {
    return std::shared_ptr<VantorelListener>(new VantorelListener(
        std::move(runtime), std::move(acceptor), std::move(options), std::move(log)));
}

void VantorelListener::note(std::string_view line) const {
    if (log) {
        log(line);
    }
}

void VantorelListener::noteAtMostEvery(Throttle& throttle, std::string line) {
    std::lock_guard lock(throttleMutex);
    const auto now = std::chrono::steady_clock::now();
    if (now < throttle.silentUntil) {
        ++throttle.suppressed;
        return;
    }
    if (throttle.suppressed > 0) {
        line += " (" + std::to_string(throttle.suppressed) + " more like it before)";
    }
    note(line);
    throttle.silentUntil = now + logInterval;
    throttle.suppressed = 0;
}

void VantorelListener::noteGaveWay() {
    noteAtMostEvery(unfinished, "Dropped a client whose unfinished frame made no progress while "
                                "others waited for room within the " +
                                    std::to_string(options.maximumUnfinishedFrameBytes) +
                                    " bytes kept for unfinished frames of all clients.");
}

void VantorelListener::start() {
    asio::dispatch(acceptor.get_executor(), [self = shared_from_this()] {
        self->updateShares();
        self->accept();
        self->dropStaleHolders();
    });
}

void VantorelListener::dropStaleHolders() {
    if (stopped) {
        return;
    }
    // One connection per round, the largest holder first: what it gave back may already be
    // enough for those who wait.
    room->dropStalestHolder(options.staleReplyTimeout);
    // A frame that makes no progress may also charge nothing for a long time.
    unfinishedFrames.review();
    recordOverdrafts();
    staleTimer.expires_after(staleCheckInterval);
    staleTimer.async_wait([self = shared_from_this()](std::error_code error) {
        if (!error) {
            self->dropStaleHolders();
        }
    });
}

std::size_t VantorelListener::replyBytesHeld() const {
    return room->heldInTotal();
}

std::size_t VantorelListener::decodesWaiting() const {
    return unfinishedFrames.decodesWaiting();
}

std::size_t VantorelListener::commandsInHand(uid_t user) const {
    return admission.commandsInHand(user);
}

std::size_t VantorelListener::unfinishedFrameBytesHeld() const {
    return unfinishedFrames.held();
}

void VantorelListener::stop() {
    asio::dispatch(acceptor.get_executor(), [self = shared_from_this()] {
        self->stopped = true;
        std::error_code ignored;
        self->acceptor.close(ignored);
        self->acceptTimer.cancel();
        self->trimTimer.cancel();
        self->staleTimer.cancel();
        for (auto& weak : self->connections) {
            if (auto connection = weak.lock()) {
                asio::dispatch(connection->socket.get_executor(),
                               [connection] { connection->close(); });
            }
        }
        self->connections.clear();
        // A decode under way ends within a moment; its command is dropped. Once the threads
        // are joined nothing they were given can reach the loop after it ends. The loop has one
        // thread, so no connection hands them a document between `stopped` and the join, and
        // none does after it.
        self->decoders.join();
    });
}

void VantorelListener::accept() {
    if (stopped) {
        return;
    }
    // Each connection gets a strand of its own; the acceptor's executor stays serial.
    acceptor.async_accept(
        asio::make_strand(connectionExecutor),
        [self = shared_from_this()](std::error_code error, Socket socket) {
            if (error == asio::error::operation_aborted || self->stopped) {
                return;
            }
            if (!error) {
                self->acceptPause = self->options.acceptPause;
                self->admit(std::move(socket));
                self->admitWaiting();
                self->accept();
                return;
            }
            // Out of descriptors (EMFILE, ENFILE) or memory, the next accept fails at once
            // again: wait and let connections end instead of spinning.
            self->noteAtMostEvery(self->acceptFailures,
                                  "Accepting a connection failed: " + error.message() +
                                      "; accepting again after a pause.");
            self->acceptTimer.expires_after(self->acceptPause);
            self->acceptPause = std::min<std::chrono::milliseconds>(self->acceptPause * 2,
                                                                    longestAcceptPause);
            self->acceptTimer.async_wait([self](std::error_code waitError) {
                if (!waitError) {
                    self->accept();
                }
            });
        });
}

void VantorelListener::admitWaiting() {
    // Under a flood each accept waits a whole round of the service's queue: one connection per
    // round let newcomers in at some fifteen a second, and a user who connected late waited
    // half a minute for its first reply. Those already waiting are taken at once; a failure is
    // left to the next accept, which pauses where it must.
    std::error_code error;
    acceptor.non_blocking(true, error);
    for (std::size_t taken = 0; !error && taken < acceptedPerRound; ++taken) {
        Socket socket(asio::make_strand(connectionExecutor));
        acceptor.accept(socket, error);
        if (!error) {
            admit(std::move(socket));
        }
    }
}

void VantorelListener::admit(Socket socket) {
    const auto peer = peerCredentials(socket.native_handle());
    if (!peer) {
        noteAtMostEvery(strangers,
                        "Refused a connection whose peer cannot be identified: " + peer.error());
        return;
    }
    if (!options.policy.allows(*peer)) {
        // Nothing of what it sent is read; closing the socket is all it gets.
        noteAtMostEvery(strangers, "Refused a connection of " + describe(*peer) +
                                       ": not root and not a member of the service's group.");
        return;
    }
    // Over a limit the connection is closed at once: a client left waiting would hold its
    // descriptor all the same.
    const auto found = connectionsPerUser.find(peer->uid);
    const std::size_t ofUser = found == connectionsPerUser.end() ? 0 : found->second;
    if (ofUser >= options.maximumConnectionsPerUser) {
        noteAtMostEvery(refusals, "Refused a connection of " + describe(*peer) +
                                      ": the user already has " + std::to_string(ofUser) +
                                      " connections.");
        return;
    }
    if (connectionCount >= options.maximumConnections) {
        noteAtMostEvery(refusals, "Refused a connection of " + describe(*peer) +
                                      ": the service already serves " +
                                      std::to_string(connectionCount) + " connections.");
        return;
    }
    ++connectionsPerUser[peer->uid];
    ++connectionCount;
    auto& share = shares[peer->uid];
    if (!share) {
        share = std::make_shared<Share>(peer->uid, admission);
    }
    admission.joined(peer->uid, share->memory.held);
    // The connection is its user's, and everything done on its strand from now on, and every
    // coroutine it spawns there: what it reads, decodes, runs and replies.
    VantorelMemoryTracker::Scope ofTheUser(&share->memory);
    const int descriptor = socket.release();
    Socket charged(chargedTo(socket.get_executor(), share->memory), asio::local::stream_protocol(),
                   descriptor);
    std::error_code ignored;
    // Read only when the socket says bytes are there, into one buffer per thread, so that an
    // idle connection holds no read buffer of its own.
    charged.non_blocking(true, ignored);
    auto connection =
        std::make_shared<Connection>(std::move(charged), UUID::random().uuidString(), peer->uid,
                                     options.maximumUnsentBytes, room, share);
    // A connection that others wait behind while its replies stay unread is dropped from the
    // room's side; it closes on its own strand.
    connection->account = room->open(peer->uid, [weakListener = weak_from_this(),
                                                 weakConnection = std::weak_ptr(connection)] {
        auto self = weakListener.lock();
        auto stale = weakConnection.lock();
        if (!self || !stale) {
            return;
        }
        asio::post(stale->socket.get_executor(), [self, stale] {
            if (stale->closed) {
                return;
            }
            self->noteAtMostEvery(self->stale, "Dropped a client that left " +
                                                   std::to_string(stale->reading.unsentBytes) +
                                                   " bytes of replies unread for over " +
                                                   durationText(self->options.staleReplyTimeout) +
                                                   " while others waited for room.");
            stale->close();
        });
    }, descriptor);
    std::erase_if(connections, [](const auto& weak) { return weak.expired(); });
    connections.push_back(connection);
    auto executor = connection->socket.get_executor();
    asio::co_spawn(executor, serve(shared_from_this(), std::move(connection)), asio::detached);
}

void VantorelListener::release(uid_t user) {
    if (auto found = connectionsPerUser.find(user); found != connectionsPerUser.end()) {
        if (--found->second == 0) {
            connectionsPerUser.erase(found);
            shares.erase(user);
        }
        // When it was the user's last, the others' shares grew; those whose users wait for
        // memory go on once they have.
        wakeUsers(admission.left(user));
    }
    --connectionCount;
    if (stopped) {
        return;
    }
    // Hand the memory leaving clients used back to the system; the allocator keeps freed pages
    // otherwise, and a flood of clients would leave its peak behind. One trim serves a whole
    // wave of leaves.
    latestLeave = std::chrono::steady_clock::now();
    if (!waveBegan) {
        waveBegan = latestLeave;
        trimAfterTheWave();
    }
}

std::chrono::steady_clock::time_point VantorelListener::trimDue() const {
    return std::min(latestLeave + trimQuiet, *waveBegan + trimLatest);
}

void VantorelListener::trimAfterTheWave() {
    // The trim holds the thread for tens of milliseconds after hundreds of connections, so it
    // waits until the leaves have stopped and their teardown with them; a steady coming and
    // going cannot put it off for more than a moment.
    trimTimer.expires_at(trimDue());
    trimTimer.async_wait([self = shared_from_this()](std::error_code error) {
        if (!error && self->trimDue() > self->trimTimer.expiry()) {
            self->trimAfterTheWave();
            return;
        }
        self->waveBegan.reset();
        if (!error) {
            ::malloc_trim(0);
        }
    });
}

void VantorelListener::wakeUsers(const std::vector<uid_t>& users) {
    for (const uid_t user : users) {
        if (const auto found = shares.find(user); found != shares.end()) {
            Connection::wakeWaitingForMemory(*found->second);
        }
    }
}

void VantorelListener::updateShares() {
    wakeUsers(admission.updateShares());
}

void VantorelListener::recordOverdrafts() {
    wakeUsers(admission.look(options.clock()));
}

void VantorelListener::endDecoding(Connection& connection) {
    waits.endDecode(connection.user);
    Connection::wakeWaitingForMemory(*connection.ofUser);
}

void VantorelListener::endLargeItem(Connection& connection,
                                    const VantorelAdmission::LargeItem& item) {
    admission.endLarge(item);
    Connection::wakeWaitingForMemory(*connection.ofUser);
    std::vector<std::weak_ptr<Connection>> waiting;
    {
        std::lock_guard lock(held->waitingMutex);
        waiting.swap(held->waitingForLargeRoom);
        for (const auto& weak : waiting) {
            if (auto waiter = weak.lock()) {
                waiter->waitsForLargeRoom = false;
            }
        }
    }
    for (const auto& weak : waiting) {
        if (auto waiter = weak.lock()) {
            asio::post(waiter->socket.get_executor(), [waiter] { waiter->wake.cancel(); });
        }
    }
}

VantorelUnfinishedFrames::Verdict
VantorelListener::chargeFrames(const Connection& connection,
                               const std::shared_ptr<VantorelUnfinishedFrames::Holding>& holding) {
    // A closed connection's documents are nobody's any more: whatever of them still waits, or
    // runs until its command has stopped, leaves the bounds at once. Counted on, root's starts
    // sent again on new connections after its client gave up were dropped over its user's bound.
    const std::size_t held =
        connection.closed ? 0 : connection.readingBytes + connection.commandBytes;
    const std::size_t allowance = options.unfinishedFrameAllowance;
    return unfinishedFrames.charge(holding, held > allowance ? held - allowance : 0,
                                   connection.receivedBytes, connection.holdsWholeFrames);
}

void VantorelListener::watchForStall(const std::shared_ptr<VantorelListener>& listener,
                                     const std::shared_ptr<Connection>& connection) {
    const auto generation = connection->readGeneration;
    connection->frameTimer.expires_after(listener->options.frameStallTimeout);
    connection->frameTimer.async_wait([listener, connection, generation](std::error_code error) {
        if (error || connection->closed || connection->readGeneration != generation) {
            return;
        }
        listener->noteAtMostEvery(listener->stalls,
                                  "Dropped a client whose frame stalled for " +
                                      durationText(listener->options.frameStallTimeout) + ".");
        connection->close();
    });
}

asio::awaitable<VantorelListener::WaitEnd>
VantorelListener::waitUntil(std::shared_ptr<VantorelListener> listener,
                            std::shared_ptr<Connection> connection,
                            std::function<VantorelWaits::Step(Clock::time_point)> ask) {
    // Whatever it waits for, the service holds the connection's reading, not its client.
    ReadingHold hold(listener->unfinishedFrames, connection->frames.lock());
    // A client that hangs up while what it sent waits (for room, its turn, its decode) has it
    // dropped at once, not when the wait would have ended.
    if (connection->readingBytes > 0) {
        connection->watchPeer(connection);
    }
    while (!connection->closed) {
        const auto step = ask(Clock::now());
        if (step.goes()) {
            co_return WaitEnd::goesOn;
        }
        if (step.kind == VantorelWaits::Step::Kind::answerBusy) {
            co_return WaitEnd::answersBusy;
        }
        if (step.kind == VantorelWaits::Step::Kind::dropForUnreadReplies) {
            listener->noteAtMostEvery(listener->unread,
                                      "Dropped a client that left " +
                                          std::to_string(connection->reading.unsentBytes) +
                                          " bytes of replies unread for " +
                                          durationText(listener->options.unsentTimeout) + ".");
            connection->close();
            break;
        }
        hold.because(step.reason);
        if (step.wakeOnMemory) {
            connection->waitForMemory(connection);
        }
        if (step.wakeOnLargeRoom) {
            std::lock_guard lock(listener->held->waitingMutex);
            if (!connection->waitsForLargeRoom) {
                connection->waitsForLargeRoom = true;
                listener->held->waitingForLargeRoom.push_back(connection);
            }
        }
        connection->wake.expires_at(step.until);
        co_await connection->wake.async_wait(as_tuple(asio::use_awaitable));
    }
    co_return WaitEnd::closed;
}

namespace {

// Decodes on the thread it runs on; the text goes with it. The decoding threads keep the
// service's priority: a client's largest command must be answered within its time limit
// whatever else runs on the machine.
// What a decode made, and what of it stays held: the command, its tree of values gone.
struct DecodedDocument {
    std::unique_ptr<json::Decoded<VantorelCommand>> command;
    std::size_t held = 0;
};

asio::awaitable<DecodedDocument>
decodeCommand(std::string payload, const std::function<void(std::size_t)>& beforeDecode) {
    if (beforeDecode) {
        beforeDecode(payload.size());
    }
    const auto before = VantorelMemoryTracker::chargedOnThisThread();
    DecodedDocument decoded{std::make_unique<json::Decoded<VantorelCommand>>(
        VantorelCodec::decode<VantorelCommand>(payload, VantorelCodec::commandLimits))};
    decoded.held = static_cast<std::size_t>(
        std::max<std::int64_t>(VantorelMemoryTracker::chargedOnThisThread() - before, 0));
    payload = std::string();
    co_return decoded;
}

} // namespace

asio::awaitable<void> VantorelListener::serve(std::shared_ptr<VantorelListener> listener,
                                              std::shared_ptr<Connection> connection) {
    const Options& options = listener->options;
    VantorelFrameReader reader;
    // The payload of a frame taken from the reader until its decode ends.
    std::size_t pendingBytes = 0;
    bool reading = true;
    // This connection's part of the bytes held for unfinished frames. Another connection's
    // growth may make it give way: it is then closed on its own strand, which ends this loop.
    const auto holding = listener->unfinishedFrames.open(
        connection->user,
        [weakListener = std::weak_ptr(listener), weakConnection = std::weak_ptr(connection)] {
            auto self = weakListener.lock();
            auto dropped = weakConnection.lock();
            if (!self || !dropped) {
                return;
            }
            asio::post(dropped->socket.get_executor(), [self, dropped] {
                if (!dropped->closed) {
                    self->noteGaveWay();
                    dropped->close();
                }
            });
        },
        [weakConnection = std::weak_ptr(connection)] {
            if (auto woken = weakConnection.lock()) {
                asio::post(woken->socket.get_executor(), [woken] { woken->wake.cancel(); });
            }
        },
        [look = connection->unreadLook] { return look->bytes(); });
    connection->frames = holding;
    // Charges this connection for the bytes it holds of frames beyond the allowance, and stops
    // it when its user's unfinished frames would then hold more than the user's bound, or when
    // its frame made no progress while others waited for room. Past the bound for all its
    // reading pauses instead, until room is handed to it. While a frame read whole waits for its
    // decode, nothing more is read: the wait is the service's, not the client's.
    const auto account = [&] {
        const std::size_t heldNow = reader.heldBytes() + pendingBytes;
        if (heldNow != connection->readingBytes) {
            listener->admission.framesHeld(
                connection->user, static_cast<std::ptrdiff_t>(heldNow) -
                                      static_cast<std::ptrdiff_t>(connection->readingBytes));
        }
        connection->readingBytes = heldNow;
        connection->holdsWholeFrames = pendingBytes > 0 || !reader.isInsideFrame();
        const auto verdict = listener->chargeFrames(*connection, holding);
        // A connection asked to give way was closed, and logged, on its strand already.
        if (!reading || connection->closed || verdict == VantorelUnfinishedFrames::Verdict::kept ||
            verdict == VantorelUnfinishedFrames::Verdict::paused) {
            return;
        }
        if (verdict == VantorelUnfinishedFrames::Verdict::overUserBound) {
            listener->noteAtMostEvery(
                listener->unfinished,
                "Dropped a client whose unfinished frames would hold more than the " +
                    std::to_string(options.maximumUnfinishedFrameBytesPerUser) +
                    " bytes kept for unfinished frames of its user.");
        } else {
            listener->noteGaveWay();
        }
        reading = false;
    };
    while (reading && !connection->closed) {
        // Backpressure, checked before every command this connection starts: with enough of
        // its commands running, or its replies waiting unread, its further frames stay in the
        // reader and the socket until there is room. One read may bring many commands; taking
        // them all at once would let one client queue many large replies before the check.
        // The connection's own bound must also leave room for the next reply's first bytes.
        // Past its user's share (or owing for it) for as long as a device command waits for a
        // place, its next command is read all the same: a device command then takes a place free
        // to it at once below its user's equal part of the places, and is otherwise answered
        // busy, never started; the others wait for the share as before. Left unread, Gets of a
        // user whose share held fewer than its places went to the wire seconds after their
        // clients had given up.
        if (co_await waitUntil(listener, connection, [&](Clock::time_point now) {
                return listener->waits.beforeNextCommand(connection->reading, now);
            }) != WaitEnd::goesOn) {
            break;
        }
        bool pastShare = connection->reading.pastShareSince.has_value();
        // A command already read goes first.
        auto next = reader.next();
        if (!next) {
            if (next.error().kind == VantorelFrameError::Kind::notAFrame) {
                listener->noteAtMostEvery(
                    listener->foreigners,
                    "Disconnected a client that does not speak the protocol.");
                reading = false;
                break;
            }
            // The payload streams past unread; the client hears why.
            connection->send(connection,
                             replyFrame(next.error().requestID,
                                        VantorelReply::withStatus(
                                            VantorelReplyStatus::invalidRequest,
                                            next.error().message())));
            continue;
        }
        if (*next) {
            // Counted from here until the command runs or is answered, however its taking up
            // ends; its end may leave the user's other connections free to go on.
            // One read past its user's share is not counted while it waits for the share:
            // counted, those of a user's 64 connections would keep their user past its share for
            // good, and none of them would go on.
            struct TakenUp {
                std::shared_ptr<Connection> connection;
                bool counted = false;
                void count() {
                    if (!counted) {
                        counted = true;
                        connection->reading.takingUp = true;
                        connection->ofUser->admission.takeUp(connection->user);
                    }
                }
                void uncount() {
                    if (counted) {
                        counted = false;
                        connection->reading.takingUp = false;
                        if (connection->ofUser->admission.endTakeUp(connection->user)) {
                            Connection::wakeWaitingForMemory(*connection->ofUser);
                        }
                    }
                }
                ~TakenUp() { uncount(); }
            };
            TakenUp takenUp{connection};
            takenUp.count();
            // What a command read past its user's share, other than a device command, does: it
            // waits for the share, uncounted.
            const auto waitForShare = [&]() -> asio::awaitable<bool> {
                takenUp.uncount();
                // Those it kept past the share may go on now, and nothing else need wake them: a
                // user whose connections all wait so frees nothing.
                Connection::wakeWaitingForMemory(*connection->ofUser);
                listener->admission.waitForShare(connection->user);
                const bool going =
                    co_await waitUntil(listener, connection, [&](Clock::time_point now) {
                        return listener->waits.forShare(connection->reading, now);
                    }) == WaitEnd::goesOn;
                listener->admission.endWaitForShare(connection->user);
                takenUp.count();
                co_return going;
            };
            auto frame = std::move(**next);
            const auto readAt = std::chrono::steady_clock::now();
            // The frame counts as unfinished until it is decoded.
            const std::size_t documentBytes = frame.payload.size();
            pendingBytes = documentBytes;
            account();
            if (!reading) {
                break;
            }
            // Room for the reply's first bytes before anything is built for the command.
            const std::size_t reservation = commandReservation(options);
            {
                ReadingHold hold(listener->unfinishedFrames, holding);
                hold.because(ReadPause::replyRoom);
                if (co_await awaitRoom(connection, reservation, reservation, reservation,
                                       std::chrono::steady_clock::time_point::max()) == 0) {
                    break;
                }
            }
            connection->reserved(reservation);
            // Boxed: this loop's frame lasts as long as the connection, counted in its user's
            // share, and a command in it took 912 bytes, the await of its decode as many again.
            std::unique_ptr<json::Decoded<VantorelCommand>> command;
            VantorelPlaces::Held turn;
            // A document decoded off the service's thread, admitted past its user's share: ended
            // here unless its command takes it.
            VantorelAdmission::LargeItem largeItem;
            struct EndsLargeItem {
                VantorelListener& listener;
                Connection& connection;
                VantorelAdmission::LargeItem& item;
                ~EndsLargeItem() {
                    if (item) {
                        listener.endLargeItem(connection, std::exchange(item, {}));
                    }
                }
            } endsLargeItem{*listener, *connection, largeItem};
            if (frame.payload.size() <= options.inlineDecodeBytes) {
                // The commands clients send all the time are a few hundred bytes: decoded on
                // the service's thread, they never wait behind a large document of another
                // client. Each takes a turn there, held until what waited on the thread when
                // it was decoded has run once: a turn for every connection let 960 connections
                // of flooding users decode 960 documents before a health check of a user who
                // sends one. A command that waits for nothing else keeps it until its reply is
                // queued; one that waits for a place or the backend holds none meanwhile.
                auto& turns = frame.payload.size() <= options.largerDocumentBytes
                                  ? listener->turns
                                  : listener->largerDocumentTurns;
                ReadingHold hold(listener->unfinishedFrames, holding);
                hold.because(ReadPause::turn);
                turn = co_await awaitPlace(connection, turns,
                                           std::chrono::steady_clock::time_point::max());
                if (!turn) {
                    connection->settle(reservation, 0);
                    break;
                }
                command = std::make_unique<json::Decoded<VantorelCommand>>(
                    VantorelCodec::decode<VantorelCommand>(frame.payload,
                                                           VantorelCodec::commandLimits));
            } else {
                const auto named = firstNamedCommand(frame.payload);
                connection->documentAnsweredAtOnce = answeredAtOnce(named);
                const bool namesDeviceCommand = named && waitsForTheBackend(*named);
                // A client that hangs up while its document waits has it dropped at once, and
                // with it the room it held: fifteen users sending 2 MB target searches and
                // leaving 0.3 s later once kept 300 MB of documents and decodes for nobody.
                connection->watchPeer(connection);
                // One large document of the user's at a time, off the service's thread. Once
                // the listener stops no decode starts; the wait ends with the connection, which
                // the stop closes.
                // Read past the user's share, it waits for the share first: what it is decoded
                // into is not known before the decode. A device command does not: it is
                // decoded as its user's large item, and answered as one read past the share
                // (busy unless a place is free to it at once), not left waiting for the share.
                if (pastShare && !namesDeviceCommand && !co_await waitForShare()) {
                    connection->settle(reservation, 0);
                    break;
                }
                // Admitted and counted at its estimate in one step, until its decode ends; in
                // rank while it waits.
                struct Waits {
                    VantorelAdmission& admission;
                    uint64_t ticket;
                    ~Waits() { admission.withdraw(ticket); }
                } waits{listener->admission,
                        listener->admission.awaitLarge(connection->user, documentBytes,
                                                       connection->documentAnsweredAtOnce,
                                                       options.clock())};
                const auto wakeWhenDecoded = [weak = std::weak_ptr(connection)] {
                    if (auto woken = weak.lock()) {
                        asio::post(woken->socket.get_executor(), [woken] { woken->wake.cancel(); });
                    }
                };
                const auto admitted =
                    co_await waitUntil(listener, connection, [&](Clock::time_point now) {
                        return listener->waits.forLargeDocument(
                            connection->reading, waits.ticket, largeItem, holding,
                            connection->documentAnsweredAtOnce, wakeWhenDecoded, listener->stopped,
                            now, options.clock());
                    });
                if (admitted == WaitEnd::closed) {
                    connection->settle(reservation, 0);
                    break;
                }
                connection->documentAnsweredAtOnce = false;
                if (admitted == WaitEnd::answersBusy) {
                    // Read whole in the room kept for one frame, it leaves that room now rather
                    // than wait in it for room past the shares.
                    pendingBytes = 0;
                    account();
                    listener->noteAtMostEvery(
                        listener->busy,
                        "Answered a large document busy: it found no room past the shares while "
                        "it held the room kept for one frame.");
                    connection->send(
                        connection,
                        replyFrame(frame.requestID,
                                   notStartedReply(named, "The service is busy with other "
                                                          "clients' large documents; this "
                                                          "command was not started.")),
                        reservation);
                    continue;
                }
                pastShare = pastShare && namesDeviceCommand;
                // The decoding threads go to the user holding least beside its document first.
                if (co_await waitUntil(listener, connection, [&](Clock::time_point now) {
                        return listener->waits.forDecodingThread(
                            connection->reading, holding, documentBytes, listener->stopped, now);
                    }) != WaitEnd::goesOn) {
                    listener->unfinishedFrames.decodeEnded(holding);
                    listener->endDecoding(*connection);
                    connection->settle(reservation, 0);
                    break;
                }
                // A client that hung up while its document waited reads no reply: its decode
                // would build megabytes for nobody, as soon as a command of its that ran for
                // nobody too was stopped.
                if (connection->leftWhileWaiting()) {
                    listener->unfinishedFrames.decodeEnded(holding);
                    listener->endDecoding(*connection);
                    connection->settle(reservation, 0);
                    break;
                }
                // The tree it builds and the command it makes are its user's, on whichever thread.
                ReadingHold hold(listener->unfinishedFrames, holding);
                hold.because(ReadPause::decode);
                listener->admission.decoding(largeItem);
                auto decoding = decodeCommand(std::move(frame.payload), options.beforeDecode);
                auto decoded = co_await asio::co_spawn(
                    VantorelMemoryTracker::charged(listener->decoders.get_executor(),
                                                   &connection->ofUser->memory),
                    std::move(decoding), asio::use_awaitable);
                command = std::move(decoded.command);
                // Admitted alone past the room kept for the application's item, a command that
                // would keep holding that room once decoded is answered as one past its user's
                // share is: a device command busy, unless a place is free to it at once and the
                // room allows it.
                if (!listener->admission.decoded(largeItem, decoded.held)) {
                    pastShare = true;
                }
                listener->unfinishedFrames.decodeEnded(holding);
                listener->endDecoding(*connection);
            }
            pendingBytes = 0;
            account();
            const bool large = documentBytes > options.inlineDecodeBytes;
            // Nor does a command whose client left during its decode start: it would run for
            // nobody, a target search sending its Gets for a minute.
            if (listener->stopped || connection->closed ||
                (large && connection->leftWhileWaiting())) {
                // Nobody reads the reply; and while the service stops, a session the command
                // started could come after the monitoring was ended for good.
                connection->settle(reservation, 0);
                break;
            }
            if (*command && pastShare && !waitsForTheBackend((*command)->kind())) {
                // Any other command waits for the share as before, and the connection's later
                // commands behind it; it takes its turn on the thread again once it goes on.
                turn.reset();
                const bool keepsTurn = answeredOnTheThread((*command)->kind());
                if (!co_await waitForShare()) {
                    connection->settle(reservation, 0);
                    break;
                }
                if (keepsTurn) {
                    ReadingHold hold(listener->unfinishedFrames, holding);
                    hold.because(ReadPause::turn);
                    turn = co_await awaitPlace(connection, listener->turns,
                                               std::chrono::steady_clock::time_point::max());
                    if (!turn) {
                        connection->settle(reservation, 0);
                        break;
                    }
                }
            }
            if (*command) {
                // A command that waits for a place (a device command, a listing) waits in its
                // own task: the connection's later commands are read and answered meanwhile.
                // Its document's bytes stay counted until it has its reply: what it was decoded
                // into takes no more.
                ++connection->reading.inFlight;
                listener->admission.started(connection->user);
                // A large document's text went with its decode: what its command holds counts
                // as its large item until the reply. Counted here as well, a target search read
                // whole in the room kept for one frame kept it for as long as it ran.
                const std::size_t keptBytes = large ? 0 : documentBytes;
                connection->commandBytes += keptBytes;
                const bool keepsTurn = answeredOnTheThread((*command)->kind());
                asio::co_spawn(connection->socket.get_executor(),
                               perform(listener, connection, frame.requestID, std::move(**command),
                                       reservation, readAt, keptBytes, std::exchange(largeItem, {}),
                                       keepsTurn ? std::move(turn) : VantorelPlaces::Held(),
                                       pastShare),
                               asio::detached);
            } else {
                connection->send(
                    connection,
                    replyFrame(frame.requestID,
                               VantorelReply::withStatus(VantorelReplyStatus::invalidRequest,
                                                         command->error().message())),
                    reservation);
            }
            // One command of a connection at a time: what others queued meanwhile goes first,
            // so that a client with many commands buffered does not hold up one that sends
            // little.
            {
                ReadingHold hold(listener->unfinishedFrames, holding);
                hold.because(ReadPause::turn);
                co_await asio::post(connection->socket.get_executor(), asio::use_awaitable);
            }
            turn.reset();
            continue;
        }
        // Past the bound for all users its reading waits until room is handed to it; the
        // client's bytes wait in the socket meanwhile, and the stall counts from then on.
        const bool growing =
            reader.isInsideFrame() && reader.heldOnceWhole() > options.unfinishedFrameAllowance;
        if ((growing && !listener->unfinishedFrames.mayRead(holding, reader.heldOnceWhole())) &&
            co_await waitUntil(listener, connection, [&](Clock::time_point now) {
                return listener->waits.forFrameRoom(connection->reading, holding, now);
            }) != WaitEnd::goesOn) {
            break;
        }
        // Every wait the service imposes has ended: from here until bytes come, the frame waits
        // on its client alone, and only here does the stall timer run.
        if (reader.isInsideFrame()) {
            watchForStall(listener, connection);
        } else if (reader.heldBytes() > options.unfinishedFrameAllowance) {
            // What a large frame left for the next ones would stay counted while the
            // connection idles.
            reader = VantorelFrameReader();
            account();
        }
        auto [waitError] = co_await connection->socket.async_wait(
            Socket::wait_read, as_tuple(asio::use_awaitable));
        ++connection->readGeneration;
        connection->frameTimer.cancel();
        if (waitError) {
            break;
        }
        // Nothing suspends between the reads and the appends, so the buffer is free again for
        // the next connection on this thread. A frame larger than the buffer is read on as far
        // as its bytes have come, each further read taking no more than the frame lacks: the
        // frames behind it wait for turns of their own.
        static thread_local std::array<uint8_t, 64 * 1024> buffer;
        std::error_code readError;
        // Until a frame's header says more is coming, no more than the allowance: a client that
        // pipelines small commands holds no more than that uncounted.
        std::size_t wanted = std::min(
            buffer.size(), std::max(options.unfinishedFrameAllowance, reader.missingBytes()));
        std::size_t readNow = 0;
        bool heldBack = false;
        while (true) {
            // Room is looked at before every read of a large frame, not only before the wait
            // for its client's bytes: the hundreds of connections of a few users that had all
            // passed the look while the total was low each read a step more once it was past,
            // and together took the room kept for one document.
            if (reader.isInsideFrame() &&
                reader.heldOnceWhole() > options.unfinishedFrameAllowance &&
                !listener->unfinishedFrames.mayRead(holding, reader.heldOnceWhole())) {
                heldBack = true;
                break;
            }
            const auto length =
                connection->socket.read_some(asio::buffer(buffer.data(), wanted), readError);
            if (readError) {
                break;
            }
            reader.append(std::span<const uint8_t>(buffer.data(), length));
            connection->receivedBytes += length;
            account();
            readNow += length;
            const bool drained = length < wanted;
            wanted = std::min(buffer.size(), reader.missingBytes());
            if (drained || wanted == 0 || !reading || readNow >= largeFrameReadPerTurn ||
                listener->unfinishedFrames.isPaused(holding)) {
                break;
            }
        }
        // What was read goes first; an end or a failure after it shows at the next read.
        if (readNow == 0 && !heldBack && readError != asio::error::would_block &&
            readError != asio::error::try_again) {
            break;
        }
    }
    reader = VantorelFrameReader();
    pendingBytes = 0;
    account();
    if (!connection->closed && !reading) {
        connection->close();
    }
    // The client's sessions end with its connection, but only after its running commands: a
    // start still in progress would otherwise leave a session nobody ends. Those of a client
    // that has gone serve nobody: a target search would go on sending its Gets for a minute.
    bool left = false;
    while (connection->reading.inFlight > 0) {
        if (!left && (connection->closed || connection->peerGone ||
                      Connection::peerHasClosed(connection->socket))) {
            left = true;
            co_await listener->runtime->clientLeft(connection->clientID);
            continue;
        }
        if (!left) {
            // A half-closed peer still reads its replies; one that hangs up later wakes this.
            connection->watchPeer(connection);
        }
        connection->wake.expires_at(asio::steady_timer::time_point::max());
        co_await connection->wake.async_wait(as_tuple(asio::use_awaitable));
    }
    if (!connection->closed) {
        // Half-closed by the peer: the replies still queued go out before the close, as long
        // as the peer reads them.
        const auto deadline = std::chrono::steady_clock::now() + options.unsentTimeout;
        while (connection->writing && !connection->closed &&
               std::chrono::steady_clock::now() < deadline) {
            connection->wake.expires_after(std::chrono::milliseconds(10));
            co_await connection->wake.async_wait(as_tuple(asio::use_awaitable));
        }
        connection->close();
    }
    auto disconnected = listener->runtime->clientDisconnected(connection->clientID);
    co_await std::move(disconnected);
    // Counted until its sessions are gone: the memory they held is free only then, and the
    // release's trim hands it back.
    asio::post(listener->acceptor.get_executor(),
               [listener, user = connection->user] { listener->release(user); });
}

asio::awaitable<std::size_t>
VantorelListener::awaitRoom(std::shared_ptr<Connection> connection, std::size_t least,
                            std::size_t most, std::size_t wanted,
                            std::chrono::steady_clock::time_point deadline) {
    if (connection->closed) {
        co_return 0;
    }
    if (least == most && connection->room->take(connection->account, least)) {
        co_return least;
    }
    auto executor = connection->socket.get_executor();
    auto timer = std::make_shared<asio::steady_timer>(executor, deadline);
    auto request =
        connection->room->request(connection->account, least, most, wanted, [executor, timer] {
            asio::post(executor, [timer] { timer->cancel(); });
        });
    // The timer's cancel comes through the strand, so it cannot fall between the look at the
    // request and the wait. Once the requests its client sent with it have come, it may take
    // the room kept for a client asking from one connection: nothing else may free room then.
    timer->expires_at(std::min(deadline, std::chrono::steady_clock::now() +
                                             VantorelReplyRoom::othersArrive));
    bool looked = false;
    while (!connection->room->isDone(request) && std::chrono::steady_clock::now() < deadline) {
        co_await timer->async_wait(as_tuple(asio::use_awaitable));
        if (!looked && !connection->room->isDone(request)) {
            looked = true;
            timer->expires_at(deadline);
            connection->room->settle();
        }
    }
    co_return connection->room->claim(request);
}

asio::awaitable<VantorelPlaces::Held>
VantorelListener::awaitPlace(std::shared_ptr<Connection> connection, VantorelPlaces& places,
                             std::chrono::steady_clock::time_point deadline) {
    if (connection->closed || connection->peerGone) {
        co_return VantorelPlaces::Held();
    }
    auto executor = connection->socket.get_executor();
    auto timer = std::make_shared<asio::steady_timer>(executor, deadline);
    auto ticket = places.request(connection->user, [executor, timer] {
        asio::post(executor, [timer] { timer->cancel(); });
    });
    if (!places.isGranted(ticket)) {
        // The grant's cancel comes through the strand, so it cannot fall between the look at
        // the ticket and the wait; the connection's close and its peer's leaving cancel the
        // timer too.
        connection->placeWaits.push_back(timer);
        connection->watchPeer(connection);
        while (!places.isGranted(ticket) && !connection->closed && !connection->peerGone &&
               std::chrono::steady_clock::now() < deadline) {
            co_await timer->async_wait(as_tuple(asio::use_awaitable));
        }
        std::erase_if(connection->placeWaits, [&timer](const auto& weak) {
            return weak.expired() || weak.lock() == timer;
        });
    }
    auto held = places.claim(ticket);
    if (connection->closed || connection->peerGone) {
        held.reset();
        // Its next wait ends a pass later, behind what others queued meanwhile.
        connection->endPlaceWaits();
    }
    co_return held;
}

asio::awaitable<void> VantorelListener::perform(
    std::shared_ptr<VantorelListener> listener, std::shared_ptr<Connection> connection,
    uint64_t requestID, VantorelCommand command, std::size_t reservation,
    std::chrono::steady_clock::time_point readAt, std::size_t keptBytes,
    VantorelAdmission::LargeItem largeItem, VantorelPlaces::Held turn, bool pastShare) {
    // Made apart from the wait: the arguments of a call inside a `co_await` stay in the frame
    // for as long as it waits, a command's 912 bytes among them.
    auto answering = answer(listener, connection, requestID, std::move(command), reservation,
                            readAt, std::move(turn), pastShare);
    co_await std::move(answering);
    connection->commandBytes -= keptBytes;
    if (largeItem) {
        listener->endLargeItem(*connection, largeItem);
    }
    if (const auto holding = connection->frames.lock()) {
        listener->chargeFrames(*connection, holding);
    }
    --connection->reading.inFlight;
    listener->admission.ended(connection->user);
    connection->wake.cancel();
    Connection::wakeWaitingForMemory(*connection->ofUser);
}

asio::awaitable<void> VantorelListener::answer(std::shared_ptr<VantorelListener> listener,
                                               std::shared_ptr<Connection> connection,
                                               uint64_t requestID, VantorelCommand command,
                                               std::size_t reservation,
                                               std::chrono::steady_clock::time_point readAt,
                                               VantorelPlaces::Held turn, bool pastShare) {
    const Options& options = listener->options;
    const auto started = std::chrono::steady_clock::now();
    const auto kind = command.kind();
    // Held until the reply is queued: a listing made waits for its reply's room, and what it
    // holds meanwhile counts.
    VantorelPlaces::Held place;
    const bool devices = waitsForTheBackend(kind);
    if (devices || kind == VantorelCommandKind::listInterfaces) {
        if (devices) {
            auto& places = listener->deviceCommandPlaces;
            if (!pastShare) {
                place = co_await awaitPlace(connection, places,
                                            readAt + options.deviceCommandPlaceWait);
            } else if (places.heldBy(connection->user) < places.equalPart(connection->user) &&
                       listener->admission.deviceCommandFitsPastShares()) {
                // One read past its user's share has waited its time for the share already: it
                // takes a place only if one is free to it now. Up to an equal part of the places
                // its user is not held to its share of memory, which is sized for the Gets of
                // the places in all: among three users whose Gets all but fit their shares, 219
                // were answered busy where 192 were past the places, and among twelve users who
                // owed for their first wave, whose busy answers then kept them at their shares,
                // no Get was placed after that wave for the rest of a 30 s flood. What their work
                // then holds past the memory for work takes the room past the shares, as a large
                // item does, so the budget's sum still holds.
                place = co_await awaitPlace(connection, places, readAt);
            }
        } else {
            place = co_await awaitPlace(connection, listener->listingPlaces,
                                        std::chrono::steady_clock::time_point::max());
        }
        if (connection->closed || connection->peerGone ||
            Connection::peerHasClosed(connection->socket)) {
            // Nobody's any more: a client that left with hundreds of Gets queued would otherwise
            // keep the backend busy for minutes, and its busy answers would fill the log.
            connection->settle(reservation, 0);
            co_return;
        }
        if (devices) {
            connection->watchPeer(connection);
        }
        if (!place) {
            // Only a device command's wait ends unplaced while its client is there. Started
            // now, the command could still run after its client stopped waiting: a
            // configuration or an IPv4 change its client took for failed must never start.
            // Its busy answer is made and queued in a turn of its user, as a decode is: the
            // waits of a flood's commands end together, and thousands of busy answers made at
            // once held every other user's turn behind them on the service's thread.
            turn = co_await awaitPlace(connection, listener->turns,
                                       std::chrono::steady_clock::time_point::max());
            if (!turn) {
                connection->settle(reservation, 0);
                co_return;
            }
            const bool ownBound = pastShare || listener->deviceCommandPlaces.heldBy(
                                                   connection->user) >=
                                                   options.maximumDeviceCommandsPerUser;
            listener->noteAtMostEvery(
                listener->busy,
                "Answered a device command busy: it found no place within " +
                    durationText(options.deviceCommandPlaceWait) +
                    (pastShare  ? ", its user's work holding its share of memory."
                     : ownBound ? ", its user running as many as one user may."
                                : "."));
            connection->send(connection, replyFrame(requestID, busyReply(kind, ownBound)),
                             reservation);
            // Held until what waited on the thread meanwhile has run once, as a decode's turn.
            co_await asio::post(connection->socket.get_executor(), asio::use_awaitable);
            co_return;
        }
    }
    // A poll's work on the service's thread, the selection of its events and its reply's
    // making, waits its user's turn as a decode does (a poll decoded on the thread still holds
    // its decode's): polls of megabytes from fifteen users' 960 connections otherwise queued
    // ahead of everybody's commands there.
    std::optional<VantorelRuntime::EncodedReply> made;
    if (const auto* poll = command.as<VantorelCommand::PollEvents>()) {
        if (!turn) {
            turn = co_await awaitPlace(connection, listener->turns,
                                       std::chrono::steady_clock::time_point::max());
        }
        if (!turn) {
            connection->settle(reservation, 0);
            co_return;
        }
        // A poll waits its turn for room for the events that wait for it, up to a frame and to
        // its connection's fair part beside the users and its user's connections there are: a
        // reply cut short because others hold room would leave its client further behind with
        // every poll. Only when its turn does not come in time does it answer with what fits the
        // room there is.
        const auto bounds = [&connection](const VantorelRuntime::PollRoom& wanted) {
            const std::size_t least = VantorelFrame::headerSize + wanted.least;
            return std::pair(
                least, std::max(least, std::min(VantorelFrame::headerSize + wanted.most,
                                                connection->room->fairPart(connection->account))));
        };
        // Room there at once, the reply is made in the same pass of the runtime's strand.
        std::pair<std::size_t, std::size_t> measured;
        std::size_t takenAtOnce = 0;
        // Named, not temporaries of the co_await: GCC 12 destroys some of those twice.
        VantorelRuntime::Caller asking{connection->clientID,
                                       static_cast<uint32_t>(connection->user)};
        VantorelRuntime::PollReservation reserve =
            [&connection, &bounds, &measured, &takenAtOnce,
             reservation](const VantorelRuntime::PollRoom& wanted) -> std::optional<std::size_t> {
            measured = bounds(wanted);
            const std::size_t most = measured.second;
            if (most > reservation &&
                !connection->room->take(connection->account, most - reservation)) {
                return std::nullopt;
            }
            takenAtOnce = most > reservation ? most - reservation : 0;
            return std::max(most, reservation) - VantorelFrame::headerSize;
        };
        auto answering =
            listener->runtime->pollEncoded(*poll, std::move(asking), std::move(reserve));
        auto answered = co_await std::move(answering);
        const auto wanted = answered.room;
        const auto [least, most] = measured;
        if (answered.reply) {
            connection->reserved(takenAtOnce);
            reservation += takenAtOnce;
            made = std::move(answered.reply);
        } else {
            // Nobody's turn waits behind a poll that waits for room. Its turn for room comes
            // to its oldest event; it then takes as many more as its user's share holds then:
            // the share shrinks while users come, and room granted cannot be taken back.
            turn.reset();
            const std::size_t item = least > reservation ? least - reservation : 1;
            const std::size_t all =
                std::max(most, VantorelFrame::headerSize + wanted.most) - reservation;
            if (const std::size_t granted = co_await awaitRoom(
                    connection, item, most - reservation, all, started + options.pollRoomWait)) {
                connection->reserved(granted);
                reservation += granted;
            } else if (!connection->closed) {
                const std::size_t taken =
                    connection->room->takeUpTo(connection->account, item, most - reservation);
                connection->reserved(taken);
                reservation += taken;
                if (reservation < least) {
                    listener->noteAtMostEvery(
                        listener->shortPolls,
                        "Answered a poll without the events that wait for it: no room for them "
                        "came within " +
                            durationText(options.pollRoomWait) + ".");
                }
            }
            turn = co_await awaitPlace(connection, listener->turns,
                                       std::chrono::steady_clock::time_point::max());
            if (!turn) {
                connection->settle(reservation, 0);
                co_return;
            }
        }
    }
    const auto patience = options.largeReplyRoomWait(command);
    if (!made) {
        VantorelRuntime::Caller caller{
            connection->clientID, static_cast<uint32_t>(connection->user),
            reservation - std::min(reservation, VantorelFrame::headerSize)};
        auto handling = listener->runtime->handleEncoded(std::move(command), std::move(caller));
        made = co_await std::move(handling);
    }
    auto frame = replyFrame(requestID, std::move(*made));
    if (frame.size > reservation && kind != VantorelCommandKind::pollEvents) {
        // A reply larger than a command holds while it runs (an adapter listing of a large
        // host, a target resolution) waits for room now, as long as its client waits for it.
        const std::size_t extra = frame.size - reservation;
        // Nobody's turn waits behind a reply that waits for room.
        turn.reset();
        if (co_await awaitRoom(connection, extra, extra, extra, started + patience) > 0) {
            connection->reserved(extra);
            reservation += extra;
        } else if (!connection->closed) {
            listener->noteAtMostEvery(listener->unplaced, "Dropped a reply of " +
                                                              std::to_string(frame.size) +
                                                              " bytes that found no room in time.");
            frame = replyFrame(requestID,
                               VantorelReply::withStatus(
                                   VantorelReplyStatus::failed,
                                   "The reply of " + std::to_string(frame.size) +
                                       " bytes found no room among the replies that wait to be "
                                       "read."));
        }
    }
    connection->send(connection, std::move(frame), reservation);
    if (turn) {
        // Held, as a decode's, until what waited on the thread meanwhile has run once.
        co_await asio::post(connection->socket.get_executor(), asio::use_awaitable);
    }
}

tl::expected<VantorelListener::Acceptor, std::string>
VantorelListener::listenOn(asio::any_io_executor executor, const std::string& path,
                           std::optional<gid_t> group) {
    if (path.empty() || path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        return tl::unexpected("The socket path \"" + path + "\" is empty or too long.");
    }
    struct stat status {};
    if (lstat(path.c_str(), &status) == 0) {
        if (!S_ISSOCK(status.st_mode)) {
            return tl::unexpected(path + " exists and is not a socket.");
        }
        Socket probe(executor);
        std::error_code error;
        probe.connect(asio::local::stream_protocol::endpoint(path), error);
        if (!error) {
            return tl::unexpected("Another service already listens on " + path + ".");
        }
        ::unlink(path.c_str());
    }
    Acceptor acceptor(asio::make_strand(VantorelMemoryTracker::theService(std::move(executor))));
    std::error_code error;
    acceptor.open(asio::local::stream_protocol(), error);
    if (error) {
        return tl::unexpected("Cannot create the socket: " + error.message());
    }
    // Created without access for others, so no one outside the group can connect between the
    // bind and the chmod.
    const mode_t previous = ::umask(0117);
    acceptor.bind(asio::local::stream_protocol::endpoint(path), error);
    ::umask(previous);
    if (error) {
        return tl::unexpected("Cannot bind " + path + ": " + error.message());
    }
    if (group && ::chown(path.c_str(), static_cast<uid_t>(-1), *group) != 0) {
        return tl::unexpected("Cannot give " + path + " to its group: " + std::strerror(errno));
    }
    if (::chmod(path.c_str(), 0660) != 0) {
        return tl::unexpected("Cannot set the mode of " + path + ": " + std::strerror(errno));
    }
    acceptor.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
        return tl::unexpected("Cannot listen on " + path + ": " + error.message());
    }
    return acceptor;
}

tl::expected<void, std::string> VantorelListener::allowUsers(const std::string& path,
                                                              const std::set<uid_t>& users) {
    if (users.empty()) {
        return {};
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return tl::unexpected("Cannot examine " + path + ": " + std::strerror(errno));
    }
    // The kernel's "system.posix_acl_access" form (linux/posix_acl_xattr.h), little-endian: a
    // version, then entries of tag, permissions and id, ordered by tag and, for named users, by
    // id. The mask grants what the named users get; the owner, group and others keep the mode.
    constexpr uint32_t version = 2;
    constexpr uint16_t userObject = 0x01;
    constexpr uint16_t namedUser = 0x02;
    constexpr uint16_t groupObject = 0x04;
    constexpr uint16_t mask = 0x10;
    constexpr uint16_t other = 0x20;
    constexpr uint32_t noID = 0xFFFFFFFF;
    constexpr uint16_t readWrite = 0x6;
    const auto modeBits = [&status](int shift) {
        return static_cast<uint16_t>((status.st_mode >> shift) & 0x7);
    };
    ByteWriter writer(ByteOrder::littleEndian);
    writer.appendUInt32(version);
    writer.appendUInt16(userObject).appendUInt16(modeBits(6)).appendUInt32(noID);
    for (const uid_t user : users) { // a std::set is ordered by id
        writer.appendUInt16(namedUser).appendUInt16(readWrite).appendUInt32(user);
    }
    writer.appendUInt16(groupObject).appendUInt16(modeBits(3)).appendUInt32(noID);
    writer.appendUInt16(mask).appendUInt16(static_cast<uint16_t>(readWrite | modeBits(3)))
        .appendUInt32(noID);
    writer.appendUInt16(other).appendUInt16(modeBits(0)).appendUInt32(noID);
    const auto bytes = writer.take();
    if (::setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) != 0) {
        return tl::unexpected("Cannot let the users given with --allow-user reach " + path +
                              " (an ACL entry on the socket file): " + std::strerror(errno) +
                              ".");
    }
    return {};
}

tl::expected<std::optional<VantorelListener::Acceptor>, std::string>
VantorelListener::fromSystemd(asio::any_io_executor executor) {
    const char* pid = std::getenv("LISTEN_PID");
    const char* count = std::getenv("LISTEN_FDS");
    if (pid == nullptr || count == nullptr || std::atol(pid) != static_cast<long>(::getpid())) {
        return std::nullopt;
    }
    ::unsetenv("LISTEN_PID");
    ::unsetenv("LISTEN_FDS");
    ::unsetenv("LISTEN_FDNAMES");
    if (std::atoi(count) < 1) {
        return std::nullopt;
    }
    // sd_listen_fds(3): the first passed descriptor is 3.
    constexpr int descriptor = 3;
    int domain = 0;
    int type = 0;
    int listening = 0;
    socklen_t length = sizeof domain;
    if (getsockopt(descriptor, SOL_SOCKET, SO_DOMAIN, &domain, &length) != 0 ||
        (length = sizeof type, getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length)) != 0 ||
        (length = sizeof listening,
         getsockopt(descriptor, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length)) != 0) {
        return tl::unexpected(std::string("The passed socket cannot be examined: ") +
                              std::strerror(errno));
    }
    if (domain != AF_UNIX || type != SOCK_STREAM || listening == 0) {
        return tl::unexpected(std::string("The passed socket is not a listening Unix stream socket."));
    }
    ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    Acceptor acceptor(asio::make_strand(VantorelMemoryTracker::theService(std::move(executor))));
    std::error_code error;
    acceptor.assign(asio::local::stream_protocol(), descriptor, error);
    if (error) {
        return tl::unexpected("Cannot take the passed socket: " + error.message());
    }
    return std::optional<Acceptor>(std::move(acceptor));
}

} // namespace profinet
