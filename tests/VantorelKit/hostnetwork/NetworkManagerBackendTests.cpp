// NetworkManager cannot run in CI: these tests check the nmcli argument vectors and the reading
// of nmcli's answers.

#include "hostnetwork/ProfinetMacOSNetworkConfigurator.hpp"
#include "hostnetwork/ProfinetNetworkManagerHostNetworkBackend.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace profinet {
namespace {

using Backend = ProfinetNetworkManagerHostNetworkBackend;
using Texts = std::vector<std::string>;
// The argument vectors name a profile by its UUID, since NetworkManager lets several profiles
// share one name.
constexpr const char* uuid = "4f8c3c43-7a2b-4cf0-9c35-2d3d4d1c9a10";

// A stand-in for nmcli in a folder of its own, removed with it. Its script is the body
// `script` writes, given the command that logs the argument vector it was called with.
class NmcliStandIn {
public:
    NmcliStandIn(const std::string& name,
                 const std::function<std::string(const std::string& logArguments)>& script)
        : directory(std::filesystem::temp_directory_path() /
                    (name + "-" + std::to_string(::getpid()))) {
        // A run that ended without its destructor may have left a folder of the same name, and its
        // old log would be appended to.
        std::filesystem::remove_all(directory);
        std::filesystem::create_directories(directory);
        // The quotes are for the shell: they keep a temporary path with spaces in it one word
        // after `>>`.
        const std::string log = "'" + (directory / "arguments").string() + "'";
        // The stream is a temporary, so the script is flushed and closed at the end of this
        // statement, before anything can run it. `printf` repeats its format for each argument and
        // `echo` ends the line: `a b` is logged as `[a][b]`.
        std::ofstream(program()) << "#!/bin/sh\n"
                                 << script("printf '[%s]' \"$@\" >> " + log + "; echo >> " + log);
        // A newly written file is not executable, and the backend starts this one as a program.
        std::filesystem::permissions(program(), std::filesystem::perms::owner_all);
    }
    ~NmcliStandIn() { std::filesystem::remove_all(directory); }
    // A copy would remove the folder in its destructor while the other object still uses it.
    NmcliStandIn(const NmcliStandIn&) = delete;
    NmcliStandIn& operator=(const NmcliStandIn&) = delete;

    std::filesystem::path program() const { return directory / "nmcli"; }
    /// The argument vectors logged so far, a line each.
    std::string logged() const {
        // Before the first logged call there is no such file; nothing is read then and the result
        // is an empty string.
        std::ifstream file(directory / "arguments");
        std::stringstream lines;
        lines << file.rdbuf();
        return lines.str();
    }

private:
    std::filesystem::path directory;
};

TEST(NetworkManagerBackend, ArgumentVectors) {
    // The three fields are asked for in the order in which `parseDevice` reads its lines: state,
    // profile name, UUID.
    EXPECT_EQ(Backend::deviceArguments("enp3s0"),
              (Texts{"-g", "GENERAL.STATE,GENERAL.CONNECTION,GENERAL.CON-UUID", "device", "show",
                     "enp3s0"}));
    EXPECT_EQ(Backend::connectionArguments(uuid),
              (Texts{"-g", "ipv4.method,ipv4.addresses,ipv4.gateway", "connection", "show", "uuid",
                     uuid}));
    EXPECT_EQ(Backend::staticArguments(
                  uuid, {{"10.0.0.5", "255.255.255.0"}, {"10.1.0.5", "255.255.0.0"}}, "10.0.0.1"),
              (Texts{"--wait", "4", "connection", "modify", "uuid", uuid, "ipv4.method", "manual",
                     "ipv4.addresses", "10.0.0.5/24,10.1.0.5/16", "ipv4.gateway", "10.0.0.1"}));
    // Without a gateway the property is still passed, with an empty value, which clears one stored
    // earlier; leaving it out would keep the old gateway.
    EXPECT_EQ(Backend::staticArguments(uuid, {{"10.0.0.5", "255.255.255.0"}}, std::nullopt),
              (Texts{"--wait", "4", "connection", "modify", "uuid", uuid, "ipv4.method", "manual",
                     "ipv4.addresses", "10.0.0.5/24", "ipv4.gateway", ""}));
    // Going back to DHCP takes out just the address given, with the `-` prefix, so further
    // addresses in the profile stay.
    EXPECT_EQ(Backend::dhcpArguments(uuid, "10.0.0.5/24"),
              (Texts{"--wait", "4", "connection", "modify", "uuid", uuid, "ipv4.method", "auto",
                     "ipv4.gateway", "", "-ipv4.addresses", "10.0.0.5/24"}));
    EXPECT_EQ(Backend::dhcpArguments(uuid, std::nullopt),
              (Texts{"--wait", "4", "connection", "modify", "uuid", uuid, "ipv4.method", "auto",
                     "ipv4.gateway", ""}));
    // The second list holds the additions and the third test argument's `+` prefix appends to the
    // profile's addresses instead of replacing them.
    EXPECT_EQ(Backend::aliasArguments(uuid, {}, {{"10.2.0.5", "255.255.0.0"}}),
              (Texts{"--wait", "4", "connection", "modify", "uuid", uuid, "+ipv4.addresses",
                     "10.2.0.5/16"}));
    EXPECT_EQ(Backend::aliasArguments(uuid, {{"10.2.0.5", "255.255.0.0"}}, {}),
              (Texts{"--wait", "4", "connection", "modify", "uuid", uuid, "-ipv4.addresses",
                     "10.2.0.5/16"}));
    // Removals first, then additions, all in one modification of the profile.
    EXPECT_EQ(Backend::aliasArguments(uuid,
                                      {{"10.2.0.5", "255.255.0.0"}, {"10.4.0.5", "255.0.0.0"}},
                                      {{"10.2.0.5", "255.255.255.0"}, {"10.5.0.5", "255.255.0.0"}}),
              (Texts{"--wait", "4", "connection", "modify", "uuid", uuid, "-ipv4.addresses",
                     "10.2.0.5/16", "-ipv4.addresses", "10.4.0.5/8", "+ipv4.addresses",
                     "10.2.0.5/24", "+ipv4.addresses", "10.5.0.5/16"}));
    // Modifying changes the stored profile; reapplying brings the change to the device, which is
    // why it names the adapter and not the UUID.
    EXPECT_EQ(Backend::reapplyArguments("enp3s0"),
              (Texts{"--wait", "4", "device", "reapply", "enp3s0"}));
}

TEST(NetworkManagerBackend, ReadsDevice) {
    // In this output nmcli puts a backslash before a colon inside a value; the reader takes it out
    // again, and takes the number before the state's text.
    EXPECT_EQ(
        Backend::parseDevice(std::string("100 (connected)\nKabel\\: Halle 3\n") + uuid + "\n"),
        (Backend::Device{100, "Kabel: Halle 3", uuid}));
    // A device without an active profile is a valid answer: the state is kept, and empty lines,
    // like `--` below, become no value.
    EXPECT_EQ(Backend::parseDevice("30 (disconnected)\n\n\n"),
              (Backend::Device{30, std::nullopt, std::nullopt}));
    EXPECT_EQ(Backend::parseDevice("10 (unmanaged)\n--\n--\n"),
              (Backend::Device{10, std::nullopt, std::nullopt}));
    // An answer that does not begin with a state number gives no device at all, even when it has
    // three lines as in the next case.
    EXPECT_EQ(Backend::parseDevice("Error: Device 'x' not found.\n"), std::nullopt);
    EXPECT_EQ(Backend::parseDevice("connected\na\nb\n"), std::nullopt);
}

TEST(NetworkManagerBackend, ReadsConnection) {
    using Method = ProfinetIPv4ConfigMethod;
    // Addresses and masks come back as two parallel lists, split at the comma with the blank
    // dropped, and /16 turns into 255.255.0.0.
    EXPECT_EQ(
        Backend::parseConnection("manual\n10.0.0.5/24, 10.1.0.5/16\n10.0.0.1\n"),
        (ProfinetIPv4ServiceConfiguration{Method::manual, Texts{"10.0.0.5", "10.1.0.5"},
                                          Texts{"255.255.255.0", "255.255.0.0"}, "10.0.0.1"}));
    // No addresses means absent lists, not empty ones; the comparison tells the two apart.
    EXPECT_EQ(
        Backend::parseConnection("auto\n\n\n"),
        (ProfinetIPv4ServiceConfiguration{Method::dhcp, std::nullopt, std::nullopt, std::nullopt}));
    // A profile in DHCP mode may hold fixed addresses as well, and these are reported beside the
    // method.
    EXPECT_EQ(Backend::parseConnection("auto\n10.2.0.5/16\n--\n"),
              (ProfinetIPv4ServiceConfiguration{Method::dhcp, Texts{"10.2.0.5"},
                                                Texts{"255.255.0.0"}, std::nullopt}));
    EXPECT_EQ(Backend::parseConnection("link-local\n\n\n")->configMethod, Method::other);
    // A prefix above 32 rejects the whole answer rather than the one address, and so does an
    // answer with fewer lines than the fields asked for.
    EXPECT_EQ(Backend::parseConnection("manual\n10.0.0.5/33\n\n"), std::nullopt);
    EXPECT_EQ(Backend::parseConnection("manual\n"), std::nullopt);
}

// The backend against a stand-in for nmcli that logs its argument vectors: a profile in DHCP
// mode with one further address, and a modification that fails without saying why.
TEST(NetworkManagerBackend, RunsNmcliAndReportsItsStatus) {
    // Logging comes first, so the failing call is recorded too. Calls that match no pattern, such
    // as the removal and the reapply, print nothing and succeed. The backslashes are halved twice,
    // by C++ and by the shell's `printf`, so the backend reads `Halle\: 3`.
    const NmcliStandIn standIn("qm-nmcli", [](const std::string& logArguments) {
        return logArguments + "\n" + "case \"$*\" in\n" +
               "  *'device show'*) printf '100 (connected)\\nHalle\\\\: 3\\n" + uuid + "\\n' ;;\n" +
               "  *'connection show'*) printf 'auto\\n10.2.0.5/16\\n\\n' ;;\n" +
               "  *+ipv4.addresses*) exit 1 ;;\n" + "esac\n";
    });
    ProfinetHostNetworkSettings settings;
    settings.networkManagerClient = standIn.program();

    EXPECT_TRUE(Backend::managesAdapter("enp3s0", settings));
    Backend backend(settings);
    EXPECT_EQ(backend.findNetworkService("enp3s0"), "Halle: 3");
    const auto current = backend.readIPv4Configuration("enp3s0");
    // The next line dereferences the result, so the test must stop here if there is none.
    ASSERT_TRUE(current);
    EXPECT_EQ(*current,
              (ProfinetIPv4ServiceConfiguration{ProfinetIPv4ConfigMethod::dhcp, Texts{"10.2.0.5"},
                                                Texts{"255.255.0.0"}, std::nullopt}));
    EXPECT_TRUE(backend.removeAlias("enp3s0", {"10.2.0.5", "255.255.0.0"}));
    // The removal just before matches no failing pattern, while the `+` in this call does, so the
    // same kind of modification now ends with status 1.
    const auto added = backend.addAlias("enp3s0", {"10.3.0.5", "255.255.0.0"});
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().errorDescription(),
              "Die IPv4-Aliase konnten nicht angewendet werden: nmcli wurde mit Status 1 beendet.");

    const std::string device = "[-g][GENERAL.STATE,GENERAL.CONNECTION,GENERAL.CON-UUID][device]"
                               "[show][enp3s0]\n";
    const std::string profile = "[--wait][4][connection][modify][uuid][" + std::string(uuid) + "]";
    // The order is part of the check: the alias calls send no device query of their own, the
    // removal is followed by a reapply, and the failed addition is not.
    EXPECT_EQ(standIn.logged(),
              device + device +
                  "[-g][ipv4.method,ipv4.addresses,ipv4.gateway][connection][show]"
                  "[uuid][" +
                  uuid + "]\n" + profile + "[-ipv4.addresses][10.2.0.5/16]\n" +
                  "[--wait][4][device][reapply][enp3s0]\n" + profile +
                  "[+ipv4.addresses][10.3.0.5/16]\n");
}

// However many further addresses one command changes, nmcli is asked once to store them and
// once to apply them: each step may wait seconds for NetworkManager.
TEST(NetworkManagerBackend, AppliesAllAliasChangesOfACommandInOneStep) {
    // Device queries are answered without being logged, so the log holds just the calls that
    // change something.
    const NmcliStandIn standIn("qm-nmcli-aliases", [](const std::string& logArguments) {
        return std::string("case \"$*\" in\n") +
               "  *'device show'*) printf '100 (connected)\\nHalle\\n" + uuid + "\\n' ;;\n" +
               "  *) " + logArguments + " ;;\n" + "esac\n";
    });
    ProfinetHostNetworkSettings settings;
    settings.networkManagerClient = standIn.program();
    Backend backend(settings);

    const std::vector<ProfinetIPv4AddressConfiguration> current{
        {"10.1.0.5", "255.255.0.0"}, {"10.2.0.5", "255.255.0.0"}, {"10.3.0.5", "255.255.0.0"}};
    const std::vector<ProfinetIPv4AddressConfiguration> desired{{"10.1.0.5", "255.255.0.0"},
                                                                {"10.4.0.5", "255.255.0.0"},
                                                                {"10.5.0.5", "255.255.0.0"},
                                                                {"10.6.0.5", "255.255.0.0"}};
    EXPECT_TRUE(
        ProfinetMacOSNetworkConfigurator::applyAliasChanges(backend, "enp3s0", current, desired));
    // Nothing to change: nmcli is not asked at all.
    EXPECT_TRUE(
        ProfinetMacOSNetworkConfigurator::applyAliasChanges(backend, "enp3s0", current, current));

    // Five changes make one modification, and the address in both lists is missing from it. A
    // modification or reapply by the second call would show as a further line.
    EXPECT_EQ(standIn.logged(), "[--wait][4][connection][modify][uuid][" + std::string(uuid) +
                                    "][-ipv4.addresses][10.2.0.5/16][-ipv4.addresses][10.3.0.5/16]"
                                    "[+ipv4.addresses][10.4.0.5/16][+ipv4.addresses][10.5.0.5/16]"
                                    "[+ipv4.addresses][10.6.0.5/16]\n"
                                    "[--wait][4][device][reapply][enp3s0]\n");
}

} // namespace
} // namespace profinet
