// libFuzzer target: DCP Identify responses, the response header and the Ethernet envelope.
#include "codec/ProfinetDCPParser.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace parser = profinet::ProfinetDCPParser;
    const std::span<const uint8_t> frame(data, size);
    const auto envelope = parser::ethernetEnvelope(frame);
    if (envelope && envelope->payloadOffset > size) {
        std::abort();
    }
    (void)parser::responseHeader(frame);
    if (const auto device = parser::parseIdentifyResponseFrame(frame, "eth0")) {
        // Whatever the frame held must survive the JSON form the service sends.
        (void)profinet::json::encodeText(*device);
    }
    return 0;
}
