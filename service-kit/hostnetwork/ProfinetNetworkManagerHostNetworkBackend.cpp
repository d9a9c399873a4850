/*
 * Reads and changes an adapter's IPv4 settings by running nmcli once per step and parsing its
 * terse output. Each operation first turns the adapter name into the UUID of its connection
 * profile, through a map that findNetworkService fills, and then builds an argument vector for
 * that profile. Reads turn the printed fields into a configuration by position, so each parser
 * depends on the property order in its argument builder. Changes store the profile first and
 * reapply it to the device second; when nmcli fails there, its own text goes into the error
 * returned.
 */
#include "hostnetwork/ProfinetNetworkManagerHostNetworkBackend.hpp"

#include "model/ProfinetIPv4Address.hpp"
#include "model/ProfinetIPv4CIDR.hpp"
#include "platform/linux/ProcessRunner.hpp"
#include "station/ProfinetIPv4Validation.hpp"
#include "text/Text.hpp"

#include <charconv>
#include <filesystem>
#include <sstream>

namespace profinet {

namespace {

using Error = ProfinetMacOSNetworkConfiguratorError;

// nmcli's own wait for NetworkManager, and the runner's limit above it.
constexpr const char* nmcliWaitSeconds = "4";
// Being above nmcli's own wait, this lets nmcli give up first and say why. The read commands pass
// no --wait, so for them this is the only limit set here.
constexpr std::chrono::seconds nmcliTimeout{6};

// In its terse forms nmcli escapes ":" and "\" with a backslash.
std::string unescaped(std::string_view value) {
    // The character after a backslash is copied as it stands, so an escaped backslash yields one
    // backslash: "a\:b\\" becomes "a:b\". A lone backslash at the very end is kept.
    std::string result;
    for (std::size_t index = 0; index < value.size(); ++index) {
        if (value[index] == '\\' && index + 1 < value.size()) {
            ++index;
        }
        result += value[index];
    }
    return result;
}

// One entry per printed line, empty lines included, since the parsers go by position: "auto"
// followed by two empty lines still gives three fields. The text is split before it is unescaped.
std::vector<std::string> lines(const std::string& output) {
    std::vector<std::string> result;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(unescaped(line));
    }
    return result;
}

// Both an empty field and nmcli's "--" mean that the property is not set.
std::optional<std::string> present(const std::string& value) {
    const auto trimmed = text::trimmed(value);
    return trimmed.empty() || trimmed == "--" ? std::nullopt : std::optional(trimmed);
}

std::string withPrefix(const ProfinetIPv4AddressConfiguration& address) {
    const auto length = ProfinetIPv4Validation::prefixLength(address.subnetMask);
    return address.ipAddress + "/" + std::to_string(length.value_or(32));
}

struct Outcome {
    bool succeeded = false;
    std::string output; // standard output on success, the reason otherwise
};

// Failing to start, running out of time and ending without success all come back as succeeded ==
// false with a printable reason, so callers need only one check. Reads ask for the combined
// output; changes need only the error text.
Outcome nmcli(const ProfinetHostNetworkSettings& settings,
              const std::vector<std::string>& arguments, bool captureStandardOutput) {
    process::ProcessOptions options;
    options.timeout = nmcliTimeout;
    options.capture = captureStandardOutput ? process::CapturedOutput::combined
                                            : process::CapturedOutput::standardErrorOnly;
    const auto path = settings.networkManagerClient.string();
    const auto outcome = process::run(path, arguments, options);
    if (!outcome) {
        return {false, path + ": " + outcome.error()};
    }
    if (outcome->timedOut) {
        return {false, "nmcli hat nicht innerhalb von " + std::to_string(nmcliTimeout.count()) +
                           " s geantwortet."};
    }
    const auto output = text::trimmed(text::validUTF8(outcome->output));
    if (outcome->succeeded()) {
        // The output is handed on untrimmed: trimming would remove the trailing empty lines that
        // stand for unset properties, and the parsers would then find fewer than three fields.
        return {true, outcome->output};
    }
    return {false, output.empty()
                       ? "nmcli wurde mit Status " +
                             std::to_string(outcome->exitStatus.value_or(-1)) + " beendet."
                       : output};
}

} // namespace

// A missing client ends the check before any process is started, and the error_code overload keeps
// a failing file check from throwing. A failed or unreadable nmcli answer also counts as not
// managed.
bool ProfinetNetworkManagerHostNetworkBackend::managesAdapter(
    const std::string& adapterName, const ProfinetHostNetworkSettings& settings) {
    std::error_code error;
    if (!std::filesystem::exists(settings.networkManagerClient, error)) {
        return false;
    }
    const auto outcome = nmcli(settings, deviceArguments(adapterName), true);
    const auto device = outcome.succeeded ? parseDevice(outcome.output) : std::nullopt;
    // 10: unmanaged; 0: unknown.
    return device && device->state > 10;
}

std::optional<ProfinetNetworkManagerHostNetworkBackend::Device>
ProfinetNetworkManagerHostNetworkBackend::parseDevice(const std::string& output) {
    const auto fields = lines(output);
    if (fields.size() < 3) {
        return std::nullopt;
    }
    Device device;
    const auto& state = fields[0];
    // The number is followed by text, as in "100 (connected)"; from_chars stops at the space and
    // yields 100. The rest of the field is deliberately not checked.
    const auto [end, error] =
        std::from_chars(state.data(), state.data() + state.size(), device.state);
    if (error != std::errc() || end == state.data()) {
        return std::nullopt;
    }
    device.connectionName = present(fields[1]);
    device.connectionUUID = present(fields[2]);
    return device;
}

// One malformed address or length rejects the whole profile, so a caller never takes a partial
// address list for the complete one. A profile without addresses is valid and leaves both lists
// unset.
std::optional<ProfinetIPv4ServiceConfiguration>
ProfinetNetworkManagerHostNetworkBackend::parseConnection(const std::string& output) {
    const auto fields = lines(output);
    if (fields.size() < 3) {
        return std::nullopt;
    }
    ProfinetIPv4ServiceConfiguration configuration;
    const auto method = text::trimmed(fields[0]);
    configuration.configMethod = method == "manual" ? ProfinetIPv4ConfigMethod::manual
                                 : method == "auto" ? ProfinetIPv4ConfigMethod::dhcp
                                                    : ProfinetIPv4ConfigMethod::other;
    // "10.0.0.5/24, 10.0.1.5/16"; the separator differs between versions.
    std::string list = fields[1];
    for (auto& character : list) {
        if (character == ',' || character == '|') {
            character = ' ';
        }
    }
    std::istringstream entries(list);
    for (std::string entry; entries >> entry;) {
        const auto slash = entry.find('/');
        const auto address = ProfinetIPv4Address::fromText(entry.substr(0, slash));
        // An entry without a slash is taken as a single host.
        int length = 32;
        if (slash != std::string::npos) {
            const auto digits = std::string_view(entry).substr(slash + 1);
            const auto [end, error] =
                std::from_chars(digits.data(), digits.data() + digits.size(), length);
            // The whole rest of the entry must be a number from 0 to 32: "24x" stops before its
            // end and is refused, as is "33".
            if (error != std::errc() || end != digits.data() + digits.size() || length < 0 ||
                length > 32) {
                return std::nullopt;
            }
        }
        if (!address) {
            return std::nullopt;
        }
        // Both lists are created together and grow in pairs, so an index names an address and its
        // mask. switchToDHCP relies on this when it takes the front of each.
        if (!configuration.addresses) {
            configuration.addresses.emplace();
            configuration.subnetMasks.emplace();
        }
        configuration.addresses->push_back(address->description());
        configuration.subnetMasks->push_back(ProfinetIPv4Address::mask(length).description());
    }
    configuration.router = present(fields[2]);
    return configuration;
}

// parseDevice reads these three fields by position; change the order in both places.
std::vector<std::string>
ProfinetNetworkManagerHostNetworkBackend::deviceArguments(const std::string& adapterName) {
    return {"-g", "GENERAL.STATE,GENERAL.CONNECTION,GENERAL.CON-UUID", "device", "show",
            adapterName};
}

// parseConnection expects method, addresses and gateway in this order.
std::vector<std::string>
ProfinetNetworkManagerHostNetworkBackend::connectionArguments(const std::string& uuid) {
    return {"-g", "ipv4.method,ipv4.addresses,ipv4.gateway", "connection", "show", "uuid", uuid};
}

std::vector<std::string> ProfinetNetworkManagerHostNetworkBackend::staticArguments(
    const std::string& uuid, const std::vector<ProfinetIPv4AddressConfiguration>& addresses,
    const std::optional<std::string>& router) {
    std::string list;
    for (const auto& address : addresses) {
        list += (list.empty() ? "" : ",") + withPrefix(address);
    }
    // Without a sign, ipv4.addresses replaces the profile's whole list, so aliases that are to
    // stay must be among the addresses passed in. A missing router becomes an empty value, which
    // clears the stored gateway.
    return {"--wait",       nmcliWaitSeconds,   "connection", "modify",         "uuid",
            uuid,           "ipv4.method",      "manual",     "ipv4.addresses", list,
            "ipv4.gateway", router.value_or("")};
}

std::vector<std::string> ProfinetNetworkManagerHostNetworkBackend::dhcpArguments(
    const std::string& uuid, const std::optional<std::string>& mainAddress) {
    std::vector<std::string> arguments{
        "--wait", nmcliWaitSeconds, "connection", "modify",       "uuid",
        uuid,     "ipv4.method",    "auto",       "ipv4.gateway", ""};
    // The lease takes the main address's place; further addresses stay.
    if (mainAddress) {
        // The leading minus removes just this entry from the list instead of replacing the list.
        arguments.insert(arguments.end(), {"-ipv4.addresses", *mainAddress});
    }
    return arguments;
}

std::vector<std::string> ProfinetNetworkManagerHostNetworkBackend::aliasArguments(
    const std::string& uuid, const std::vector<ProfinetIPv4AddressConfiguration>& remove,
    const std::vector<ProfinetIPv4AddressConfiguration>& add) {
    // nmcli applies the property changes of one call in order, to the one profile it stores.
    std::vector<std::string> arguments{"--wait", nmcliWaitSeconds, "connection", "modify", "uuid",
                                       uuid};
    // Removals go before additions, so an address in both lists ends up present.
    for (const auto& alias : remove) {
        arguments.insert(arguments.end(), {"-ipv4.addresses", withPrefix(alias)});
    }
    for (const auto& alias : add) {
        arguments.insert(arguments.end(), {"+ipv4.addresses", withPrefix(alias)});
    }
    return arguments;
}

std::vector<std::string>
ProfinetNetworkManagerHostNetworkBackend::reapplyArguments(const std::string& adapterName) {
    // Unlike the profile commands, this one names the device, since it is the device that takes
    // over the stored profile.
    return {"--wait", nmcliWaitSeconds, "device", "reapply", adapterName};
}

std::optional<std::string>
ProfinetNetworkManagerHostNetworkBackend::uuidOf(const std::string& adapterName) {
    if (const auto found = uuids_.find(adapterName); found != uuids_.end()) {
        return found->second;
    }
    // Called for the entry it leaves in the map. The second lookup tells whether it found a
    // profile; a miss is not remembered, so the next call asks nmcli again.
    findNetworkService(adapterName);
    const auto found = uuids_.find(adapterName);
    return found == uuids_.end() ? std::nullopt : std::optional(found->second);
}

std::optional<std::string>
ProfinetNetworkManagerHostNetworkBackend::findNetworkService(const std::string& adapterName) {
    const auto outcome = nmcli(settings_, deviceArguments(adapterName), true);
    const auto device = outcome.succeeded ? parseDevice(outcome.output) : std::nullopt;
    // A device without an active connection has no profile to change, so it counts as having no
    // service.
    if (!device || !device->connectionUUID) {
        return std::nullopt;
    }
    uuids_[adapterName] = *device->connectionUUID;
    return device->connectionName.value_or(adapterName);
}

// An error means that no profile was found or nmcli failed; a successful result holding nullopt
// means that nmcli answered but its output could not be parsed.
tl::expected<std::optional<ProfinetIPv4ServiceConfiguration>, Error>
ProfinetNetworkManagerHostNetworkBackend::readIPv4Configuration(const std::string& adapterName) {
    const auto uuid = uuidOf(adapterName);
    if (!uuid) {
        return tl::unexpected(Error::networkServiceUnavailable(adapterName));
    }
    const auto outcome = nmcli(settings_, connectionArguments(*uuid), true);
    if (!outcome.succeeded) {
        return tl::unexpected(Error::protocolUnavailable(adapterName));
    }
    return parseConnection(outcome.output);
}

tl::expected<void, Error> ProfinetNetworkManagerHostNetworkBackend::writeStaticIPv4(
    const std::string& adapterName, const std::vector<ProfinetIPv4AddressConfiguration>& addresses,
    const std::optional<std::string>& router) {
    const auto uuid = uuidOf(adapterName);
    if (!uuid) {
        return tl::unexpected(Error::networkServiceUnavailable(adapterName));
    }
    return modifyAndReapply(adapterName, staticArguments(*uuid, addresses, router));
}

tl::expected<void, Error>
ProfinetNetworkManagerHostNetworkBackend::switchToDHCP(const std::string& adapterName) {
    const auto uuid = uuidOf(adapterName);
    if (!uuid) {
        return tl::unexpected(Error::networkServiceUnavailable(adapterName));
    }
    std::optional<std::string> mainAddress;
    if (const auto current = readIPv4Configuration(adapterName);
        current && *current && (*current)->addresses && !(*current)->addresses->empty() &&
        (*current)->configMethod == ProfinetIPv4ConfigMethod::manual) {
        mainAddress =
            withPrefix({(*current)->addresses->front(), (*current)->subnetMasks->front()});
    }
    return modifyAndReapply(adapterName, dhcpArguments(*uuid, mainAddress));
}

tl::expected<void, Error>
ProfinetNetworkManagerHostNetworkBackend::addAlias(const std::string& adapterName,
                                                   const ProfinetIPv4AddressConfiguration& alias) {
    return changeAliases(adapterName, {}, {alias});
}

tl::expected<void, Error> ProfinetNetworkManagerHostNetworkBackend::removeAlias(
    const std::string& adapterName, const ProfinetIPv4AddressConfiguration& alias) {
    return changeAliases(adapterName, {alias}, {});
}

tl::expected<void, Error> ProfinetNetworkManagerHostNetworkBackend::modifyAndReapply(
    const std::string& adapterName, const std::vector<std::string>& modifyArguments) {
    // "modify" stores the profile; "reapply" makes the device use it.
    if (const auto modified = nmcli(settings_, modifyArguments, false); !modified.succeeded) {
        return tl::unexpected(Error::configurationFailed(modified.output));
    }
    // A failure here leaves the new settings stored in the profile though the device has not taken
    // them over; the separate error kind tells callers which step failed.
    if (const auto applied = nmcli(settings_, reapplyArguments(adapterName), false);
        !applied.succeeded) {
        return tl::unexpected(Error::applyFailed(applied.output));
    }
    return {};
}

tl::expected<void, Error> ProfinetNetworkManagerHostNetworkBackend::changeAliases(
    const std::string& adapterName, const std::vector<ProfinetIPv4AddressConfiguration>& remove,
    const std::vector<ProfinetIPv4AddressConfiguration>& add) {
    // With nothing to change, neither nmcli call is made and the adapter need not even have a
    // profile.
    if (remove.empty() && add.empty()) {
        return {};
    }
    const auto uuid = uuidOf(adapterName);
    if (!uuid) {
        return tl::unexpected(Error::networkServiceUnavailable(adapterName));
    }
    // The same store-then-reapply order as modifyAndReapply, but either step reports aliasFailed.
    // A failed modify returns before the reapply.
    for (const auto& arguments :
         {aliasArguments(*uuid, remove, add), reapplyArguments(adapterName)}) {
        if (const auto outcome = nmcli(settings_, arguments, false); !outcome.succeeded) {
            return tl::unexpected(Error::aliasFailed(outcome.output));
        }
    }
    return {};
}

} // namespace profinet
