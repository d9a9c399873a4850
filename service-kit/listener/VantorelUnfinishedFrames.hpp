#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

namespace profinet {

/// The bytes connections hold of frames still arriving or waiting for their decode, bounded
/// per user (all connections of one uid) and for all users, and the decoding threads, shared
/// between the users. Whole documents, waiting for the decoder (or, small ones, for their
/// command's reply, as the listener counts them), count in their user's holding as arriving ones
/// do. It does no I/O and reads no clock of its
/// own: the listener, and a simulation in virtual time, drive the same rules.
///
/// A connection reads on while the total is within its bound. Past it, nobody is dropped for
/// holding bytes: a connection whose frame grows then pauses (its reading waits) and room is
/// handed on, as it frees, to one waiting frame at a time until that frame is whole, brings no
/// step for a quarter of `progressWithin`, or has read all its client sent (it then keeps its
/// turn and reads on beside the next within the bound), in turn: first the user holding least
/// beside that
/// frame, then a frame the kept room is for, then the frame that took its turn first (when it
/// began, or when it last let room handed to it lapse: a frame that lets it lapse goes behind
/// every frame waiting then). A frame read while the total was within the bound takes the total
/// past it by at most that read. So a user who floods with many frames waits behind one who
/// sends one document, and a trickled document waits behind one sent at once.
///
/// The last `keptForOne` bytes of the bound are kept for one frame at a time: one still
/// arriving whose header announces no more than that room, of a user who holds no other, the
/// first in turn; it loses that turn, as handed room, when it brings no step for a quarter of
/// `progressWithin` while another frame the room is for waits, and gives way if it holds some of
/// that room and its client sent no step the service has not read. Every other frame, and every
/// whole document, stays within the bound less that
/// room: a larger frame grown into it stopped there and kept it, and a whole document keeps it
/// for its decode (`keepsKeptRoom` says when one read whole in it still does, so that it waits
/// there for nothing else). So however many documents other users hold, whole or arriving, a
/// user's one document the size of the application's largest start is read once the frames of
/// that size begun before it have left that room; the decoding threads take the documents that
/// fit the kept room before larger ones, so that each leaves it after one decode, and a
/// document that has waited `decodeAgedAfter` before any other.
///
/// Only when every holder waits for room, none of them whole, does one read its frame to the end
/// past the bound, so that waiting never stands still: first a frame the kept room is for, then
/// one that read past the bound before, then the first in turn. It waits again when a frame the
/// kept room is for waits ranked before it, and finishes first at the next standstill. One that
/// brings no step for a quarter of `progressWithin` while every other frame waits on it gives
/// way: left to wait again, each kept what it had read past the bound. Whole documents whose
/// reading waits for memory (`Pause::memoryShare`) free nothing until other work ends either:
/// beside them, a frame the kept room is for reads its frame to the end in the same way, while
/// the others hold no more than the bound.
///
/// Only a holder that makes no progress while it could is dropped: while a frame waits for room
/// and the total is past its bound, an arriving frame that has gone `progressWithin` without
/// receiving a `progress` step gives way, the one longest without progress first. A frame makes
/// progress when it begins and with every `progress` bytes its connection receives. Only the time
/// its connection reads, waits for its client's bytes, or waits because its client leaves its
/// replies unread (`Pause::unreadReplies`) counts: a frame that is whole, or whose reading waits
/// on the service for any other `Pause` (room for frames, its connection's commands or reply
/// room, its user's memory, a turn, a decode), waits on the service, not on its client. Nor does
/// a frame give way whose client sent a step the service has not read yet, unless its own unread
/// replies keep it unread: with the bytes waiting in its socket, the service's thread is behind,
/// not the client. A byte now and then is no progress: a document left unfinished is what the
/// bound is for.
///
/// What it promises, and the simulation checks at every step:
/// - No wait without an end: a frame never waits for room while nobody reads a frame and no
///   document is whole (the standstill above ends that), and every wait ends, in a read or in
///   a drop for something its own client did: it sent slower than `progress` per
///   `progressWithin` (or per a quarter of it through a standstill, or in the kept room while
///   another frame the room is for waits), stopped, or left its replies unread. A client that sends
///   on is never dropped for its frame.
/// - A user's one document that fits the kept room, sent as fast as its socket takes, is read
///   whole within a bounded time beside any other users: behind at most the frames of its size
///   begun before it, each for its read and decode, or a quarter of `progressWithin` when it
///   brings no step.
/// - Bounded: each user's frames within `perUser` (the connection that would pass it is
///   stopped), and the total within `total` but for one read and one frame read through a
///   standstill.
///
/// Thread-safe: connections charge it from their own strands.
class VantorelUnfinishedFrames {
    struct User;

public:
    using Clock = std::chrono::steady_clock;

    struct Bounds {
        std::size_t perUser;
        std::size_t total;
        /// What a frame receives at least to count as making progress.
        std::size_t progress = 64 * 1024;
        /// How long an arriving frame may go without progress while others wait for room: a
        /// client sending as fast as its socket allows brings a step in milliseconds, even on
        /// a loaded machine.
        std::chrono::milliseconds progressWithin = std::chrono::milliseconds(500);
        /// Documents decoded at once.
        std::size_t decodes = 1;
        /// How long a document waits for a decoding thread before it goes first, whatever its
        /// user holds beside it.
        std::chrono::milliseconds decodeAgedAfter = std::chrono::milliseconds(2000);
        /// Of the bound for all, the room kept for one frame at a time that fits it whole, of a
        /// user who holds no other: whole documents, larger frames and frames of a user holding
        /// others grow only up to the bound less this.
        std::size_t keptForOne = 0;
    };

    /// Why the service, not the client, holds a connection's reading now.
    enum class Pause {
        /// Its frame grew past the bound for all and waits for room, which this ledger hands on.
        frameRoom,
        /// As many of its commands run as a connection may run at once.
        commandsInFlight,
        /// Its replies, reserved for running commands or unread short of `unreadReplies`, leave
        /// no room for the next command's.
        replyRoom,
        /// Its user's work holds its share of the memory for clients' work.
        memoryShare,
        /// What others queued on the service's thread goes first, or its document waits for its
        /// turn there.
        turn,
        /// Its document waits for a decoding thread, or is decoded.
        decode,
        /// Its client leaves its replies unread: its own doing, so the time counts as time it
        /// could have sent its frame in.
        unreadReplies,
    };

    /// What one connection holds.
    class Holding {
    public:
        const uid_t user;

    private:
        friend class VantorelUnfinishedFrames;
        Holding(uid_t user, User& owner, std::function<void()> giveWay, std::function<void()> wake,
                std::function<std::size_t()> unread)
            : user(user), owner(owner), giveWay(std::move(giveWay)), wake(std::move(wake)),
              unread(std::move(unread)) {}
        User& owner;
        std::function<void()> giveWay;
        std::function<void()> wake;
        std::function<std::size_t()> unread;
        std::size_t bytes = 0;
        /// All its connection had received at its last charge.
        uint64_t received = 0;
        /// Its turn: when its frame began to hold bytes, or last let room handed to it lapse, in
        /// charges; the newest is the largest.
        uint64_t since = 0;
        /// When it last made progress, and what its connection had received then.
        Clock::time_point progressed{};
        uint64_t receivedAtProgress = 0;
        /// The time since its last progress in which it could have made some: what it spent
        /// reading before its reading last waited on the service, and since when it reads again.
        Clock::duration idleCarried{};
        Clock::time_point idleFrom{};
        /// Its frame was read whole and waits for its decode.
        bool whole = false;
        /// It was read whole in the room kept for one frame.
        bool wholeInKeptRoom = false;
        bool givingWay = false;
        /// Its reading waits for room.
        bool paused = false;
        /// Why else its connection's reading waits on the service, as the connection says.
        std::optional<Pause> heldFor;
        /// Its frame began, and `since` was set, before it counted any bytes.
        bool stampedEmpty = false;
        /// It reads its frame to the end past the bound: all others waited.
        bool throughStandstill = false;
        /// It read past the bound through a standstill and waits again, not whole: it finishes
        /// first at the next one.
        bool readPastBound = false;
        /// What its frame holds once whole, as its header announces; 0 while not known.
        std::size_t announced = 0;
        /// Its document waits for a decoding thread, since `decodeAsked` (in charges), or has
        /// one.
        bool decodeWaiting = false;
        bool decoding = false;
        std::size_t decodeBytes = 0;
        uint64_t decodeAsked = 0;
        Clock::time_point decodeAskedAt{};
    };

    enum class Verdict {
        /// The connection reads on.
        kept,
        /// Its user's frames would hold more than the user's bound: this connection stops.
        overUserBound,
        /// The total is past its bound: the connection reads no more until `isPaused` is false
        /// again, which its `wake` announces.
        paused,
        /// It made no progress while others waited for room, and gives way.
        gaveWay,
    };

    explicit VantorelUnfinishedFrames(Bounds bounds,
                                      std::function<Clock::time_point()> now = Clock::now)
        : bounds(bounds), now(std::move(now)) {}

    /// A connection's holding, forgotten when it goes. `giveWay` runs when another connection's
    /// growth or `review` makes this one give way; `wake` when its reading may go on or its
    /// document has a decoding thread. Both run with no lock held, on whichever thread made the
    /// change. `unread` says how many bytes its client sent that wait unread in its socket; it
    /// runs with the ledger's lock held, so it must not call back into the ledger. A holding
    /// that gives way no longer counts towards the bounds. The holdings must go before the
    /// ledger.
    std::shared_ptr<Holding> open(uid_t user, std::function<void()> giveWay,
                                  std::function<void()> wake = {},
                                  std::function<std::size_t()> unread = {});

    /// Sets what `holding` holds now, all its connection has `received` so far (what it holds
    /// grows in steps of its buffer, not with each read), and `whole` when its frame was read
    /// whole and waits for its decode. Only a growth can pass a bound or pause; a holding that
    /// has been asked to give way is told so again.
    Verdict charge(const std::shared_ptr<Holding>& holding, std::size_t bytes, uint64_t received,
                   bool whole = false);

    /// Whether the holding's connection may read more of a frame that holds or will hold more
    /// than it is allowed uncounted, of `frameBytes` once whole as its header announces (0:
    /// not known); when not, its reading waits until `isPaused` is false.
    bool mayRead(const std::shared_ptr<Holding>& holding, std::size_t frameBytes = 0);

    /// True while the holding's reading waits for room.
    bool isPaused(const std::shared_ptr<Holding>& holding) const;

    /// True while the holding's document, read whole in the room kept for one frame, still keeps
    /// some of that room: it may not wait in it for anything but its decode.
    bool keepsKeptRoom(const std::shared_ptr<Holding>& holding) const;

    /// The connection says why the service holds its reading now, or, without a reason, that it
    /// reads or waits for its client's bytes. Its wait for room may say `frameRoom`, which this
    /// ledger also keeps on its own from the moment it pauses the frame.
    void holdReading(const std::shared_ptr<Holding>& holding, std::optional<Pause> reason);
    /// Why the holding's connection is not read now: the connection's reason, else
    /// `frameRoom` while it waits for room; none while it reads or waits for its client.
    std::optional<Pause> pausedFor(const std::shared_ptr<Holding>& holding) const;

    /// Asks for a decoding thread for the holding's document of `bytes`; true once it has one.
    /// Until then the holding waits in turn and its `wake` announces the grant.
    bool decodeGranted(const std::shared_ptr<Holding>& holding, std::size_t bytes);
    /// The holding's decode ended, or its wait for one.
    void decodeEnded(const std::shared_ptr<Holding>& holding);

    /// Drops the frames that made no progress for too long while others wait for room; for a
    /// timer, since a frame that makes none may also charge nothing.
    void review();

    /// Documents waiting for a decoding thread.
    std::size_t decodesWaiting() const;

    /// Bytes counted towards the bounds for `user`, and for all users.
    std::size_t heldBy(uid_t user) const;
    std::size_t held() const;

private:
    struct User {
        /// Bytes of its holdings that do not give way.
        std::size_t bytes = 0;
        std::size_t holdings = 0;
    };

    /// Callbacks to run once the lock is let go.
    struct Calls {
        std::vector<std::function<void()>> giveWay;
        std::vector<std::function<void()>> wake;
        void run();
    };

    void count(User& user, Holding& holding, std::size_t bytes);
    void forget(Holding* holding);
    /// The order in which room is handed on: least held beside the frame first, then a frame
    /// that fits the kept room, then the frame that took its turn first: when it began, or when
    /// it last let room handed to it lapse.
    std::tuple<std::size_t, bool, uint64_t> rank(const Holding& holding) const;
    /// The order at a standstill: a frame that may take the room kept for one first, then one
    /// that read past the bound before, then the order above.
    std::tuple<bool, bool, std::tuple<std::size_t, bool, uint64_t>>
    standstillRank(const Holding& holding) const;
    /// The order of the decodes: a decode asked for `decodeAgedAfter` ago or longer first, then
    /// least held beside the document, then the decode asked for first.
    std::tuple<bool, std::size_t, bool, uint64_t> decodeRank(const Holding& holding) const;
    bool waitsBefore(const Holding& holding) const;
    /// Whether the holding's frame, as announced or else as far as it came, holds no more than
    /// the room kept for one, if there is one.
    bool fitsKeptRoom(const Holding& holding) const;
    /// Whether the holding's frame is one the room kept for one is for: it still arrives, fits
    /// it whole, and its user holds no other.
    bool mayTakeKeptRoom(const Holding& holding) const;
    /// The bound for all as it applies to the holding's frame: all of it while its user holds
    /// no other and it still arrives and fits the kept room, else less the room kept for one.
    std::size_t boundFor(const Holding& holding) const;
    std::size_t boundLessKept() const;
    void setPaused(Holding& holding, bool paused);
    /// True while the holding's connection reads or waits for its client's bytes.
    static bool reads(const Holding& holding);
    /// Carries the idle time over a change of whether the holding reads.
    void readingChanged(Holding& holding, bool readBefore);
    bool stalled(const Holding& holding) const;
    /// Whether the holding's client sent a step since its last progress, read or still waiting
    /// in its socket.
    bool sentStep(const Holding& holding) const;
    void setDecodeWaiting(Holding& holding, bool waiting);
    /// Drops what made no progress while others wait, hands room and decodes on.
    void settle(Calls& calls, const Holding* charging);
    void dropStalled(Calls& calls, const Holding* charging);
    void handOnRoom(Calls& calls, const Holding* charging);
    /// Takes the holding's bytes off the bounds and asks its connection to go.
    void giveWay(Calls& calls, Holding& holding, const Holding* charging);
    /// The frame the kept room is for that holds bytes, first in turn: the one it is kept to.
    Holding* inKeptRoom() const;
    void handOnDecodes(Calls& calls);

    const Bounds bounds;
    const std::function<Clock::time_point()> now;
    mutable std::mutex mutex;
    std::map<uid_t, User> users;
    /// In the order they opened, so that ties go the same way in every build.
    std::vector<Holding*> holdings;
    /// The waiting frame that room was handed to, until it is whole, pauses again or goes.
    Holding* handed = nullptr;
    Clock::time_point handedAt{};
    /// What its connection had received then.
    uint64_t receivedWhenHanded = 0;
    std::size_t total = 0;
    std::size_t decoding = 0;
    /// Holdings whose reading waits, and whose documents wait for a decoding thread.
    std::size_t pausedCount = 0;
    std::size_t decodeWaitingCount = 0;
    uint64_t charges = 0;
};

} // namespace profinet
