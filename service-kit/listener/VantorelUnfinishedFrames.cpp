#include "listener/VantorelUnfinishedFrames.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

namespace profinet {

std::shared_ptr<VantorelUnfinishedFrames::Holding>
VantorelUnfinishedFrames::open(uid_t user, std::function<void()> giveWay) {
    auto* holding = new Holding(user, std::move(giveWay));
    {
        std::lock_guard lock(mutex);
        users[user].holdings.insert(holding);
    }
    return std::shared_ptr<Holding>(holding, [this](Holding* gone) { forget(gone); });
}

void VantorelUnfinishedFrames::forget(Holding* holding) {
    {
        std::lock_guard lock(mutex);
        auto user = users.find(holding->user);
        count(user->second, *holding, 0);
        user->second.holdings.erase(holding);
        if (user->second.holdings.empty()) {
            users.erase(user);
        }
    }
    delete holding;
}

void VantorelUnfinishedFrames::count(User& user, Holding& holding, std::size_t bytes) {
    if (!holding.givingWay) {
        user.bytes = user.bytes - holding.bytes + bytes;
        total = total - holding.bytes + bytes;
        user.holding = user.holding - (holding.bytes > 0 ? 1 : 0) + (bytes > 0 ? 1 : 0);
    }
    holding.bytes = bytes;
}

VantorelUnfinishedFrames::Verdict
VantorelUnfinishedFrames::charge(const std::shared_ptr<Holding>& holding, std::size_t bytes,
                                 uint64_t received, bool whole) {
    std::vector<std::function<void()>> others;
    Verdict verdict = Verdict::kept;
    {
        std::lock_guard lock(mutex);
        User& user = users.at(holding->user);
        const std::size_t before = holding->bytes;
        if (before == 0 && bytes > 0) {
            holding->since = ++charges;
        }
        // A frame makes progress when it begins, when it ends and with each step it receives: a
        // trickle counts only once it has brought a whole step.
        if ((before == 0 && bytes > 0) || bytes < before ||
            received - holding->receivedAtProgress >= bounds.progress) {
            holding->progressed = ++charges;
            holding->receivedAtProgress = received;
        }
        holding->whole = whole;
        count(user, *holding, bytes);
        if (holding->givingWay) {
            return Verdict::gaveWay;
        }
        if (bytes <= before) {
            return Verdict::kept;
        }
        if (user.bytes > bounds.perUser) {
            return Verdict::overUserBound;
        }
        while (total > bounds.total) {
            Holding* next = nextToGiveWay();
            if (next == nullptr) {
                break;
            }
            User& owner = users.at(next->user);
            const std::size_t held = next->bytes;
            count(owner, *next, 0);
            next->bytes = held;
            next->givingWay = true;
            if (next == holding.get()) {
                verdict = Verdict::gaveWay;
            } else {
                others.push_back(next->giveWay);
            }
        }
    }
    for (auto& giveWay : others) {
        if (giveWay) {
            giveWay();
        }
    }
    return verdict;
}

VantorelUnfinishedFrames::Holding* VantorelUnfinishedFrames::newestOf(const User& user) {
    Holding* newest = nullptr;
    for (Holding* holding : user.holdings) {
        if (!holding->givingWay && holding->bytes > 0 &&
            (newest == nullptr || holding->since > newest->since)) {
            newest = holding;
        }
    }
    return newest;
}

VantorelUnfinishedFrames::Holding* VantorelUnfinishedFrames::nextToGiveWay() {
    std::size_t holdingUsers = 0;
    std::size_t severalFrames = 0;
    for (const auto& [uid, user] : users) {
        holdingUsers += user.bytes > 0 ? 1 : 0;
        severalFrames += user.holding > 1 ? 1 : 0;
    }
    if (holdingUsers == 0) {
        return nullptr;
    }
    const std::size_t share = bounds.total / holdingUsers;
    // What one document holds beyond its user's share comes out of the shares of the users with
    // several frames, rounded up: with all of those within what is left, the total fits.
    std::size_t loneExcess = 0;
    for (const auto& [uid, user] : users) {
        if (user.holding == 1 && user.bytes > share) {
            loneExcess += user.bytes - share;
        }
    }
    const std::size_t severalFramesShare =
        severalFrames == 0
            ? 0
            : share - std::min(share, (loneExcess + severalFrames - 1) / severalFrames);
    // Users of several frames beyond what is left of their share first, the largest holder first.
    const User* flooder = nullptr;
    for (const auto& [uid, user] : users) {
        if (user.holding > 1 && user.bytes > severalFramesShare &&
            (flooder == nullptr || user.bytes > flooder->bytes)) {
            flooder = &user;
        }
    }
    if (flooder != nullptr) {
        return newestOf(*flooder);
    }
    // Then the documents, the one that has gone longest without progress first, one still
    // waiting for its decode last.
    Holding* stalest = nullptr;
    const auto rank = [](const Holding& holding) {
        return std::tuple(holding.whole, holding.progressed);
    };
    for (const auto& [uid, user] : users) {
        Holding* document = user.holding == 1 ? newestOf(user) : nullptr;
        if (document != nullptr && (stalest == nullptr || rank(*document) < rank(*stalest))) {
            stalest = document;
        }
    }
    return stalest;
}

std::size_t VantorelUnfinishedFrames::heldBy(uid_t user) const {
    std::lock_guard lock(mutex);
    const auto found = users.find(user);
    return found == users.end() ? 0 : found->second.bytes;
}

std::size_t VantorelUnfinishedFrames::held() const {
    std::lock_guard lock(mutex);
    return total;
}

} // namespace profinet
