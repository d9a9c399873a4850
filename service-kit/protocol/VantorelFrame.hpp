#pragma once

#include "protocol/VantorelCodec.hpp"

#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The frames on the service's Unix stream socket; the layout is described in WireProtocol.md
// next to this file. In short, every frame, command or reply, is
//
//   offset  size  field
//   0       4     magic "VNTR" (0x56 0x4E 0x54 0x52)
//   4       4     payload length N, unsigned, big-endian, at most maximumPayloadSize
//   8       8     request identifier, unsigned, big-endian
//   16      N     payload: one JSON document in UTF-8 (a command, or the reply to one)
//
// A reply carries the identifier of the command it answers, so several commands can be in
// flight on one connection and their replies may come back in any order.
namespace profinet {

struct VantorelFrame {
    /// "VNTR": a peer that is not a Vantorel endpoint is told apart at its first bytes.
    static constexpr uint32_t magic = 0x564E5452;
    static constexpr std::size_t headerSize = 16;
    /// The largest payload either side sends or accepts; the service keeps every reply under it.
    static constexpr std::size_t maximumPayloadSize = VantorelCodec::maximumDocumentSize;

    uint64_t requestID = 0;
    std::string payload;

    bool operator==(const VantorelFrame&) const = default;
};

/// Why bytes could not be taken as a frame.
struct VantorelFrameError {
    enum class Kind {
        /// The bytes do not start with the magic: the peer does not speak this protocol, and
        /// the stream cannot be followed any further.
        notAFrame,
        /// The header announces a payload above the limit. A reader skips the payload without
        /// storing it and goes on with the next frame.
        oversized,
    };

    Kind kind = Kind::notAFrame;
    /// For `oversized`: the frame's request identifier and announced payload length.
    uint64_t requestID = 0;
    uint64_t length = 0;
    uint64_t limit = 0;

    /// "The frame of 9000000 bytes exceeds the limit of 8388608 bytes." and the like.
    std::string message() const;

    bool operator==(const VantorelFrameError&) const = default;
};

/// The bytes of one frame; fails (`oversized`) when the payload is above `limit`.
tl::expected<std::vector<uint8_t>, VantorelFrameError>
encodeVantorelFrame(uint64_t requestID, std::string_view payload,
                    std::size_t limit = VantorelFrame::maximumPayloadSize);

/// The header of a frame whose payload of `payloadSize` bytes (at most the limit) is written
/// after it in pieces.
std::vector<uint8_t> encodeVantorelFrameHeader(uint64_t requestID, std::size_t payloadSize);

/// Cuts a byte stream into frames. Bytes go in as they arrive, in pieces of any size; frames
/// come out whole. Called as meant (after each piece, `next` until it gives nothing), it holds
/// at most one frame's header and payload besides the last piece, and it never allocates for
/// a payload above the limit. Memory follows the bytes that arrived, never the length a header
/// announces, and a large frame's buffer is freed once the frame is taken.
class VantorelFrameReader {
public:
    explicit VantorelFrameReader(std::size_t limit = VantorelFrame::maximumPayloadSize)
        : limit(limit) {}

    /// Takes the next bytes of the stream.
    void append(std::span<const uint8_t> bytes);

    /// The next whole frame, nothing while bytes are missing, or why the next frame cannot be
    /// read. After `notAFrame` every call fails the same way; after `oversized` the reader skips
    /// that frame's payload and reading goes on.
    tl::expected<std::optional<VantorelFrame>, VantorelFrameError> next();

    /// True after `notAFrame`.
    bool isBroken() const { return broken; }

    /// True while a frame has begun but not ended (bytes buffered or a payload being skipped).
    bool isInsideFrame() const { return buffered() > 0 || skipRemaining > 0; }

    /// Bytes the frame under way lacks before `next` can take it or report it (those of its
    /// header first, while that is incomplete, or of a payload being skipped); 0 when nothing or
    /// a whole frame is buffered.
    std::size_t missingBytes() const;

    /// The memory the reader holds for bytes not yet taken as frames.
    std::size_t heldBytes() const { return buffer.capacity(); }

    /// What the reader holds once the frame under way has arrived whole: its buffer grown to
    /// the frame's end, or as it is if that is larger. Not `heldBytes` plus `missingBytes`: the
    /// buffer doubles ahead of the bytes, and a 3.1 MB frame read 1 MB far would be counted at
    /// 4 MB. A payload being skipped, never stored, counts what is still to come of it.
    std::size_t heldOnceWhole() const;

private:
    std::size_t buffered() const { return buffer.size() - readOffset; }
    /// The payload size the buffered frame's header announces, once the header is in; none
    /// before, or when it is over the limit.
    std::optional<std::size_t> announcedPayloadSize() const;
    /// Frees the buffer of a large frame once it is taken; small buffers are kept for reuse.
    void releaseBuffer();

    std::size_t limit;
    std::vector<uint8_t> buffer;
    std::size_t readOffset = 0;
    uint64_t skipRemaining = 0;
    bool broken = false;
};

} // namespace profinet
