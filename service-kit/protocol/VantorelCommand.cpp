/*
 * Converts a command to a JSON object with one key, the name of its case, and back. Encoding
 * visits the variant for the payload and takes the key from kind(); decoding checks the key
 * against the known case names, then reads the payload with the record type that belongs to that
 * kind. The cases fall into three shapes: an empty object, labelled fields, or one record under
 * "_0". The parser can be given the set of member names kept here and leaves out other members, so
 * a field added to a command or its records must be listed as well.
 */
#include "protocol/VantorelCommand.hpp"

#include <iterator>
#include <type_traits>
#include <vector>

namespace profinet {

namespace json {

namespace {

// Computed at compile time from the list of kinds, so a kind added to EnumCases is accepted as a
// key without an edit here; the switch in decode still needs its case.
constexpr auto commandCaseNames = [] {
    std::array<std::string_view, EnumCases<VantorelCommandKind>::all.size()> names{};
    for (std::size_t index = 0; index < names.size(); ++index) {
        names[index] = toString(EnumCases<VantorelCommandKind>::all[index]);
    }
    return names;
}();

// The names the command decoders and those of the records they hold read. Every object of a
// command is read by its fields' names (none holds a map with names of the sender's choosing)
// and no decoder counts an object's members, so any other member can be left unbuilt. A test
// checks this list against the names the decoders look up.
constexpr std::string_view recordMemberNames[] = {
    // the labelled cases, and the payload of the others
    "interfaceName", "afterSequence", "_0",
    // ProfinetNetworkRefreshCommand
    "exhaustive", "vlanIDs", "additionalARPSubnets", "maximumAdditionalARPHosts", "destination",
    "includeDCP", "includeLLDP", "includeARP", "includeAutomaticDCPDetails", "captureFrames",
    "macCandidateWindow",
    // ProfinetIPv4CIDR
    "networkAddress", "prefixLength",
    // ProfinetNetworkTargetCommand
    "targetMAC", "vlanID",
    // ProfinetNetworkResolveCommand
    "observedDevice", "window",
    // ProfinetDCPDevice
    "macAddress", "ipAddress", "subnetMask", "gateway", "deviceName", "dcpDeviceName", "deviceType",
    "vendorID", "deviceID", "deviceRole", "aliasName", "deviceInstance", "dnsServers",
    "lldpChassisID", "lldpPortID", "lldpSystemName", "lldpSystemDescription",
    "lldpManagementAddress", "lldpTTL", "cpuFamily", "cpuModel", "orderNumber", "hardwareVersion",
    "firmwareVersion", "serialNumber", "discoverySources",
    // ProfinetNetworkConfigurationCommand and its change
    "target", "change", "storePermanent", "verifyWithDCPInfo", "ip", "name",
    // ProfinetNetworkInterfaceIPv4Command and its aliases
    "mode", "aliases"};

template <class Payload> Value unlabelled(const Payload& payload, const Style& style) {
    // The counterpart of decodeUnlabelled: both must use the key "_0".
    return ObjectWriter(style).field("_0", payload).take();
}

/// The payload record under "_0", wrapped into its command case.
template <class Case, class Payload>
Decoded<VantorelCommand> decodeUnlabelled(const Value& value, const Style& style) {
    // The payload is wrapped into its case after a successful read; on a failure map is skipped
    // and the error is returned, so no command with a half-filled record comes out.
    Payload payload{};
    return ObjectReader(value, style)
        .required("_0", payload)
        .finish(std::move(payload))
        .map([](Payload&& decoded) { return VantorelCommand{Case{std::move(decoded)}}; });
}

} // namespace

Value Codec<VantorelCommand>::encode(const VantorelCommand& command, const Style& style) {
    using C = VantorelCommand;
    // Each branch is chosen at compile time for the type of the alternative, so it may name a
    // field that other alternatives lack. The order of the tests does not matter, except that the
    // last branch takes the rest.
    Value payload = std::visit(
        [&](const auto& value) -> Value {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, C::Health> ||
                          std::is_same_v<Case, C::ListInterfaces>) {
                // These cases have no fields but still write an empty object, so the case name has
                // a value to stand beside.
                return Value::object();
            } else if constexpr (std::is_same_v<Case, C::StartMonitoring> ||
                                 std::is_same_v<Case, C::StopMonitoring>) {
                return ObjectWriter(style).field("interfaceName", value.interfaceName).take();
            } else if constexpr (std::is_same_v<Case, C::PollEvents>) {
                return ObjectWriter(style)
                    .field("interfaceName", value.interfaceName)
                    .field("afterSequence", value.afterSequence)
                    .take();
            } else if constexpr (std::is_same_v<Case, C::StartMonitoringWithOptions> ||
                                 std::is_same_v<Case, C::Refresh>) {
                return unlabelled(value.options, style);
            } else if constexpr (std::is_same_v<Case, C::GetDevice> ||
                                 std::is_same_v<Case, C::Signal>) {
                return unlabelled(value.target, style);
            } else if constexpr (std::is_same_v<Case, C::ResolveTarget>) {
                return unlabelled(value.resolution, style);
            } else {
                // Reached by Configure and ConfigureInterfaceIPv4. A new alternative without a
                // test above lands here too and fails to compile unless it has a member called
                // configuration.
                return unlabelled(value.configuration, style);
            }
        },
        command.payload);
    // The key comes from kind() and the payload from the variant, and decode picks the record type
    // by the key alone, so the two must describe the same alternative.
    return caseObject(toString(command.kind()), std::move(payload));
}

const MemberNames& Codec<VantorelCommand>::memberNames() {
    // Built on the first call and then shared; C++ makes this initialisation safe between threads.
    // VantorelCodec::decode hands the set to the parser. A missing name can go unnoticed: without
    // "vlanID" in the list, a target sent with a VLAN would decode as untagged, because that
    // member is optional.
    static const MemberNames names = [] {
        std::vector<std::string_view> all(std::begin(commandCaseNames), std::end(commandCaseNames));
        all.insert(all.end(), std::begin(recordMemberNames), std::end(recordMemberNames));
        return MemberNames(all);
    }();
    return names;
}

Decoded<VantorelCommand> Codec<VantorelCommand>::decode(const Value& value, const Style& style) {
    using C = VantorelCommand;
    // A key outside the case names ends the decoding here, before any payload is read.
    const auto found = caseAmong(value, commandCaseNames);
    if (!found) {
        return tl::unexpected(found.error());
    }
    const std::string_view caseName = found->first;
    const Value* payload = found->second;
    // Dereferenced below without a test. This rests on caseAmong letting through only names made
    // by toString from the listed kinds, and on enumFromString knowing those same names.
    const auto kind = enumFromString<VantorelCommandKind>(caseName);
    Decoded<VantorelCommand> result = failure("unknown command");
    switch (*kind) {
    case VantorelCommandKind::health:
        // The payload is not looked at for this kind or the next, as they have no fields.
        result = C::health();
        break;
    case VantorelCommandKind::listInterfaces:
        result = C::listInterfaces();
        break;
    case VantorelCommandKind::startMonitoring: {
        // The chain fills interfaceName before the argument of finish is evaluated, an order
        // guaranteed since C++17, so the move takes the filled command and not an empty one.
        C::StartMonitoring command;
        result = ObjectReader(*payload, style)
                     .required("interfaceName", command.interfaceName)
                     .finish(VantorelCommand{std::move(command)});
        break;
    }
    case VantorelCommandKind::stopMonitoring: {
        C::StopMonitoring command;
        result = ObjectReader(*payload, style)
                     .required("interfaceName", command.interfaceName)
                     .finish(VantorelCommand{std::move(command)});
        break;
    }
    case VantorelCommandKind::pollEvents: {
        C::PollEvents command;
        // With a named reader, both fields are read in a statement of their own before the command
        // is moved into finish.
        ObjectReader reader(*payload, style);
        reader.required("interfaceName", command.interfaceName)
            .required("afterSequence", command.afterSequence);
        result = reader.finish(VantorelCommand{std::move(command)});
        break;
    }
    case VantorelCommandKind::startMonitoringWithOptions:
        // Starting with options and refreshing share one record type and thus the same defaults;
        // the wrapping case alone tells them apart.
        result = decodeUnlabelled<C::StartMonitoringWithOptions, ProfinetNetworkRefreshCommand>(
            *payload, style);
        break;
    case VantorelCommandKind::refresh:
        result = decodeUnlabelled<C::Refresh, ProfinetNetworkRefreshCommand>(*payload, style);
        break;
    case VantorelCommandKind::getDevice:
        result = decodeUnlabelled<C::GetDevice, ProfinetNetworkTargetCommand>(*payload, style);
        break;
    case VantorelCommandKind::resolveTarget:
        result = decodeUnlabelled<C::ResolveTarget, ProfinetNetworkResolveCommand>(*payload, style);
        break;
    case VantorelCommandKind::signal:
        // Reads the same target record as getDevice, so a change to that record affects both
        // commands.
        result = decodeUnlabelled<C::Signal, ProfinetNetworkTargetCommand>(*payload, style);
        break;
    case VantorelCommandKind::configure:
        result =
            decodeUnlabelled<C::Configure, ProfinetNetworkConfigurationCommand>(*payload, style);
        break;
    case VantorelCommandKind::configureInterfaceIPv4:
        result = decodeUnlabelled<C::ConfigureInterfaceIPv4, ProfinetNetworkInterfaceIPv4Command>(
            *payload, style);
        break;
    }
    // Errors from the payload get the case name added through nested, while a decoded command
    // passes unchanged. For a faulty IP change inside configure, "ip" is added first by the codec
    // of the change and "configure" last, here.
    return result.map_error([&](DecodeError error) { return nested(std::move(error), caseName); });
}

} // namespace json

} // namespace profinet
