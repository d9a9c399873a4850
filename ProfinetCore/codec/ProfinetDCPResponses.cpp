// The receive side of DCP: the Ethernet envelope, response headers and the blocks that describe
// a device (IEC 61158-6-10).
#include "codec/ProfinetDCPParser.hpp"

#include "codec/ByteReader.hpp"
#include "text/L10n.hpp"
#include "text/Text.hpp"

#include <algorithm>

namespace profinet::ProfinetDCPParser {

namespace {

constexpr std::size_t ethernetHeaderSize = 14;
constexpr std::size_t vlanTagSize = 4;
/// FrameID, ServiceID, ServiceType, Xid, ResponseDelay, DCPDataLength.
constexpr std::size_t dcpHeaderSize = 12;
/// Option, Suboption, DCPBlockLength.
constexpr std::size_t blockHeaderSize = 4;
/// Every block of a response starts with BlockInfo (or, for Control/Response, the option and
/// suboption answered).
constexpr std::size_t blockInfoSize = 2;

constexpr uint8_t optionIP = 1;
constexpr uint8_t optionDeviceProperties = 2;
constexpr uint8_t optionControl = 5;
constexpr uint8_t suboptionResponse = 4;

/// What every DCP response shares, read behind the envelope.
struct DCPResponse {
    EthernetEnvelope envelope;
    std::string sourceMAC;
    uint16_t frameID = 0;
    uint8_t serviceID = 0;
    uint8_t serviceType = 0;
    uint32_t xid = 0;
    /// Where the blocks start and end, the end cut to the frame.
    std::size_t blocksStart = 0;
    std::size_t blocksEnd = 0;
};

/// The DCP header of a frame that carries EtherType 0x8892 and at least `minimumHeader` bytes of
/// DCP header (10 without DCPDataLength, 12 with it).
std::optional<DCPResponse> dcpResponse(std::span<const uint8_t> frame, std::size_t minimumHeader) {
    const auto envelope = ethernetEnvelope(frame);
    if (!envelope || envelope->etherType != etherType ||
        frame.size() < envelope->payloadOffset + minimumHeader) {
        return std::nullopt;
    }
    DCPResponse response;
    response.envelope = *envelope;
    response.sourceMAC = macText(frame.subspan(6, 6));
    ByteReader reader(frame);
    reader.seek(envelope->payloadOffset);
    response.frameID = reader.readUInt16().value_or(0);
    response.serviceID = reader.readUInt8().value_or(0);
    response.serviceType = reader.readUInt8().value_or(0);
    response.xid = reader.readUInt32().value_or(0);
    reader.skip(2); // ResponseDelay means nothing in a response.
    const auto dataLength = reader.readUInt16();
    response.blocksStart = envelope->payloadOffset + dcpHeaderSize;
    // Without DCPDataLength there are no blocks to read.
    response.blocksEnd = dataLength ? std::min(frame.size(), response.blocksStart + *dataLength)
                                    : response.blocksStart;
    return response;
}

/// One DCP block: its option, suboption and data (without the pad byte of an odd length).
struct Block {
    uint8_t option = 0;
    uint8_t suboption = 0;
    std::span<const uint8_t> data;
};

/// Calls `visit` for every whole block between `start` and `end`; stops at the first block that
/// does not fit. Blocks may come in any order.
template <class Visitor>
void forEachBlock(std::span<const uint8_t> frame, std::size_t start, std::size_t end,
                  Visitor&& visit) {
    if (start >= end || end > frame.size()) {
        return;
    }
    ByteReader reader(frame.subspan(start, end - start));
    while (reader.remaining() >= blockHeaderSize) {
        const uint8_t option = reader.readUInt8().value_or(0);
        const uint8_t suboption = reader.readUInt8().value_or(0);
        const uint16_t length = reader.readUInt16().value_or(0);
        const auto data = reader.readBytes(length);
        if (!data) {
            return;
        }
        visit(Block{option, suboption, *data});
        // An odd-length block is followed by one pad byte; the last block may end without it.
        if (length % 2 == 1 && !reader.skip(1)) {
            return;
        }
    }
}

/// Fills in what the response itself says about its sender.
void identifySender(ProfinetDCPDevice& device, const DCPResponse& response,
                    const std::string& interfaceName) {
    device.macAddress = response.sourceMAC;
    device.interfaceName = interfaceName;
    device.vlanID = response.envelope.vlanID;
    device.discoverySources = {ProfinetDCPDiscoverySource::dcpIdentify};
}

bool sameMAC(const std::string& frameMAC, const std::string& expectedMAC) {
    return frameMAC == text::asciiLowercased(expectedMAC);
}

template <class Result>
std::optional<Result> setResult(std::span<const uint8_t> frame, uint32_t expectedXID,
                                const std::string& expectedSourceMAC, uint8_t option,
                                uint8_t suboption, std::string_view acceptedMessage) {
    const auto response =
        parseSetResponse(frame, expectedXID, expectedSourceMAC, option, suboption);
    if (!response) {
        return std::nullopt;
    }
    Result result;
    result.targetMAC = response->sourceMAC;
    result.xid = expectedXID;
    result.success = response->success;
    result.blockError = response->blockError;
    if (response->serviceType == unsupportedResponseServiceType) {
        result.message = L10n::string("DCP request not supported");
    } else if (response->success) {
        result.message = L10n::string(acceptedMessage);
    } else {
        result.message = blockErrorMessage(response->blockError.value_or(0));
    }
    return result;
}

} // namespace

std::optional<EthernetEnvelope> ethernetEnvelope(std::span<const uint8_t> frame) {
    ByteReader reader(frame);
    reader.seek(12);
    const auto type = reader.readUInt16();
    if (!type) {
        return std::nullopt;
    }
    if (*type != vlanTaggedEtherType) {
        return EthernetEnvelope{*type, ethernetHeaderSize, std::nullopt};
    }
    // Only one tag is removed: a second one (QinQ) shows as EtherType 0x8100.
    const auto tagControl = reader.readUInt16();
    const auto innerType = reader.readUInt16();
    if (!tagControl || !innerType) {
        return std::nullopt;
    }
    return EthernetEnvelope{*innerType, ethernetHeaderSize + vlanTagSize,
                            static_cast<uint16_t>(*tagControl & 0x0FFF)};
}

std::optional<uint16_t> vlanID(std::span<const uint8_t> frame) {
    const auto envelope = ethernetEnvelope(frame);
    return envelope ? envelope->vlanID : std::nullopt;
}

std::optional<ProfinetDCPResponseHeader> responseHeader(std::span<const uint8_t> frame) {
    const auto response = dcpResponse(frame, 10);
    if (!response || (response->serviceType != responseServiceType &&
                      response->serviceType != unsupportedResponseServiceType)) {
        return std::nullopt;
    }
    return ProfinetDCPResponseHeader{response->sourceMAC,   response->envelope.vlanID,
                                     response->frameID,     response->serviceID,
                                     response->serviceType, response->xid};
}

std::optional<ProfinetDCPDevice> parseIdentifyResponseFrame(std::span<const uint8_t> frame,
                                                            const std::string& interfaceName) {
    std::vector<ProfinetDCPDevice> devices;
    if (!appendIdentifyResponseDevice(frame, interfaceName, devices)) {
        return std::nullopt;
    }
    return std::move(devices.front());
}

bool appendIdentifyResponseDevice(std::span<const uint8_t> frame, const std::string& interfaceName,
                                  std::vector<ProfinetDCPDevice>& devices) {
    const auto response = dcpResponse(frame, dcpHeaderSize);
    if (!response || response->frameID != identifyResponseFrameID ||
        response->serviceID != identifyServiceID || response->serviceType != responseServiceType) {
        return false;
    }
    // Copied before the list grows: the name may be held by one of its records.
    const std::string adapterName = interfaceName;
    ProfinetDCPDevice& device = devices.emplace_back();
    identifySender(device, *response, adapterName);
    applyBlocks(frame, response->blocksStart, response->blocksEnd, device);
    return true;
}

std::optional<ProfinetDCPGetResult> parseGetResponseFrame(std::span<const uint8_t> frame,
                                                          uint32_t expectedXID,
                                                          const std::string& expectedSourceMAC,
                                                          const std::string& interfaceName) {
    const auto response = dcpResponse(frame, dcpHeaderSize);
    if (!response || response->frameID != getSetFrameID || response->serviceID != getServiceID ||
        response->serviceType != responseServiceType || response->xid != expectedXID ||
        !sameMAC(response->sourceMAC, expectedSourceMAC)) {
        return std::nullopt;
    }
    // A device stack follows each requested block it cannot give with a Control/Response block
    // reporting the error; applyBlock passes over option 5, so only real data is decoded.
    ProfinetDCPDevice device;
    identifySender(device, *response, interfaceName);
    applyBlocks(frame, response->blocksStart, response->blocksEnd, device);
    return ProfinetDCPGetResult{response->sourceMAC, interfaceName, expectedXID, std::move(device),
                                L10n::string("DCP Get accepted")};
}

std::optional<SetResponse> parseSetResponse(std::span<const uint8_t> frame, uint32_t expectedXID,
                                            const std::string& expectedSourceMAC,
                                            uint8_t requestedOption, uint8_t requestedSuboption) {
    const auto response = dcpResponse(frame, dcpHeaderSize);
    if (!response || response->frameID != getSetFrameID || response->serviceID != setServiceID ||
        response->xid != expectedXID ||
        (response->serviceType != responseServiceType &&
         response->serviceType != unsupportedResponseServiceType) ||
        !sameMAC(response->sourceMAC, expectedSourceMAC)) {
        return std::nullopt;
    }
    SetResponse result{response->sourceMAC, false, std::nullopt, response->serviceType};
    if (response->serviceType == unsupportedResponseServiceType) {
        return result;
    }
    // Control/Response data: the option and suboption answered, then the BlockError. A device
    // that confirms without such a block has accepted the request.
    std::optional<uint8_t> blockError;
    forEachBlock(frame, response->blocksStart, response->blocksEnd, [&](const Block& block) {
        if (!blockError && block.option == optionControl && block.suboption == suboptionResponse &&
            block.data.size() >= 3 && block.data[0] == requestedOption &&
            block.data[1] == requestedSuboption) {
            blockError = block.data[2];
        }
    });
    result.blockError = blockError;
    result.success = blockError.value_or(0) == 0;
    return result;
}

std::optional<ProfinetDCPSetIPResult>
parseSetIPResponseFrame(std::span<const uint8_t> frame, uint32_t expectedXID,
                        const std::string& expectedSourceMAC) {
    return setResult<ProfinetDCPSetIPResult>(frame, expectedXID, expectedSourceMAC, optionIP, 2,
                                             "DCP Set-IP accepted");
}

std::optional<ProfinetDCPSetNameResult>
parseSetNameResponseFrame(std::span<const uint8_t> frame, uint32_t expectedXID,
                          const std::string& expectedSourceMAC) {
    return setResult<ProfinetDCPSetNameResult>(frame, expectedXID, expectedSourceMAC,
                                               optionDeviceProperties, 2, "DCP Set-Name accepted");
}

std::optional<ProfinetDCPSignalResult>
parseSignalResponseFrame(std::span<const uint8_t> frame, uint32_t expectedXID,
                         const std::string& expectedSourceMAC) {
    return setResult<ProfinetDCPSignalResult>(frame, expectedXID, expectedSourceMAC, optionControl,
                                              3, "DCP Signal accepted");
}

std::string blockErrorMessage(uint8_t code) {
    switch (code) {
    case 1:
        return L10n::string("Option not supported");
    case 2:
        return L10n::string("Suboption not supported or no data set available");
    case 3:
        return L10n::string("Suboption not set");
    case 4:
        return L10n::string("Resource error");
    case 5:
        return L10n::string("Set not possible by local reason");
    case 6:
        return L10n::string("Set not possible while device is in operation");
    default:
        return L10n::format("DCP block error 0x%02X", {std::int64_t{code}});
    }
}

void applyBlocks(std::span<const uint8_t> frame, std::size_t start, std::size_t end,
                 ProfinetDCPDevice& device) {
    forEachBlock(frame, start, end, [&](const Block& block) {
        applyBlock(block.option, block.suboption, block.data, device);
    });
}

void applyBlock(uint8_t option, uint8_t suboption, std::span<const uint8_t> blockData,
                ProfinetDCPDevice& device) {
    if (blockData.size() < blockInfoSize) {
        return;
    }
    const auto value = blockData.subspan(blockInfoSize);
    const auto valueText = [&] { return blockString(value); };
    const auto uint16At = [&](std::size_t offset) { return readUInt16(value, offset); };

    if (option == optionIP) {
        if (suboption == 1 && value.size() >= 6) {
            device.macAddress = macText(value.first(6));
        }
        if ((suboption == 2 || suboption == 3) && value.size() >= 12) {
            device.ipAddress = ipv4Text(value.subspan(0, 4));
            device.subnetMask = ipv4Text(value.subspan(4, 4));
            device.gateway = ipv4Text(value.subspan(8, 4));
        }
        if (suboption == 3 && value.size() > 12) {
            // Full IP suite: the DNS servers follow in whole groups of four bytes.
            std::vector<std::string> servers;
            for (std::size_t offset = 12; offset + 4 <= value.size(); offset += 4) {
                if (auto server = ipv4Text(value.subspan(offset, 4))) {
                    servers.push_back(std::move(*server));
                }
            }
            if (!servers.empty()) {
                device.dnsServers = std::move(servers);
            }
        }
        return;
    }
    if (option != optionDeviceProperties) {
        return;
    }
    switch (suboption) {
    case 1: // Type of station
        device.deviceType = valueText();
        break;
    case 2: // NameOfStation
        device.deviceName = valueText();
        device.dcpDeviceName = device.deviceName;
        break;
    case 3: // Device ID
    case 8: // OEM device ID
        if (value.size() >= 4) {
            device.vendorID = uint16At(0);
            device.deviceID = uint16At(2);
        }
        break;
    case 4: // Device role; the byte after it is reserved and may hold anything.
        device.deviceRole = value.empty() ? std::nullopt : std::optional<uint8_t>(value[0]);
        break;
    case 6: // Alias name
        device.aliasName = valueText();
        break;
    case 7: // Device instance (high, low)
        if (value.size() >= 2) {
            device.deviceInstance = uint16At(0);
        }
        break;
    default:
        break;
    }
}

std::optional<std::string> blockString(std::span<const uint8_t> value) {
    // Devices pad names with zero bytes; a zero inside the text is kept as it is.
    const auto first = std::find_if(value.begin(), value.end(), [](uint8_t b) { return b != 0; });
    const auto last = std::find_if(value.rbegin(), value.rend(), [](uint8_t b) { return b != 0; });
    if (first == value.end()) {
        return std::nullopt;
    }
    const std::string_view raw(reinterpret_cast<const char*>(&*first),
                               std::size_t(last.base() - first));
    if (!text::isValidUTF8(raw)) {
        return std::nullopt;
    }
    return text::trimmedNonEmpty(raw);
}

} // namespace profinet::ProfinetDCPParser
