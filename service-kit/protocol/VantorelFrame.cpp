#include "protocol/VantorelFrame.hpp"

#include "codec/ByteReader.hpp"
#include "codec/ByteWriter.hpp"

#include <algorithm>

namespace profinet {

std::string VantorelFrameError::message() const {
    switch (kind) {
    case Kind::notAFrame:
        return "The peer did not send a Vantorel frame.";
    case Kind::oversized:
        return "The frame of " + std::to_string(length) + " bytes exceeds the limit of " +
               std::to_string(limit) + " bytes.";
    }
    return {};
}

tl::expected<std::vector<uint8_t>, VantorelFrameError>
encodeVantorelFrame(uint64_t requestID, std::string_view payload, std::size_t limit) {
    if (payload.size() > limit) {
        return tl::unexpected(VantorelFrameError{VantorelFrameError::Kind::oversized, requestID,
                                                 payload.size(), limit});
    }
    auto bytes = encodeVantorelFrameHeader(requestID, payload.size());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

std::vector<uint8_t> encodeVantorelFrameHeader(uint64_t requestID, std::size_t payloadSize) {
    ByteWriter writer;
    writer.appendUInt32(VantorelFrame::magic)
        .appendUInt32(static_cast<uint32_t>(payloadSize))
        .appendUInt64(requestID);
    return writer.take();
}

void VantorelFrameReader::append(std::span<const uint8_t> bytes) {
    if (broken) {
        return;
    }
    // The payload of an oversized frame is dropped as it streams past, never stored.
    if (skipRemaining > 0 && buffered() == 0) {
        const auto skipped = std::min<uint64_t>(skipRemaining, bytes.size());
        skipRemaining -= skipped;
        bytes = bytes.subspan(static_cast<std::size_t>(skipped));
    }
    if (readOffset > 0 && readOffset == buffer.size()) {
        buffer.clear();
        readOffset = 0;
    }
    const std::size_t needed = buffer.size() + bytes.size();
    if (needed > buffer.capacity()) {
        // Doubling as bytes arrive, but never past the end of the frame whose header is in:
        // a frame just over a power of two must not cost twice its size.
        std::size_t grown = std::max(needed, buffer.capacity() * 2);
        if (const auto payloadSize = announcedPayloadSize()) {
            // Past the frame's end the bytes are the next frame's start: room for what
            // arrived is enough, as the frame is taken at once.
            const std::size_t frameEnd = readOffset + VantorelFrame::headerSize + *payloadSize;
            grown = std::min(grown, std::max(frameEnd, needed));
        }
        buffer.reserve(grown);
    }
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
}

namespace {

// A buffer this small is kept for the next frames; a larger one goes once its frame is taken.
constexpr std::size_t keptCapacity = 64 * 1024;

// True when the bytes, as far as they go, begin with the magic.
bool beginsLikeAFrame(std::span<const uint8_t> bytes) {
    for (std::size_t index = 0; index < std::min<std::size_t>(4, bytes.size()); ++index) {
        if (bytes[index] != uint8_t(VantorelFrame::magic >> (8 * (3 - index)))) {
            return false;
        }
    }
    return true;
}

} // namespace

void VantorelFrameReader::releaseBuffer() {
    if (buffer.capacity() > keptCapacity) {
        std::vector<uint8_t>().swap(buffer);
    } else {
        buffer.clear();
    }
    readOffset = 0;
}

std::size_t VantorelFrameReader::missingBytes() const {
    if (broken) {
        return 0;
    }
    if (skipRemaining > 0) {
        return static_cast<std::size_t>(skipRemaining -
                                        std::min<uint64_t>(skipRemaining, buffered()));
    }
    const std::span<const uint8_t> available(buffer.data() + readOffset, buffered());
    if (available.empty() || !beginsLikeAFrame(available)) {
        // Nothing under way, or a stranger whom `next` turns away at once.
        return 0;
    }
    if (available.size() < VantorelFrame::headerSize) {
        return VantorelFrame::headerSize - available.size();
    }
    const auto payloadSize = announcedPayloadSize();
    if (!payloadSize) {
        // Over the limit: `next` reports it at once.
        return 0;
    }
    const std::size_t frameSize = VantorelFrame::headerSize + *payloadSize;
    return frameSize > available.size() ? frameSize - available.size() : 0;
}

std::size_t VantorelFrameReader::heldOnceWhole() const {
    if (skipRemaining > 0) {
        return heldBytes() + missingBytes();
    }
    // The buffer's bytes before the frame (those of frames taken from it) stay until it is
    // taken, as the growth up to the frame's end counts them.
    return std::max(heldBytes(), buffer.size() + missingBytes());
}

std::optional<std::size_t> VantorelFrameReader::announcedPayloadSize() const {
    if (buffered() < VantorelFrame::headerSize) {
        return std::nullopt;
    }
    ByteReader header(std::span<const uint8_t>(buffer.data() + readOffset, buffered()));
    header.skip(4);
    const auto length = header.readUInt32();
    if (!length || *length > limit) {
        return std::nullopt;
    }
    return std::size_t{*length};
}

tl::expected<std::optional<VantorelFrame>, VantorelFrameError> VantorelFrameReader::next() {
    if (broken) {
        return tl::unexpected(VantorelFrameError{VantorelFrameError::Kind::notAFrame});
    }
    if (skipRemaining > 0) {
        const auto skipped = std::min<uint64_t>(skipRemaining, buffered());
        skipRemaining -= skipped;
        readOffset += static_cast<std::size_t>(skipped);
        if (skipRemaining > 0) {
            return std::nullopt;
        }
    }
    const std::span<const uint8_t> available(buffer.data() + readOffset, buffered());
    // The magic is checked as soon as its bytes are in, so a stranger is found at once.
    if (!beginsLikeAFrame(available)) {
        broken = true;
        buffer.clear();
        readOffset = 0;
        return tl::unexpected(VantorelFrameError{VantorelFrameError::Kind::notAFrame});
    }
    ByteReader reader(available);
    reader.skip(4);
    const auto length = reader.readUInt32();
    const auto requestID = reader.readUInt64();
    if (!length || !requestID) {
        return std::nullopt;
    }
    if (*length > limit) {
        readOffset += VantorelFrame::headerSize;
        skipRemaining = *length;
        const auto skipped = std::min<uint64_t>(skipRemaining, buffered());
        skipRemaining -= skipped;
        readOffset += static_cast<std::size_t>(skipped);
        return tl::unexpected(
            VantorelFrameError{VantorelFrameError::Kind::oversized, *requestID, *length, limit});
    }
    const auto payload = reader.readBytes(*length);
    if (!payload) {
        return std::nullopt;
    }
    VantorelFrame frame{*requestID, std::string(payload->begin(), payload->end())};
    readOffset += VantorelFrame::headerSize + *length;
    if (readOffset == buffer.size()) {
        releaseBuffer();
    } else if (buffer.capacity() > keptCapacity && buffered() <= keptCapacity) {
        // A large frame was taken and only the next one's start is left: keep that alone.
        std::vector<uint8_t> rest(buffer.begin() + static_cast<std::ptrdiff_t>(readOffset),
                                  buffer.end());
        buffer.swap(rest);
        readOffset = 0;
    } else if (readOffset > (1U << 16) && readOffset > buffer.size() / 2) {
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(readOffset));
        readOffset = 0;
    }
    return frame;
}

} // namespace profinet
