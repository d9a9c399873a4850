/*
 * Names an event by looking up its payload's variant index in a fixed table.
 */
#include "session/ProfinetDiscoveryEvent.hpp"

#include <array>

namespace profinet {

std::string_view ProfinetDiscoveryEvent::caseName() const {
    // The order must follow Payload's alternatives: index 6, Failed, reads "failed".
    static constexpr std::array<std::string_view, std::variant_size_v<Payload>> names{
        "phaseChanged",   "snapshotUpdated",    "stationsUpdated", "legacyDevicesUpdated",
        "framesCaptured", "diagnosticsUpdated", "failed",          "finished"};
    return names[payload.index()];
}

} // namespace profinet
