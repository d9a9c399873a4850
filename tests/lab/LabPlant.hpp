#pragma once

// Test plants for lab tests: brings a plant up with lab/plant, gives access to its engineering
// namespace and adapter, and takes it down again in the destructor. A test that crashes leaves
// nothing behind either: the plant is tied to the test process and goes down when it ends.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace profinet::lab {

struct LabPlantOptions {
    std::optional<std::chrono::milliseconds> lldpInterval;
    /// The process whose end takes the plant down; the test process when absent.
    std::optional<int> ownerPID;
};

class LabPlant {
public:
    /// $QUILLMONT_LAB_DIR/plants/<name>.
    static std::string plantFile(const std::string& name);

    explicit LabPlant(const std::string& plantFile, LabPlantOptions options = {});
    ~LabPlant();
    LabPlant(const LabPlant&) = delete;
    LabPlant& operator=(const LabPlant&) = delete;

    bool isUp() const { return !runID().empty(); }
    /// What went wrong bringing the plant up (the script's error output).
    const std::string& error() const { return error_; }

    /// One of the QUILLMONT_LAB_* values printed by lab/plant up ("RUN_ID", "ADAPTER", ...).
    std::string value(const std::string& key) const;
    std::string runID() const { return value("RUN_ID"); }
    std::string engineeringNamespace() const { return value("ENGINEERING_NAMESPACE"); }
    std::string plantNamespace() const { return value("PLANT_NAMESPACE"); }
    std::string adapter() const { return value("ADAPTER"); }
    std::string adapterMAC() const { return value("ADAPTER_MAC"); }
    int simulatorPID() const;

    /// Every frame the simulator received so far, one JSON object per frame.
    std::vector<nlohmann::json> frameLog() const;
    /// The simulated devices' current and stored settings.
    nlohmann::json state() const;
    /// Power-cycles every simulated device; returns once the simulator has done it.
    bool restartDevices() const;
    /// Takes the plant down now (the destructor does nothing afterwards); false on failure.
    bool down();

    /// Runs `body` on a thread that has entered the engineering namespace and returns its
    /// result. Sockets opened there stay in the namespace when used from other threads.
    template <class Body> auto inEngineeringNamespace(Body&& body) const -> decltype(body());

private:
    std::map<std::string, std::string> values_;
    std::string error_;
};

/// A raw Ethernet socket on the engineering adapter of a plant.
class LabPacketSocket {
public:
    static std::optional<LabPacketSocket> open(const LabPlant& plant);

    LabPacketSocket(LabPacketSocket&& other) noexcept
        : descriptor_(std::exchange(other.descriptor_, -1)),
          interfaceIndex_(other.interfaceIndex_) {}
    LabPacketSocket& operator=(LabPacketSocket&&) = delete;
    ~LabPacketSocket();

    bool send(std::span<const uint8_t> frame);
    /// The next frame the adapter received within `timeout`, as it was on the wire (a VLAN tag
    /// the kernel took off is put back); frames the adapter sent are skipped.
    std::optional<std::vector<uint8_t>> receive(std::chrono::milliseconds timeout);
    /// Every frame received until `window` has passed.
    std::vector<std::vector<uint8_t>> receiveFor(std::chrono::milliseconds window);

private:
    LabPacketSocket(int descriptor, int interfaceIndex)
        : descriptor_(descriptor), interfaceIndex_(interfaceIndex) {}

    int descriptor_ = -1;
    int interfaceIndex_ = 0;
};

/// Runs a shell command; answers its exit status and everything it printed (both streams).
std::pair<int, std::string> runCommand(const std::string& command);

/// Moves the calling thread into the network namespace of the file; false when that fails.
bool joinNetworkNamespace(const std::string& namespaceFile);

/// Runs `body` on a thread of its own once `enter(namespaceFile)` succeeded there, and returns
/// its result; what either throws is rethrown to the caller.
template <class Enter, class Body>
auto onThreadInNamespace(const std::string& namespaceFile, Enter&& enter, Body&& body)
    -> decltype(body()) {
    using Result = decltype(body());
    std::exception_ptr failure;
    std::optional<std::conditional_t<std::is_void_v<Result>, bool, Result>> result;
    std::thread worker([&] {
        try {
            if (!enter(namespaceFile))
                throw std::runtime_error("cannot enter " + namespaceFile);
            if constexpr (std::is_void_v<Result>) {
                body();
                result = true;
            } else {
                result = body();
            }
        } catch (...) {
            failure = std::current_exception();
        }
    });
    worker.join();
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<Result>)
        return std::move(*result);
}

/// The text as one single-quoted shell word.
std::string shellQuoted(const std::string& text);

/// Writes frames to a pcap file (Ethernet link type) for tshark.
bool writePcap(const std::string& path, const std::vector<std::vector<uint8_t>>& frames);

/// The EtherType of a frame after at most one VLAN tag.
std::optional<uint16_t> etherTypeOf(std::span<const uint8_t> frame);

template <class Body> auto LabPlant::inEngineeringNamespace(Body&& body) const -> decltype(body()) {
    return onThreadInNamespace("/run/netns/" + engineeringNamespace(), joinNetworkNamespace,
                               std::forward<Body>(body));
}

} // namespace profinet::lab
