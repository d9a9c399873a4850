/*
 * Turns points in time into ISO 8601 text and back, counting in UTC seconds since 1970 held as a
 * double. Reading goes through one parser: fields are cut from fixed positions and checked, the
 * calendar date is validated, then time, fraction and zone offset are folded into a single sum of
 * seconds. The stricter internet form only screens out a fraction before it hands the text to that
 * same parser. No state is kept between calls.
 */
#include "support/Date.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace profinet {

Date now() { return std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now()); }

Date dateFromSecondsSince1970(double seconds) { return Date{Date::duration{seconds}}; }

double secondsSince1970(Date date) { return date.time_since_epoch().count(); }

std::string iso8601Text(Date date) {
    using namespace std::chrono;
    // Floor rounds towards the past even before 1970, so -0.5 gives 1969-12-31T23:59:59Z and the
    // time of day below is never negative.
    const auto whole = floor<seconds>(date);
    const auto day = floor<days>(whole);
    const year_month_day calendar{day};
    const hh_mm_ss time{whole - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(calendar.year()),
                  unsigned(calendar.month()), unsigned(calendar.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return text;
}

namespace {

// Accepts plain digits only, so a sign or space fails; offset 5 and count 2 in "2026-12-12" give
// 12.
std::optional<int> digits(std::string_view text, std::size_t offset, std::size_t count) {
    if (offset + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t index = offset; index < offset + count; ++index) {
        const char character = text[index];
        if (character < '0' || character > '9') {
            return std::nullopt;
        }
        value = value * 10 + (character - '0');
    }
    return value;
}

} // namespace

std::optional<Date> dateFromISO8601(std::string_view text) {
    using namespace std::chrono;
    const auto yearValue = digits(text, 0, 4), monthValue = digits(text, 5, 2),
               dayValue = digits(text, 8, 2), hourValue = digits(text, 11, 2),
               minuteValue = digits(text, 14, 2), secondValue = digits(text, 17, 2);
    // The six reads are tested first because they prove the text has at least 19 characters, which
    // makes the indexing after them valid. Second 60 is let through and rolls into the next
    // minute.
    if (!yearValue || !monthValue || !dayValue || !hourValue || !minuteValue || !secondValue ||
        text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || *hourValue > 23 || *minuteValue > 59 || *secondValue > 60) {
        return std::nullopt;
    }
    const year_month_day calendar{year{*yearValue}, month{unsigned(*monthValue)},
                                  day{unsigned(*dayValue)}};
    if (!calendar.ok()) {
        return std::nullopt;
    }
    double seconds = double(sys_days{calendar}.time_since_epoch().count()) * 86400.0 +
                     *hourValue * 3600.0 + *minuteValue * 60.0 + *secondValue;
    std::size_t position = 19;
    if (position < text.size() && text[position] == '.') {
        double scale = 0.1;
        ++position;
        const std::size_t start = position;
        while (position < text.size() && text[position] >= '0' && text[position] <= '9') {
            // ".25" adds 2 × 0.1, then 5 × 0.01.
            seconds += (text[position] - '0') * scale;
            scale /= 10;
            ++position;
        }
        if (position == start) {
            return std::nullopt;
        }
    }
    const std::string_view zone = text.substr(position);
    if (zone != "Z") {
        const auto zoneHours = digits(zone, 1, 2), zoneMinutes = digits(zone, 4, 2);
        if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':' ||
            !zoneHours || !zoneMinutes) {
            return std::nullopt;
        }
        const double offset = *zoneHours * 3600.0 + *zoneMinutes * 60.0;
        // A zone ahead of UTC shows a later clock time, so 12:00+02:00 loses 7200 seconds and
        // becomes 10:00 UTC.
        seconds += zone[0] == '+' ? -offset : offset;
    }
    return dateFromSecondsSince1970(seconds);
}

std::optional<Date> dateFromInternetDateTime(std::string_view text) {
    if (text.size() > 19 && text[19] == '.') {
        return std::nullopt;
    }
    return dateFromISO8601(text);
}

} // namespace profinet
