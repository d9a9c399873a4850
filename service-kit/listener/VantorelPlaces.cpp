#include "listener/VantorelPlaces.hpp"

#include <algorithm>

namespace profinet {

// Only kept parts need the tally: a ledger that keeps none, as the service's turns, needs no
// table as large as its bounds.
VantorelPlaces::VantorelPlaces(Bounds bounds)
    : bounds(bounds), tally(bounds.keepsParts ? std::min(bounds.perUser, bounds.total) : 0) {}

std::shared_ptr<VantorelPlaces::Ticket> VantorelPlaces::request(uid_t user,
                                                                std::function<void()> granted) {
    std::shared_ptr<Ticket> ticket;
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex);
        ticket = std::shared_ptr<Ticket>(new Ticket(user));
        const auto asking = users.try_emplace(user).first;
        unindex(asking);
        if (asking->second.waiting.empty()) {
            join(asking->second, std::max(asking->second.round, round));
        }
        asking->second.waiting.push_back(ticket);
        ++waitingInTotal;
        settle(asking);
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
    std::lock_guard lock(mutex);
    if (ticket->state == Ticket::State::granted) {
        // Claimed once: a second claim gets nothing.
        ticket->state = Ticket::State::withdrawn;
        return Held(*this, ticket->user);
    }
    if (ticket->state == Ticket::State::waiting) {
        ticket->state = Ticket::State::withdrawn;
        const auto user = users.find(ticket->user);
        unindex(user);
        // The requests that give up are mostly the oldest, at the front: a flood's waits
        // end together, and a scan of the whole queue for each made their ends quadratic.
        auto& waiting = user->second.waiting;
        waiting.erase(std::find(waiting.begin(), waiting.end(), ticket));
        --waitingInTotal;
        settle(user);
        // Nobody is owed a grant: a user who goes on sharing leaves every part as it was, and one
        // who stops held none, so it waited only while no place was free at all.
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
    const auto found = users.find(user);
    const bool counted = found != users.end() && found->second.shares();
    return partFor(sharing + (counted ? 0 : 1));
}

std::size_t VantorelPlaces::kept() const {
    std::lock_guard lock(mutex);
    return keptNow();
}

void VantorelPlaces::release(uid_t user) {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex);
        const auto found = users.find(user);
        unindex(found);
        --found->second.held;
        --heldInTotal;
        settle(found);
        callbacks = grant();
    }
    run(std::move(callbacks));
}

std::size_t VantorelPlaces::partFor(std::size_t sharers) const {
    // One more than share now where parts are kept: the part of the user who comes next is kept
    // as theirs are, so a user back from idle finds places free though all the others keep
    // theirs busy.
    const std::size_t among = sharers + (bounds.keepsParts ? 1 : 0);
    return std::min(bounds.perUser, bounds.total / std::max<std::size_t>(among, 1));
}

std::size_t VantorelPlaces::keptNow() const {
    if (!bounds.keepsParts) {
        return 0;
    }
    const std::size_t part = partFor(sharing);
    return tally.lacking(part) + part;
}

std::vector<std::function<void()>> VantorelPlaces::grant() {
    std::vector<std::function<void()>> callbacks;
    while (!fewestFirst.empty() && heldInTotal < bounds.total) {
        // Nobody starts or stops sharing while places are given, so the part stays; a user below
        // it takes one as the kept lose one, and only a user at or above it can leave the kept
        // short.
        uid_t next = std::get<3>(*fewestFirst.begin());
        if (!bounds.keepsParts || std::get<0>(*fewestFirst.begin()) >= partFor(sharing)) {
            if (bounds.total - heldInTotal <= keptNow()) {
                break;
            }
            next = std::get<3>(*inTurn.begin());
        }
        const auto found = users.find(next);
        unindex(found);
        User& user = found->second;
        auto ticket = std::move(user.waiting.front());
        user.waiting.pop_front();
        --waitingInTotal;
        ++user.held;
        ++heldInTotal;
        // A user held back in its round takes its place late: it neither moves the round back
        // nor keeps the turns it missed.
        const uint64_t served = std::max(round, user.round);
        join(user, served + 1);
        settle(found);
        if (served > round) {
            round = served;
            forgetRested();
        }
        ticket->state = Ticket::State::granted;
        callbacks.push_back(std::exchange(ticket->granted, nullptr));
    }
    return callbacks;
}

void VantorelPlaces::join(User& user, uint64_t next) {
    user.round = next;
    user.joined = ++joins;
}

void VantorelPlaces::unindex(Users::iterator found) {
    const User& user = found->second;
    if (user.shares()) {
        --sharing;
        tally.add(user.held, -1);
    } else {
        resting.erase({user.round, found->first});
    }
    if (!user.waiting.empty() && user.held < bounds.perUser) {
        fewestFirst.erase({user.held, user.round, user.joined, found->first});
        inTurn.erase({user.round, user.held, user.joined, found->first});
    }
}

void VantorelPlaces::settle(Users::iterator found) {
    const User& user = found->second;
    if (user.shares()) {
        ++sharing;
        tally.add(user.held, 1);
    } else if (user.round > round) {
        resting.emplace(user.round, found->first);
    } else {
        users.erase(found);
        return;
    }
    if (!user.waiting.empty() && user.held < bounds.perUser) {
        fewestFirst.emplace(user.held, user.round, user.joined, found->first);
        inTurn.emplace(user.round, user.held, user.joined, found->first);
    }
}

void VantorelPlaces::forgetRested() {
    while (!resting.empty() && resting.begin()->first <= round) {
        users.erase(resting.begin()->second);
        resting.erase(resting.begin());
    }
}

void VantorelPlaces::run(std::vector<std::function<void()>> callbacks) {
    for (auto& callback : callbacks) {
        if (callback) {
            callback();
        }
    }
}

// A Fenwick tree over the places held: both sums below a part in O(log) of the most one holds.
VantorelPlaces::HeldTally::HeldTally(std::size_t most) : users(most + 2), places(most + 2) {}

void VantorelPlaces::HeldTally::add(std::size_t held, int sign) {
    for (std::size_t index = held + 1; index < users.size(); index += index & (~index + 1)) {
        users[index] += static_cast<std::size_t>(sign);
        places[index] += static_cast<std::size_t>(sign) * held;
    }
}

std::size_t VantorelPlaces::HeldTally::lacking(std::size_t part) const {
    std::size_t below = 0;
    std::size_t holding = 0;
    for (std::size_t index = std::min(part, users.size() - 1); index > 0;
         index -= index & (~index + 1)) {
        below += users[index];
        holding += places[index];
    }
    return below * part - holding;
}

} // namespace profinet
