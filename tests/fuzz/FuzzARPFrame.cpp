// libFuzzer target: ARP packets.
#include "codec/ProfinetDCPParser.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace parser = profinet::ProfinetDCPParser;
    const auto devices = parser::parseARPFrame(std::span<const uint8_t>(data, size), "eth0");
    // An ARP packet holds two address pairs, sender and target, so more than two devices means a
    // parser error.
    if (devices.size() > 2) {
        std::abort();
    }
    return 0;
}
