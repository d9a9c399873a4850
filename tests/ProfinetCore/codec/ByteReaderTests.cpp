/*
 * Checks bounded reading and writing of integers and bytes in either byte order. A reader moves
 * through bytes it does not extend beyond, and its first failed read makes every later one fail,
 * so a parser can check once at the end. The free functions read at a given offset without such
 * state. The writer appends in a chain, can pad or patch what it holds, and hands over its bytes
 * at the end.
 */
#include "codec/ByteReader.hpp"
#include "codec/ByteWriter.hpp"

#include <gtest/gtest.h>

#include <array>

namespace profinet {
namespace {

// Seven distinct bytes, just enough for reads of 2, 4 and 1, so a wrong order or offset shows in
// the value.
constexpr std::array<uint8_t, 7> sample{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde};

TEST(ByteReader, ReadsBigEndianByDefaultAndLittleEndianOnRequest) {
    ByteReader big(sample);
    EXPECT_EQ(big.readUInt16(), 0x1234);
    EXPECT_EQ(big.readUInt32(), 0x56789abcU);
    EXPECT_EQ(big.readUInt8(), 0xde);
    EXPECT_EQ(big.remaining(), 0U);
    EXPECT_FALSE(big.failed());

    ByteReader little(sample, ByteOrder::littleEndian);
    EXPECT_EQ(little.readUInt16(), 0x3412);
    EXPECT_EQ(little.readUInt32(), 0xbc9a7856U);
    little.setByteOrder(ByteOrder::bigEndian);
    // Six of the seven bytes are used, so two no longer fit in either byte order.
    EXPECT_FALSE(little.readUInt16().has_value());
}

TEST(ByteReader, KeepsTheFirstFailure) {
    ByteReader reader(sample);
    ASSERT_TRUE(reader.skip(5));
    EXPECT_FALSE(reader.readUInt32().has_value());
    EXPECT_TRUE(reader.failed());
    EXPECT_EQ(reader.offset(), 5U); // the failed read took nothing
    // Two bytes remain, but a failed reader yields nothing any more.
    EXPECT_FALSE(reader.readUInt16().has_value());
    EXPECT_FALSE(reader.readUInt8().has_value());
    EXPECT_FALSE(reader.readBytes(0).has_value());
    // Going back to the start does not clear the failure, and the empty read above fails as well.
    EXPECT_FALSE(reader.seek(0));
}

TEST(ByteReader, SubReadersAndSeekStayInsideTheirBytes) {
    ByteReader reader(sample);
    // The outer reader moves past all three bytes at once, however many the inner one reads. Their
    // failures are separate too, so the outer reader continues at 0x78.
    auto inner = reader.readReader(3);
    ASSERT_TRUE(inner.has_value());
    EXPECT_EQ(reader.offset(), 3U);
    EXPECT_EQ(inner->readUInt16(), 0x1234);
    EXPECT_FALSE(inner->readUInt16().has_value()); // only one byte left inside
    EXPECT_TRUE(inner->failed());
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(reader.readUInt32(), 0x789abcdeU);

    ByteReader seeking(sample);
    EXPECT_TRUE(seeking.seek(7)); // the end itself is a valid position
    EXPECT_FALSE(seeking.readUInt8().has_value());
    ByteReader beyond(sample);
    EXPECT_FALSE(beyond.seek(8));
    EXPECT_TRUE(beyond.failed());
    ByteReader huge(sample);
    EXPECT_FALSE(huge.readBytes(SIZE_MAX).has_value()); // no overflow in the bound check
}

TEST(ByteReader, ReadsAtOffsetsLikeTheBufferHelpers) {
    EXPECT_EQ(readUInt16(sample, 0), 0x1234);
    EXPECT_EQ(readUInt16(sample, 5), 0xbcde);
    EXPECT_FALSE(readUInt16(sample, 6).has_value());
    // Adding 2 to this offset would wrap around to 1 and seem to lie inside the sample, so the
    // bound check must not add.
    EXPECT_FALSE(readUInt16(sample, SIZE_MAX).has_value());
    EXPECT_EQ(readUInt32(sample, 3), 0x789abcdeU);
    EXPECT_FALSE(readUInt32(sample, 4).has_value());
    EXPECT_FALSE(readUInt32({}, 0).has_value());
}

TEST(ByteWriter, WritesInItsByteOrderPadsAndPatches) {
    ByteWriter writer;
    writer.appendUInt16(0x1234).appendUInt32(0x56789abc).appendUInt8(0xde).appendText("A");
    EXPECT_EQ(writer.take(),
              (std::vector<uint8_t>{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0x41}));

    ByteWriter little(ByteOrder::littleEndian);
    little.appendUInt16(0x1234).appendUInt32(0x56789abc).appendUInt64(1);
    EXPECT_EQ(little.take(),
              (std::vector<uint8_t>{0x34, 0x12, 0xbc, 0x9a, 0x78, 0x56, 1, 0, 0, 0, 0, 0, 0, 0}));

    ByteWriter padded;
    // Padding to 4 adds three zero bytes; padding to 2 then changes nothing, as it never shortens.
    padded.appendUInt8(1).padTo(4).padTo(2);
    EXPECT_EQ(padded.size(), 4U);
    EXPECT_TRUE(padded.patchUInt16(2, 0xbeef));
    // A patch must fit whole: offset 3 would need a fifth byte, so it is refused and the bytes
    // stay as they were.
    EXPECT_FALSE(padded.patchUInt16(3, 0));
    EXPECT_EQ(padded.take(), (std::vector<uint8_t>{1, 0, 0xbe, 0xef}));
}

} // namespace
} // namespace profinet
