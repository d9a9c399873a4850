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

/// Places for work the service can do only so much of at once, shared between users in turn:
/// a place that frees goes to the waiting user who holds fewest, among equals to the one served
/// longest ago (then to the one waiting longest), and within one user to its oldest request. A
/// request that comes while others wait joins them; it never takes a place ahead of them.
///
/// Thread-safe: connections call it from their own strands.
class VantorelPlaces {
public:
    struct Bounds {
        /// Places one user (all connections of one uid) may hold, and all users together.
        std::size_t perUser;
        std::size_t total;
        /// The last places of the total, kept for users who hold fewer than `fewHeld`: when
        /// others keep all the rest busy, a user who asks for little still finds one free.
        std::size_t keptForFew = 0;
        std::size_t fewHeld = 0;
    };

    /// A request for a place.
    class Ticket {
    public:
        const uid_t user;

    private:
        friend class VantorelPlaces;
        Ticket(uid_t user, uint64_t order) : user(user), order(order) {}
        const uint64_t order;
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

private:
    struct User {
        std::size_t held = 0;
        std::deque<std::shared_ptr<Ticket>> waiting;
        /// When the user was last given a place, in grants; 0 for one not served yet (or not
        /// since it last held and wanted nothing), who goes first among equals.
        uint64_t lastServed = 0;
    };

    void release(uid_t user);
    /// True when `user` may take a free place now.
    bool mayTake(const User& user) const;
    /// Hands free places to the waiting requests in turn; returns the callbacks to run.
    std::vector<std::function<void()>> grant();
    /// Forgets a user who holds nothing and waits for nothing.
    void forgetIfIdle(std::map<uid_t, User>::iterator user);
    static void run(std::vector<std::function<void()>> callbacks);

    const Bounds bounds;
    mutable std::mutex mutex;
    std::map<uid_t, User> users;
    std::size_t heldInTotal = 0;
    std::size_t waitingInTotal = 0;
    uint64_t grants = 0;
    uint64_t requests = 0;
};

} // namespace profinet
