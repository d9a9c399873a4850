#pragma once

#include "client/VantorelRequestTimeouts.hpp"
#include "listener/VantorelAdmission.hpp"
#include "listener/VantorelPeerCheck.hpp"
#include "listener/VantorelPlaces.hpp"
#include "listener/VantorelReplyRoom.hpp"
#include "listener/VantorelUnfinishedFrames.hpp"
#include "listener/VantorelWaits.hpp"
#include "protocol/VantorelFrame.hpp"
#include "runtime/VantorelRuntime.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <tl/expected.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace profinet {

/// The service's side of its Unix socket: accepts connections, serves only peers the policy
/// allows, and turns each command frame into one runtime command and one reply frame. Every
/// accepted connection is a client of its own (a fresh identity), whose monitoring sessions end
/// with it. A peer that sends something that is not a frame is disconnected; a frame above the
/// size limit is answered "invalidRequest" without being read; nothing a refused peer sends is
/// read at all.
///
/// What clients can make the service hold is bounded per connection, per user (all connections
/// of one uid together) and for all connections: a command starts only once room for its
/// reply's first bytes is reserved, and a reply that needs more waits for it in turn (a poll
/// for the events that wait for it). Small documents are decoded on the service's thread, the
/// users taking turns there, and a poll's selection of events and its reply take a turn there
/// too; larger documents are decoded off that thread, one per user at a time, and frames
/// still arriving or waiting for their decode count against a bound of their own, which the
/// users share. Commands that wait for devices, and adapter listings, take places users get in
/// turn, waiting in their own tasks. No user can take the room another one's small replies need,
/// and a connection others wait behind while it leaves its replies unread is dropped.
class VantorelListener : public std::enable_shared_from_this<VantorelListener> {
public:
    using Acceptor = asio::local::stream_protocol::acceptor;

    /// One holder of the memory clients can make the service hold, and the most it holds.
    struct BudgetLine {
        std::string_view holder;
        std::size_t bytes = 0;
    };

    /// The memory budget. Everything the service allocates while it works for a client is
    /// charged to the client's user where it is allocated (`VantorelMemoryTracker`), and the
    /// count is bounded, with these options at the bounds on connections (1,024), as
    /// `memoryBudget` computes:
    ///
    ///   frames arriving or waiting for their decode, and documents    32 MiB
    ///     up to 4 KiB decoded and running, counted by the users'
    ///     shared bound
    ///   each connection's frame below that count: 1,024 x 4 KiB        4 MiB
    ///   the text of replies reserved or unread: the room shared by    48 MiB
    ///     all connections
    ///   each connection's own reply room: 1,024 x 16 KiB              16 MiB
    ///   all other work for clients, shared max-min fairly by what     11 MiB
    ///     the users' work holds: decoded commands, commands running
    ///     or waiting for a place, what queues their replies
    ///   the room past the users' shares for large items, one of a     52 MiB
    ///     user's at a time: a decode's tree of values and the command
    ///     it builds (a document of 500,000 values, the bound, builds
    ///     54 MB), and that command while it runs, and device commands
    ///     placed past their users' shares; of it, room for one
    ///     application-sized item (38.5 MB) kept (`VantorelAdmission`)
    ///                                                         sum   163 MiB
    ///
    /// Beside it the service keeps, whatever clients do, each monitored adapter's events (the
    /// runtime's limit, 16 MiB; the replies to polls share them, uncharged), and itself,
    /// monitoring a plant, takes some 12 MB: 179 MiB, just under 200 MB, in all. A new bound on
    /// memory gets its line here, so that the sum shows its cost; whatever it forgets is still
    /// counted in the "other work" line, which then makes its users wait.
    ///
    /// Every shared line is shared by user (all connections of one uid), under the same rules:
    /// - a user who holds nothing can always take one item up to the largest an application
    ///   sends or is sent: its 3.4 MB start, or its oldest event; of the memory for work, a
    ///   user's one large document goes to the room past the shares whatever else it runs;
    /// - past a bound, what waits or gives way is what a user holds beyond its share of many
    ///   items, and of frames only one that waits on its own client (a document that stopped
    ///   arriving) is dropped, never one still arriving as fast as its client sends it;
    /// - work on the service's thread for a client (a decode, a poll's selection and reply)
    ///   waits its user's turn, and a user back from idle waits behind the users already
    ///   waiting; the device-command places and the listings rank users back from idle the
    ///   same way, but for the device-command places kept for users running few, which go to
    ///   the user running fewest first.
    struct Options {
        VantorelPeerPolicy policy;
        /// Commands of one connection handled at once; further frames wait in the socket.
        std::size_t maximumCommandsInFlight = 16;
        /// Reply bytes a connection may have reserved for its running commands or left unread
        /// before its further commands wait in the socket; room for one reply of the largest
        /// size.
        std::size_t maximumUnsentBytes = VantorelFrame::headerSize + VantorelFrame::maximumPayloadSize;
        /// Of that, what each connection holds outside the room shared by all: the replies of
        /// health checks, starts, stops and small polls never wait for what others leave
        /// unread. 1,024 connections at this bound hold 16 MiB.
        std::size_t replyAllowancePerConnection = 16 * 1024;
        /// The room shared by all connections, and the most of it one user may hold: three
        /// replies of the largest size. The users share it max-min fairly, each share at least
        /// one poll of the application's size, with the share of one more user left free so
        /// that one who comes next finds room at once; a user holding none may take one reply
        /// past its share. A user's demand counts while it holds or waits for room and 2 s
        /// after. Room that is short goes first to the user holding least, then to one that
        /// reads at once, and a request that does not fit holds back no other user's.
        std::size_t maximumUnsentBytesPerUser = 24 * 1024 * 1024;
        std::size_t maximumUnsentBytesInTotal = 48 * 1024 * 1024;
        /// The room a command reserves for its reply while it runs: sixteen commands in flight
        /// fit the allowance, and a health check's, a start's or an empty poll's reply is a
        /// few hundred bytes. A reply that is larger (a Get's device, an adapter listing, a
        /// target resolution) waits for room once it is made, as long as its client waits.
        std::size_t commandReplyReservation = 1024;
        /// How long such a reply waits for room: as long as its client waits for the command.
        std::function<VantorelRequestTimeouts::Duration(const VantorelCommand&)>
            largeReplyRoomWait = VantorelRequestTimeouts::forCommand;
        /// Commands that wait for devices (Gets, Signals, configurations, target resolutions,
        /// refreshes, changes of the host's settings) running at once, per user and in all: each
        /// costs the backend tens of kilobytes while it waits, and a silent device keeps it
        /// for seconds. The others wait for a place in turn while their connection's later
        /// commands are read and answered; one that has no place within
        /// `deviceCommandPlaceWait` of being read is answered "busy" and never starts, since it
        /// could still be running after its client stopped waiting. Those of a client that has
        /// gone stop waiting, unanswered, and its Gets and target searches that run stop.
        std::size_t maximumDeviceCommandsPerUser = 384;
        std::size_t maximumDeviceCommandsInTotal = 1024;
        /// Each user has an equal part of those places, counted with one more user, the one who
        /// comes next: what the users below their parts lack of them, and one more part, is kept,
        /// taken by none at or above its part, so that a user below its part finds a place at
        /// once (`VantorelPlaces`). Gets to silent devices end in waves, one DCP time limit
        /// apart, and a user who sends one Get would otherwise wait for the next wave. Off, the
        /// places go in rounds alone.
        bool deviceCommandPartsKept = true;
        /// The client waits for a command its longest run plus the margin. A command placed at
        /// the end of this wait that runs its full time still replies a second and a half
        /// before its client gives up: a second for the client's own scheduling, the rest for
        /// the service's reading, turns and writing on a loaded machine. A quarter of the margin,
        /// divided in milliseconds: in the margin's whole seconds it is 0.
        std::chrono::milliseconds deviceCommandPlaceWait =
            std::chrono::milliseconds(VantorelRequestTimeouts::margin) / 4;
        /// Adapter listings made at once, per user and in all: each reads every adapter on
        /// the backend's two read threads, and a listing made waits for its reply's room. The
        /// others wait their turn, as long as their client is there.
        std::size_t maximumListingsPerUser = 1;
        std::size_t maximumListingsInTotal = 4;
        /// How long a poll waits for room for the events that wait for it before it answers
        /// with those that fit.
        std::chrono::milliseconds pollRoomWait = std::chrono::seconds(2);
        /// A connection whose oldest unread reply is older than this is dropped while others
        /// wait for room, the largest holder first. A client's one thread may be busy with its
        /// own work for a few seconds.
        std::chrono::milliseconds staleReplyTimeout = std::chrono::seconds(10);
        /// Reply bytes waiting unread at which a connection's next command waits too: a client
        /// that does not read gets few replies made for it, well before the bound above.
        std::size_t unsentBytesBeforePause = 256 * 1024;
        /// How long a connection may stay at its own bound before it is dropped.
        std::chrono::milliseconds unsentTimeout = std::chrono::seconds(30);
        /// Connections of one user (by the peer's uid) and of all users; one more is closed
        /// at once.
        std::size_t maximumConnectionsPerUser = 64;
        std::size_t maximumConnections = 1024;
        /// Bytes held for frames still arriving or waiting for their decode, and for the
        /// documents up to `inlineDecodeBytes` of the commands decoded from them until each has
        /// its reply (what a command is decoded into counts as other work, see
        /// `maximumClientMemory`; a larger document's text goes with its decode), across all
        /// connections and across those of one user, beyond
        /// `unfinishedFrameAllowance` each connection has for a frame split over reads. A
        /// document read whole counts as one arriving does. Past the bound for all, a connection
        /// whose frame grows reads no more until room frees (looked at before each of its reads:
        /// a user's hundreds of connections reading at once pass the bound by one read, not one
        /// each, and leave the room kept for one document), which goes to one waiting frame at
        /// a time in the order `VantorelUnfinishedFrames` keeps (the user holding least beside
        /// it first; a frame that brings no step in its turn loses it): a user's one document
        /// (the largest an application sends is 3.4 MB) is read ahead of another user's flood.
        /// Only a frame that makes no progress for half a second in which it could have been
        /// read, while others wait, is dropped: the reader's waits on the service (for room, its
        /// commands in flight, its replies' room, its user's memory share, a turn, a decode) say
        /// so to the ledger and do not count, but a wait for its own client's unread replies
        /// does. A connection whose frame would take its user past the per-user bound is dropped
        /// at once.
        std::size_t maximumUnfinishedFrameBytes = 32 * 1024 * 1024;
        std::size_t maximumUnfinishedFrameBytesPerUser = 16 * 1024 * 1024;
        /// The largest document an application sends: its largest start, 3.37 MB, with a
        /// little to spare.
        static constexpr std::size_t largestApplicationDocument = 3'500'000;
        /// Of the bound for all, the room kept for one frame at a time that is still arriving,
        /// announces no more than this, and is of a user who holds no other: whole documents,
        /// larger frames and frames of users who hold more grow only up to the bound less this. Six users whose
        /// 384 target searches of 262 KB each waited whole for their users' decodes, or ran,
        /// held the bound for seconds, and root's start, read in turn behind them, timed out.
        /// Room for one such frame is enough, however many users send one at once: the frames
        /// waiting for room go to the user holding least beside them first, the single decoding
        /// thread takes the documents one at a time in the same order, and a document leaves
        /// the bound once decoded: the next user's start waits for the first one's decode, which
        /// its own decode would wait for anyway, and then for its reading, some milliseconds.
        /// Room kept for one frame per user would only let attackers spread over many uids
        /// claim more of the bound.
        std::size_t unfinishedFrameBytesKept = largestApplicationDocument;
        /// A connection reads no more than this at once while no large frame is under way: the
        /// commands an application sends, a few of them pipelined, fit it uncounted.
        std::size_t unfinishedFrameAllowance = 4 * 1024;
        /// Documents up to this size are decoded at once on the service's thread: polls, health
        /// checks and Gets are a few hundred bytes, and must not wait behind large documents.
        /// Larger ones are not: a flood of documents of tens of kilobytes from many connections,
        /// each taking a millisecond or two, held every other client's reply for seconds.
        std::size_t inlineDecodeBytes = 4 * 1024;
        /// Turns of the service's thread held at once, each for decoding one such document and
        /// starting its command, and for a command that waits for neither a place nor the backend
        /// (a health check, a poll, a session's start) or is answered busy until its reply is
        /// queued, lasting until what waited on the thread then has run once: each hop of a
        /// command's work otherwise queued behind every command in flight, 1,600 of them from a
        /// hundred users, and a health check of a user who sends one took 400 ms. The users take
        /// turns in rounds, a user back from idle joining the round behind those already waiting;
        /// within a round a turn that ends goes to the waiting user holding fewest, all connections
        /// of a user sharing its turns: a user who sends little is served ahead of another's many
        /// connections with commands queued, behind no more than these turns. A user alone takes
        /// them all: fifty application clients of one user poll 500 times a second.
        std::size_t commandTurns = 64;
        /// Documents over this size and up to `inlineDecodeBytes` take their turns among
        /// `largerDocumentTurns` instead: each step of another user's command waits behind what
        /// the turns let onto the thread, and 64 documents of 4 KiB kept a health check waiting
        /// up to 285 ms while fifteen users sent them, 8 or 2 about half of that. The commands an
        /// application sends all the time are smaller, and keep the turns they need.
        std::size_t largerDocumentBytes = 1024;
        std::size_t largerDocumentTurns = 4;
        /// Threads that decode larger documents, and the documents of one user decoded at once:
        /// a document of hundreds of thousands of values takes a good part of a second, which
        /// the service's own thread cannot spare, nor one user take from all others. The
        /// documents waiting take them in the order room for frames goes in: the user holding
        /// least beside its document first, then the one that asked first. Each thread
        /// holds the tree of the document it decodes: 54 MB for one of 500,000 values.
        std::size_t decodingThreads = 1;
        std::size_t maximumDecodesPerUser = 1;
        /// The most the tree of values one decode builds takes (see `decodingThreads`).
        static constexpr std::size_t decodeTreeBytes = 52 * 1024 * 1024;
        /// Runs on a decoding thread before it decodes a document of the given size: tests
        /// hold the thread there until the documents they look at have queued behind it, which
        /// a decode's own speed cannot be relied on for.
        std::function<void(std::size_t)> beforeDecode;

        /// What the service's work for clients may hold beyond their frames and their replies'
        /// text, which bounds of their own cover, counted where it is allocated: decodes and
        /// decoded commands, the commands that run or wait for a place, and all that queues
        /// their replies. What a command leaves running (a monitoring session, its options, its
        /// events) is the service's state, bounded by the sessions clients may hold, and no
        /// user's work. The users share it max-min fairly, as at each look (every 100 ms) their
        /// work held: a user's share is the largest level at which what each other user holds,
        /// up to that level, and the level fit it. A user connected and idle takes the little it
        /// holds (each connection some 7 KB), and a user below the level never waits because
        /// another grows. A user at its share has its connections' further commands wait, and
        /// its large documents wait for their decode, until its work frees some; another user is
        /// never made to wait or give way for it.
        /// A command read counts as 16 KiB until it runs: what its work holds shows only once it
        /// has run, and a Get waiting for a silent device holds some 12 KB, one waiting for a
        /// place some 7 KB. A user with no command running and no reply unread always goes on,
        /// one command at a time (nothing of its own could free its memory). A large document
        /// (decoded off the service's thread) that does not fit its user's share is decoded
        /// past it, whatever else the user runs, when it is its user's one large item and the
        /// room past the shares holds it beside what it holds already: the application's
        /// largest start never waits for its own Gets or target searches. It counts there at
        /// its estimate from its admission until its decode ends, then at what it holds, until
        /// its command has its reply. Of that room, what the application's largest start takes
        /// decoded (`largestApplicationItem`) is kept: other items go only while it stays free,
        /// and it goes to an item whose command is answered at once, which gives it back within
        /// a moment, first in rank; an item larger than the rest of the room goes alone
        /// (`VantorelAdmission` holds these rules).
        /// Shares shrink as other users' work grows, and a user's commands keep what they hold
        /// until they end: twelve users who came within 100 ms found the first of them holding a
        /// wave of Gets to silent devices for 5 s, its share while it was alone, and it had up to
        /// 2.7 times as many served as another. So what all users hold is looked at every
        /// 100 ms, and between two looks a user's work grows past an equal part of this among
        /// the users connected (which no other user can claim) by a sixteenth of this at most
        /// past the most it held at the last second's looks; what a user holds past one and a half
        /// times its share, and past 64 KiB over it, it owes, in byte-seconds (at most its share
        /// for 30 s; nothing past its share while a large item of its own is under way or runs,
        /// which the line past the shares covers), and pays back with what it holds below its
        /// share. While it owes, it waits as a user at its share does. A connection held back by
        /// its share, a step or its user's owing for `deviceCommandPlaceWait` reads its next
        /// commands all the same: a device command takes a place that is free to it at once while
        /// its user holds fewer than an equal part of the places users running many may hold
        /// (among the users holding or waiting for one), and is answered busy otherwise, as it is
        /// without a place; the others wait on. Users who come together so reach their shares at
        /// once. Two users who each send as many Gets to silent devices as one user may run
        /// (384, some 12 KB each) fit it: with 8 MiB, 140 of their 768 were answered busy. Three
        /// users' Gets up to the 960 places all but fit it, each user held to its third: with
        /// 11 MiB, each ran some 310 and 219 of 1,152 were answered busy, where 192 are past the
        /// places, until the Gets below an equal part of the places were let past the shares.
        /// So this holds the Gets of the places; past their equal parts of the places, users'
        /// Gets are held to their shares.
        std::size_t maximumClientMemory = 11 * 1024 * 1024;
        /// The clock by which what users held past their shares is counted, and by which a
        /// frame's progress is timed.
        std::function<std::chrono::steady_clock::time_point()> clock =
            &std::chrono::steady_clock::now;
        /// What a decoded command may take, per byte of its document, before it is decoded, as
        /// measured: a target search of 499,000 one-character servers (2 MB) holds 21 MiB while
        /// it runs, each four bytes of text a 32-byte string and its share of the vector that
        /// grew to hold it; numbers and longer texts take less.
        static constexpr std::size_t decodedBytesPerDocumentByte = 11;
        /// What the application's largest document is estimated to take decoded: room for one
        /// such item is kept in the room past the shares (see `maximumClientMemory`).
        static constexpr std::size_t largestApplicationItem =
            decodedBytesPerDocumentByte * largestApplicationDocument;

        /// The budget above, computed from these options.
        std::vector<BudgetLine> memoryBudget() const;
        /// How long a frame may go without a new byte before its connection is dropped, counted
        /// only while the reader waits for its client's bytes: never while the service holds its
        /// reading.
        std::chrono::milliseconds frameStallTimeout = std::chrono::seconds(10);
        /// The first pause of the accept loop when the system refuses a new descriptor; it
        /// doubles up to a second while the refusals go on.
        std::chrono::milliseconds acceptPause = std::chrono::milliseconds(100);
    };

    static std::shared_ptr<VantorelListener> make(std::shared_ptr<VantorelRuntime> runtime,
                                                  Acceptor acceptor, Options options,
                                                  VantorelRuntime::Log log = {});

    /// Starts accepting.
    void start();

    /// Reply bytes all connections hold now, reserved or unread (thread-safe).
    std::size_t replyBytesHeld() const;
    /// Bytes all connections hold now of unfinished frames and of the documents they wait to
    /// have decoded or answered, as their bound counts them (thread-safe).
    std::size_t unfinishedFrameBytesHeld() const;

    /// Documents that wait for a decoding thread now (thread-safe).
    std::size_t decodesWaiting() const;

    /// Commands of `user` read and not yet answered: waiting for room, a turn, their decode,
    /// their user's share or a place, or running (one just started counts twice until its
    /// connection's reading goes on); on the acceptor's executor.
    std::size_t commandsInHand(uid_t user) const;

    /// Looks at what each user's work holds: sets the shares, counts what each user held past
    /// its share since the last look, by `clock`, and lets it grow by a step from what it holds
    /// now; on the acceptor's executor. A timer looks every 100 ms; tests that drive the clock
    /// look when they need to.
    void recordOverdrafts();

    /// Stops accepting and closes every connection, on the acceptor's executor. A command whose
    /// decode is under way is dropped, and the stop waits there for that decode, so that the
    /// decoding threads hold nothing of the service's loop once the loop ends.
    void stop();

    /// A new listening socket at `path`, mode 0660 and owned by `group` when given. A stale
    /// socket file (nobody listening) is replaced; a live one, or a file that is not a socket,
    /// is left alone and fails.
    static tl::expected<Acceptor, std::string> listenOn(asio::any_io_executor executor,
                                                        const std::string& path,
                                                        std::optional<gid_t> group);

    /// Lets each of `users` connect to the socket file at `path` whatever its group: an access
    /// ACL entry (read and write) per user, the group and others as the mode bits say. Fails
    /// with the system's text where the file system has no POSIX ACLs.
    static tl::expected<void, std::string> allowUsers(const std::string& path,
                                                      const std::set<uid_t>& users);

    /// The listening socket systemd passed (LISTEN_PID/LISTEN_FDS, descriptor 3); none when the
    /// process was not socket-activated. Clears those variables, so call it before any thread
    /// starts.
    static tl::expected<std::optional<Acceptor>, std::string>
    fromSystemd(asio::any_io_executor executor);

private:
    struct Connection;
    struct Held;
    struct Share;

    VantorelListener(std::shared_ptr<VantorelRuntime> runtime, Acceptor acceptor, Options options,
                     VantorelRuntime::Log log);

    /// A kind of log line a flood could repeat: written at most once per interval, with the
    /// count of those left out.
    struct Throttle {
        std::chrono::steady_clock::time_point silentUntil{};
        std::size_t suppressed = 0;
    };

    void accept();
    void admit(asio::local::stream_protocol::socket socket);
    /// Admits the connections already waiting to be accepted.
    void admitWaiting();
    /// A connection of `user` ended; on the acceptor's executor.
    void release(uid_t user);
    /// Trims the allocator once the wave of leaves has passed; on the acceptor's executor.
    void trimAfterTheWave();
    /// When the waiting trim is due: a moment after the latest leave, at most a little after
    /// the first.
    std::chrono::steady_clock::time_point trimDue() const;
    static void watchForStall(const std::shared_ptr<VantorelListener>& listener,
                              const std::shared_ptr<Connection>& connection);
    static asio::awaitable<void> serve(std::shared_ptr<VantorelListener> listener,
                                       std::shared_ptr<Connection> connection);
    /// How a wait of the read loop ended.
    enum class WaitEnd {
        goesOn,
        /// Its command is answered busy, not run.
        answersBusy,
        /// The connection closed meanwhile, or was dropped for leaving its replies unread at its
        /// bound for too long.
        closed,
    };
    /// Waits until `ask` (a step of `VantorelWaits`) says the connection's reading goes on, or
    /// answers busy; the stall rules read the reason meanwhile.
    static asio::awaitable<WaitEnd>
    waitUntil(std::shared_ptr<VantorelListener> listener, std::shared_ptr<Connection> connection,
              std::function<VantorelWaits::Step(std::chrono::steady_clock::time_point)> ask);
    /// Takes at least `least` and up to `most` bytes of reply room for the connection, in turn,
    /// its client waiting for `wanted` in all; the bytes taken, 0 when the deadline passed or the
    /// connection closed first.
    static asio::awaitable<std::size_t> awaitRoom(std::shared_ptr<Connection> connection,
                                                  std::size_t least, std::size_t most,
                                                  std::size_t wanted,
                                                  std::chrono::steady_clock::time_point deadline);
    /// Takes a place of `places` for the connection's user, in turn; none when the deadline
    /// passed, or the connection closed or its peer left first.
    static asio::awaitable<VantorelPlaces::Held>
    awaitPlace(std::shared_ptr<Connection> connection, VantorelPlaces& places,
               std::chrono::steady_clock::time_point deadline);
    /// Drops, every moment, the connection that others wait behind longest.
    void dropStaleHolders();
    /// Runs a command read at `readAt` and queues its reply, then ends its `largeItem` where it
    /// had one; until then its document's `keptBytes` count among the connection's frames. `turn`,
    /// when held, is its decode's, kept until the reply is queued. A device command read
    /// `pastShare` (after waiting past its user's share) is answered busy instead.
    static asio::awaitable<void>
    perform(std::shared_ptr<VantorelListener> listener, std::shared_ptr<Connection> connection,
            uint64_t requestID, VantorelCommand command, std::size_t reservation,
            std::chrono::steady_clock::time_point readAt, std::size_t keptBytes,
            VantorelAdmission::LargeItem largeItem, VantorelPlaces::Held turn, bool pastShare);
    /// Wakes the connections of `users` that wait for their users' memory.
    void wakeUsers(const std::vector<uid_t>& users);
    /// Sets each user's share: max-min fair over what the users' work holds; on the acceptor's
    /// executor.
    void updateShares();
    /// A decode of the connection's ended: wakes the user's connections waiting for it or for
    /// the memory its tree held.
    void endDecoding(Connection& connection);
    /// Ends a large item and wakes the connections waiting for room past the shares.
    void endLargeItem(Connection& connection, const VantorelAdmission::LargeItem& item);
    /// Charges the connection's holding of unfinished frames for what it holds beyond its
    /// allowance; on its strand.
    VantorelUnfinishedFrames::Verdict
    chargeFrames(const Connection& connection,
                 const std::shared_ptr<VantorelUnfinishedFrames::Holding>& holding);
    static asio::awaitable<void> answer(std::shared_ptr<VantorelListener> listener,
                                        std::shared_ptr<Connection> connection, uint64_t requestID,
                                        VantorelCommand command, std::size_t reservation,
                                        std::chrono::steady_clock::time_point readAt,
                                        VantorelPlaces::Held turn, bool pastShare);
    void note(std::string_view line) const;
    /// Logs a connection dropped to bring all connections' unfinished frames within their
    /// bound.
    void noteGaveWay();
    /// Thread-safe: connections write from their own strands.
    void noteAtMostEvery(Throttle& throttle, std::string line);

    std::shared_ptr<VantorelRuntime> runtime;
    Acceptor acceptor;
    Options options;
    VantorelRuntime::Log log;
    std::vector<std::weak_ptr<Connection>> connections;
    /// Set on the acceptor's executor, read by the connections before they hand a document to
    /// the decoding threads.
    std::atomic<bool> stopped = false;
    // The acceptor's executor alone touches these.
    std::map<uid_t, std::size_t> connectionsPerUser;
    std::map<uid_t, std::shared_ptr<Share>> shares;
    std::size_t connectionCount = 0;
    /// Decides who may start work on the memory for clients' work.
    VantorelAdmission admission;
    std::shared_ptr<Held> held;
    std::shared_ptr<VantorelReplyRoom> room;
    VantorelPlaces deviceCommandPlaces;
    VantorelPlaces listingPlaces;
    VantorelPlaces turns;
    VantorelPlaces largerDocumentTurns;
    VantorelUnfinishedFrames unfinishedFrames;
    /// Says why a connection's reading waits, from the ledgers above.
    VantorelWaits waits;
    asio::steady_timer acceptTimer;
    asio::steady_timer trimTimer;
    asio::steady_timer staleTimer;
    /// When the wave of leaves the next trim waits for began, and its latest leave; no wave
    /// while no trim waits.
    std::optional<std::chrono::steady_clock::time_point> waveBegan;
    std::chrono::steady_clock::time_point latestLeave{};
    std::chrono::milliseconds acceptPause;
    /// What the connections' strands run on: the executor beneath the acceptor's strand.
    asio::any_io_executor connectionExecutor;
    std::mutex throttleMutex;
    Throttle strangers;
    Throttle refusals;
    Throttle acceptFailures;
    Throttle foreigners;
    Throttle unfinished;
    Throttle stalls;
    Throttle unread;
    Throttle stale;
    Throttle shortPolls;
    Throttle unplaced;
    Throttle busy;
    /// Decodes commands; last, so that it is joined before anything its work reaches.
    asio::thread_pool decoders;
};

} // namespace profinet
