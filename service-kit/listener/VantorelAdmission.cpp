#include "listener/VantorelAdmission.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

namespace profinet {

VantorelAdmission::VantorelAdmission(Bounds bounds, std::function<std::size_t()> heldInTotal)
    : bounds(bounds), heldInTotal(std::move(heldInTotal)) {}

VantorelAdmission::User& VantorelAdmission::userFor(uid_t user) {
    return users.try_emplace(user, bounds.overdraftSlack).first->second;
}

const VantorelAdmission::User* VantorelAdmission::find(uid_t user) const {
    const auto found = users.find(user);
    return found == users.end() ? nullptr : &found->second;
}

void VantorelAdmission::forgetIfIdle(uid_t user) {
    // A user whose last connection went stays while its frames, replies, commands or large
    // items are still counted: they free their memory as they end.
    if (const auto found = users.find(user); found != users.end() && found->second.idle()) {
        users.erase(found);
    }
}

void VantorelAdmission::joined(uid_t user, const std::atomic<std::int64_t>& held) {
    std::lock_guard lock(mutex);
    auto& ofUser = userFor(user);
    ofUser.held = &held;
    if (ofUser.connections++ == 0) {
        ++connectedUsers;
        // What a user who holds nothing gets beside the others until the next look.
        ofUser.share = newcomerShare;
    }
}

std::vector<uid_t> VantorelAdmission::left(uid_t user) {
    std::lock_guard lock(mutex);
    const auto found = users.find(user);
    if (found == users.end() || found->second.connections == 0 || --found->second.connections > 0) {
        return {};
    }
    --connectedUsers;
    forgetIfIdle(user);
    // The others' shares grew; those whose users wait for memory go on once they have.
    return updateSharesLocked();
}

void VantorelAdmission::framesHeld(uid_t user, std::ptrdiff_t bytes) {
    std::lock_guard lock(mutex);
    userFor(user).frames += static_cast<std::size_t>(bytes);
    frames += static_cast<std::size_t>(bytes);
    forgetIfIdle(user);
}

void VantorelAdmission::repliesHeld(uid_t user, std::ptrdiff_t bytes) {
    std::lock_guard lock(mutex);
    userFor(user).replies += static_cast<std::size_t>(bytes);
    replies += static_cast<std::size_t>(bytes);
    forgetIfIdle(user);
}

void VantorelAdmission::takeUp(uid_t user) {
    std::lock_guard lock(mutex);
    ++userFor(user).takenUp;
}

bool VantorelAdmission::endTakeUp(uid_t user) {
    std::lock_guard lock(mutex);
    const bool none = --userFor(user).takenUp == 0;
    forgetIfIdle(user);
    return none;
}

void VantorelAdmission::waitForShare(uid_t user) {
    std::lock_guard lock(mutex);
    ++userFor(user).waitingForShare;
}

void VantorelAdmission::endWaitForShare(uid_t user) {
    std::lock_guard lock(mutex);
    --userFor(user).waitingForShare;
    forgetIfIdle(user);
}

void VantorelAdmission::started(uid_t user) {
    std::lock_guard lock(mutex);
    ++userFor(user).running;
}

void VantorelAdmission::ended(uid_t user) {
    std::lock_guard lock(mutex);
    --userFor(user).running;
    forgetIfIdle(user);
}

std::size_t VantorelAdmission::estimate(std::size_t documentBytes) const {
    return std::min(bounds.decodedBytesPerDocumentByte * documentBytes, bounds.largestEstimate);
}

std::size_t VantorelAdmission::workOf(const User& user) const {
    const std::int64_t held = user.held ? user.held->load(std::memory_order_relaxed) : 0;
    const auto covered = static_cast<std::int64_t>(user.frames + user.replies);
    const auto work = static_cast<std::size_t>(std::max<std::int64_t>(held - covered, 0));
    return work > user.largeTracked ? work - user.largeTracked : 0;
}

std::size_t VantorelAdmission::committedLocked() const {
    // The large items at what they count, and what all users' other work holds past the memory
    // for work: device commands placed past their users' shares take this room as large items
    // do.
    // Items admitted within their users' shares count there from their admission, as the large
    // items do past the shares: Gets taken up meanwhile by users below their equal parts would
    // otherwise fill the room past the shares up to the kept room, and the items' decodes then
    // push the work past it.
    const std::size_t work = workOfAll() + workReserved;
    return large + (work > bounds.work ? work - bounds.work : 0);
}

std::size_t VantorelAdmission::committed() const {
    std::lock_guard lock(mutex);
    return committedLocked();
}

std::vector<uid_t> VantorelAdmission::updateShares() {
    std::lock_guard lock(mutex);
    return updateSharesLocked();
}

std::vector<uid_t> VantorelAdmission::updateSharesLocked() {
    // Max-min fair, as the reply room: a user's share is the largest level at which what each
    // other user holds, up to that level, and the level itself fit the memory for clients'
    // work. A user who holds little takes that little: twenty idle users once shrank a user's
    // share to 8 MiB / 22, and it ran its commands one at a time. A user below the level never
    // waits because another grows, and a share is never below an equal part.
    const std::size_t total = bounds.work;
    std::vector<std::pair<uid_t, std::size_t>> demands;
    demands.reserve(connectedUsers);
    for (const auto& [id, user] : users) {
        if (user.connections > 0) {
            demands.emplace_back(
                id, std::min(total, workOf(user) + user.takenUp * bounds.takenUpCommandBytes));
        }
    }
    std::vector<std::size_t> wants;
    wants.reserve(demands.size());
    for (const auto& demand : demands) {
        wants.push_back(demand.second);
    }
    std::sort(wants.begin(), wants.end());
    std::vector<std::size_t> sums(wants.size() + 1, 0);
    for (std::size_t index = 0; index < wants.size(); ++index) {
        sums[index + 1] = sums[index] + wants[index];
    }
    // The level beside all users but the one that wants `own`, or beside all and one more.
    const auto levelBeside = [&](std::optional<std::size_t> own) {
        const auto needed = [&](std::size_t level) {
            const auto below = static_cast<std::size_t>(
                std::lower_bound(wants.begin(), wants.end(), level) - wants.begin());
            const std::size_t all = sums[below] + level * (wants.size() - below);
            return all - (own ? std::min(*own, level) : 0) + level;
        };
        std::size_t low = 0;
        std::size_t high = total;
        while (low < high) {
            const std::size_t middle = low + (high - low + 1) / 2;
            if (needed(middle) <= total) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        return low;
    };
    std::vector<uid_t> grown;
    for (const auto& [id, demand] : demands) {
        auto& user = users.at(id);
        const std::size_t level = levelBeside(demand);
        // Its connections waiting for memory may go on when its share grew.
        if (std::exchange(user.share, level) < level) {
            grown.push_back(id);
        }
    }
    newcomerShare = levelBeside(std::nullopt);
    return grown;
}

std::vector<uid_t> VantorelAdmission::look(Clock::time_point now) {
    std::lock_guard lock(mutex);
    auto woken = updateSharesLocked();
    const bool heldBack = heldBackPastShares;
    givenWayTo(now);
    const std::size_t step = bounds.work / bounds.growthSteps;
    for (auto& [id, user] : users) {
        if (user.connections == 0) {
            continue;
        }
        if (heldBack && !heldBackPastShares) {
            woken.push_back(id);
        }
        const std::size_t heldNow = workOf(user);
        user.latestLook = (user.latestLook + 1) % User::recentLooks;
        user.heldWhenLooked[user.latestLook] = heldNow;
        const std::size_t recently =
            *std::max_element(user.heldWhenLooked.begin(), user.heldWhenLooked.end());
        const bool grew = std::min(user.share, recently + step) >
                          std::min(user.share, std::exchange(user.heldRecently, recently) + step);
        // A large item is counted apart, past the shares; while one is under way or runs what
        // its user's other work takes past the share neither makes it owe nor pays back. The
        // command an application's start of 3.4 MB is decoded into takes megabytes while it
        // runs: counted, it would make its user owe for seconds, its commands one at a time.
        user.overdraft.record(user.largeItems > 0 ? std::min(heldNow, user.share) : heldNow,
                              user.share, now);
        const bool owes = user.overdraft.owes();
        const bool owed = std::exchange(user.owes, owes);
        if (!owes && (owed || grew)) {
            woken.push_back(id);
        }
    }
    std::sort(woken.begin(), woken.end());
    woken.erase(std::unique(woken.begin(), woken.end()), woken.end());
    return woken;
}

bool VantorelAdmission::mayGoOn(uid_t user, bool takingUp) const {
    std::lock_guard lock(mutex);
    const User* ofUser = find(user);
    if (ofUser == nullptr) {
        return true;
    }
    const std::size_t takenUp = ofUser->takenUp - (takingUp ? 1 : 0);
    const bool nothingElse = ofUser->running == 0 && ofUser->replies == 0;
    // A user who still owes for what it held past its share waits as one at its share does.
    // Past an equal part of the memory among the users connected, a user grows between two looks
    // by a step past what it held of late at most: twelve users who came within 100 ms found
    // the first of them holding a wave of Gets to silent devices for 5 s, its share while it was
    // alone, theirs 585 KiB. Up to that part nobody else can want its memory, whatever comes
    // next: stepped, one user's 384 Gets took a second to be placed where they take a tenth of
    // one, and two users' Gets sent at once were answered busy for the steps. One whose commands
    // all ended at once takes up as many again without waiting for the looks.
    // And a user grows only into memory for work that no user holds: shares are levels set at
    // the looks, not parts (twelve users who came together each found a share of nearly all
    // of it, idle as the others were at the last look). Users who came when there were fewer
    // keep what their commands hold until these end, past the equal parts of those who came
    // since: one below its equal part then grows into the room past the shares, beside the
    // room kept there, as a device command placed past its user's share does.
    const std::size_t total = bounds.work;
    const std::size_t equalPart = total / std::max<std::size_t>(connectedUsers, 1);
    const std::size_t bound = std::min(
        ofUser->share, std::max(equalPart, ofUser->heldRecently + total / bounds.growthSteps));
    const std::size_t wants = workOf(*ofUser) + takenUp * bounds.takenUpCommandBytes;
    const std::size_t next = (takenUp + 1) * bounds.takenUpCommandBytes;
    const bool roomFor = workOfAll() + workReserved + next <= total ||
                         (wants < equalPart && !heldBackPastShares &&
                          committedLocked() + next + bounds.kept <= bounds.decodeRoom);
    return (!ofUser->owes && wants < bound && roomFor) || (takenUp == 0 && nothingElse);
}

std::size_t VantorelAdmission::workOfAll() const {
    const auto all = static_cast<std::int64_t>(heldInTotal());
    const auto covered = static_cast<std::int64_t>(frames + replies + largeTracked);
    return static_cast<std::size_t>(std::max<std::int64_t>(all - covered, 0));
}

VantorelAdmission::Fit VantorelAdmission::fits(const User& user, std::size_t decoded,
                                               bool answeredAtOnce) const {
    // The room past the shares is the large items': each counts its estimate from its
    // admission until its decode ends, then what it holds. Counted no higher than what was
    // held, four users' target searches released together were all admitted before any of them
    // held a byte. Nor does an item within its user's share go uncounted: max-min fair levels
    // of users who hold little each come to all of the memory for work.
    // Within its user's share, and in memory for work no user holds, it is work as any other.
    if (workOf(user) + user.workReserved + decoded <= user.share &&
        workOfAll() + workReserved + decoded <= bounds.work) {
        return Fit::withinShare;
    }
    const std::size_t taken = committedLocked();
    const std::size_t room = bounds.decodeRoom;
    // Of that room, what one application-sized item takes is kept: other items leave it free,
    // whatever they are and however long they run. Three users' target searches of 2 MB, running
    // for minutes, once held all the room past the shares, and the application's largest start
    // timed out 4 times in 5.
    if (taken + decoded + bounds.kept <= room) {
        // A user's one large item goes past its share, whatever else its user runs: the
        // application's largest start once waited 5 s for its own Get to a silent device on
        // another connection. A further one goes within its share, or waits for the first.
        return user.largeItems == 0 || workOf(user) + user.large + decoded <= user.share ? Fit::yes
                                                                                         : Fit::no;
    }
    if (user.largeItems > 0) {
        return Fit::no;
    }
    // The kept room goes to an item whose command is answered at once: it comes back within a
    // moment, whoever takes it. An item larger than the rest of the room goes alone, nothing
    // else admitted; if what it holds decoded would still keep the kept room, it is answered
    // busy, not run (see `decoded`).
    if (answeredAtOnce && decoded <= bounds.kept && taken + decoded <= room) {
        return Fit::kept;
    }
    return items.empty() && taken + decoded <= room ? Fit::alone : Fit::no;
}

uint64_t VantorelAdmission::awaitLarge(uid_t user, std::size_t documentBytes, bool answeredAtOnce,
                                       Clock::time_point now) {
    std::lock_guard lock(mutex);
    auto& ofUser = userFor(user);
    ++ofUser.waiting;
    recentCount(ofUser, now);
    const uint64_t ticket = nextItem++;
    waiters.emplace(ticket, Waiter{user, estimate(documentBytes), answeredAtOnce, now});
    return ticket;
}

std::size_t VantorelAdmission::recentCount(User& user, Clock::time_point now) {
    while (!user.recent.empty() && user.recent.front().first + bounds.recentWindow <= now) {
        user.recent.pop_front();
    }
    return user.recent.size();
}

bool VantorelAdmission::keptRoomWantedBefore(uint64_t ticket, std::optional<uint64_t> givenWay,
                                             Clock::time_point now) {
    const auto rank = [&](uint64_t id, const Waiter& of) {
        return std::pair(recentCount(users.at(of.user), now), id);
    };
    const std::size_t beside =
        bounds.decodeRoom > bounds.kept ? bounds.decodeRoom - bounds.kept : 0;
    // One that waits for its own user's other large item waits for that, not for this room;
    // one that goes only alone waits for every other item to end.
    const auto wantsKept = [&](const Waiter& of) {
        return users.at(of.user).largeItems == 0 && of.answeredAtOnce && of.estimate <= bounds.kept;
    };
    const auto goesAlone = [&](const Waiter& of) {
        return users.at(of.user).largeItems == 0 && !wantsKept(of) && of.estimate > beside &&
               items.empty();
    };
    const auto& waiter = waiters.at(ticket);
    if (givenWay == ticket) {
        return false;
    }
    const auto own = rank(ticket, waiter);
    // A user's own documents rank among themselves as among others': its smaller ones, asking
    // first whenever room freed, kept its document waiting longest out for good.
    for (const auto& [id, other] : waiters) {
        if (id == ticket) {
            continue;
        }
        // Commands answered at once go before those that go alone: they give the room back
        // within a moment, and a start must not wait out a line of other users' decodes, each
        // of whose commands might still be answered busy once decoded.
        const bool before = rank(id, other) < own;
        if ((wantsKept(other) && (before || !wantsKept(waiter))) ||
            (goesAlone(other) && before && !wantsKept(waiter))) {
            return true;
        }
    }
    return false;
}

bool VantorelAdmission::mayTakeKeptRoom(const Waiter& waiter) const {
    return waiter.answeredAtOnce && waiter.estimate <= bounds.kept;
}

bool VantorelAdmission::goesAlone(const Waiter& waiter) const {
    const std::size_t beside =
        bounds.decodeRoom > bounds.kept ? bounds.decodeRoom - bounds.kept : 0;
    return !mayTakeKeptRoom(waiter) && waiter.estimate > beside;
}

std::optional<uint64_t> VantorelAdmission::givenWayTo(Clock::time_point now) {
    // Commands answered at once give way to a document that may not take the kept room only once
    // it has waited `aloneAfter`, of a user running no other, the one waiting longest, at most
    // once per `aloneAfter`, and only while nothing but such commands hold the room, which give
    // it back within a moment. Two users' steady starts, each admitted while the other's ran,
    // kept a third user's document waiting for good, beside the kept room as well as alone; and
    // giving way while a search ran would keep the application's start out as long.
    if ((lastGivenWay && now - *lastGivenWay < bounds.aloneAfter) ||
        !std::all_of(items.begin(), items.end(),
                     [](const auto& entry) { return entry.second.answeredAtOnce; })) {
        heldBackPastShares = false;
        return std::nullopt;
    }
    const auto owed = std::find_if(waiters.begin(), waiters.end(), [&](const auto& entry) {
        return !mayTakeKeptRoom(entry.second) && users.at(entry.second.user).largeItems == 0 &&
               now - entry.second.since >= bounds.aloneAfter;
    });
    // While one is owed the room, device commands place nothing more past the shares: Gets to
    // silent devices placed there hold it for seconds, and kept a document going alone out as
    // long as they were sent. Nor do the commands answered at once give way before what other
    // users' work holds past the memory for work has ended: a start that gave way to a document
    // those Gets kept out waited 1.2 s for them, decoded 2.7 s after it was read. What the users
    // of those commands hold past it, their decodes and runs, ends with them: counted as other
    // work, two users' starts, each admitted while the other's ran, kept a document out for good.
    heldBackPastShares = owed != waiters.end();
    if (!heldBackPastShares) {
        return std::nullopt;
    }
    std::size_t others = workOfAll() + workReserved;
    for (const auto& [id, user] : users) {
        if (user.largeItems > 0) {
            others -= std::min(others, workOf(user) + user.workReserved);
        }
    }
    const std::size_t pastWork = others > bounds.work ? others - bounds.work : 0;
    return pastWork + owed->second.estimate <= bounds.decodeRoom ? std::optional(owed->first)
                                                                 : std::nullopt;
}

bool VantorelAdmission::aloneWaitsBefore(uint64_t ticket, std::optional<uint64_t> givenWay) {
    const auto& waiter = waiters.at(ticket);
    // While commands answered at once give way to a document, so does everything that came
    // after it: two documents that go alone, sent again each time they were answered, took the
    // emptied room in turns for good, ahead of a small one that waited longer.
    if (givenWay && *givenWay != ticket && (mayTakeKeptRoom(waiter) || *givenWay < ticket)) {
        return true;
    }
    if (mayTakeKeptRoom(waiter)) {
        return false;
    }
    // While a document that goes alone waits, nothing that came after it but a command answered
    // at once that fits the kept room is admitted: the room then empties for that one within a
    // run of what holds it. Admitted beside it, a user's smaller documents kept its larger one,
    // or another user's, waiting for good; so did a search sent again and again by a user who
    // ranked first for having had few admitted of late.
    return std::any_of(waiters.begin(), waiters.lower_bound(ticket),
                       [&](const auto& entry) { return goesAlone(entry.second); });
}

VantorelAdmission::LargeItem VantorelAdmission::admitLarge(uint64_t ticket, Clock::time_point now) {
    std::lock_guard lock(mutex);
    const auto found = waiters.find(ticket);
    if (found == waiters.end()) {
        return {};
    }
    const Waiter waiter = found->second;
    auto& ofUser = userFor(waiter.user);
    const std::size_t decoded = waiter.estimate;
    const auto givenWay = givenWayTo(now);
    Fit fit = fits(ofUser, decoded, waiter.answeredAtOnce);
    // Beside the kept room anything goes; into it, or alone, only the first in rank.
    if (fit != Fit::no && fit != Fit::withinShare &&
        committedLocked() + decoded + bounds.kept > bounds.decodeRoom &&
        keptRoomWantedBefore(ticket, givenWay, now)) {
        fit = Fit::no;
    }
    if (fit != Fit::no && aloneWaitsBefore(ticket, givenWay)) {
        fit = Fit::no;
    }
    if (fit == Fit::no) {
        return {};
    }
    waiters.erase(found);
    --ofUser.waiting;
    const uint64_t id = nextItem++;
    const bool withinShare = fit == Fit::withinShare;
    items.emplace(id, Item{.user = waiter.user,
                           .ticket = ticket,
                           .counted = decoded,
                           .answeredAtOnce = waiter.answeredAtOnce,
                           .alone = fit == Fit::alone,
                           .withinShare = withinShare,
                           .waitsSince = waiter.since});
    if (givenWay == ticket) {
        lastGivenWay = now;
    }
    ++ofUser.largeItems;
    ofUser.recent.emplace_back(now, decoded);
    (withinShare ? ofUser.workReserved : ofUser.large) += decoded;
    (withinShare ? workReserved : large) += decoded;
    return {id, waiter.user};
}

void VantorelAdmission::requeue(const LargeItem& item) {
    std::lock_guard lock(mutex);
    const auto found = items.find(item.id);
    if (found == items.end() || found->second.decoding || found->second.decoded) {
        return;
    }
    const Item entry = found->second;
    auto& ofUser = userFor(entry.user);
    (entry.withinShare ? ofUser.workReserved : ofUser.large) -= entry.counted;
    (entry.withinShare ? workReserved : large) -= entry.counted;
    --ofUser.largeItems;
    // Not admitted after all: its estimate leaves what its user had admitted of late.
    const auto admitted =
        std::find_if(ofUser.recent.rbegin(), ofUser.recent.rend(),
                     [&](const auto& recent) { return recent.second == entry.counted; });
    if (admitted != ofUser.recent.rend()) {
        ofUser.recent.erase(std::next(admitted).base());
    }
    items.erase(found);
    ++ofUser.waiting;
    waiters.emplace(entry.ticket,
                    Waiter{entry.user, entry.counted, entry.answeredAtOnce, entry.waitsSince});
}

void VantorelAdmission::withdraw(uint64_t ticket) {
    std::lock_guard lock(mutex);
    const auto found = waiters.find(ticket);
    if (found == waiters.end()) {
        return;
    }
    const uid_t user = found->second.user;
    waiters.erase(found);
    --userFor(user).waiting;
    forgetIfIdle(user);
}

void VantorelAdmission::decoding(const LargeItem& item) {
    std::lock_guard lock(mutex);
    const auto found = items.find(item.id);
    if (found == items.end() || found->second.decoding || found->second.decoded) {
        return;
    }
    auto& entry = found->second;
    entry.decoding = true;
    auto& ofUser = userFor(entry.user);
    if (entry.withinShare) {
        // Its tree is its user's work now, as the tracker counts it.
        ofUser.workReserved -= entry.counted;
        workReserved -= entry.counted;
        return;
    }
    // Its tree is in its user's work now, up to its estimate; what grows past that counts as
    // work.
    ofUser.largeTracked += entry.counted;
    largeTracked += entry.counted;
}

bool VantorelAdmission::decoded(const LargeItem& item, std::size_t held) {
    std::lock_guard lock(mutex);
    const auto found = items.find(item.id);
    if (found == items.end() || found->second.decoded) {
        return true;
    }
    auto& entry = found->second;
    if (entry.withinShare) {
        // Its user's work as the tracker counts it; past its estimate, its user's work may
        // have grown past the memory for work into the room kept past the shares.
        entry.decoding = false;
        entry.decoded = true;
        return entry.answeredAtOnce || held <= entry.counted ||
               committedLocked() + bounds.kept <= bounds.decodeRoom;
    }
    auto& ofUser = userFor(entry.user);
    const std::size_t reserved = entry.counted;
    const std::size_t tracked = entry.decoding ? entry.counted : 0;
    large = large - entry.counted + held;
    ofUser.large = ofUser.large - entry.counted + held;
    largeTracked = largeTracked - tracked + held;
    ofUser.largeTracked = ofUser.largeTracked - tracked + held;
    entry.counted = held;
    entry.decoding = false;
    entry.decoded = true;
    // Admitted alone past the room beside the kept one, or holding more decoded than its
    // estimate, a command not answered at once may not keep the kept room: answered busy, not
    // run. A document of a few hundred thousand empty objects holds more than eleven times its
    // size, and a search of it runs for a minute.
    const bool grew = held > reserved;
    return entry.answeredAtOnce || (!entry.alone && !grew) ||
           committedLocked() + bounds.kept <= bounds.decodeRoom;
}

void VantorelAdmission::endLarge(const LargeItem& item) {
    std::lock_guard lock(mutex);
    const auto found = items.find(item.id);
    if (found == items.end()) {
        return;
    }
    const auto& entry = found->second;
    auto& ofUser = userFor(entry.user);
    --ofUser.largeItems;
    if (entry.withinShare) {
        if (!entry.decoding && !entry.decoded) {
            ofUser.workReserved -= entry.counted;
            workReserved -= entry.counted;
        }
    } else {
        ofUser.large -= entry.counted;
        large -= entry.counted;
    }
    if (!entry.withinShare && (entry.decoding || entry.decoded)) {
        ofUser.largeTracked -= entry.counted;
        largeTracked -= entry.counted;
    }
    const uid_t user = entry.user;
    items.erase(found);
    forgetIfIdle(user);
}

bool VantorelAdmission::deviceCommandFitsPastShares() const {
    std::lock_guard lock(mutex);
    return !heldBackPastShares &&
           committedLocked() + bounds.takenUpCommandBytes + bounds.kept <= bounds.decodeRoom;
}

std::size_t VantorelAdmission::commandsInHand(uid_t user) const {
    std::lock_guard lock(mutex);
    const User* ofUser = find(user);
    return ofUser ? ofUser->takenUp + ofUser->waitingForShare + ofUser->running : 0;
}

bool VantorelAdmission::holdsLongItem(uid_t user) const {
    std::lock_guard lock(mutex);
    return std::any_of(items.begin(), items.end(), [user](const auto& entry) {
        return entry.second.user == user && !entry.second.answeredAtOnce;
    });
}

std::size_t VantorelAdmission::shareOf(uid_t user) const {
    std::lock_guard lock(mutex);
    const User* ofUser = find(user);
    return ofUser ? ofUser->share : newcomerShare;
}

} // namespace profinet
