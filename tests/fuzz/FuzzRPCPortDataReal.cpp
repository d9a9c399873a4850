// libFuzzer target: port records split into blocks, each block read as PDPortDataReal (the
// variable layout with its length-prefixed names and alignment).
#include "rpc/ProfinetRPCRecordParsers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace parsers = profinet::ProfinetRPCRecordParsers;
    const std::span<const uint8_t> record(data, size);
    if (const auto blocks = parsers::parseRecordBlocks(record)) {
        for (const auto& block : *blocks) {
            (void)parsers::parsePDPortDataReal(block);
        }
    }
    // The block as its header announces it, whatever its length says.
    if (size >= 6) {
        profinet::ProfinetRPCRecordBlock block{0x020F, 1, 0, {data + 6, data + size}, {}};
        (void)parsers::parsePDPortDataReal(block);
    }
    return 0;
}
