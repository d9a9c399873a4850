#pragma once

// Hand-built requests and a plain response reader for lab tests. They let a test send what the
// tool itself never sends (a ResponseDelayFactor, two-byte Get pairs, filters) and read the
// simulator's answers without going through the code under test.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace profinet::lab {

using MACBytes = std::array<uint8_t, 6>;

inline constexpr MACBytes dcpIdentifyMulticast{0x01, 0x0e, 0xcf, 0x00, 0x00, 0x00};
inline constexpr uint16_t priorityTag = 0xc000; // priority 6, VID 0

MACBytes macBytes(std::string_view text);
std::string macText(std::span<const uint8_t> bytes);

/// One DCP block: option, suboption, length, value, pad byte after an odd length.
std::vector<uint8_t> dcpBlock(uint8_t option, uint8_t suboption, std::span<const uint8_t> value);
std::vector<uint8_t> dcpBlock(uint8_t option, uint8_t suboption, std::string_view value);

struct DCPRequestFields {
    MACBytes destination{};
    MACBytes source{};
    std::optional<uint16_t> tagControl;
    uint16_t frameID = 0xfefe;
    uint8_t serviceID = 5;
    uint32_t xid = 0;
    uint16_t responseDelay = 0;
    std::vector<uint8_t> data;
};
/// A DCP request frame, zero-padded to 60 bytes.
std::vector<uint8_t> dcpRequest(const DCPRequestFields& fields);

std::vector<uint8_t> identifyRequest(const MACBytes& source, uint32_t xid,
                                     uint16_t responseDelayFactor,
                                     const std::vector<uint8_t>& filter,
                                     std::optional<uint16_t> tagControl = std::nullopt);
/// Get with the standard two-byte pairs, or with each pair as an empty four-byte block.
std::vector<uint8_t> getRequest(const MACBytes& destination, const MACBytes& source, uint32_t xid,
                                const std::vector<std::pair<uint8_t, uint8_t>>& pairs,
                                bool fourBytePairs,
                                std::optional<uint16_t> tagControl = std::nullopt);
std::vector<uint8_t> setNameRequest(const MACBytes& destination, const MACBytes& source,
                                    uint32_t xid, std::string_view name, bool permanent);
std::vector<uint8_t> setIPRequest(const MACBytes& destination, const MACBytes& source, uint32_t xid,
                                  std::array<uint8_t, 12> addressMaskGateway, bool permanent);
std::vector<uint8_t> signalRequest(const MACBytes& destination, const MACBytes& source,
                                   uint32_t xid);
std::vector<uint8_t> arpRequest(const MACBytes& source, std::array<uint8_t, 4> sourceIP,
                                std::array<uint8_t, 4> targetIP);

struct ReadBlock {
    uint8_t option = 0;
    uint8_t suboption = 0;
    std::vector<uint8_t> data;
    std::string text() const; // the value after BlockInfo as text
};

struct DCPResponse {
    std::string source;
    std::optional<uint16_t> tagControl;
    uint16_t frameID = 0;
    uint8_t serviceID = 0;
    uint8_t serviceType = 0;
    uint32_t xid = 0;
    std::vector<ReadBlock> blocks;
    size_t frameLength = 0;

    const ReadBlock* block(uint8_t option, uint8_t suboption) const;
    std::optional<std::string> stationName() const;
};
std::optional<DCPResponse> readDCPResponse(std::span<const uint8_t> frame);

} // namespace profinet::lab
