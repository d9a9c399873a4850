// Writes the fixture frames into a directory as the fuzzers' seed corpus, and creates the
// (possibly empty) directories the fuzzers add their findings to.
#include "ProfinetCore/codec/Fixtures.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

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
    return 0;
}
