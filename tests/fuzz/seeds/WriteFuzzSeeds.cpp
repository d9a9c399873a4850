// Writes the fixture frames into a directory as the fuzzers' seed corpus, and creates the
// (possibly empty) directories the fuzzers add their findings to.
#include "ProfinetCore/codec/Fixtures.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: WriteFuzzSeeds <seed directory> [<directory to create>...]\n");
        return 2;
    }
    for (int index = 1; index < argc; ++index) {
        std::filesystem::create_directories(argv[index]);
    }
    const std::filesystem::path seeds = argv[1];
    const auto& frames = profinet::fixtures::allFrames();
    for (std::size_t index = 0; index < frames.size(); ++index) {
        std::ofstream file(seeds / ("fixture-" + std::to_string(index)), std::ios::binary);
        file.write(reinterpret_cast<const char*>(frames[index].data()),
                   static_cast<std::streamsize>(frames[index].size()));
    }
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
    const char frameStream[] = "\x00VNTR\x00\x00\x00\x0D\0\0\0\0\0\0\0\x01{\"health\":{}}"
                          "VNTR\x00\x00\x00\x02\0\0\0\0\0\0\0\x02{}";
    std::ofstream(seeds / "frames-0", std::ios::binary).write(frameStream, sizeof frameStream - 1);
    return 0;
}
