// libFuzzer target: I&M0 records and their texts.
#include "rpc/ProfinetRPCRecordParsers.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (const auto identity =
            profinet::ProfinetRPCRecordParsers::parseInM0Record(std::span<const uint8_t>(data, size))) {
        (void)identity->firmwareVersion;
    }
    return 0;
}
