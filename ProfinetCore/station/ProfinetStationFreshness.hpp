#pragma once

#include "json/Json.hpp"

#include <array>
#include <string_view>

namespace profinet {

/// How recently a station was seen; derived from its lastSeen, never stored.
enum class ProfinetStationFreshness { online, recent, silent, offline };

std::string_view toString(ProfinetStationFreshness freshness);

/// Ages up to these bounds (in seconds, each bound included) count as the fresher state; older
/// stations are offline.
inline constexpr double onlineAgeLimit = 15;
inline constexpr double recentAgeLimit = 45;
inline constexpr double silentAgeLimit = 120;

/// The freshness of a station last seen `ageInSeconds` ago; a negative age is online.
ProfinetStationFreshness freshnessForAge(double ageInSeconds);

namespace json {
template <> struct EnumCases<ProfinetStationFreshness> {
    static constexpr std::array all{
        ProfinetStationFreshness::online, ProfinetStationFreshness::recent,
        ProfinetStationFreshness::silent, ProfinetStationFreshness::offline};
};
} // namespace json

} // namespace profinet
