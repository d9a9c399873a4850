#include "listener/VantorelPlaces.hpp"

#include <algorithm>
#include <tuple>

namespace profinet {

std::shared_ptr<VantorelPlaces::Ticket> VantorelPlaces::request(uid_t user,
                                                                std::function<void()> granted) {
    std::shared_ptr<Ticket> ticket;
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex);
        ticket = std::shared_ptr<Ticket>(new Ticket(user));
        User& asking = users[user];
        if (asking.waiting.empty()) {
            join(asking, std::max(asking.round, round));
        }
        asking.waiting.push_back(ticket);
        ++waitingInTotal;
        callbacks = grant();
        // Granted at once, the caller sees it in `isGranted`; otherwise it is told later.
        if (ticket->state == Ticket::State::waiting) {
            ticket->granted = std::move(granted);
        }
    }
    run(std::move(callbacks));
    return ticket;
}

bool VantorelPlaces::isGranted(const std::shared_ptr<Ticket>& ticket) const {
    std::lock_guard lock(mutex);
    return ticket->state == Ticket::State::granted;
}

VantorelPlaces::Held VantorelPlaces::claim(const std::shared_ptr<Ticket>& ticket) {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex);
        if (ticket->state == Ticket::State::granted) {
            // Claimed once: a second claim gets nothing.
            ticket->state = Ticket::State::withdrawn;
            return Held(*this, ticket->user);
        }
        if (ticket->state == Ticket::State::waiting) {
            ticket->state = Ticket::State::withdrawn;
            auto user = users.find(ticket->user);
            // The requests that give up are mostly the oldest, at the front: a flood's waits
            // end together, and a scan of the whole queue for each made their ends quadratic.
            auto& waiting = user->second.waiting;
            waiting.erase(std::find(waiting.begin(), waiting.end(), ticket));
            --waitingInTotal;
            forgetIfIdle(user);
        }
    }
    return Held();
}

std::size_t VantorelPlaces::heldBy(uid_t user) const {
    std::lock_guard lock(mutex);
    const auto found = users.find(user);
    return found == users.end() ? 0 : found->second.held;
}

std::size_t VantorelPlaces::held() const {
    std::lock_guard lock(mutex);
    return heldInTotal;
}

std::size_t VantorelPlaces::equalPart(uid_t user) const {
    std::lock_guard lock(mutex);
    // Few users hold or wait at a time (one entry per uid), so a look over all of them is cheap.
    const auto sharing = static_cast<std::size_t>(std::count_if(
        users.begin(), users.end(), [user](const auto& entry) {
            const User& other = entry.second;
            return entry.first != user && (other.held > 0 || !other.waiting.empty());
        }));
    return openPlaces() / (sharing + 1);
}

void VantorelPlaces::release(uid_t user) {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex);
        auto found = users.find(user);
        --found->second.held;
        --heldInTotal;
        forgetIfIdle(found);
        callbacks = grant();
    }
    run(std::move(callbacks));
}

std::vector<std::function<void()>> VantorelPlaces::grant() {
    std::vector<std::function<void()>> callbacks;
    while (waitingInTotal > 0 && heldInTotal < bounds.total) {
        // A kept place goes to the user running fewest before any round: a user back from idle
        // with one command must not wait behind hundreds who each run a few, one place a round.
        const bool kept = heldInTotal >= openPlaces();
        const auto rank = [kept](const User& waiting) {
            return std::tuple(kept ? waiting.held : 0, waiting.round, waiting.held, waiting.joined);
        };
        // Few users wait at a time (one entry per uid), so a look over all of them is cheap.
        auto next = users.end();
        for (auto user = users.begin(); user != users.end(); ++user) {
            const User& candidate = user->second;
            if (candidate.waiting.empty() || !mayTake(candidate)) {
                continue;
            }
            if (next == users.end() || rank(candidate) < rank(next->second)) {
                next = user;
            }
        }
        if (next == users.end()) {
            break;
        }
        User& user = next->second;
        auto ticket = std::move(user.waiting.front());
        user.waiting.pop_front();
        --waitingInTotal;
        ++user.held;
        ++heldInTotal;
        // A user the bounds held back in its round takes its place late: it neither moves the
        // round back nor keeps the turns it missed.
        const uint64_t served = std::max(round, user.round);
        join(user, served + 1);
        if (served > round) {
            round = served;
            // Idle users who had their place in the round before would join this one when they
            // ask again, as would a user never seen: they need not be kept.
            std::erase_if(users, [this](const auto& entry) { return isIdle(entry.second); });
        }
        ticket->state = Ticket::State::granted;
        callbacks.push_back(std::exchange(ticket->granted, nullptr));
    }
    return callbacks;
}

bool VantorelPlaces::mayTake(const User& user) const {
    if (user.held >= bounds.perUser) {
        return false;
    }
    if (heldInTotal < openPlaces()) {
        return true;
    }
    if (user.held >= bounds.fewHeld) {
        return false;
    }
    // The kept places are kept in steps: a user holding one fewer may fill one step more, so
    // that many users each holding a few less than `fewHeld` leave a step free for one who holds
    // none, and it need not wait for a place to free.
    const std::size_t kept = bounds.total - openPlaces();
    const std::size_t reach =
        (kept * (bounds.fewHeld - user.held) + bounds.fewHeld - 1) / bounds.fewHeld;
    return heldInTotal < openPlaces() + reach;
}

std::size_t VantorelPlaces::openPlaces() const {
    return bounds.total - std::min(bounds.keptForFew, bounds.total);
}

void VantorelPlaces::join(User& user, uint64_t next) {
    user.round = next;
    user.joined = ++joins;
}

bool VantorelPlaces::isIdle(const User& user) const {
    return user.held == 0 && user.waiting.empty() && user.round <= round;
}

void VantorelPlaces::forgetIfIdle(std::map<uid_t, User>::iterator user) {
    if (isIdle(user->second)) {
        users.erase(user);
    }
}

void VantorelPlaces::run(std::vector<std::function<void()>> callbacks) {
    for (auto& callback : callbacks) {
        if (callback) {
            callback();
        }
    }
}

} // namespace profinet
