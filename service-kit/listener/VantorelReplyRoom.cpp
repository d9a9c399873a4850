#include "listener/VantorelReplyRoom.hpp"

#include <sys/ioctl.h>

#include <linux/sockios.h>

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace profinet {

std::shared_ptr<VantorelReplyRoom::Account>
VantorelReplyRoom::open(uid_t user, std::function<void()> drop, int socket) {
    auto account = std::make_shared<Account>(user, socket);
    account->drop = std::move(drop);
    std::lock_guard lock(mutex);
    std::erase_if(accounts, [](const auto& weak) { return weak.expired(); });
    accounts.push_back(account);
    auto& ofUser = accountsByUser[user];
    std::erase_if(ofUser, [](const auto& weak) { return weak.expired(); });
    ofUser.push_back(account);
    ++openByUser[user];
    return account;
}

std::optional<VantorelReplyRoom::Clock::duration>
VantorelReplyRoom::unreadFor(const Account& account, Clock::time_point now) const {
    if (account.oldestUnread) {
        return now - *account.oldestUnread;
    }
    // Its queue is empty: what it last wrote may still wait in the socket. The socket stays
    // open while the account does, and the account closes under the lock held here.
    int unread = 0;
    if (account.socket >= 0 && account.lastWritten &&
        ::ioctl(account.socket, SIOCOUTQ, &unread) == 0 && unread > 0) {
        return now - *account.lastWritten;
    }
    return std::nullopt;
}

bool VantorelReplyRoom::othersBusy(const Account& account, Clock::time_point now) const {
    const auto found = accountsByUser.find(account.user);
    if (found == accountsByUser.end()) {
        return false;
    }
    return std::any_of(found->second.begin(), found->second.end(), [&](const auto& weak) {
        const auto other = weak.lock();
        return other && other.get() != &account && !other->closed &&
               (other->held > 0 || other->requestsWaiting > 0 ||
                unreadFor(*other, now).has_value());
    });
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
        demand.alone = queue.size() == 1 && clock() - queue.front()->since >= othersArrive;
        demand.order = queue.front()->order;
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
    const auto now = clock();
    for (const auto& [user, recent] : recentByUser) {
        if (remembered(user, recent, now)) {
            auto& demand = byUser[user];
            demand.recently = recent.most;
            demand.prompt = readsAtOnce(user, recent, now);
        }
    }
    if (asking != nullptr) {
        auto& demand = byUser[asking->user];
        if (askedBytes == unlimited) {
            demand.asked = unlimited;
        } else {
            const std::size_t extra = poolExtra(asking->held, askedBytes);
            demand.asked += extra;
            if (!waiting.contains(asking->user)) {
                demand.waits = true;
                demand.nextItem = extra;
                demand.order = unlimited - 1;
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
    // for each of `more` users, fit the pool; never below the floor. What the users want,
    // sorted and summed, makes each guess at the level a search rather than a pass.
    std::vector<std::size_t> wants;
    wants.reserve(result.demands.size());
    for (const auto& demand : result.demands) {
        wants.push_back(std::min(demand.wanted(), bounds.total + 1));
    }
    std::sort(wants.begin(), wants.end());
    std::vector<std::size_t> sums(wants.size() + 1, 0);
    for (std::size_t index = 0; index < wants.size(); ++index) {
        sums[index + 1] = sums[index] + wants[index];
    }
    const std::size_t floor = shareFloor();
    const Demand* oversize = nullptr;
    const auto fill = [&](std::size_t more) {
        const auto needed = [&](std::size_t level) {
            const auto below = static_cast<std::size_t>(
                std::lower_bound(wants.begin(), wants.end(), level) - wants.begin());
            std::size_t sum = sums[below] + level * (wants.size() - below + more);
            if (oversize != nullptr) {
                sum = sum - std::min(oversize->wanted(), level) + oversize->entitlement(level);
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
        return std::max(low, floor);
    };
    std::size_t low = fill(1);
    // Of the users who hold nothing and whose next item is larger than a share, the one
    // waiting longest is entitled to it: the others' shares make room for it as they read.
    Demand* largest = nullptr;
    for (auto& demand : result.demands) {
        if (demand.held == 0 && demand.nextItem && *demand.nextItem > low &&
            (largest == nullptr || demand.order < largest->order)) {
            largest = &demand;
        }
    }
    if (largest != nullptr) {
        largest->item = *largest->nextItem;
        oversize = largest;
        low = fill(1);
    }
    result.level = low;
    result.newcomers = fill(2);
    for (auto& demand : result.demands) {
        // A user whose turn comes to a request it cannot take (past its share, or past what
        // its own connection may hold) is owed nothing until it can: it holds back nobody.
        demand.stuck = demand.waits && (!demand.nextItem ||
                                        (demand.held > 0 && demand.held + *demand.nextItem > low));
    }
    std::sort(
        result.demands.begin(), result.demands.end(),
        [low](const Demand& one, const Demand& other) { return one.rank(low) < other.rank(low); });
    result.owedBefore.assign(result.demands.size() + 1, 0);
    result.owedBeforeMayTakeKept.assign(result.demands.size() + 1, 0);
    result.places.reserve(result.demands.size());
    for (std::size_t place = 0; place < result.demands.size(); ++place) {
        const auto& demand = result.demands[place];
        const std::size_t unmet = demand.unmet(low);
        result.owedBefore[place + 1] = result.owedBefore[place] + unmet;
        result.owedBeforeMayTakeKept[place + 1] =
            result.owedBeforeMayTakeKept[place] + (demand.prompt && demand.alone ? unmet : 0);
        result.places.emplace_back(result.demands[place].user, place);
    }
    std::sort(result.places.begin(), result.places.end());
    return result;
}

bool VantorelReplyRoom::readsAtOnce(uid_t user, const Recent& recent, Clock::time_point now) const {
    const bool holdingLong =
        pooledByUser.contains(user) && now - recent.holdingSince > promptHolding;
    return recent.prompt && now >= recent.slowUntil && !holdingLong;
}

void VantorelReplyRoom::noteAskedAgain(const Account& account) {
    // While the user holds some of the pool, how long it holds that tells.
    const auto now = clock();
    if (!account.lastWaitedSince || now - *account.lastWaitedSince > askedAgainWithin ||
        pooledByUser.contains(account.user)) {
        return;
    }
    // Every command asks for room: the socket is looked at only while the user does not yet
    // count as reading at once.
    const auto recent = recentByUser.find(account.user);
    if ((recent == recentByUser.end() || !recent->second.prompt) && !unreadFor(account, now)) {
        recentByUser[account.user].prompt = true;
    }
}

bool VantorelReplyRoom::remembered(uid_t user, const Recent& recent, Clock::time_point now) const {
    return now - recent.active <= demandRemembered || pooledByUser.contains(user) ||
           waiting.contains(user);
}

std::size_t VantorelReplyRoom::Demand::wanted() const {
    return asked == unlimited ? unlimited : std::max(held + asked, recently);
}

std::size_t VantorelReplyRoom::Demand::entitlement(std::size_t level) const {
    return std::max(std::min(wanted(), level), item);
}

std::size_t VantorelReplyRoom::Demand::unmet(std::size_t level) const {
    if (stuck) {
        return 0;
    }
    const std::size_t entitled = entitlement(level);
    return entitled > held ? entitled - held : 0;
}

std::tuple<std::size_t, bool, std::size_t, bool, bool, std::size_t, uid_t>
VantorelReplyRoom::Demand::rank(std::size_t level) const {
    return {held, !waits, unmet(level), !prompt, !alone, order, user};
}

std::size_t VantorelReplyRoom::Ledger::placeOf(uid_t user) const {
    const auto found =
        std::lower_bound(places.begin(), places.end(), std::pair<uid_t, std::size_t>{user, 0});
    return found != places.end() && found->first == user ? found->second : demands.size();
}

const VantorelReplyRoom::Demand& VantorelReplyRoom::Ledger::at(std::size_t place) const {
    static const Demand none;
    return place < demands.size() ? demands[place] : none;
}

VantorelReplyRoom::Fit VantorelReplyRoom::fit(const Account& account, std::size_t bytes,
                                              const Ledger& ledger, std::size_t place,
                                              bool inTurn) const {
    if (account.held + bytes > bounds.perConnection) {
        return Fit::connectionFull;
    }
    const std::size_t extra = poolExtra(account.held, bytes);
    if (extra == 0) {
        return Fit::fits;
    }
    // Strictly within the share, also for a request larger than what is left of it: a few
    // users' large replies, each granted while its user held a little less, would fill the
    // pool between them. A user who holds nothing may take one item past it, so that an event
    // larger than a share still reaches its client.
    const Demand& user = ledger.at(place);
    if (user.held > 0 && user.held + extra > ledger.level) {
        return Fit::userFull;
    }
    // Room granted cannot be taken back. So what the users served before it are owed stays
    // free, and a share for a user who comes next, which a user holding nothing is: each
    // newcomer would otherwise take what its share was while fewer users held room, and
    // those after it find the pool full until someone reads.
    const std::size_t before = std::min(place, ledger.demands.size());
    const std::size_t owed = ledger.owedBefore[before];
    if (user.held > 0) {
        return pooled + extra + owed + ledger.newcomers > bounds.total ? Fit::poolFull : Fit::fits;
    }
    // The last application poll of the pool is kept for a client that reads each reply at
    // once and asks from one connection at a time, as the application polls, and it is handed
    // out only in turn. Readers that take their replies just in time hold nothing between
    // their reads and then fill the pool again for seconds; they ask from several connections
    // at once and leave replies unread on the others.
    // A reply larger than the kept poll is not the application's: a reader within a second
    // that was granted 7 MB past its share took the kept poll with it, and held the pool full
    // until it read.
    const bool keepsHeadroom = !inTurn || extra > shareFloor() || !user.prompt || !user.alone ||
                               othersBusy(account, clock());
    // For a request the kept poll is for, users before it who may not take that poll are
    // owed no more than the room above it: counting all they are owed kept the application's
    // poll of 1 MB waiting its whole time beside two readers owed 1.3 MB, which they could
    // not take either.
    std::size_t owedHere = owed;
    if (!keepsHeadroom) {
        const std::size_t free = bounds.total - std::min(pooled, bounds.total);
        const std::size_t aboveKept = free > shareFloor() ? free - shareFloor() : 0;
        const std::size_t mayTakeKept = ledger.owedBeforeMayTakeKept[before];
        owedHere = mayTakeKept + std::min(owed - mayTakeKept, aboveKept);
    }
    if (pooled + extra + owedHere > bounds.total) {
        return Fit::poolFull;
    }
    return keepsHeadroom && pooled + extra + owed + shareFloor() > bounds.total ? Fit::headroomKept
                                                                                : Fit::fits;
}

std::size_t VantorelReplyRoom::withinShare(const Account& account, std::size_t least,
                                           std::size_t most, const Ledger& ledger,
                                           std::size_t place) const {
    // Up to the share, or one item past it while the user holds nothing.
    const Demand& user = ledger.at(place);
    const std::size_t leastExtra = poolExtra(account.held, least);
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
    const std::size_t extra = poolExtra(account.held, bytes);
    if (extra > 0 && poolPart(account.held) == 0) {
        ++poolHoldersByUser[account.user];
    }
    account.held += bytes;
    heldAll += bytes;
    pooled += extra;
    if (extra > 0) {
        auto& userPooled = pooledByUser[account.user];
        if (userPooled == 0) {
            recentByUser[account.user].holdingSince = clock();
            if (waiting.contains(account.user)) {
                ++waitersHolding;
            }
        }
        userPooled += extra;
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
        recent.most = current;
        recent.since = now;
    }
    recent.active = now;
}

void VantorelReplyRoom::noteActive(uid_t user) {
    // Its demand ages from the moment it holds and waits for none of the pool.
    if (auto recent = recentByUser.find(user); recent != recentByUser.end()) {
        recent->second.active = clock();
    }
}

void VantorelReplyRoom::release(Account& account, std::size_t bytes, bool read) {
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
            if (waiting.contains(account.user)) {
                --waitersHolding;
            }
            if (auto recent = recentByUser.find(account.user); recent != recentByUser.end()) {
                const auto now = clock();
                // A read holding is timed from when its reply waited for the client: the time
                // the service took to make and queue it says nothing of how the client reads.
                const auto since =
                    read && account.oldestUnread
                        ? std::max(*account.oldestUnread, recent->second.holdingSince)
                        : recent->second.holdingSince;
                const auto lasted = now - since;
                if (lasted > promptHolding) {
                    // Readers that take each reply just in time also have replies small enough
                    // to pass into their socket at once: those show no holding at all.
                    recent->second.prompt = false;
                    recent->second.slowUntil = now + slowFor * lasted;
                } else if (read) {
                    // Only a client that read shows that it reads at once: room given back
                    // when a poll's reply came out smaller than its room (no event fitted), or
                    // by a client that hung up, says nothing of how it reads.
                    recent->second.prompt = true;
                }
                recent->second.active = now;
            }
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
    if (account->held + bytes > bounds.perConnection) {
        return false;
    }
    noteAskedAgain(*account);
    // Within its own allowance it passes over nobody: most commands' replies, which need no
    // look at who else shares the pool.
    const bool needsPool = poolExtra(account->held, bytes) > 0;
    if (!needsPool) {
        hold(*account, bytes);
        return true;
    }
    // Within one user, room of the pool goes to the requests that came first.
    if (waiting.contains(account->user)) {
        return false;
    }
    const Ledger all = ledger(account.get(), bytes);
    if (fit(*account, bytes, all, all.placeOf(account->user)) != Fit::fits) {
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
        const auto extraOf = [&](std::size_t bytes) { return poolExtra(account->held, bytes); };
        request =
            std::shared_ptr<Request>(new Request(account, least, most, extraOf(least),
                                                 extraOf(wanted), nextOrder++, std::move(granted)));
        request->since = clock();
        if (account->closed) {
            request->state = Request::State::cancelled;
            callbacks.push_back(request->granted);
        } else {
            noteAskedAgain(*account);
            enqueue(request);
            noteDemand(account->user);
            callbacks = grant();
        }
    }
    run(std::move(callbacks));
    return request;
}

void VantorelReplyRoom::settle() {
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex);
        callbacks = grant();
    }
    run(std::move(callbacks));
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
            dequeue(request);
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
    const std::size_t place = all.placeOf(account->user);
    std::size_t low = 0;
    std::size_t high = withinShare(*account, item, bytes, all, place);
    while (low < high) {
        const std::size_t middle = low + (high - low + 1) / 2;
        if (fit(*account, middle, all, place) == Fit::fits) {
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
        release(*account, from - to, to == 0);
        if (account->requestsWaiting > 0) {
            // Its own requests' first items may now ask less of the pool, and those its
            // connection held up now wait for others.
            refreshLeastTakes(*account);
            callbacks = grant();
        } else if (anyRequestMayFit()) {
            callbacks = grant();
        }
    }
    run(std::move(callbacks));
}

void VantorelReplyRoom::noteOldestUnread(const std::shared_ptr<Account>& account,
                                         std::optional<Clock::time_point> since) {
    std::lock_guard lock(mutex);
    if (!since && account->oldestUnread) {
        account->lastWritten = clock();
        account->lastWaitedSince = account->oldestUnread;
    }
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
            std::vector<std::shared_ptr<Request>> withdrawn;
            for (const auto& request : queue->second) {
                if (request->account == account) {
                    withdrawn.push_back(request);
                }
            }
            for (const auto& request : withdrawn) {
                request->state = Request::State::cancelled;
                callbacks.push_back(request->granted);
                dequeue(request);
            }
        }
        release(*account, account->held, false);
        account->closed = true;
        account->oldestUnread.reset();
        if (auto open = openByUser.find(account->user); --open->second == 0) {
            // A user who has left comes back as a newcomer.
            openByUser.erase(open);
            recentByUser.erase(account->user);
            accountsByUser.erase(account->user);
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
        if (!anyRequestMayFit()) {
            break;
        }
        const Ledger all = ledger(nullptr, 0);
        for (std::size_t place = 0; place < all.demands.size() && !progressed; ++place) {
            const auto found = waiting.find(all.demands[place].user);
            if (found == waiting.end()) {
                continue;
            }
            for (const auto& request : found->second) {
                auto& account = *request->account;
                const std::size_t bytes =
                    withinShare(account, request->least, request->most, all, place);
                const Fit verdict = fit(account, bytes, all, place, true);
                // A request that waits for the kept poll holds back none of its user's others:
                // they may be what keeps it from being its user's only one.
                if (verdict == Fit::connectionFull || verdict == Fit::headroomKept) {
                    continue;
                }
                if (verdict == Fit::fits) {
                    const auto granted = request;
                    dequeue(granted);
                    granted->taken = bytes;
                    hold(account, bytes);
                    granted->state = Request::State::granted;
                    callbacks.push_back(granted->granted);
                    progressed = true;
                }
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

void VantorelReplyRoom::enqueue(const std::shared_ptr<Request>& request) {
    const uid_t user = request->account->user;
    auto& queue = waiting[user];
    if (queue.empty() && pooledByUser.contains(user)) {
        ++waitersHolding;
    }
    queue.push_back(request);
    ++request->account->requestsWaiting;
    request->leastTaken = leastTakenAlone(request->account->held, request->least, request->most);
    leastTakes.insert(request->leastTaken);
}

void VantorelReplyRoom::dequeue(const std::shared_ptr<Request>& request) {
    auto queue = waiting.find(request->account->user);
    std::erase(queue->second, request);
    if (queue->second.empty()) {
        waiting.erase(queue);
        if (pooledByUser.contains(request->account->user)) {
            --waitersHolding;
        }
        noteActive(request->account->user);
    }
    --request->account->requestsWaiting;
    leastTakes.erase(leastTakes.find(request->leastTaken));
}

void VantorelReplyRoom::refreshLeastTakes(const Account& account) {
    const auto queue = waiting.find(account.user);
    for (const auto& request : queue->second) {
        if (request->account.get() != &account) {
            continue;
        }
        leastTakes.erase(leastTakes.find(request->leastTaken));
        request->leastExtra = poolExtra(account.held, request->least);
        request->leastTaken = leastTakenAlone(account.held, request->least, request->most);
        leastTakes.insert(request->leastTaken);
    }
}

std::size_t VantorelReplyRoom::leastTakenAlone(std::size_t held, std::size_t least,
                                               std::size_t most) const {
    // Its turn come, a request of a user holding none takes its first item, or its share if
    // that is more, and the share is at least the floor (see `withinShare` and `ledger`); only
    // its own size and its connection's bound cut that short.
    const std::size_t firstItem = poolExtra(held, least);
    const std::size_t share = std::min(
        {poolExtra(held, most), shareFloor(), poolPart(bounds.perConnection) - poolPart(held)});
    return std::max(firstItem, share);
}

bool VantorelReplyRoom::anyRequestMayFit() const {
    // A user holding some of the pool may be owed none of it and still take a reply within its
    // connection's allowance: only the ledger tells. The others' requests take no less than
    // their `leastTaken`; what a connection holds of its own allowance only grows while it
    // waits, unless its replies are read, and then the room is handed out whatever is free.
    return waitersHolding > 0 ||
           (!leastTakes.empty() &&
            *leastTakes.begin() <= bounds.total - std::min(pooled, bounds.total));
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
    bool dropped = false;
    std::vector<std::function<void()>> callbacks;
    {
        std::lock_guard lock(mutex);
        // A demand that aged out since room was last handed out no longer holds anyone back,
        // though nobody read or asked meanwhile.
        callbacks = grant();
        const auto now = clock();
        std::shared_ptr<Account> largest;
        for (const auto& weak : accounts) {
            auto account = waitingForOthers > 0 ? weak.lock() : nullptr;
            if (!account || account->closed || !account->oldestUnread ||
                now - *account->oldestUnread < staleAfter) {
                continue;
            }
            if (!largest || account->held > largest->held) {
                largest = account;
            }
        }
        if (largest) {
            drop = largest->drop;
            dropped = true;
            // Dropped once: its connection closes on its own strand.
            largest->oldestUnread.reset();
        }
    }
    run(std::move(callbacks));
    if (drop) {
        drop();
    }
    return dropped;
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
