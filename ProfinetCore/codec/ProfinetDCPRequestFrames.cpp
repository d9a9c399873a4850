// DCP request frames (IEC 61158-6-10) and the NameOfStation rule.
#include "codec/ProfinetDCPParser.hpp"

#include "codec/ByteWriter.hpp"
#include "text/Text.hpp"

namespace profinet::ProfinetDCPParser {

namespace {

constexpr uint8_t optionIP = 0x01;
constexpr uint8_t suboptionIPParameter = 0x02;
constexpr uint8_t optionDeviceProperties = 0x02;
constexpr uint8_t suboptionNameOfStation = 0x02;
constexpr uint8_t optionControl = 0x05;
constexpr uint8_t suboptionSignal = 0x03;
constexpr uint8_t optionAll = 0xFF;
constexpr uint8_t suboptionAll = 0xFF;

/// BlockQualifier of a Set: 1 keeps the value across power cycles, 0 only until the next one.
uint16_t blockQualifier(bool storePermanent) {
    return storePermanent ? 0x0001 : 0x0000;
}

/// SignalValue 0x0100, IEC 61158-6-10 "flash once": the device flashes its LED for a few seconds.
constexpr uint16_t signalFlashOnce = 0x0100;

/// Wraps DCP data in the Ethernet and DCP headers and pads the frame to the Ethernet minimum.
std::optional<std::vector<uint8_t>> requestFrame(const std::string& sourceMAC,
                                                 const std::string& destinationMAC,
                                                 std::optional<uint16_t> vlanID, uint16_t frameID,
                                                 uint8_t serviceID, uint32_t xid,
                                                 std::span<const uint8_t> dcpData) {
    const auto source = macBytes(sourceMAC);
    const auto destination = macBytes(destinationMAC);
    if (!source || !destination || dcpData.size() > 0xFFFF) {
        return std::nullopt;
    }
    ByteWriter frame;
    frame.appendBytes(*destination).appendBytes(*source);
    if (vlanID) {
        const auto tagControl =
            static_cast<uint16_t>((vlanPriorityCodePoint << 13) | (*vlanID & 0x0FFF));
        frame.appendUInt16(vlanTaggedEtherType).appendUInt16(tagControl);
    }
    frame.appendUInt16(etherType)
        .appendUInt16(frameID)
        .appendUInt8(serviceID)
        .appendUInt8(requestServiceType)
        .appendUInt32(xid)
        // ResponseDelay 0 even for Identify: devices answer at once, the caller listens long
        // enough.
        .appendUInt16(0x0000)
        .appendUInt16(static_cast<uint16_t>(dcpData.size()))
        .appendBytes(dcpData)
        .padTo(minimumFrameSize);
    return frame.take();
}

} // namespace

std::optional<std::vector<uint8_t>> identifyAllFrame(const std::string& sourceMAC,
                                                     const std::string& destinationMAC,
                                                     std::optional<uint16_t> vlanID, uint32_t xid) {
    ByteWriter data;
    data.appendUInt8(optionAll).appendUInt8(suboptionAll).appendUInt16(0);
    return requestFrame(sourceMAC, destinationMAC, vlanID, identifyRequestFrameID,
                        identifyServiceID, xid, data.bytes());
}

std::optional<std::vector<uint8_t>> getFrame(const std::string& sourceMAC,
                                             const std::string& destinationMAC,
                                             std::optional<uint16_t> vlanID, uint32_t xid,
                                             const std::vector<OptionPair>& requests) {
    if (requests.empty()) {
        return std::nullopt;
    }
    // Each pair is written as an empty block header (length 0): the form device stacks answer
    // with every requested block.
    ByteWriter data;
    for (const auto& request : requests) {
        data.appendUInt8(request.option).appendUInt8(request.suboption).appendUInt16(0);
    }
    return requestFrame(sourceMAC, destinationMAC, vlanID, getSetFrameID, getServiceID, xid,
                        data.bytes());
}

std::optional<std::vector<uint8_t>>
setIPAddressFrame(const std::string& sourceMAC, const std::string& destinationMAC,
                  std::optional<uint16_t> vlanID, uint32_t xid, const std::string& ipAddress,
                  const std::string& subnetMask, const std::string& gateway, bool storePermanent) {
    const auto address = ipv4Bytes(ipAddress, false);
    const auto mask = ipv4Bytes(subnetMask, false);
    const auto router = ipv4Bytes(gateway, true);
    if (!address || !mask || !router) {
        return std::nullopt;
    }
    ByteWriter data;
    data.appendUInt8(optionIP)
        .appendUInt8(suboptionIPParameter)
        .appendUInt16(14)
        .appendUInt16(blockQualifier(storePermanent))
        .appendBytes(*address)
        .appendBytes(*mask)
        .appendBytes(*router);
    return requestFrame(sourceMAC, destinationMAC, vlanID, getSetFrameID, setServiceID, xid,
                        data.bytes());
}

std::optional<std::vector<uint8_t>> setNameFrame(const std::string& sourceMAC,
                                                 const std::string& destinationMAC,
                                                 std::optional<uint16_t> vlanID, uint32_t xid,
                                                 const std::string& name, bool storePermanent) {
    const auto stationName = normalizedStationName(name);
    if (!stationName) {
        return std::nullopt;
    }
    ByteWriter data;
    data.appendUInt8(optionDeviceProperties)
        .appendUInt8(suboptionNameOfStation)
        .appendUInt16(static_cast<uint16_t>(2 + stationName->size()))
        .appendUInt16(blockQualifier(storePermanent))
        .appendText(*stationName);
    // Blocks start at even offsets: an odd-length block is followed by one pad byte, which
    // DCPDataLength counts and DCPBlockLength does not.
    if (stationName->size() % 2 == 1) {
        data.appendUInt8(0x00);
    }
    return requestFrame(sourceMAC, destinationMAC, vlanID, getSetFrameID, setServiceID, xid,
                        data.bytes());
}

std::optional<std::vector<uint8_t>> signalFrame(const std::string& sourceMAC,
                                                const std::string& destinationMAC,
                                                std::optional<uint16_t> vlanID, uint32_t xid) {
    ByteWriter data;
    data.appendUInt8(optionControl)
        .appendUInt8(suboptionSignal)
        .appendUInt16(4)
        .appendUInt16(blockQualifier(false))
        .appendUInt16(signalFlashOnce);
    return requestFrame(sourceMAC, destinationMAC, vlanID, getSetFrameID, setServiceID, xid,
                        data.bytes());
}

std::optional<std::string> normalizedStationName(std::string_view name) {
    std::string normalized = text::lowercased(text::trimmed(name));
    if (normalized.empty() || normalized.size() > maximumStationNameLength) {
        return std::nullopt;
    }
    // Only ASCII letters, digits, "-" and "." (checked byte by byte, so any non-ASCII character
    // left after lowercasing rejects the name).
    for (const char character : normalized) {
        const bool allowed = (character >= 'a' && character <= 'z') ||
                             (character >= '0' && character <= '9') || character == '-' ||
                             character == '.';
        if (!allowed) {
            return std::nullopt;
        }
    }
    // IEC 61158-6-10: labels of 1-63 characters that neither begin nor end with "-".
    std::size_t start = 0;
    while (start <= normalized.size()) {
        const std::size_t end = std::min(normalized.find('.', start), normalized.size());
        const std::string_view label = std::string_view(normalized).substr(start, end - start);
        if (label.empty() || label.size() > maximumStationNameLabelLength || label.front() == '-' ||
            label.back() == '-') {
            return std::nullopt;
        }
        start = end + 1;
    }
    return normalized;
}

} // namespace profinet::ProfinetDCPParser
