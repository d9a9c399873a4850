// libFuzzer target: PCAP files as the reader meets them, truncated or hostile.
#include "capture/ProfinetPCAPExporter.hpp"
#include "capture/ProfinetPCAPImporter.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace exporter = profinet::ProfinetPCAPExporter;
    namespace importer = profinet::ProfinetPCAPImporter;
    const auto frames = importer::frames(std::span<const uint8_t>(data, size));
    if (!frames) {
        (void)profinet::errorDescription(frames.error());
        return 0;
    }
    // Whatever was read writes a file that reads back to the very same file: times that a
    // hostile file put out of range are normalised once and then stay.
    const auto written = exporter::data(*frames);
    const auto reread = importer::frames(written);
    if (!reread || reread->size() != frames->size() || exporter::data(*reread) != written) {
        std::abort();
    }
    return 0;
}
