/*
 * Converts the commands aimed at a single DCP device to JSON values and back. Plain records are
 * written and read field by field, while the configuration change, a variant, travels as an object
 * keyed by its case. The configuration command holds a target and a change, so its codec builds on
 * the codecs of those two. Decoding fills a local record and hands it to finish, which gives the
 * record or a decoding error. Member names are spelled out on both sides, so a renamed member must
 * change in encode and decode together.
 */
#include "protocol/ProfinetNetworkDeviceCommands.hpp"

#include <array>

namespace profinet {

// A test for IP alone decides, so a further alternative in Payload would be reported as "name"
// until it gets a branch here.
std::string_view ProfinetNetworkConfigurationChange::caseName() const {
    return std::holds_alternative<IP>(payload) ? "ip" : "name";
}

namespace json {

Value Codec<ProfinetNetworkTargetCommand>::encode(const ProfinetNetworkTargetCommand& value,
                                                  const Style& style) {
    return ObjectWriter(style)
        .field("interfaceName", value.interfaceName)
        .field("targetMAC", value.targetMAC)
        .field("vlanID", value.vlanID)
        .take();
}

Decoded<ProfinetNetworkTargetCommand>
Codec<ProfinetNetworkTargetCommand>::decode(const Value& value, const Style& style) {
    // Of the three members, vlanID alone may be missing and then stays empty. The MAC text is
    // taken as sent; no normalizing happens here.
    ProfinetNetworkTargetCommand command;
    return ObjectReader(value, style)
        .required("interfaceName", command.interfaceName)
        .required("targetMAC", command.targetMAC)
        .optional("vlanID", command.vlanID)
        .finish(std::move(command));
}

Value Codec<ProfinetNetworkResolveCommand>::encode(const ProfinetNetworkResolveCommand& value,
                                                   const Style& style) {
    return ObjectWriter(style)
        .field("observedDevice", value.observedDevice)
        .field("window", value.window)
        .take();
}

Decoded<ProfinetNetworkResolveCommand>
Codec<ProfinetNetworkResolveCommand>::decode(const Value& value, const Style& style) {
    // The record's initial window of 0 is no fallback: a command without "window" is a decoding
    // error.
    ProfinetNetworkResolveCommand command;
    return ObjectReader(value, style)
        .required("observedDevice", command.observedDevice)
        .required("window", command.window)
        .finish(std::move(command));
}

namespace {
// The keys decode accepts, equal to those encode writes. Decode treats whatever is not "ip" as
// "name", so a new entry also needs its own branch there.
constexpr std::array<std::string_view, 2> changeCases{"ip", "name"};
} // namespace

Value Codec<ProfinetNetworkConfigurationChange>::encode(
    const ProfinetNetworkConfigurationChange& value, const Style& style) {
    if (const auto* ip = value.as<ProfinetNetworkConfigurationChange::IP>()) {
        return caseObject("ip", ObjectWriter(style)
                                    .field("ipAddress", ip->ipAddress)
                                    .field("subnetMask", ip->subnetMask)
                                    .field("gateway", ip->gateway)
                                    .take());
    }
    // The IP look-up gave null, so Name is what remains: the change name("plc-1") becomes {"name":
    // {"_0": "plc-1"}}.
    const auto& name = std::get<ProfinetNetworkConfigurationChange::Name>(value.payload);
    return caseObject("name", ObjectWriter(style).field("_0", name.name).take());
}

Decoded<ProfinetNetworkConfigurationChange>
Codec<ProfinetNetworkConfigurationChange>::decode(const Value& value, const Style& style) {
    const auto found = caseAmong(value, changeCases);
    if (!found) {
        return tl::unexpected(found.error());
    }
    const std::string_view caseName = found->first;
    const Value* payload = found->second;
    if (caseName == "ip") {
        ProfinetNetworkConfigurationChange::IP ip;
        // map wraps the record into a change when every member was read; otherwise map_error
        // passes the error on through nested, together with the case it arose in.
        return ObjectReader(*payload, style)
            .required("ipAddress", ip.ipAddress)
            .required("subnetMask", ip.subnetMask)
            .required("gateway", ip.gateway)
            .finish(std::move(ip))
            .map([](auto&& change) { return ProfinetNetworkConfigurationChange{change}; })
            .map_error([&](DecodeError error) { return nested(error, caseName); });
    }
    ProfinetNetworkConfigurationChange::Name name;
    return ObjectReader(*payload, style)
        .required("_0", name.name)
        .finish(std::move(name))
        .map([](auto&& change) { return ProfinetNetworkConfigurationChange{change}; })
        .map_error([&](DecodeError error) { return nested(error, caseName); });
}

Value Codec<ProfinetNetworkConfigurationCommand>::encode(
    const ProfinetNetworkConfigurationCommand& value, const Style& style) {
    return ObjectWriter(style)
        .field("target", value.target)
        .field("change", value.change)
        .field("storePermanent", value.storePermanent)
        .field("verifyWithDCPInfo", value.verifyWithDCPInfo)
        .take();
}

Decoded<ProfinetNetworkConfigurationCommand>
Codec<ProfinetNetworkConfigurationCommand>::decode(const Value& value, const Style& style) {
    // Both flags start as false in the record but are required here, so the sender must state
    // them.
    ProfinetNetworkConfigurationCommand command;
    return ObjectReader(value, style)
        .required("target", command.target)
        .required("change", command.change)
        .required("storePermanent", command.storePermanent)
        .required("verifyWithDCPInfo", command.verifyWithDCPInfo)
        .finish(std::move(command));
}

} // namespace json

} // namespace profinet
