#pragma once

// The capture the import benchmark reads and the import test checks: 200,000 discovery frames
// (DCP Identify responses, LLDP advertisements and ARP, plain and VLAN-tagged, laid out like the
// annotated fixtures) from 4,096 devices, the same on every run.

#include "ProfinetCore/codec/Fixtures.hpp"
#include "model/ProfinetCapturedFrame.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace profinet::fixtures {

inline constexpr std::size_t discoveryCaptureFrameCount = 200'000;
inline constexpr std::size_t discoveryCaptureDeviceCount = 4'096;

/// The fixtures in turn, with the device part of their source MAC (bytes 10 and 11) set to the
/// device number, one device after the other, 10^-4 s apart from 1.7 * 10^9 s after 1970.
inline std::vector<ProfinetCapturedFrame> discoveryCapture() {
    const std::vector<std::vector<uint8_t>> layouts{identifyResponseOddBlocks,
                                                    identifyResponsePriorityTagged,
                                                    lldpProfinetDevice,
                                                    lldpTaggedMACChassis,
                                                    arpReply,
                                                    arpTaggedGratuitous};
    std::vector<ProfinetCapturedFrame> frames;
    frames.reserve(discoveryCaptureFrameCount);
    for (std::size_t index = 0; index < discoveryCaptureFrameCount; ++index) {
        std::vector<uint8_t> bytes = layouts[index % layouts.size()];
        const std::size_t device = index / layouts.size() % discoveryCaptureDeviceCount;
        bytes[10] = uint8_t(device >> 8);
        bytes[11] = uint8_t(device);
        frames.push_back(
            {dateFromSecondsSince1970(1.7e9 + double(index) * 1e-4), std::move(bytes)});
    }
    return frames;
}

} // namespace profinet::fixtures
