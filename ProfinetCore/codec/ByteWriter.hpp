#pragma once

#include "codec/ByteReader.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace profinet {

/// Builds a frame or message byte by byte; numbers go out in the writer's byte order
/// (big-endian unless asked otherwise).
class ByteWriter {
public:
    explicit ByteWriter(ByteOrder order = ByteOrder::bigEndian) : order(order) {}

    ByteWriter& appendUInt8(uint8_t value);
    ByteWriter& appendUInt16(uint16_t value);
    ByteWriter& appendUInt32(uint32_t value);
    ByteWriter& appendUInt64(uint64_t value);
    ByteWriter& appendBytes(std::span<const uint8_t> values);
    /// The text's bytes as they are (UTF-8), without a terminator.
    ByteWriter& appendText(std::string_view text);
    ByteWriter& appendZeros(std::size_t count);
    /// Appends zero bytes until the buffer holds `minimumSize` bytes; a longer buffer stays.
    ByteWriter& padTo(std::size_t minimumSize);

    /// Overwrites two bytes written earlier (a length known only later); false when they were
    /// not written yet.
    bool patchUInt16(std::size_t offset, uint16_t value);

    std::size_t size() const { return buffer.size(); }
    std::span<const uint8_t> bytes() const { return buffer; }
    std::vector<uint8_t> take() { return std::move(buffer); }

    ByteOrder byteOrder() const { return order; }
    void setByteOrder(ByteOrder newOrder) { order = newOrder; }

private:
    void appendUnsigned(uint64_t value, std::size_t width);

    std::vector<uint8_t> buffer;
    ByteOrder order;
};

} // namespace profinet
