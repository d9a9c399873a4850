/*
 * Computes how long to wait for a command from its kind and, for target resolution and
 * configuration, from its payload, by adding up the steps' limits and one margin.
 */
#include "client/VantorelRequestTimeouts.hpp"

#include "protocol/VantorelConstants.hpp"

#include <algorithm>

namespace profinet::VantorelRequestTimeouts {

Duration forCommand(const VantorelCommand& command) {
    switch (command.kind()) {
    case VantorelCommandKind::getDevice:
    case VantorelCommandKind::signal:
        return dcpRequest + margin;
    case VantorelCommandKind::resolveTarget: {
        // The service clamps nothing, but the validation refuses windows outside 0...64.
        const int64_t window = std::clamp<int64_t>(
            command.as<VantorelCommand::ResolveTarget>()->resolution.window, 0, 64);
        // Window 0 gives one candidate, 0.4 + 2 = 2.4 s; window 64 gives 129 candidates, 51.6 + 2
        // = 53.6 s.
        return perResolutionCandidate * (2 * window + 1) + margin;
    }
    case VantorelCommandKind::configure: {
        // Preflight Get, Set, three read-backs and the two pauses between them.
        const bool verified =
            command.as<VantorelCommand::Configure>()->configuration.verifyWithDCPInfo;
        // Verified: 5 + 5 + 3 * 2 + 2 * 0.3 + 2 = 18.6 s; unverified: 5 + 2 = 7 s.
        return verified ? dcpRequest + dcpRequest + 3 * readBack + 2 * readBackDelay + margin
                        : dcpRequest + margin;
    }
    case VantorelCommandKind::configureInterfaceIPv4:
        return VantorelConstants::hostIPv4ConfigurationTimeLimit + margin;
    case VantorelCommandKind::health:
    case VantorelCommandKind::listInterfaces:
    case VantorelCommandKind::startMonitoring:
    case VantorelCommandKind::startMonitoringWithOptions:
    case VantorelCommandKind::stopMonitoring:
    case VantorelCommandKind::refresh:
    case VantorelCommandKind::pollEvents:
        break;
    }
    // Returned as it stands, 5 s with no margin added; a kind the switch does not name would get
    // it too.
    return immediate;
}

} // namespace profinet::VantorelRequestTimeouts
