#pragma once

#include "model/ProfinetCapturedFrame.hpp"

#include <cstdint>
#include <vector>

/// Captured frames as a classic PCAP file (microsecond time stamps, little-endian, link type
/// Ethernet), the format every protocol analyser opens.
namespace profinet::ProfinetPCAPExporter {

/// The 24-byte global header followed by one record per frame, in order. No frame is
/// shortened or left out. A time before 1970 is written as 0; one the format cannot hold (from
/// 2106 on) as its last second; a frame above 4 GiB keeps its first 4 GiB - 1 bytes.
std::vector<uint8_t> data(const std::vector<ProfinetCapturedFrame>& frames);

} // namespace profinet::ProfinetPCAPExporter
