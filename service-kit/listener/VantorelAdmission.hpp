#pragma once

#include "listener/VantorelMemoryOverdraft.hpp"

#include <sys/types.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace profinet {

/// Who may start work on the memory the service holds for its clients' work, decided without
/// any I/O. The listener tells it what happens (a user's connection came or went, a command was
/// taken up, runs or ended, a large document waits, was admitted, decodes, was decoded or
/// answered, bytes of frames or replies are held, a look at all users' holdings at a time it
/// names) and asks it before each step that makes the service hold more. What each user's work
/// holds it reads from the counter the listener names when the user joins: the memory
/// tracker's account in the service, a model's count in the simulation that searches schedules
/// for one that breaks these promises:
///
/// - The budget: what the users' work holds, the tree of the decode under way aside, plus the
///   estimates of the large documents admitted and not yet decoded, stays within the memory
///   for work and the room past the shares (`Bounds::work` + `Bounds::decodeRoom`), but for one
///   command of each user that takes it up while it holds nothing else.
/// - Reserved at admission: a large document counts its estimate in the room past the shares
///   from the moment it is admitted (the check and the count are one step, under one lock)
///   until its decode ends, then what its decode left held until its command has its reply.
///   No check passes on room another admitted document will take.
/// - Room for the application: of the room past the shares, `Bounds::kept` (one
///   application-sized item) stays free of everything but an item whose command is answered at
///   once, which gives it back within a moment, and one item larger than the rest of the room,
///   which goes alone. A command not answered at once that would keep the kept room once decoded
///   (admitted alone, or holding more than its estimate) is answered busy, not run. The kept
///   room goes to the waiting documents in rank: commands answered at once before documents
///   that go alone, and among them the user with fewest large documents admitted in the last
///   `Bounds::recentWindow` first, then the document waiting longest (a user's own documents
///   too).
/// - No document waits for good: while one that goes alone waits, nothing that came after it is
///   admitted but a command answered at once that fits the kept room; and once a document that
///   may not take the kept room has waited `Bounds::aloneAfter`, such a command gives way to it
///   while only such commands hold the room it needs, at most once per `Bounds::aloneAfter`.
///   Meanwhile no device command is placed past the shares, so that what keeps it out ends.
///   So an application's start that no other user's document ranks before is admitted once
///   the decode under way has ended.
/// - Shares: the memory for work is shared max-min fairly by what the users' work holds, and a
///   user grows only into memory no user holds; a user with nothing running and no reply
///   unread always goes on, one command at a time.
///
/// Thread-safe: every call takes its one lock; none calls out but to read the counters.
class VantorelAdmission {
public:
    using Clock = std::chrono::steady_clock;

    struct Bounds {
        /// The memory for clients' work, shared by the users by what their work holds.
        std::size_t work = 11 * 1024 * 1024;
        /// The room for the tree of values of the decodes under way at once.
        std::size_t decodeRoom = 52 * 1024 * 1024;
        /// Of the two together, the room kept for one application-sized item.
        std::size_t kept = 0;
        /// What a large document is estimated to take, per byte, decoded and run, and the most
        /// one is estimated at: the tree of values a decode builds is bounded.
        std::size_t decodedBytesPerDocumentByte = 11;
        std::size_t largestEstimate = 52 * 1024 * 1024;
        /// What a command taken up and not yet running counts for.
        std::size_t takenUpCommandBytes = 16 * 1024;
        /// How long a large document admitted counts for its user's rank.
        std::chrono::milliseconds recentWindow{2000};
        /// How long a document that may not take the kept room waits before a command answered
        /// at once gives way to it, and how often one gives way at most.
        std::chrono::milliseconds aloneAfter{2000};
        /// Past an equal part of `work`, a user's work grows by at most this part of it past
        /// the most it held in the last second's looks.
        std::size_t growthSteps = 16;
        /// What a user may hold past its share and owe nothing for.
        std::size_t overdraftSlack = 64 * 1024;
    };

    /// A large document admitted past its user's share of the memory for work.
    struct LargeItem {
        uint64_t id = 0;
        uid_t user = 0;
        explicit operator bool() const { return id != 0; }
    };

    /// `heldInTotal` reads what all users' work holds, frames and replies included.
    VantorelAdmission(Bounds bounds, std::function<std::size_t()> heldInTotal);

    /// A connection of `user` came, whose work `held` counts (frames and replies included);
    /// the counter must outlive every call about the user.
    void joined(uid_t user, const std::atomic<std::int64_t>& held);
    /// A connection of `user` went; the users whose waiting connections may go on now.
    std::vector<uid_t> left(uid_t user);

    /// Bytes the user's frames or reply text hold grew or shrank by: bounds of their own cover
    /// them, and they are no work.
    void framesHeld(uid_t user, std::ptrdiff_t bytes);
    void repliesHeld(uid_t user, std::ptrdiff_t bytes);

    /// A command was read and is taken up until it runs or is answered; that ended (true when
    /// the user now takes up none, which may let its other connections go on).
    void takeUp(uid_t user);
    bool endTakeUp(uid_t user);
    /// A command read past the user's share waits for it, uncounted; that ended.
    void waitForShare(uid_t user);
    void endWaitForShare(uid_t user);
    /// A command runs; it ended.
    void started(uid_t user);
    void ended(uid_t user);

    /// True while the user may start more work: its work holds less than its share and than an
    /// equal part or a step past what it held of late, the commands taken up counted as running
    /// (`takingUp` of them by the asking connection itself); or it holds nothing else.
    bool mayGoOn(uid_t user, bool takingUp) const;
    /// A large document of `documentBytes` read whole waits to be admitted, from `now`; its
    /// ticket until it is admitted or withdrawn.
    uint64_t awaitLarge(uid_t user, std::size_t documentBytes, bool answeredAtOnce,
                        Clock::time_point now);
    /// Admits the waiting document and reserves its estimate in the same step; none when it
    /// does not fit, or when it would take the kept room from a document ranked before it: the
    /// kept room goes to commands answered at once before documents that go alone, and among
    /// them first to the user with fewest large documents admitted in the last `recentWindow`,
    /// then to the document that waits longest.
    LargeItem admitLarge(uint64_t ticket, Clock::time_point now);
    /// The document's client left, or its connection gave up the wait.
    void withdraw(uint64_t ticket);
    /// Takes an admitted document back to wait again under its ticket, its rank kept: its
    /// connection waits for something else first (its user's other decode).
    void requeue(const LargeItem& item);
    /// Its decode began: its tree of values grows in its user's work from now on.
    void decoding(const LargeItem& item);
    /// Its decode ended: it now counts what the decode left held. False when its command, not
    /// answered at once, admitted alone or holding more than its estimate, would then hold the
    /// room kept for the application's item: it is answered busy instead of run.
    bool decoded(const LargeItem& item, std::size_t held);
    /// It had its reply, or was dropped.
    void endLarge(const LargeItem& item);
    /// True while a device command read past its user's share may take a place: what all
    /// users' work holds, with one more command, leaves the kept room, and no document is owed
    /// the room past the shares.
    bool deviceCommandFitsPastShares() const;

    /// Looks at what each user's work holds at `now`: sets the shares, counts what each user
    /// held past its share and lets it grow a step; the users whose waiting connections may go
    /// on now.
    std::vector<uid_t> look(Clock::time_point now);
    /// Sets the shares only (a user came or went).
    std::vector<uid_t> updateShares();

    /// Commands of `user` read and not yet answered.
    std::size_t commandsInHand(uid_t user) const;
    /// True while `user` holds a large item whose command is not answered at once.
    bool holdsLongItem(uid_t user) const;
    std::size_t shareOf(uid_t user) const;
    /// What is counted in the room past the shares now: the large items, each at its estimate
    /// until its decode ends and then at what it holds, and what users' other work holds past
    /// the memory for work.
    std::size_t committed() const;
    /// The memory for work and the room past the shares together.
    std::size_t budget() const { return bounds.work + bounds.decodeRoom; }
    /// What a large document of `documentBytes` is estimated to take.
    std::size_t estimate(std::size_t documentBytes) const;

private:
    struct Item {
        uid_t user = 0;
        uint64_t ticket = 0;
        std::size_t counted = 0;
        /// Its decode began, and ended.
        bool decoding = false;
        bool decoded = false;
        bool answeredAtOnce = false;
        /// Admitted alone, larger than the room beside the kept room.
        bool alone = false;
        /// Admitted within its user's share of the memory for work, which it counts in: its
        /// estimate until its decode begins, then what the tracker counts.
        bool withinShare = false;
        /// Since when its document waited to be admitted.
        Clock::time_point waitsSince{};
    };

    struct Waiter {
        uid_t user = 0;
        std::size_t estimate = 0;
        bool answeredAtOnce = false;
        Clock::time_point since{};
    };

    struct User {
        const std::atomic<std::int64_t>* held = nullptr;
        /// Its large documents admitted in the last `recentWindow`, oldest first.
        std::deque<std::pair<Clock::time_point, std::size_t>> recent;
        std::size_t connections = 0;
        std::size_t frames = 0;
        std::size_t replies = 0;
        std::size_t running = 0;
        std::size_t takenUp = 0;
        std::size_t waitingForShare = 0;
        /// What its large items count, how much of that the tracker counts in its work (what
        /// decoded ones hold, the estimate of one decoding), and how many there are.
        std::size_t large = 0;
        std::size_t largeTracked = 0;
        std::size_t largeItems = 0;
        /// The estimates of its items admitted within its share whose decode has not begun.
        std::size_t workReserved = 0;
        /// Its documents waiting to be admitted.
        std::size_t waiting = 0;
        std::size_t share = 0;
        VantorelMemoryOverdraft overdraft;
        bool owes = false;
        static constexpr std::size_t recentLooks = 10;
        std::array<std::size_t, recentLooks> heldWhenLooked{};
        std::size_t latestLook = 0;
        std::size_t heldRecently = 0;

        explicit User(std::size_t slack) : overdraft(slack) {}
        bool idle() const {
            return connections == 0 && frames == 0 && replies == 0 && running == 0 &&
                   takenUp == 0 && waitingForShare == 0 && largeItems == 0 && waiting == 0;
        }
    };

    /// What the user's work holds beyond its frames, its replies and its large items.
    std::size_t workOf(const User& user) const;
    std::size_t committedLocked() const;
    /// What all users' work holds beyond their frames, replies and large items.
    std::size_t workOfAll() const;
    enum class Fit { no, withinShare, yes, kept, alone };
    Fit fits(const User& user, std::size_t decoded, bool answeredAtOnce) const;
    /// How many large documents of the user were admitted of late, at `now`.
    std::size_t recentCount(User& user, Clock::time_point now);
    /// True when a document waiting before `ticket` may want the kept room or to go alone.
    bool keptRoomWantedBefore(uint64_t ticket, std::optional<uint64_t> givenWay,
                              Clock::time_point now);
    /// True for a command answered at once that fits the kept room.
    bool mayTakeKeptRoom(const Waiter& waiter) const;
    /// True for a document larger than the room beside the kept room that may not take it.
    bool goesAlone(const Waiter& waiter) const;
    /// The document to which commands answered at once give way now, if any; notes whether
    /// one is owed the room past the shares.
    std::optional<uint64_t> givenWayTo(Clock::time_point now);
    /// True when a document that goes alone waits ranked before `ticket` and keeps it out: any
    /// but a command answered at once that fits the kept room, and such a command too while it
    /// gives way to that document.
    bool aloneWaitsBefore(uint64_t ticket, std::optional<uint64_t> givenWay);
    std::vector<uid_t> updateSharesLocked();
    void forgetIfIdle(uid_t user);
    User& userFor(uid_t user);
    const User* find(uid_t user) const;

    const Bounds bounds;
    const std::function<std::size_t()> heldInTotal;
    mutable std::mutex mutex;
    std::map<uid_t, User> users;
    std::map<uint64_t, Item> items;
    std::map<uint64_t, Waiter> waiters;
    uint64_t nextItem = 1;
    std::size_t connectedUsers = 0;
    std::size_t frames = 0;
    std::size_t replies = 0;
    /// What the large items count, and of that what the tracker counts in the users' work.
    std::size_t large = 0;
    std::size_t largeTracked = 0;
    /// The estimates of the items admitted within their users' shares whose decode has not
    /// begun.
    std::size_t workReserved = 0;
    /// The share of a user who comes next, beside the users connected at the last look.
    std::size_t newcomerShare = 0;
    /// When commands answered at once last gave way to a document.
    std::optional<Clock::time_point> lastGivenWay;
    /// A document is owed the room past the shares: no device command is placed there.
    bool heldBackPastShares = false;
};

} // namespace profinet
