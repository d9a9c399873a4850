#include "listener/VantorelWaits.hpp"

#include <algorithm>
#include <utility>

namespace profinet {

VantorelWaits::VantorelWaits(Bounds bounds, VantorelAdmission& admission,
                             VantorelUnfinishedFrames& frames)
    : bounds(bounds), admission(admission), frames(frames) {}

bool VantorelWaits::withinShare(const Reading& reading) const {
    return admission.mayGoOn(reading.user, reading.takingUp);
}

bool VantorelWaits::full(const Reading& reading) const {
    return reading.unsentBytes > 0 &&
           reading.reservedBytes + reading.unsentBytes + bounds.commandReservation >
               reading.replyCapacity;
}

VantorelWaits::Step VantorelWaits::waitFor(Reading& reading, std::optional<Pause> reason,
                                           Clock::time_point now) const {
    // Full: its own unread replies leave no room for the next command's reply. Waiting for room
    // its user's other connections or other users hold is no fault of its own.
    const bool isFull = full(reading);
    if (!isFull) {
        reading.fullSince.reset();
    }
    if (!reason) {
        return {};
    }
    Step step{.kind = Step::Kind::wait, .reason = *reason};
    if (!withinShare(reading)) {
        // The user's own work frees memory when a reply is read, a command ends or a decode
        // ends, which wakes it, and so does a user's leaving, which makes shares larger. Its
        // device commands are answered busy once they have waited as long as one waits for a
        // place.
        step.wakeOnMemory = true;
        if (reading.pastShareSince &&
            *reading.pastShareSince + bounds.deviceCommandPlaceWait > now) {
            step.until = *reading.pastShareSince + bounds.deviceCommandPlaceWait;
        }
    } else if (*reason == Pause::memoryShare) {
        // A decode past the shares also waits for other users' work: the end of a large item
        // wakes it, the frees of other work nobody.
        step.wakeOnMemory = true;
        step.wakeOnLargeRoom = true;
        step.until = now + bounds.memoryRecheck;
    }
    if (isFull) {
        reading.fullSince = reading.fullSince.value_or(now);
        const auto unreadUntil = *reading.fullSince + bounds.unsentTimeout;
        // The earlier of the two: a decode looking again at all users' work, or a device
        // command's wait past the share, does not wait out the unread replies' time.
        step.until = std::min(step.until, unreadUntil);
        if (now >= unreadUntil) {
            step.kind = Step::Kind::dropForUnreadReplies;
        }
    }
    return step;
}

VantorelWaits::Step VantorelWaits::beforeNextCommand(Reading& reading,
                                                     Clock::time_point now) const {
    const auto reason = [&]() -> std::optional<Pause> {
        if (!withinShare(reading)) {
            // Held back by its user's share for at most as long as a device command waits for a
            // place: left unread until the looks let it grow, Gets of a user whose other work
            // held them back went to the wire seconds after their clients had given up.
            reading.pastShareSince = reading.pastShareSince.value_or(now);
            if (now < *reading.pastShareSince + bounds.deviceCommandPlaceWait) {
                return Pause::memoryShare;
            }
        } else {
            reading.pastShareSince.reset();
        }
        if (reading.inFlight >= bounds.maximumCommandsInFlight) {
            return Pause::commandsInFlight;
        }
        if (reading.unsentBytes >= bounds.unsentBytesBeforePause) {
            return Pause::unreadReplies;
        }
        if (reading.reservedBytes + reading.unsentBytes + bounds.commandReservation >
            reading.replyCapacity) {
            return Pause::replyRoom;
        }
        return std::nullopt;
    }();
    return waitFor(reading, reason, now);
}

VantorelWaits::Step VantorelWaits::forShare(Reading& reading, Clock::time_point now) const {
    return waitFor(reading, withinShare(reading) ? std::nullopt : std::optional(Pause::memoryShare),
                   now);
}

VantorelWaits::Step VantorelWaits::forLargeDocument(
    Reading& reading, uint64_t ticket, VantorelAdmission::LargeItem& item,
    const std::shared_ptr<VantorelUnfinishedFrames::Holding>& holding, bool answeredAtOnce,
    const std::function<void()>& wake, bool stopped, Clock::time_point now,
    Clock::time_point admissionTime) {
    bool busy = false;
    const auto reason = [&]() -> std::optional<Pause> {
        if (stopped) {
            return Pause::decode;
        }
        // Admitted and counted at its estimate in one step.
        item = admission.admitLarge(ticket, admissionTime);
        if (!item) {
            // The room kept for one frame is kept for a document that leaves it after its
            // decode: a 3 MB target search read whole in it, waiting for room past the shares
            // behind a running search, kept the application's start half read for over 15 s.
            // A command answered at once waits in rank, a moment, unless for its own user's
            // search or silent Get, which may run for a minute.
            busy = (!answeredAtOnce || admission.holdsLongItem(reading.user)) &&
                   frames.keepsKeptRoom(holding);
            return Pause::memoryShare;
        }
        std::lock_guard lock(mutex);
        auto& ofUser = decodes[reading.user];
        if (ofUser.running >= bounds.maximumDecodesPerUser) {
            // Its user's other document decodes: it waits for that, not for room.
            ofUser.waiting.push_back(wake);
            admission.requeue(std::exchange(item, {}));
            return Pause::decode;
        }
        ++ofUser.running;
        return std::nullopt;
    }();
    if (busy) {
        return {.kind = Step::Kind::answerBusy};
    }
    return waitFor(reading, reason, now);
}

VantorelWaits::Step
VantorelWaits::forDecodingThread(Reading& reading,
                                 const std::shared_ptr<VantorelUnfinishedFrames::Holding>& holding,
                                 std::size_t bytes, bool stopped, Clock::time_point now) const {
    const bool granted = !stopped && frames.decodeGranted(holding, bytes);
    return waitFor(reading, granted ? std::nullopt : std::optional(Pause::decode), now);
}

VantorelWaits::Step
VantorelWaits::forFrameRoom(Reading& reading,
                            const std::shared_ptr<VantorelUnfinishedFrames::Holding>& holding,
                            Clock::time_point now) const {
    return waitFor(reading,
                   frames.isPaused(holding) ? std::optional(Pause::frameRoom) : std::nullopt, now);
}

void VantorelWaits::endDecode(uid_t user) {
    std::vector<std::function<void()>> woken;
    {
        std::lock_guard lock(mutex);
        const auto found = decodes.find(user);
        if (found == decodes.end()) {
            return;
        }
        --found->second.running;
        woken.swap(found->second.waiting);
        if (found->second.running == 0) {
            decodes.erase(found);
        }
    }
    for (const auto& wake : woken) {
        wake();
    }
}

std::size_t VantorelWaits::decodesOf(uid_t user) const {
    std::lock_guard lock(mutex);
    const auto found = decodes.find(user);
    return found == decodes.end() ? 0 : found->second.running;
}

} // namespace profinet
