/*
 * Carries the options of a refresh between the request type of the core and JSON. The sending side
 * goes from request to command to JSON; the receiving side decodes the command as it arrived and
 * applies the limits when coreValue builds the request. A command therefore may hold values that
 * the request made from it does not.
 */
#include "protocol/ProfinetNetworkRefreshCommand.hpp"

namespace profinet {

ProfinetNetworkRefreshCommand
ProfinetNetworkRefreshCommand::fromRequest(const ProfinetDCPRefreshRequest& request) {
    // The values are matched to the fields by position, so this list must keep the declaration
    // order of the struct. Several neighbours are bool, and swapping two of them would still
    // compile and exchange their meaning.
    return ProfinetNetworkRefreshCommand{request.interfaceName,
                                         request.exhaustive,
                                         request.vlanIDs,
                                         request.additionalARPSubnets,
                                         request.maximumAdditionalARPHosts,
                                         request.destination,
                                         request.includeDCP,
                                         request.includeLLDP,
                                         request.includeARP,
                                         request.includeAutomaticDCPDetails,
                                         request.captureFrames,
                                         request.macCandidateWindow};
}

ProfinetDCPRefreshRequest ProfinetNetworkRefreshCommand::coreValue() const {
    // The constructor normalises, so this is not an exact inverse of fromRequest: a command with a
    // macCandidateWindow of 100 and VLAN IDs 0 and 5 gives a request with a window of 64 and VLAN
    // ID 5 alone. The arguments are positional here too.
    return ProfinetDCPRefreshRequest(interfaceName, exhaustive, vlanIDs, additionalARPSubnets,
                                     maximumAdditionalARPHosts, destination, includeDCP,
                                     includeLLDP, includeARP, includeAutomaticDCPDetails,
                                     captureFrames, macCandidateWindow);
}

namespace json {

Value Codec<ProfinetNetworkRefreshCommand>::encode(const ProfinetNetworkRefreshCommand& value,
                                                   const Style& style) {
    return ObjectWriter(style)
        .field("interfaceName", value.interfaceName)
        .field("exhaustive", value.exhaustive)
        .field("vlanIDs", value.vlanIDs)
        .field("additionalARPSubnets", value.additionalARPSubnets)
        .field("maximumAdditionalARPHosts", value.maximumAdditionalARPHosts)
        .field("destination", value.destination)
        .field("includeDCP", value.includeDCP)
        .field("includeLLDP", value.includeLLDP)
        .field("includeARP", value.includeARP)
        .field("includeAutomaticDCPDetails", value.includeAutomaticDCPDetails)
        .field("captureFrames", value.captureFrames)
        .field("macCandidateWindow", value.macCandidateWindow)
        .take();
}

Decoded<ProfinetNetworkRefreshCommand>
Codec<ProfinetNetworkRefreshCommand>::decode(const Value& value, const Style& style) {
    // The initial values of this record serve as the defaults, so changing one in the struct
    // changes what a short command means. {"interfaceName": "en0"} decodes to a host limit of
    // 1024, a window of 12, no VLAN IDs and the include flags set.
    ProfinetNetworkRefreshCommand command;
    return ObjectReader(value, style)
        .required("interfaceName", command.interfaceName)
        .withDefault("exhaustive", command.exhaustive)
        .withDefault("vlanIDs", command.vlanIDs)
        .withDefault("additionalARPSubnets", command.additionalARPSubnets)
        .withDefault("maximumAdditionalARPHosts", command.maximumAdditionalARPHosts)
        .withDefault("destination", command.destination)
        .withDefault("includeDCP", command.includeDCP)
        .withDefault("includeLLDP", command.includeLLDP)
        .withDefault("includeARP", command.includeARP)
        .withDefault("includeAutomaticDCPDetails", command.includeAutomaticDCPDetails)
        .withDefault("captureFrames", command.captureFrames)
        .withDefault("macCandidateWindow", command.macCandidateWindow)
        .finish(std::move(command));
}

} // namespace json

} // namespace profinet
