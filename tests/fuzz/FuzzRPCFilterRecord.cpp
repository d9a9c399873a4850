// libFuzzer target: I&M0 filter data and RealIdentificationData, the two submodule lists.
#include "rpc/ProfinetRPCRecordParsers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace parsers = profinet::ProfinetRPCRecordParsers;
    const std::span<const uint8_t> record(data, size);
    (void)parsers::parseInM0FilterRecord(record);
    (void)parsers::parseRealIdentificationData(record);
    return 0;
}
