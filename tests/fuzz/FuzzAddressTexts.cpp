// libFuzzer target: the texts users and callers hand the builders (station names, MAC and
// IPv4 addresses). A name the rule accepts must be its own normal form and build a frame.
#include "codec/ProfinetDCPParser.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace parser = profinet::ProfinetDCPParser;
    const std::string text(data, data + size);
    if (const auto name = parser::normalizedStationName(text)) {
        if (parser::normalizedStationName(*name) != name ||
            !parser::setNameFrame("02:00:00:00:00:01", "00:1b:1b:12:34:56", {}, 1, *name, false)) {
            std::abort();
        }
    }
    if (const auto mac = parser::macBytes(text); mac && mac->size() != 6) {
        std::abort();
    }
    if (const auto address = parser::ipv4Bytes(text, true); address && address->size() != 4) {
        std::abort();
    }
    return 0;
}
