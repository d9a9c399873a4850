#pragma once

#include <chrono>
#include <cstddef>

// How a continuous session paces a burst of request frames (Identify, ARP sweep, directed
// Identify): small devices have short receive queues, so a burst rests after every 32nd frame.
namespace profinet::ProfinetFrameBurst {

inline constexpr std::size_t framesBetweenRests = 32;
inline constexpr std::chrono::milliseconds rest{10};

/// Whether the burst rests after its `written`th frame (counted from 1) of `planned`: after
/// every 32nd, but never after the last planned one.
bool restsAfter(std::size_t written, std::size_t planned);

} // namespace profinet::ProfinetFrameBurst
