#pragma once

// The PROFINET IO device interface of every simulated device, answered from the layouts of
// IEC 61158-6-10 over connectionless DCE/RPC (DCE 1.1 RPC, NDR): Connect of a device-access
// AR, Read, Read Implicit and Release; the records I&M0FilterData (0xF840),
// RealIdentificationData (0xF000), I&M0 (0xAFF0) and PDPortDataReal (0x802A).

#include "Frames.hpp"
#include "IPv4Frames.hpp"
#include "SimulatedDevice.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace profinet::lab {

inline constexpr uint16_t rpcPort = 34964;

class RPCResponder {
public:
    /// Builds each device's submodules and port neighbours (neighbour MACs are looked up among
    /// the plant's devices).
    explicit RPCResponder(const std::vector<SimulatedDevice>& devices);

    struct Outgoing {
        std::chrono::milliseconds delay{0};
        std::vector<uint8_t> frame;
    };

    /// Answers one IPv4 packet sent to device `index` (its current address); notes what it was
    /// in `log` (kind "rpc" with opnum, sequence and for reads the index, else kind "ipv4").
    std::vector<Outgoing> receive(size_t index, const SimulatedDevice& device,
                                  const EthernetFrame& ethernet, const IPv4Packet& packet,
                                  nlohmann::json& log);

    /// Per device: Connects, Releases, reads and the ARs still open.
    nlohmann::json state() const;

private:
    struct Submodule {
        uint32_t api = 0;
        uint16_t slot = 0;
        uint16_t subslot = 0;
        uint32_t moduleIdent = 0;
        uint32_t submoduleIdent = 0;
    };
    struct Peer {
        std::string portID;
        std::string chassisID;
        MAC mac{};
        uint32_t lineDelay = 0;
    };
    struct DeviceRPC {
        std::vector<Submodule> submodules; // ordered by API, slot, subslot
        std::vector<std::vector<Peer>> portPeers;
        std::vector<std::array<uint8_t, 16>> openARs;
        unsigned connects = 0;
        unsigned releases = 0;
        unsigned reads = 0;
        unsigned implicitReads = 0;
    };

    DeviceRPC& deviceRPC(size_t index) { return devices_[index]; }

    std::vector<DeviceRPC> devices_;
    uint16_t identification_ = 1;
};

} // namespace profinet::lab
