/*
 * Provides one shared clock that forwards each reading to profinet::now().
 */
#include "session/ProfinetSessionClock.hpp"

namespace profinet {

namespace {

class SystemSessionClock final : public ProfinetSessionClock {
public:
    // The qualified name matters: a plain now() here would call this method again without end.
    Date now() const override { return profinet::now(); }
};

} // namespace

const ProfinetSessionClock& systemSessionClock() {
    static const SystemSessionClock clock;
    return clock;
}

} // namespace profinet
