/*
 * Filters a device collection into two kinds of probe, keeping nothing between calls. For a Get,
 * devices pass in their given order through the adapter, reachability and already-read tests until
 * the limit is met. For a directed Identify, directedIdentifyPlan picks anchors, gathers the MACs
 * and lowest VLAN of the devices that answered Identify, and hands both to plannedAround, which
 * expands each anchor into neighbouring MACs, then sorts and deduplicates them. The MAC sets
 * passed in are only read, so the caller must add what was planned before it asks again.
 */
#include "session/ProfinetAutomaticDCPProbePlan.hpp"

#include "station/ProfinetMACAddress.hpp"
#include "support/Hasher.hpp"
#include "text/Text.hpp"
#include "vendor/ProfinetVendorDirectory.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <tuple>

namespace profinet::ProfinetAutomaticDCPProbePlan {

namespace {

bool isAdapterMAC(const std::optional<std::string>& adapterMAC, std::string_view mac) {
    return adapterMAC && text::asciiLowercased(*adapterMAC) == text::asciiLowercased(mac);
}

// The clamp comes before the conversion to unsigned: -1 becomes 0, where a bare cast would turn it
// into a huge limit.
std::size_t clampedLimit(int64_t limit) {
    return static_cast<std::size_t>(std::max<int64_t>(limit, 0));
}

} // namespace

// Covers the same two fields as the defaulted ==, so equal targets hash equally; a field added to
// the struct belongs here too.
std::size_t DirectedIdentify::hashValue() const {
    return Hasher().combineAll(macAddress, vlanID).finalize();
}

bool isReadable(const ProfinetDCPDevice& device) {
    // DCP Get needs Layer 2 reach: a device known only from LLDP may sit behind a port that
    // forwards nothing to us, one from the routed scan is not on this segment at all.
    return device.hasSource(ProfinetDCPDiscoverySource::dcpIdentify) ||
           device.hasSource(ProfinetDCPDiscoverySource::arp);
}

std::vector<ProfinetDCPDevice> devicesForAutomaticGet(const std::vector<ProfinetDCPDevice>& devices,
                                                      const std::optional<std::string>& adapterMAC,
                                                      const std::set<std::string>& requestedMACs,
                                                      int64_t limit) {
    const std::size_t wanted = clampedLimit(limit);
    std::vector<ProfinetDCPDevice> selected;
    for (const auto& device : devices) {
        if (selected.size() >= wanted) {
            break;
        }
        // The lookup is exact, so requestedMACs must hold lower-case MACs. The set does not grow
        // during the loop: two records of one unread MAC are both selected.
        if (isAdapterMAC(adapterMAC, device.macAddress) || !isReadable(device) ||
            requestedMACs.contains(text::asciiLowercased(device.macAddress))) {
            continue;
        }
        selected.push_back(device);
    }
    return selected;
}

bool isLikelySiemensCPU(const ProfinetDCPDevice& device) {
    if (device.cpuFamily || device.cpuModel || device.orderNumber) {
        return true;
    }
    if (const auto oui = ProfinetVendorDirectory::normalizedOUI(device.macAddress);
        oui && ProfinetVendorDirectory::siemensOUIs().contains(*oui)) {
        return true;
    }
    // The space keeps the end of one text and the start of the next from forming a word such as
    // "siemens". A keyword that itself holds a space can still span two: "CPU" followed by "1500"
    // gives "cpu 1500", which contains "cpu 1".
    std::string joined;
    for (const auto* field : {&device.deviceName, &device.deviceType, &device.lldpSystemName,
                              &device.lldpSystemDescription, &device.lldpChassisID}) {
        if (*field) {
            joined += (joined.empty() ? "" : " ") + text::localizedLowercased(**field);
        }
    }
    static constexpr std::array<std::string_view, 5> keywords{"siemens", "simatic", "siplus",
                                                              "cpu 1", "cpu-1"};
    return std::any_of(keywords.begin(), keywords.end(), [&](std::string_view keyword) {
        return joined.find(keyword) != std::string::npos;
    });
}

bool isDirectedIdentifyAnchor(const ProfinetDCPDevice& device) {
    return !device.hasSource(ProfinetDCPDiscoverySource::dcpIdentify) && isLikelySiemensCPU(device);
}

DCPPeers dcpPeers(const std::vector<ProfinetDCPDevice>& devices) {
    DCPPeers peers;
    for (const auto& device : devices) {
        if (!device.hasSource(ProfinetDCPDiscoverySource::dcpIdentify)) {
            continue;
        }
        peers.macs.insert(text::asciiLowercased(device.macAddress));
        // Devices without a VLAN are passed over here: absent, 20 and 10 give 10. With no VLAN at
        // all the result stays absent.
        if (device.vlanID && (!peers.lowestVLANID || *device.vlanID < *peers.lowestVLANID)) {
            peers.lowestVLANID = device.vlanID;
        }
    }
    return peers;
}

DirectedIdentifyPlan plannedAround(const std::vector<Anchor>& anchors, const DCPPeers& peers,
                                   const std::optional<std::string>& adapterMAC, int64_t window) {
    const std::optional<std::string> adapter =
        adapterMAC ? std::optional(text::asciiLowercased(*adapterMAC)) : std::nullopt;
    DirectedIdentifyPlan plan;
    for (const auto& anchor : anchors) {
        // Recorded before the candidates are filtered, so an anchor whose neighbours are all
        // skipped still counts as planned and does not take up a place in later plans.
        plan.plannedDeviceMACs.insert(anchor.mac);
        // A controller seen only through LLDP or ARP usually has its DCP interface a few MACs
        // away (PROFINET devices number their interface and ports consecutively); the VLAN the
        // DCP devices answer on is the best guess where that interface listens.
        const auto vlanID = anchor.device->vlanID ? anchor.device->vlanID : peers.lowestVLANID;
        for (auto& candidate : ProfinetMACAddress::candidateAddresses(anchor.mac, window)) {
            if (peers.macs.contains(candidate) || candidate == adapter) {
                continue;
            }
            plan.targets.push_back({std::move(candidate), vlanID});
        }
    }
    // The last element separates untagged from VLAN 0, which both give 0 as the second: untagged
    // sorts first. Without it the two would tie, and equal targets might not end up side by side
    // for std::unique.
    const auto order = [](const DirectedIdentify& target) {
        return std::tuple(std::string_view(target.macAddress), target.vlanID.value_or(0),
                          target.vlanID.has_value());
    };
    std::sort(plan.targets.begin(), plan.targets.end(),
              [&](const auto& left, const auto& right) { return order(left) < order(right); });
    // Anchors with nearby MACs have overlapping windows and yield the same candidate twice. Only a
    // repeat with the same VLAN goes; one MAC on two VLANs stays as two targets.
    plan.targets.erase(std::unique(plan.targets.begin(), plan.targets.end()), plan.targets.end());
    return plan;
}

DirectedIdentifyPlan directedIdentifyPlan(const std::vector<ProfinetDCPDevice>& devices,
                                          const std::optional<std::string>& adapterMAC,
                                          const std::set<std::string>& plannedMACs, int64_t window,
                                          int64_t limit) {
    const std::size_t wanted = clampedLimit(limit);
    std::vector<Anchor> anchors;
    // The limit counts anchors, not targets, so the number of frames also depends on the window.
    // Anchors point into `devices`, which must stay unchanged until plannedAround returns.
    for (const auto& device : devices) {
        if (anchors.size() >= wanted) {
            break;
        }
        std::string mac = text::asciiLowercased(device.macAddress);
        if (!plannedMACs.contains(mac) && isDirectedIdentifyAnchor(device)) {
            anchors.push_back({&device, std::move(mac)});
        }
    }
    return plannedAround(anchors, dcpPeers(devices), adapterMAC, window);
}

} // namespace profinet::ProfinetAutomaticDCPProbePlan
