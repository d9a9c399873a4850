/*
 * Decides rests by frame count: with 64 planned, after 32 but not 64.
 */
#include "session/ProfinetFrameBurst.hpp"

namespace profinet::ProfinetFrameBurst {

bool restsAfter(std::size_t written, std::size_t planned) {
    return written > 0 && written % framesBetweenRests == 0 && written < planned;
}

} // namespace profinet::ProfinetFrameBurst
