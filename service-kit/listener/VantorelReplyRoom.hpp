#pragma once

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>
#include <vector>

namespace profinet {

/// The memory the service's replies may take, shared between its clients: bytes reserved for
/// commands that run and bytes of replies written but not yet read by their client.
///
/// Each connection has a small allowance of its own, which nobody else can take: a client's
/// health checks, starts, stops and small polls never wait for what other clients leave unread.
/// What a connection holds beyond its allowance comes from a pool for all clients, which users
/// (all connections of one uid) share max-min fairly; room granted cannot be taken back:
/// - A user's share is the level at which every other user that holds, waits for or wanted
///   some of the pool has what it wants up to the level, and one more user a whole level, at
///   most a part of its own. A user holding one byte counts for one byte.
/// - A user holding some of the pool takes room within its share and only while the share of a
///   user who comes next stays free: as users come, the shares shrink, and those who took
///   theirs before would otherwise fill the pool. A user holding nothing is such a user, and
///   may take one item past its share, so that an event larger than a share still reaches its
///   client; of such users the one waiting longest is counted for its item, and the others'
///   shares make room for it as they read.
/// - However many users share the pool, a share is at least `Bounds::leastShare` (one poll of
///   the application's size): beside many users who take their replies just in time, a share
///   of a max-min level would hold less than one poll, and every poll would come back short.
///   Room beyond that floor goes max-min.
/// - A user counts for all it last wanted (the most it held and waited for within
///   `demandRemembered`), not only the part its connection asks for, while it holds or waits
///   for room of the pool and for `demandRemembered` after: a client that reads each reply and
///   polls again, or holds a reply for seconds before it reads, still wants as much, and
///   counting it for less lets whoever asks meanwhile take a share that others then find taken.
///   A user idle for longer is forgotten: users who polled once and idle would otherwise shrink
///   everyone's share for as long as they stay connected. Back from idle, it ranks as a user
///   that waited for none: a newcomer.
/// - Room goes to requests in turn: first to the user holding least of the pool, then to one
///   that waits (of users holding as little, those remembered but waiting for none come after
///   those that wait), then to the one owed least, then to one that reads what it is given at
///   once (its latest holding of the pool that its client read lasted no longer than
///   `promptHolding`, or it asked again within `askedAgainWithin` of when its last reply began
///   waiting, all it was sent read; and no holding that lasted longer ended within `slowFor`
///   times as long), then to one whose only request waits, then to the one waiting longest.
///   Within one user first come, first served.
///   Room a user holding nothing may ask for again stays free of those holding more, but not
///   of a request that waits now: ranked by how they read, 64 users who polled once and
///   idled were owed more than the pool, and the application's poll of 20 KB, of a user that
///   had held none yet, waited its whole time beside an empty pool.
///   A user owed little is served whole by little room: behind 120 users' polls of a share, the
///   application's poll of 33 KB, asked beside its user's other client, waited its whole time.
///   Of users owed as much, a prompt reader holds room only for moments, so serving it first
///   costs the others little, while behind readers that keep each reply for seconds its poll
///   would wait for seconds.
///   A request's turn comes to its first item; it takes as much more as its user's share holds
///   then, which shrinks while users come, and waits until all of that fits.
///   What the users served before a request are owed stays free of it, and a request that does
///   not fit holds back no other user's.
/// - The last `Bounds::leastShare` of the pool (one application poll) is kept for a client as
///   the application is: one that reads each reply at once and asks from one connection at a
///   time. It goes only in turn, to a prompt user holding none of the pool whose one request
///   has waited `othersArrive` while none of its other connections holds or waits for room or
///   leaves a reply unread, in its queue or in its socket, and takes no more of the pool than
///   the kept poll (a larger one is not the application's); users before it in turn who may not
///   take it are owed no more than the room above it. Readers that take their replies just in
///   time hold nothing between their reads and then fill the pool again for seconds, and until
///   they have once kept room long, nothing in what they held tells them from the application;
///   but they ask from several connections at once and leave replies unread on the others. A
///   request that waits only for the kept poll holds back none of its user's others.
/// - Settling a reply while requests wait costs one look when no user that waits holds some of
///   the pool and the free room is below the least any of them takes: readers' replies free
///   room all the time, and most of them free too little for anyone. A user holding none takes
///   a share, never less than `Bounds::leastShare`, as far as its request and connection go:
///   counted by their first items alone, 250 users' polls, whose oldest events fit their
///   connections' own allowances, had every settling build the whole ledger.
///
/// Thread-safe: connections call it from their own strands.
class VantorelReplyRoom {
public:
    using Clock = std::chrono::steady_clock;

    struct Bounds {
        /// All one connection may hold (one reply of the largest size).
        std::size_t perConnection;
        /// What each connection may hold outside the pool.
        std::size_t ownAllowance;
        /// The most of the pool one user may hold, even alone (a user alone also leaves a share
        /// free for a user who comes next), beyond one item while it holds nothing; and the
        /// whole pool.
        std::size_t perUser;
        std::size_t total;
        /// What a share is at least, however many users there are (at most `perUser`).
        std::size_t leastShare = 0;
    };

    /// One poll of the application's size: its window of the newest events (about 1 MB, the
    /// oldest of them whole) and the few that came since its last poll.
    static constexpr std::size_t applicationPoll = 1280 * 1024;

    /// One connection's holding.
    class Account {
    public:
        Account(uid_t user, int socket) : user(user), socket(socket) {}
        const uid_t user;

    private:
        friend class VantorelReplyRoom;
        /// The connection's socket, whose bytes its client has not read yet say whether it reads
        /// at once; open until the account closes. -1: none to look at.
        const int socket;
        std::size_t held = 0;
        bool closed = false;
        std::optional<Clock::time_point> oldestUnread;
        /// When its queue of replies last emptied, its last reply written to the socket, and
        /// since when that reply had waited.
        std::optional<Clock::time_point> lastWritten;
        std::optional<Clock::time_point> lastWaitedSince;
        std::function<void()> drop;
        /// Its requests that wait for room.
        std::size_t requestsWaiting = 0;
    };

    /// A request waiting for room.
    class Request {
    private:
        friend class VantorelReplyRoom;
        Request(std::shared_ptr<Account> account, std::size_t least, std::size_t most,
                std::size_t leastExtra, std::size_t wantedExtra, uint64_t order,
                std::function<void()> granted)
            : account(std::move(account)), least(least), most(most), leastExtra(leastExtra),
              wantedExtra(wantedExtra), order(order), granted(std::move(granted)) {}
        std::shared_ptr<Account> account;
        /// It takes no less than `least` bytes, and as much more up to `most` as fits when its
        /// turn comes; `taken` is what it took.
        std::size_t least;
        std::size_t most;
        /// What its first item and what its client waits for in all (more than `most` when that
        /// is the connection's part of a share) ask of the pool, as its connection held when it
        /// came.
        std::size_t leastExtra;
        std::size_t wantedExtra;
        /// What it takes of the pool at least while its user holds none of it, as its
        /// connection held when it came (see `leastTakenAlone`).
        std::size_t leastTaken = 0;
        uint64_t order;
        std::function<void()> granted;
        std::size_t taken = 0;
        Clock::time_point since;
        enum class State { waiting, granted, cancelled } state = State::waiting;
    };

    /// A user's demand is the most it held and waited for at once within this long of the
    /// latest time it asked for room of the pool, its connections' replies read in between; it
    /// counts until the user has held and waited for none of the pool for this long.
    static constexpr Clock::duration demandRemembered = std::chrono::seconds(2);

    /// A user whose latest holding of the pool lasted no longer than this, ended by its client
    /// reading, reads what it is given at once; one that kept room longer takes its replies
    /// just in time, and one that never held any may be either. Room given back unread (a
    /// poll's reply smaller than its room, a client that hung up) shows neither. A read holding
    /// counts from when its reply waited for its client to read it. No longer than the wait
    /// the application's poll allows: a reader that took the kept poll and read within a
    /// second kept the application's poll waiting past its 250 ms.
    static constexpr Clock::duration promptHolding = std::chrono::milliseconds(200);

    /// A holding that lasted longer than `promptHolding` marks its user as one that does not read
    /// at once for this many times as long after it ended. A reader within a second reads a reply
    /// within 200 ms now and then: counted prompt again once as long had passed, it took the kept
    /// poll with its next one and held it past the application's wait.
    static constexpr int slowFor = 4;

    /// A client that asks again within this long of when its last reply began waiting for it, all
    /// it was sent read, read that reply at once: the application polls as soon as it has read its
    /// start's reply and then every 200 ms, so its start and its polls within its connection's
    /// allowance show how it reads before its first poll that needs the pool.
    static constexpr Clock::duration askedAgainWithin = std::chrono::milliseconds(250);

    /// The requests a client sends together have all come this long after the first.
    static constexpr Clock::duration othersArrive = std::chrono::milliseconds(50);

    explicit VantorelReplyRoom(Bounds bounds,
                               std::function<Clock::time_point()> clock = &Clock::now)
        : bounds(bounds), clock(std::move(clock)) {}

    /// A new connection's account; `drop` closes the connection (it is called with no lock
    /// held, from whichever strand finds it stale). `socket`, when given, stays open until the
    /// account closes: what its client leaves unread there tells whether it reads at once.
    std::shared_ptr<Account> open(uid_t user, std::function<void()> drop, int socket = -1);

    /// Takes `bytes` at once when the bounds allow it and no earlier request of the same user
    /// waits for the pool; false otherwise.
    bool take(const std::shared_ptr<Account>& account, std::size_t bytes);

    /// Takes `bytes` as soon as room allows, in turn; `done` runs once it is taken, or once the
    /// account closes (with no lock held, possibly at once, on the calling thread or on the one
    /// that freed the room).
    std::shared_ptr<Request> request(const std::shared_ptr<Account>& account, std::size_t bytes,
                                     std::function<void()> done) {
        return request(account, bytes, bytes, bytes, std::move(done));
    }

    /// Takes at least `least` bytes as soon as room allows, in turn, and as much more up to
    /// `most` as then fits the bounds and its user's share: a share shrinks while users come.
    /// Its user counts as wanting `wanted` (at least `most`): a client that asks for its
    /// connection's part of a share still waits for all, and counting only the part would let
    /// the shares grow with every part asked.
    std::shared_ptr<Request> request(const std::shared_ptr<Account>& account, std::size_t least,
                                     std::size_t most, std::size_t wanted,
                                     std::function<void()> done);

    /// Hands out room to requests that may take more by time alone: one that has waited
    /// `othersArrive` may take the poll kept for a client asking from one connection.
    void settle();

    /// True once the request no longer waits: its room was taken, or its account closed.
    bool isDone(const std::shared_ptr<Request>& request) const;

    /// Ends a request: the bytes taken for it, 0 when it is withdrawn unserved.
    std::size_t claim(const std::shared_ptr<Request>& request);

    /// Takes as much of `bytes` as fits now and its user's share allows (`item` past it while
    /// the user holds nothing), in no turn: for a request that waited long enough.
    std::size_t takeUpTo(const std::shared_ptr<Account>& account, std::size_t item,
                         std::size_t bytes);

    /// What one request of the connection asks for at most while the users and connections
    /// sharing the pool stay as they are: its allowance and an equal part of its user's share
    /// among the user's connections that hold some of the pool or wait for it, itself among
    /// them. A request for more than the share would wait until other users leave, however soon
    /// they read; many connections of one user, each asking for the share, would wait for each
    /// other and fall further behind with every wait.
    std::size_t fairPart(const std::shared_ptr<Account>& account) const;

    /// Changes what the account holds from `from` to `to` bytes at once, whatever the bounds:
    /// a reply made in reserved room, or a reply written or dropped.
    void exchange(const std::shared_ptr<Account>& account, std::size_t from, std::size_t to);

    /// Since when the account's oldest reply waits unread; none when none waits in its queue
    /// (its client may still have the last one unread in the socket).
    void noteOldestUnread(const std::shared_ptr<Account>& account,
                          std::optional<Clock::time_point> since);

    /// Gives back everything the account holds and withdraws its requests.
    void close(const std::shared_ptr<Account>& account);

    /// While requests wait for room that others hold, drops the connection holding most of
    /// those whose oldest unread reply is older than `staleAfter`; false when none was dropped.
    /// Hands out room that demands aged out since room was last handed out left to those who
    /// wait.
    bool dropStalestHolder(Clock::duration staleAfter);

    /// True while a request waits for room that other connections hold.
    bool anyoneWaits() const;

    /// What all connections hold, allowances included.
    std::size_t heldInTotal() const;

private:
    /// The part of `held` bytes that counts against the pool.
    std::size_t poolPart(std::size_t held) const {
        return held > bounds.ownAllowance ? held - bounds.ownAllowance : 0;
    }
    /// What `bytes` more on a connection holding `held` take of the pool.
    std::size_t poolExtra(std::size_t held, std::size_t bytes) const {
        return poolPart(held + bytes) - poolPart(held);
    }
    /// What a share is at least: `Bounds::leastShare`, up to what one user may hold.
    std::size_t shareFloor() const { return std::min(bounds.leastShare, bounds.perUser); }
    static constexpr std::size_t unlimited = static_cast<std::size_t>(-1);
    /// What one user holds of the pool and wants of it.
    struct Demand {
        uid_t user = 0;
        std::size_t held = 0;
        /// Asked by its waiting requests (and the one it asks now), or `unlimited`.
        std::size_t asked = 0;
        /// The most it held and waited for at once when it last asked (see
        /// `demandRemembered`), while it keeps a connection open.
        std::size_t recently = 0;
        /// What the request its turn comes to asks of the pool (0 when its first item fits its
        /// connection's allowance); none while its own connection holds up every one.
        std::optional<std::size_t> nextItem;
        /// One request of its waits, and has waited `othersArrive`.
        bool alone = false;
        /// When its oldest waiting request came; `unlimited` when none waits, after the user
        /// that asks now: users who polled and idle keep no room free of those who wait.
        std::size_t order = unlimited;
        /// The item past its share it is entitled to.
        std::size_t item = 0;
        /// It waits for room; stuck while its turn comes to a request it cannot take.
        bool waits = false;
        bool stuck = false;
        /// Its latest holding of the pool lasted no longer than `promptHolding`.
        bool prompt = false;
        /// What it may hold at the level: its demand up to the level, and one item past it
        /// while it holds nothing.
        std::size_t entitlement(std::size_t level) const;
        std::size_t unmet(std::size_t level) const;
        /// All it wants of the pool, or `unlimited`.
        std::size_t wanted() const;
        /// Who is served first: the user holding least, then one that waits before those
        /// remembered but waiting for none, then the one owed least, then a prompt reader, then
        /// one asking from one connection, then the one waiting longest.
        std::tuple<std::size_t, bool, std::size_t, bool, bool, std::size_t, uid_t>
        rank(std::size_t level) const;
    };
    /// Every user that holds, wants or wanted some of the pool, and the share: the
    /// largest level at which their entitlements and a share for one more user fit the pool.
    struct Ledger {
        /// In the order they are served.
        std::vector<Demand> demands;
        /// What the users before each are owed: kept free of its requests. Of that, what is
        /// owed to users who may take the kept poll (see `fit`).
        std::vector<std::size_t> owedBefore;
        std::vector<std::size_t> owedBeforeMayTakeKept;
        /// Each user's place in `demands`, by user.
        std::vector<std::pair<uid_t, std::size_t>> places;
        std::size_t level = 0;
        /// The share of a user who comes next.
        std::size_t newcomers = 0;
        /// The user's place in `demands`; past the last for one that is not there.
        std::size_t placeOf(uid_t user) const;
        const Demand& at(std::size_t place) const;
    };
    /// The ledger as it stands, with `asking` asking `askedBytes` more (`unlimited`: as much
    /// as it may).
    Ledger ledger(const Account* asking, std::size_t askedBytes) const;
    /// Remembers what the user holds and waits for when that is its most of late.
    void noteDemand(uid_t user);
    /// Notes that the user has just held or waited for some of the pool.
    void noteActive(uid_t user);
    /// The account's user's connections that hold some of the pool or wait for it, the account
    /// counted among them.
    std::size_t connectionsSharing(const Account& account) const;
    enum class Fit { fits, connectionFull, userFull, poolFull, headroomKept };
    /// Whether `bytes` more fit the account at its user's `place` in the ledger.
    Fit fit(const Account& account, std::size_t bytes, const Ledger& ledger, std::size_t place,
            bool inTurn = false) const;
    /// What a request for `least` to `most` bytes takes when its turn comes: as much as its
    /// user's share holds then, or one item (`least`) past it while its user holds nothing.
    /// It waits until all of that fits: a reply cut short because others hold room for a
    /// moment would leave its client further behind.
    std::size_t withinShare(const Account& account, std::size_t least, std::size_t most,
                            const Ledger& ledger, std::size_t place) const;
    /// Adds the request to its user's waiting ones, and withdraws it.
    void enqueue(const std::shared_ptr<Request>& request);
    void dequeue(const std::shared_ptr<Request>& request);
    /// What a request for `least` to `most` bytes of a connection holding `held` takes of the
    /// pool at least while its user holds none of it: its first item, and a share (never less
    /// than `Bounds::leastShare`) as far as `most` and the connection's bound go.
    std::size_t leastTakenAlone(std::size_t held, std::size_t least, std::size_t most) const;
    /// Whether room there is free could be enough for a waiting request: false only when no
    /// user that waits holds some of the pool (the ledger alone tells what such a user may
    /// take) and the free room is less than any of them takes.
    bool anyRequestMayFit() const;
    /// Counts what the account's waiting requests take at what it holds now.
    void refreshLeastTakes(const Account& account);
    void hold(Account& account, std::size_t bytes);
    /// `read`: the bytes were a reply its client read, not room given back.
    void release(Account& account, std::size_t bytes, bool read);
    /// Hands free room to the waiting requests in turn; returns the callbacks to run.
    std::vector<std::function<void()>> grant();
    static void run(std::vector<std::function<void()>> callbacks);

    const Bounds bounds;
    const std::function<Clock::time_point()> clock;
    mutable std::mutex mutex;
    std::size_t heldAll = 0;
    std::size_t pooled = 0;
    std::map<uid_t, std::size_t> pooledByUser;
    /// Per user, its connections that hold some of the pool.
    std::map<uid_t, std::size_t> poolHoldersByUser;
    std::map<uid_t, std::deque<std::shared_ptr<Request>>> waiting;
    /// What the waiting requests take of the pool at least, their `leastTaken`: a connection's
    /// request takes no less while it holds as much.
    std::multiset<std::size_t> leastTakes;
    /// Users that wait for room while they hold some of the pool.
    std::size_t waitersHolding = 0;
    std::size_t waitingForOthers = 0;
    uint64_t nextOrder = 0;
    struct Recent {
        std::size_t most = 0;
        Clock::time_point since;
        /// The latest time the user held or waited for some of the pool.
        Clock::time_point active;
        /// Since when it holds some of the pool, and whether its latest holding was prompt (or,
        /// since, it asked again soon after reading all).
        Clock::time_point holdingSince;
        bool prompt = false;
        /// Until when a holding that lasted longer than `promptHolding` marks the user as one
        /// that does not read at once (see `slowFor`).
        Clock::time_point slowUntil;
    };
    /// Whether the user reads what it is given at once: its latest holding of the pool was
    /// prompt or it asked again soon after reading all (see `askedAgainWithin`), none that
    /// lasted long ended within `slowFor` times as long, and it holds none long.
    bool readsAtOnce(uid_t user, const Recent& recent, Clock::time_point now) const;
    /// How long the account's oldest reply has been waiting for its client to read it, none
    /// when it has read all.
    std::optional<Clock::duration> unreadFor(const Account& account, Clock::time_point now) const;
    /// Whether another connection of the account's user holds or waits for room, or has a
    /// reply its client has not read.
    bool othersBusy(const Account& account, Clock::time_point now) const;
    /// Notes that the account's user reads at once when the account asks again soon after its
    /// client read all it was sent (see `askedAgainWithin`).
    void noteAskedAgain(const Account& account);
    /// Whether the user's remembered demand still counts.
    bool remembered(uid_t user, const Recent& recent, Clock::time_point now) const;
    std::map<uid_t, Recent> recentByUser;
    std::map<uid_t, std::size_t> openByUser;
    std::vector<std::weak_ptr<Account>> accounts;
    std::map<uid_t, std::vector<std::weak_ptr<Account>>> accountsByUser;
};

} // namespace profinet
