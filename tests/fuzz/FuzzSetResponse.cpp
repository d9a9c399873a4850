// libFuzzer target: DCP Set-IP, Set-Name and Signal responses.
#include "codec/ProfinetDCPParser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace parser = profinet::ProfinetDCPParser;
    const std::span<const uint8_t> frame(data, size);
    const auto header = parser::responseHeader(frame);
    // Expecting the Xid and sender that the frame itself carries lets input get past that
    // comparison; a frame without a readable header is still parsed, against zero values.
    const uint32_t xid = header ? header->xid : 0;
    const std::string mac = header ? header->sourceMAC : "00:00:00:00:00:00";
    (void)parser::parseSetIPResponseFrame(frame, xid, mac);
    (void)parser::parseSetNameResponseFrame(frame, xid, mac);
    (void)parser::parseSignalResponseFrame(frame, xid, mac);
    return 0;
}
