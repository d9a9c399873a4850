#pragma once

// Reading the requests a device hears and writing the frames it sends, after IEC 61158-6-10
// (DCP), IEEE 802.1AB with the PROFINET TLVs (LLDP) and RFC 826 (ARP).

#include "Bytes.hpp"
#include "SimulatedDevice.hpp"

#include <optional>
#include <span>
#include <vector>

namespace profinet::lab {

inline constexpr uint16_t vlanEtherType = 0x8100;
inline constexpr uint16_t profinetEtherType = 0x8892;
inline constexpr uint16_t lldpEtherType = 0x88cc;
inline constexpr uint16_t arpEtherType = 0x0806;

inline constexpr uint16_t dcpIdentifyRequestFrameID = 0xfefe;
inline constexpr uint16_t dcpIdentifyResponseFrameID = 0xfeff;
inline constexpr uint16_t dcpGetSetFrameID = 0xfefd;
inline constexpr uint16_t dcpHelloFrameID = 0xfefc;

inline constexpr uint8_t dcpGetService = 3;
inline constexpr uint8_t dcpSetService = 4;
inline constexpr uint8_t dcpIdentifyService = 5;
inline constexpr uint8_t dcpHelloService = 6;

inline constexpr uint8_t dcpRequest = 0;
inline constexpr uint8_t dcpResponseSuccess = 1;
inline constexpr uint8_t dcpResponseUnsupported = 5;

struct EthernetFrame {
    MAC destination{};
    MAC source{};
    std::optional<uint16_t> tagControl; // 802.1Q TCI when the frame carried a tag
    uint16_t etherType = 0;
    std::span<const uint8_t> payload;

    std::optional<uint16_t> vlanID() const {
        if (!tagControl)
            return std::nullopt;
        return static_cast<uint16_t>(*tagControl & 0x0fff);
    }
};

/// Splits off the Ethernet header and at most one 802.1Q tag.
std::optional<EthernetFrame> parseEthernet(std::span<const uint8_t> frame);

struct DCPBlock {
    uint8_t option = 0;
    uint8_t suboption = 0;
    std::span<const uint8_t> data; // without the pad byte of an odd length
};

struct DCPRequest {
    uint16_t frameID = 0;
    uint8_t serviceID = 0;
    uint8_t serviceType = 0;
    uint32_t xid = 0;
    uint16_t responseDelayFactor = 0;
    std::span<const uint8_t> data; // DCPDataLength bytes, cut to the frame
};

std::optional<DCPRequest> parseDCP(std::span<const uint8_t> payload);
/// Blocks of an Identify filter or a Set request (option, suboption, length, data, pad).
std::vector<DCPBlock> parseDCPBlocks(std::span<const uint8_t> data);

/// IEC 61158-6-10 Identify filter: every block must match the device.
bool matchesIdentifyFilter(const SimulatedDevice& device, const std::vector<DCPBlock>& filter);

std::vector<uint8_t> identifyResponse(const SimulatedDevice& device, const MAC& destination,
                                      uint32_t xid, bool withAlias);
/// Get requests name two-byte option/suboption pairs; each gets its block or an error.
std::vector<uint8_t> getResponse(const SimulatedDevice& device, const MAC& destination,
                                 uint32_t xid, std::span<const uint8_t> requestData);

struct SetOutcome {
    uint8_t option = 0;
    uint8_t suboption = 0;
    uint8_t blockError = 0;
};
std::vector<uint8_t> setResponse(const SimulatedDevice& device, const MAC& destination,
                                 uint32_t xid, const std::vector<SetOutcome>& outcomes);
std::vector<uint8_t> unsupportedServiceResponse(const SimulatedDevice& device,
                                                const MAC& destination, const DCPRequest& request);

std::vector<uint8_t> lldpFrame(const SimulatedDevice& device, size_t portIndex);

struct ARPRequest {
    MAC senderMAC{};
    IPv4 senderIP{};
    IPv4 targetIP{};
};
std::optional<ARPRequest> parseARPRequest(std::span<const uint8_t> payload);
std::vector<uint8_t> arpReply(const SimulatedDevice& device, const ARPRequest& request);

} // namespace profinet::lab
