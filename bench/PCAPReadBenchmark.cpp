// Reading a capture of 200,000 discovery frames (DCP Identify responses, LLDP advertisements and
// ARP, plain and VLAN-tagged, laid out like the annotated test fixtures, from 4,096 devices) the
// way the application imports it: the PCAP reader, the frame parsers and the passive
// accumulator. In the same run tshark reads the same file, printing the station name and chassis
// ID fields; the counters show both rates and their ratio. tshark only reads the file.

#include "ProfinetCore/codec/Fixtures.hpp"
#include "capture/ProfinetPCAPExporter.hpp"
#include "capture/ProfinetPCAPImporter.hpp"
#include "session/ProfinetPassiveFrameAccumulator.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace profinet {
namespace {

constexpr std::size_t frameCount = 200'000;
constexpr std::size_t deviceCount = 4'096;

/// The fixtures with the device part of their source MAC (bytes 10 and 11) set to `device`.
std::vector<ProfinetCapturedFrame> captureOfDiscovery() {
    using namespace fixtures;
    const std::vector<std::vector<uint8_t>> layouts{identifyResponseOddBlocks,
                                                    identifyResponsePriorityTagged,
                                                    lldpProfinetDevice,
                                                    lldpTaggedMACChassis,
                                                    arpReply,
                                                    arpTaggedGratuitous};
    std::vector<ProfinetCapturedFrame> frames;
    frames.reserve(frameCount);
    for (std::size_t index = 0; index < frameCount; ++index) {
        std::vector<uint8_t> bytes = layouts[index % layouts.size()];
        const std::size_t device = index / layouts.size() % deviceCount;
        bytes[10] = uint8_t(device >> 8);
        bytes[11] = uint8_t(device);
        frames.push_back(
            {dateFromSecondsSince1970(1.7e9 + double(index) * 1e-4), std::move(bytes)});
    }
    return frames;
}

/// The capture as a file in a private temporary directory, written once per run.
class CaptureFile {
public:
    CaptureFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quillmont-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        directory = pattern;
        path = directory + "/discovery.pcap";
        const auto data = ProfinetPCAPExporter::data(captureOfDiscovery());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    ~CaptureFile() {
        if (!directory.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(directory, ignored);
        }
    }
    CaptureFile(const CaptureFile&) = delete;
    CaptureFile& operator=(const CaptureFile&) = delete;

    std::string directory;
    std::string path;
};

/// Seconds tshark takes to read the file and print the two fields, or nothing when it fails.
std::optional<double> tsharkSeconds(const CaptureFile& file) {
    const std::string command = "HOME='" + file.directory + "' XDG_CONFIG_HOME='" + file.directory +
                                "' tshark -n -r '" + file.path +
                                "' -T fields -e pn_dcp.suboption_device_nameofstation"
                                " -e lldp.chassis.id >/dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) {
        return std::nullopt;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void importDiscoveryCapture(benchmark::State& state) {
    const CaptureFile file;
    if (file.path.empty()) {
        state.SkipWithError("could not create a temporary directory");
        return;
    }
    std::size_t devices = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::ifstream stream(file.path, std::ios::binary);
        const std::vector<uint8_t> data{std::istreambuf_iterator<char>(stream),
                                        std::istreambuf_iterator<char>()};
        const auto frames = ProfinetPCAPImporter::frames(data);
        if (!frames || frames->size() != frameCount) {
            state.SkipWithError("the capture did not read back");
            return;
        }
        ProfinetPassiveFrameAccumulator accumulator("eth0", true, true, true);
        for (const auto& frame : *frames) {
            accumulator.absorb(frame.bytes);
        }
        devices = accumulator.deviceCount();
        benchmark::DoNotOptimize(devices);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double rate = double(frameCount) * double(state.iterations()) / seconds;
    state.counters["devices"] = double(devices);
    state.counters["frames/s"] = rate;

    const auto tshark = tsharkSeconds(file);
    if (!tshark) {
        std::printf("PCAP import: %.0f frames/s; tshark could not be run\n", rate);
        return;
    }
    const double tsharkRate = double(frameCount) / *tshark;
    state.counters["tshark frames/s"] = tsharkRate;
    state.counters["ratio"] = rate / tsharkRate;
    std::printf("PCAP import of %zu frames: %.0f frames/s; tshark -T fields: %.0f frames/s; "
                "ratio %.1f\n",
                frameCount, rate, tsharkRate, rate / tsharkRate);
}

// Fixed iterations: the function, and with it the tshark run, happens once.
BENCHMARK(importDiscoveryCapture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace
} // namespace profinet
