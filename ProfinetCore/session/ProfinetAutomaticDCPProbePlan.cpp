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

std::size_t clampedLimit(int64_t limit) {
    return static_cast<std::size_t>(std::max<int64_t>(limit, 0));
}

} // namespace

std::size_t DirectedIdentify::hashValue() const {
    return Hasher().combineAll(macAddress, vlanID).finalize();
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
        // DCP Get needs Layer 2 reach: a device known only from LLDP may sit behind a port that
        // forwards nothing to us, one from the routed scan is not on this segment at all.
        if (isAdapterMAC(adapterMAC, device.macAddress) ||
            !(device.hasSource(ProfinetDCPDiscoverySource::dcpIdentify) ||
              device.hasSource(ProfinetDCPDiscoverySource::arp)) ||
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

DirectedIdentifyPlan directedIdentifyPlan(const std::vector<ProfinetDCPDevice>& devices,
                                          const std::optional<std::string>& adapterMAC,
                                          const std::set<std::string>& plannedMACs, int64_t window,
                                          int64_t limit) {
    std::optional<uint16_t> lowestDCPVLAN;
    std::set<std::string> knownDCPMACs;
    for (const auto& device : devices) {
        if (!device.hasSource(ProfinetDCPDiscoverySource::dcpIdentify)) {
            continue;
        }
        knownDCPMACs.insert(text::asciiLowercased(device.macAddress));
        if (device.vlanID && (!lowestDCPVLAN || *device.vlanID < *lowestDCPVLAN)) {
            lowestDCPVLAN = device.vlanID;
        }
    }

    const std::size_t wanted = clampedLimit(limit);
    DirectedIdentifyPlan plan;
    std::size_t controllers = 0;
    for (const auto& device : devices) {
        if (controllers >= wanted) {
            break;
        }
        const std::string mac = text::asciiLowercased(device.macAddress);
        if (device.hasSource(ProfinetDCPDiscoverySource::dcpIdentify) ||
            plannedMACs.contains(mac) || !isLikelySiemensCPU(device)) {
            continue;
        }
        ++controllers;
        plan.plannedDeviceMACs.insert(mac);
        // A controller seen only through LLDP or ARP usually has its DCP interface a few MACs
        // away (PROFINET devices number their interface and ports consecutively); the VLAN the
        // DCP devices answer on is the best guess where that interface listens.
        const auto vlanID = device.vlanID ? device.vlanID : lowestDCPVLAN;
        for (auto& candidate : ProfinetMACAddress::candidateAddresses(mac, window)) {
            if (knownDCPMACs.contains(candidate) || isAdapterMAC(adapterMAC, candidate)) {
                continue;
            }
            plan.targets.push_back({std::move(candidate), vlanID});
        }
    }
    const auto order = [](const DirectedIdentify& target) {
        return std::tuple(std::string_view(target.macAddress), target.vlanID.value_or(0),
                          target.vlanID.has_value());
    };
    std::sort(plan.targets.begin(), plan.targets.end(),
              [&](const auto& left, const auto& right) { return order(left) < order(right); });
    plan.targets.erase(std::unique(plan.targets.begin(), plan.targets.end()), plan.targets.end());
    return plan;
}

} // namespace profinet::ProfinetAutomaticDCPProbePlan
