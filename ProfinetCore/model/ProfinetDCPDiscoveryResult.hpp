#pragma once

#include "model/ProfinetCapturedFrame.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "model/ProfinetDCPDiscoveryError.hpp"

#include <string>
#include <vector>

namespace profinet {

/// The outcome of one discovery pass, or of one progress step of it when not final.
struct ProfinetDCPDiscoveryResult {
    std::vector<ProfinetDCPDevice> devices;
    std::vector<ProfinetDCPDiscoveryError> errors;
    std::vector<std::string> diagnostics;
    std::vector<ProfinetCapturedFrame> capturedFrames;
    bool isFinal = true;

    bool operator==(const ProfinetDCPDiscoveryResult&) const = default;

    /// Nothing found, and final.
    static ProfinetDCPDiscoveryResult empty() { return {}; }
};

} // namespace profinet
