// libFuzzer target: DCP Get responses, checked against the Xid and sender they carry so the
// fuzzer reaches the block walk.
#include "codec/ProfinetDCPParser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace parser = profinet::ProfinetDCPParser;
    const std::span<const uint8_t> frame(data, size);
    const auto header = parser::responseHeader(frame);
    const uint32_t xid = header ? header->xid : 0;
    const std::string mac = header ? header->sourceMAC : "00:00:00:00:00:00";
    if (const auto result = parser::parseGetResponseFrame(frame, xid, mac, "eth0")) {
        (void)profinet::json::encodeText(result->device);
    }
    return 0;
}
