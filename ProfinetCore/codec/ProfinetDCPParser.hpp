#pragma once

// Builders and parsers of the frames discovery speaks and hears: DCP (IEC 61158-6-10) requests
// and responses, LLDP (IEEE 802.1AB) advertisements and ARP (RFC 826) packets, on raw Ethernet
// with at most one 802.1Q tag. Every operation is a pure function of its arguments, safe on any
// thread. Parsers never throw: a frame that does not fit gives no result, and every length in a
// frame is checked before it is used. Builders return one complete frame from the destination
// MAC on (no frame check sequence), or nothing when an input is malformed.

#include "codec/ProfinetDCPResponseHeader.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "model/ProfinetDCPRequests.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace profinet::ProfinetDCPParser {

// --- constants ---------------------------------------------------------------------------------

inline constexpr uint16_t etherType = 0x8892;
inline constexpr uint16_t vlanTaggedEtherType = 0x8100;
/// Priority of tagged DCP requests (IEEE 802.1Q PCP 6, as PROFINET's RT class).
inline constexpr uint16_t vlanPriorityCodePoint = 6;
inline constexpr uint16_t ipv4EtherType = 0x0800;
inline constexpr uint16_t arpEtherType = 0x0806;
inline constexpr uint16_t lldpEtherType = 0x88CC;
inline constexpr uint16_t identifyRequestFrameID = 0xFEFE;
inline constexpr uint16_t identifyResponseFrameID = 0xFEFF;
inline constexpr uint16_t getSetFrameID = 0xFEFD;
inline constexpr uint8_t getServiceID = 3;
inline constexpr uint8_t setServiceID = 4;
inline constexpr uint8_t identifyServiceID = 5;
inline constexpr uint8_t requestServiceType = 0;
inline constexpr uint8_t responseServiceType = 1;
inline constexpr uint8_t unsupportedResponseServiceType = 5;

/// The Ethernet minimum frame size without the frame check sequence.
inline constexpr std::size_t minimumFrameSize = 60;

/// The longest station name IEC 61158-6-10 allows, in UTF-8 bytes.
inline constexpr std::size_t maximumStationNameLength = 240;
/// The longest label of a station name (the part between dots).
inline constexpr std::size_t maximumStationNameLabelLength = 63;

// --- request frames ----------------------------------------------------------------------------

/// One option/suboption pair a DCP Get asks for.
struct OptionPair {
    uint8_t option = 0;
    uint8_t suboption = 0;
    bool operator==(const OptionPair&) const = default;
};

/// Identify-All request (FrameID 0xFEFE, ServiceID 5).
std::optional<std::vector<uint8_t>> identifyAllFrame(const std::string& sourceMAC,
                                                     const std::string& destinationMAC,
                                                     std::optional<uint16_t> vlanID, uint32_t xid);

/// Get request for the given pairs, in order, four bytes each; nothing for an empty list.
std::optional<std::vector<uint8_t>> getFrame(const std::string& sourceMAC,
                                             const std::string& destinationMAC,
                                             std::optional<uint16_t> vlanID, uint32_t xid,
                                             const std::vector<OptionPair>& requests);

/// Set request for the IP parameter block. Address and mask must be valid and not 0.0.0.0; the
/// gateway must be valid and may be 0.0.0.0.
std::optional<std::vector<uint8_t>>
setIPAddressFrame(const std::string& sourceMAC, const std::string& destinationMAC,
                  std::optional<uint16_t> vlanID, uint32_t xid, const std::string& ipAddress,
                  const std::string& subnetMask, const std::string& gateway, bool storePermanent);

/// Set request for NameOfStation, carrying the normalized form of `name`; nothing when the name
/// is not acceptable.
std::optional<std::vector<uint8_t>> setNameFrame(const std::string& sourceMAC,
                                                 const std::string& destinationMAC,
                                                 std::optional<uint16_t> vlanID, uint32_t xid,
                                                 const std::string& name, bool storePermanent);

/// Set request with the Control/Signal block: the device flashes its signal LED.
std::optional<std::vector<uint8_t>> signalFrame(const std::string& sourceMAC,
                                                const std::string& destinationMAC,
                                                std::optional<uint16_t> vlanID, uint32_t xid);

/// The station name trimmed and lowercased, or nothing when it breaks the NameOfStation rule
/// (1-240 bytes; labels of 1-63 characters a-z, 0-9 and "-", not beginning or ending with "-",
/// separated by ".").
std::optional<std::string> normalizedStationName(std::string_view name);

// --- addresses and byte texts ------------------------------------------------------------------

/// The six bytes of a MAC text of ":"-separated hexadecimal byte values (either case, leading
/// zeros optional; empty pieces are skipped, so "a::b:c:d:e:f" reads as six values).
std::optional<std::vector<uint8_t>> macBytes(std::string_view text);

/// The four bytes of a dotted IPv4 text (empty pieces skipped); nothing for 0.0.0.0 unless
/// `allowZero`.
std::optional<std::vector<uint8_t>> ipv4Bytes(std::string_view text, bool allowZero);

/// The dotted text of exactly four address bytes; nothing for another count or 0.0.0.0.
std::optional<std::string> ipv4Text(std::span<const uint8_t> bytes);

/// Every byte as two lowercase hexadecimal digits, in order.
std::vector<std::string> hexByteStrings(std::span<const uint8_t> bytes);

/// The bytes as lowercase hexadecimal pairs joined by ":" (six bytes make a MAC text).
std::string macText(std::span<const uint8_t> bytes);

// --- Ethernet envelope and DCP responses -------------------------------------------------------

/// The EtherType behind at most one 802.1Q tag, where the payload starts, and the tag's VLAN ID.
struct EthernetEnvelope {
    uint16_t etherType = 0;
    std::size_t payloadOffset = 0;
    std::optional<uint16_t> vlanID;
    bool operator==(const EthernetEnvelope&) const = default;
};

/// The envelope of a frame; nothing when the frame is too short for its header (and tag).
std::optional<EthernetEnvelope> ethernetEnvelope(std::span<const uint8_t> frame);

/// The VLAN ID of the frame's tag; nothing when untagged or too short.
std::optional<uint16_t> vlanID(std::span<const uint8_t> frame);

/// The header of a DCP response (ServiceType 1 or 5), whatever its FrameID and ServiceID.
std::optional<ProfinetDCPResponseHeader> responseHeader(std::span<const uint8_t> frame);

/// The device an Identify response describes, whoever asked (the Xid is not compared).
std::optional<ProfinetDCPDevice> parseIdentifyResponseFrame(std::span<const uint8_t> frame,
                                                            const std::string& interfaceName);
/// `parseIdentifyResponseFrame` appending the device to `devices`; false when there is none. A
/// reader of many frames keeps one list and its storage instead of a record per frame.
bool appendIdentifyResponseDevice(std::span<const uint8_t> frame, const std::string& interfaceName,
                                  std::vector<ProfinetDCPDevice>& devices);

/// The device a Get response describes, when it answers `expectedXID` and comes from
/// `expectedSourceMAC` (compared ignoring case). Blocks that only report an error are passed over.
std::optional<ProfinetDCPGetResult> parseGetResponseFrame(std::span<const uint8_t> frame,
                                                          uint32_t expectedXID,
                                                          const std::string& expectedSourceMAC,
                                                          const std::string& interfaceName);

/// The outcome of a Set-IP; `interfaceName` is left empty for the caller to fill in.
std::optional<ProfinetDCPSetIPResult> parseSetIPResponseFrame(std::span<const uint8_t> frame,
                                                              uint32_t expectedXID,
                                                              const std::string& expectedSourceMAC);

/// The outcome of a Set-Name; `interfaceName` is left empty for the caller to fill in.
std::optional<ProfinetDCPSetNameResult>
parseSetNameResponseFrame(std::span<const uint8_t> frame, uint32_t expectedXID,
                          const std::string& expectedSourceMAC);

/// The outcome of a Signal; `interfaceName` is left empty for the caller to fill in.
std::optional<ProfinetDCPSignalResult>
parseSignalResponseFrame(std::span<const uint8_t> frame, uint32_t expectedXID,
                         const std::string& expectedSourceMAC);

/// The English text of a non-zero DCP BlockError, localized.
std::string blockErrorMessage(uint8_t code);

// Building blocks of the response parsers, public for their tests.

/// Decodes the DCP blocks of `frame` between `start` and `end` into `device`; a block cut off by
/// `end` stops the walk, and what was decoded before stays.
void applyBlocks(std::span<const uint8_t> frame, std::size_t start, std::size_t end,
                 ProfinetDCPDevice& device);

/// Decodes one block's data (BlockInfo first) into `device`; unknown options are ignored.
void applyBlock(uint8_t option, uint8_t suboption, std::span<const uint8_t> blockData,
                ProfinetDCPDevice& device);

/// Text of a block value: zero bytes at both ends dropped, valid UTF-8, trimmed, not empty.
std::optional<std::string> blockString(std::span<const uint8_t> value);

/// The common answer to a Set: who answered, whether the requested block was accepted, the
/// BlockError the device reported for it (absent when none) and the ServiceType.
struct SetResponse {
    std::string sourceMAC;
    bool success = false;
    std::optional<uint8_t> blockError;
    uint8_t serviceType = 0;
    bool operator==(const SetResponse&) const = default;
};

std::optional<SetResponse> parseSetResponse(std::span<const uint8_t> frame, uint32_t expectedXID,
                                            const std::string& expectedSourceMAC,
                                            uint8_t requestedOption, uint8_t requestedSuboption);

// --- LLDP and ARP ------------------------------------------------------------------------------

/// The device an LLDP advertisement describes; nothing when it names nothing (no system name,
/// description, chassis or port ID, or IPv4 management address). MAC-address and
/// network-address IDs are kept as address texts that identify but never name the device.
std::optional<ProfinetDCPDevice> parseLLDPFrame(std::span<const uint8_t> frame,
                                                const std::string& interfaceName);
/// Whether an LLDP parse works out the six Siemens product fields from the texts.
enum class LLDPProductFields { derive, omit };
/// `parseLLDPFrame` appending the device to `devices`; false when there is none. With `omit`
/// the product fields stay absent, for a reader that knows it will not use them.
bool appendLLDPDevice(std::span<const uint8_t> frame, const std::string& interfaceName,
                      std::vector<ProfinetDCPDevice>& devices,
                      LLDPProductFields productFields = LLDPProductFields::derive);

/// The sender and then the target of an Ethernet/IPv4 ARP packet, each when its MAC is usable
/// and its address is not 0.0.0.0; empty for anything else.
std::vector<ProfinetDCPDevice> parseARPFrame(std::span<const uint8_t> frame,
                                             const std::string& interfaceName);
/// `parseARPFrame` appending the devices to `devices`; false when there is none.
bool appendARPDevices(std::span<const uint8_t> frame, const std::string& interfaceName,
                      std::vector<ProfinetDCPDevice>& devices);

/// The IPv4 address of an LLDP Management Address TLV value; nothing for other address kinds.
std::optional<std::string> lldpManagementIPv4(std::span<const uint8_t> value);

/// The station name in a PROFINET port ID ("port-001.plc-a" gives "plc-a"): the piece after the
/// first dot when the first piece says "port".
std::optional<std::string> stationNameFromPortID(const std::optional<std::string>& portText);

/// Identity a Siemens device publishes in its LLDP system description.
struct SiemensIdentity {
    std::optional<std::string> cpuFamily;
    std::optional<std::string> cpuModel;
    std::optional<std::string> orderNumber;
    std::optional<std::string> hardwareVersion;
    std::optional<std::string> firmwareVersion;
    std::optional<std::string> serialNumber;
    bool operator==(const SiemensIdentity&) const = default;
};

/// Reads CPU family and model, order number, versions and serial number from the chassis text
/// and the comma-separated system description.
SiemensIdentity parseSiemensSystemDescription(const std::optional<std::string>& chassisText,
                                              const std::optional<std::string>& systemDescription);

/// The first Siemens article number in `text` as written there ("6es7 516-3an01-0ab0"): what
/// ICU's case-insensitive `\b6[A-Z0-9]{3}\s[0-9A-Z]{3,4}-[0-9A-Z]{3,5}-[0-9A-Z]{4}\b` finds.
std::optional<std::string> firstSiemensOrderNumber(std::string_view text);

/// The value after `label` ("HW: Version 5" with "HW:" gives "5"); nothing when the label is
/// missing or the value empty.
std::optional<std::string> labeledValue(std::string_view label, std::string_view component);

/// The CPU family in its catalogue spelling ("S7-1500", "S7-1200", "ET 200SP"); a bare "S7"
/// says nothing and gives nothing; other texts are kept trimmed.
std::optional<std::string> normalizedCPUFamily(const std::optional<std::string>& text);

/// The CPU family from the chassis text (when it names a catalogue family), the first SIMATIC
/// component of the description, or the CPU model.
std::optional<std::string> siemensCPUFamily(const std::optional<std::string>& chassisText,
                                            const std::vector<std::string>& components,
                                            const std::optional<std::string>& cpuModel);

} // namespace profinet::ProfinetDCPParser
