#pragma once

#include "model/ProfinetDCPDevice.hpp"
#include "session/ProfinetDiscoveryEventCoalescer.hpp"
#include "session/ProfinetSessionClock.hpp"
#include "vendor/OUIVendorDatabase.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace profinet::testing {

/// Reads the vendor table now. It is read from disk on first use, which takes a noticeable
/// while under the sanitizers; tests that time a flush or a session call this before their clock
/// starts, so that the first correlation does not pay for it.
inline void preloadVendorTable() {
    (void)OUIVendorDatabase::sharedTable();
}

/// A clock that moves only when told to, in whole milliseconds counted exactly.
class ManualClock final : public ProfinetSessionClock {
public:
    Date now() const override { return origin + elapsed; }
    void advance(std::chrono::milliseconds step) { elapsed += step; }
    std::chrono::milliseconds elapsedTime() const { return elapsed; }

private:
    Date origin = dateFromSecondsSince1970(1'700'000'000.0);
    std::chrono::milliseconds elapsed{0};
};

/// A flush timer whose action runs when the test moves the clock past its deadline.
class ManualFlushTimer final : public ProfinetFlushTimer {
public:
    explicit ManualFlushTimer(ManualClock& clock) : clock(clock) {}

    void start(std::chrono::milliseconds delay, std::function<void()> action) override {
        deadline = clock.elapsedTime() + delay;
        pending = std::move(action);
        ++starts;
    }
    void cancel() override {
        pending = nullptr;
        deadline.reset();
    }
    bool isArmed() const { return static_cast<bool>(pending); }

    /// Moves the clock on by `step` and runs the action when its deadline has come.
    void advance(std::chrono::milliseconds step) {
        clock.advance(step);
        if (pending && deadline && clock.elapsedTime() >= *deadline) {
            deadline.reset();
            std::exchange(pending, nullptr)();
        }
    }

    int starts = 0;

private:
    ManualClock& clock;
    std::optional<std::chrono::milliseconds> deadline;
    std::function<void()> pending;
};

/// A device as DCP Identify reports it on en7.
inline ProfinetDCPDevice dcpDevice(std::string mac, std::string stationName,
                                   std::string ipAddress) {
    ProfinetDCPDevice device;
    device.macAddress = std::move(mac);
    device.interfaceName = "en7";
    device.dcpDeviceName = std::move(stationName);
    device.ipAddress = std::move(ipAddress);
    device.subnetMask = "255.255.255.0";
    device.vendorID = 0x002a;
    device.deviceID = 0x010e;
    device.discoverySources = {ProfinetDCPDiscoverySource::dcpIdentify};
    return device;
}

/// A device on en7 heard by `sources` only, as the automatic probe plans see it.
inline ProfinetDCPDevice probedDevice(std::string mac, std::set<ProfinetDCPDiscoverySource> sources,
                                      std::optional<uint16_t> vlanID = std::nullopt) {
    ProfinetDCPDevice result;
    result.macAddress = std::move(mac);
    result.interfaceName = "en7";
    result.discoverySources = std::move(sources);
    result.vlanID = vlanID;
    return result;
}

} // namespace profinet::testing
