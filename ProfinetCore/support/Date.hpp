#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace profinet {

/// A point in time as seconds since 1970 (UTC) with a fractional part, like the dates
/// the records carry on the wire (milliseconds with a fraction) and in files (ISO 8601).
using Date = std::chrono::sys_time<std::chrono::duration<double>>;

/// The current time.
Date now();

/// Builds a date from seconds since 1970.
Date dateFromSecondsSince1970(double seconds);

/// Seconds since 1970, negative before.
double secondsSince1970(Date date);

/// "2026-12-12T18:12:49Z": UTC, whole seconds (the fraction is cut).
std::string iso8601Text(Date date);

/// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)"; nothing for any other text.
std::optional<Date> dateFromISO8601(std::string_view text);

/// Reads "YYYY-MM-DDTHH:MM:SS(Z|±HH:MM)" only: whole seconds and a zone designator.
std::optional<Date> dateFromInternetDateTime(std::string_view text);

} // namespace profinet
