/*
 * Builds Ethernet frames byte by byte and takes DCP answers apart again. The DCP builders put
 * their blocks or option pairs into a data field and hand it to dcpRequest(), which adds the
 * Ethernet header, the DCP header and the padding; arpRequest() shares only the header and byte
 * helpers. In the other direction readDCPResponse() walks a received frame once and copies its
 * blocks into a DCPResponse, which block() and stationName() then search. Nothing is kept between
 * calls.
 */
#include "lab/LabFrames.hpp"

#include <cstdio>

namespace profinet::lab {

namespace {

// High byte first, the order of the wire whatever the host's own: 0x8892 is appended as 88 92.
void put16(std::vector<uint8_t>& bytes, uint16_t value) {
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value & 0xff));
}

// The caller checks the length first; both offset and offset + 1 must lie inside the span.
uint16_t read16(std::span<const uint8_t> bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}

void putHeader(std::vector<uint8_t>& frame, const MACBytes& destination, const MACBytes& source,
               std::optional<uint16_t> tagControl, uint16_t etherType) {
    frame.insert(frame.end(), destination.begin(), destination.end());
    frame.insert(frame.end(), source.begin(), source.end());
    // A tag adds four bytes between the source address and the EtherType, so the header is 18
    // bytes long instead of 14. With priorityTag they are 81 00 c0 00.
    if (tagControl) {
        put16(frame, 0x8100);
        put16(frame, *tagControl);
    }
    put16(frame, etherType);
}

} // namespace

MACBytes macBytes(std::string_view text) {
    MACBytes bytes{};
    unsigned values[6] = {};
    // sscanf needs a terminating zero, which a string_view does not promise. Text without six
    // hexadecimal fields leaves the address all zero.
    std::string copy(text);
    if (std::sscanf(copy.c_str(), "%x:%x:%x:%x:%x:%x", &values[0], &values[1], &values[2],
                    &values[3], &values[4], &values[5]) == 6)
        for (size_t index = 0; index < 6; ++index)
            bytes[index] = static_cast<uint8_t>(values[index]);
    return bytes;
}

std::string macText(std::span<const uint8_t> bytes) {
    // Six pairs of digits, five colons and the terminating zero make 18. The span must hold at
    // least six bytes.
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[4], bytes[5]);
    return text;
}

std::vector<uint8_t> dcpBlock(uint8_t option, uint8_t suboption, std::span<const uint8_t> value) {
    std::vector<uint8_t> block{option, suboption};
    put16(block, static_cast<uint16_t>(value.size()));
    block.insert(block.end(), value.begin(), value.end());
    // The pad byte keeps the next block on an even offset and is not counted in the block's
    // length. A five-byte value is stored with length 5 but takes 4 + 5 + 1 = 10 bytes.
    if (value.size() % 2 == 1)
        block.push_back(0);
    return block;
}

std::vector<uint8_t> dcpBlock(uint8_t option, uint8_t suboption, std::string_view value) {
    std::vector<uint8_t> bytes(value.begin(), value.end());
    // A byte vector converts to a span and not to a string_view, so this reaches the other
    // overload and does not recurse.
    return dcpBlock(option, suboption, bytes);
}

std::vector<uint8_t> dcpRequest(const DCPRequestFields& fields) {
    std::vector<uint8_t> frame;
    putHeader(frame, fields.destination, fields.source, fields.tagControl, 0x8892);
    put16(frame, fields.frameID);
    frame.push_back(fields.serviceID);
    frame.push_back(0); // request
    put16(frame, static_cast<uint16_t>(fields.xid >> 16));
    put16(frame, static_cast<uint16_t>(fields.xid & 0xffff));
    put16(frame, fields.responseDelay);
    // The length covers the data with the pad bytes inside it, but not the padding of the frame
    // below, so a reader can tell blocks from filler.
    put16(frame, static_cast<uint16_t>(fields.data.size()));
    frame.insert(frame.end(), fields.data.begin(), fields.data.end());
    if (frame.size() < 60)
        frame.resize(60, 0);
    return frame;
}

std::vector<uint8_t> identifyRequest(const MACBytes& source, uint32_t xid,
                                     uint16_t responseDelayFactor,
                                     const std::vector<uint8_t>& filter,
                                     std::optional<uint16_t> tagControl) {
    // The fields are given by position and must follow the order of DCPRequestFields.
    return dcpRequest(
        {dcpIdentifyMulticast, source, tagControl, 0xfefe, 5, xid, responseDelayFactor, filter});
}

std::vector<uint8_t> getRequest(const MACBytes& destination, const MACBytes& source, uint32_t xid,
                                const std::vector<std::pair<uint8_t, uint8_t>>& pairs,
                                bool fourBytePairs, std::optional<uint16_t> tagControl) {
    std::vector<uint8_t> data;
    for (auto [option, suboption] : pairs) {
        data.push_back(option);
        data.push_back(suboption);
        // The pair 2, 2 goes out as 02 02, or as 02 02 00 00 with a zero length.
        if (fourBytePairs)
            put16(data, 0);
    }
    return dcpRequest({destination, source, tagControl, 0xfefd, 3, xid, 0, data});
}

std::vector<uint8_t> setNameRequest(const MACBytes& destination, const MACBytes& source,
                                    uint32_t xid, std::string_view name, bool permanent) {
    // Two qualifier bytes precede the name, the second being 1 for a permanent change. The name
    // "abc" thus gives a value of five bytes, which dcpBlock() pads.
    std::vector<uint8_t> value{0, static_cast<uint8_t>(permanent ? 1 : 0)};
    value.insert(value.end(), name.begin(), name.end());
    return dcpRequest(
        {destination, source, std::nullopt, 0xfefd, 4, xid, 0, dcpBlock(2, 2, value)});
}

std::vector<uint8_t> setIPRequest(const MACBytes& destination, const MACBytes& source, uint32_t xid,
                                  std::array<uint8_t, 12> addressMaskGateway, bool permanent) {
    std::vector<uint8_t> value{0, static_cast<uint8_t>(permanent ? 1 : 0)};
    value.insert(value.end(), addressMaskGateway.begin(), addressMaskGateway.end());
    return dcpRequest(
        {destination, source, std::nullopt, 0xfefd, 4, xid, 0, dcpBlock(1, 2, value)});
}

std::vector<uint8_t> signalRequest(const MACBytes& destination, const MACBytes& source,
                                   uint32_t xid) {
    std::vector<uint8_t> value{0, 0, 0x01, 0x00}; // qualifier, SignalValue "flash once"
    return dcpRequest(
        {destination, source, std::nullopt, 0xfefd, 4, xid, 0, dcpBlock(5, 3, value)});
}

std::vector<uint8_t> arpRequest(const MACBytes& source, std::array<uint8_t, 4> sourceIP,
                                std::array<uint8_t, 4> targetIP) {
    std::vector<uint8_t> frame;
    putHeader(frame, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, source, std::nullopt, 0x0806);
    // Ethernet, IPv4, the address lengths 6 and 4 packed into one word, and the operation
    // "request".
    for (uint16_t value : {uint16_t{1}, uint16_t{0x0800}, uint16_t{0x0604}, uint16_t{1}})
        put16(frame, value);
    frame.insert(frame.end(), source.begin(), source.end());
    frame.insert(frame.end(), sourceIP.begin(), sourceIP.end());
    // The target's hardware address is what the request asks for, so it stays zero. The frame is
    // 42 bytes long here, before padding.
    frame.insert(frame.end(), 6, 0);
    frame.insert(frame.end(), targetIP.begin(), targetIP.end());
    frame.resize(60, 0);
    return frame;
}

std::string ReadBlock::text() const {
    if (data.size() < 2)
        return {};
    return {data.begin() + 2, data.end()};
}

const ReadBlock* DCPResponse::block(uint8_t option, uint8_t suboption) const {
    // With duplicate blocks the first one wins. The pointer refers into `blocks` and lives no
    // longer than the response.
    for (const auto& entry : blocks)
        if (entry.option == option && entry.suboption == suboption)
            return &entry;
    return nullptr;
}

std::optional<std::string> DCPResponse::stationName() const {
    if (const auto* name = block(2, 2))
        return name->text();
    return std::nullopt;
}

std::optional<DCPResponse> readDCPResponse(std::span<const uint8_t> frame) {
    if (frame.size() < 14)
        return std::nullopt;
    DCPResponse response;
    response.frameLength = frame.size();
    response.source = macText(frame.subspan(6, 6));
    size_t offset = 12;
    if (read16(frame, offset) == 0x8100) {
        if (frame.size() < 18)
            return std::nullopt;
        response.tagControl = read16(frame, 14);
        offset = 16;
    }
    // Here `offset` is at the EtherType, 12 or 16 with a tag. Two bytes of type and twelve of DCP
    // header must follow, so an untagged frame needs at least 26 bytes.
    if (read16(frame, offset) != 0x8892 || frame.size() < offset + 14)
        return std::nullopt;
    offset += 2;
    response.frameID = read16(frame, offset);
    response.serviceID = frame[offset + 2];
    response.serviceType = frame[offset + 3];
    response.xid =
        static_cast<uint32_t>(read16(frame, offset + 4)) << 16 | read16(frame, offset + 6);
    // The stated length ends the blocks before any padding; the frame's size caps it when the
    // frame was cut short.
    auto end = std::min(frame.size(), offset + 12 + read16(frame, offset + 10));
    offset += 12;
    while (offset + 4 <= end) {
        ReadBlock block{frame[offset], frame[offset + 1], {}};
        auto length = read16(frame, offset + 2);
        // A block that runs past the end stops the walk, and the blocks read before it are kept.
        if (offset + 4 + length > end)
            break;
        block.data.assign(frame.begin() + static_cast<long>(offset + 4),
                          frame.begin() + static_cast<long>(offset + 4 + length));
        response.blocks.push_back(std::move(block));
        // Skips the pad byte too: after a length of 5 the next block starts 10 bytes on.
        offset += 4 + static_cast<size_t>(length) + length % 2u;
    }
    return response;
}

} // namespace profinet::lab
