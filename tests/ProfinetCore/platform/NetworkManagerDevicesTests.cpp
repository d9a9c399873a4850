/*
 * Exercises the lookup that tells for an adapter whether its IPv4 address comes from DHCP, first
 * the parsing alone, then the whole path. The adapter's index selects a state file, the file
 * yields a profile UUID, the UUID goes into an nmcli argument vector, and the printed answer
 * becomes true, false or nothing. The tests with a fake nmcli put a lambda into Query::nmcli to
 * inspect the calls, while the last two put processRunner there and start small shell scripts. In
 * the resulting map an undecided adapter is absent, not false.
 */
#include "platform/linux/NetworkManagerDevices.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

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
        // A killed run may have left files under a reused process id, and a stale state file would
        // answer for an adapter that should have none.
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~StateDirectory() { std::filesystem::remove_all(path); }
    StateDirectory(const StateDirectory&) = delete;
    StateDirectory& operator=(const StateDirectory&) = delete;

    // The file is named by the interface index alone, so index 3 becomes the file "3". The
    // temporary stream closes at the end of the statement, so the text is complete before a query
    // reads it.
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

// The method of the profile, then the devices it is active on.
std::string answer(const std::string& method, const std::string& devices = "eth1") {
    return method + "\n" + devices + "\n";
}

TEST(NetworkManagerDevices, ArgumentVector) {
    // The order of the two fields fixes the order of the answer's lines, method first and devices
    // second. The UUID comes last, where the listing test picks it up with back().
    EXPECT_EQ(ipv4MethodArguments(uuidOfHall),
              (std::vector<std::string>{"-g", "ipv4.method,GENERAL.DEVICES", "connection", "show",
                                        "--active", "uuid", uuidOfHall}));
}

// The result has three states: true for auto, false for another method nmcli knows, and nullopt
// when the output does not show a method active on eth1.
TEST(NetworkManagerDevices, ReadsIPv4Method) {
    struct Case {
        std::string output;
        std::optional<bool> expected;
    };
    // A line before the answer is tolerated, as the warning case shows, while a line after it
    // voids the answer. Device names are compared whole, with or without a blank after the comma:
    // eth10 does not count as eth1.
    const Case cases[] = {
        {answer("auto"), true},
        {"auto\neth1", true},
        {answer("manual"), false},
        {answer("disabled"), false},
        {answer("link-local"), false},
        {answer("shared"), false},
        {answer("auto", "eth0,eth1"), true},
        {answer("auto", "eth0, eth1"), true},
        {"Warning: nmcli (1.42.4) and NetworkManager (1.46.0) versions don't match.\n" +
             answer("auto"),
         true},
        // Active on another device only: the state file is not of this adapter.
        {answer("auto", "eth10"), std::nullopt},
        {answer("auto", "eth0"), std::nullopt},
        // Inactive: nmcli shows nothing of it.
        {"", std::nullopt},
        {"\n", std::nullopt},
        {"auto\n", std::nullopt},
        // A profile the caller may not read shows its activation only.
        {"eth1\n", std::nullopt},
        {"Error: uuid - no such connection profile.\n", std::nullopt},
        {answer("--"), std::nullopt},
        {"auto\neth1\nmanual\n", std::nullopt},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(parseIPv4MethodIsDHCP(testCase.output, "eth1"), testCase.expected)
            << testCase.output;
    }
}

TEST(NetworkManagerDevices, ReadsStateFile) {
    EXPECT_EQ(profileOfStateFile(stateFile(true, uuidOfHall)), uuidOfHall);
    EXPECT_EQ(profileOfStateFile(stateFile(false, uuidOfHall)), std::nullopt);
    EXPECT_EQ(profileOfStateFile(stateFile(true)), std::nullopt);
    EXPECT_EQ(profileOfStateFile(std::string("[device]\nmanaged = false\nconnection-uuid=") +
                                 uuidOfHall + "\n"),
              std::nullopt);
    // A missing managed key does not rule the device out, and the last line needs no newline.
    EXPECT_EQ(profileOfStateFile(std::string("[device]\nconnection-uuid = ") + uuidOfHall),
              uuidOfHall);
    // The key counts only inside the [device] section, which is present here but empty.
    EXPECT_EQ(profileOfStateFile(std::string("[other]\nconnection-uuid=") + uuidOfHall +
                                 "\n[device]\n"),
              std::nullopt);
    EXPECT_EQ(profileOfStateFile("[device]\nconnection-uuid=\n"), std::nullopt);
    EXPECT_EQ(profileOfStateFile(""), std::nullopt);
}

// The whole question against a fake nmcli: which adapters read as DHCP, and which nmcli calls
// it takes to tell.
TEST(NetworkManagerDevices, AsksNmcliOnlyForAdaptersItMayManage) {
    struct Case {
        const char* name;
        std::optional<std::string> stateFileText; // none: NetworkManager never saw the adapter
        std::optional<std::string> output;        // none: nmcli fails
        Methods expected;
        // Zero where the state file already settles the matter, so that no process is started for
        // such an adapter; one where only nmcli can tell.
        int expectedCalls;
    };
    const Case cases[] = {
        {"auto", stateFile(true, uuidOfHall), answer("auto"), {{"eth1", true}}, 1},
        {"manual", stateFile(true, uuidOfHall), answer("manual"), {{"eth1", false}}, 1},
        {"disabled", stateFile(true, uuidOfHall), answer("disabled"), {{"eth1", false}}, 1},
        {"link-local", stateFile(true, uuidOfHall), answer("link-local"), {{"eth1", false}}, 1},
        {"no state file", std::nullopt, answer("auto"), {}, 0},
        {"unmanaged by state file", stateFile(false, uuidOfHall), answer("auto"), {}, 0},
        {"managed without profile", stateFile(true), answer("auto"), {}, 0},
        {"profile inactive", stateFile(true, uuidOfHall), "", {}, 1},
        {"profile on another device", stateFile(true, uuidOfHall), answer("auto", "eth7"), {}, 1},
        {"nmcli fails", stateFile(true, uuidOfHall), std::nullopt, {}, 1},
        {"profile answers nonsense", stateFile(true, uuidOfHall), answer("--"), {}, 1},
    };
    for (const auto& testCase : cases) {
        // A fresh directory for each case: a file 3 left by the case before would spoil the one
        // without a state file.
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
            EXPECT_EQ(timeLimit, query.timeLimit);
            EXPECT_EQ(arguments, ipv4MethodArguments(uuidOfHall)) << testCase.name;
            return testCase.output;
        };
        EXPECT_EQ(dhcpByIPv4Method(std::vector<Adapter>{{"eth1", 3}}, query), testCase.expected)
            << testCase.name;
        EXPECT_EQ(calls, testCase.expectedCalls) << testCase.name;
    }
}

// One run per profile for a whole listing, side by side, and at most a bounded number of them.
TEST(NetworkManagerDevices, ListingAsksOncePerProfile) {
    // Index 9 gets no file, 4 is unmanaged, and 3 and 5 share the office profile, so five adapters
    // come down to two nmcli runs.
    const StateDirectory states("qm-nmstate-list");
    states.write(2, stateFile(true, uuidOfHall));
    states.write(3, stateFile(true, uuidOfOffice));
    states.write(4, stateFile(false, uuidOfOffice));
    states.write(5, stateFile(true, uuidOfOffice));
    std::mutex mutex;
    // A multiset keeps repeated calls, so a second run for the same profile would show, and the
    // order in which the runs arrive does not matter.
    std::multiset<std::vector<std::string>> calls;
    Query query;
    query.deviceStateDirectory = states.path;
    query.nmcli = [&](const std::vector<std::string>& arguments,
                      std::chrono::milliseconds) -> std::optional<std::string> {
        const std::scoped_lock lock(mutex);
        calls.insert(arguments);
        return arguments.back() == uuidOfHall ? answer("auto", "eth0")
                                              : answer("manual", "eth1,eth2");
    };
    EXPECT_EQ(dhcpByIPv4Method(std::vector<Adapter>{{"eth0", 2}, {"eth1", 3}, {"veth0", 4},
                                                    {"eth2", 5}, {"eth9", 9}},
                               query),
              (Methods{{"eth0", true}, {"eth1", false}, {"eth2", false}}));
    EXPECT_EQ(calls, (std::multiset<std::vector<std::string>>{ipv4MethodArguments(uuidOfHall),
                                                              ipv4MethodArguments(uuidOfOffice)}));

    std::vector<ManagedAdapter> many;
    // Four profiles above the bound, each with one adapter, so that adapters answered and runs
    // made must both stop at the bound.
    for (std::size_t number = 0; number < mostProfilesAsked + 4; ++number) {
        many.push_back({"eth" + std::to_string(number), "profile-" + std::to_string(number)});
    }
    calls.clear();
    query.nmcli = [&](const std::vector<std::string>& arguments,
                      std::chrono::milliseconds) -> std::optional<std::string> {
        const std::scoped_lock lock(mutex);
        calls.insert(arguments);
        // Turns profile-7 back into eth7, so that each answer fits the adapter it is for.
        return answer("auto", "eth" + arguments.back().substr(std::string("profile-").size()));
    };
    EXPECT_EQ(dhcpByIPv4Method(many, query).size(), mostProfilesAsked);
    EXPECT_EQ(calls.size(), mostProfilesAsked);
}

// The process runner: a missing nmcli, one that fails and one that does not answer in time all
// leave the adapter out, the last within the time limit.
TEST(NetworkManagerDevices, RunnerFailuresLeaveTheAdapterOut) {
    const StateDirectory states("qm-nmstate-run");
    states.write(3, stateFile(true, uuidOfHall));
    // Linux refuses to execute a file that is open for writing, so the stream must be closed
    // before the script starts; being a temporary, it closes at the end of its statement.
    const auto script = [&](const std::string& name, const std::string& body) {
        const auto path = states.path / name;
        std::ofstream(path) << "#!/bin/sh\n" << body;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    };
    Query query;
    query.deviceStateDirectory = states.path;
    // Short, so that the hanging script is cut off early. A slow start on a busy machine can only
    // leave the adapter out as well, which the three failing cases expect anyway.
    query.timeLimit = 100ms;

    query.nmcli = processRunner(states.path / "missing-nmcli");
    EXPECT_TRUE(dhcpByIPv4Method(std::vector<Adapter>{{"eth1", 3}}, query).empty());

    query.nmcli = processRunner(
        script("failing-nmcli", "echo 'Error: NetworkManager is not running.' >&2\nexit 8\n"));
    EXPECT_TRUE(dhcpByIPv4Method(std::vector<Adapter>{{"eth1", 3}}, query).empty());

    query.nmcli = processRunner(script("slow-nmcli", "exec sleep 5\n"));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(dhcpByIPv4Method(std::vector<Adapter>{{"eth1", 3}}, query).empty());
    // Two seconds lie well above the 100 ms limit and below the five of the script, so a runner
    // that waited for the script to end would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);

    // A stand-in that answers, given time enough on a busy machine.
    query.timeLimit = 5s;
    // The doubled backslashes leave \n in the script, and the shell's printf turns them into line
    // ends: auto, then eth1.
    query.nmcli = processRunner(script("answering-nmcli", "printf 'auto\\neth1\\n'\n"));
    EXPECT_EQ(dhcpByIPv4Method(std::vector<Adapter>{{"eth1", 3}}, query),
              (Methods{{"eth1", true}}));
}

// A stand-in that takes 100 ms to answer, as nmcli may on a host with many profiles, started
// as a process like nmcli: within the default limit it still tells DHCP, also on a loaded host.
TEST(NetworkManagerDevices, SlowNmcliStillAnswersWithinTheLimit) {
    const StateDirectory states("qm-nmstate-slow");
    states.write(3, stateFile(true, uuidOfHall));
    const auto path = states.path / "slow-nmcli";
    std::ofstream(path) << "#!/bin/sh\nsleep 0.1\nprintf 'auto\\neth1\\n'\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    // timeLimit keeps its default here, which has to leave room for starting the shell on top of
    // the 100 ms.
    Query query;
    query.deviceStateDirectory = states.path;
    query.nmcli = processRunner(path);
    EXPECT_EQ(dhcpByIPv4Method(std::vector<Adapter>{{"eth1", 3}}, query),
              (Methods{{"eth1", true}}));
}

} // namespace
} // namespace profinet::NetworkManagerDevices
