/*
 * Holds the reader's out-of-line parts: readReader cuts a sub-reader out through take, and the
 * free functions do one big-endian read at an absolute offset.
 */
#include "codec/ByteReader.hpp"

namespace profinet {

std::optional<ByteReader> ByteReader::readReader(std::size_t count) {
    const auto field = take(count);
    return field ? std::optional<ByteReader>(ByteReader(*field, order)) : std::nullopt;
}

std::optional<uint16_t> readUInt16(std::span<const uint8_t> bytes, std::size_t offset) {
    ByteReader reader(bytes);
    // seek accepts the end position, so an offset with too few bytes behind it is refused by the
    // read.
    return reader.seek(offset) ? reader.readUInt16() : std::nullopt;
}

std::optional<uint32_t> readUInt32(std::span<const uint8_t> bytes, std::size_t offset) {
    ByteReader reader(bytes);
    return reader.seek(offset) ? reader.readUInt32() : std::nullopt;
}

} // namespace profinet
