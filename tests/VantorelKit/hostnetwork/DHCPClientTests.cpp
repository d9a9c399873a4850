/*
 * Checks how the DHCP client is launched and how its script reads the variables it is given,
 * without starting dhclient or changing an adapter. The launch tests compare argument lists, and a
 * small model of systemd's unquoting turns one argument back into the command that would run. The
 * script tests keep variables in a map, wrap it as a lookup function and compare the parsed lease
 * or the resulting plan with an expected value.
 */
#include "hostnetwork/ProfinetDHCPClient.hpp"
#include "hostnetwork/ProfinetDHCPClientScript.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace profinet {
namespace {

namespace script = ProfinetDHCPClientScript;
using Variables = std::map<std::string, std::string, std::less<>>;

// The lookup holds a reference to the map, so the map must outlive it. An absent name gives
// nullopt, which stays distinct from a variable set to an empty text.
script::Variables from(const Variables& variables) {
    return [&variables](std::string_view name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional(found->second);
    };
}

constexpr uint32_t address(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return uint32_t{a} << 24 | uint32_t{b} << 16 | uint32_t{c} << 8 | d;
}

// The pid and lease files carry the adapter's name, so clients on two adapters do not share them.
// The transient unit runs dhclient with the same options plus -d, which keeps it in the foreground
// as the unit's process.
TEST(DHCPClient, StartsWithPrivateFilesAndOurScript) {
    ProfinetHostNetworkSettings settings;
    settings.stateDirectory = "/var/lib/vantorel";
    settings.dhcpClientScript = "/usr/libexec/vantorel/vantorel-dhcp-script";
    const ProfinetDHCPClient client(settings);
    EXPECT_EQ(client.pidFile("enp3s0"), "/var/lib/vantorel/dhclient-enp3s0.pid");
    EXPECT_EQ(client.leaseFile("enp3s0"), "/var/lib/vantorel/dhclient-enp3s0.leases");
    EXPECT_EQ(client.startArguments("enp3s0"),
              (std::vector<std::string>{"-4", "-nw", "-cf", "/dev/null", "-pf",
                                        "/var/lib/vantorel/dhclient-enp3s0.pid", "-lf",
                                        "/var/lib/vantorel/dhclient-enp3s0.leases", "-sf",
                                        "/usr/libexec/vantorel/vantorel-dhcp-script", "enp3s0"}));
    EXPECT_EQ(client.transientUnitArguments("enp3s0", "/proc/812/task/815/ns/net",
                                            "/run/vantorel/dhcp-clients/4-4026531840-enp3s0"),
              (std::vector<std::string>{"--quiet", "--collect", "--unit=vantorel-dhclient-enp3s0",
                                        "--property=NetworkNamespacePath=/proc/812/task/815/ns/net",
                                        "--property=ExecStopPost=/bin/rm -f "
                                        "\"/run/vantorel/dhcp-clients/4-4026531840-enp3s0\"",
                                        "--", "/sbin/dhclient", "-d", "-4", "-nw", "-cf",
                                        "/dev/null", "-pf", "/var/lib/vantorel/dhclient-enp3s0.pid",
                                        "-lf", "/var/lib/vantorel/dhclient-enp3s0.leases", "-sf",
                                        "/usr/libexec/vantorel/vantorel-dhcp-script", "enp3s0"}));
    // A name a unit name cannot carry as it is: systemd names the unit.
    const auto oddName =
        client.transientUnitArguments("a%h$x\"\\", "/proc/1/ns/net", "/run/r/1-2-a%h$x\"\\");
    // Index 2 held --unit= for enp3s0; here that argument is left out and the properties move up
    // by one.
    EXPECT_EQ(oddName[2], "--property=NetworkNamespacePath=/proc/1/ns/net");
    // The dollar sign is doubled, the quote and the backslash each get a backslash, and %h stays
    // as it is.
    EXPECT_EQ(oddName[3], "--property=ExecStopPost=/bin/rm -f \"/run/r/1-2-a%h$$x\\\"\\\\\"");
    // No pid file: no client.
    EXPECT_EQ(client.runningClient("nosuch0"), std::nullopt);
}

// How systemd runs a transient unit's ExecStopPost= given to systemd-run: the value split into
// words by systemd.syntax(7) (quotes removed, C escapes undone, no specifiers resolved), then
// "$$" made "$" as the manager substitutes the environment. Nothing here uses another "$".
std::vector<std::string> commandSystemdRuns(std::string_view value) {
    std::vector<std::string> words;
    std::size_t position = 0;
    while (position < value.size()) {
        if (value[position] == ' ') {
            ++position;
            continue;
        }
        // An opening quote lets the word run to the next unescaped quote, so a blank inside
        // belongs to it.
        const char end = value[position] == '"' ? '"' : ' ';
        if (end == '"') {
            ++position;
        }
        std::string word;
        for (; position < value.size() && value[position] != end; ++position) {
            // The character after a backslash is taken as it stands, so an escaped quote does not
            // end the word.
            if (value[position] == '\\' && position + 1 < value.size()) {
                ++position;
            }
            word += value[position];
        }
        // Steps over the closing quote or blank. At the end of the text this may pass the size by
        // one, which both loop conditions tolerate.
        ++position;
        std::string substituted;
        for (std::size_t at = 0; at < word.size(); ++at) {
            substituted += word[at];
            // A pair is consumed whole, so "$$$$" becomes "$$", while a single "$" stays.
            if (word.compare(at, 2, "$$") == 0) {
                ++at;
            }
        }
        words.push_back(substituted);
    }
    return words;
}

// Whatever the characters of the record's path, the unit's end removes that very file.
TEST(DHCPClient, TransientUnitRemovesExactlyItsRecord) {
    const ProfinetDHCPClient client(ProfinetHostNetworkSettings{});
    const std::string prefix = "--property=ExecStopPost=";
    // Each path must come back as one word. Without quotes, "/tmp/a test/1-2-d0" would split and
    // rm would get two wrong paths.
    for (const std::string record :
         {"/run/vantorel/dhcp-clients/4-4026531840-enp3s0", "/run/r/1-2-a%h", "/run/r/1-2-a%%",
          "/run/r/1-2-x$y", "/run/r/1-2-$$", "/run/r/1-2-q\"", "/run/r/1-2-b\\",
          "/run/r/1-2-a%h$x\"\\", "/tmp/a test/1-2-d0"}) {
        const auto arguments = client.transientUnitArguments("d0", "/proc/1/ns/net", record);
        // Found by its prefix, because its index depends on whether --unit= is present.
        const auto stopPost = std::find_if(arguments.begin(), arguments.end(),
                                           [&](const auto& a) { return a.rfind(prefix, 0) == 0; });
        ASSERT_NE(stopPost, arguments.end());
        EXPECT_EQ(commandSystemdRuns(std::string_view(*stopPost).substr(prefix.size())),
                  (std::vector<std::string>{"/bin/rm", "-f", record}))
            << record;
    }
}

TEST(DHCPClientScript, ReadsTheLease) {
    const Variables variables{{"new_ip_address", "10.99.0.57"},
                              {"new_subnet_mask", "255.255.255.0"},
                              {"new_routers", "192.168.1.1 10.99.0.1 10.99.0.2"},
                              {"new_dhcp_lease_time", "120"}};
    EXPECT_EQ(script::lease(from(variables), "new_"),
              (script::Lease{address(10, 99, 0, 57), 24, address(10, 99, 0, 1), 120}));
    EXPECT_EQ(script::lease(from(variables), "old_"), std::nullopt);

    // A bad address, a mask with a gap or a zero mask gives no lease at all. A bad router or time
    // loses only that value: a router equal to the leased address is dropped, and "12x" gives the
    // same 0xFFFFFFFF as no time, not 12.
    const struct {
        Variables variables;
        std::optional<script::Lease> lease;
    } cases[] = {
        {{{"new_ip_address", "10.99.0.57"}, {"new_subnet_mask", "255.0.255.0"}}, std::nullopt},
        {{{"new_ip_address", "10.99.0"}, {"new_subnet_mask", "255.255.255.0"}}, std::nullopt},
        {{{"new_ip_address", "10.99.0.57"}, {"new_subnet_mask", "0.0.0.0"}}, std::nullopt},
        // No lease time: the address stays until the client removes it.
        {{{"new_ip_address", "10.99.0.57"}, {"new_subnet_mask", "255.255.0.0"}},
         script::Lease{address(10, 99, 0, 57), 16, std::nullopt, 0xFFFFFFFF}},
        {{{"new_ip_address", "10.99.0.57"},
          {"new_subnet_mask", "255.255.255.0"},
          {"new_routers", "10.99.0.57"},
          {"new_dhcp_lease_time", "12x"}},
         script::Lease{address(10, 99, 0, 57), 24, std::nullopt, 0xFFFFFFFF}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(script::lease(from(testCase.variables), "new_"), testCase.lease);
    }
}

// A plan holds, in order, a flag set here for PREINIT alone, the old lease, the new lease and a
// status, which is 1 for TIMEOUT and for a BOUND without a readable lease.
TEST(DHCPClientScript, PlansEachEvent) {
    const Variables lease{{"new_ip_address", "10.99.0.57"},
                          {"new_subnet_mask", "255.255.255.0"},
                          {"new_routers", "10.99.0.1"},
                          {"new_dhcp_lease_time", "120"}};
    const script::Lease leased{address(10, 99, 0, 57), 24, address(10, 99, 0, 1), 120};
    const script::Lease older{address(10, 99, 0, 58), 24, address(10, 99, 0, 1), 60};
    // insert keeps existing keys, so the extra variables can add old_ values but cannot replace
    // the reason or a new_ value.
    const auto with = [&](const char* reason, Variables more = {}) {
        auto variables = lease;
        variables["reason"] = reason;
        variables.insert(more.begin(), more.end());
        return variables;
    };
    const Variables oldLease{{"old_ip_address", "10.99.0.58"},
                             {"old_subnet_mask", "255.255.255.0"},
                             {"old_routers", "10.99.0.1"},
                             {"old_dhcp_lease_time", "60"}};
    const struct {
        Variables variables;
        script::Plan plan;
    } cases[] = {
        {{{"reason", "PREINIT"}}, {true, std::nullopt, std::nullopt, 0}},
        {with("BOUND"), {false, std::nullopt, leased, 0}},
        {with("REBOOT"), {false, std::nullopt, leased, 0}},
        {with("RENEW", {{"old_ip_address", "10.99.0.57"},
                        {"old_subnet_mask", "255.255.255.0"},
                        {"old_routers", "10.99.0.1"}}),
         {false, std::nullopt, leased, 0}},
        {with("REBIND", oldLease), {false, older, leased, 0}},
        {{{"reason", "BOUND"}, {"new_ip_address", "x"}}, {false, std::nullopt, std::nullopt, 1}},
        {[&] {
             auto variables = oldLease;
             variables["reason"] = "EXPIRE";
             return variables;
         }(),
         {false, older, std::nullopt, 0}},
        {[&] {
             auto variables = oldLease;
             variables["reason"] = "STOP";
             return variables;
         }(),
         {false, older, std::nullopt, 0}},
        {{{"reason", "TIMEOUT"}}, {false, std::nullopt, std::nullopt, 1}},
        {{{"reason", "MEDIUM"}}, {false, std::nullopt, std::nullopt, 0}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(script::plan(from(testCase.variables)), testCase.plan)
            << testCase.variables.at("reason");
    }
}

} // namespace
} // namespace profinet
