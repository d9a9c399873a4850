#pragma once

#include "model/ProfinetDCPDevice.hpp"
#include "session/ProfinetAutomaticDCPProbePlan.hpp"
#include "session/ProfinetDeviceSnapshot.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace profinet {

/// How far one continuous session's automatic probes have come: the MACs already given a DCP
/// Get and the controllers already used as anchors of a directed Identify (both only grow while
/// the session runs), and where the last plans stopped in the device collection they planned.
///
/// It also paces the Gets: a device that does not speak DCP never answers, and each Get waits
/// 0.75 s for it. A flood of frames from forged MACs, or a segment full of hosts that only ARP
/// saw, would otherwise draw 256 unanswered Gets every pass (about 200 frames a second that go
/// nowhere, and the CPU to send and time out each) for minutes. While most Gets go unanswered,
/// passes start fewer; every device is still asked once, and answers bring the full rate back
/// at the next pass.
///
/// Each `take...` answers exactly what the pure functions of `ProfinetAutomaticDCPProbePlan`
/// answer for the same collection and MAC sets, and adds what it planned to its set. What the
/// plans need of a collection (who may be read, who looks like a controller, the MACs and VLAN
/// of the DCP devices) is worked out once per collection; planning the same collection again
/// goes on where the last plan stopped. So a monitoring pass costs in proportion to what it
/// plans, not to the collection: after a flood of forged devices thousands of passes would
/// otherwise each walk the whole collection, long after the flood ended.
class ProfinetAutomaticDCPProbeProgress {
public:
    /// `devicesForAutomaticGet` of the collection in device order, the adapter's MAC and the MACs
    /// read so far, which from now on include those of the devices returned. The devices are
    /// those of `devices`, valid while it is held.
    std::vector<const ProfinetDCPDevice*>
    takeAutomaticGets(const ProfinetDeviceSnapshot& devices,
                      const std::optional<std::string>& adapterMAC, int64_t limit);

    /// `directedIdentifyPlan` of the collection in device order with the controllers planned so
    /// far, which from now on include those planned now.
    ProfinetAutomaticDCPProbePlan::DirectedIdentifyPlan
    takeDirectedIdentify(const ProfinetDeviceSnapshot& devices,
                         const std::optional<std::string>& adapterMAC, int64_t window,
                         int64_t limit);

    /// The most automatic Gets the next pass starts: `fullLimit` after a pass (that started
    /// any) in which at least half were answered; else eight for each answer of that pass, at
    /// least `floorLimit`.
    int64_t automaticGetLimit() const { return getLimit; }
    /// How the Gets of a pass fared; a pass that started none changes nothing.
    void noteAutomaticGets(std::size_t started, std::size_t answered);

    /// Gets a pass may start at most.
    static constexpr int64_t fullLimit = 256;
    /// Gets a pass starts at least while they go unanswered.
    static constexpr int64_t floorLimit = 32;

    /// The lowest VLAN ID that a device of `devices` answered DCP Identify on, if any.
    std::optional<uint16_t> lowestDCPVLAN(const ProfinetDeviceSnapshot& devices);

    /// Lower-case MACs given an automatic Get in this session.
    const std::set<std::string>& requestedMACs() const { return requested; }
    /// Lower-case MACs of the controllers used as anchors of a directed Identify.
    const std::set<std::string>& plannedMACs() const { return planned; }

private:
    /// A device of the collection that a plan may pick, with its MAC lower-cased.
    struct Entry {
        std::size_t index = 0;
        std::string mac;
    };

    /// Makes the index of `devices` unless it is the collection indexed last.
    void index(const ProfinetDeviceSnapshot& devices);

    std::set<std::string> requested;
    std::set<std::string> planned;
    int64_t getLimit = fullLimit;

    /// The collection indexed, held so that its identity stays unique while it is compared.
    ProfinetDeviceSnapshot indexed;
    /// Devices that DCP Identify or ARP saw, in order.
    std::vector<Entry> readable;
    /// Devices that never answered DCP Identify and look like controllers, in order.
    std::vector<Entry> controllers;
    ProfinetAutomaticDCPProbePlan::DCPPeers peers;

    /// Where the last plans stopped in `readable` and `controllers`; everything before is in
    /// its MAC set already (or was the adapter's MAC given then, so a new adapter MAC starts
    /// the walk of `readable` anew).
    std::size_t readableCursor = 0;
    std::optional<std::string> readableAdapterMAC;
    std::size_t controllerCursor = 0;
};

} // namespace profinet
