/*
 * Gives the IPv4 mode of a host adapter its text form and converts the command that changes the
 * adapter's settings, and the answer to it, to JSON and back. The command keeps an absent mode or
 * alias list as absent instead of filling in a value; effectiveMode and effectiveAliases apply the
 * defaults later.
 */
#include "protocol/ProfinetNetworkInterfaceIPv4.hpp"

namespace profinet {

std::string_view toString(ProfinetNetworkInterfaceIPv4Mode mode) {
    switch (mode) {
    case ProfinetNetworkInterfaceIPv4Mode::dhcp:
        return "dhcp";
    case ProfinetNetworkInterfaceIPv4Mode::staticIPv4:
        return "staticIPv4";
    }
    // Reached by a value outside the enumerators, such as one made by a cast; it gets the text of
    // the manual mode.
    return "staticIPv4";
}

std::optional<ProfinetNetworkInterfaceIPv4Mode> interfaceIPv4ModeFromString(std::string_view text) {
    return json::enumFromString<ProfinetNetworkInterfaceIPv4Mode>(text);
}

namespace json {

Value Codec<ProfinetNetworkInterfaceIPv4Command>::encode(
    const ProfinetNetworkInterfaceIPv4Command& value, const Style& style) {
    return ObjectWriter(style)
        .field("interfaceName", value.interfaceName)
        .field("mode", value.mode)
        .field("ipAddress", value.ipAddress)
        .field("subnetMask", value.subnetMask)
        .field("gateway", value.gateway)
        .field("aliases", value.aliases)
        .take();
}

Decoded<ProfinetNetworkInterfaceIPv4Command>
Codec<ProfinetNetworkInterfaceIPv4Command>::decode(const Value& value, const Style& style) {
    // The three address texts are required even when the mode is "dhcp", and they are not checked
    // as addresses here. Without "mode" the field stays empty, and effectiveMode then answers
    // staticIPv4.
    ProfinetNetworkInterfaceIPv4Command command;
    return ObjectReader(value, style)
        .required("interfaceName", command.interfaceName)
        .optional("mode", command.mode)
        .required("ipAddress", command.ipAddress)
        .required("subnetMask", command.subnetMask)
        .required("gateway", command.gateway)
        .optional("aliases", command.aliases)
        .finish(std::move(command));
}

Value Codec<ProfinetNetworkInterfaceIPv4Reply>::encode(
    const ProfinetNetworkInterfaceIPv4Reply& value, const Style& style) {
    return ObjectWriter(style)
        .field("changed", value.changed)
        .field("interface", value.interface)
        .take();
}

Decoded<ProfinetNetworkInterfaceIPv4Reply>
Codec<ProfinetNetworkInterfaceIPv4Reply>::decode(const Value& value, const Style& style) {
    ProfinetNetworkInterfaceIPv4Reply reply;
    return ObjectReader(value, style)
        .required("changed", reply.changed)
        .required("interface", reply.interface)
        .finish(std::move(reply));
}

} // namespace json

} // namespace profinet
