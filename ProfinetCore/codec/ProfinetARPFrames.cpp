// ARP packets (RFC 826) for Ethernet and IPv4: requests, replies, probes and gratuitous ARP.
#include "codec/ProfinetDCPParser.hpp"

#include "codec/ByteReader.hpp"

namespace profinet::ProfinetDCPParser {

namespace {

constexpr uint16_t ethernetHardwareType = 1;
constexpr uint8_t macAddressLength = 6;
constexpr uint8_t ipv4AddressLength = 4;

std::optional<ProfinetDCPDevice> arpDevice(std::span<const uint8_t> mac,
                                           std::span<const uint8_t> address,
                                           const std::string& interfaceName,
                                           std::optional<uint16_t> vlanID) {
    const std::string macAddress = macText(mac);
    auto ipAddress = ipv4Text(address);
    // A request leaves the target MAC zero, a probe the sender address (RFC 5227); neither
    // names a device.
    if (macAddress == "00:00:00:00:00:00" || macAddress == "ff:ff:ff:ff:ff:ff" || !ipAddress) {
        return std::nullopt;
    }
    ProfinetDCPDevice device;
    device.macAddress = macAddress;
    device.interfaceName = interfaceName;
    device.ipAddress = std::move(ipAddress);
    device.vlanID = vlanID;
    device.discoverySources = {ProfinetDCPDiscoverySource::arp};
    return device;
}

} // namespace

std::vector<ProfinetDCPDevice> parseARPFrame(std::span<const uint8_t> frame,
                                             const std::string& interfaceName) {
    const auto envelope = ethernetEnvelope(frame);
    if (!envelope || envelope->etherType != arpEtherType) {
        return {};
    }
    ByteReader reader(frame);
    reader.seek(envelope->payloadOffset);
    const auto hardwareType = reader.readUInt16();
    const auto protocolType = reader.readUInt16();
    const auto hardwareLength = reader.readUInt8();
    const auto protocolLength = reader.readUInt8();
    reader.skip(2); // The operation does not matter: every kind of packet names its sender.
    const auto senderMAC = reader.readBytes(6);
    const auto senderAddress = reader.readBytes(4);
    const auto targetMAC = reader.readBytes(6);
    const auto targetAddress = reader.readBytes(4);
    if (reader.failed() || hardwareType != ethernetHardwareType || protocolType != ipv4EtherType ||
        hardwareLength != macAddressLength || protocolLength != ipv4AddressLength) {
        return {};
    }
    std::vector<ProfinetDCPDevice> devices;
    for (const auto& [mac, address] :
         {std::pair{*senderMAC, *senderAddress}, std::pair{*targetMAC, *targetAddress}}) {
        if (auto device = arpDevice(mac, address, interfaceName, envelope->vlanID)) {
            devices.push_back(std::move(*device));
        }
    }
    return devices;
}

} // namespace profinet::ProfinetDCPParser
