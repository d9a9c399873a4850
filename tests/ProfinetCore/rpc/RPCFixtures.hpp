#pragma once

// PROFINET RPC answers and records as device stacks send them, byte by byte with what each
// field means. Shared by the unit tests, the tshark checks and the fuzz targets' seeds.

#include "ProfinetCore/codec/Fixtures.hpp"

#include <cstdint>
#include <vector>

namespace profinet::fixtures::rpc {

/// The activity UUID of the read the answers below belong to: 6F1D2E3C-4B5A-4978-8695-A4B3C2D1E0F0.
inline const std::vector<uint8_t> activityUUID =
    hex("6f 1d 2e 3c 4b 5a 49 78 86 95 a4 b3 c2 d1 e0 f0");

/// A standard stack answers a Read Implicit (opnum 5, sequence 3) of I&M0 at 0/0/1 with a
/// little-endian header: the first three UUID fields and every header number reversed.
inline const std::vector<uint8_t> im0AnswerLittleEndian = hex(
    "04 02 0a 00"                                      // version 4, response, flags, flags 2
    "10 00 00 00"                                      // DREP little-endian ASCII IEEE, serial high
    "00 00 a0 de 97 6c d1 11 82 71 00 01 04 01 00 2a"  // object DEA00000-6C97-11D1-8271-00010401002A
    "01 00 a0 de 97 6c d1 11 82 71 00 a0 24 42 df 7d"  // interface DEA00001-6C97-11D1-8271-00A02442DF7D
    "3c 2e 1d 6f 5a 4b 78 49 86 95 a4 b3 c2 d1 e0 f0"  // activity 6F1D2E3C-4B5A-4978-...
    "00 10 5e 5f"                                      // server boot time
    "01 00 00 00"                                      // interface version 1
    "03 00 00 00"                                      // sequence number 3
    "05 00"                                            // opnum 5: Read Implicit
    "ff ff ff ff"                                      // interface and activity hints
    "90 00"                                            // body length 144
    "00 00 00"                                         // fragment 0, no authentication
    "00"                                               // serial low
    // NDR response header, little-endian
    "00 00 00 00"                                      // PNIOStatus: OK
    "7c 00 00 00"                                      // ArgsLength 124
    "dc 05 00 00"                                      // MaximumCount 1500
    "00 00 00 00"                                      // Offset
    "7c 00 00 00"                                      // ActualCount 124
    // IODReadResHeader, big-endian like every block
    "80 09 00 3c 01 00"                                // block 0x8009, length 60, version 1.0
    "00 03"                                            // SeqNumber 3
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"  // ARUUID nil (implicit)
    "00 00 00 00"                                      // API 0
    "00 00 00 01"                                      // slot 0, subslot 1
    "00 00 af f0"                                      // padding, index 0xAFF0
    "00 00 00 3c"                                      // RecordDataLength 60
    "00 00 00 00"                                      // AdditionalValue1, AdditionalValue2
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00" // RWPadding
    // I&M0 record
    "00 20 00 38 01 00"                                // block 0x0020, length 56, version 1.0
    "00 2a"                                            // VendorID 0x002A
    "36 45 53 37 20 35 31 36 2d 33 41 4e 30 31 2d 30 41 42 30 20" // "6ES7 516-3AN01-0AB0 "
    "43 2d 48 35 4e 31 32 33 34 35 20 20 20 20 20 20"  // "C-H5N12345" and blanks
    "00 05"                                            // hardware revision 5
    "56 02 09 04"                                      // software revision V2.9.4
    "00 00 00 00 00 03"                                // revision counter, profile ID, type
    "01 01 00 1e");                                    // I&M version 1.1, I&M1-4 supported

/// The same answer from a stack that declares big-endian: numbers and UUIDs in text order.
inline const std::vector<uint8_t> im0AnswerBigEndian = hex(
    "04 02 0a 00 00 00 00 00"                          // response, DREP big-endian
    "de a0 00 00 6c 97 11 d1 82 71 00 01 04 01 00 2a"  // object
    "de a0 00 01 6c 97 11 d1 82 71 00 a0 24 42 df 7d"  // interface
    "6f 1d 2e 3c 4b 5a 49 78 86 95 a4 b3 c2 d1 e0 f0"  // activity
    "5f 5e 10 00 00 00 00 01 00 00 00 03"              // boot time, interface version, sequence 3
    "00 05 ff ff ff ff 00 90 00 00 00 00"              // opnum 5, hints, body length 144
    "00 00 00 00 00 00 00 7c 00 00 05 dc 00 00 00 00 00 00 00 7c" // NDR: OK, 124 bytes
    "80 09 00 3c 01 00 00 03"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "00 00 00 00 00 00 00 01 00 00 af f0 00 00 00 3c 00 00 00 00"
    "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"
    "00 20 00 38 01 00 00 2a"
    "36 45 53 37 20 35 31 36 2d 33 41 4e 30 31 2d 30 41 42 30 20"
    "43 2d 48 35 4e 31 32 33 34 35 20 20 20 20 20 20"
    "00 05 56 02 09 04 00 00 00 00 00 03 01 01 00 1e");

/// A refused read, little-endian: PNIOStatus DE 80 B0 0A (IODReadRes, PNIORW, invalid
/// index) arrives as 0a b0 80 de; no block follows.
inline const std::vector<uint8_t> refusedReadLittleEndian = hex(
    "04 02 0a 00 10 00 00 00"
    "00 00 a0 de 97 6c d1 11 82 71 00 01 04 01 00 2a"
    "01 00 a0 de 97 6c d1 11 82 71 00 a0 24 42 df 7d"
    "3c 2e 1d 6f 5a 4b 78 49 86 95 a4 b3 c2 d1 e0 f0"
    "00 10 5e 5f 01 00 00 00 04 00 00 00"              // sequence 4
    "05 00 ff ff ff ff 14 00 00 00 00 00"              // opnum 5, body length 20
    "0a b0 80 de"                                      // PNIOStatus DE 80 B0 0A
    "00 00 00 00 dc 05 00 00 00 00 00 00 00 00 00 00"); // ArgsLength 0 ... ActualCount 0

/// A refused Connect, big-endian: PNIOStatus DB 81 01 04, no ARBlockRes.
inline const std::vector<uint8_t> refusedConnectBigEndian = hex(
    "04 02 0a 00 00 00 00 00"
    "de a0 00 00 6c 97 11 d1 82 71 00 01 04 01 00 2a"
    "de a0 00 01 6c 97 11 d1 82 71 00 a0 24 42 df 7d"
    "6f 1d 2e 3c 4b 5a 49 78 86 95 a4 b3 c2 d1 e0 f0"
    "5f 5e 10 00 00 00 00 01 00 00 00 00"              // sequence 0
    "00 00 ff ff ff ff 00 14 00 00 00 00"              // opnum 0 (Connect), body length 20
    "db 81 01 04"                                      // PNIOStatus DB 81 01 04
    "00 00 00 00 00 00 05 dc 00 00 00 00 00 00 00 00");

/// A fault PDU (packet type 3) with its four-byte status nca_s_fault_unspec: 84 bytes.
inline const std::vector<uint8_t> faultPDU = hex(
    "04 03 0a 00 10 00 00 00"
    "00 00 a0 de 97 6c d1 11 82 71 00 01 04 01 00 2a"
    "01 00 a0 de 97 6c d1 11 82 71 00 a0 24 42 df 7d"
    "3c 2e 1d 6f 5a 4b 78 49 86 95 a4 b3 c2 d1 e0 f0"
    "00 10 5e 5f 01 00 00 00 01 00 00 00"              // sequence 1
    "05 00 ff ff ff ff 04 00 00 00 00 00"              // opnum 5, body length 4
    "12 00 00 1c");                                    // nca_s_fault_unspec

// --- record data ---------------------------------------------------------------------------

/// I&M0FilterData of a standard stack: the submodule block 0x0030 and the device block
/// 0x0032, both listing only the access point 0/0/1; no module block 0x0031.
inline const std::vector<uint8_t> filterAccessPointOnly = hex(
    "00 30 00 18 01 00"                                // block 0x0030, length 24
    "00 01"                                            //   1 API
    "00 00 00 00 00 01"                                //   API 0, 1 module
    "00 00 00 01 01 0e 00 01"                          //     slot 0, module 0x0001010E, 1 submodule
    "00 01 00 00 00 01"                                //       subslot 1, submodule 0x00000001
    "00 32 00 18 01 00"                                // block 0x0032, same list
    "00 01 00 00 00 00 00 01 00 00 00 01 01 0e 00 01 00 01 00 00 00 01");

/// All three blocks, the device block first: the list comes from 0x0030 wherever it stands.
inline const std::vector<uint8_t> filterThreeBlocks = hex(
    "00 32 00 18 01 00"                                // 0x0032: the access point
    "00 01 00 00 00 00 00 01 00 00 00 01 01 0e 00 01 00 01 00 00 00 01"
    "00 31 00 26 01 00"                                // 0x0031: the modules, length 38
    "00 01 00 00 00 00 00 02"                          //   1 API: API 0, 2 modules
    "00 00 00 01 01 0e 00 01 00 01 00 00 00 01"        //   slot 0 with subslot 1
    "00 01 00 00 00 21 00 01 00 01 00 00 00 01"        //   slot 1 with subslot 1
    "00 30 00 32 01 00"                                // 0x0030: the submodules, length 50
    "00 01 00 00 00 00 00 02"                          //   1 API: API 0, 2 modules
    "00 00 00 01 01 0e 00 03"                          //   slot 0, 3 submodules
    "00 01 00 00 00 01"                                //     subslot 1
    "80 00 00 00 00 02"                                //     subslot 0x8000, the interface
    "80 01 00 00 00 03"                                //     subslot 0x8001, port 1
    "00 01 00 00 00 21 00 01"                          //   slot 1, module 0x21, 1 submodule
    "00 01 00 00 00 01");                              //     subslot 1

/// RealIdentificationData 1.1 (with APIs): slot 0 with access point, interface and two ports.
inline const std::vector<uint8_t> realIdentificationV11 = hex(
    "00 13 00 2a 01 01"                                // block 0x0013, length 42, version 1.1
    "00 01 00 00 00 00"                                // 1 API: API 0
    "00 01"                                            //   1 slot
    "00 00 00 01 01 0e 00 04"                          //   slot 0, module 0x0001010E, 4 subslots
    "00 01 00 00 00 01 80 00 00 00 00 02"              //     0x0001, 0x8000
    "80 01 00 00 00 03 80 02 00 00 00 03");            //     0x8001, 0x8002

/// RealIdentificationData 1.0 (no API level): access point, interface and one port.
inline const std::vector<uint8_t> realIdentificationV10 = hex(
    "00 13 00 1e 01 00"                                // block 0x0013, length 30, version 1.0
    "00 01"                                            // 1 slot
    "00 00 00 01 01 0e 00 03"                          // slot 0, module 0x0001010E, 3 subslots
    "00 01 00 00 00 01 80 00 00 00 00 02 80 01 00 00 00 03");

/// PDPortDataReal of a port without neighbour: an 8-character own port ID, then two padding
/// bytes (the alignment counts from the BlockType), no peers, the port's own values.
inline const std::vector<uint8_t> portDataNoPeer = hex(
    "02 0f 00 28 01 00"                                // block 0x020F, length 40, version 1.0
    "00 00 00 00 80 01"                                // padding, slot 0, subslot 0x8001
    "08 70 6f 72 74 2d 30 30 31"                       // OwnPortID "port-001"
    "00 00 00"                                         // no peers, padding to 24
    "00 00 00 00"                                      // MAUType 0, padding
    "00 00 00 00 00 00 00 00"                          // DomainBoundary, MulticastBoundary
    "00 02 00 00"                                      // LinkState (down), padding
    "00 00 00 00");                                    // MediaType unknown

/// One peer; a 7-character own port ID (three padding bytes after the peer count) and a
/// 12-character chassis ID (two padding bytes before the line delay).
inline const std::vector<uint8_t> portDataOnePeer = hex(
    "02 0f 00 4c 01 00"                                // block 0x020F, length 76
    "00 00 00 00 80 01"                                // padding, slot 0, subslot 0x8001
    "07 70 6f 72 74 2d 30 31"                          // OwnPortID "port-01"
    "01 00 00 00"                                      // 1 peer, padding to 24
    "08 70 6f 72 74 2d 30 30 32"                       // PeerPortID "port-002"
    "0c 73 77 69 74 63 68 2d 6c 69 6e 65 31"           // PeerChassisID "switch-line1"
    "00 00"                                            // padding to 48
    "00 00 00 0a"                                      // LineDelay 10 ns
    "20 87 56 0c 4d 01 00 00"                          // PeerMACAddress, padding to 60
    "00 10 00 00"                                      // MAUType 0x0010 (100BASE-TXFD), padding
    "00 00 00 00 00 00 00 00"                          // DomainBoundary, MulticastBoundary
    "00 01 00 00"                                      // LinkState 1 (up), padding
    "00 00 00 01");                                    // MediaType 1 (copper)

/// Two peers (a port on a shared segment): the port's values come once, after both.
inline const std::vector<uint8_t> portDataTwoPeers = hex(
    "02 0f 00 68 01 00"                                // block 0x020F, length 104
    "00 00 00 00 80 02"                                // padding, slot 0, subslot 0x8002
    "08 70 6f 72 74 2d 30 30 32"                       // OwnPortID "port-002"
    "02 00 00"                                         // 2 peers, padding to 24
    "08 70 6f 72 74 2d 30 30 31"                       // PeerPortID "port-001"
    "09 70 6c 63 2d 6c 69 6e 65 31"                    // PeerChassisID "plc-line1"
    "00"                                               // padding to 44
    "00 00 00 00"                                      // LineDelay 0
    "28 63 36 a1 b2 c1 00 00"                          // PeerMACAddress, padding to 56
    "08 70 6f 72 74 2d 30 30 32"                       // PeerPortID "port-002"
    "09 65 74 32 30 30 73 70 2d 31"                    // PeerChassisID "et200sp-1"
    "00"                                               // padding to 76
    "00 00 00 32"                                      // LineDelay 50 ns
    "28 63 36 10 20 32 00 00"                          // PeerMACAddress, padding to 88
    "00 10 00 00 00 00 00 00 00 00 00 00"              // MAUType, padding, boundaries
    "00 01 00 00 00 00 00 01");                        // LinkState up, padding, MediaType copper

/// Every answer and record above, for the fuzz targets' seeds.
inline std::vector<const std::vector<uint8_t>*> allDatagramsAndRecords() {
    return {&im0AnswerLittleEndian, &im0AnswerBigEndian, &refusedReadLittleEndian,
            &refusedConnectBigEndian, &faultPDU, &filterAccessPointOnly, &filterThreeBlocks,
            &realIdentificationV11, &realIdentificationV10, &portDataNoPeer, &portDataOnePeer,
            &portDataTwoPeers};
}

} // namespace profinet::fixtures::rpc
