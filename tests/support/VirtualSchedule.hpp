#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <queue>
#include <random>
#include <tuple>
#include <vector>

namespace profinet {

using VirtualMilliseconds = int64_t;

/// What a seeded schedule does next, in virtual time: steps of a user, a connection or a
/// request by its number, and the seeded choices that plan them. Steps at one time come in the
/// order they were planned, so one seed always runs the same schedule.
template <typename Step> class VirtualSchedule {
public:
    struct Planned {
        VirtualMilliseconds time;
        Step step;
        uint64_t subject;
    };

    explicit VirtualSchedule(uint64_t seed) : random(seed) {}

    void at(VirtualMilliseconds when, Step step, uint64_t subject) {
        planned.push({when, ++sequence, step, subject});
    }

    /// The next step planned no later than `until`, taken from the plan.
    std::optional<Planned> next(VirtualMilliseconds until) {
        if (planned.empty() || planned.top().time > until) {
            return std::nullopt;
        }
        const Event event = planned.top();
        planned.pop();
        return Planned{event.time, event.step, event.subject};
    }

    template <typename Number> Number pick(Number lowest, Number highest) {
        return std::uniform_int_distribution<Number>(lowest, highest)(random);
    }
    bool chance(int percent) { return pick(0, 99) < percent; }

private:
    struct Event {
        VirtualMilliseconds time;
        uint64_t sequence;
        Step step;
        uint64_t subject;
        bool operator>(const Event& other) const {
            return std::tie(time, sequence) > std::tie(other.time, other.sequence);
        }
    };

    std::mt19937_64 random;
    std::priority_queue<Event, std::vector<Event>, std::greater<>> planned;
    uint64_t sequence = 0;
};

} // namespace profinet
