#include "listener/VantorelUnfinishedFrames.hpp"

#include <algorithm>
#include <vector>

namespace profinet {

void VantorelUnfinishedFrames::Calls::run() {
    for (auto& call : giveWay) {
        if (call) {
            call();
        }
    }
    for (auto& call : wake) {
        if (call) {
            call();
        }
    }
}

std::shared_ptr<VantorelUnfinishedFrames::Holding>
VantorelUnfinishedFrames::open(uid_t user, std::function<void()> giveWay,
                               std::function<void()> wake, std::function<std::size_t()> unread) {
    Holding* holding = nullptr;
    {
        std::lock_guard lock(mutex);
        User& owner = users[user];
        holding = new Holding(user, owner, std::move(giveWay), std::move(wake), std::move(unread));
        ++owner.holdings;
        holdings.push_back(holding);
    }
    return std::shared_ptr<Holding>(holding, [this](Holding* gone) { forget(gone); });
}

void VantorelUnfinishedFrames::forget(Holding* holding) {
    Calls calls;
    {
        std::lock_guard lock(mutex);
        count(holding->owner, *holding, 0);
        if (--holding->owner.holdings == 0) {
            users.erase(holding->user);
        }
        holdings.erase(std::find(holdings.begin(), holdings.end(), holding));
        if (handed == holding) {
            handed = nullptr;
        }
        if (holding->decoding) {
            --decoding;
        }
        setPaused(*holding, false);
        setDecodeWaiting(*holding, false);
        settle(calls, nullptr);
    }
    calls.run();
    delete holding;
}

void VantorelUnfinishedFrames::count(User& user, Holding& holding, std::size_t bytes) {
    if (!holding.givingWay) {
        user.bytes = user.bytes - holding.bytes + bytes;
        total = total - holding.bytes + bytes;
    }
    holding.bytes = bytes;
}

VantorelUnfinishedFrames::Verdict
VantorelUnfinishedFrames::charge(const std::shared_ptr<Holding>& holding, std::size_t bytes,
                                 uint64_t received, bool whole) {
    Calls calls;
    Verdict verdict = Verdict::kept;
    {
        std::lock_guard lock(mutex);
        User& user = holding->owner;
        const std::size_t before = holding->bytes;
        // A frame makes progress when it begins, when it ends and with each step it receives: a
        // trickle counts only once it has brought a whole step.
        if (before == 0 && bytes > 0) {
            if (!holding->stampedEmpty) {
                holding->since = ++charges;
            }
            holding->stampedEmpty = false;
        }
        if ((before == 0 && bytes > 0) || bytes < before ||
            received - holding->receivedAtProgress >= bounds.progress) {
            holding->progressed = now();
            holding->receivedAtProgress = received;
            holding->idleCarried = {};
            holding->idleFrom = holding->progressed;
        }
        const bool becameWhole = whole && !holding->whole && bytes > 0;
        const bool inKeptFrame = becameWhole && mayTakeKeptRoom(*holding);
        holding->whole = whole;
        holding->received = received;
        count(user, *holding, bytes);
        if (becameWhole) {
            holding->wholeInKeptRoom = inKeptFrame && total > boundLessKept();
        } else if (!whole || bytes == 0) {
            holding->wholeInKeptRoom = false;
        }
        if (holding->givingWay) {
            return Verdict::gaveWay;
        }
        // The read that makes a frame whole counts as any other: a user finishing frames on
        // several connections at once passed its bound by one such read each.
        if (bytes > before && user.bytes > bounds.perUser) {
            verdict = Verdict::overUserBound;
        }
        if (bytes == 0 || whole) {
            // Nothing more to read for this frame: the wait, if any, is the service's.
            setPaused(*holding, false);
            holding->throughStandstill = false;
            holding->readPastBound = false;
            holding->announced = 0;
            if (handed == holding.get()) {
                handed = nullptr;
            }
        } else if (bytes > before && verdict == Verdict::kept && !holding->throughStandstill &&
                   (total > boundFor(*holding) || waitsBefore(*holding))) {
            setPaused(*holding, true);
            if (handed == holding.get()) {
                handed = nullptr;
            }
            verdict = Verdict::paused;
        }
        settle(calls, holding.get());
        if (holding->givingWay) {
            verdict = Verdict::gaveWay;
        }
    }
    calls.run();
    return verdict;
}

bool VantorelUnfinishedFrames::mayRead(const std::shared_ptr<Holding>& holding,
                                       std::size_t frameBytes) {
    Calls calls;
    bool may = true;
    {
        std::lock_guard lock(mutex);
        if (holding->givingWay) {
            return true;
        }
        if (frameBytes > 0) {
            holding->announced = frameBytes;
        }
        if (holding->bytes == 0 && !holding->stampedEmpty) {
            // Its frame begins now, although it counts no bytes yet.
            holding->since = ++charges;
            holding->stampedEmpty = true;
        }
        if (!holding->paused && !holding->throughStandstill &&
            (total > boundFor(*holding) || (handed != holding.get() && waitsBefore(*holding)))) {
            setPaused(*holding, true);
            if (handed == holding.get()) {
                handed = nullptr;
            }
            settle(calls, nullptr);
        }
        may = !holding->paused;
    }
    calls.run();
    return may;
}

bool VantorelUnfinishedFrames::isPaused(const std::shared_ptr<Holding>& holding) const {
    std::lock_guard lock(mutex);
    return holding->paused;
}

bool VantorelUnfinishedFrames::keepsKeptRoom(const std::shared_ptr<Holding>& holding) const {
    std::lock_guard lock(mutex);
    return holding->wholeInKeptRoom && holding->whole && total > boundLessKept();
}

void VantorelUnfinishedFrames::holdReading(const std::shared_ptr<Holding>& holding,
                                           std::optional<Pause> reason) {
    Calls calls;
    {
        std::lock_guard lock(mutex);
        const bool readBefore = reads(*holding);
        holding->heldFor = reason;
        readingChanged(*holding, readBefore);
        if (handed == holding.get() && reason && *reason != Pause::frameRoom) {
            handOnRoom(calls, nullptr);
        }
    }
    calls.run();
}

std::optional<VantorelUnfinishedFrames::Pause>
VantorelUnfinishedFrames::pausedFor(const std::shared_ptr<Holding>& holding) const {
    std::lock_guard lock(mutex);
    if (holding->heldFor) {
        return holding->heldFor;
    }
    return holding->paused ? std::optional(Pause::frameRoom) : std::nullopt;
}

std::tuple<std::size_t, bool, uint64_t>
VantorelUnfinishedFrames::rank(const Holding& holding) const {
    const std::size_t userBytes = holding.owner.bytes;
    return {userBytes - std::min(userBytes, holding.bytes), !mayTakeKeptRoom(holding),
            holding.since};
}

std::tuple<bool, std::size_t, bool, uint64_t>
VantorelUnfinishedFrames::decodeRank(const Holding& holding) const {
    // A document that fits the room kept for one goes before larger ones: in that room it
    // keeps the next user's one document out until it is decoded and answered. One that has
    // waited long goes first: a user holding a second document beside its first lost every
    // turn to two users holding none, and its first, admitted, kept the second out as well.
    const std::size_t userBytes = holding.owner.bytes;
    return {now() - holding.decodeAskedAt<bounds.decodeAgedAfter,
                                          userBytes - std::min(userBytes, holding.decodeBytes),
                                          bounds.keptForOne> 0 &&
                holding.decodeBytes > bounds.keptForOne,
            holding.decodeAsked};
}

bool VantorelUnfinishedFrames::fitsKeptRoom(const Holding& holding) const {
    const std::size_t size = holding.announced > 0 ? holding.announced : holding.bytes;
    return bounds.keptForOne == 0 || size <= bounds.keptForOne;
}

bool VantorelUnfinishedFrames::mayTakeKeptRoom(const Holding& holding) const {
    return holding.owner.bytes <= holding.bytes && !holding.whole && fitsKeptRoom(holding);
}

VantorelUnfinishedFrames::Holding* VantorelUnfinishedFrames::inKeptRoom() const {
    Holding* first = nullptr;
    std::tuple<std::size_t, bool, uint64_t> firstRank;
    for (Holding* holding : holdings) {
        if (holding->bytes == 0 || holding->givingWay || !mayTakeKeptRoom(*holding)) {
            continue;
        }
        if (const auto own = rank(*holding); first == nullptr || own < firstRank) {
            first = holding;
            firstRank = own;
        }
    }
    return first;
}

std::size_t VantorelUnfinishedFrames::boundFor(const Holding& holding) const {
    // One frame at a time, and only one that fits it whole: frames larger than the kept room
    // grew into it and stopped there, several at once, and kept a user's one document out as
    // long as they waited; whole documents, once in it, keep it for their decode and command.
    if (mayTakeKeptRoom(holding)) {
        const Holding* keptTo = inKeptRoom();
        if (keptTo == nullptr || keptTo == &holding || rank(holding) < rank(*keptTo)) {
            return bounds.total;
        }
    }
    return boundLessKept();
}

std::size_t VantorelUnfinishedFrames::boundLessKept() const {
    return bounds.total - std::min(bounds.keptForOne, bounds.total);
}

void VantorelUnfinishedFrames::setPaused(Holding& holding, bool paused) {
    if (holding.paused == paused) {
        return;
    }
    const bool readBefore = reads(holding);
    holding.paused = paused;
    pausedCount = paused ? pausedCount + 1 : pausedCount - 1;
    readingChanged(holding, readBefore);
}

bool VantorelUnfinishedFrames::reads(const Holding& holding) {
    return !holding.paused && (!holding.heldFor || *holding.heldFor == Pause::unreadReplies);
}

void VantorelUnfinishedFrames::readingChanged(Holding& holding, bool readBefore) {
    // The time its reading waits on the service, for whatever reason, is no time it could have
    // made progress in.
    if (reads(holding) == readBefore) {
        return;
    }
    const auto moment = now();
    if (readBefore) {
        holding.idleCarried += moment - holding.idleFrom;
    } else {
        holding.idleFrom = moment;
    }
}

bool VantorelUnfinishedFrames::stalled(const Holding& holding) const {
    if (holding.bytes == 0 || holding.whole || holding.givingWay) {
        return false;
    }
    const auto idle =
        reads(holding) ? holding.idleCarried + (now() - holding.idleFrom) : holding.idleCarried;
    if (idle < bounds.progressWithin) {
        return false;
    }
    // A step its client sent that waits unread in its socket is progress the service has not
    // read yet: its one thread, busy with hundreds of flooding connections, comes to a socket
    // late, and that time is the service's, not the client's. A trickle's bytes waiting there
    // are still no step.
    return !sentStep(holding);
}

bool VantorelUnfinishedFrames::sentStep(const Holding& holding) const {
    // While its own unread replies hold its reading, what waits in its socket waits for its
    // client, and counts for nothing: otherwise a step sent there would keep the frame for good.
    const bool ownPause = holding.heldFor == Pause::unreadReplies;
    const uint64_t sent = holding.received - holding.receivedAtProgress +
                          (holding.unread && !ownPause ? holding.unread() : 0);
    return sent >= bounds.progress;
}

void VantorelUnfinishedFrames::setDecodeWaiting(Holding& holding, bool waiting) {
    if (holding.decodeWaiting != waiting) {
        holding.decodeWaiting = waiting;
        decodeWaitingCount = waiting ? decodeWaitingCount + 1 : decodeWaitingCount - 1;
    }
}

bool VantorelUnfinishedFrames::waitsBefore(const Holding& holding) const {
    if (handed == nullptr && pausedCount == 0) {
        return false;
    }
    const auto own = rank(holding);
    if (handed != nullptr && handed != &holding && rank(*handed) < own) {
        return true;
    }
    return std::any_of(holdings.begin(), holdings.end(), [&](const Holding* other) {
        return other != &holding && other->paused && !other->givingWay && rank(*other) < own;
    });
}

void VantorelUnfinishedFrames::settle(Calls& calls, const Holding* charging) {
    dropStalled(calls, charging);
    handOnRoom(calls, charging);
    handOnDecodes(calls);
}

void VantorelUnfinishedFrames::dropStalled(Calls& calls, const Holding* charging) {
    if (pausedCount == 0) {
        return;
    }
    std::vector<Holding*> stalled;
    for (Holding* holding : holdings) {
        if (this->stalled(*holding)) {
            stalled.push_back(holding);
        }
    }
    // The one longest without progress first; each one dropped may be enough for those who
    // wait.
    std::sort(stalled.begin(), stalled.end(), [](const Holding* left, const Holding* right) {
        return left->progressed < right->progressed;
    });
    for (Holding* holding : stalled) {
        giveWay(calls, *holding, charging);
    }
}

void VantorelUnfinishedFrames::giveWay(Calls& calls, Holding& holding, const Holding* charging) {
    const std::size_t held = holding.bytes;
    count(holding.owner, holding, 0);
    holding.bytes = held;
    setPaused(holding, false);
    holding.givingWay = true;
    holding.throughStandstill = false;
    if (handed == &holding) {
        handed = nullptr;
    }
    if (&holding != charging) {
        calls.giveWay.push_back(holding.giveWay);
    }
}

std::tuple<bool, bool, std::tuple<std::size_t, bool, uint64_t>>
VantorelUnfinishedFrames::standstillRank(const Holding& holding) const {
    return {!mayTakeKeptRoom(holding), !holding.readPastBound, rank(holding)};
}

void VantorelUnfinishedFrames::handOnRoom(Calls& calls, const Holding* charging) {
    // A frame handed room that brings no step soon after loses it and its place in turn, behind
    // every frame waiting now, and is left to read beside the others (to wait at its next growth
    // past the bound, or to give way once it made no progress for long enough): one sent in
    // steps of 64 KiB every 450 ms, begun first, kept the standstill from a user's one document
    // for a minute. Through a standstill, with every other frame waiting on it, it gives way at
    // once: left to wait again, each such frame kept what it had read past the bound, and
    // trickled frames taking turns held more and more.
    // Only time in which it could have read counts, as for the progress it must make.
    const auto lapsed = [&](const Holding& holding, Clock::time_point since) {
        const auto idle =
            reads(holding) ? holding.idleCarried + (now() - holding.idleFrom) : holding.idleCarried;
        return now() - since >= bounds.progressWithin / 4 && idle >= bounds.progressWithin / 4;
    };
    // Room handed to a frame whose reading waits for something else goes on at once: it could
    // not use it, and chained, such frames held everyone behind them for a quarter of
    // `progressWithin` each. Through a standstill it keeps it: its own pause counts as above.
    if (handed != nullptr && !handed->throughStandstill && handed->heldFor &&
        *handed->heldFor != Pause::frameRoom) {
        handed = nullptr;
    }
    // So does room handed to a frame that has read since, and all its client sent, while the
    // frame keeps its turn and reads on beside the next one within the bound: trickled frames,
    // each holding the room for a quarter of `progressWithin` it could not use, kept a line that
    // never emptied with a third of the bound free, and the application's start waited 2.4 s in
    // it.
    if (handed != nullptr && !handed->throughStandstill && !handed->paused && reads(*handed) &&
        handed->received > receivedWhenHanded && handed->unread && handed->unread() == 0) {
        handed = nullptr;
    }
    if (handed != nullptr && lapsed(*handed, handedAt)) {
        if (handed->throughStandstill) {
            giveWay(calls, *handed, charging);
        } else {
            handed->since = ++charges;
            handed->readPastBound = false;
            handed = nullptr;
        }
    }
    // So too the frame in the kept room, while another it is for waits: a trickled document
    // first in turn kept it from the application's start for its whole slow way. Holding some of
    // that room, it gives way, unless a step its client sent waits unread: left there, the bytes
    // of each trickled frame that let its turn lapse filled the room, and the start waited for
    // frames elsewhere to be dropped.
    if (Holding* keptTo = inKeptRoom();
        keptTo != nullptr && keptTo != handed && !keptTo->paused && lapsed(*keptTo, {}) &&
        std::any_of(holdings.begin(), holdings.end(), [&](const Holding* other) {
            return other != keptTo && other->paused && !other->givingWay && mayTakeKeptRoom(*other);
        })) {
        if (bounds.keptForOne > 0 && total > boundLessKept() && !sentStep(*keptTo)) {
            giveWay(calls, *keptTo, charging);
        } else {
            keptTo->since = ++charges;
        }
    }
    // A frame reading through a standstill waits again when a user's one document waits for
    // room ranked before it; it finishes first at the next standstill, so that what frames hold
    // past the bound stays within two of them.
    if (handed != nullptr && handed->throughStandstill &&
        std::any_of(holdings.begin(), holdings.end(), [&](const Holding* other) {
            return other != handed && other->paused && !other->givingWay &&
                   mayTakeKeptRoom(*other) && rank(*other) < rank(*handed);
        })) {
        handed->throughStandstill = false;
        handed->readPastBound = true;
        setPaused(*handed, true);
        handed = nullptr;
    }
    if (handed != nullptr || pausedCount == 0) {
        return;
    }
    Holding* first = nullptr;
    Holding* firstAtStandstill = nullptr;
    bool standstill = true;
    bool wholeWaitForMemory = false;
    for (Holding* holding : holdings) {
        if (holding->givingWay || (holding->bytes == 0 && !holding->paused)) {
            continue;
        }
        if (!holding->paused) {
            if (holding->whole && holding->heldFor == Pause::memoryShare) {
                wholeWaitForMemory = true;
            } else {
                standstill = false;
            }
            continue;
        }
        if (first == nullptr || rank(*holding) < rank(*first)) {
            first = holding;
        }
        if (firstAtStandstill == nullptr ||
            standstillRank(*holding) < standstillRank(*firstAtStandstill)) {
            firstAtStandstill = holding;
        }
    }
    if (first == nullptr) {
        return;
    }
    if (total >= boundFor(*first)) {
        // Every holder waiting for room, none whole: nothing would free any, so the first in
        // turn reads its frame to the end past the bound. Whole documents that wait for memory
        // free nothing until other work ends either, which may be a target search's minute:
        // whole documents waiting for room past the shares behind one held the bound, and the
        // application's start waited with 3 MB of it read. Beside them, only a frame the kept
        // room is for reads its frame to the end, and only while the others hold no more than
        // the bound: one such frame past it at a time, each admitted at once or answered busy.
        if (!standstill ||
            (wholeWaitForMemory && (!mayTakeKeptRoom(*firstAtStandstill) ||
                                    total - firstAtStandstill->bytes > bounds.total))) {
            return;
        }
        first = firstAtStandstill;
        first->throughStandstill = true;
    }
    setPaused(*first, false);
    handed = first;
    handedAt = now();
    receivedWhenHanded = first->received;
    calls.wake.push_back(first->wake);
}

void VantorelUnfinishedFrames::handOnDecodes(Calls& calls) {
    while (decoding < bounds.decodes && decodeWaitingCount > 0) {
        Holding* first = nullptr;
        for (Holding* holding : holdings) {
            if (holding->decodeWaiting &&
                (first == nullptr || decodeRank(*holding) < decodeRank(*first))) {
                first = holding;
            }
        }
        if (first == nullptr) {
            return;
        }
        setDecodeWaiting(*first, false);
        first->decoding = true;
        ++decoding;
        calls.wake.push_back(first->wake);
    }
}

bool VantorelUnfinishedFrames::decodeGranted(const std::shared_ptr<Holding>& holding,
                                             std::size_t bytes) {
    Calls calls;
    bool granted = false;
    {
        std::lock_guard lock(mutex);
        if (!holding->decoding && !holding->decodeWaiting) {
            setDecodeWaiting(*holding, true);
            holding->decodeBytes = bytes;
            holding->decodeAsked = ++charges;
            holding->decodeAskedAt = now();
            handOnDecodes(calls);
        }
        granted = holding->decoding;
    }
    calls.run();
    return granted;
}

void VantorelUnfinishedFrames::decodeEnded(const std::shared_ptr<Holding>& holding) {
    Calls calls;
    {
        std::lock_guard lock(mutex);
        if (holding->decoding) {
            holding->decoding = false;
            --decoding;
        }
        setDecodeWaiting(*holding, false);
        handOnDecodes(calls);
    }
    calls.run();
}

void VantorelUnfinishedFrames::review() {
    Calls calls;
    {
        std::lock_guard lock(mutex);
        settle(calls, nullptr);
    }
    calls.run();
}

std::size_t VantorelUnfinishedFrames::decodesWaiting() const {
    std::lock_guard lock(mutex);
    return decodeWaitingCount;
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
