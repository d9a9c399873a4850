// libFuzzer target: LLDP advertisements with the Siemens identity rules.
#include "codec/ProfinetDCPParser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace parser = profinet::ProfinetDCPParser;
    const std::span<const uint8_t> frame(data, size);
    if (const auto device = parser::parseLLDPFrame(frame, "eth0")) {
        (void)profinet::json::encodeText(*device);
    }
    // The description rules also see texts no LLDP walk would hand them.
    const std::string text(data, data + size);
    (void)parser::parseSiemensSystemDescription(text, text);
    (void)parser::labeledValue("HW:", text);
    return 0;
}
