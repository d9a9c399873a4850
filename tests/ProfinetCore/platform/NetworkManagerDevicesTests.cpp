#include "platform/linux/NetworkManagerDevices.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace profinet::NetworkManagerDevices {
namespace {

using namespace std::chrono_literals;
using Methods = std::map<std::string, bool, std::less<>>;

constexpr const char* uuidOfHall = "5b1f7a2c-8d3e-4f60-9a71-0c2d3e4f5a6b";
constexpr const char* uuidOfOffice = "0e9d8c7b-6a5f-4e3d-8c2b-1a0f9e8d7c6b";

// A state directory as NetworkManager keeps it, removed with the test.
class StateDirectory {
public:
    explicit StateDirectory(const std::string& name)
        : path(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~StateDirectory() { std::filesystem::remove_all(path); }
    StateDirectory(const StateDirectory&) = delete;
    StateDirectory& operator=(const StateDirectory&) = delete;

    void write(int interfaceIndex, const std::string& text) const {
        std::ofstream(path / std::to_string(interfaceIndex)) << text;
    }

    std::filesystem::path path;
};

std::string stateFile(bool managed, const char* uuid = nullptr) {
    std::string text = "# NetworkManager runtime state of the device\n[device]\nmanaged=";
    text += managed ? "true\n" : "false\n";
    if (uuid) {
        text += std::string("connection-uuid=") + uuid + "\n";
    }
    return text;
}

TEST(NetworkManagerDevices, ArgumentVectors) {
    EXPECT_EQ(deviceTableArguments(),
              (std::vector<std::string>{"-t", "-f", "DEVICE,STATE,CON-UUID", "device"}));
    EXPECT_EQ(
        ipv4MethodArguments(uuidOfHall),
        (std::vector<std::string>{"-g", "ipv4.method", "connection", "show", "uuid", uuidOfHall}));
}

// The device table as nmcli -t prints it: an unmanaged device and one without a profile show
// no UUID.
TEST(NetworkManagerDevices, ReadsDeviceTable) {
    const auto table =
        parseDeviceTable(std::string("enp3s0:connected:") + uuidOfHall + "\n" +
                         "wlp2s0:connecting (getting IP configuration):" + uuidOfOffice + "\n" +
                         "enx00e04c680001:unavailable:\n"
                         "veth1a2b:unmanaged:\n"
                         "lo:connected (externally):lo\n");
    ASSERT_TRUE(table);
    EXPECT_EQ(*table, (std::map<std::string, std::string, std::less<>>{
                          {"enp3s0", uuidOfHall}, {"wlp2s0", uuidOfOffice}, {"lo", "lo"}}));

    const auto withWarning = parseDeviceTable(
        std::string("Warning: nmcli (1.42.4) and NetworkManager (1.46.0) versions don't match. "
                    "Restarting NetworkManager is advised.\n") +
        "enp3s0:connected:" + uuidOfHall + "\n");
    ASSERT_TRUE(withWarning);
    EXPECT_EQ(withWarning->size(), 1u);

    EXPECT_EQ(parseDeviceTable(""), (std::map<std::string, std::string, std::less<>>{}));
    EXPECT_EQ(parseDeviceTable("Error: NetworkManager is not running.\n"), std::nullopt);
    EXPECT_EQ(parseDeviceTable("enp3s0 connected Halle\n"), std::nullopt);
}

TEST(NetworkManagerDevices, ReadsIPv4Method) {
    struct Case {
        const char* output;
        std::optional<bool> expected;
    };
    const Case cases[] = {
        {"auto\n", true},
        {"auto", true},
        {"manual\n", false},
        {"disabled\n", false},
        {"link-local\n", false},
        {"shared\n", false},
        {"Warning: nmcli (1.42.4) and NetworkManager (1.46.0) versions don't match.\nauto\n", true},
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"Error: unknown connection 'x'.\n", std::nullopt},
        {"auto\nmanual\n", std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(parseIPv4MethodIsDHCP(testCase.output), testCase.expected) << testCase.output;
    }
}

TEST(NetworkManagerDevices, ReadsStateFile) {
    EXPECT_TRUE(stateFileAllowsManaged(stateFile(true, uuidOfHall)));
    EXPECT_FALSE(stateFileAllowsManaged(stateFile(false)));
    EXPECT_FALSE(stateFileAllowsManaged("[device]\nmanaged = false\n"));
    EXPECT_TRUE(stateFileAllowsManaged("[device]\nnm-owned=false\n"));
    EXPECT_TRUE(stateFileAllowsManaged("[other]\nmanaged=false\n[device]\n"));
    EXPECT_TRUE(stateFileAllowsManaged(""));
}

// The whole question against a fake nmcli: which adapters read as DHCP, and which nmcli calls
// it takes to tell.
TEST(NetworkManagerDevices, AsksNmcliOnlyForAdaptersItMayManage) {
    struct Case {
        const char* name;
        std::optional<std::string> stateFileText; // none: NetworkManager never saw the adapter
        std::optional<std::string> table;         // none: nmcli fails
        std::optional<std::string> method;        // none: nmcli fails
        Methods expected;
        int expectedCalls;
    };
    const std::string connected = std::string("eth1:connected:") + uuidOfHall + "\n";
    const Case cases[] = {
        {"auto", stateFile(true, uuidOfHall), connected, "auto\n", {{"eth1", true}}, 2},
        {"manual", stateFile(true, uuidOfHall), connected, "manual\n", {{"eth1", false}}, 2},
        {"disabled", stateFile(true, uuidOfHall), connected, "disabled\n", {{"eth1", false}}, 2},
        {"link-local",
         stateFile(true, uuidOfHall),
         connected,
         "link-local\n",
         {{"eth1", false}},
         2},
        {"no state file", std::nullopt, connected, "auto\n", {}, 0},
        {"unmanaged by state file", stateFile(false), connected, "auto\n", {}, 0},
        {"unmanaged in the table", stateFile(true), "eth1:unmanaged:\n", "auto\n", {}, 1},
        {"managed without profile", stateFile(true), "eth1:disconnected:\n", "auto\n", {}, 1},
        {"device table fails", stateFile(true, uuidOfHall), std::nullopt, "auto\n", {}, 1},
        {"profile fails", stateFile(true, uuidOfHall), connected, std::nullopt, {}, 2},
        {"profile answers nonsense", stateFile(true, uuidOfHall), connected, "--\n", {}, 2},
    };
    for (const auto& testCase : cases) {
        const StateDirectory states("qm-nmstate");
        if (testCase.stateFileText) {
            states.write(3, *testCase.stateFileText);
        }
        int calls = 0;
        Query query;
        query.deviceStateDirectory = states.path;
        query.nmcli = [&](const std::vector<std::string>& arguments,
                          std::chrono::milliseconds timeLimit) -> std::optional<std::string> {
            ++calls;
            EXPECT_GT(timeLimit, 0ms);
            EXPECT_LE(timeLimit, query.timeLimit);
            if (arguments == deviceTableArguments()) {
                return testCase.table;
            }
            EXPECT_EQ(arguments, ipv4MethodArguments(uuidOfHall)) << testCase.name;
            return testCase.method;
        };
        EXPECT_EQ(dhcpByIPv4Method({{"eth1", 3}}, query), testCase.expected) << testCase.name;
        EXPECT_EQ(calls, testCase.expectedCalls) << testCase.name;
    }
}

// One device table for a whole listing, one profile question per profile.
TEST(NetworkManagerDevices, ListingAsksOnceForAllAdapters) {
    const StateDirectory states("qm-nmstate-list");
    states.write(2, stateFile(true, uuidOfHall));
    states.write(3, stateFile(true, uuidOfOffice));
    states.write(4, stateFile(false));
    std::vector<std::vector<std::string>> calls;
    Query query;
    query.deviceStateDirectory = states.path;
    query.nmcli = [&](const std::vector<std::string>& arguments,
                      std::chrono::milliseconds) -> std::optional<std::string> {
        calls.push_back(arguments);
        if (arguments == deviceTableArguments()) {
            return std::string("eth0:connected:") + uuidOfHall +
                   "\neth1:connected:" + uuidOfOffice + "\n";
        }
        return arguments.back() == uuidOfHall ? "auto\n" : "manual\n";
    };
    EXPECT_EQ(dhcpByIPv4Method({{"eth0", 2}, {"eth1", 3}, {"veth0", 4}, {"eth9", 9}}, query),
              (Methods{{"eth0", true}, {"eth1", false}}));
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{deviceTableArguments(),
                                                            ipv4MethodArguments(uuidOfHall),
                                                            ipv4MethodArguments(uuidOfOffice)}));
}

// The process runner: a missing nmcli, one that fails and one that does not answer in time all
// leave the adapter out, the last within the time limit.
TEST(NetworkManagerDevices, RunnerFailuresLeaveTheAdapterOut) {
    const StateDirectory states("qm-nmstate-run");
    states.write(3, stateFile(true, uuidOfHall));
    const auto script = [&](const std::string& name, const std::string& body) {
        const auto path = states.path / name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    };
    Query query;
    query.deviceStateDirectory = states.path;
    query.timeLimit = 100ms;

    query.nmcli = processRunner(states.path / "missing-nmcli");
    EXPECT_TRUE(dhcpByIPv4Method({{"eth1", 3}}, query).empty());

    query.nmcli = processRunner(
        script("failing-nmcli", "echo 'Error: NetworkManager is not running.' >&2\nexit 8\n"));
    EXPECT_TRUE(dhcpByIPv4Method({{"eth1", 3}}, query).empty());

    query.nmcli = processRunner(script("slow-nmcli", "exec sleep 5\n"));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(dhcpByIPv4Method({{"eth1", 3}}, query).empty());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);

    // A stand-in that answers, given time enough on a busy machine.
    query.timeLimit = 5s;
    query.nmcli = processRunner(script(
        "answering-nmcli", std::string("case \"$*\" in\n") + "  *device) echo 'eth1:connected:" +
                               uuidOfHall + "' ;;\n" + "  *) echo auto ;;\nesac\n"));
    EXPECT_EQ(dhcpByIPv4Method({{"eth1", 3}}, query), (Methods{{"eth1", true}}));
}

} // namespace
} // namespace profinet::NetworkManagerDevices
