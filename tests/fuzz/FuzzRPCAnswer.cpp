// libFuzzer target: PROFINET RPC answer datagrams through the header reader and the answer
// check (either byte order, refusals, faults, lengths).
#include "rpc/ProfinetRPCPackets.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace packets = profinet::ProfinetRPCPackets;
    const std::span<const uint8_t> datagram(data, size);
    if (const auto header = packets::answerHeader(datagram)) {
        (void)packets::answers(*header, {{}, header->activityUUID, header->sequenceNumber},
                               packets::Operation::readImplicit);
    }
    (void)packets::responseArguments(datagram);
    if (const auto record = packets::responseRecordData(datagram)) {
        (void)record->size();
    }
    return 0;
}
