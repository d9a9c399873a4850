#pragma once

// The plant description file: which devices the simulator plays and how they misbehave.

#include "Bytes.hpp"
#include "RPCBehaviour.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace profinet::lab {

/// How a device tags what it sends and which requests reach it.
struct VLANBehaviour {
    enum class Kind {
        untagged,       // answers untagged, also to priority-tagged requests
        priorityTagged, // answers with VID 0, priority 6
        vlan,           // hears and answers only frames tagged with `vlanID`
    };
    Kind kind = Kind::untagged;
    uint16_t vlanID = 0;
};

struct Neighbour {
    std::string chassisID;
    std::string portID;
};

struct Port {
    MAC mac{};
    std::string portID; // "port-001"; the station name is appended in LLDP
    std::string description;
    std::optional<Neighbour> neighbour;
};

struct IPSettings {
    IPv4 address{};
    IPv4 subnetMask{};
    IPv4 gateway{};
    bool operator==(const IPSettings&) const = default;
};

/// Ways a device departs from a well-behaved stack.
struct Faults {
    bool silent = false;                 // answers nothing and sends no LLDP
    std::chrono::milliseconds lateBy{0}; // added to every DCP answer
    std::optional<uint8_t> refuseSet;    // BlockError for every Set of name or IP
    unsigned staleReads = 0;             // reads after a Set that still show the old value
    bool operator==(const Faults&) const = default;
};

struct DeviceDescription {
    MAC mac{};               // interface MAC: ARP answers, LLDP chassis-MAC TLV
    MAC dcpMAC{};            // the MAC that answers DCP; usually the interface MAC
    std::vector<Port> ports; // LLDP is sent from each port's MAC
    std::string stationName;
    std::string alias;
    IPSettings ip;
    std::vector<IPv4> dnsServers;
    uint16_t vendorID = 0;
    uint16_t deviceID = 0;
    std::optional<std::pair<uint16_t, uint16_t>> oemDeviceID;
    uint8_t role = 1; // IEC 61158-6-10 DeviceRole bits: 1 IO device, 2 controller, 8 supervisor
    uint16_t instance = 0;
    std::string typeOfStation; // DCP DeviceVendorValue, e.g. "S7-1500"
    std::string vendorName;
    std::string productName;
    std::string orderNumber;
    std::string serialNumber;
    std::string hardwareVersion;
    std::string firmwareVersion;
    std::string systemDescription; // derived Siemens-style when not given
    std::string chassisID;         // "station" (default), "mac" or a literal text
    bool sendsLLDP = true;
    VLANBehaviour vlan;
    Faults faults;
    RPCBehaviour rpc;
};

struct PlantDescription {
    std::chrono::milliseconds lldpInterval{5000};
    std::vector<DeviceDescription> devices;
};

/// Reads a plant description; the error names the offending field.
std::variant<PlantDescription, std::string> loadPlantDescription(const std::string& path);

} // namespace profinet::lab
