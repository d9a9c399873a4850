#pragma once

// The plant's devices behind one port: hears every frame, answers for each device that is
// addressed, and keeps the LLDP schedule. Time is passed in, so the logic runs without a clock.

#include "Frames.hpp"
#include "PlantDescription.hpp"
#include "RPCResponder.hpp"
#include "SimulatedDevice.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <queue>
#include <span>
#include <unordered_map>
#include <vector>

namespace profinet::lab {

class Simulator {
public:
    using Clock = std::chrono::steady_clock;

    Simulator(PlantDescription plant, Clock::time_point start);

    /// Handles one received frame and answers what it describes for the frame log.
    nlohmann::json receive(std::span<const uint8_t> frame, Clock::time_point now);
    /// Frames whose time has come, in the order they were scheduled.
    std::vector<std::vector<uint8_t>> due(Clock::time_point now);
    std::optional<Clock::time_point> nextDeadline() const;
    /// Power-cycles every device.
    void restart();
    /// True once after a device's state changed.
    bool takeStateChange();
    nlohmann::json state() const;
    size_t deviceCount() const { return devices_.size(); }

private:
    struct Pending {
        Clock::time_point when;
        uint64_t sequence = 0;
        std::vector<uint8_t> frame;      // a frame to send, or
        std::optional<size_t> lldpRound; // the device whose LLDP round is due
        bool operator>(const Pending& other) const {
            return when != other.when ? when > other.when : sequence > other.sequence;
        }
    };

    void schedule(Clock::time_point when, std::vector<uint8_t> frame,
                  std::optional<size_t> lldpRound = std::nullopt);
    void handleDCP(const EthernetFrame& ethernet, Clock::time_point now, nlohmann::json& log);
    void handleARP(const EthernetFrame& ethernet, Clock::time_point now);
    void handleIPv4(const EthernetFrame& ethernet, Clock::time_point now, nlohmann::json& log);
    bool hears(const SimulatedDevice& device, const EthernetFrame& ethernet) const;

    PlantDescription plant_;
    std::vector<SimulatedDevice> devices_;
    std::unordered_map<uint64_t, std::vector<size_t>> devicesByDCPMAC_;
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> pending_;
    std::optional<RPCResponder> rpc_;
    uint64_t sequence_ = 0;
    bool stateChanged_ = true;
};

} // namespace profinet::lab
