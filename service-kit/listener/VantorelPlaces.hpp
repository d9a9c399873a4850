#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace profinet {

/// Places for work the service can do only so much of at once, shared between users.
///
/// With `Bounds::keepsParts`, each user has an equal part of the places: the total parted among
/// the users who hold or wait for one and one more, the user who comes next (a user back from
/// idle is that one), no more than one user may hold. What the users below their part lack of it,
/// and the part of the one who comes next, are kept. The promise:
///
///   Places that free, and kept ones, go first to users below their equal part; users at or
///   above it never take the last ones kept that way.
///
/// So a user below its part that asks finds a place free at once. That holds while users come one
/// at a time: each one that comes takes the part kept for it, and the next part is kept again
/// from the places that free before anyone at its part takes one. When several come before a
/// place frees, or parts grow as users leave (by a rounding each), those below their part are
/// owed more than is free; they take the places that free first, the user holding fewest first.
///
/// Users at or above their part (all users, without `keepsParts`) share the places past the kept
/// ones in rounds, as in start-time fair queuing: each waiting user takes one place a round. A
/// user that is given a place joins the next round. A user that starts waiting joins the round
/// being served, or the next one when it had its place in this one already, however briefly it
/// went idle between: coming and going never earns a second turn. Within a round, a place goes to
/// the user holding fewest, among equals to the one that joined the round first (so a user back
/// from idle waits behind those already waiting), and within one user to its oldest request.
///
/// Every step costs a few looks into ordered sets, O(log n) in the users: the service asks for
/// hundreds of places a second among hundreds of users.
///
/// Thread-safe: connections call it from their own strands.
class VantorelPlaces {
public:
    struct Bounds {
        /// Places one user (all connections of one uid) may hold, and all users together.
        std::size_t perUser;
        std::size_t total;
        /// Keeps what users below their equal part lack of it, and the part of the user who
        /// comes next. Without it the places go in rounds alone and a user alone takes them all,
        /// as turns on a thread should.
        bool keepsParts = false;
    };

    /// A request for a place.
    class Ticket {
    public:
        const uid_t user;

    private:
        friend class VantorelPlaces;
        explicit Ticket(uid_t user) : user(user) {}
        std::function<void()> granted;
        enum class State { waiting, granted, withdrawn } state = State::waiting;
    };

    /// A place taken; given back when it goes.
    class Held {
    public:
        Held() = default;
        Held(VantorelPlaces& places, uid_t user) : places(&places), user(user) {}
        Held(Held&& other) noexcept
            : places(std::exchange(other.places, nullptr)), user(other.user) {}
        Held& operator=(Held&& other) noexcept {
            if (this != &other) {
                reset();
                places = std::exchange(other.places, nullptr);
                user = other.user;
            }
            return *this;
        }
        ~Held() { reset(); }
        explicit operator bool() const { return places != nullptr; }
        void reset() {
            if (auto* holder = std::exchange(places, nullptr)) {
                holder->release(user);
            }
        }

    private:
        VantorelPlaces* places = nullptr;
        uid_t user = 0;
    };

    explicit VantorelPlaces(Bounds bounds);

    /// Asks for a place for `user`. It is granted at once when the turn allows it (see
    /// `isGranted`); otherwise `granted` runs once it is, with no lock held, on the thread that
    /// freed the place.
    std::shared_ptr<Ticket> request(uid_t user, std::function<void()> granted);

    /// True once the ticket holds a place.
    bool isGranted(const std::shared_ptr<Ticket>& ticket) const;

    /// Ends a request: the place it was granted, or nothing when it is withdrawn unserved.
    Held claim(const std::shared_ptr<Ticket>& ticket);

    /// Places `user` holds, and all users.
    std::size_t heldBy(uid_t user) const;
    std::size_t held() const;

    /// The equal part of `user`: the total parted among the users who hold or wait for one,
    /// `user` counted among them, and one more where parts are kept, no more than one user may
    /// hold. Below it, where parts are kept, a place free is free to `user`.
    std::size_t equalPart(uid_t user) const;

    /// The places kept for users below their equal part and for the user who comes next, which no
    /// user at or above its part takes.
    std::size_t kept() const;

private:
    struct User {
        std::size_t held = 0;
        std::deque<std::shared_ptr<Ticket>> waiting;
        /// The round of the user's next place, and when it joined that round.
        uint64_t round = 0;
        uint64_t joined = 0;

        /// Holding or waiting: counted among those the places are parted between.
        bool shares() const { return held > 0 || !waiting.empty(); }
    };
    using Users = std::map<uid_t, User>;

    /// The users who share, counted by the places they hold, so that what those below a part lack
    /// of it is two prefix sums whatever the part.
    class HeldTally {
    public:
        explicit HeldTally(std::size_t most);
        void add(std::size_t held, int sign);
        /// What the users holding fewer than `part` lack of it.
        std::size_t lacking(std::size_t part) const;

    private:
        std::vector<std::size_t> users;
        std::vector<std::size_t> places;
    };

    void release(uid_t user);
    std::size_t partFor(std::size_t sharing) const;
    std::size_t keptNow() const;
    /// Hands free places to the waiting requests in turn; returns the callbacks to run.
    std::vector<std::function<void()>> grant();
    /// Puts `user` into round `next`, behind those that joined it before.
    void join(User& user, uint64_t next);
    /// Every change of a user goes between these two, which take it out of the indexes and put it
    /// back as its new state has it; `settle` also forgets a user nothing need be kept about.
    void unindex(Users::iterator user);
    void settle(Users::iterator user);
    /// Forgets the users who rest since a round the one being served has passed: asking again, they
    /// would join it, as would a user never seen.
    void forgetRested();
    static void run(std::vector<std::function<void()>> callbacks);

    const Bounds bounds;
    mutable std::mutex mutex;
    Users users;
    /// The waiting users who may hold one more, the one holding fewest first, and in turn.
    std::set<std::tuple<std::size_t, uint64_t, uint64_t, uid_t>> fewestFirst;
    std::set<std::tuple<uint64_t, std::size_t, uint64_t, uid_t>> inTurn;
    /// Users neither holding nor waiting who had their place in a round not yet served; they are
    /// kept to join the next one, by that round.
    std::set<std::pair<uint64_t, uid_t>> resting;
    HeldTally tally;
    std::size_t sharing = 0;
    std::size_t heldInTotal = 0;
    std::size_t waitingInTotal = 0;
    /// The round of the last place given.
    uint64_t round = 0;
    uint64_t joins = 0;
};

} // namespace profinet
