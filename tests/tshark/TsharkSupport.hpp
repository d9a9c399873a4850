#pragma once

// Runs Wireshark's dissectors over frames: writes them to a PCAP file in a private temporary
// directory and reads tshark's JSON decode back as flat field lists. tshark only reads the file
// (it never captures) and runs with that directory as its home, so it writes nowhere else.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace profinet::tshark {

/// One packet as tshark decoded it: every field with its display value, in decode order (a
/// field that occurs several times, as in one DCP block after another, has several entries).
struct DecodedPacket {
    std::vector<std::pair<std::string, std::string>> fields;

    /// Every value of the field, in order.
    std::vector<std::string> values(const std::string& field) const;
    /// The only value of the field; nothing when it is missing or occurs more than once.
    std::optional<std::string> value(const std::string& field) const;
    bool has(const std::string& field) const { return !values(field).empty(); }
    /// The expert infos of severity warning or error and the malformed-packet marks.
    std::vector<std::string> problems() const;
};

/// A private temporary directory, removed with everything in it; `path` is empty when it
/// could not be made.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    std::string path;
};

/// Runs a shell command line with `home` as its home and configuration folder and returns its
/// standard output; fails the current test (and returns nothing) when it exits non-zero.
std::optional<std::string> runTool(const std::string& command, const std::string& home);

/// Decodes the capture file at `path` with tshark (`home` as in runTool); fails the current
/// test unless it holds `expectedCount` packets.
std::vector<DecodedPacket> decodeFile(const std::string& path, const std::string& home,
                                      std::size_t expectedCount);

/// Writes a PCAP file (Ethernet link type, microsecond timestamps one second apart).
void writePcap(const std::string& path, const std::vector<std::vector<uint8_t>>& frames);

/// Decodes the frames with tshark; fails the current test (and returns nothing) when tshark
/// cannot be run or its output cannot be read.
std::vector<DecodedPacket> decode(const std::vector<std::vector<uint8_t>>& frames);

/// The value as tshark writes a 32-bit hexadecimal field ("0x0000002a").
std::string hex32(uint32_t value);
/// The value as tshark writes a 16-bit hexadecimal field ("0x002a").
std::string hex16(uint16_t value);
/// The value as tshark writes an 8-bit hexadecimal field ("0x02").
std::string hex8(uint8_t value);
/// Bytes as tshark writes a byte field ("70:6c:63").
std::string byteField(const std::string& bytes);

} // namespace profinet::tshark
