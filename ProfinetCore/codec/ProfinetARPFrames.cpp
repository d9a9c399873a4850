// ARP packets (RFC 826) for Ethernet and IPv4: requests, replies, probes and gratuitous ARP.
#include "codec/ProfinetDCPParser.hpp"

#include "codec/ByteReader.hpp"

namespace profinet::ProfinetDCPParser {

namespace {

constexpr uint16_t ethernetHardwareType = 1;
constexpr uint8_t macAddressLength = 6;
constexpr uint8_t ipv4AddressLength = 4;

/// Appends the device `mac` and `address` name, if they name one.
bool appendARPDevice(std::span<const uint8_t> mac, std::span<const uint8_t> address,
                     const std::string& interfaceName, std::optional<uint16_t> vlanID,
                     std::vector<ProfinetDCPDevice>& devices) {
    std::string macAddress = macText(mac);
    auto ipAddress = ipv4Text(address);
    // A request leaves the target MAC zero, a probe the sender address (RFC 5227); neither
    // names a device.
    if (macAddress == "00:00:00:00:00:00" || macAddress == "ff:ff:ff:ff:ff:ff" || !ipAddress) {
        return false;
    }
    ProfinetDCPDevice& device = devices.emplace_back();
    device.macAddress = std::move(macAddress);
    device.interfaceName = interfaceName;
    device.ipAddress = std::move(ipAddress);
    device.vlanID = vlanID;
    device.discoverySources = {ProfinetDCPDiscoverySource::arp};
    return true;
}

} // namespace

std::vector<ProfinetDCPDevice> parseARPFrame(std::span<const uint8_t> frame,
                                             const std::string& interfaceName) {
    std::vector<ProfinetDCPDevice> devices;
    appendARPDevices(frame, interfaceName, devices);
    return devices;
}

bool appendARPDevices(std::span<const uint8_t> frame, const std::string& interfaceName,
                      std::vector<ProfinetDCPDevice>& devices) {
    const auto envelope = ethernetEnvelope(frame);
    if (!envelope || envelope->etherType != arpEtherType) {
        return false;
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
        return false;
    }
    // Copied before the list grows: the name may be held by one of its records.
    const std::string adapterName = interfaceName;
    const bool sender =
        appendARPDevice(*senderMAC, *senderAddress, adapterName, envelope->vlanID, devices);
    const bool target =
        appendARPDevice(*targetMAC, *targetAddress, adapterName, envelope->vlanID, devices);
    return sender || target;
}

} // namespace profinet::ProfinetDCPParser
