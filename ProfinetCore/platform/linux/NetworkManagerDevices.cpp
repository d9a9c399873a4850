#include "platform/linux/NetworkManagerDevices.hpp"

#include "platform/linux/ProcessRunner.hpp"
#include "platform/linux/SmallFile.hpp"
#include "text/Text.hpp"

#include <algorithm>

namespace profinet::NetworkManagerDevices {

namespace {

// A state file holds a handful of short keys; a longer one is not NetworkManager's.
constexpr std::size_t longestStateFile = 4096;

// nmcli prints a version mismatch between itself and the daemon as a warning line on the
// pipe it answers on; the answer itself is still good.
bool isWarning(std::string_view line) {
    return line.starts_with("Warning: ");
}

std::vector<std::string_view> answerLines(std::string_view output) {
    std::vector<std::string_view> result;
    while (!output.empty()) {
        const auto end = output.find('\n');
        auto line = output.substr(0, end);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty() && !isWarning(line)) {
            result.push_back(line);
        }
        output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    }
    return result;
}

// The fields of a terse line; nmcli escapes ":" and "\" inside a field with a backslash.
std::vector<std::string> terseFields(std::string_view line) {
    std::vector<std::string> fields(1);
    for (std::size_t index = 0; index < line.size(); ++index) {
        if (line[index] == '\\' && index + 1 < line.size()) {
            fields.back() += line[++index];
        } else if (line[index] == ':') {
            fields.emplace_back();
        } else {
            fields.back() += line[index];
        }
    }
    return fields;
}

bool stateFileExists(const std::filesystem::path& directory, int interfaceIndex) {
    std::error_code error;
    return std::filesystem::is_regular_file(directory / std::to_string(interfaceIndex), error);
}

} // namespace

bool stateFileAllowsManaged(std::string_view stateFile) {
    bool inDeviceGroup = false;
    for (const auto line : answerLines(stateFile)) {
        const auto trimmed = text::trimmed(line);
        if (trimmed.starts_with('[')) {
            inDeviceGroup = trimmed == "[device]";
            continue;
        }
        // A key file allows blanks around "=".
        const auto equals = trimmed.find('=');
        if (inDeviceGroup && equals != std::string::npos &&
            text::trimmed(std::string_view(trimmed).substr(0, equals)) == "managed") {
            return text::trimmed(std::string_view(trimmed).substr(equals + 1)) != "false";
        }
    }
    return true;
}

std::optional<std::map<std::string, std::string, std::less<>>>
parseDeviceTable(std::string_view output) {
    std::map<std::string, std::string, std::less<>> devices;
    for (const auto line : answerLines(output)) {
        const auto fields = terseFields(line);
        if (fields.size() != 3 || fields[0].empty()) {
            return std::nullopt;
        }
        const auto uuid = text::trimmed(fields[2]);
        // An unmanaged device shows no profile; the state is checked as well in case one does.
        if (uuid.empty() || uuid == "--" || fields[1] == "unmanaged") {
            continue;
        }
        devices.emplace(fields[0], uuid);
    }
    return devices;
}

std::optional<bool> parseIPv4MethodIsDHCP(std::string_view output) {
    const auto lines = answerLines(output);
    if (lines.size() != 1) {
        return std::nullopt;
    }
    const auto method = text::trimmed(lines.front());
    if (method == "auto") {
        return true;
    }
    // The methods that run no DHCP client: what the configurator shows as manual or other.
    if (method == "manual" || method == "disabled" || method == "link-local" ||
        method == "shared") {
        return false;
    }
    return std::nullopt;
}

std::vector<std::string> deviceTableArguments() {
    return {"-t", "-f", "DEVICE,STATE,CON-UUID", "device"};
}

std::vector<std::string> ipv4MethodArguments(const std::string& uuid) {
    return {"-g", "ipv4.method", "connection", "show", "uuid", uuid};
}

Runner processRunner(std::filesystem::path program) {
    return [program = std::move(program)](
               const std::vector<std::string>& arguments,
               std::chrono::milliseconds timeLimit) -> std::optional<std::string> {
        process::ProcessOptions options;
        options.timeout = timeLimit;
        const auto outcome = process::run(program.string(), arguments, options);
        if (!outcome || outcome->timedOut || !outcome->succeeded()) {
            return std::nullopt;
        }
        return outcome->output;
    };
}

std::map<std::string, bool, std::less<>> dhcpByIPv4Method(const std::vector<Adapter>& adapters,
                                                          const Query& query) {
    std::map<std::string, bool, std::less<>> methods;
    // NetworkManager writes a state file for every device it has seen since its first start in
    // this boot, and marks those it leaves alone; without one, nmcli would have nothing to say.
    std::vector<const Adapter*> candidates;
    for (const auto& adapter : adapters) {
        if (adapter.interfaceIndex <= 0 ||
            !stateFileExists(query.deviceStateDirectory, adapter.interfaceIndex)) {
            continue;
        }
        const auto stateFile = SmallFile::read(
            query.deviceStateDirectory / std::to_string(adapter.interfaceIndex), longestStateFile);
        if (stateFile && !stateFileAllowsManaged(*stateFile)) {
            continue;
        }
        candidates.push_back(&adapter);
    }
    if (candidates.empty()) {
        return methods;
    }
    const auto runner = query.nmcli ? query.nmcli : processRunner();
    const auto deadline = std::chrono::steady_clock::now() + query.timeLimit;
    const auto remaining = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
    };
    const auto table = runner(deviceTableArguments(), query.timeLimit);
    const auto devices = table ? parseDeviceTable(*table) : std::nullopt;
    if (!devices) {
        return methods;
    }
    // Adapters of one profile (none in practice, but nmcli allows it) are asked about once.
    std::map<std::string, std::optional<bool>, std::less<>> methodOfProfile;
    for (const auto* adapter : candidates) {
        const auto device = devices->find(adapter->name);
        if (device == devices->end()) {
            continue;
        }
        auto known = methodOfProfile.find(device->second);
        if (known == methodOfProfile.end()) {
            const auto left = remaining();
            if (left <= std::chrono::milliseconds::zero()) {
                break;
            }
            const auto answer = runner(ipv4MethodArguments(device->second), left);
            known =
                methodOfProfile
                    .emplace(device->second, answer ? parseIPv4MethodIsDHCP(*answer) : std::nullopt)
                    .first;
        }
        if (known->second) {
            methods.emplace(adapter->name, *known->second);
        }
    }
    return methods;
}

} // namespace profinet::NetworkManagerDevices
