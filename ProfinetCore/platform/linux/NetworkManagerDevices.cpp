#include "platform/linux/NetworkManagerDevices.hpp"

#include "platform/linux/ProcessRunner.hpp"
#include "platform/linux/SmallFile.hpp"
#include "text/Text.hpp"

#include <algorithm>
#include <future>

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

bool stateFileExists(const std::filesystem::path& directory, int interfaceIndex) {
    std::error_code error;
    return std::filesystem::is_regular_file(directory / std::to_string(interfaceIndex), error);
}

// The value of a key of the [device] group; a key file allows blanks around "=".
std::optional<std::string> deviceGroupValue(std::string_view stateFile, std::string_view key) {
    bool inDeviceGroup = false;
    for (const auto line : answerLines(stateFile)) {
        const auto trimmed = text::trimmed(line);
        if (trimmed.starts_with('[')) {
            inDeviceGroup = trimmed == "[device]";
            continue;
        }
        const auto equals = trimmed.find('=');
        if (inDeviceGroup && equals != std::string::npos &&
            text::trimmed(std::string_view(trimmed).substr(0, equals)) == key) {
            return text::trimmed(std::string_view(trimmed).substr(equals + 1));
        }
    }
    return std::nullopt;
}

std::vector<std::string> splitDevices(std::string_view devices) {
    std::vector<std::string> names;
    while (!devices.empty()) {
        const auto comma = devices.find(',');
        names.push_back(text::trimmed(devices.substr(0, comma)));
        devices = comma == std::string_view::npos ? std::string_view() : devices.substr(comma + 1);
    }
    return names;
}

} // namespace

std::optional<std::string> profileOfStateFile(std::string_view stateFile) {
    if (deviceGroupValue(stateFile, "managed") == "false") {
        return std::nullopt;
    }
    const auto uuid = deviceGroupValue(stateFile, "connection-uuid");
    if (!uuid || uuid->empty()) {
        return std::nullopt;
    }
    return uuid;
}

std::optional<bool> parseIPv4MethodIsDHCP(std::string_view output, std::string_view adapterName) {
    const auto lines = answerLines(output);
    // An inactive profile answers nothing; one the caller may not read shows its devices only.
    if (lines.size() != 2) {
        return std::nullopt;
    }
    const auto devices = splitDevices(lines[1]);
    if (std::find(devices.begin(), devices.end(), adapterName) == devices.end()) {
        return std::nullopt;
    }
    const auto method = text::trimmed(lines[0]);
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

std::vector<std::string> ipv4MethodArguments(const std::string& uuid) {
    // nmcli prints a profile's settings before what its activation shows, whatever the order
    // of the fields asked for.
    return {"-g", "ipv4.method,GENERAL.DEVICES", "connection", "show", "--active", "uuid", uuid};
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

std::vector<ManagedAdapter> managedAdapters(const std::vector<Adapter>& adapters,
                                            const std::filesystem::path& deviceStateDirectory) {
    // NetworkManager writes a state file for every device it has seen since its first start in
    // this boot, naming the profile it runs there; without one, nmcli would have nothing to say.
    std::vector<ManagedAdapter> managed;
    for (const auto& adapter : adapters) {
        if (adapter.interfaceIndex <= 0 ||
            !stateFileExists(deviceStateDirectory, adapter.interfaceIndex)) {
            continue;
        }
        const auto stateFile = SmallFile::read(
            deviceStateDirectory / std::to_string(adapter.interfaceIndex), longestStateFile);
        if (auto uuid = stateFile ? profileOfStateFile(*stateFile) : std::nullopt) {
            managed.push_back({adapter.name, std::move(*uuid)});
        }
    }
    return managed;
}

std::map<std::string, bool, std::less<>>
dhcpByIPv4Method(const std::vector<ManagedAdapter>& adapters, const Query& query) {
    std::map<std::string, bool, std::less<>> methods;
    // Adapters of one profile (nmcli allows it) are asked about once.
    std::map<std::string, std::optional<std::string>, std::less<>> answers;
    for (const auto& adapter : adapters) {
        if (answers.size() < mostProfilesAsked || answers.contains(adapter.profileUUID)) {
            answers.emplace(adapter.profileUUID, std::nullopt);
        }
    }
    if (answers.empty()) {
        return methods;
    }
    const auto runner = query.nmcli ? query.nmcli : processRunner();
    // One run takes most of its time starting nmcli and waiting for NetworkManager, so the runs
    // go side by side, each within the whole limit; one profile is asked on the caller's thread.
    if (answers.size() == 1) {
        auto& [uuid, answer] = *answers.begin();
        answer = runner(ipv4MethodArguments(uuid), query.timeLimit);
    } else {
        std::vector<std::future<std::optional<std::string>>> runs;
        for (const auto& entry : answers) {
            runs.push_back(std::async(std::launch::async, runner,
                                      ipv4MethodArguments(entry.first), query.timeLimit));
        }
        auto run = runs.begin();
        for (auto& entry : answers) {
            entry.second = (run++)->get();
        }
    }
    for (const auto& adapter : adapters) {
        const auto answer = answers.find(adapter.profileUUID);
        if (answer == answers.end() || !answer->second) {
            continue;
        }
        if (const auto isDHCP = parseIPv4MethodIsDHCP(*answer->second, adapter.name)) {
            methods.emplace(adapter.name, *isDHCP);
        }
    }
    return methods;
}

std::map<std::string, bool, std::less<>> dhcpByIPv4Method(const std::vector<Adapter>& adapters,
                                                          const Query& query) {
    return dhcpByIPv4Method(managedAdapters(adapters, query.deviceStateDirectory), query);
}

} // namespace profinet::NetworkManagerDevices
