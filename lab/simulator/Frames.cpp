/*
 * Reads the Ethernet, DCP and ARP requests that reach a simulated device and builds its DCP, LLDP
 * and ARP frames. A received frame goes through parseEthernet, whose payload feeds parseDCP or
 * parseARPRequest; the data of a DCP request is then split into blocks for filter matching or read
 * as option pairs for a Get. The parsed payloads and blocks are views into the received bytes, so
 * that buffer must outlive them. Each DCP answer is written in a fixed order: Ethernet header, DCP
 * header with a length placeholder, blocks, the patched length and, except for Set, padding.
 */
#include "Frames.hpp"

#include <algorithm>
#include <array>

namespace profinet::lab {

namespace {

// IEC 61158-6-10 options and suboptions.
constexpr uint8_t ipOption = 1;
constexpr uint8_t macSuboption = 1;
constexpr uint8_t ipParameterSuboption = 2;
constexpr uint8_t fullIPSuiteSuboption = 3;
constexpr uint8_t devicePropertiesOption = 2;
constexpr uint8_t typeOfStationSuboption = 1;
constexpr uint8_t nameOfStationSuboption = 2;
constexpr uint8_t deviceIDSuboption = 3;
constexpr uint8_t deviceRoleSuboption = 4;
constexpr uint8_t deviceOptionsSuboption = 5;
constexpr uint8_t aliasNameSuboption = 6;
constexpr uint8_t deviceInstanceSuboption = 7;
constexpr uint8_t oemDeviceIDSuboption = 8;
constexpr uint8_t controlOption = 5;
constexpr uint8_t responseSuboption = 4;
constexpr uint8_t allSelectorOption = 0xff;

// BlockError values of a Control/Response block.
constexpr uint8_t optionNotSupported = 1;
constexpr uint8_t suboptionNotSupported = 2;

// PROFINET devices answer DCP and send their cyclic traffic with priority 6.
constexpr uint16_t profinetPriority = 6 << 13;

// Any kind other than untagged inserts a four-byte tag before the EtherType. The mask keeps the
// VLAN ID within its 12 bits so that it can't spill into the priority: VLAN 5 gives the tag
// control 0xc005, VLAN 0 gives 0xc000.
void writeEthernet(FrameWriter& writer, const MAC& destination, const MAC& source,
                   const VLANBehaviour& vlan, uint16_t etherType) {
    writer.raw(destination);
    writer.raw(source);
    if (vlan.kind != VLANBehaviour::Kind::untagged) {
        writer.u16(vlanEtherType);
        writer.u16(static_cast<uint16_t>(profinetPriority | (vlan.vlanID & 0x0fff)));
    }
    writer.u16(etherType);
}

// A DCP response header; DCPDataLength is patched in by `finishDCP`.
size_t writeDCPHeader(FrameWriter& writer, uint16_t frameID, uint8_t serviceID, uint8_t serviceType,
                      uint32_t xid) {
    writer.u16(frameID);
    writer.u8(serviceID);
    writer.u8(serviceType);
    writer.u32(xid);
    writer.u16(0); // ResponseDelay is reserved in responses
    auto lengthOffset = writer.size();
    writer.u16(0);
    return lengthOffset;
}

// Counts what follows the two length bytes. It has to run after the last block and before
// padToEthernetMinimum, or the Ethernet padding would be counted as DCP data. In an untagged frame
// the length sits at offset 24, so a frame of 34 bytes gets 34 - 24 - 2 = 8.
void finishDCP(FrameWriter& writer, size_t lengthOffset) {
    writer.patchU16(lengthOffset, static_cast<uint16_t>(writer.size() - lengthOffset - 2));
}

// Option, suboption, DCPBlockLength, data and, after an odd length, one pad byte that
// DCPDataLength counts but DCPBlockLength does not.
void writeBlock(FrameWriter& writer, uint8_t option, uint8_t suboption,
                std::span<const uint8_t> data) {
    writer.u8(option);
    writer.u8(suboption);
    writer.u16(static_cast<uint16_t>(data.size()));
    writer.raw(data);
    if (data.size() % 2 == 1)
        writer.u8(0);
}

// Response blocks start with the two-byte BlockInfo.
void writeInfoBlock(FrameWriter& writer, uint8_t option, uint8_t suboption, uint16_t blockInfo,
                    std::span<const uint8_t> value) {
    // The value is assembled with its BlockInfo first, so that DCPBlockLength covers both: a
    // four-byte ID value gives a block length of 6.
    FrameWriter data;
    data.u16(blockInfo);
    data.raw(value);
    auto bytes = data.take();
    writeBlock(writer, option, suboption, bytes);
}

// Names the option and suboption being answered, followed by the result code. The three data bytes
// are odd in number, so writeBlock adds a pad byte and the whole block takes 4 + 3 + 1 = 8 bytes.
void writeErrorBlock(FrameWriter& writer, uint8_t option, uint8_t suboption, uint8_t error) {
    std::array<uint8_t, 3> data{option, suboption, error};
    writeBlock(writer, controlOption, responseSuboption, data);
}

// Returns a view and copies nothing, so the string has to live until the bytes are written or
// compared. A temporary string is good only within the same full expression.
std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Twelve bytes in the order address, mask, gateway. The full IP suite block appends its DNS
// servers to this same value.
std::vector<uint8_t> ipValue(const IPSettings& ip) {
    FrameWriter value;
    value.raw(ip.address);
    value.raw(ip.subnetMask);
    value.raw(ip.gateway);
    return value.take();
}

// IEC 61158-6-10 IP BlockInfo: 0x0001 "IP set", 0x0000 "IP not set".
uint16_t ipBlockInfo(const IPSettings& ip) {
    // The address alone decides; a mask or gateway without an address still counts as not set.
    return ip.address == IPv4{} ? 0x0000 : 0x0001;
}

// These pairs form the value of the device options block. Without an OEM ID there are 10 + 6 = 16
// pairs, or 32 bytes; an OEM ID adds one more pair.
std::vector<std::pair<uint8_t, uint8_t>> supportedOptions(const DeviceDescription& device) {
    std::vector<std::pair<uint8_t, uint8_t>> options{
        {ipOption, macSuboption},
        {ipOption, ipParameterSuboption},
        {ipOption, fullIPSuiteSuboption},
        {devicePropertiesOption, typeOfStationSuboption},
        {devicePropertiesOption, nameOfStationSuboption},
        {devicePropertiesOption, deviceIDSuboption},
        {devicePropertiesOption, deviceRoleSuboption},
        {devicePropertiesOption, deviceOptionsSuboption},
        {devicePropertiesOption, aliasNameSuboption},
        {devicePropertiesOption, deviceInstanceSuboption}};
    if (device.oemDeviceID)
        options.emplace_back(devicePropertiesOption, oemDeviceIDSuboption);
    for (uint8_t control = 1; control <= 6; ++control)
        options.emplace_back(controlOption, control);
    return options;
}

// Falls back to the vendor name when no type is described. The response block and the Identify
// filter both go through here, so a device matches on the same text it reports. The reference
// points into the description.
const std::string& typeOfStation(const DeviceDescription& device) {
    return device.typeOfStation.empty() ? device.vendorName : device.typeOfStation;
}

// Writes the block the device holds for one option/suboption; false when it holds none.
bool writeDeviceBlock(FrameWriter& writer, const SimulatedDevice& device, uint8_t option,
                      uint8_t suboption) {
    // Nothing reaches the writer unless a branch matches, so a caller that gets false can put an
    // error block in the same place.
    const auto& description = device.description();
    if (option == ipOption && suboption == macSuboption) {
        writeInfoBlock(writer, option, suboption, 0, description.dcpMAC);
    } else if (option == ipOption && suboption == ipParameterSuboption) {
        writeInfoBlock(writer, option, suboption, ipBlockInfo(device.shownIP()),
                       ipValue(device.shownIP()));
    } else if (option == ipOption && suboption == fullIPSuiteSuboption) {
        auto value = ipValue(device.shownIP());
        for (size_t index = 0; index < 4; ++index) {
            auto server =
                index < description.dnsServers.size() ? description.dnsServers[index] : IPv4{};
            value.insert(value.end(), server.begin(), server.end());
        }
        writeInfoBlock(writer, option, suboption, ipBlockInfo(device.shownIP()), value);
    } else if (option == devicePropertiesOption && suboption == typeOfStationSuboption) {
        writeInfoBlock(writer, option, suboption, 0, bytesOf(typeOfStation(description)));
    } else if (option == devicePropertiesOption && suboption == nameOfStationSuboption) {
        writeInfoBlock(writer, option, suboption, 0, bytesOf(device.shownStationName()));
    } else if (option == devicePropertiesOption && suboption == deviceIDSuboption) {
        FrameWriter value;
        value.u16(description.vendorID);
        value.u16(description.deviceID);
        writeInfoBlock(writer, option, suboption, 0, value.take());
    } else if (option == devicePropertiesOption && suboption == deviceRoleSuboption) {
        // The role is one byte; the zero after it fills the value to two bytes.
        std::array<uint8_t, 2> value{description.role, 0};
        writeInfoBlock(writer, option, suboption, 0, value);
    } else if (option == devicePropertiesOption && suboption == deviceOptionsSuboption) {
        FrameWriter value;
        for (auto [supportedOption, supportedSuboption] : supportedOptions(description)) {
            value.u8(supportedOption);
            value.u8(supportedSuboption);
        }
        writeInfoBlock(writer, option, suboption, 0, value.take());
    } else if (option == devicePropertiesOption && suboption == aliasNameSuboption &&
               !description.alias.empty()) {
        writeInfoBlock(writer, option, suboption, 0, bytesOf(description.alias));
    } else if (option == devicePropertiesOption && suboption == deviceInstanceSuboption) {
        FrameWriter value;
        value.u16(description.instance);
        writeInfoBlock(writer, option, suboption, 0, value.take());
    } else if (option == devicePropertiesOption && suboption == oemDeviceIDSuboption &&
               description.oemDeviceID) {
        FrameWriter value;
        value.u16(description.oemDeviceID->first);
        value.u16(description.oemDeviceID->second);
        writeInfoBlock(writer, option, suboption, 0, value.take());
    } else {
        // Also reached for an alias or OEM ID the device doesn't have, because those conditions
        // test the value as well as the suboption.
        return false;
    }
    return true;
}

// The form of std::equal with both ends compares lengths too, so "plc" doesn't match "plc-1" as a
// mere prefix.
bool equalBytes(std::span<const uint8_t> left, std::span<const uint8_t> right) {
    return std::equal(left.begin(), left.end(), right.begin(), right.end());
}

// Compares one Identify filter block with what the device shows over DCP. Filter data carries no
// BlockInfo, so the value is compared from its first byte, unlike the response blocks written
// above. A selector not handled here returns false, which makes the whole filter fail in
// matchesIdentifyFilter.
bool matchesFilterBlock(const SimulatedDevice& device, const DCPBlock& block) {
    const auto& description = device.description();
    auto option = block.option;
    auto suboption = block.suboption;
    if (option == allSelectorOption && suboption == allSelectorOption)
        return true;
    if (option == devicePropertiesOption && suboption == nameOfStationSuboption)
        return equalBytes(block.data, bytesOf(device.shownStationName()));
    // Without the test for an empty alias, an empty filter block would match every device that has
    // none.
    if (option == devicePropertiesOption && suboption == aliasNameSuboption)
        return !description.alias.empty() && equalBytes(block.data, bytesOf(description.alias));
    if (option == devicePropertiesOption && suboption == typeOfStationSuboption)
        return equalBytes(block.data, bytesOf(typeOfStation(description)));
    if (option == devicePropertiesOption && suboption == deviceIDSuboption) {
        FrameReader reader(block.data);
        auto vendor = reader.u16();
        auto id = reader.u16();
        // A read past the end yields nullopt, which never equals a number, so data shorter than
        // four bytes doesn't match.
        return vendor == description.vendorID && id == description.deviceID;
    }
    // Roles are bits, and one in common is enough: a filter of 0x03 matches a device with role
    // 0x01.
    if (option == devicePropertiesOption && suboption == deviceRoleSuboption)
        return !block.data.empty() && (block.data[0] & description.role) != 0;
    if (option == devicePropertiesOption && suboption == deviceInstanceSuboption) {
        FrameReader reader(block.data);
        return reader.u16() == description.instance;
    }
    // Only the address is compared; a mask and gateway after it are ignored. The size test must
    // come first, since first(4) on a shorter span is undefined behaviour.
    if (option == ipOption && suboption == ipParameterSuboption)
        return block.data.size() >= 4 && equalBytes(block.data.first(4), device.shownIP().address);
    if (option == ipOption && suboption == macSuboption)
        return equalBytes(block.data, description.dcpMAC);
    return false;
}

void writeLLDPTLV(FrameWriter& writer, uint8_t type, std::span<const uint8_t> value) {
    // IEEE 802.1AB: 7 bits of type above 9 bits of length.
    const auto length = static_cast<unsigned>(value.size() & 0x1FFU);
    // The type sits in the upper seven bits: the time-to-live TLV, type 3 with two bytes, starts
    // with 3 << 9 | 2 = 0x0602.
    writer.u16(static_cast<uint16_t>(unsigned{type} << 9 | length));
    writer.raw(value);
}

// The identifier and subtype belong to the TLV's value and count in its length, so four bytes of
// port status make a TLV of length 8.
void writeOrganisationTLV(FrameWriter& writer, const std::array<uint8_t, 3>& oui, uint8_t subtype,
                          std::span<const uint8_t> value) {
    FrameWriter body;
    body.raw(oui);
    body.u8(subtype);
    body.raw(value);
    writeLLDPTLV(writer, 127, body.take());
}

// Chassis and port IDs begin with a subtype byte that tells how to read the rest. It counts in the
// length: a MAC address as chassis ID has length 7.
void writeSubtypedTLV(FrameWriter& writer, uint8_t type, uint8_t subtype,
                      std::span<const uint8_t> value) {
    FrameWriter body;
    body.u8(subtype);
    body.raw(value);
    writeLLDPTLV(writer, type, body.take());
}

} // namespace

// Returns nullopt when a header is cut short. The payload runs to the end of the frame, so it
// still includes any Ethernet padding; parseDCP trims that with the DCP length.
std::optional<EthernetFrame> parseEthernet(std::span<const uint8_t> frame) {
    FrameReader reader(frame);
    EthernetFrame result;
    auto destination = reader.take(6);
    auto source = reader.take(6);
    auto etherType = reader.u16();
    if (!destination || !source || !etherType)
        return std::nullopt;
    std::copy(destination->begin(), destination->end(), result.destination.begin());
    std::copy(source->begin(), source->end(), result.source.begin());
    // After a tag the real EtherType follows the tag control, so etherType is read again. Only one
    // tag is taken off; the type of a second one would be returned as the frame's EtherType.
    if (*etherType == vlanEtherType) {
        result.tagControl = reader.u16();
        etherType = reader.u16();
        if (!result.tagControl || !etherType)
            return std::nullopt;
    }
    result.etherType = *etherType;
    // The offset is 14 for an untagged frame and 18 for a tagged one.
    result.payload = frame.subspan(reader.offset());
    return result;
}

// The header takes 2 + 1 + 1 + 4 + 2 + 2 = 12 bytes, and a shorter payload gives nullopt. Frame ID
// and service are passed on unchecked, so the caller decides what the request is.
std::optional<DCPRequest> parseDCP(std::span<const uint8_t> payload) {
    FrameReader reader(payload);
    DCPRequest request;
    auto frameID = reader.u16();
    auto serviceID = reader.u8();
    auto serviceType = reader.u8();
    auto xid = reader.u32();
    auto responseDelay = reader.u16();
    auto length = reader.u16();
    if (!frameID || !serviceID || !serviceType || !xid || !responseDelay || !length)
        return std::nullopt;
    request.frameID = *frameID;
    request.serviceID = *serviceID;
    request.serviceType = *serviceType;
    request.xid = *xid;
    request.responseDelayFactor = *responseDelay;
    // Cuts at the declared length to drop padding: a 60-byte untagged frame leaves 34 bytes after
    // the header, of which a length of 4 keeps the first 4. A length larger than what arrived is
    // clipped to the bytes present.
    request.data = payload.subspan(reader.offset(), std::min<size_t>(*length, reader.remaining()));
    return request;
}

std::vector<DCPBlock> parseDCPBlocks(std::span<const uint8_t> data) {
    std::vector<DCPBlock> blocks;
    FrameReader reader(data);
    // Four bytes are the size of a block header, so the three reads below can be dereferenced
    // without a check. Fewer leftover bytes are ignored.
    while (reader.remaining() >= 4) {
        DCPBlock block;
        block.option = *reader.u8();
        block.suboption = *reader.u8();
        auto length = *reader.u16();
        auto value = reader.take(length);
        // A block that claims more bytes than remain ends the parse, and the blocks before it are
        // kept.
        if (!value)
            break;
        block.data = *value;
        blocks.push_back(block);
        // The pad byte isn't part of the block length, so a block of length 3 occupies four data
        // bytes. A pad missing after the last block is tolerated, as the result of skip is not
        // used.
        if (length % 2 == 1)
            reader.skip(1);
    }
    return blocks;
}

// Every block has to match. The test for an empty filter is needed because all_of is true for an
// empty range, which would make each device answer a request without any filter.
bool matchesIdentifyFilter(const SimulatedDevice& device, const std::vector<DCPBlock>& filter) {
    return !filter.empty() && std::all_of(filter.begin(), filter.end(), [&](const DCPBlock& block) {
        return matchesFilterBlock(device, block);
    });
}

// Answers with the xid passed in, from the device's DCP MAC. The results of writeDeviceBlock are
// ignored on purpose: a block the device doesn't hold, such as an OEM ID, is simply left out,
// whereas getResponse reports it as an error.
std::vector<uint8_t> identifyResponse(const SimulatedDevice& device, const MAC& destination,
                                      uint32_t xid, bool withAlias) {
    const auto& description = device.description();
    FrameWriter writer;
    writeEthernet(writer, destination, description.dcpMAC, description.vlan, profinetEtherType);
    auto lengthOffset = writeDCPHeader(writer, dcpIdentifyResponseFrameID, dcpIdentifyService,
                                       dcpResponseSuccess, xid);
    // The order of a typical device: options, vendor, name, IDs, role, instance, IP.
    writeDeviceBlock(writer, device, devicePropertiesOption, deviceOptionsSuboption);
    writeDeviceBlock(writer, device, devicePropertiesOption, typeOfStationSuboption);
    writeDeviceBlock(writer, device, devicePropertiesOption, nameOfStationSuboption);
    writeDeviceBlock(writer, device, devicePropertiesOption, deviceIDSuboption);
    writeDeviceBlock(writer, device, devicePropertiesOption, deviceRoleSuboption);
    writeDeviceBlock(writer, device, devicePropertiesOption, deviceInstanceSuboption);
    writeDeviceBlock(writer, device, devicePropertiesOption, oemDeviceIDSuboption);
    // A device names its alias only to an Identify that asked for it.
    if (withAlias)
        writeDeviceBlock(writer, device, devicePropertiesOption, aliasNameSuboption);
    writeDeviceBlock(writer, device, ipOption, ipParameterSuboption);
    finishDCP(writer, lengthOffset);
    writer.padToEthernetMinimum();
    return writer.take();
}

// Takes the request's raw data, not parsed blocks, because a Get lists bare pairs without lengths.
// Answers follow the order of the request, and repeated pairs are answered again.
std::vector<uint8_t> getResponse(const SimulatedDevice& device, const MAC& destination,
                                 uint32_t xid, std::span<const uint8_t> requestData) {
    const auto& description = device.description();
    FrameWriter writer;
    writeEthernet(writer, destination, description.dcpMAC, description.vlan, profinetEtherType);
    auto lengthOffset =
        writeDCPHeader(writer, dcpGetSetFrameID, dcpGetService, dcpResponseSuccess, xid);
    // IEC 61158-6-10 lists two-byte option/suboption pairs. A request that writes each pair as
    // an empty four-byte block therefore also asks for option 0/suboption 0, which real stacks
    // answer with an "option not supported" error block after each requested block.
    for (size_t offset = 0; offset + 1 < requestData.size(); offset += 2) {
        // For the request bytes 02 02 00 00 the first pass writes the station name and the second
        // an error block for 0/0. The loop condition ignores a single byte left at the end.
        auto option = requestData[offset];
        auto suboption = requestData[offset + 1];
        if (writeDeviceBlock(writer, device, option, suboption))
            continue;
        // Separates an unknown suboption from an unknown option: 2/6 on a device without an alias
        // gives error 2, while 0/0 gives error 1.
        auto known = option == ipOption || option == devicePropertiesOption;
        writeErrorBlock(writer, option, suboption,
                        known ? suboptionNotSupported : optionNotSupported);
    }
    finishDCP(writer, lengthOffset);
    writer.padToEthernetMinimum();
    return writer.take();
}

// Writes one result block per outcome, in the order given, with the codes the caller has decided;
// nothing is applied to the device here. For one outcome in an untagged frame the size is 14 + 12
// + 8 = 34 bytes, and DCPDataLength is 8.
std::vector<uint8_t> setResponse(const SimulatedDevice& device, const MAC& destination,
                                 uint32_t xid, const std::vector<SetOutcome>& outcomes) {
    const auto& description = device.description();
    FrameWriter writer;
    writeEthernet(writer, destination, description.dcpMAC, description.vlan, profinetEtherType);
    auto lengthOffset =
        writeDCPHeader(writer, dcpGetSetFrameID, dcpSetService, dcpResponseSuccess, xid);
    for (const auto& outcome : outcomes)
        writeErrorBlock(writer, outcome.option, outcome.suboption, outcome.blockError);
    finishDCP(writer, lengthOffset);
    // Several stacks hand Set responses to the MAC unpadded (34 bytes for one block).
    return writer.take();
}

// Repeats the request's frame ID, service and xid so that the sender can pair the answer with its
// request. No blocks follow, so DCPDataLength becomes 0.
std::vector<uint8_t> unsupportedServiceResponse(const SimulatedDevice& device,
                                                const MAC& destination, const DCPRequest& request) {
    const auto& description = device.description();
    FrameWriter writer;
    writeEthernet(writer, destination, description.dcpMAC, description.vlan, profinetEtherType);
    auto lengthOffset = writeDCPHeader(writer, request.frameID, request.serviceID,
                                       dcpResponseUnsupported, request.xid);
    finishDCP(writer, lengthOffset);
    writer.padToEthernetMinimum();
    return writer.take();
}

// Builds the announcement of one port, whose index counts from zero; at() throws std::out_of_range
// for an index past the last port. The name and address come from stationName() and ip(), not from
// the shown values that the DCP blocks use. Chassis ID, port ID and time to live must be the first
// three TLVs, in that order, and the end TLV must be the last.
std::vector<uint8_t> lldpFrame(const SimulatedDevice& device, size_t portIndex) {
    const auto& description = device.description();
    const auto& port = description.ports.at(portIndex);
    const auto& station = device.stationName();
    FrameWriter writer;
    // LLDP is link-local and goes untagged whatever the device does with DCP.
    writeEthernet(writer, lldpMulticastMAC, port.mac, {}, lldpEtherType);

    // PROFINET: chassis ID is the NameOfStation, port ID "port-xyz.<NameOfStation>"; a device
    // without a name sends its MAC as chassis ID and the bare port name.
    constexpr uint8_t macAddressSubtype = 4;
    constexpr uint8_t locallyAssignedSubtype = 7;
    // The description chooses the chassis ID: "mac" sends the MAC, "station" the name, or the MAC
    // while there is no name, and any other text is sent as it stands.
    if (description.chassisID == "mac" || (description.chassisID == "station" && station.empty()))
        writeSubtypedTLV(writer, 1, macAddressSubtype, description.mac);
    else if (description.chassisID == "station")
        writeSubtypedTLV(writer, 1, locallyAssignedSubtype, bytesOf(station));
    else
        writeSubtypedTLV(writer, 1, locallyAssignedSubtype, bytesOf(description.chassisID));
    // Port "port-001" of a station named "plc" becomes "port-001.plc".
    auto portID = station.empty() ? port.portID : port.portID + "." + station;
    writeSubtypedTLV(writer, 2, locallyAssignedSubtype, bytesOf(portID));
    std::array<uint8_t, 2> ttl{0, 20}; // PROFINET: 20 s, four times the 5 s send interval
    writeLLDPTLV(writer, 3, ttl);
    if (!port.description.empty())
        writeLLDPTLV(writer, 4, bytesOf(port.description));
    if (!station.empty())
        writeLLDPTLV(writer, 5, bytesOf(station));
    if (!description.systemDescription.empty())
        writeLLDPTLV(writer, 6, bytesOf(description.systemDescription));
    // Capabilities: a device with more than one port carries a switch.
    uint16_t capabilities = description.ports.size() > 1 ? 0x0004 : 0x0080;
    FrameWriter capabilityValue;
    // The same bits are written twice because the TLV holds the supported capabilities first and
    // the enabled ones second.
    capabilityValue.u16(capabilities);
    capabilityValue.u16(capabilities);
    writeLLDPTLV(writer, 7, capabilityValue.take());
    // A device without an address sends no management address TLV instead of announcing 0.0.0.0.
    if (device.ip().address != IPv4{}) {
        FrameWriter management;
        management.u8(5); // address string length: subtype and four bytes
        management.u8(1); // IANA address family IPv4
        management.raw(device.ip().address);
        management.u8(2); // interface numbering by ifIndex
        // Interface numbers start at 1, so port index 0 is sent as 1.
        management.u32(static_cast<uint32_t>(portIndex + 1));
        management.u8(0); // no OID
        writeLLDPTLV(writer, 8, management.take());
    }
    // IEEE 802.3 MAC/PHY configuration: auto-negotiation on, 100BASE-TX full duplex.
    FrameWriter macPhy;
    macPhy.u8(0x03);
    macPhy.u16(0x6c00);
    macPhy.u16(16);
    writeOrganisationTLV(writer, {0x00, 0x12, 0x0f}, 1, macPhy.take());
    // PROFINET TLVs: port status (RT class 2 and 3 off) and the chassis MAC, the interface MAC
    // of a device whose LLDP leaves from its port MACs.
    std::array<uint8_t, 4> portStatus{0, 0, 0, 0};
    writeOrganisationTLV(writer, {0x00, 0x0e, 0xcf}, 2, portStatus);
    writeOrganisationTLV(writer, {0x00, 0x0e, 0xcf}, 5, description.mac);
    // Type 0 with no value ends the list, so the zero bytes added as padding aren't read as
    // further TLVs.
    writeLLDPTLV(writer, 0, {});
    writer.padToEthernetMinimum();
    return writer.take();
}

// Accepts only an Ethernet/IPv4 request (operation 1); replies and other address types give
// nullopt. Whether the target address belongs to a device is left to the caller.
std::optional<ARPRequest> parseARPRequest(std::span<const uint8_t> payload) {
    FrameReader reader(payload);
    auto hardwareType = reader.u16();
    auto protocolType = reader.u16();
    auto hardwareLength = reader.u8();
    auto protocolLength = reader.u8();
    auto operation = reader.u16();
    auto senderMAC = reader.take(6);
    auto senderIP = reader.take(4);
    reader.skip(6); // target MAC, unknown in a request
    auto targetIP = reader.take(4);
    // Testing targetIP also covers the sender fields dereferenced below: if either of them
    // couldn't be read, fewer than four bytes are left for targetIP. The header fields need no
    // test of their own, since nullopt differs from each expected number.
    if (!targetIP || hardwareType != 1 || protocolType != 0x0800 || hardwareLength != 6 ||
        protocolLength != 4 || operation != 1)
        return std::nullopt;
    ARPRequest request;
    std::copy(senderMAC->begin(), senderMAC->end(), request.senderMAC.begin());
    std::copy(senderIP->begin(), senderIP->end(), request.senderIP.begin());
    std::copy(targetIP->begin(), targetIP->end(), request.targetIP.begin());
    return request;
}

// Swaps the roles of the request: the device becomes the sender and the asker the target. The
// device's own address is written without a look at request.targetIP, so the caller must have
// matched the two. The source is the interface MAC, not the DCP MAC used for DCP answers. An
// untagged reply has 14 + 28 = 42 bytes and is padded to 60.
std::vector<uint8_t> arpReply(const SimulatedDevice& device, const ARPRequest& request) {
    const auto& description = device.description();
    FrameWriter writer;
    writeEthernet(writer, request.senderMAC, description.mac, description.vlan, arpEtherType);
    writer.u16(1);      // Ethernet
    writer.u16(0x0800); // IPv4
    writer.u8(6);
    writer.u8(4);
    writer.u16(2); // reply
    writer.raw(description.mac);
    writer.raw(device.ip().address);
    writer.raw(request.senderMAC);
    writer.raw(request.senderIP);
    writer.padToEthernetMinimum();
    return writer.take();
}

} // namespace profinet::lab
