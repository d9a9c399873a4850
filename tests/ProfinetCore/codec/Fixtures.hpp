#pragma once

// Frames as devices put them on the wire, written out byte by byte with what each field means.
// Shared by the unit tests, the checks against tshark and the fuzz targets' seed corpus.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace profinet::fixtures {

/// The bytes of a text of hexadecimal pairs; white space between pairs is ignored.
inline std::vector<uint8_t> hex(std::string_view text) {
    const auto digit = [](char character) -> int {
        if (character >= '0' && character <= '9') {
            return character - '0';
        }
        if (character >= 'a' && character <= 'f') {
            return character - 'a' + 10;
        }
        if (character >= 'A' && character <= 'F') {
            return character - 'A' + 10;
        }
        return -1;
    };
    std::vector<uint8_t> bytes;
    int high = -1;
    for (const char character : text) {
        if (character == ' ' || character == '\n' || character == '\t') {
            continue;
        }
        const int value = digit(character);
        if (value < 0) {
            throw std::invalid_argument("not a hexadecimal digit in fixture: " + std::string(text));
        }
        if (high < 0) {
            high = value;
        } else {
            bytes.push_back(static_cast<uint8_t>(high * 16 + value));
            high = -1;
        }
    }
    if (high >= 0) {
        throw std::invalid_argument("odd number of hexadecimal digits in fixture");
    }
    return bytes;
}

inline constexpr std::string_view adapterMAC = "02:00:00:00:00:01";
inline constexpr std::string_view deviceMAC = "00:1b:1b:12:34:56";

// --- DCP Identify responses ---------------------------------------------------------------------

/// An S7-1500 answers Identify-All: blocks of odd length each followed by a pad byte.
inline const std::vector<uint8_t> identifyResponseOddBlocks =
    hex("02 00 00 00 00 01"          // destination: the adapter that asked
        "00 1b 1b 12 34 56"          // source: the device
        "88 92"                      // EtherType PROFINET
        "fe ff"                      // FrameID Identify response
        "05 01"                      // ServiceID Identify, ServiceType response success
        "12 34 56 78"                // Xid
        "00 00"                      // reserved
        "00 50"                      // DCPDataLength 80
        "02 05 00 06 00 00"          // Device properties / Device options, length 6, BlockInfo
        "   01 02 02 02"             //   options supported: IP parameter, NameOfStation
        "02 01 00 09 00 00"          // Device properties / Type of station, length 9, BlockInfo
        "   53 37 2d 31 35 30 30 00" // "S7-1500", pad byte
        "02 02 00 07 00 00"          // Device properties / NameOfStation, length 7, BlockInfo
        "   70 6c 63 2d 31 00"       // "plc-1", pad byte
        "02 03 00 06 00 00"          // Device properties / Device ID, length 6, BlockInfo
        "   00 2a 01 0e"             //   VendorID 0x002a, DeviceID 0x010e
        "02 04 00 04 00 00"          // Device properties / Device role, length 4, BlockInfo
        "   02 00"                   //   IO-Controller, reserved
        "02 07 00 04 00 00"          // Device properties / Device instance, length 4, BlockInfo
        "   00 64"                   //   instance high 0, low 100
        "01 02 00 0e 00 01"          // IP / IP parameter, length 14, BlockInfo "IP set"
        "   c0 a8 00 0a ff ff ff 00 c0 a8 00 01"); // 192.168.0.10/255.255.255.0 gw 192.168.0.1

/// An ET 200SP answers from its port MAC inside a priority tag (VLAN ID 0): blocks in another
/// order, a non-zero reserved byte after the device role, a full IP suite without gateway but
/// with one DNS server, a device ID superseded by the OEM device ID.
inline const std::vector<uint8_t> identifyResponsePriorityTagged =
    hex("02 00 00 00 00 01" // destination: the adapter
        "28 63 36 aa bb cd" // source: the device's port MAC
        "81 00 c0 00"       // 802.1Q tag: priority 6, VLAN ID 0
        "88 92"             // EtherType PROFINET
        "fe ff 05 01"       // Identify response, success
        "00 00 00 2a"       // Xid
        "00 00"             // reserved
        "00 88"             // DCPDataLength 136
        "01 03 00 1e 00 01" // IP / full IP suite, length 30, BlockInfo "IP set"
        "   0a 00 00 14 ff 00 00 00 00 00 00 00"             //   10.0.0.20/255.0.0.0, no gateway
        "   0a 00 00 01 00 00 00 00 00 00 00 00 00 00 00 00" //   DNS 10.0.0.1, three unset
        "02 04 00 04 00 00" // Device properties / Device role, length 4, BlockInfo
        "   01 80"          //   IO-Device, reserved byte not zero
        "02 02 00 0b 00 00" // Device properties / NameOfStation, length 11, BlockInfo
        "   65 74 32 30 30 73 70 2d 31 00" // "et200sp-1", pad byte
        "02 03 00 06 00 00"                // Device properties / Device ID, length 6, BlockInfo
        "   01 1e 0a 01"                   //   VendorID 0x011e, DeviceID 0x0a01
        "02 08 00 06 00 00"                // Device properties / OEM device ID, length 6
        "   00 2a 03 13"                   //   VendorID 0x002a, DeviceID 0x0313
        "02 01 00 0a 00 00"                // Device properties / Type of station, length 10
        "   45 54 20 32 30 30 53 50"       //   "ET 200SP"
        "02 06 00 13 00 00"                // Device properties / Alias name, length 19
        "   70 6f 72 74 2d 30 30 31 2e 73 77 69 74 63 68 2d 31 00" // "port-001.switch-1", pad
        "02 07 00 04 00 00 00 01"                                  // Device instance 1
        "01 01 00 08 00 00"      // IP / MAC address, length 8, BlockInfo
        "   28 63 36 aa bb cc"); //   the interface MAC

/// DCPDataLength promises 32 bytes but the frame ends inside the second block.
inline const std::vector<uint8_t> identifyResponseTruncated =
    hex("02 00 00 00 00 01 00 1b 1b 12 34 59 88 92" // Ethernet header
        "fe ff 05 01 00 00 00 07 00 00"             // Identify response, Xid 7
        "00 20"                                     // DCPDataLength 32
        "02 02 00 07 00 00 70 6c 63 2d 39 00"       // NameOfStation "plc-9", pad byte
        "02 03 00 06 00 00 00 2a");                 // Device ID cut off after the vendor

// --- DCP Get response ----------------------------------------------------------------------------

/// The answer to a Get for IP parameter and NameOfStation written four bytes per pair: the
/// device reads each pair as followed by option 0/suboption 0 and answers that with a
/// Control/Response block reporting "option not supported".
inline const std::vector<uint8_t> getResponseWithErrorBlocks =
    hex("02 00 00 00 00 01 00 1b 1b 12 34 56 88 92" // Ethernet header
        "fe fd 03 01"                               // Get response, success
        "00 00 00 01"                               // Xid 1
        "00 00 00 2e"                               // reserved, DCPDataLength 46
        "01 02 00 0e 00 01"                         // IP parameter, length 14, BlockInfo
        "   c0 a8 00 0a ff ff ff 00 c0 a8 00 01"    //   192.168.0.10/24 gw 192.168.0.1
        "05 04 00 03 00 00 01 00"                   // Control/Response: option 0/0, error 1, pad
        "02 02 00 07 00 00 70 6c 63 2d 31 00"       // NameOfStation "plc-1", pad byte
        "05 04 00 03 00 00 01 00");                 // Control/Response: option 0/0, error 1, pad

// --- DCP Set responses ---------------------------------------------------------------------------

/// A Set-Name refused while the device runs (BlockError 6): 34 bytes, no Ethernet padding.
inline const std::vector<uint8_t> setNameResponseInOperation =
    hex("02 00 00 00 00 01 00 1b 1b 12 34 56 88 92" // Ethernet header
        "fe fd 04 01"                               // Set response, success
        "00 00 00 02"                               // Xid 2
        "00 00 00 08"                               // reserved, DCPDataLength 8
        "05 04 00 03 02 02 06 00"); // Control/Response: NameOfStation, BlockError 6, pad byte

/// A Set response for `option`/`suboption` reporting `blockError`, 34 bytes.
inline std::vector<uint8_t> setResponse(uint32_t xid, uint8_t option, uint8_t suboption,
                                        uint8_t blockError) {
    auto frame = hex("02 00 00 00 00 01 00 1b 1b 12 34 56 88 92" // Ethernet header
                     "fe fd 04 01"                               // Set response, success
                     "00 00 00 00"                               // Xid, filled in below
                     "00 00 00 08"                               // DCPDataLength 8
                     "05 04 00 03 00 00 00 00"); // Control/Response, filled in below
    frame[18] = static_cast<uint8_t>(xid >> 24);
    frame[19] = static_cast<uint8_t>(xid >> 16);
    frame[20] = static_cast<uint8_t>(xid >> 8);
    frame[21] = static_cast<uint8_t>(xid);
    frame[30] = option;
    frame[31] = suboption;
    frame[32] = blockError;
    return frame;
}

/// A Set answered "request not supported" (ServiceType 5), padded to 60 bytes by the sender.
inline const std::vector<uint8_t> setResponseUnsupported =
    hex("02 00 00 00 00 01 00 1b 1b 12 34 56 88 92"          // Ethernet header
        "fe fd 04 05"                                        // Set response, request not supported
        "00 00 00 03"                                        // Xid 3
        "00 00 00 00"                                        // reserved, DCPDataLength 0
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00" // Ethernet padding
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

// --- LLDP ----------------------------------------------------------------------------------------

/// A PROFINET device's port advertises itself: locally assigned chassis and port IDs naming the
/// station, a Siemens system description, an IPv4 management address, PROFINET and IEEE 802.3
/// organisationally specific TLVs.
inline const std::vector<uint8_t> lldpProfinetDevice =
    hex("01 80 c2 00 00 0e" // destination: nearest bridge
        "00 1b 1b 12 34 57" // source: the port MAC
        "88 cc"             // EtherType LLDP
        "02 06 07"          // Chassis ID, length 6, subtype locally assigned
        "   70 6c 63 2d 31" //   "plc-1"
        "04 0f 07"          // Port ID, length 15, subtype locally assigned
        "   70 6f 72 74 2d 30 30 31 2e 70 6c 63 2d 31" //   "port-001.plc-1"
        "06 02 00 14"                                  // Time To Live 20 s
        "08 05 58 31 20 50 31"                         // Port Description "X1 P1"
        "0c 59"                                        // System Description, length 89:
        "   53 69 65 6d 65 6e 73 2c 20 53 49 4d 41 54 49 43 20 53 37 2c 20 43 50 55 20 31 35 31"
        "   36 2d 33 20 50 4e 2f 44 50 2c 20 36 45 53 37 20 35 31 36 2d 33 41 4e 30 31 2d 30 41"
        "   42 30 2c 20 48 57 3a 20 35 2c 20 46 57 3a 20 56 32 2e 39 2e 34 2c 20 53 20 43 2d 41"
        "   42 43 31 32 33"    //   "Siemens, SIMATIC S7, CPU 1516-3 PN/DP, 6ES7 516-3AN01-0AB0,
                               //    HW: 5, FW: V2.9.4, S C-ABC123"
        "0e 04 00 80 00 80"    // System Capabilities: station, enabled
        "10 0c"                // Management Address, length 12
        "   05 01 c0 a8 00 0a" //   string length 5, IPv4, 192.168.0.10
        "   02 00 00 00 01 00" //   ifIndex numbering, interface 1, no OID
        "fe 08 00 0e cf 02"    // PROFINET: port status
        "   00 00 00 00"       //   RTClass2 and RTClass3 off
        "fe 0a 00 0e cf 05"    // PROFINET: chassis MAC
        "   00 1b 1b 12 34 56" //   the interface MAC
        "fe 09 00 12 0f 01"    // IEEE 802.3: MAC/PHY configuration
        "   03 6c 00 00 10"    //   autonegotiation on, 100BASE-TX full duplex
        "00 00");              // End of LLDPDU

/// A tagged advertisement (priority 7, VLAN 10) with a MAC-address chassis ID whose bytes
/// happen to be valid UTF-8, a system name and an ET 200SP description.
inline const std::vector<uint8_t> lldpTaggedMACChassis =
    hex("01 80 c2 00 00 0e 28 63 36 aa bb ce" // destination nearest bridge, source port MAC
        "81 00 e0 0a"                         // 802.1Q tag: priority 7, VLAN ID 10
        "88 cc"                               // EtherType LLDP
        "02 07 04 00 1b 1b 12 34 58"          // Chassis ID, length 7, subtype MAC address
        "04 15 07"                            // Port ID, length 21, subtype locally assigned
        "   70 6f 72 74 2d 30 30 32 2e 69 6f 2d 64 65 76 69 63 65 2d 31" // "port-002.io-device-1"
        "06 02 00 78"                                                    // Time To Live 120 s
        "0a 0b 69 6f 2d 64 65 76 69 63 65 2d 31" // System Name "io-device-1"
        "0c 66"                                  // System Description, length 102:
        "   53 69 65 6d 65 6e 73 2c 20 53 49 4d 41 54 49 43 20 45 54 20 32 30 30 53 50 2c 20 49"
        "   4d 31 35 35 2d 36 20 50 4e 20 53 54 2c 20 36 45 53 37 20 31 35 35 2d 36 41 55 30 31"
        "   2d 30 42 4e 30 2c 20 48 57 3a 20 56 65 72 73 69 6f 6e 20 33 2c 20 46 57 3a 20 56 34"
        "   2e 32 2e 31 2c 20 53 20 56 50 4b 31 32 33 34 35 36 37"
        //   "Siemens, SIMATIC ET 200SP, IM155-6 PN ST, 6ES7 155-6AU01-0BN0, HW: Version 3,
        //    FW: V4.2.1, S VPK1234567"
        "10 0c 05 01 0a 00 00 14 02 00 00 00 01 00" // Management Address 10.0.0.20, interface 1
        "00 00");                                   // End of LLDPDU

/// An advertisement with nothing but its mandatory TTL around empty chassis and port IDs.
inline const std::vector<uint8_t> lldpOnlyTTL =
    hex("01 80 c2 00 00 0e 00 1b 1b 12 34 57 88 cc" // Ethernet header
        "06 02 00 78"                               // Time To Live 120 s
        "00 00");                                   // End of LLDPDU

/// The System Name TLV claims 32 bytes but the frame ends after 5.
inline const std::vector<uint8_t> lldpTruncatedTLV =
    hex("01 80 c2 00 00 0e 00 1b 1b 12 34 57 88 cc" // Ethernet header
        "02 06 07 70 6c 63 2d 32"                   // Chassis ID "plc-2", locally assigned
        "06 02 00 14"                               // Time To Live 20 s
        "0a 20 70 6c 63 2d 32");                    // System Name, length 32, cut off

/// A switch that names itself only by MAC addresses: MAC-address chassis and port IDs, a TTL
/// and two management addresses, IPv4 first and IPv6 after it.
inline const std::vector<uint8_t> lldpSwitchMACIdentifiers =
    hex("01 80 c2 00 00 0e 00 1b 1b aa 00 02" // destination nearest bridge, source port MAC
        "88 cc"                               // EtherType LLDP
        "02 07 04 00 1b 1b aa 00 01"          // Chassis ID, length 7, subtype MAC address
        "04 07 03 00 1b 1b aa 00 02"          // Port ID, length 7, subtype MAC address
        "06 02 00 78"                         // Time To Live 120 s
        "10 0c"                               // Management Address, length 12
        "   05 01 0a 00 00 fe"                //   string length 5, IPv4, 10.0.0.254
        "   02 00 00 00 01 00"                //   ifIndex numbering, interface 1, no OID
        "10 18"                               // Management Address, length 24
        "   11 02 20 01 0d b8 00 00 00 00"    //   string length 17, IPv6,
        "   00 00 00 00 00 00 00 fe"          //   2001:db8::fe
        "   02 00 00 00 01 00"                //   ifIndex numbering, interface 1, no OID
        "00 00");                             // End of LLDPDU

/// Network-address chassis and port IDs: IPv4 10.0.0.1 and IPv6 fe80::1 (IANA families 1, 2),
/// then the management addresses in the other order, IPv6 first.
inline const std::vector<uint8_t> lldpNetworkAddressIdentifiers =
    hex("01 80 c2 00 00 0e 00 1b 1b aa 00 03 88 cc" // Ethernet header
        "02 06 05 01 0a 00 00 01"                   // Chassis ID, network address, IPv4 10.0.0.1
        "04 12 04 02 fe 80 00 00 00 00 00 00"       // Port ID, network address, IPv6
        "   00 00 00 00 00 00 00 01"                //   fe80::1
        "06 02 00 78"                               // Time To Live 120 s
        "10 18 11 02 20 01 0d b8 00 00 00 00"       // Management Address, IPv6
        "   00 00 00 00 00 00 00 fe 02 00 00 00 01 00" //   2001:db8::fe, interface 1
        "10 0c 05 01 0a 00 00 fe 02 00 00 00 01 00" // Management Address, IPv4 10.0.0.254
        "00 00");                                   // End of LLDPDU

/// A network-address chassis ID of IANA family 6 (IEEE 802) and an interface-name port ID.
inline const std::vector<uint8_t> lldpOtherFamilyIdentifier =
    hex("01 80 c2 00 00 0e 00 1b 1b aa 00 04 88 cc" // Ethernet header
        "02 08 05 06 00 1b 1b aa 00 04"             // Chassis ID, network address, family 6
        "04 05 05 65 74 68 30"                      // Port ID, interface name "eth0"
        "06 02 00 78"                               // Time To Live 120 s
        "00 00");                                   // End of LLDPDU

// --- ARP ---------------------------------------------------------------------------------------

/// Who has 192.168.0.10? Tell 192.168.0.1.
inline const std::vector<uint8_t> arpRequest =
    hex("ff ff ff ff ff ff 02 00 00 00 00 01 08 06" // broadcast from the adapter, EtherType ARP
        "00 01 08 00 06 04 00 01"                   // Ethernet/IPv4, request
        "02 00 00 00 00 01 c0 a8 00 01"             // sender 02:00:00:00:00:01 192.168.0.1
        "00 00 00 00 00 00 c0 a8 00 0a"             // target unknown, 192.168.0.10
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"); // Ethernet padding

/// 192.168.0.10 is at 00:1b:1b:12:34:56.
inline const std::vector<uint8_t> arpReply =
    hex("02 00 00 00 00 01 00 1b 1b 12 34 56 08 06" // to the adapter from the device, ARP
        "00 01 08 00 06 04 00 02"                   // Ethernet/IPv4, reply
        "00 1b 1b 12 34 56 c0 a8 00 0a"             // sender: the device
        "02 00 00 00 00 01 c0 a8 00 01"             // target: the adapter
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"); // Ethernet padding

/// An address probe (RFC 5227): the sender has no address yet.
inline const std::vector<uint8_t> arpProbe =
    hex("ff ff ff ff ff ff 00 1b 1b 12 34 56 08 06" // broadcast, ARP
        "00 01 08 00 06 04 00 01"                   // Ethernet/IPv4, request
        "00 1b 1b 12 34 56 00 00 00 00"             // sender without address
        "00 00 00 00 00 00 c0 a8 00 0a"             // target unknown, 192.168.0.10
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

/// A gratuitous ARP in VLAN 10.
inline const std::vector<uint8_t> arpTaggedGratuitous =
    hex("ff ff ff ff ff ff 28 63 36 aa bb cc" // broadcast
        "81 00 00 0a 08 06"                   // 802.1Q tag VLAN ID 10, EtherType ARP
        "00 01 08 00 06 04 00 01"             // Ethernet/IPv4, request
        "28 63 36 aa bb cc 0a 00 00 14"       // sender 10.0.0.20
        "00 00 00 00 00 00 0a 00 00 14"       // target: its own address
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00");

/// ARP over IEEE 802 networks (hardware type 6): not Ethernet, not read.
inline const std::vector<uint8_t> arpHardwareType6 =
    hex("02 00 00 00 00 01 00 1b 1b 12 34 56 08 06"
        "00 06 08 00 06 04 00 02"
        "00 1b 1b 12 34 56 c0 a8 00 0a"
        "02 00 00 00 00 01 c0 a8 00 01"
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");

/// Every fixture frame, for sweeps that treat them alike.
inline const std::vector<std::vector<uint8_t>>& allFrames() {
    static const std::vector<std::vector<uint8_t>> frames{
        identifyResponseOddBlocks,
        identifyResponsePriorityTagged,
        identifyResponseTruncated,
        getResponseWithErrorBlocks,
        setNameResponseInOperation,
        setResponseUnsupported,
        setResponse(2, 1, 2, 0),
        setResponse(2, 5, 3, 0),
        lldpProfinetDevice,
        lldpTaggedMACChassis,
        lldpOnlyTTL,
        lldpTruncatedTLV,
        lldpSwitchMACIdentifiers,
        lldpNetworkAddressIdentifiers,
        lldpOtherFamilyIdentifier,
        arpRequest,
        arpReply,
        arpProbe,
        arpTaggedGratuitous,
        arpHardwareType6,
    };
    return frames;
}

} // namespace profinet::fixtures
