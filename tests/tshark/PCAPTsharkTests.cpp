// Files of the PCAP writer as Wireshark's tools see them, and files those tools write as the
// reader sees them.

#include "capture/ProfinetPCAPExporter.hpp"
#include "capture/ProfinetPCAPFormat.hpp"
#include "capture/ProfinetPCAPImporter.hpp"
#include "ProfinetCore/codec/Fixtures.hpp"
#include "tshark/TsharkSupport.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

namespace profinet {
namespace {

using tshark::TemporaryDirectory;

// An empty part between two separators is kept, so a blank column does not shift the others. A
// trailing separator adds no part: "a\nb\n" gives two lines. Empty text gives no parts.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, separator)) {
        parts.push_back(part);
    }
    return parts;
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Binary mode prevents newline translation. The temporary stream is closed at the end of this
    // statement, so the bytes are on disk before a tool opens the file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // Stream buffer iterators take the raw bytes without skipping whitespace. A file that cannot
    // be opened yields an empty vector, so a missing file shows up as a content mismatch.
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

/// DCP, LLDP and ARP frames, plain and VLAN-tagged, stamped at microseconds whose doubles lie
/// below, on and above the whole microsecond.
std::vector<ProfinetCapturedFrame> capturedFrames() {
    using namespace fixtures;
    // The order is shared with expectedEpochs and with the protocol list in the first test, so a
    // new frame needs an entry at the same place in both. The fourth time lies 1.4 microseconds
    // past the second and has to come out as 1, that is 1765563170.000001000.
    return {
        {pcap::date({1765563169, 3}), identifyResponseOddBlocks},
        {pcap::date({1765563169, 999999}), identifyResponsePriorityTagged},
        {pcap::date({1765563170, 0}), lldpProfinetDevice},
        {dateFromSecondsSince1970(1765563170.0000014), lldpTaggedMACChassis},
        {pcap::date({1765563171, 123457}), arpReply},
        {pcap::date({1765563171, 500001}), arpTaggedGratuitous},
    };
}

// Written as tshark prints frame.time_epoch, with nine decimals. The last three are zeros because
// the files store whole microseconds.
const std::vector<std::string> expectedEpochs{
    "1765563169.000003000", "1765563169.999999000", "1765563170.000000000",
    "1765563170.000001000", "1765563171.123457000", "1765563171.500001000",
};

/// The decoded fields without tshark's frame.* fields (time, number, file offsets).
std::vector<std::pair<std::string, std::string>> protocolFields(const tshark::DecodedPacket& packet) {
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& field : packet.fields) {
        // These fields depend on where a packet sits in its file, so they would differ between a
        // frame in the capture and the same frame decoded alone.
        if (!field.first.starts_with("frame.") && !field.first.starts_with("frame_")) {
            fields.push_back(field);
        }
    }
    return fields;
}

// Checks one written file in four ways: the summary by capinfos, the time, length and protocols of
// the packets, the full decoding against that of the lone frames, and a rewrite by tshark.
TEST(PCAPFiles, WiresharkOpensWhatTheWriterProduces) {
    TemporaryDirectory directory;
    ASSERT_FALSE(directory.path.empty());
    const auto frames = capturedFrames();
    const std::string path = directory.path + "/profinet-diagnostics.pcap";
    writeFile(path, ProfinetPCAPExporter::data(frames));

    // capinfos: table output without header (-T -r), type, encapsulation, count, first and
    // last time as seconds (-t -E -c -a -e -S).
    const auto summary = tshark::runTool("capinfos -T -r -t -E -c -a -e -S '" + path + "'", directory.path);
    ASSERT_TRUE(summary);
    const auto columns = split(split(*summary, '\n').front(), '\t');
    // capinfos puts the file path first, then the five requested values, so the checks start at
    // column 1.
    ASSERT_EQ(columns.size(), 6U) << *summary;
    EXPECT_EQ(columns[1], "pcap");
    EXPECT_EQ(columns[2], "ether");
    EXPECT_EQ(columns[3], "6");
    EXPECT_EQ(columns[4], "1765563169.000003");
    EXPECT_EQ(columns[5], "1765563171.500001");

    // One line per packet with tab-separated fields; -n turns name resolution off, so the output
    // does not depend on the host.
    const auto table = tshark::runTool(
        "tshark -n -r '" + path + "' -T fields -E separator=/t -e frame.time_epoch -e frame.len "
        "-e frame.cap_len -e frame.protocols", directory.path);
    ASSERT_TRUE(table);
    const auto lines = split(*table, '\n');
    ASSERT_EQ(lines.size(), frames.size()) << *table;
    const std::vector<std::string> protocols{"pn_dcp", "pn_dcp", "lldp", "lldp", "arp", "arp"};
    for (std::size_t index = 0; index < frames.size(); ++index) {
        const auto fields = split(lines[index], '\t');
        ASSERT_EQ(fields.size(), 4U) << lines[index];
        EXPECT_EQ(fields[0], expectedEpochs[index]) << index;
        // Original and captured length both equal the frame size, which shows that the record
        // headers declare no truncation.
        EXPECT_EQ(fields[1], std::to_string(frames[index].bytes.size()));
        EXPECT_EQ(fields[2], std::to_string(frames[index].bytes.size()));
        // Only the start and end of the protocol chain are compared, since a VLAN tag adds entries
        // in the middle.
        EXPECT_TRUE(fields[3].starts_with("eth:ethertype:") && fields[3].ends_with(protocols[index]))
            << fields[3];
    }

    // Each frame decodes exactly as the same bytes do on their own.
    const auto decoded = tshark::decodeFile(path, directory.path, frames.size());
    ASSERT_EQ(decoded.size(), frames.size());
    for (std::size_t index = 0; index < frames.size(); ++index) {
        // A wrong record length or offset in the file would give this frame other bytes, and so
        // other fields, than the lone decoding.
        const auto alone = tshark::decode({frames[index].bytes});
        ASSERT_EQ(alone.size(), 1U);
        EXPECT_EQ(protocolFields(decoded[index]), protocolFields(alone[0])) << index;
    }

    // Rewritten by tshark in the same format, the file stays byte for byte the same.
    const std::string copy = directory.path + "/copy.pcap";
    // Without -F pcap tshark would write pcapng. The byte comparison covers the file header and
    // the record headers as well as the frames.
    ASSERT_TRUE(tshark::runTool("tshark -n -r '" + path + "' -F pcap -w '" + copy + "'", directory.path));
    EXPECT_EQ(readFile(copy), readFile(path));
}

// With no frames the output is the file header alone, and capinfos must still recognise type and
// encapsulation and count 0 packets.
TEST(PCAPFiles, AnEmptyCaptureIsAValidFile) {
    TemporaryDirectory directory;
    const std::string path = directory.path + "/empty.pcap";
    writeFile(path, ProfinetPCAPExporter::data({}));
    const auto summary = tshark::runTool("capinfos -T -r -t -E -c '" + path + "'", directory.path);
    ASSERT_TRUE(summary);
    EXPECT_EQ(split(split(*summary, '\n').front(), '\t'),
              (std::vector<std::string>{path, "pcap", "ether", "0"}));
}

// First a round trip: exporter, tshark, importer, with bytes and times compared. Then editcap
// converts the same capture to other formats, which the importer must refuse with
// unsupportedFormat rather than return frames.
TEST(PCAPFiles, TheReaderTakesClassicFilesOfWiresharksToolsAndRefusesTheRest) {
    TemporaryDirectory directory;
    ASSERT_FALSE(directory.path.empty());
    const auto frames = capturedFrames();
    const std::string original = directory.path + "/original.pcap";
    writeFile(original, ProfinetPCAPExporter::data(frames));

    const std::string written = directory.path + "/tshark.pcap";
    ASSERT_TRUE(tshark::runTool("tshark -n -r '" + original + "' -F pcap -w '" + written + "'", directory.path));
    const auto read = ProfinetPCAPImporter::frames(readFile(written));
    ASSERT_TRUE(read);
    ASSERT_EQ(read->size(), frames.size());
    for (std::size_t index = 0; index < frames.size(); ++index) {
        EXPECT_EQ((*read)[index].bytes, frames[index].bytes);
        const auto [seconds, microseconds] = pcap::timestamp((*read)[index].timestamp);
        char epoch[32];
        // Pads the microseconds to six digits and appends three zeros to match expectedEpochs:
        // seconds 1765563169 and microseconds 3 become 1765563169.000003000.
        std::snprintf(epoch, sizeof epoch, "%u.%06u000", seconds, microseconds);
        EXPECT_EQ(epoch, expectedEpochs[index]);
    }

    // nsecpcap and modpcap are close relatives of the classic format, but one counts nanoseconds
    // and the other has longer record headers, so reading them as classic files would give wrong
    // times or frame boundaries.
    for (const std::string format : {"pcapng", "nsecpcap", "modpcap"}) {
        const std::string other = directory.path + "/" + format + ".out";
        ASSERT_TRUE(tshark::runTool("editcap -F " + format + " '" + original + "' '" + other + "'", directory.path));
        const auto refused = ProfinetPCAPImporter::frames(readFile(other));
        ASSERT_FALSE(refused) << format;
        EXPECT_EQ(refused.error(), ProfinetPCAPImportError::unsupportedFormat) << format;
    }
}

} // namespace
} // namespace profinet
