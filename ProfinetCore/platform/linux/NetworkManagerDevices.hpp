#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which adapters NetworkManager runs in DHCP mode: those whose active connection profile has
// ipv4.method "auto", lease or none. Asked of nmcli (NetworkManager's public client, readable
// without root) only for adapters NetworkManager keeps a runtime state file for, so that a
// look-up where it never ran costs one failing stat per adapter and starts no process.
namespace profinet::NetworkManagerDevices {

/// One adapter to ask about: its name and kernel interface index.
struct Adapter {
    std::string name;
    int interfaceIndex = 0;
};

/// Runs nmcli with the arguments within the time limit; its standard output when it exits with
/// status 0, nothing when it cannot be started, fails or times out.
using Runner = std::function<std::optional<std::string>(const std::vector<std::string>& arguments,
                                                        std::chrono::milliseconds timeLimit)>;

struct Query {
    /// NetworkManager keeps a file per interface index here from its first start in a boot.
    std::filesystem::path deviceStateDirectory = "/run/NetworkManager/devices";
    /// nmcli through the process runner; tests put a fake in its place.
    Runner nmcli;
    /// All nmcli calls of one look-up or listing together end within this: a device command
    /// waits for the look-up, and nmcli answers in a few tens of milliseconds when it answers.
    std::chrono::milliseconds timeLimit{150};
};

/// For each adapter NetworkManager manages with an active profile: true when the profile's
/// IPv4 method is "auto", false for any other method it names (manual, disabled, link-local,
/// shared). Adapters it does not manage, and every adapter when nmcli fails or runs out of
/// time, are left out, so that their flag stays as the other sources make it.
std::map<std::string, bool, std::less<>> dhcpByIPv4Method(const std::vector<Adapter>& adapters,
                                                          const Query& query = {});

/// Whether NetworkManager's state file of an adapter allows that it manages it: only a file
/// that says "managed=false" in its [device] group rules that out.
bool stateFileAllowsManaged(std::string_view stateFile);

/// The devices of `nmcli -t -f DEVICE,STATE,CON-UUID device`: the active profile's UUID of
/// every device NetworkManager manages that has one. Nothing when the text is not that table.
std::optional<std::map<std::string, std::string, std::less<>>>
parseDeviceTable(std::string_view output);

/// The IPv4 method of `nmcli -g ipv4.method connection show uuid <uuid>`: true for "auto",
/// false for the other methods, nothing for any other text.
std::optional<bool> parseIPv4MethodIsDHCP(std::string_view output);

/// The argument vectors, exposed for tests. A profile is named by its UUID only.
std::vector<std::string> deviceTableArguments();
std::vector<std::string> ipv4MethodArguments(const std::string& uuid);

/// nmcli through the process runner, with a fixed path and environment.
Runner processRunner(std::filesystem::path program = "/usr/bin/nmcli");

} // namespace profinet::NetworkManagerDevices
