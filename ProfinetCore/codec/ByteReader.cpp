#include "codec/ByteReader.hpp"

namespace profinet {

std::optional<std::span<const uint8_t>> ByteReader::take(std::size_t count) {
    if (hasFailed || count > remaining()) {
        hasFailed = true;
        return std::nullopt;
    }
    const auto field = bytes.subspan(position, count);
    position += count;
    return field;
}

uint64_t ByteReader::unsignedValue(std::span<const uint8_t> field) const {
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

std::optional<uint8_t> ByteReader::readUInt8() {
    const auto field = take(1);
    return field ? std::optional<uint8_t>((*field)[0]) : std::nullopt;
}

std::optional<uint16_t> ByteReader::readUInt16() {
    const auto field = take(2);
    return field ? std::optional<uint16_t>(static_cast<uint16_t>(unsignedValue(*field)))
                 : std::nullopt;
}

std::optional<uint32_t> ByteReader::readUInt32() {
    const auto field = take(4);
    return field ? std::optional<uint32_t>(static_cast<uint32_t>(unsignedValue(*field)))
                 : std::nullopt;
}

std::optional<uint64_t> ByteReader::readUInt64() {
    const auto field = take(8);
    return field ? std::optional<uint64_t>(unsignedValue(*field)) : std::nullopt;
}

std::optional<std::span<const uint8_t>> ByteReader::readBytes(std::size_t count) {
    return take(count);
}

std::optional<ByteReader> ByteReader::readReader(std::size_t count) {
    const auto field = take(count);
    return field ? std::optional<ByteReader>(ByteReader(*field, order)) : std::nullopt;
}

bool ByteReader::skip(std::size_t count) {
    return take(count).has_value();
}

bool ByteReader::seek(std::size_t newPosition) {
    if (hasFailed || newPosition > bytes.size()) {
        hasFailed = true;
        return false;
    }
    position = newPosition;
    return true;
}

std::optional<uint16_t> readUInt16(std::span<const uint8_t> bytes, std::size_t offset) {
    ByteReader reader(bytes);
    return reader.seek(offset) ? reader.readUInt16() : std::nullopt;
}

std::optional<uint32_t> readUInt32(std::span<const uint8_t> bytes, std::size_t offset) {
    ByteReader reader(bytes);
    return reader.seek(offset) ? reader.readUInt32() : std::nullopt;
}

} // namespace profinet
