#pragma once

// The simulator's own frame reader and writer. It deliberately shares nothing with the
// project's codec: the plant has to be an independent second reading of the standards.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace profinet::lab {

using MAC = std::array<uint8_t, 6>;
using IPv4 = std::array<uint8_t, 4>;

inline constexpr MAC broadcastMAC{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
// IEC 61158-6-10: the multicast address of DCP Identify requests.
inline constexpr MAC dcpIdentifyMulticastMAC{0x01, 0x0e, 0xcf, 0x00, 0x00, 0x00};
// IEEE 802.1AB: the nearest-bridge address, which bridges never forward.
inline constexpr MAC lldpMulticastMAC{0x01, 0x80, 0xc2, 0x00, 0x00, 0x0e};

/// Parses "00:1b:1b:12:34:56" (either case); nullopt for anything else.
std::optional<MAC> parseMAC(std::string_view text);
/// Lowercase text with colons.
std::string formatMAC(const MAC& mac);
/// The MAC read as a 48-bit number plus `offset`, wrapping.
MAC offsetMAC(const MAC& mac, uint64_t offset);

/// Parses a dotted quad; nullopt for anything else.
std::optional<IPv4> parseIPv4(std::string_view text);
std::string formatIPv4(const IPv4& address);
IPv4 offsetIPv4(const IPv4& address, uint32_t offset);

/// Big-endian writer of a frame.
class FrameWriter {
public:
    void u8(uint8_t value) { bytes_.push_back(value); }
    void u16(uint16_t value) {
        u8(static_cast<uint8_t>(value >> 8));
        u8(static_cast<uint8_t>(value & 0xff));
    }
    void u32(uint32_t value) {
        u16(static_cast<uint16_t>(value >> 16));
        u16(static_cast<uint16_t>(value & 0xffff));
    }
    void raw(std::span<const uint8_t> data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    void text(std::string_view value) { bytes_.insert(bytes_.end(), value.begin(), value.end()); }
    /// Overwrites a big-endian 16-bit value written earlier (a length known only later).
    void patchU16(size_t offset, uint16_t value) {
        bytes_.at(offset) = static_cast<uint8_t>(value >> 8);
        bytes_.at(offset + 1) = static_cast<uint8_t>(value & 0xff);
    }
    /// Zero-pads to the Ethernet minimum of 60 bytes (without frame check sequence).
    void padToEthernetMinimum() {
        if (bytes_.size() < 60)
            bytes_.resize(60, 0);
    }
    size_t size() const { return bytes_.size(); }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

/// Bounds-checked big-endian reader; every read past the end yields nullopt.
class FrameReader {
public:
    explicit FrameReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    size_t remaining() const { return bytes_.size() - offset_; }
    size_t offset() const { return offset_; }
    std::optional<uint8_t> u8() {
        if (remaining() < 1)
            return std::nullopt;
        return bytes_[offset_++];
    }
    std::optional<uint16_t> u16() {
        if (remaining() < 2)
            return std::nullopt;
        auto value = static_cast<uint16_t>(bytes_[offset_] << 8 | bytes_[offset_ + 1]);
        offset_ += 2;
        return value;
    }
    std::optional<uint32_t> u32() {
        auto high = u16();
        auto low = u16();
        if (!high || !low)
            return std::nullopt;
        return static_cast<uint32_t>(*high) << 16 | *low;
    }
    std::optional<std::span<const uint8_t>> take(size_t count) {
        if (remaining() < count)
            return std::nullopt;
        auto part = bytes_.subspan(offset_, count);
        offset_ += count;
        return part;
    }
    bool skip(size_t count) { return take(count).has_value(); }

private:
    std::span<const uint8_t> bytes_;
    size_t offset_ = 0;
};

} // namespace profinet::lab
