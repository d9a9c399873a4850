#pragma once

// SNMPv2c responses as agents send them, written out element by element (identifier, length,
// content). Shared by the codec tests, the routed-scan tests and the fuzz seed corpus.

#include "ProfinetCore/codec/Fixtures.hpp"

#include <cstdint>
#include <vector>

namespace profinet::fixtures {

/// The answer to GET sysDescr.0, sysObjectID.0, sysName.0 from a Siemens CP.
inline const std::vector<uint8_t> snmpSystemGroupResponse =
    hex("30 64"                                  // SEQUENCE, 100 octets: the message
        "  02 01 01"                             // version 1 = SNMPv2c
        "  04 06 6B 65 73 74 72 61"              // community "kestra"
        "  A2 57"                                // Response PDU, 87 octets
        "    02 04 12 34 56 78"                  // request-id 0x12345678
        "    02 01 00"                           // error-status noError
        "    02 01 00"                           // error-index 0
        "    30 49"                              // variable bindings, 73 octets
        "      30 17"                            // binding
        "        06 08 2B 06 01 02 01 01 01 00"  // sysDescr.0 = 1.3.6.1.2.1.1.1.0
        "        04 0B 53 49 4D 41 54 49 43 20 4E 45 54" // OCTET STRING "SIMATIC NET"
        "      30 16"                            // binding
        "        06 08 2B 06 01 02 01 01 02 00"  // sysObjectID.0
        "        06 0A 2B 06 01 04 01 A1 69 06 01 02"    // 1.3.6.1.4.1.4329.6.1.2 (4329 = A1 69)
        "      30 16"                            // binding
        "        06 08 2B 06 01 02 01 01 05 00"  // sysName.0
        "        04 0A 70 6C 63 2D 72 6F 75 74 65 64"    // "plc-routed"
    );

/// The answer to GETNEXT ifPhysAddress: the second interface's MAC.
inline const std::vector<uint8_t> snmpInterfaceMACResponse =
    hex("30 2F"                                  // message, 47 octets
        "  02 01 01"                             // SNMPv2c
        "  04 06 6B 65 73 74 72 61"              // "kestra"
        "  A2 22"                                // Response PDU, 34 octets
        "    02 02 01 2C"                        // request-id 300
        "    02 01 00 02 01 00"                  // error-status 0, error-index 0
        "    30 16"                              // variable bindings
        "      30 14"                            // binding
        "        06 0A 2B 06 01 02 01 02 02 01 06 02" // ifPhysAddress.2
        "        04 06 00 1B 1B 12 34 56"        // OCTET STRING, six octets: 00:1b:1b:12:34:56
    );

/// RFC 3416 exceptions in place of values: no error, and no value either.
inline const std::vector<uint8_t> snmpExceptionsResponse =
    hex("30 44"                                  // message, 68 octets
        "  02 01 01 04 06 6B 65 73 74 72 61"     // SNMPv2c, "kestra"
        "  A2 37"                                // Response PDU, 55 octets
        "    02 01 07 02 01 00 02 01 00"         // request-id 7, no error
        "    30 2C"                              // variable bindings, 44 octets
        "      30 0C 06 08 2B 06 01 02 01 01 01 00 80 00"        // sysDescr.0: noSuchObject
        "      30 0C 06 08 2B 06 01 02 01 01 05 00 81 00"        // sysName.0: noSuchInstance
        "      30 0E 06 0A 2B 06 01 02 01 02 02 01 06 09 82 00"  // ifPhysAddress.9: endOfMibView
    );

/// An SNMPv1-style refusal: error-status noSuchName (2) at index 1, the binding echoed.
inline const std::vector<uint8_t> snmpNoSuchNameResponse =
    hex("30 26"                                  // message, 38 octets
        "  02 01 01 04 06 6B 65 73 74 72 61"     // SNMPv2c, "kestra"
        "  A2 19"                                // Response PDU, 25 octets
        "    02 01 07"                           // request-id 7
        "    02 01 02"                           // error-status noSuchName
        "    02 01 01"                           // error-index 1
        "    30 0E 30 0C 06 08 2B 06 01 02 01 01 01 00 05 00"    // sysDescr.0 = NULL
    );

} // namespace profinet::fixtures
