/*
 * Charges each interval between two counts at the amounts recorded at its start, building up or
 * paying off a debt in byte-seconds.
 */
#include "listener/VantorelMemoryOverdraft.hpp"

#include <algorithm>

namespace profinet {

void VantorelMemoryOverdraft::record(std::size_t held, std::size_t share, Clock::time_point now) {
    if (last && now > *last) {
        const double seconds = std::chrono::duration<double>(now - *last).count();
        // The larger bound wins: with a slack of 200, a share of 1000 tolerates 1500 and a share
        // of 300 tolerates 500.
        const double tolerated =
            std::max(static_cast<double>(lastShare) * toleranceNumerator / toleranceDenominator,
                     static_cast<double>(lastShare) + static_cast<double>(slack));
        const auto heldThen = static_cast<double>(lastHeld);
        if (heldThen > tolerated) {
            owedByteSeconds += (heldThen - tolerated) * seconds;
        } else if (heldThen < static_cast<double>(lastShare)) {
            owedByteSeconds -= (static_cast<double>(lastShare) - heldThen) * seconds;
        }
        // The cap uses the new share, so a shrunken share cuts an old debt at once.
        const double most =
            static_cast<double>(share) * std::chrono::duration<double>(longestOwed).count();
        owedByteSeconds = std::clamp(owedByteSeconds, 0.0, most);
    }
    if (!last || now > *last) {
        last = now;
    }
    lastHeld = held;
    lastShare = share;
}

} // namespace profinet
