// Writes the fixture frames into a directory as the fuzzers' seed corpus, and creates the
// (possibly empty) directories the fuzzers add their findings to.
#include "ProfinetCore/codec/Fixtures.hpp"
#include "ProfinetCore/codec/SNMPFixtures.hpp"
#include "ProfinetCore/rpc/RPCFixtures.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>
#include <string>
#include <string_view>

namespace {

// Lowest byte first: 0xA1B2C3D4 with width 4 becomes D4 C3 B2 A1. The width must not exceed 4, as
// shifting a 32-bit value by 32 or more is undefined.
void appendLittleEndian(std::vector<uint8_t>& out, uint32_t value, int width) {
    for (int index = 0; index < width; ++index) {
        out.push_back(static_cast<uint8_t>(value >> (8 * index)));
    }
}

/// A small classic PCAP file of three fixture frames, microsecond time stamps.
std::vector<uint8_t> pcapSeed() {
    using namespace profinet::fixtures;
    std::vector<uint8_t> file;
    // The 24-byte file header: magic number, version 2.4, time zone offset, accuracy, snapshot
    // length 65535 and link type 1 for Ethernet.
    for (const auto [value, width] : {std::pair{0xA1B2C3D4U, 4}, {2U, 2}, {4U, 2}, {0U, 4},
                                      {0U, 4}, {65535U, 4}, {1U, 4}}) {
        appendLittleEndian(file, value, width);
    }
    // The three records get 999998, 999999 and 1000000, so the last fraction is a full second and
    // gives the PCAP fuzzer an out-of-range time to normalise.
    uint32_t microseconds = 999'998;
    for (const auto& frame : {arpReply, setNameResponseInOperation, lldpOnlyTTL}) {
        appendLittleEndian(file, 1765563169, 4);
        appendLittleEndian(file, microseconds++, 4);
        // Captured length, then original length; they are equal because no frame is cut short.
        appendLittleEndian(file, static_cast<uint32_t>(frame.size()), 4);
        appendLittleEndian(file, static_cast<uint32_t>(frame.size()), 4);
        file.insert(file.end(), frame.begin(), frame.end());
    }
    return file;
}

void write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: WriteFuzzSeeds <seed directory> [<directory to create>...]\n");
        return 2;
    }
    // Includes the seed directory itself and must come before the writes, since opening a file
    // does not create its parent directories. Directories that already exist are left as they are.
    for (int index = 1; index < argc; ++index) {
        std::filesystem::create_directories(argv[index]);
    }
    const std::filesystem::path seeds = argv[1];
    auto frames = profinet::fixtures::allFrames();
    // Appended to the same list so that the numbering of the fixture files runs on without
    // clashes.
    for (const auto* rpc : profinet::fixtures::rpc::allDatagramsAndRecords()) {
        frames.push_back(*rpc);
    }
    for (std::size_t index = 0; index < frames.size(); ++index) {
        write(seeds / ("fixture-" + std::to_string(index)), frames[index]);
    }
    write(seeds / "capture.pcap", pcapSeed());
    // Service commands and a stream of two frames, for the service protocol's fuzzers.
    const char* commands[] = {
        R"({"health":{}})",
        R"({"pollEvents":{"interfaceName":"eth0","afterSequence":12}})",
        R"({"refresh":{"_0":{"interfaceName":"eth0","vlanIDs":[10],"additionalARPSubnets":)"
        R"([{"networkAddress":167772160,"prefixLength":24}],"destination":"both"}}})",
        R"({"configure":{"_0":{"target":{"interfaceName":"eth0","targetMAC":"00:1b:1b:12:34:56",)"
        R"("vlanID":5},"change":{"ip":{"ipAddress":"192.168.0.20","subnetMask":"255.255.255.0",)"
        R"("gateway":"0.0.0.0"}},"storePermanent":true,"verifyWithDCPInfo":false}}})",
        R"({"configureInterfaceIPv4":{"_0":{"interfaceName":"eth0","mode":"dhcp","ipAddress":"",)"
        R"("subnetMask":"","gateway":"","aliases":[{"ipAddress":"10.0.0.2","subnetMask":"255.0.0.0"}]}}})",
    };
    std::size_t commandIndex = 0;
    for (const std::string_view command : commands) {
        std::ofstream(seeds / ("command-" + std::to_string(commandIndex++)), std::ios::binary)
            << command;
    }
    // The leading zero byte is for the frame reader's fuzzer, which turns it into a piece size of
    // 0 % 32 + 1 = 1, a stream fed byte by byte. Each frame is then VNTR, a four-byte big-endian
    // payload length, eight more header bytes and the payload; 0x0D is 13, the length of
    // {"health":{}}.
    const char frameStream[] = "\x00VNTR\x00\x00\x00\x0D\0\0\0\0\0\0\0\x01{\"health\":{}}"
                          "VNTR\x00\x00\x00\x02\0\0\0\0\0\0\0\x02{}";
    // The length comes from the array, less the closing NUL, because the data starts with a zero
    // byte and would count as empty if handled as a C string.
    std::ofstream(seeds / "frames-0", std::ios::binary).write(frameStream, sizeof frameStream - 1);
    const std::vector<uint8_t>* datagrams[] = {
        &profinet::fixtures::snmpSystemGroupResponse, &profinet::fixtures::snmpInterfaceMACResponse,
        &profinet::fixtures::snmpExceptionsResponse, &profinet::fixtures::snmpNoSuchNameResponse};
    for (std::size_t index = 0; index < std::size(datagrams); ++index) {
        write(seeds / ("snmp-" + std::to_string(index)), *datagrams[index]);
    }
    return 0;
}
