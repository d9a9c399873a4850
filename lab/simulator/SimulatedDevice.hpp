#pragma once

// One simulated device: what it was configured with, what it holds now, and what it has
// stored in its (simulated) non-volatile memory.

#include "PlantDescription.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace profinet::lab {

class SimulatedDevice {
public:
    explicit SimulatedDevice(DeviceDescription description);

    const DeviceDescription& description() const { return description_; }

    /// The values a DCP read reports: the current ones, or the previous ones while the
    /// stale-read fault still holds them back.
    const std::string& shownStationName() const;
    const IPSettings& shownIP() const;
    /// Called once per DCP read answer; counts down the stale reads.
    void noteRead();

    const std::string& stationName() const { return stationName_; }
    const IPSettings& ip() const { return ip_; }

    /// IEC 61158-6-10: a permanent Set is stored; a temporary one holds until the next restart
    /// and erases the stored value, so the device comes back without name or address.
    void setStationName(std::string name, bool permanent);
    void setIP(const IPSettings& ip, bool permanent);
    void resetToFactory();
    void signal() { ++signals_; }
    /// A power cycle: the current values become the stored ones.
    void restart();

    nlohmann::json state() const;

private:
    void beginStaleReads();

    DeviceDescription description_;
    std::string stationName_;
    std::string storedStationName_;
    IPSettings ip_;
    IPSettings storedIP_;
    std::string staleStationName_;
    IPSettings staleIP_;
    unsigned staleReadsLeft_ = 0;
    unsigned signals_ = 0;
    unsigned sets_ = 0;
    unsigned restarts_ = 0;
};

} // namespace profinet::lab
