/*
 * Sorts the age of a station's last sighting into one of four freshness states, and names each
 * state as text.
 */
#include "station/ProfinetStationFreshness.hpp"

namespace profinet {

std::string_view toString(ProfinetStationFreshness freshness) {
    switch (freshness) {
    case ProfinetStationFreshness::online:
        return "online";
    case ProfinetStationFreshness::recent:
        return "recent";
    case ProfinetStationFreshness::silent:
        return "silent";
    case ProfinetStationFreshness::offline:
        return "offline";
    }
    // Reached only by a value outside the four enumerators, which then reads as offline.
    return "offline";
}

ProfinetStationFreshness freshnessForAge(double ageInSeconds) {
    // Limits must be tested in ascending order, since the first that holds decides: 45 gives
    // recent, 45.5 silent.
    if (ageInSeconds <= onlineAgeLimit) {
        return ProfinetStationFreshness::online;
    }
    if (ageInSeconds <= recentAgeLimit) {
        return ProfinetStationFreshness::recent;
    }
    if (ageInSeconds <= silentAgeLimit) {
        return ProfinetStationFreshness::silent;
    }
    // A NaN age fails all three comparisons and ends up here too.
    return ProfinetStationFreshness::offline;
}

} // namespace profinet
