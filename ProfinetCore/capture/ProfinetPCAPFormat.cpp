#include "capture/ProfinetPCAPFormat.hpp"

#include <cmath>

namespace profinet::pcap {

Timestamp timestamp(Date date) {
    constexpr double microsecondsPerSecond = 1'000'000.0;
    constexpr double secondsLimit = 4294967296.0; // 2^32: 7 February 2106
    const double time = secondsSince1970(date);
    if (!(time > 0)) { // before 1970, and NaN
        return {};
    }
    if (time >= secondsLimit) {
        return {UINT32_MAX, 999'999};
    }
    const double seconds = std::floor(time);
    auto microseconds = static_cast<uint32_t>((time - seconds) * microsecondsPerSecond);
    // A date is a double: a time read as a whole microsecond (seconds + µs / 10^6) may sit a
    // fraction of a microsecond below it, and cutting would put the frame 1 µs early. When the
    // next microsecond's own date is exactly this date, that microsecond is the time.
    if (microseconds < 999'999 &&
        seconds + double(microseconds + 1) / microsecondsPerSecond == time) {
        ++microseconds;
    }
    return {static_cast<uint32_t>(seconds), microseconds};
}

Date date(Timestamp timestamp) {
    return dateFromSecondsSince1970(double(timestamp.seconds) +
                                    double(timestamp.microseconds) / 1'000'000.0);
}

} // namespace profinet::pcap
