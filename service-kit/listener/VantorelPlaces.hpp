#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace profinet {

/// Places for work the service can do only so much of at once, shared between users in rounds,
/// as in start-time fair queuing: each waiting user takes one place a round. A user that is given
/// a place joins the next round. A user that starts waiting joins the round being served, or the
/// next one when it had its place in this one already, however briefly it went idle between:
/// coming and going never earns a second turn. Within a round, a place that frees goes to the user
/// holding fewest, among equals to the one that joined the round first (so a user back from idle
/// waits behind those already waiting), and within one user to its oldest request; a kept place
/// (see `Bounds`) goes to the user holding fewest first, one back from idle included. Unless the
/// bounds hold it back, a user that starts waiting is served before anyone else has a second turn,
/// and one that goes on waiting once in every round. A request that comes while others wait joins
/// them; it never takes a place ahead of them.
///
/// Thread-safe: connections call it from their own strands.
class VantorelPlaces {
public:
    struct Bounds {
        /// Places one user (all connections of one uid) may hold, and all users together.
        std::size_t perUser;
        std::size_t total;
        /// The last places of the total, kept for users who hold fewer than `fewHeld`: when
        /// others keep all the rest busy, a user who asks for little still finds one free. They
        /// are kept in `fewHeld` steps, the last only for users holding none, the one before it
        /// also for those holding one, and so on; a place among them that frees goes to the
        /// waiting user holding fewest, ahead of the rounds.
        std::size_t keptForFew = 0;
        std::size_t fewHeld = 0;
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

    explicit VantorelPlaces(Bounds bounds) : bounds(bounds) {}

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

    /// The places anyone may take (all but those kept for users holding few), parted equally
    /// among the users who hold or wait for one, `user` counted among them.
    std::size_t equalPart(uid_t user) const;

private:
    struct User {
        std::size_t held = 0;
        std::deque<std::shared_ptr<Ticket>> waiting;
        /// The round of the user's next place, and when it joined that round.
        uint64_t round = 0;
        uint64_t joined = 0;
    };

    void release(uid_t user);
    /// True when `user` may take a free place now.
    bool mayTake(const User& user) const;
    /// The places anyone may take: all but those kept for users holding few.
    std::size_t openPlaces() const;
    /// Hands free places to the waiting requests in turn; returns the callbacks to run.
    std::vector<std::function<void()>> grant();
    /// Puts `user` into round `next`, behind those that joined it before.
    void join(User& user, uint64_t next);
    /// True for a user who holds nothing, waits for nothing, and would join the round being
    /// served when it asks again: nothing about it need be kept.
    bool isIdle(const User& user) const;
    void forgetIfIdle(std::map<uid_t, User>::iterator user);
    static void run(std::vector<std::function<void()>> callbacks);

    const Bounds bounds;
    mutable std::mutex mutex;
    std::map<uid_t, User> users;
    std::size_t heldInTotal = 0;
    std::size_t waitingInTotal = 0;
    /// The round of the last place given.
    uint64_t round = 0;
    uint64_t joins = 0;
};

} // namespace profinet
