#include "protocol/VantorelFrame.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

std::vector<uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

TEST(VantorelFrame, LayoutIsMagicLengthIdentifierAndPayload) {
    const auto frame = encodeVantorelFrame(0x0102030405060708, R"({"health":{}})").value();
    const std::vector<uint8_t> expected{
        0x56, 0x4E, 0x54, 0x52,                         // "VNTR"
        0x00, 0x00, 0x00, 0x0D,                         // 13 payload bytes
        0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, // request identifier
        '{',  '"',  'h',  'e',  'a',  'l',  't',  'h',  '"', ':', '{', '}', '}'};
    EXPECT_EQ(frame, expected);
    EXPECT_EQ(encodeVantorelFrame(1, std::string(11, 'x'), 10).error().message(),
              "The frame of 11 bytes exceeds the limit of 10 bytes.");
}

TEST(VantorelFrame, ReaderReassemblesFramesFromAnyPieces) {
    std::vector<uint8_t> stream;
    for (uint64_t id = 1; id <= 3; ++id) {
        const auto frame = encodeVantorelFrame(id, std::string(id * 5, char('a' + id))).value();
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    for (std::size_t pieceSize : {std::size_t(1), std::size_t(3), std::size_t(16), stream.size()}) {
        VantorelFrameReader reader;
        std::vector<VantorelFrame> frames;
        for (std::size_t offset = 0; offset < stream.size(); offset += pieceSize) {
            reader.append(
                std::span(stream).subspan(offset, std::min(pieceSize, stream.size() - offset)));
            while (true) {
                auto next = reader.next();
                ASSERT_TRUE(next);
                if (!*next) {
                    break;
                }
                frames.push_back(std::move(**next));
            }
        }
        ASSERT_EQ(frames.size(), 3U) << pieceSize;
        EXPECT_EQ(frames[1], (VantorelFrame{2, std::string(10, 'c')}));
        EXPECT_FALSE(reader.isInsideFrame());
    }
}

// A frame's memory follows the bytes that arrived: a peer that announces the largest frame and
// sends little of it holds little, a frame just over a power of two does not cost twice its
// size, and a large frame's buffer goes once the frame is taken.
TEST(VantorelFrame, ReaderHoldsWhatArrivedAndFreesALargeFrame) {
    constexpr std::size_t payloadSize = 8 * 1024 * 1024 - 15; // header and payload: 8 MiB + 1
    const std::string payload(payloadSize, ' ');
    const auto frame = encodeVantorelFrame(5, payload).value();
    const std::span<const uint8_t> bytes(frame);
    constexpr std::size_t piece = 64 * 1024;

    VantorelFrameReader reader;
    reader.append(bytes.first(piece));
    ASSERT_FALSE(*reader.next());
    EXPECT_LE(reader.heldBytes(), 2 * piece) << "nothing is kept for bytes still to come";
    for (std::size_t offset = piece; offset + 1 < frame.size(); offset += piece) {
        reader.append(bytes.subspan(offset, std::min(piece, frame.size() - 1 - offset)));
        ASSERT_FALSE(*reader.next());
    }
    reader.append(bytes.last(1));
    EXPECT_EQ(reader.heldBytes(), frame.size()) << "grown up to the frame's end, not beyond";
    const auto taken = reader.next();
    ASSERT_TRUE(taken && *taken);
    EXPECT_EQ((*taken)->payload.size(), payloadSize);
    EXPECT_FALSE(reader.isInsideFrame());
    EXPECT_LE(reader.heldBytes(), piece) << "the large frame's buffer is freed";
}

// What a frame holds once whole is known as it arrives: its size, however far ahead of the bytes
// the buffer has doubled (a 3.1 MB start read 1 MB far was taken for one of 4 MB), and after
// frames taken before it from the same buffer, those frames' bytes as well until it is taken.
TEST(VantorelFrame, ReaderTellsWhatTheFrameHoldsOnceWhole) {
    const auto frame = encodeVantorelFrame(1, std::string(3'099'864, ' ')).value();
    const std::span<const uint8_t> bytes(frame);
    constexpr std::size_t piece = 64 * 1024;
    VantorelFrameReader reader;
    EXPECT_EQ(reader.heldOnceWhole(), 0u);
    bool doubledAhead = false;
    for (std::size_t offset = 0; offset < frame.size(); offset += piece) {
        reader.append(bytes.subspan(offset, std::min(piece, frame.size() - offset)));
        doubledAhead = doubledAhead || reader.heldBytes() > offset + piece;
        ASSERT_EQ(reader.heldOnceWhole(), frame.size()) << offset + piece << " bytes arrived";
    }
    EXPECT_TRUE(doubledAhead) << "the buffer grew ahead of the bytes on the way";
    EXPECT_EQ(reader.heldBytes(), frame.size());

    // A small frame and the next one's start arrive together: the small one's bytes stay in the
    // buffer until the next frame is taken.
    auto stream = encodeVantorelFrame(2, "{}").value();
    const auto next = encodeVantorelFrame(3, std::string(100'000, 'x')).value();
    stream.insert(stream.end(), next.begin(), next.begin() + 1000);
    VantorelFrameReader after;
    after.append(stream);
    ASSERT_TRUE(after.next().value());
    EXPECT_EQ(after.heldOnceWhole(), stream.size() - 1000 + next.size());
}

// Frames sent back to back: the read that ends one large frame brings the start of the next.
// The buffer grows only to what arrived, and the large frame's buffer still goes once it is
// taken, leaving the next frame's start alone.
TEST(VantorelFrame, ReaderFreesALargeFrameFollowedByTheNext) {
    const auto first = encodeVantorelFrame(1, std::string(3 * 1024 * 1024, ' ')).value();
    const auto second = encodeVantorelFrame(2, std::string(3 * 1024 * 1024, 'x')).value();
    std::vector<uint8_t> stream(first);
    stream.insert(stream.end(), second.begin(), second.end());
    constexpr std::size_t piece = 64 * 1024;
    // The piece that ends the first frame reaches well into the second.
    const std::size_t endingPiece = first.size() / piece * piece;

    VantorelFrameReader reader;
    for (std::size_t offset = 0; offset <= endingPiece; offset += piece) {
        reader.append(std::span(stream).subspan(offset, piece));
    }
    EXPECT_LE(reader.heldBytes(), endingPiece + piece) << "grown to what arrived, not doubled";
    const auto taken = reader.next();
    ASSERT_TRUE(taken && *taken);
    EXPECT_EQ((*taken)->requestID, 1u);
    EXPECT_TRUE(reader.isInsideFrame());
    EXPECT_LE(reader.heldBytes(), piece) << "only the next frame's start is kept";

    for (std::size_t offset = endingPiece + piece; offset < stream.size(); offset += piece) {
        reader.append(std::span(stream).subspan(offset, std::min(piece, stream.size() - offset)));
    }
    const auto next = reader.next();
    ASSERT_TRUE(next && *next);
    EXPECT_EQ((*next)->payload, std::string(3 * 1024 * 1024, 'x'));
}

TEST(VantorelFrame, ReaderSkipsAnOversizedFrameWithoutStoringIt) {
    VantorelFrameReader reader(8);
    const std::vector<uint8_t> header{0x56, 0x4E, 0x54, 0x52, 0x00, 0x00, 0x00, 0x0A,
                                      0,    0,    0,    0,    0,    0,    0,    9};
    reader.append(header);
    const auto refused = reader.next();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (VantorelFrameError{VantorelFrameError::Kind::oversized, 9, 10, 8}));
    EXPECT_TRUE(reader.isInsideFrame());
    reader.append(bytesOf("0123456"));
    EXPECT_EQ(reader.next().value(), std::nullopt);
    // The last three payload bytes and the next frame arrive together.
    auto rest = bytesOf("789");
    const auto next = encodeVantorelFrame(10, "{}").value();
    rest.insert(rest.end(), next.begin(), next.end());
    reader.append(rest);
    EXPECT_EQ(reader.next().value(), (VantorelFrame{10, "{}"}));

    // A length near 4 GiB is refused as well, not allocated.
    VantorelFrameReader large;
    large.append(std::vector<uint8_t>{0x56, 0x4E, 0x54, 0x52, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0,
                                      0, 0, 1});
    EXPECT_EQ(large.next().error().kind, VantorelFrameError::Kind::oversized);
}

// What the frame under way still lacks tells the service how much more to read at once.
TEST(VantorelFrame, ReaderTellsWhatTheFrameUnderWayLacks) {
    auto stream = encodeVantorelFrame(1, std::string(100, 'a')).value(); // 116 bytes
    const auto second = encodeVantorelFrame(2, "{}").value();
    stream.insert(stream.end(), second.begin(), second.end());
    const struct {
        std::size_t arrived;
        std::size_t missing;
    } cases[] = {
        {0, 0},    // nothing under way
        {5, 11},   // the header's rest first
        {16, 100}, // the header says 100 payload bytes
        {115, 1},  // one byte short
        {116, 0},  // a whole frame, ready to take
        {120, 0},  // and the next one's start behind it
    };
    for (const auto& step : cases) {
        VantorelFrameReader reader;
        reader.append(std::span(stream).first(step.arrived));
        EXPECT_EQ(reader.missingBytes(), step.missing) << step.arrived << " bytes arrived";
    }

    // Once the first frame is taken, the second one is under way.
    VantorelFrameReader reader;
    reader.append(std::span(stream).first(120));
    ASSERT_TRUE(reader.next().value());
    EXPECT_EQ(reader.missingBytes(), 12U); // the rest of its header

    // A payload being skipped lacks what is left of it; a stranger lacks nothing.
    VantorelFrameReader skipping(8);
    skipping.append(std::vector<uint8_t>{0x56, 0x4E, 0x54, 0x52, 0x00, 0x00, 0x00, 0x0A, 0, 0, 0, 0,
                                         0, 0, 0, 9, '0', '1'});
    EXPECT_EQ(skipping.missingBytes(), 0U); // refused at once by `next`
    ASSERT_FALSE(skipping.next());
    EXPECT_EQ(skipping.missingBytes(), 8U);
    VantorelFrameReader stranger;
    stranger.append(bytesOf("HTTP/1.1"));
    EXPECT_EQ(stranger.missingBytes(), 0U);
}

TEST(VantorelFrame, ReaderGivesUpOnAStrangerAtItsFirstBytes) {
    for (const char* text : {"HTTP/1.1 200 OK\r\n", "V", "VN{", "{\"protocolVersion\":1}"}) {
        VantorelFrameReader reader;
        reader.append(bytesOf(text));
        const auto next = reader.next();
        if (std::string_view(text) == "V") {
            EXPECT_EQ(next.value(), std::nullopt);
            continue;
        }
        ASSERT_FALSE(next) << text;
        EXPECT_EQ(next.error().kind, VantorelFrameError::Kind::notAFrame);
        EXPECT_EQ(next.error().message(), "The peer did not send a Vantorel frame.");
        EXPECT_TRUE(reader.isBroken());
        reader.append(encodeVantorelFrame(1, "{}").value());
        EXPECT_FALSE(reader.next());
    }
}

} // namespace
} // namespace profinet
