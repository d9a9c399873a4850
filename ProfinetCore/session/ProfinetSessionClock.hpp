#pragma once

#include "support/Date.hpp"

namespace profinet {

/// The wall clock of a continuous session: stamps of captured frames, correlation times and the
/// snapshot repeat interval. Tests inject their own.
class ProfinetSessionClock {
public:
    virtual ~ProfinetSessionClock() = default;
    /// The current time; safe to call from any thread.
    virtual Date now() const = 0;
};

/// The system's clock.
const ProfinetSessionClock& systemSessionClock();

} // namespace profinet
