// libFuzzer target: SNMP response datagrams. What decodes must encode again and read back with
// the same identifiers.
#include "codec/ProfinetSNMPCodec.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace codec = profinet::ProfinetSNMPCodec;
    const auto values = codec::decodeResponse(std::span<const uint8_t>(data, size));
    if (!values) {
        return 0;
    }
    std::vector<std::vector<uint32_t>> identifiers;
    for (const auto& value : *values) {
        if (value.oid.size() < 2 || value.bytes.size() > size) {
            std::abort();
        }
        identifiers.push_back(value.oid);
    }
    // With an empty community the PDU tag follows the message length, version and community.
    auto message = codec::encodeRequest(1, "", codec::getRequestTag, identifiers);
    const std::size_t lengthOctets = message[1] < 0x80 ? 1 : 1 + std::size_t(message[1] & 0x7F);
    const std::size_t pduTag = 1 + lengthOctets + 3 + 2;
    if (message[pduTag] != codec::getRequestTag) {
        std::abort();
    }
    message[pduTag] = codec::responseTag;
    const auto readBack = codec::decodeResponse(message);
    if (!readBack || readBack->size() != values->size()) {
        std::abort();
    }
    for (std::size_t index = 0; index < values->size(); ++index) {
        if ((*readBack)[index].oid != (*values)[index].oid ||
            (*readBack)[index].tag != codec::nullTag) {
            std::abort();
        }
    }
    return 0;
}
