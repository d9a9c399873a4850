/*
 * Deals out the probes of successive passes without walking a collection again. Each take first
 * calls index(), which rebuilds the candidate lists and rewinds the cursors only when the snapshot
 * differs, then walks on from its cursor and records the MACs it chose. Those MAC sets outlive the
 * snapshots, so a rewound walk skips what was handled before. After a pass, noteAutomaticGets
 * turns its answers into the next limit. Nothing here locks: calls must come one at a time.
 */
#include "session/ProfinetAutomaticDCPProbeProgress.hpp"

#include "text/Text.hpp"

#include <algorithm>

namespace profinet {

namespace plan = ProfinetAutomaticDCPProbePlan;

namespace {

std::size_t clampedLimit(int64_t limit) {
    return static_cast<std::size_t>(std::max<int64_t>(limit, 0));
}

} // namespace

void ProfinetAutomaticDCPProbeProgress::index(const ProfinetDeviceSnapshot& devices) {
    if (devices == indexed) {
        return;
    }
    indexed = devices;
    readable.clear();
    controllers.clear();
    readableCursor = 0;
    controllerCursor = 0;
    peers = {};
    if (!devices) {
        return;
    }
    // One device can enter both lists: a likely controller seen through ARP but not DCP Identify
    // is readable and an anchor.
    for (std::size_t position = 0; position < devices->size(); ++position) {
        const auto& device = (*devices)[position];
        if (plan::isReadable(device)) {
            readable.push_back({position, text::asciiLowercased(device.macAddress)});
        }
        if (plan::isDirectedIdentifyAnchor(device)) {
            controllers.push_back({position, text::asciiLowercased(device.macAddress)});
        }
    }
    // What a flood made these grow to is not kept for the smaller collections after it.
    readable.shrink_to_fit();
    controllers.shrink_to_fit();
    peers = plan::dcpPeers(*devices);
}

std::vector<const ProfinetDCPDevice*>
ProfinetAutomaticDCPProbeProgress::takeAutomaticGets(const ProfinetDeviceSnapshot& devices,
                                                     const std::optional<std::string>& adapterMAC,
                                                     int64_t limit) {
    index(devices);
    const std::size_t wanted = clampedLimit(limit);
    if (wanted == 0 || !devices) {
        return {};
    }
    const std::optional<std::string> adapter =
        adapterMAC ? std::optional(text::asciiLowercased(*adapterMAC)) : std::nullopt;
    // The walk so far skipped the adapter's MAC of then: another one is walked anew.
    if (adapter != readableAdapterMAC) {
        readableCursor = 0;
        readableAdapterMAC = adapter;
    }
    std::vector<const ProfinetDCPDevice*> selected;
    std::vector<const std::string*> selectedMACs;
    // With a limit of 2 and unread A, C and D around an already read B, the walk takes A and C and
    // stops at 3; the next call starts at D.
    auto position = readableCursor;
    // Like the plan, the walk tests the MACs read before it: two records of one MAC picked by
    // one walk are both returned.
    for (; position < readable.size() && selected.size() < wanted; ++position) {
        const auto& entry = readable[position];
        if (entry.mac == adapter || requested.contains(entry.mac)) {
            continue;
        }
        selected.push_back(&(*devices)[entry.index]);
        selectedMACs.push_back(&entry.mac);
    }
    readableCursor = position;
    for (const auto* mac : selectedMACs) {
        requested.insert(*mac);
    }
    return selected;
}

plan::DirectedIdentifyPlan ProfinetAutomaticDCPProbeProgress::takeDirectedIdentify(
    const ProfinetDeviceSnapshot& devices, const std::optional<std::string>& adapterMAC,
    int64_t window, int64_t limit) {
    index(devices);
    const std::size_t wanted = clampedLimit(limit);
    std::vector<plan::Anchor> anchors;
    auto position = controllerCursor;
    // A null snapshot leaves `controllers` empty, so it is not dereferenced here. A new adapter
    // MAC needs no rewind, because it filters targets, not anchors.
    for (; position < controllers.size() && anchors.size() < wanted; ++position) {
        const auto& entry = controllers[position];
        if (!planned.contains(entry.mac)) {
            anchors.push_back({&(*devices)[entry.index], entry.mac});
        }
    }
    controllerCursor = position;
    auto result = plan::plannedAround(anchors, peers, adapterMAC, window);
    planned.insert(result.plannedDeviceMACs.begin(), result.plannedDeviceMACs.end());
    return result;
}

void ProfinetAutomaticDCPProbeProgress::noteAutomaticGets(std::size_t started,
                                                          std::size_t answered) {
    if (started == 0) {
        return;
    }
    if (2 * answered >= started) {
        getLimit = fullLimit;
        return;
    }
    constexpr std::size_t getsPerAnswer = 8;
    // Capping the answers first bounds the product at 2048. Of 256 Gets, 10 answers allow 80 next,
    // 2 give 16 and are raised to 32, and 100 give 800 and are cut to 256.
    const auto earned = std::min<std::size_t>(answered, fullLimit) * getsPerAnswer;
    getLimit = std::clamp<int64_t>(static_cast<int64_t>(earned), floorLimit, fullLimit);
}

std::optional<uint16_t>
ProfinetAutomaticDCPProbeProgress::lowestDCPVLAN(const ProfinetDeviceSnapshot& devices) {
    index(devices);
    return peers.lowestVLANID;
}

} // namespace profinet
