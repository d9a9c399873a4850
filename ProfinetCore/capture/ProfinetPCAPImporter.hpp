#pragma once

#include "model/ProfinetCapturedFrame.hpp"

#include <tl/expected.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace profinet {

/// Why a PCAP file could not be read.
enum class ProfinetPCAPImportError {
    /// Fewer than 24 bytes.
    truncatedHeader,
    /// Not a classic microsecond PCAP file, or a link type other than Ethernet.
    unsupportedFormat,
    /// A record header or its frame data runs past the end of the file.
    truncatedPacket,
};

/// The fixed German message of the error.
std::string errorDescription(ProfinetPCAPImportError error);

/// One frame of a PCAP file, borrowed from the file's bytes.
struct ProfinetPCAPFrameView {
    Date timestamp;
    std::span<const uint8_t> bytes;
};

/// Reads classic microsecond PCAP files of Ethernet frames, in either byte order, as tcpdump
/// and dumpcap's "-F pcap" write them. The nanosecond variant, pcapng and every other link type
/// are refused.
namespace ProfinetPCAPImporter {

/// The frames of the file, in file order, each stamped seconds + microseconds / 10^6 after
/// 1970; the first problem met fails the whole read.
tl::expected<std::vector<ProfinetCapturedFrame>, ProfinetPCAPImportError>
frames(std::span<const uint8_t> data);

/// `frames` without copying: each frame's bytes point into `data` and stay valid as long as it
/// does. A large file costs one list instead of one allocation per frame.
tl::expected<std::vector<ProfinetPCAPFrameView>, ProfinetPCAPImportError>
frameViews(std::span<const uint8_t> data);

} // namespace ProfinetPCAPImporter

} // namespace profinet
