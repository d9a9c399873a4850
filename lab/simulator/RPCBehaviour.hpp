#pragma once

// How a simulated device answers PROFINET RPC (connectionless DCE/RPC on UDP port 34964):
// the "rpc" object of a device in the plant description.

#include "Bytes.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace profinet::lab {

/// One neighbour that a port reports in its PDPortDataReal record.
struct RPCPeer {
    std::string portID;
    std::string chassisID;
    std::optional<MAC> mac; // absent: the neighbour's port MAC when the plant has it, else zero
    uint32_t lineDelayNanoseconds = 0;
};

enum class RPCFault {
    none,
    silent,         // no answer to any RPC request
    lateAfterStray, // a stray datagram at once, the real answer `lateBy` later
    faultPDU,       // every request is answered with a fault PDU
    refuseRecord,   // reads of `refusedIndex` are refused (PNIO status DE 80 B0 0A)
    closedPort,     // ICMP port unreachable for every datagram to the RPC port
};

struct RPCBehaviour {
    bool acceptConnect = false;     // most stacks refuse a bare device-access AR
    bool littleEndian = true;       // the data representation of the answers' headers
    bool filterListsEverything = false; // else the I&M0 filter lists only the access point
    std::optional<uint8_t> realIdentificationVersionLow = 1; // nullopt: index 0xF000 refused
    uint16_t extraModules = 0;      // modules plugged in slots 1 … N, one submodule each
    std::optional<std::vector<std::vector<RPCPeer>>> portPeers; // per port; else the neighbour
    RPCFault fault = RPCFault::none;
    uint16_t refusedIndex = 0xAFF0;
    std::chrono::milliseconds lateBy{500};
};

/// Reads the "rpc" object; the error names the offending field below `path`.
std::variant<RPCBehaviour, std::string> parseRPCBehaviour(const nlohmann::json& object,
                                                          const std::string& path);

} // namespace profinet::lab
