/*
 * Reads the "rpc" object of a device into an RPCBehaviour, where a missing key keeps the default.
 * parseRPCBehaviour is the way in: it runs behaviour(), which uses choice() for fields with fixed
 * words and peer() for the neighbours, and turns a DescriptionError into a returned string.
 * Unknown keys are refused at both object levels, so a new field has to be added to the key check
 * as well as to the reading code.
 */
#include "RPCBehaviour.hpp"

#include "DescriptionReading.hpp"

namespace profinet::lab {

namespace {

using Json = nlohmann::json;

// Returns the matching word from allowed, or the fallback when the key is missing. The wrong type
// and an unknown word give the same error, for example "expected one of little, big".
std::string choice(const Json& object, const std::string& key, const std::string& path,
                   std::initializer_list<const char*> allowed, const std::string& fallback) {
    if (!object.contains(key))
        return fallback;
    const auto& value = object[key];
    if (value.is_string())
        for (const char* candidate : allowed)
            if (value.get<std::string>() == candidate)
                return candidate;
    std::string list;
    for (const char* candidate : allowed)
        list += (list.empty() ? "" : ", ") + std::string(candidate);
    fail(path + "." + key, "expected one of " + list);
}

// Text fields left out stay empty, and a missing MAC stays nullopt so that RPCResponder can look
// up the neighbour's port MAC in the plant.
RPCPeer peer(const Json& object, const std::string& path) {
    RPCPeer result;
    for (const auto& [key, unused] : object.items())
        if (key != "portID" && key != "chassisID" && key != "mac" && key != "lineDelay")
            fail(path + "." + key, "unknown field");
    result.portID = object.value("portID", "");
    result.chassisID = object.value("chassisID", "");
    if (object.contains("mac")) {
        auto parsed =
            object["mac"].is_string() ? parseMAC(object["mac"].get<std::string>()) : std::nullopt;
        if (!parsed)
            fail(path + ".mac", "expected a MAC address");
        result.mac = parsed;
    }
    if (object.contains("lineDelay"))
        result.lineDelayNanoseconds =
            static_cast<uint32_t>(number(object["lineDelay"], path + ".lineDelay", 0xffffffff));
    return result;
}

RPCBehaviour behaviour(const Json& object, const std::string& path) {
    // Checked before the loop over the keys, so that a list or a plain value is reported as such
    // and not as an unknown field.
    if (!object.is_object())
        fail(path, "expected an object");
    for (const auto& [key, unused] : object.items())
        if (key != "connect" && key != "byteOrder" && key != "filter" &&
            key != "realIdentification" && key != "extraModules" && key != "peers" &&
            key != "fault" && key != "refusedIndex" && key != "lateMilliseconds")
            fail(path + "." + key, "unknown field");
    RPCBehaviour result;
    result.acceptConnect = choice(object, "connect", path, {"accept", "refuse"}, "refuse") == "accept";
    result.littleEndian = choice(object, "byteOrder", path, {"little", "big"}, "little") == "little";
    result.filterListsEverything =
        choice(object, "filter", path, {"accessPoint", "everything"}, "accessPoint") == "everything";
    auto real = choice(object, "realIdentification", path, {"1.1", "1.0", "none"}, "1.1");
    // Keeps the low version number: "1.1" gives 1, "1.0" gives 0 and "none" gives nullopt.
    result.realIdentificationVersionLow =
        real == "none" ? std::nullopt : std::optional<uint8_t>(real == "1.1" ? 1 : 0);
    // The limit 0x7fff also keeps the 16-bit slot counter in RPCResponder from wrapping in its
    // loop up to this number.
    if (object.contains("extraModules"))
        result.extraModules =
            static_cast<uint16_t>(number(object["extraModules"], path + ".extraModules", 0x7fff));
    if (object.contains("peers")) {
        const auto& ports = object["peers"];
        if (!ports.is_array())
            fail(path + ".peers", "expected a list (one list of peers per port)");
        // The outer list is indexed by port, the inner one holds that port's neighbours. Once
        // "peers" is present it replaces the port's "neighbour" entry, so an empty list means that
        // no port reports a neighbour.
        std::vector<std::vector<RPCPeer>> list;
        for (size_t port = 0; port < ports.size(); ++port) {
            auto here = path + ".peers[" + std::to_string(port) + "]";
            if (!ports[port].is_array())
                fail(here, "expected a list of peers");
            std::vector<RPCPeer> peers;
            for (size_t index = 0; index < ports[port].size(); ++index)
                peers.push_back(peer(ports[port][index], here + "[" + std::to_string(index) + "]"));
            list.push_back(std::move(peers));
        }
        result.portPeers = std::move(list);
    }
    auto fault = choice(object, "fault", path,
                        {"none", "silent", "lateAfterStray", "faultPDU", "refuseRecord",
                         "closedPort"},
                        "none");
    // The word "none" matches no branch and leaves the default of RPCBehaviour in place. A word
    // added to the choice above needs a branch here too, or it would silently act as "none".
    if (fault == "silent")
        result.fault = RPCFault::silent;
    else if (fault == "lateAfterStray")
        result.fault = RPCFault::lateAfterStray;
    else if (fault == "faultPDU")
        result.fault = RPCFault::faultPDU;
    else if (fault == "refuseRecord")
        result.fault = RPCFault::refuseRecord;
    else if (fault == "closedPort")
        result.fault = RPCFault::closedPort;
    if (object.contains("refusedIndex"))
        result.refusedIndex =
            static_cast<uint16_t>(number(object["refusedIndex"], path + ".refusedIndex", 0xffff));
    // This delay takes effect with the fault "lateAfterStray"; the other answers leave at once.
    if (object.contains("lateMilliseconds"))
        result.lateBy = std::chrono::milliseconds(
            number(object["lateMilliseconds"], path + ".lateMilliseconds", 60000));
    return result;
}

} // namespace

std::variant<RPCBehaviour, std::string> parseRPCBehaviour(const nlohmann::json& object,
                                                          const std::string& path) {
    // Catches only DescriptionError. A JSON library exception, such as one for a text field
    // holding a number, passes through, so the caller has to catch it as loadPlantDescription
    // does.
    try {
        return behaviour(object, path);
    } catch (const DescriptionError& error) {
        return std::string(error.what());
    }
}

} // namespace profinet::lab
