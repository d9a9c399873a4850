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
// ipv4.method "auto", lease or none. NetworkManager keeps a runtime state file per interface
// index that names the profile it runs on the device; the method is asked of nmcli
// (NetworkManager's public client, readable without root) in one run per profile, whose answer
// names the devices the profile is active on as well. A look-up where NetworkManager never ran
// costs one failing stat per adapter and starts no process.
namespace profinet::NetworkManagerDevices {

/// One adapter to ask about: its name and kernel interface index.
struct Adapter {
    std::string name;
    int interfaceIndex = 0;
};

/// An adapter whose state file names the profile NetworkManager runs on it.
struct ManagedAdapter {
    std::string name;
    std::string profileUUID;
    bool operator==(const ManagedAdapter&) const = default;
};

/// Runs nmcli with the arguments within the time limit; its standard output when it exits with
/// status 0, nothing when it cannot be started, fails or times out. Called from several threads
/// at once when several profiles are asked about.
using Runner = std::function<std::optional<std::string>(const std::vector<std::string>& arguments,
                                                        std::chrono::milliseconds timeLimit)>;

struct Query {
    /// NetworkManager keeps a file per interface index here from its first start in a boot.
    std::filesystem::path deviceStateDirectory = "/run/NetworkManager/devices";
    /// nmcli through the process runner; tests put a fake in its place.
    Runner nmcli;
    /// Every nmcli run ends within this of the query's start; the runs go side by side. Starting
    /// a process alone takes 50-80 ms on a loaded host, and nmcli then waits for NetworkManager,
    /// some tens of milliseconds and more on a busy host; on two loaded cores a run that takes
    /// 100 ms once started was seen to end after 470 ms. A look-up asks while it reads the
    /// addresses, so where NetworkManager manages the adapter it ends by the later of this and
    /// its own window; device commands skip the method and never wait for it.
    std::chrono::milliseconds timeLimit{1000};
};

/// At most this many profiles are asked about at once, so that a listing starts a bounded
/// number of processes; the adapters of further profiles keep the flag the addresses give.
inline constexpr std::size_t mostProfilesAsked = 16;

/// The adapters whose state file names a profile, in the order given: one stat and one small
/// read per adapter, no process.
std::vector<ManagedAdapter> managedAdapters(const std::vector<Adapter>& adapters,
                                            const std::filesystem::path& deviceStateDirectory);

/// For each managed adapter whose profile nmcli says is active on it: true when the profile's
/// IPv4 method is "auto", false for any other method it names (manual, disabled, link-local,
/// shared). The others, and every adapter when nmcli fails or runs out of time, are left out,
/// so that their flag stays as the other sources make it.
std::map<std::string, bool, std::less<>>
dhcpByIPv4Method(const std::vector<ManagedAdapter>& adapters, const Query& query = {});

/// Both steps: the state files of `query`, then nmcli.
std::map<std::string, bool, std::less<>> dhcpByIPv4Method(const std::vector<Adapter>& adapters,
                                                          const Query& query = {});

/// The profile NetworkManager's state file of an adapter names ("connection-uuid" in its
/// [device] group); nothing when it names none or says "managed=false".
std::optional<std::string> profileOfStateFile(std::string_view stateFile);

/// The answer of `ipv4MethodArguments` for one adapter: its first line is the profile's IPv4
/// method, its second the devices the profile is active on, joined by ",". True for "auto",
/// false for the other methods; nothing for any other text, or when the adapter is not among
/// the devices (then the state file is not of this adapter, or no longer true).
std::optional<bool> parseIPv4MethodIsDHCP(std::string_view output, std::string_view adapterName);

/// The argument vector of the one nmcli run per profile, exposed for tests: the profile is
/// named by its UUID, and only an active profile answers.
std::vector<std::string> ipv4MethodArguments(const std::string& uuid);

/// nmcli through the process runner, with a fixed path and environment.
Runner processRunner(std::filesystem::path program = "/usr/bin/nmcli");

} // namespace profinet::NetworkManagerDevices
