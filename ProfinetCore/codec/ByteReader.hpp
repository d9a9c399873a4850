#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace profinet {

/// Network protocols are big-endian; DCE/RPC bodies follow the sender's data representation,
/// which is little-endian on every PROFINET device seen so far.
enum class ByteOrder { bigEndian, littleEndian };

/// Reads numbers and byte runs from a borrowed buffer, checking every bound. The first read that
/// does not fit marks the reader failed and leaves its position where it was; from then on
/// every read yields nothing, so a parser can read a whole header and check once at the end.
class ByteReader {
public:
    explicit ByteReader(std::span<const uint8_t> bytes, ByteOrder order = ByteOrder::bigEndian)
        : bytes(bytes), order(order) {}

    // The small reads are defined here, where the compiler can inline them: the parsers make
    // several for every field of every frame.
    std::optional<uint8_t> readUInt8() {
        const auto field = take(1);
        return field ? std::optional<uint8_t>((*field)[0]) : std::nullopt;
    }
    std::optional<uint16_t> readUInt16() {
        const auto field = take(2);
        return field ? std::optional<uint16_t>(static_cast<uint16_t>(unsignedValue(*field)))
                     : std::nullopt;
    }
    std::optional<uint32_t> readUInt32() {
        const auto field = take(4);
        return field ? std::optional<uint32_t>(static_cast<uint32_t>(unsignedValue(*field)))
                     : std::nullopt;
    }
    std::optional<uint64_t> readUInt64() {
        const auto field = take(8);
        return field ? std::optional<uint64_t>(unsignedValue(*field)) : std::nullopt;
    }

    /// The next `count` bytes, borrowed from the same buffer.
    std::optional<std::span<const uint8_t>> readBytes(std::size_t count) { return take(count); }

    /// A reader over the next `count` bytes, in this reader's byte order; this reader moves past
    /// them. Failures of the new reader do not affect this one.
    std::optional<ByteReader> readReader(std::size_t count);

    /// Moves forward by `count` bytes; false (and failed) when they are not there.
    bool skip(std::size_t count) { return take(count).has_value(); }

    /// Moves to an absolute position (the end is allowed); false (and failed) beyond it.
    bool seek(std::size_t newPosition) {
        if (hasFailed || newPosition > bytes.size()) {
            hasFailed = true;
            return false;
        }
        position = newPosition;
        return true;
    }

    std::size_t offset() const { return position; }
    std::size_t size() const { return bytes.size(); }
    std::size_t remaining() const { return bytes.size() - position; }
    std::span<const uint8_t> rest() const { return bytes.subspan(position); }
    bool failed() const { return hasFailed; }

    ByteOrder byteOrder() const { return order; }
    void setByteOrder(ByteOrder newOrder) { order = newOrder; }

private:
    /// The next `count` bytes, or nothing (and failed) when they do not fit.
    std::optional<std::span<const uint8_t>> take(std::size_t count) {
        if (hasFailed || count > remaining()) {
            hasFailed = true;
            return std::nullopt;
        }
        const auto field = bytes.subspan(position, count);
        position += count;
        return field;
    }
    uint64_t unsignedValue(std::span<const uint8_t> field) const {
        uint64_t value = 0;
        if (order == ByteOrder::bigEndian) {
            for (const uint8_t byte : field) {
                value = (value << 8) | byte;
            }
        } else {
            for (auto byte = field.rbegin(); byte != field.rend(); ++byte) {
                value = (value << 8) | *byte;
            }
        }
        return value;
    }

    std::span<const uint8_t> bytes;
    std::size_t position = 0;
    ByteOrder order;
    bool hasFailed = false;
};

/// The big-endian 16-bit value at `offset`; nothing when the two bytes are not both inside.
std::optional<uint16_t> readUInt16(std::span<const uint8_t> bytes, std::size_t offset);

/// The big-endian 32-bit value at `offset`; nothing when the four bytes are not all inside.
std::optional<uint32_t> readUInt32(std::span<const uint8_t> bytes, std::size_t offset);

} // namespace profinet
