/*
 * Builds discovery records and dates for the station tests out of a few literals. The specific
 * builders all go through device(), which sets MAC, adapter and sources, and then add the fields
 * that their kind of sighting carries. Fields that no builder touches keep the defaults of
 * ProfinetDCPDevice, so a test can set them on the returned value.
 */
#pragma once

#include "model/ProfinetDCPDevice.hpp"
#include "station/ProfinetStation.hpp"
#include "support/Date.hpp"

#include <initializer_list>
#include <string>

namespace profinet::stationtest {

using Source = ProfinetDCPDiscoverySource;

// Fractions are allowed, so at(90.5) lies half a second after at(90).
inline Date at(double seconds) {
    return dateFromSecondsSince1970(seconds);
}

/// A device with only the key fields set.
inline ProfinetDCPDevice device(std::string mac, std::initializer_list<Source> sources,
                                std::string adapter = "eth0") {
    ProfinetDCPDevice result;
    result.macAddress = std::move(mac);
    result.interfaceName = std::move(adapter);
    // The list replaces the default set of sources instead of adding to it.
    result.discoverySources = sources;
    return result;
}

/// A DCP answer of a configured device.
inline ProfinetDCPDevice dcpDevice(std::string mac, std::string name, std::string ip,
                                   std::string adapter = "eth0") {
    ProfinetDCPDevice result = device(std::move(mac), {Source::dcpIdentify}, std::move(adapter));
    result.dcpDeviceName = std::move(name);
    result.ipAddress = std::move(ip);
    result.subnetMask = "255.255.255.0";
    return result;
}

/// An LLDP frame from one port of a device.
inline ProfinetDCPDevice lldpDevice(std::string mac, std::string systemName, std::string portID,
                                    std::optional<std::string> managementAddress,
                                    std::string adapter = "eth0") {
    ProfinetDCPDevice result = device(std::move(mac), {Source::lldp}, std::move(adapter));
    result.lldpSystemName = std::move(systemName);
    result.lldpPortID = std::move(portID);
    // The chassis ID is the same for each device built here, so a test about telling devices apart
    // by chassis has to overwrite it.
    result.lldpChassisID = "chassis";
    result.lldpManagementAddress = std::move(managementAddress);
    result.lldpTTL = 20;
    return result;
}

/// An ARP or routed-scan sighting.
inline ProfinetDCPDevice addressDevice(std::string mac, std::string ip,
                                       std::initializer_list<Source> sources,
                                       std::string adapter = "eth0") {
    ProfinetDCPDevice result = device(std::move(mac), sources, std::move(adapter));
    result.ipAddress = std::move(ip);
    return result;
}

} // namespace profinet::stationtest
