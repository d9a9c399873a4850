#include "listener/VantorelReplyRoom.hpp"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace profinet {

std::shared_ptr<VantorelReplyRoom::Account> VantorelReplyRoom::open(uid_t user,
                                                                    std::function<void()> drop) {
    auto account = std::make_shared<Account>(user);
    account->drop = std::move(drop);
    std::lock_guard lock(mutex);
    std::erase_if(accounts, [](const auto& weak) { return weak.expired(); });
    accounts.push_back(account);
    ++openByUser[user];
    return account;
}

VantorelReplyRoom::Ledger VantorelReplyRoom::ledger(const Account* asking,
                                                    std::size_t askedBytes) const {
    std::map<uid_t, Demand> byUser;
    for (const auto& [user, held] : pooledByUser) {
        byUser[user].held = held;
    }
    for (const auto& [user, queue] : waiting) {
        auto& demand = byUser[user];
        demand.waits = true;
        demand.order = queue.front()->order + 1;
        for (const auto& request : queue) {
            demand.asked += request->wantedExtra;
        }
        // The item its user's turn comes to: past those its own connection holds up.
        for (const auto& request : queue) {
            if (request->account->held + request->least <= bounds.perConnection) {
                demand.nextItem = request->leastExtra;
                break;
            }
        }
    }
    for (const auto& [user, recent] : recentByUser) {
        byUser[user].recently = recent.most;
    }
    if (asking != nullptr) {
        auto& demand = byUser[asking->user];
        if (askedBytes == unlimited) {
            demand.asked = unlimited;
        } else {
            const std::size_t extra = poolPart(asking->held + askedBytes) - poolPart(asking->held);
            demand.asked += extra;
            if (!waiting.contains(asking->user)) {
                demand.waits = true;
                demand.nextItem = extra;
                demand.order = unlimited;
            }
        }
    }

    Ledger result;
    result.demands.reserve(byUser.size());
    for (const auto& [user, demand] : byUser) {
        result.demands.push_back(demand);
        result.demands.back().user = user;
    }
    // Water-filling: the largest level at which every user's entitlement, and a whole level
    // for each of `more` users, fit the pool.
    const auto fill = [&](std::size_t more) {
        const auto needed = [&](std::size_t level) {
            std::size_t sum = level * more;
            for (const auto& demand : result.demands) {
                sum += demand.entitlement(level);
            }
            return sum;
        };
        std::size_t low = 0;
        std::size_t high = bounds.perUser;
        while (low < high) {
            const std::size_t middle = low + (high - low + 1) / 2;
            if (needed(middle) <= bounds.total) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        return low;
    };
    std::size_t low = fill(1);
    // Of the users who hold nothing and whose next item is larger than a share, the one
    // waiting longest is entitled to it: the others' shares make room for it as they read.
    Demand* oversize = nullptr;
    for (auto& demand : result.demands) {
        if (demand.held == 0 && demand.nextItem > low &&
            (oversize == nullptr || demand.order < oversize->order)) {
            oversize = &demand;
        }
    }
    if (oversize != nullptr) {
        oversize->item = oversize->nextItem;
        low = fill(1);
    }
    result.level = low;
    result.newcomers = fill(2);
    for (auto& demand : result.demands) {
        // A user whose turn comes to a request it cannot take (past its share, or past what
        // its own connection may hold) is owed nothing until it can: it holds back nobody.
        demand.stuck = demand.waits && (demand.nextItem == 0 ||
                                        (demand.held > 0 && demand.held + demand.nextItem > low));
    }
    std::sort(
        result.demands.begin(), result.demands.end(),
        [low](const Demand& one, const Demand& other) { return one.rank(low) < other.rank(low); });
    return result;
}

std::size_t VantorelReplyRoom::Demand::entitlement(std::size_t level) const {
    const std::size_t wanted = asked == unlimited ? unlimited : std::max(held + asked, recently);
    const std::size_t fair = std::min(wanted, level);
    return std::max(fair, item);
}

std::size_t VantorelReplyRoom::Demand::unmet(std::size_t level) const {
    if (stuck) {
        return 0;
    }
    const std::size_t entitled = entitlement(level);
    return entitled > held ? entitled - held : 0;
}

std::tuple<std::size_t, std::size_t, std::size_t, uid_t>
VantorelReplyRoom::Demand::rank(std::size_t level) const {
    return {held, unmet(level), order, user};
}

const VantorelReplyRoom::Demand& VantorelReplyRoom::Ledger::of(uid_t user) const {
    static const Demand none;
    const auto found = std::find_if(demands.begin(), demands.end(),
                                    [user](const Demand& demand) { return demand.user == user; });
    return found == demands.end() ? none : *found;
}

VantorelReplyRoom::Fit VantorelReplyRoom::fit(const Account& account, std::size_t bytes,
                                              const Ledger& ledger) const {
    if (account.held + bytes > bounds.perConnection) {
        return Fit::connectionFull;
    }
    const std::size_t extra = poolPart(account.held + bytes) - poolPart(account.held);
    if (extra == 0) {
        return Fit::fits;
    }
    // Strictly within the share, also for a request larger than what is left of it: a few
    // users' large replies, each granted while its user held a little less, would fill the
    // pool between them. A user who holds nothing may take one item past it, so that an event
    // larger than a share still reaches its client.
    const Demand& user = ledger.of(account.user);
    if (user.held > 0 && user.held + extra > ledger.level) {
        return Fit::userFull;
    }
    // Room granted cannot be taken back. So what the users served before it are owed stays
    // free, and a share for a user who comes next, which a user holding nothing is: each
    // newcomer would otherwise take what its share was while fewer users held room, and
    // those after it find the pool full until someone reads.
    std::size_t keptFree = user.held > 0 ? ledger.newcomers : 0;
    for (const auto& other : ledger.demands) {
        if (other.user == account.user) {
            break;
        }
        keptFree += other.unmet(ledger.level);
    }
    return pooled + extra + keptFree > bounds.total ? Fit::poolFull : Fit::fits;
}

std::size_t VantorelReplyRoom::withinShare(const Account& account, std::size_t least,
                                           std::size_t most, const Ledger& ledger) const {
    // Up to the share, or one item past it while the user holds nothing.
    const Demand& user = ledger.of(account.user);
    const std::size_t leastExtra = poolPart(account.held + least) - poolPart(account.held);
    const std::size_t extra = user.held == 0
                                  ? std::max(ledger.level, leastExtra)
                                  : (ledger.level > user.held ? ledger.level - user.held : 0);
    const std::size_t outside =
        bounds.ownAllowance > account.held ? bounds.ownAllowance - account.held : 0;
    const std::size_t connection =
        bounds.perConnection > account.held ? bounds.perConnection - account.held : 0;
    return std::max(least, std::min({most, outside + extra, connection}));
}

std::size_t VantorelReplyRoom::connectionsSharing(const Account& account) const {
    const auto holders = poolHoldersByUser.find(account.user);
    std::size_t connections = holders == poolHoldersByUser.end() ? 0 : holders->second;
    std::set<const Account*> waitersHoldingNone;
    if (const auto queue = waiting.find(account.user); queue != waiting.end()) {
        for (const auto& request : queue->second) {
            if (poolPart(request->account->held) == 0) {
                waitersHoldingNone.insert(request->account.get());
            }
        }
    }
    connections += waitersHoldingNone.size();
    const bool counted = poolPart(account.held) > 0 || waitersHoldingNone.contains(&account);
    return connections + (counted ? 0 : 1);
}

void VantorelReplyRoom::hold(Account& account, std::size_t bytes) {
    const std::size_t extra = poolPart(account.held + bytes) - poolPart(account.held);
    if (extra > 0 && poolPart(account.held) == 0) {
        ++poolHoldersByUser[account.user];
    }
    account.held += bytes;
    heldAll += bytes;
    pooled += extra;
    if (extra > 0) {
        pooledByUser[account.user] += extra;
        noteDemand(account.user);
    }
}

void VantorelReplyRoom::noteDemand(uid_t user) {
    std::size_t current = 0;
    if (const auto held = pooledByUser.find(user); held != pooledByUser.end()) {
        current += held->second;
    }
    if (const auto queue = waiting.find(user); queue != waiting.end()) {
        for (const auto& request : queue->second) {
            current += request->wantedExtra;
        }
    }
    const auto now = clock();
    auto& recent = recentByUser[user];
    if (current >= recent.most || now - recent.since > demandRemembered) {
        recent = Recent{current, now};
    }
}

void VantorelReplyRoom::release(Account& account, std::size_t bytes) {
    bytes = std::min(bytes, account.held);
    const std::size_t freed = poolPart(account.held) - poolPart(account.held - bytes);
    account.held -= bytes;
    heldAll -= bytes;
    pooled -= freed;
    if (freed > 0) {
        auto user = pooledByUser.find(account.user);
        user->second -= freed;
        if (user->second == 0) {
            pooledByUser.erase(user);
        }
        if (poolPart(account.held) == 0) {
            auto holders = poolHoldersByUser.find(account.user);
            if (--holders->second == 0) {
                poolHoldersByUser.erase(holders);
            }
        }
    }
}

bool VantorelReplyRoom::take(const std::shared_ptr<Account>& account, std::size_t bytes) {
    std::lock_guard lock(mutex);
    if (account->closed) {
        return false;
    }
    // Within one user, room of the pool goes to the requests that came first.
    const bool needsPool = poolPart(account->held + bytes) > poolPart(account->held);
    if (needsPool && waiting.contains(account->user)) {
        return false;
    }
    if (fit(*account, bytes, ledger(account.get(), bytes)) != Fit::fits) {
        return false;
    }
    hold(*account, bytes);
    return true;
}

std::shared_ptr<VantorelReplyRoom::Request>
VantorelReplyRoom::request(const std::shared_ptr<Account>& account, std::size_t least,
                           std::size_t most, std::size_t wanted, std::function<void()> granted) {
    most = std::max(least, most);
    wanted = std::max(most, wanted);
    std::vector<std::function<void()>> callbacks;
    std::shared_ptr<Request> request;
    {
        std::lock_guard lock(mutex);
        const auto extraOf = [&](std::size_t bytes) {
            return poolPart(account->held + bytes) - poolPart(account->held);
        };
        request =
            std::shared_ptr<Request>(new Request(account, least, most, extraOf(least),
                                                 extraOf(wanted), nextOrder++, std::move(granted)));
        if (account->closed) {
            request->state = Request::State::cancelled;
            callbacks.push_back(request->granted);
        } else {
            waiting[account->user].push_back(request);
            noteDemand(account->user);
            callbacks = grant();
        }
    }
    run(std::move(callbacks));
    return request;
}

bool VantorelReplyRoom::isDone(const std::shared_ptr<Request>& request) const {
    std::lock_guard lock(mutex);
    return request->state != Request::State::waiting;
}

std::size_t VantorelReplyRoom::claim(const std::shared_ptr<Request>& request) {
    std::vector<std::function<void()>> callbacks;
    std::size_t granted = 0;
    {
        std::lock_guard lock(mutex);
        granted = request->state == Request::State::granted ? request->taken : 0;
        if (request->state == Request::State::waiting) {
            request->state = Request::State::cancelled;
            auto queue = waiting.find(request->account->user);
            std::erase(queue->second, request);
            if (queue->second.empty()) {
                waiting.erase(queue);
            }
            // What it was entitled to may have kept others waiting.
            callbacks = grant();
        }
    }
    run(std::move(callbacks));
    return granted;
}

std::size_t VantorelReplyRoom::takeUpTo(const std::shared_ptr<Account>& account, std::size_t item,
                                        std::size_t bytes) {
    std::lock_guard lock(mutex);
    if (account->closed) {
        return 0;
    }
    // The largest amount that fits beside the others' entitlements with the whole request
    // counted: what fits then is monotonic in the amount. A user holding nothing takes its one
    // item past the share.
    const Ledger all = ledger(account.get(), bytes);
    std::size_t low = 0;
    std::size_t high = withinShare(*account, item, bytes, all);
    while (low < high) {
        const std::size_t middle = low + (high - low + 1) / 2;
        if (fit(*account, middle, all) == Fit::fits) {
            low = middle;
        } else {
            high = middle - 1;
        }
    }
    hold(*account, low);
    return low;
}

std::size_t VantorelReplyRoom::fairPart(const std::shared_ptr<Account>& account) const {
    std::lock_guard lock(mutex);
    return std::min(bounds.perConnection,
                    bounds.ownAllowance +
                        ledger(account.get(), unlimited).level / connectionsSharing(*account));
}

void VantorelReplyRoom::exchange(const std::shared_ptr<Account>& account, std::size_t from,
                                 std::size_t to) {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex);
        if (account->closed || from == to) {
            return;
        }
        if (to > from) {
            hold(*account, to - from);
            return;
        }
        release(*account, from - to);
        if (!waiting.empty()) {
            callbacks = grant();
        }
    }
    run(std::move(callbacks));
}

void VantorelReplyRoom::noteOldestUnread(const std::shared_ptr<Account>& account,
                                         std::optional<Clock::time_point> since) {
    std::lock_guard lock(mutex);
    account->oldestUnread = since;
}

void VantorelReplyRoom::close(const std::shared_ptr<Account>& account) {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex);
        if (account->closed) {
            return;
        }
        if (auto queue = waiting.find(account->user); queue != waiting.end()) {
            std::erase_if(queue->second, [&](const std::shared_ptr<Request>& request) {
                if (request->account != account) {
                    return false;
                }
                request->state = Request::State::cancelled;
                callbacks.push_back(request->granted);
                return true;
            });
            if (queue->second.empty()) {
                waiting.erase(queue);
            }
        }
        release(*account, account->held);
        account->closed = true;
        account->oldestUnread.reset();
        if (auto open = openByUser.find(account->user); --open->second == 0) {
            // A user who has left comes back as a newcomer.
            openByUser.erase(open);
            recentByUser.erase(account->user);
        }
        auto granted = grant();
        callbacks.insert(callbacks.end(), granted.begin(), granted.end());
    }
    run(std::move(callbacks));
}

std::vector<std::function<void()>> VantorelReplyRoom::grant() {
    std::vector<std::function<void()>> callbacks;
    for (bool progressed = true; progressed;) {
        progressed = false;
        // Users in turn, the one holding least of the pool first, then the one owed least, then
        // the one waiting longest; each user's requests in the order they came, past those only
        // their own connection's unread replies hold up. A request that does not fit holds back
        // only its own user's later ones; what its user is owed stays free of those after it.
        const Ledger all = ledger(nullptr, 0);
        for (const auto& demand : all.demands) {
            const auto found = waiting.find(demand.user);
            if (found == waiting.end()) {
                continue;
            }
            const uid_t user = demand.user;
            auto& queue = found->second;
            for (auto position = queue.begin(); position != queue.end(); ++position) {
                const auto& request = *position;
                auto& account = *request->account;
                const std::size_t bytes = withinShare(account, request->least, request->most, all);
                const Fit verdict = fit(account, bytes, all);
                if (verdict == Fit::connectionFull) {
                    continue;
                }
                if (verdict == Fit::fits) {
                    const auto granted = *position;
                    queue.erase(position);
                    granted->taken = bytes;
                    hold(account, bytes);
                    granted->state = Request::State::granted;
                    callbacks.push_back(granted->granted);
                    progressed = true;
                }
                break;
            }
            if (queue.empty()) {
                waiting.erase(user);
            }
            if (progressed) {
                break;
            }
        }
    }
    waitingForOthers = 0;
    for (const auto& [user, queue] : waiting) {
        for (const auto& request : queue) {
            waitingForOthers += request->account->held + request->least <= bounds.perConnection;
        }
    }
    return callbacks;
}

void VantorelReplyRoom::run(std::vector<std::function<void()>> callbacks) {
    for (auto& callback : callbacks) {
        if (callback) {
            callback();
        }
    }
}

bool VantorelReplyRoom::dropStalestHolder(Clock::duration staleAfter) {
    std::function<void()> drop;
    {
        std::lock_guard lock(mutex);
        if (waitingForOthers == 0) {
            return false;
        }
        const auto now = clock();
        std::shared_ptr<Account> largest;
        for (const auto& weak : accounts) {
            auto account = weak.lock();
            if (!account || account->closed || !account->oldestUnread ||
                now - *account->oldestUnread < staleAfter) {
                continue;
            }
            if (!largest || account->held > largest->held) {
                largest = account;
            }
        }
        if (!largest) {
            return false;
        }
        drop = largest->drop;
        // Dropped once: its connection closes on its own strand.
        largest->oldestUnread.reset();
    }
    if (drop) {
        drop();
    }
    return true;
}

bool VantorelReplyRoom::anyoneWaits() const {
    std::lock_guard lock(mutex);
    return waitingForOthers > 0;
}

std::size_t VantorelReplyRoom::heldInTotal() const {
    std::lock_guard lock(mutex);
    return heldAll;
}

} // namespace profinet
