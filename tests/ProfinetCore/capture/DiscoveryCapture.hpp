#pragma once

// The captures the import benchmark reads and the import test checks: 200,000 discovery frames
// (DCP Identify responses, LLDP advertisements and ARP, plain and VLAN-tagged, laid out like the
// annotated fixtures) from 4,096 devices, the same on every run. In the first every device sends
// the fixtures' names and serial numbers; in the second each has its own, as in a real plant.

#include "ProfinetCore/codec/Fixtures.hpp"
#include "model/ProfinetCapturedFrame.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace profinet::fixtures {

inline constexpr std::size_t discoveryCaptureFrameCount = 200'000;
inline constexpr std::size_t discoveryCaptureDeviceCount = 4'096;

/// Every occurrence of `text` in `bytes` with its last four characters replaced by the device
/// number in four decimal digits: the frame keeps its length and its TLV and block lengths.
inline void numberTextForDevice(std::vector<uint8_t>& bytes, std::string_view text,
                                std::size_t device) {
    const char digits[4] = {char('0' + device / 1000 % 10), char('0' + device / 100 % 10),
                            char('0' + device / 10 % 10), char('0' + device % 10)};
    for (auto place = bytes.begin();
         (place = std::search(place, bytes.end(), text.begin(), text.end())) != bytes.end();
         place += std::ptrdiff_t(text.size())) {
        std::copy(std::begin(digits), std::end(digits), place + std::ptrdiff_t(text.size()) - 4);
    }
}

/// The station names (NameOfStation, LLDP chassis and port IDs, system name) and serial numbers
/// the capture's fixtures carry.
inline constexpr std::string_view discoveryCaptureDeviceTexts[] = {
    "plc-1", "et200sp-1", "io-device-1", "C-ABC123", "VPK1234567"};

/// The fixtures in turn, with the device part of their source MAC (bytes 10 and 11) set to the
/// device number, one device after the other, 10^-4 s apart from 1.7 * 10^9 s after 1970. With
/// `numberedDeviceTexts`, each device's station names and serial numbers end in its number
/// ("plc-1" becomes "p0042", "C-ABC123" "C-AB0042").
inline std::vector<ProfinetCapturedFrame> discoveryCapture(bool numberedDeviceTexts = false) {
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
        if (numberedDeviceTexts) {
            for (const auto text : discoveryCaptureDeviceTexts) {
                numberTextForDevice(bytes, text, device);
            }
        }
        frames.push_back(
            {dateFromSecondsSince1970(1.7e9 + double(index) * 1e-4), std::move(bytes)});
    }
    return frames;
}

} // namespace profinet::fixtures
