/*
 * Tests writing and reading PCAP files: the exact bytes the exporter produces, how times are cut
 * to microseconds, and what the importer accepts, borrows or refuses. Most files are made by the
 * exporter and then cut, patched or byte-swapped, so the importer tests lean on the layout that
 * the exporter tests pin down byte by byte. The offsets used throughout follow from a 24-byte
 * global header and a 16-byte header before each frame.
 */
#include "capture/ProfinetPCAPExporter.hpp"
#include "capture/ProfinetPCAPFormat.hpp"
#include "capture/ProfinetPCAPImporter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace profinet {
namespace {

using Error = ProfinetPCAPImportError;

Date at(double seconds) { return dateFromSecondsSince1970(seconds); }

// The bytes count up from first and wrap after 255, so a shifted or mixed-up frame does not
// compare equal. A size of 0 gives an empty frame.
std::vector<uint8_t> frameOf(std::size_t size, uint8_t first = 0) {
    std::vector<uint8_t> bytes(size);
    for (std::size_t index = 0; index < size; ++index) {
        bytes[index] = uint8_t(first + index);
    }
    return bytes;
}

/// The same file with every header field in the other byte order.
std::vector<uint8_t> byteSwapped(std::vector<uint8_t> file) {
    // Reverses one field in place. Fields must be swapped one at a time, by their own width.
    auto swap = [&](std::size_t offset, std::size_t width) {
        std::reverse(file.begin() + std::ptrdiff_t(offset),
                     file.begin() + std::ptrdiff_t(offset + width));
    };
    swap(0, 4);
    // The major and minor version are two separate 16-bit fields; reversing all four bytes
    // together would also exchange them.
    swap(4, 2);
    swap(6, 2);
    for (std::size_t offset = 8; offset < 24; offset += 4) {
        swap(offset, 4);
    }
    std::size_t offset = 24;
    while (offset < file.size()) {
        // The length has to be read before its field is swapped. Bytes 3C 00 00 00 give 60 here;
        // read the same way after the swap they would give 0x3C000000, and the next step would
        // leave the file.
        const uint32_t length = uint32_t(file[offset + 8]) | uint32_t(file[offset + 9]) << 8 |
                                uint32_t(file[offset + 10]) << 16 | uint32_t(file[offset + 11]) << 24;
        for (std::size_t field = 0; field < 16; field += 4) {
            swap(offset + field, 4);
        }
        // Steps over the frame's bytes untouched, as they have no byte order of their own.
        offset += 16 + length;
    }
    return file;
}

TEST(ProfinetPCAPExporter, AnEmptyListIsTheGlobalHeaderAlone) {
    const std::vector<uint8_t> expected{
        0xD4, 0xC3, 0xB2, 0xA1, // magic: microsecond time stamps, little-endian
        0x02, 0x00, 0x04, 0x00, // version 2.4
        0x00, 0x00, 0x00, 0x00, // time zone correction
        0x00, 0x00, 0x00, 0x00, // time stamp accuracy
        0xFF, 0xFF, 0x00, 0x00, // snapshot length 65535
        0x01, 0x00, 0x00, 0x00, // LINKTYPE_ETHERNET
    };
    EXPECT_EQ(ProfinetPCAPExporter::data({}), expected);
}

TEST(ProfinetPCAPExporter, WritesOneRecordPerFrame) {
    // One time after 1970 and one before it, and two sizes, so that the second record's position
    // depends on the first frame's length.
    const auto file = ProfinetPCAPExporter::data({{at(1.25), frameOf(60)}, {at(-5.5), frameOf(14, 9)}});
    ASSERT_EQ(file.size(), 24U + 16 + 60 + 16 + 14);
    const std::vector<uint8_t> firstHeader{
        0x01, 0x00, 0x00, 0x00, // 1 s
        0x90, 0xD0, 0x03, 0x00, // 250000 µs
        0x3C, 0x00, 0x00, 0x00, // 60 bytes captured
        0x3C, 0x00, 0x00, 0x00, // 60 bytes on the wire
    };
    // The first record header fills bytes 24 to 39, its 60 frame bytes run to 99, and the second
    // header starts at 100.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 24, file.begin() + 40), firstHeader);
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 40, file.begin() + 100), frameOf(60));
    // Before 1970: zero seconds and microseconds.
    const std::vector<uint8_t> secondHeader{0, 0, 0, 0, 0, 0, 0, 0, 14, 0, 0, 0, 14, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 100, file.begin() + 116), secondHeader);
}

TEST(ProfinetPCAPFormat, CutsTimesToTheMicrosecondWithoutPuttingAFrameEarly) {
    struct Case {
        double seconds;
        uint32_t wholeSeconds;
        uint32_t microseconds;
    };
    // The rows cover the cut, both ends of the range and values that are no usable time. 1.0000019
    // s is 1.9 µs past the second and must give 1, not 2; times from 2^32 s on stay at the last
    // value the fields can hold.
    const Case cases[] = {
        {0.0, 0, 0},
        {1.25, 1, 250000},
        {1.0000019, 1, 1},         // cut, not rounded
        {1.9999999, 1, 999999},
        {-0.5, 0, 0},
        {NAN, 0, 0},
        {4294967295.5, 4294967295, 500000},
        {4294967296.0, 4294967295, 999999}, // 2106: the format's last microsecond
        {1e300, 4294967295, 999999},
    };
    for (const auto& testCase : cases) {
        const auto timestamp = pcap::timestamp(at(testCase.seconds));
        EXPECT_EQ(timestamp.seconds, testCase.wholeSeconds) << testCase.seconds;
        EXPECT_EQ(timestamp.microseconds, testCase.microseconds) << testCase.seconds;
    }
    // Every time that is a whole microsecond comes back as that microsecond, even where its
    // double lies a fraction below it (1765563169.000003 is stored as ...000002861).
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> secondsOf(0, UINT32_MAX);
    for (int round = 0; round < 200000; ++round) {
        // Odd rounds walk through seconds close to the example above, even rounds draw from the
        // whole 32-bit range, where the spacing of doubles differs.
        const uint32_t seconds = round % 2 ? 1765563169 + uint32_t(round) : secondsOf(random);
        // 7919 has no factor in common with 1000000, so no microsecond value repeats within these
        // rounds; round 127 gives 1005713 and so 5713. The product stays within int for 200000
        // rounds but would overflow beyond about 271000.
        const uint32_t microseconds = uint32_t(round * 7919) % 1000000;
        const auto back = pcap::timestamp(pcap::date({seconds, microseconds}));
        // Stops at the first mismatch, which would otherwise be reported up to 200000 times.
        ASSERT_EQ(back.seconds, seconds);
        ASSERT_EQ(back.microseconds, microseconds) << seconds;
    }
}

TEST(ProfinetPCAPImporter, ReadsBackWhatTheExporterWroteInBothByteOrders) {
    // A time that is already a whole microsecond, one with a seventh decimal to be cut, and a
    // frame without bytes.
    const std::vector<ProfinetCapturedFrame> frames{
        {pcap::date({1765563169, 3}), frameOf(60)},
        {at(1765563170.1234567), frameOf(1518, 3)},
        {at(1000.9999999), {}},
    };
    const auto file = ProfinetPCAPExporter::data(frames);
    const auto read = ProfinetPCAPImporter::frames(file);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), 3U);
    // Only this frame can be compared with its original as it is: its time was a whole
    // microsecond. The other two come back with the time cut, 0.1234567 s as 123456 µs.
    EXPECT_EQ((*read)[0], frames[0]);
    EXPECT_EQ((*read)[1], (ProfinetCapturedFrame{pcap::date({1765563170, 123456}), frameOf(1518, 3)}));
    EXPECT_EQ((*read)[2].timestamp, pcap::date({1000, 999999}));
    // Times are cut once only: exporting what was read gives the same bytes again.
    EXPECT_EQ(ProfinetPCAPExporter::data(*read), file);

    const auto bigEndian = byteSwapped(file);
    // Makes sure the helper really turned the file round; otherwise the next comparison would read
    // the same byte order twice.
    EXPECT_EQ(std::vector<uint8_t>(bigEndian.begin(), bigEndian.begin() + 4),
              (std::vector<uint8_t>{0xA1, 0xB2, 0xC3, 0xD4}));
    EXPECT_EQ(ProfinetPCAPImporter::frames(bigEndian), read);

    // A file with a global header and no records is valid and gives an empty list, not an error.
    EXPECT_EQ(ProfinetPCAPImporter::frames(ProfinetPCAPExporter::data({})),
              std::vector<ProfinetCapturedFrame>{});
}

TEST(ProfinetPCAPImporter, ViewsBorrowTheFramesFromTheFile) {
    const auto file = ProfinetPCAPExporter::data({{at(1.5), frameOf(60)}, {at(2), frameOf(42, 7)}});
    const auto views = ProfinetPCAPImporter::frameViews(file);
    const auto copies = ProfinetPCAPImporter::frames(file);
    ASSERT_TRUE(views);
    ASSERT_TRUE(copies);
    ASSERT_EQ(views->size(), 2U);
    // Global header, record header, then the first frame's bytes; the second frame follows its
    // own record header.
    EXPECT_EQ((*views)[0].bytes.data(), file.data() + 24 + 16);
    EXPECT_EQ((*views)[1].bytes.data(), file.data() + 24 + 16 + 60 + 16);
    for (std::size_t index = 0; index < views->size(); ++index) {
        EXPECT_EQ((*views)[index].timestamp, (*copies)[index].timestamp);
        EXPECT_TRUE(std::ranges::equal((*views)[index].bytes, (*copies)[index].bytes));
    }
    EXPECT_EQ(ProfinetPCAPImporter::frameViews(std::span(file).first(file.size() - 1)).error(),
              Error::truncatedPacket);
}

TEST(ProfinetPCAPImporter, RefusesWhatItCannotRead) {
    auto withLinkType = [](uint8_t linkType) {
        auto file = ProfinetPCAPExporter::data({{at(1), frameOf(20)}});
        // Byte 20 is the lowest byte of the little-endian link type; the other three are already
        // zero, so this one byte sets the whole value.
        file[20] = linkType;
        return file;
    };
    auto withMagic = [](std::vector<uint8_t> magic) {
        auto file = ProfinetPCAPExporter::data({{at(1), frameOf(20)}});
        std::copy(magic.begin(), magic.end(), file.begin());
        return file;
    };
    const auto valid = ProfinetPCAPExporter::data({{at(1), frameOf(20)}});
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        Error error;
    };
    // The cuts sit at the edges: 23 bytes is one short of the global header, 24 + 15 one short of
    // a record header, and the last case lacks only the frame's final byte.
    const Case cases[] = {
        {"empty", {}, Error::truncatedHeader},
        {"23 bytes", std::vector<uint8_t>(valid.begin(), valid.begin() + 23), Error::truncatedHeader},
        {"pcapng section header", withMagic({0x0A, 0x0D, 0x0D, 0x0A}), Error::unsupportedFormat},
        {"nanosecond, little-endian", withMagic({0x4D, 0x3C, 0xB2, 0xA1}), Error::unsupportedFormat},
        {"nanosecond, big-endian", withMagic({0xA1, 0xB2, 0x3C, 0x4D}), Error::unsupportedFormat},
        {"modified libpcap", withMagic({0x34, 0xCD, 0xB2, 0xA1}), Error::unsupportedFormat},
        {"link type 105 (IEEE 802.11)", withLinkType(105), Error::unsupportedFormat},
        {"link type 0 (BSD loopback)", withLinkType(0), Error::unsupportedFormat},
        {"inside a record header", std::vector<uint8_t>(valid.begin(), valid.begin() + 24 + 15), Error::truncatedPacket},
        {"inside the frame data", std::vector<uint8_t>(valid.begin(), valid.end() - 1), Error::truncatedPacket},
    };
    for (const auto& testCase : cases) {
        const auto read = ProfinetPCAPImporter::frames(testCase.file);
        // Must stop the test here, since a successful result has no error to read in the next
        // line.
        ASSERT_FALSE(read) << testCase.name;
        EXPECT_EQ(read.error(), testCase.error) << testCase.name;
    }
    EXPECT_EQ(errorDescription(Error::truncatedHeader), "Der PCAP-Header ist unvollständig.");
    EXPECT_EQ(errorDescription(Error::unsupportedFormat),
              "Das PCAP-Format oder der Link-Typ wird nicht unterstützt.");
    EXPECT_EQ(errorDescription(Error::truncatedPacket), "Ein PCAP-Paket ist unvollständig.");
}

TEST(ProfinetPCAPImporter, SurvivesEveryTruncationAndHugeLengths) {
    const auto file = ProfinetPCAPExporter::data({{at(1), frameOf(60)}, {at(2), frameOf(42)}});
    for (std::size_t size = 0; size < file.size(); ++size) {
        const auto read = ProfinetPCAPImporter::frames(std::span(file).first(size));
        // The file has 158 bytes. Only cuts after the global header (24) or after the first record
        // (100) leave whole records, and the format stores no record count that could reveal the
        // missing rest.
        if (size == 24 || size == 24 + 16 + 60) {
            EXPECT_TRUE(read) << size;
        } else {
            EXPECT_FALSE(read) << size;
        }
    }
    // A captured length of 4 GiB - 1 with nothing behind it is refused, not allocated.
    auto huge = ProfinetPCAPExporter::data({{at(1), {}}});
    // Bytes 32 to 35 hold the captured length of the first record, 8 bytes into its header. The
    // frame is empty, so the file ends at byte 40.
    std::fill(huge.begin() + 32, huge.begin() + 36, uint8_t(0xFF));
    EXPECT_EQ(ProfinetPCAPImporter::frames(huge).error(), Error::truncatedPacket);
}

} // namespace
} // namespace profinet
