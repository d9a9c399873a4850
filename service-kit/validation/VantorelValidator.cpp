/*
 * Checks a command's values before they are acted on and hands back either nothing or the first
 * failed check. The command's case picks which checks run; the larger checks begin with the
 * adapter name and pass a failure from a smaller one on unchanged. Commands are only read: a MAC
 * address or station name that can be normalized still stays in the command as it arrived. An
 * error carries a kind, and for address problems also its finished text; the other texts are
 * looked up when the description is asked for.
 */
#include "validation/VantorelValidator.hpp"

#include "codec/ProfinetDCPParser.hpp"
#include "station/ProfinetIPv4Validation.hpp"
#include "station/ProfinetMACAddress.hpp"
#include "text/L10n.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <set>

namespace profinet {

std::string VantorelValidationError::errorDescription() const {
    switch (kind) {
    case Kind::invalidIPAddress:
        return text;
    case Kind::invalidInterface:
        return L10n::string("The network interface name is invalid.");
    case Kind::invalidMAC:
        return L10n::string("The DCP target MAC address is invalid.");
    case Kind::invalidVLAN:
        return L10n::string("The VLAN ID must be between 0 and 4094.");
    case Kind::invalidWindow:
        return L10n::string("The target-resolution window must be between 0 and 64.");
    case Kind::invalidScanRange:
        return L10n::string("The additional Layer-2 scan range exceeds the configured host limit.");
    case Kind::invalidName:
        return L10n::string("The PROFINET station name is invalid.");
    }
    // Reached only if kind holds a value outside the enumeration. With no default case above, a
    // compiler can warn when a new kind has no text.
    return {};
}

namespace VantorelValidator {

namespace {

using Kind = VantorelValidationError::Kind;

// Leaves the text empty, because errorDescription finds the message from the kind alone. Address
// problems go through refuseAddress, since their kind alone does not say what is wrong.
tl::unexpected<VantorelValidationError> refuse(Kind kind) {
    return tl::unexpected(VantorelValidationError{kind, {}});
}

tl::unexpected<VantorelValidationError> refuseAddress(std::string text) {
    return tl::unexpected(VantorelValidationError::invalidIPAddress(std::move(text)));
}

/// Windows and VLAN lists arrive as signed numbers; compared as unsigned, a negative one is
/// out of range too.
bool isWindowInRange(int64_t window) {
    return static_cast<uint64_t>(window) <= 64;
}

constexpr int64_t scanRangeLimit = maximumAdditionalARPHostLimit;

Result validateTarget(const ProfinetNetworkTargetCommand& target) {
    if (auto result = validateInterfaceName(target.interfaceName); !result) {
        return result;
    }
    // Get, Signal and Set address one device: to a group address every device on the segment
    // that listens would answer, flash or take the new name.
    if (!ProfinetMACAddress::normalized(target.targetMAC) ||
        ProfinetMACAddress::isGroupAddress(target.targetMAC)) {
        return refuse(Kind::invalidMAC);
    }
    // A missing VLAN ID passes, and so does 0, which validateRefreshCommand refuses in its list.
    // 4094 is the last ID accepted; 4095 is refused.
    if (target.vlanID && *target.vlanID > 4094) {
        return refuse(Kind::invalidVLAN);
    }
    return {};
}

Result validateConfiguration(const ProfinetNetworkConfigurationCommand& command) {
    if (auto result = validateTarget(command.target); !result) {
        return result;
    }
    if (const auto* name = command.change.as<ProfinetNetworkConfigurationChange::Name>()) {
        if (!ProfinetDCPParser::normalizedStationName(name->name)) {
            return refuse(Kind::invalidName);
        }
        return {};
    }
    // Reached only when the change is not a name. std::get throws if the payload holds something
    // other than IP, so a further kind of change needs its own branch before this line.
    const auto& ip = std::get<ProfinetNetworkConfigurationChange::IP>(command.change.payload);
    if (auto problem = ProfinetIPv4Validation::validate(ip.ipAddress, ip.subnetMask, ip.gateway)) {
        return refuseAddress(std::move(*problem));
    }
    return {};
}

std::string addressConfiguredTwiceText() {
    return L10n::string("Each IPv4 address may only be configured once.");
}

// Checks the aliases first and the adapter's own address last. Both go through the same set, so a
// repeat is found among the aliases as well as between an alias and the static address.
Result validateInterfaceIPv4(const ProfinetNetworkInterfaceIPv4Command& command) {
    if (auto result = validateInterfaceName(command.interfaceName); !result) {
        return result;
    }
    // The number of aliases is checked where the change is applied: its bound depends on how
    // many the adapter carries now, which a pure check of the command cannot know.
    // Addresses are compared as the texts arrived.
    std::set<std::string> seen;
    for (const auto& alias : command.effectiveAliases()) {
        if (auto problem =
                ProfinetIPv4Validation::validate(alias.ipAddress, alias.subnetMask, "0.0.0.0")) {
            return refuseAddress(std::move(*problem));
        }
        // insert reports false when the text is already in the set. The address was validated just
        // before, so a malformed one is reported for its own fault and not as a repeat.
        if (!seen.insert(alias.ipAddress).second) {
            return refuseAddress(addressConfiguredTwiceText());
        }
    }
    // With DHCP the adapter's address is not known yet; a clash with an alias is found when
    // the change is applied.
    if (command.effectiveMode() == ProfinetNetworkInterfaceIPv4Mode::staticIPv4) {
        if (auto problem = ProfinetIPv4Validation::validate(command.ipAddress, command.subnetMask,
                                                            command.gateway)) {
            return refuseAddress(std::move(*problem));
        }
        if (!seen.insert(command.ipAddress).second) {
            return refuseAddress(addressConfiguredTwiceText());
        }
    }
    return {};
}

} // namespace

Result validateInterfaceName(std::string_view name) {
    // The limit counts bytes, not characters: 16 letters of two bytes each fit, 17 make 34 bytes
    // and are refused. Emptiness needs its own test because the character scan finds nothing wrong
    // in an empty name.
    if (name.empty() || name.size() > 32 || hasInvalidInterfaceCharacters(name)) {
        return refuse(Kind::invalidInterface);
    }
    return {};
}

bool hasInvalidInterfaceCharacters(std::string_view name) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
    const auto length = static_cast<int32_t>(name.size());
    int32_t offset = 0;
    while (offset < length) {
        UChar32 codePoint = 0;
        // Moves offset past one whole character, or past at least one byte of a malformed
        // sequence, so the loop ends. Malformed input gives a negative code point.
        U8_NEXT(bytes, offset, length, codePoint);
        if (codePoint < 0) {
            return true;
        }
        // These three are punctuation in Unicode, so the category test below would refuse them.
        if (codePoint == '.' || codePoint == '_' || codePoint == '-') {
            continue;
        }
        // The mask has one bit set, for the character's category, and is tested against the union
        // of the allowed ones. A combining accent passes as a mark; a space or a slash shares no
        // bit and is refused.
        const auto category = U_GET_GC_MASK(codePoint);
        if ((category & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) == 0) {
            return true;
        }
    }
    return false;
}

Result validateRefreshCommand(const ProfinetNetworkRefreshCommand& command) {
    if (auto result = validateInterfaceName(command.interfaceName); !result) {
        return result;
    }
    for (const uint16_t vlanID : command.vlanIDs) {
        // An empty list passes. Unlike in validateTarget, 0 is refused here.
        if (vlanID < 1 || vlanID > 4094) {
            return refuse(Kind::invalidVLAN);
        }
    }
    if (!isWindowInRange(command.macCandidateWindow)) {
        return refuse(Kind::invalidWindow);
    }
    // The sum stops one above the limit, so no list of subnets can overflow it.
    int64_t hosts = 0;
    for (const auto& subnet : command.additionalARPSubnets) {
        hosts += subnet.usableHostCount();
        // With the limit at 65536, two subnets of 40000 hosts reach 80000 and are set back to
        // 65537, which is still recognizably too many.
        if (hosts > scanRangeLimit) {
            hosts = scanRangeLimit + 1;
        }
    }
    // The command's own maximum must lie within the limit and cover every host of the subnets: 254
    // hosts need a maximum of at least 254. Without subnets the sum is 0, yet a maximum of 0 is
    // still refused.
    if (hosts > scanRangeLimit || command.maximumAdditionalARPHosts < 1 ||
        command.maximumAdditionalARPHosts > scanRangeLimit ||
        command.maximumAdditionalARPHosts < hosts) {
        return refuse(Kind::invalidScanRange);
    }
    return {};
}

Result validate(const VantorelCommand& command) {
    using C = VantorelCommand;
    // Only the branch matching a case is compiled for it, so a branch may use fields the other
    // cases lack. A new case without a branch of its own lands in the last one, and compiles only
    // if it has a configuration that validateInterfaceIPv4 accepts.
    return std::visit(
        [](const auto& value) -> Result {
            using Case = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Case, C::Health> ||
                          std::is_same_v<Case, C::ListInterfaces>) {
                return {};
            } else if constexpr (std::is_same_v<Case, C::StartMonitoring> ||
                                 std::is_same_v<Case, C::StopMonitoring> ||
                                 std::is_same_v<Case, C::PollEvents>) {
                return validateInterfaceName(value.interfaceName);
            } else if constexpr (std::is_same_v<Case, C::StartMonitoringWithOptions> ||
                                 std::is_same_v<Case, C::Refresh>) {
                return validateRefreshCommand(value.options);
            } else if constexpr (std::is_same_v<Case, C::GetDevice> ||
                                 std::is_same_v<Case, C::Signal>) {
                return validateTarget(value.target);
            } else if constexpr (std::is_same_v<Case, C::ResolveTarget>) {
                // The target is still to be resolved, so there is no target command to pass to
                // validateTarget; the observed device's name and MAC and the window are checked
                // here one by one.
                const auto& device = value.resolution.observedDevice;
                if (auto result = validateInterfaceName(device.interfaceName); !result) {
                    return result;
                }
                if (!ProfinetMACAddress::normalized(device.macAddress)) {
                    return refuse(Kind::invalidMAC);
                }
                if (!isWindowInRange(value.resolution.window)) {
                    return refuse(Kind::invalidWindow);
                }
                return {};
            } else if constexpr (std::is_same_v<Case, C::Configure>) {
                return validateConfiguration(value.configuration);
            } else {
                return validateInterfaceIPv4(value.configuration);
            }
        },
        command.payload);
}

} // namespace VantorelValidator

} // namespace profinet
