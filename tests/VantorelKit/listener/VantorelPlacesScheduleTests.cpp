#include "listener/VantorelPlaces.hpp"
#include "support/SimulationSeeds.hpp"
#include "support/VirtualSchedule.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Random schedules of users asking for device-command places, run against the ledger in virtual
// time: no sleeps, no threads, the same schedule for the same seed. After every call into the
// ledger the schedule checks, from its own count of who holds and waits, what the ledger promises:
// - a user below its equal part never waits while a place is free;
// - a user at or above its part never takes a place that leaves fewer free than are kept (what
//   those below their part lack of it, and the part of the user who comes next);
// - the kept places fall short of what those below their part lack only when a user comes while
//   the part kept for the next one was taken already (several came before places freed), or when
//   parts grow as users leave;
// - so a user below its part is answered busy only while they fall short that way.
// VANTOREL_SIM_SEEDS=N runs N schedules instead of the fixed few, from VANTOREL_SIM_FIRST_SEED.

namespace profinet {
namespace {

constexpr VantorelPlaces::Bounds scheduleBounds{384, 1024, true};
/// A device command with no place this long after it was read is answered busy.
constexpr VirtualMilliseconds scheduleWait = 500;
constexpr VirtualMilliseconds scheduleLength = 8'000;
/// The application's client keeps at most this many Gets in flight.
constexpr std::size_t applicationInFlight = 16;
constexpr uid_t applicationUser = 1000;
constexpr uid_t firstHostileUser = 2000;
constexpr std::size_t traceLines = 40;

/// How one user's clients use the places while they are there.
struct ScheduleBehaviour {
    std::size_t inFlight = 1;
    /// A Get to a silent device holds its place this long; Gets sent together end together.
    VirtualMilliseconds silentFor = 1'000;
    /// Gets to live devices, answered within 50 ms.
    int answeredPercent = 0;
    /// Before the next command after an answer, busy ones included.
    VirtualMilliseconds pause = 0;
    VirtualMilliseconds arrives = 0;
    /// 0: stays to the end.
    VirtualMilliseconds staysFor = 0;
    VirtualMilliseconds awayFor = 0;
};

struct ScheduleUser {
    uid_t id = 0;
    ScheduleBehaviour behaviour;
    bool present = false;
    std::size_t outstanding = 0;
    /// The schedule's own count, against which the ledger is checked.
    std::size_t held = 0;
    std::size_t waiting = 0;
    bool shares() const { return held > 0 || waiting > 0; }
};

struct ScheduleRequest {
    uid_t user = 0;
    std::shared_ptr<VantorelPlaces::Ticket> ticket;
    VantorelPlaces::Held place;
};

/// The parts as the rule counts them, from the schedule's own counts.
struct ScheduleParts {
    std::size_t sharing = 0;
    std::size_t part = 0;
    std::size_t free = 0;
    std::size_t lacking = 0;
    std::size_t kept() const { return lacking + part; }
    bool fallsShort() const { return free < lacking; }
};

/// A step of a user, or of a request by its number.
enum class PlacesStep { arrive, leave, send, giveUp, finish };

class PlacesSchedule : VirtualSchedule<PlacesStep> {
public:
    explicit PlacesSchedule(uint64_t seed) : VirtualSchedule(seed), seed(seed) { makeUsers(); }

    /// Runs the schedule to its end or its first broken promise; returns the failure, if any.
    std::string run() {
        for (const auto& user : users) {
            at(user.behaviour.arrives, Step::arrive, user.id);
        }
        while (failure.empty()) {
            const auto event = next(scheduleLength);
            if (!event) {
                break;
            }
            now = event->time;
            const auto user = static_cast<uid_t>(event->subject);
            switch (event->step) {
            case Step::arrive:
                arrive(user);
                break;
            case Step::leave:
                leave(user);
                break;
            case Step::send:
                send(user);
                break;
            case Step::giveUp:
                giveUp(event->subject);
                break;
            case Step::finish:
                finish(event->subject);
                break;
            }
        }
        return failure;
    }

    /// Below their part, while the kept places fell short since users came too soon, or since
    /// parts grew as users left.
    std::size_t busyAfterComing = 0;
    std::size_t busyAfterLeaving = 0;
    std::size_t busy = 0;
    std::size_t applicationBusy = 0;

private:
    using Step = PlacesStep;

    ScheduleUser& userOf(uid_t id) {
        return users[id == applicationUser ? 0 : id - firstHostileUser + 1];
    }
    const ScheduleUser& userOf(uid_t id) const {
        return users[id == applicationUser ? 0 : id - firstHostileUser + 1];
    }

    void makeUsers() {
        const auto hostile = static_cast<uid_t>(pick(1, 63));
        // A third of the schedules hold users back and let them in together.
        const VirtualMilliseconds barrier = chance(33) ? pick(0, 4'000) : -1;
        for (uid_t index = 0; index < hostile; ++index) {
            ScheduleBehaviour behaviour;
            const auto kind = pick(0, 9);
            behaviour.inFlight = static_cast<std::size_t>(kind < 2   ? pick(16, 384)
                                                          : kind < 6 ? pick(1, 48)
                                                                     : pick(1, 4));
            behaviour.silentFor = pick(1, 3) * 1'000;
            behaviour.answeredPercent =
                static_cast<int>(std::array{0, 0, 25, 90}[static_cast<std::size_t>(pick(0, 3))]);
            behaviour.pause = chance(50) ? 0 : pick(1, 50);
            behaviour.arrives = barrier >= 0 && chance(50) ? barrier : pick(0, 6'000);
            if (chance(50)) {
                behaviour.staysFor = pick(200, 5'000);
                behaviour.awayFor = pick(0, 3'000);
            }
            users.push_back({.id = firstHostileUser + index, .behaviour = behaviour});
        }
        ScheduleBehaviour application;
        application.inFlight = pick<std::size_t>(1, applicationInFlight);
        application.silentFor = pick(1, 3) * 1'000;
        application.answeredPercent = 50;
        application.pause = pick(0, 200);
        application.arrives = pick(0, 3'000);
        users.insert(users.begin(), {.id = applicationUser, .behaviour = application});
    }

    void arrive(uid_t id) {
        auto& user = userOf(id);
        user.present = true;
        note(id, "comes, in flight:", user.behaviour.inFlight);
        for (std::size_t command = 0; command < user.behaviour.inFlight; ++command) {
            at(now, Step::send, id);
        }
        if (user.behaviour.staysFor > 0) {
            at(now + user.behaviour.staysFor, Step::leave, id);
        }
    }

    void leave(uid_t id) {
        auto& user = userOf(id);
        user.present = false;
        note(id, "leaves");
        // A client that hangs up stops its waits and its running Gets.
        std::vector<uint64_t> numbers;
        for (const auto& [number, request] : requests) {
            if (request.user == id) {
                numbers.push_back(number);
            }
        }
        // In the order they were sent, whatever order the table keeps them in.
        std::ranges::sort(numbers);
        for (const uint64_t number : numbers) {
            auto& request = requests.at(number);
            if (request.ticket) {
                call(id, "gives up, gone", [&] { withdraw(request); });
            } else if (request.place) {
                call(id, "ends, gone", [&] { end(request); });
            }
        }
        for (const uint64_t number : numbers) {
            requests.erase(number);
        }
        user.outstanding = 0;
        at(now + user.behaviour.awayFor, Step::arrive, id);
    }

    void send(uid_t id) {
        auto& user = userOf(id);
        if (!user.present || user.outstanding >= user.behaviour.inFlight) {
            return;
        }
        ++user.outstanding;
        const uint64_t number = ++requestNumbers;
        auto& request = requests[number];
        request.user = id;
        call(id, "asks", [&] {
            ++user.waiting;
            request.ticket = places.request(id, [this, number] { grantedNow.push_back(number); });
            if (places.isGranted(request.ticket)) {
                grantedNow.push_back(number);
            }
        });
        if (request.ticket) {
            at(now + scheduleWait, Step::giveUp, number);
        }
    }

    void giveUp(uint64_t number) {
        const auto found = requests.find(number);
        if (found == requests.end() || !found->second.ticket) {
            return;
        }
        const uid_t id = found->second.user;
        auto& user = userOf(id);
        const auto parts = partsNow();
        ++busy;
        applicationBusy += id == applicationUser ? 1 : 0;
        if (user.held < parts.part) {
            ++(shortSinceLeaving ? busyAfterLeaving : busyAfterComing);
            if (!parts.fallsShort()) {
                fail("answered busy below its part while the kept places covered it", id);
            }
        }
        call(id, "answered busy", [&] { withdraw(found->second); });
        requests.erase(found);
        --user.outstanding;
        at(now + user.behaviour.pause, Step::send, id);
    }

    void finish(uint64_t number) {
        const auto found = requests.find(number);
        if (found == requests.end() || !found->second.place) {
            return;
        }
        const uid_t id = found->second.user;
        call(id, "ends", [&] { end(found->second); });
        requests.erase(found);
        --userOf(id).outstanding;
        at(now + userOf(id).behaviour.pause, Step::send, id);
    }

    void withdraw(ScheduleRequest& request) {
        --userOf(request.user).waiting;
        places.claim(std::exchange(request.ticket, nullptr));
    }

    void end(ScheduleRequest& request) {
        --userOf(request.user).held;
        request.place.reset();
    }

    /// Claims what the last call granted, as the listener does, and starts its work.
    void claimGranted(std::map<uid_t, std::size_t>& gained) {
        for (const uint64_t number : std::exchange(grantedNow, {})) {
            auto& request = requests.at(number);
            auto& user = userOf(request.user);
            --user.waiting;
            ++user.held;
            ++gained[request.user];
            request.place = places.claim(std::exchange(request.ticket, nullptr));
            if (!request.place) {
                fail("a grant it was told of held no place", request.user);
            }
            const VirtualMilliseconds holds =
                chance(user.behaviour.answeredPercent) ? pick(1, 50) : user.behaviour.silentFor;
            at(now + holds, Step::finish, number);
        }
    }

    ScheduleParts partsNow() const {
        ScheduleParts parts;
        std::size_t heldInTotal = 0;
        for (const auto& user : users) {
            heldInTotal += user.held;
            parts.sharing += user.shares() ? 1u : 0u;
        }
        parts.part = std::min(scheduleBounds.perUser, scheduleBounds.total / (parts.sharing + 1));
        parts.free = scheduleBounds.total - heldInTotal;
        for (const auto& user : users) {
            if (user.shares() && user.held < parts.part) {
                parts.lacking += parts.part - user.held;
            }
        }
        return parts;
    }

    /// One call into the ledger, with the promises checked around it.
    template <typename Action> void call(uid_t id, const char* what, const Action& action) {
        const auto before = partsNow();
        const bool arriving = !userOf(id).shares();
        action();
        std::map<uid_t, std::size_t> gained;
        claimGranted(gained);
        const auto after = partsNow();
        const bool placedAtOnce =
            std::string_view(what) == "asks" && gained.size() == 1 && gained.contains(id);
        note(id, placedAtOnce ? "asks, placed at once" : what, 0, after);
        for (const auto& [gainer, count] : gained) {
            if (!placedAtOnce) {
                note(gainer, "takes", count, after);
            }
        }
        std::size_t heldInTotal = 0;
        for (const auto& user : users) {
            heldInTotal += user.held;
        }
        if (places.held() != heldInTotal || places.heldBy(id) != userOf(id).held) {
            return fail("the ledger counts other places than were granted", id);
        }
        for (const auto& user : users) {
            if (after.free > 0 && user.waiting > 0 && user.held < after.part) {
                return fail("waits below its part while a place is free", user.id);
            }
        }
        for (const auto& [gainer, count] : gained) {
            if (userOf(gainer).held > after.part && after.free < after.kept()) {
                return fail("took a place past its part that was kept", gainer);
            }
        }
        // Only the parts' own moves leave the kept short: several users coming before places
        // free, or parts growing as users leave (each a little, rounded down before).
        const bool cameTooSoon = arriving && before.free < before.kept();
        const bool partsGrew = after.sharing < before.sharing;
        if (after.fallsShort() && !before.fallsShort()) {
            if (!cameTooSoon && !partsGrew) {
                fail("left the kept places short of what those below their part lack", id);
            }
            shortSinceLeaving = !cameTooSoon;
        }
    }

    /// Kept as numbers and written out only for a failure: most schedules never print one.
    struct TraceLine {
        VirtualMilliseconds at;
        uid_t user;
        const char* what;
        std::size_t count;
        std::size_t held;
        std::size_t waiting;
        std::optional<ScheduleParts> parts;
        /// Steps alike (a user sending many at once) share a line.
        std::size_t times = 1;
        std::size_t heldFirst = 0;
    };

    void note(uid_t id, const char* what, std::size_t count = 0,
              std::optional<ScheduleParts> parts = std::nullopt) {
        const auto& user = userOf(id);
        if (!trace.empty()) {
            auto& last = trace.back();
            if (last.at == now && last.user == id && std::string_view(last.what) == what &&
                last.count == count) {
                ++last.times;
                last.held = user.held;
                last.waiting = user.waiting;
                last.parts = parts;
                return;
            }
        }
        trace.push_back({now, id, what, count, user.held, user.waiting, parts, 1, user.held});
        if (trace.size() > traceLines) {
            trace.pop_front();
        }
    }

    static std::string written(const TraceLine& line) {
        std::ostringstream text;
        text << "t=" << line.at << "ms user " << line.user << " " << line.what;
        if (line.count > 0) {
            text << " " << line.count;
        }
        if (line.times > 1) {
            text << " x" << line.times << " (holds " << line.heldFirst << ".." << line.held;
        } else {
            text << " (holds " << line.held;
        }
        text << ", waits " << line.waiting << ")";
        if (line.parts) {
            text << " part " << line.parts->part << ", sharing " << line.parts->sharing << ", free "
                 << line.parts->free << ", kept " << line.parts->kept();
        }
        return text.str();
    }

    void fail(const std::string& what, uid_t id) {
        if (!failure.empty()) {
            return;
        }
        std::ostringstream text;
        text << "seed " << seed << ": user " << id << " " << what << " at t=" << now
             << "ms; the last steps:\n";
        for (const auto& line : trace) {
            text << "  " << written(line) << "\n";
        }
        failure = text.str();
    }

    const uint64_t seed;
    VantorelPlaces places{scheduleBounds};
    /// The application first, then the others by their uids, counted from `firstHostileUser`.
    std::vector<ScheduleUser> users;
    /// Before the requests: a request that ends with the schedule hands its place on to
    /// another, whose grant is noted here.
    std::vector<uint64_t> grantedNow;
    std::unordered_map<uint64_t, ScheduleRequest> requests;
    VirtualMilliseconds now = 0;
    uint64_t requestNumbers = 0;
    std::deque<TraceLine> trace;
    bool shortSinceLeaving = false;
    std::string failure;
};

TEST(VantorelPlacesSchedules, KeepTheirPromisesInEverySchedule) {
    const uint64_t first = numberFromEnvironment("VANTOREL_SIM_FIRST_SEED", 1);
    const uint64_t count = numberFromEnvironment("VANTOREL_SIM_SEEDS", 8);
    std::size_t busy = 0;
    std::size_t busyAfterComing = 0;
    std::size_t busyAfterLeaving = 0;
    std::size_t applicationBusy = 0;
    for (uint64_t seed = first; seed < first + count; ++seed) {
        PlacesSchedule schedule(seed);
        const auto failure = schedule.run();
        ASSERT_EQ(failure, "");
        busy += schedule.busy;
        busyAfterComing += schedule.busyAfterComing;
        busyAfterLeaving += schedule.busyAfterLeaving;
        applicationBusy += schedule.applicationBusy;
    }
    std::cout << count << " schedules from seed " << first << ": " << busy
              << " answered busy; below their part while the kept places fell short, "
              << busyAfterComing << " after users came too soon and " << busyAfterLeaving
              << " after parts grew as users left; " << applicationBusy << " of the application\n";
}

} // namespace
} // namespace profinet
