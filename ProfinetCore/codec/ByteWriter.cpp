/*
 * Appends numbers, byte runs, text and zeros to one growing buffer. Multi-byte numbers go through
 * appendUnsigned, which applies the current byte order, and each append returns the writer so that
 * calls can be chained. patchUInt16 instead rewrites bytes already in the buffer and arranges
 * their order itself.
 */
#include "codec/ByteWriter.hpp"

namespace profinet {

void ByteWriter::appendUnsigned(uint64_t value, std::size_t width) {
    for (std::size_t index = 0; index < width; ++index) {
        // For 0x1234 in two bytes, big-endian shifts by 8 then 0 and gives 12 34; little-endian
        // shifts by 0 then 8 and gives 34 12.
        const std::size_t shift =
            order == ByteOrder::bigEndian ? 8 * (width - 1 - index) : 8 * index;
        buffer.push_back(static_cast<uint8_t>((value >> shift) & 0xFF));
    }
}

ByteWriter& ByteWriter::appendUInt8(uint8_t value) {
    buffer.push_back(value);
    return *this;
}

ByteWriter& ByteWriter::appendUInt16(uint16_t value) {
    appendUnsigned(value, 2);
    return *this;
}

ByteWriter& ByteWriter::appendUInt32(uint32_t value) {
    appendUnsigned(value, 4);
    return *this;
}

ByteWriter& ByteWriter::appendUInt64(uint64_t value) {
    appendUnsigned(value, 8);
    return *this;
}

ByteWriter& ByteWriter::appendBytes(std::span<const uint8_t> values) {
    // The values must not point into this writer's own buffer, since a vector cannot insert a
    // range of itself.
    buffer.insert(buffer.end(), values.begin(), values.end());
    return *this;
}

ByteWriter& ByteWriter::appendText(std::string_view text) {
    // One insert: texts here can be megabytes (the service's replies).
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    buffer.insert(buffer.end(), bytes, bytes + text.size());
    return *this;
}

ByteWriter& ByteWriter::appendZeros(std::size_t count) {
    buffer.insert(buffer.end(), count, 0);
    return *this;
}

ByteWriter& ByteWriter::padTo(std::size_t minimumSize) {
    if (buffer.size() < minimumSize) {
        buffer.resize(minimumSize, 0);
    }
    return *this;
}

bool ByteWriter::patchUInt16(std::size_t offset, uint16_t value) {
    // Testing the offset first keeps the unsigned subtraction from wrapping. A buffer of 10 bytes
    // accepts offsets up to 8.
    if (offset > buffer.size() || buffer.size() - offset < 2) {
        return false;
    }
    // The order in force now applies, even if setByteOrder was called since the two bytes were
    // appended.
    const bool bigEndian = order == ByteOrder::bigEndian;
    buffer[offset] = static_cast<uint8_t>(bigEndian ? value >> 8 : value & 0xFF);
    buffer[offset + 1] = static_cast<uint8_t>(bigEndian ? value & 0xFF : value >> 8);
    return true;
}

} // namespace profinet
