#include "listener/VantorelReplyRoom.hpp"

#include <algorithm>
#include <set>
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
    return account;
}

VantorelReplyRoom::Shares VantorelReplyRoom::shares(uid_t user) const {
    std::size_t users = pooledByUser.size();
    for (const auto& [waiter, queue] : waiting) {
        users += !pooledByUser.contains(waiter);
    }
    users += !pooledByUser.contains(user) && !waiting.contains(user);
    const std::size_t share = bounds.total / (users + 1);
    return Shares{std::min(share, bounds.perUser), share};
}

VantorelReplyRoom::Fit VantorelReplyRoom::fit(const Account& account, std::size_t bytes) const {
    if (account.held + bytes > bounds.perConnection) {
        return Fit::connectionFull;
    }
    const std::size_t extra = poolPart(account.held + bytes) - poolPart(account.held);
    if (extra == 0) {
        return Fit::fits;
    }
    // Strictly within the share, also for a request larger than what is left of it: a few
    // users' large replies, each granted while its user held a little less, would fill the
    // pool between them.
    const auto [ofUser, keptFree] = shares(account.user);
    const auto user = pooledByUser.find(account.user);
    const std::size_t held = user == pooledByUser.end() ? 0 : user->second;
    if (held + extra > ofUser) {
        return Fit::userFull;
    }
    // What stays free is for a user who holds nothing of the pool yet: also while the users
    // before it still hold what they took when they were fewer.
    return pooled + extra + (held > 0 ? keptFree : 0) > bounds.total ? Fit::poolFull : Fit::fits;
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
    if (account->closed || fit(*account, bytes) != Fit::fits) {
        return false;
    }
    // Within its allowance a connection passes over nobody; room of the pool goes to those
    // who wait first.
    const bool needsPool = poolPart(account->held + bytes) > poolPart(account->held);
    if (needsPool && waitingForOthers > 0) {
        return false;
    }
    hold(*account, bytes);
    return true;
}

std::shared_ptr<VantorelReplyRoom::Request>
VantorelReplyRoom::request(const std::shared_ptr<Account>& account, std::size_t bytes,
                           std::function<void()> granted) {
    std::vector<std::function<void()>> callbacks;
    std::shared_ptr<Request> request;
    {
        std::lock_guard lock(mutex);
        request =
            std::shared_ptr<Request>(new Request(account, bytes, nextOrder++, std::move(granted)));
        if (account->closed) {
            request->state = Request::State::cancelled;
            callbacks.push_back(request->granted);
        } else {
            waiting[account->user].push_back(request);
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

bool VantorelReplyRoom::claim(const std::shared_ptr<Request>& request) {
    std::vector<std::function<void()>> callbacks;
    bool granted = false;
    {
        std::lock_guard lock(mutex);
        granted = request->state == Request::State::granted;
        if (request->state == Request::State::waiting) {
            request->state = Request::State::cancelled;
            auto queue = waiting.find(request->account->user);
            std::erase(queue->second, request);
            if (queue->second.empty()) {
                waiting.erase(queue);
            }
            // A request that blocked the pool's turn may have kept others waiting.
            callbacks = grant();
        }
    }
    run(std::move(callbacks));
    return granted;
}

std::size_t VantorelReplyRoom::takeUpTo(const std::shared_ptr<Account>& account,
                                        std::size_t bytes) {
    std::lock_guard lock(mutex);
    if (account->closed) {
        return 0;
    }
    // The largest amount that fits: what fits is monotonic in the amount.
    std::size_t low = 0;
    std::size_t high = bytes;
    while (low < high) {
        const std::size_t middle = low + (high - low + 1) / 2;
        if (fit(*account, middle) == Fit::fits) {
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
    return std::min(bounds.perConnection, bounds.ownAllowance + shares(account->user).ofUser /
                                                                    connectionsSharing(*account));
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
        auto granted = grant();
        callbacks.insert(callbacks.end(), granted.begin(), granted.end());
    }
    run(std::move(callbacks));
}

std::vector<std::function<void()>> VantorelReplyRoom::grant() {
    std::vector<std::function<void()>> callbacks;
    for (bool progressed = true; progressed;) {
        progressed = false;
        // Users in turn, the one holding least of the pool first; each user's requests in the
        // order they came, past those only their own connection's unread replies hold up.
        std::vector<std::pair<std::size_t, uid_t>> users;
        for (const auto& [user, queue] : waiting) {
            const auto pooledOfUser = pooledByUser.find(user);
            users.emplace_back(pooledOfUser == pooledByUser.end() ? 0 : pooledOfUser->second, user);
        }
        std::sort(users.begin(), users.end());
        bool poolTaken = false;
        for (const auto& [pooledOfUser, user] : users) {
            auto& queue = waiting[user];
            for (auto position = queue.begin(); position != queue.end(); ++position) {
                const auto& request = *position;
                auto& account = *request->account;
                const Fit verdict = fit(account, request->bytes);
                if (verdict == Fit::connectionFull) {
                    continue;
                }
                const bool needsPool =
                    poolPart(account.held + request->bytes) > poolPart(account.held);
                if (verdict != Fit::fits || (needsPool && poolTaken)) {
                    // The pool's free room is kept for the first user it cannot serve yet.
                    poolTaken = poolTaken || verdict == Fit::poolFull;
                    break;
                }
                hold(account, request->bytes);
                request->state = Request::State::granted;
                callbacks.push_back(request->granted);
                queue.erase(position);
                progressed = true;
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
            waitingForOthers += fit(*request->account, request->bytes) != Fit::connectionFull;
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
        const auto now = Clock::now();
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
