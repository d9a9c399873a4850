/*
 * Turns the plant's JSON file into a PlantDescription, filling defaults and deriving what the file
 * leaves out. loadPlantDescription walks the "devices" list first and the "generate" list second,
 * and both paths build their entries with device(). The small readers take the JSON value together
 * with a textual path such as "devices[2].ipv4", so an error can say where it arose. Errors travel
 * as exceptions through all helpers and become a returned string only in loadPlantDescription, so
 * a file with one bad field yields no plant at all.
 */
#include "PlantDescription.hpp"

#include "DescriptionReading.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace profinet::lab {

namespace {

using Json = nlohmann::json;
using lab::number; // the shared reader, overloaded below for fields with a fallback

// A missing key gives the fallback, while a key with a value of another type is an error and does
// not fall back.
std::string text(const Json& object, const std::string& key, const std::string& path,
                 std::string fallback = {}) {
    if (!object.contains(key))
        return fallback;
    if (!object[key].is_string())
        fail(path + "." + key, "expected text");
    return object[key].get<std::string>();
}

// The range follows from the type asked for: a uint16_t field passes 65535 as its upper limit, so
// the cast back loses nothing. The inner call has three arguments and therefore reaches the shared
// reader, not this template.
template <class Integer>
Integer number(const Json& object, const std::string& key, const std::string& path,
               Integer fallback) {
    if (!object.contains(key))
        return fallback;
    return static_cast<Integer>(
        number(object[key], path + "." + key, std::numeric_limits<Integer>::max()));
}

// A null value fails like a malformed one. Callers use this for required addresses by passing null
// when the key is missing. The dereference at the end relies on fail not returning.
MAC mac(const Json& value, const std::string& path) {
    auto parsed = value.is_string() ? parseMAC(value.get<std::string>()) : std::nullopt;
    if (!parsed)
        fail(path, "expected a MAC address such as \"00:1b:1b:12:34:56\"");
    return *parsed;
}

// A missing key gives the all-zero address, which generate() takes to mean "not given".
IPv4 ipv4(const Json& object, const std::string& key, const std::string& path) {
    if (!object.contains(key))
        return {};
    auto parsed =
        object[key].is_string() ? parseIPv4(object[key].get<std::string>()) : std::nullopt;
    if (!parsed)
        fail(path + "." + key, "expected a dotted IPv4 address");
    return *parsed;
}

// Accepts one name, a list of names, or the bits as a number. Without the key the role is 1, an IO
// device. The list ["device", "controller"] gives 1 | 2 = 3, and an empty list gives 0.
uint8_t role(const Json& object, const std::string& path) {
    if (!object.contains("role"))
        return 1;
    auto bit = [&](const Json& name) -> uint8_t {
        // An entry that is not text becomes an empty string, matches none of the names and ends in
        // the error below, so numbers cannot be mixed into a list.
        auto value = name.is_string() ? name.get<std::string>() : std::string{};
        if (value == "device")
            return 1;
        if (value == "controller")
            return 2;
        if (value == "multidevice")
            return 4;
        if (value == "supervisor")
            return 8;
        fail(path + ".role", "expected device, controller, multidevice or supervisor");
    };
    const auto& value = object["role"];
    if (value.is_array()) {
        uint8_t bits = 0;
        for (const auto& name : value)
            bits = static_cast<uint8_t>(bits | bit(name));
        return bits;
    }
    // Text starting with "0x" is left to the number reader below; other text has to be one of the
    // names, so "3" in quotes is refused.
    if (value.is_string() && value.get<std::string>().rfind("0x", 0) != 0)
        return bit(value);
    return static_cast<uint8_t>(number(value, path + ".role", 0xff));
}

VLANBehaviour vlan(const Json& object, const std::string& path) {
    if (!object.contains("vlan"))
        return {};
    const auto& value = object["vlan"];
    if (value == "untagged")
        return {};
    if (value == "priority")
        return {VLANBehaviour::Kind::priorityTagged, 0};
    // Numbers up to 4094 are taken as a VLAN ID. ID 0 means a priority tag without a VLAN, so it
    // gives the same result as "priority", while 100 gives a device that lives in VLAN 100.
    auto id = static_cast<uint16_t>(number(value, path + ".vlan", 4094));
    if (id == 0)
        return {VLANBehaviour::Kind::priorityTagged, 0};
    return {VLANBehaviour::Kind::vlan, id};
}

Faults faults(const Json& object, const std::string& path) {
    Faults result;
    if (!object.contains("faults"))
        return result;
    const auto& value = object["faults"];
    auto here = path + ".faults";
    // Unknown keys are refused because a misspelt fault would otherwise leave the device
    // well-behaved without notice.
    for (const auto& [key, unused] : value.items())
        if (key != "silent" && key != "lateMilliseconds" && key != "refuseSet" &&
            key != "staleReads")
            fail(here + "." + key, "unknown fault");
    result.silent = value.value("silent", false);
    result.lateBy = std::chrono::milliseconds(number<uint32_t>(value, "lateMilliseconds", here, 0));
    // The optional stays empty when the key is missing, so an explicit refuseSet of 0 can still be
    // told from no refusal.
    if (value.contains("refuseSet"))
        result.refuseSet =
            static_cast<uint8_t>(number(value["refuseSet"], here + ".refuseSet", 0xff));
    result.staleReads = number<uint32_t>(value, "staleReads", here, 0);
    return result;
}

// Joins the known parts with commas and skips the empty ones. A device with only the product name
// "CPU" and firmware "V2.9" gives "CPU, FW: Version V2.9".
std::string siemensStyleDescription(const DeviceDescription& device) {
    std::string description;
    auto add = [&](const std::string& prefix, const std::string& part) {
        if (part.empty())
            return;
        if (!description.empty())
            description += ", ";
        description += prefix + part;
    };
    add("", device.vendorName);
    add("", device.productName);
    add("", device.orderNumber);
    add("HW: Version ", device.hardwareVersion);
    add("FW: Version ", device.firmwareVersion);
    add("S ", device.serialNumber);
    return description;
}

// Fields that a device and a generator template share.
DeviceDescription device(const Json& object, const std::string& path, bool addressesRequired) {
    // The port list is left empty here: listed devices get theirs from ports(), generated ones
    // from generate().
    DeviceDescription device;
    // A device entry must have a MAC, so a missing key is passed on as null and refused. A
    // template may omit it, because generate() assigns the addresses.
    if (addressesRequired || object.contains("mac"))
        device.mac = mac(object.value("mac", Json()), path + ".mac");
    // Must follow the interface MAC, which is the default when "dcpMAC" is missing.
    device.dcpMAC =
        object.contains("dcpMAC") ? mac(object["dcpMAC"], path + ".dcpMAC") : device.mac;
    device.stationName = text(object, "stationName", path);
    device.alias = text(object, "alias", path);
    if (object.contains("ipv4")) {
        const auto& ip = object["ipv4"];
        device.ip = {ipv4(ip, "address", path + ".ipv4"), ipv4(ip, "subnetMask", path + ".ipv4"),
                     ipv4(ip, "gateway", path + ".ipv4")};
        if (ip.contains("dnsServers"))
            for (size_t index = 0; index < ip["dnsServers"].size(); ++index) {
                auto server = parseIPv4(ip["dnsServers"][index].get<std::string>());
                if (!server)
                    fail(path + ".ipv4.dnsServers[" + std::to_string(index) + "]",
                         "expected a dotted IPv4 address");
                device.dnsServers.push_back(*server);
            }
    }
    device.vendorID = number<uint16_t>(object, "vendorID", path, 0);
    device.deviceID = number<uint16_t>(object, "deviceID", path, 0);
    if (object.contains("oemDeviceID")) {
        const auto& oem = object["oemDeviceID"];
        device.oemDeviceID = {number<uint16_t>(oem, "vendorID", path + ".oemDeviceID", 0),
                              number<uint16_t>(oem, "deviceID", path + ".oemDeviceID", 0)};
    }
    device.role = role(object, path);
    device.instance = number<uint16_t>(object, "instance", path, 0);
    device.typeOfStation = text(object, "typeOfStation", path);
    device.vendorName = text(object, "vendorName", path);
    device.productName = text(object, "productName", path);
    device.orderNumber = text(object, "orderNumber", path);
    device.serialNumber = text(object, "serialNumber", path);
    device.hardwareVersion = text(object, "hardwareVersion", path);
    device.firmwareVersion = text(object, "firmwareVersion", path);
    // Has to come after the vendor, product, order number, version and serial fields, since the
    // default text is put together from what device holds at this point.
    device.systemDescription =
        text(object, "systemDescription", path, siemensStyleDescription(device));
    device.chassisID = text(object, "chassisID", path, "station");
    device.sendsLLDP = object.value("lldp", true);
    device.vlan = vlan(object, path);
    device.faults = faults(object, path);
    if (object.contains("rpc")) {
        // The RPC reader returns its error as text; throwing it again lets it take the same way
        // out as the other field errors.
        auto rpc = parseRPCBehaviour(object["rpc"], path + ".rpc");
        if (auto* error = std::get_if<std::string>(&rpc))
            throw DescriptionError(*error);
        device.rpc = std::get<RPCBehaviour>(std::move(rpc));
    }
    return device;
}

std::vector<Port> ports(const Json& object, const std::string& path, const MAC& interfaceMAC) {
    // A device without a port list has one port, as most IO devices with a single socket.
    std::vector<Port> result;
    // Only a missing "ports" key gives the single default port. An explicit empty list gives a
    // device without ports.
    auto list = object.value("ports", Json::array({Json::object()}));
    for (size_t index = 0; index < list.size(); ++index) {
        const auto& item = list[index];
        auto here = path + ".ports[" + std::to_string(index) + "]";
        char defaultID[32];
        std::snprintf(defaultID, sizeof defaultID, "port-%03zu", index + 1);
        Port port;
        // Offsets start at 1 so that a port does not share the interface MAC: the second port gets
        // offset 2 and the name "port-002".
        port.mac = item.contains("mac") ? mac(item["mac"], here + ".mac")
                                        : offsetMAC(interfaceMAC, index + 1);
        port.portID = text(item, "portID", here, defaultID);
        port.description = text(item, "description", here);
        if (item.contains("neighbour"))
            port.neighbour = Neighbour{text(item["neighbour"], "chassisID", here + ".neighbour"),
                                       text(item["neighbour"], "portID", here + ".neighbour")};
        result.push_back(std::move(port));
    }
    return result;
}

// "generate": many similar devices for benchmarks, numbered from a first MAC, IPv4 and name.
void generate(const Json& object, const std::string& path, PlantDescription& plant) {
    // With a missing count nothing is generated, but "firstMAC" and the template are still read
    // and checked.
    auto count = number<uint32_t>(object, "count", path, 0);
    auto firstMAC = mac(object.value("firstMAC", Json()), path + ".firstMAC");
    auto firstIPv4 = ipv4(object, "firstIPv4", path);
    auto prefix = text(object, "stationNamePrefix", path, "device-");
    auto portCount = number<uint32_t>(object, "portsPerDevice", path, 1);
    auto templateObject = object.value("template", Json::object());
    auto model = device(templateObject, path + ".template", false);
    for (uint32_t index = 0; index < count; ++index) {
        auto copy = model;
        // Each device takes a run of portCount + 1 addresses, the interface first and its ports
        // after it. With two ports, the device at index 3 starts at offset 9 and its ports get
        // offsets 10 and 11. The 64-bit index keeps the product from wrapping at 32 bits.
        copy.mac = offsetMAC(firstMAC, uint64_t{index} * (portCount + 1));
        // Replaces a dcpMAC from the template, which would otherwise be the same for all copies.
        copy.dcpMAC = copy.mac;
        for (uint32_t port = 0; port < portCount; ++port) {
            char portID[32];
            std::snprintf(portID, sizeof portID, "port-%03u", port + 1);
            copy.ports.push_back({offsetMAC(copy.mac, port + 1), portID, {}, std::nullopt});
        }
        copy.stationName = prefix + std::to_string(index + 1);
        // Without "firstIPv4" the copies keep the template's address. Otherwise the device at
        // index 2 gets the first address plus 2; subnet mask and gateway come from the template
        // either way.
        if (firstIPv4 != IPv4{})
            copy.ip.address = offsetIPv4(firstIPv4, index);
        plant.devices.push_back(std::move(copy));
    }
}

} // namespace

// Generated devices follow the listed ones in plant.devices, so the indices of listed devices do
// not depend on the "generate" part.
std::variant<PlantDescription, std::string> loadPlantDescription(const std::string& path) {
    std::ifstream file(path);
    if (!file)
        return "cannot open " + path;
    try {
        // A syntax error throws a JSON exception, which the second handler below turns into the
        // returned text, as it does for values whose type the library itself rejects.
        auto root = Json::parse(file);
        PlantDescription plant;
        plant.lldpInterval = std::chrono::milliseconds(
            number<uint32_t>(root, "lldpIntervalMilliseconds", "plant", 5000));
        if (root.contains("devices")) {
            const auto& list = root["devices"];
            for (size_t index = 0; index < list.size(); ++index) {
                auto here = "devices[" + std::to_string(index) + "]";
                auto entry = device(list[index], here, true);
                entry.ports = ports(list[index], here, entry.mac);
                plant.devices.push_back(std::move(entry));
            }
        }
        if (root.contains("generate"))
            for (size_t index = 0; index < root["generate"].size(); ++index)
                generate(root["generate"][index], "generate[" + std::to_string(index) + "]", plant);
        return plant;
    } catch (const DescriptionError& error) {
        return path + ": " + error.what();
    } catch (const nlohmann::json::exception& error) {
        return path + ": " + error.what();
    }
}

} // namespace profinet::lab
