// Reading a capture of 200,000 discovery frames (DCP Identify responses, LLDP advertisements and
// ARP, plain and VLAN-tagged, laid out like the annotated test fixtures, from 4,096 devices) the
// way the application imports it: the PCAP reader, the frame parsers and the passive
// accumulator. In the same run tshark reads the same file, printing the station name and chassis
// ID fields; the counters show both rates and their ratio. tshark only reads the file.
//
// Two captures: one whose devices all send the fixtures' station names and serial numbers, and
// one where each device has its own, as in a real plant, so that nothing derived from one
// device's texts serves another.

#include "ProfinetCore/capture/DiscoveryCapture.hpp"
#include "capture/ProfinetPCAPExporter.hpp"
#include "capture/ProfinetPCAPImporter.hpp"
#include "session/ProfinetPassiveFrameAccumulator.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace profinet {
namespace {

constexpr std::size_t frameCount = fixtures::discoveryCaptureFrameCount;

/// The capture as a file in a private temporary directory, written once per run.
class CaptureFile {
public:
    explicit CaptureFile(bool numberedDeviceTexts) {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "quillmont-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        directory = pattern;
        path = directory + "/discovery.pcap";
        const auto data =
            ProfinetPCAPExporter::data(fixtures::discoveryCapture(numberedDeviceTexts));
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

/// The whole file, read in one go; empty when it cannot be read.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream stream(path, std::ios::binary | std::ios::ate);
    const std::streamoff size = stream ? std::streamoff(stream.tellg()) : 0;
    std::vector<uint8_t> data(std::size_t(std::max<std::streamoff>(size, 0)));
    stream.seekg(0);
    if (!stream.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()))) {
        return {};
    }
    return data;
}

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

void importDiscoveryCapture(benchmark::State& state, bool numberedDeviceTexts) {
    const char* const captureName =
        numberedDeviceTexts ? "names and serial numbers per device" : "shared names and serials";
    const CaptureFile file(numberedDeviceTexts);
    if (file.path.empty()) {
        state.SkipWithError("could not create a temporary directory");
        return;
    }
    std::size_t devices = 0;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<uint8_t> data = fileBytes(file.path);
        const auto frames = ProfinetPCAPImporter::frameViews(data);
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
        std::printf("PCAP import (%s): %.0f frames/s; tshark could not be run\n", captureName,
                    rate);
        return;
    }
    const double tsharkRate = double(frameCount) / *tshark;
    state.counters["tshark frames/s"] = tsharkRate;
    state.counters["ratio"] = rate / tsharkRate;
    std::printf("PCAP import of %zu frames (%s): %.0f frames/s; tshark -T fields: %.0f frames/s; "
                "ratio %.1f\n",
                frameCount, captureName, rate, tsharkRate, rate / tsharkRate);
}

// Fixed iterations: each function, and with it its tshark run, happens once.
BENCHMARK_CAPTURE(importDiscoveryCapture, sharedTexts, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK_CAPTURE(importDiscoveryCapture, textsPerDevice, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

} // namespace
} // namespace profinet
