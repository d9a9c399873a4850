/*
 * Keeps a device's working name and IP settings beside stored copies that survive a restart, and
 * can make reads lag behind a change. Setters and the factory reset first call beginStaleReads(),
 * then overwrite the values; the shown getters return the snapshot until noteRead() has counted
 * the lag down to zero.
 */
#include "SimulatedDevice.hpp"

namespace profinet::lab {

SimulatedDevice::SimulatedDevice(DeviceDescription description)
    : description_(std::move(description)), stationName_(description_.stationName),
      storedStationName_(description_.stationName), ip_(description_.ip),
      storedIP_(description_.ip) {}

const std::string& SimulatedDevice::shownStationName() const {
    return staleReadsLeft_ > 0 ? staleStationName_ : stationName_;
}

const IPSettings& SimulatedDevice::shownIP() const {
    return staleReadsLeft_ > 0 ? staleIP_ : ip_;
}

void SimulatedDevice::noteRead() {
    if (staleReadsLeft_ > 0)
        --staleReadsLeft_;
}

// With staleReads at 2, a Set from A to B shows A for two noted reads, then B; a second Set after
// one read keeps A and restarts the count at 2.
void SimulatedDevice::beginStaleReads() {
    // Keep showing what the device showed before this Set, even across several Sets.
    if (staleReadsLeft_ == 0) {
        staleStationName_ = stationName_;
        staleIP_ = ip_;
    }
    staleReadsLeft_ = description_.faults.staleReads;
}

void SimulatedDevice::setStationName(std::string name, bool permanent) {
    beginStaleReads();
    stationName_ = std::move(name);
    storedStationName_ = permanent ? stationName_ : std::string{};
    ++sets_;
}

void SimulatedDevice::setIP(const IPSettings& ip, bool permanent) {
    beginStaleReads();
    ip_ = ip;
    storedIP_ = permanent ? ip_ : IPSettings{};
    ++sets_;
}

void SimulatedDevice::resetToFactory() {
    // Must run before the clearing, or the snapshot would hold the emptied values.
    beginStaleReads();
    stationName_.clear();
    storedStationName_.clear();
    ip_ = storedIP_ = IPSettings{};
    ++sets_;
}

void SimulatedDevice::restart() {
    stationName_ = storedStationName_;
    ip_ = storedIP_;
    // Ends any lag, so the restored values show at once.
    staleReadsLeft_ = 0;
    ++restarts_;
}

// Reports the real current values, even while reads still show the snapshot.
nlohmann::json SimulatedDevice::state() const {
    auto ipJSON = [](const IPSettings& ip) {
        return nlohmann::json{{"address", formatIPv4(ip.address)},
                              {"subnetMask", formatIPv4(ip.subnetMask)},
                              {"gateway", formatIPv4(ip.gateway)}};
    };
    return {{"mac", formatMAC(description_.mac)},
            {"dcpMAC", formatMAC(description_.dcpMAC)},
            {"stationName", stationName_},
            {"storedStationName", storedStationName_},
            {"ipv4", ipJSON(ip_)},
            {"storedIPv4", ipJSON(storedIP_)},
            {"signals", signals_},
            {"sets", sets_},
            {"restarts", restarts_}};
}

} // namespace profinet::lab
