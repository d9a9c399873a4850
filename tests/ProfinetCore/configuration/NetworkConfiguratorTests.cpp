/*
 * Checks the way from typed addresses to a host alias on a network adapter: parsing, choosing the
 * alias, refusing bad input, building the ip tool's arguments and reporting a failed command.
 * configureAlias and removeAlias are called only with input they refuse or on a thread that has
 * given up its network administration capability, so the expected outcome is an error each time.
 * The command runner is tried separately, with /bin/sh and a path that does not exist. Tests that
 * call L10n::useTable({}) do so to compare against the English texts.
 */
#include "configuration/ProfinetNetworkConfigurator.hpp"
#include "model/ProfinetIPv4Address.hpp"
#include "platform/linux/InterfaceName.hpp"
#include "text/L10n.hpp"

#include "support/ThreadCapabilities.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace profinet {
namespace {

namespace configurator = ProfinetNetworkConfigurator;
using Error = ProfinetNetworkConfigurationError;

TEST(ProfinetIPv4Address, ReadsFourDecimalPartsAndPrintsThemPlainly) {
    const struct {
        std::string_view text;
        std::optional<uint32_t> raw;
    } cases[] = {
        {"192.168.0.10", 0xC0A8000A},    {"0.0.0.0", 0},
        {"255.255.255.255", 0xFFFFFFFF}, {"010.000.000.001", 0x0A000001}, // decimal, never octal
        {"+1.2.3.-0", 0x01020300},       {"1.2.3", std::nullopt},
        {"1.2.3.4.5", std::nullopt},     {"1.2.3.256", std::nullopt},
        {"1..2.3", std::nullopt},        {"1.2.3.", std::nullopt},
        {" 1.2.3.4", std::nullopt},      {"1.2.3.-4", std::nullopt},
        {"0x1.2.3.4", std::nullopt},     {"", std::nullopt},
    };
    for (const auto& testCase : cases) {
        const auto address = ProfinetIPv4Address::fromText(testCase.text);
        EXPECT_EQ(address ? std::optional(address->rawValue) : std::nullopt, testCase.raw)
            << testCase.text;
    }
    EXPECT_EQ(ProfinetIPv4Address::fromText("010.000.000.001")->description(), "10.0.0.1");
}

TEST(ProfinetIPv4Address, MasksAndPrefixLengths) {
    const struct {
        std::string_view mask;
        std::optional<int> prefixLength;
    } cases[] = {
        {"0.0.0.0", 0},
        {"128.0.0.0", 1},
        {"255.255.255.0", 24},
        {"255.255.255.254", 31},
        {"255.255.255.255", 32},
        {"255.0.255.0", std::nullopt},
        {"0.0.0.255", std::nullopt},
    };
    for (const auto& testCase : cases) {
        // The parsed address is used without a check, so a row added to this table must hold a
        // mask that parses.
        EXPECT_EQ(ProfinetIPv4Address::fromText(testCase.mask)->prefixLength(),
                  testCase.prefixLength)
            << testCase.mask;
        if (testCase.prefixLength) {
            EXPECT_EQ(ProfinetIPv4Address::mask(*testCase.prefixLength).description(),
                      testCase.mask);
        }
    }
    // Lengths outside 0 to 32 are clamped, so -1 acts as 0 and 40 as 32. C++ leaves a 32-bit shift
    // by a negative count or by 32 and more undefined, so such lengths must not reach one.
    EXPECT_EQ(ProfinetIPv4Address::mask(-1).rawValue, 0u);
    EXPECT_EQ(ProfinetIPv4Address::mask(40).rawValue, 0xFFFFFFFFu);
}

TEST(ProfinetNetworkConfigurator, ProposedAlias) {
    L10n::useTable({});
    const struct {
        std::string target;
        std::string mask;
        // The row holds the error as well as the address, so the comparison checks the reason for
        // a refusal too.
        tl::expected<std::string, Error> alias;
    } cases[] = {
        {"192.168.0.10", "255.255.255.0", "192.168.0.254"},
        {"192.168.0.254", "255.255.255.0", tl::unexpected(Error::conflictingAlias())},
        {"192.168.0.10", "255.255.255.254", tl::unexpected(Error::subnetTooSmall())},
        {"192.168.0.10", "255.255.255.255", tl::unexpected(Error::subnetTooSmall())},
        {"10.0.0.1", "255.255.255.252", "10.0.0.2"},
        {"10.0.0.2", "255.255.255.252", tl::unexpected(Error::conflictingAlias())},
        {"172.16.5.9", "255.240.0.0", "172.31.255.254"},
        // The mask need not be contiguous for the arithmetic.
        {"10.1.2.3", "255.0.255.0", "10.255.2.254"},
        {"192.168.0", "255.255.255.0", tl::unexpected(Error::invalidAddress())},
        {"192.168.0.300", "255.255.255.0", tl::unexpected(Error::invalidAddress())},
        {"192.168.0.10", "255.255.255", tl::unexpected(Error::invalidAddress())},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(configurator::proposedAlias(testCase.target, testCase.mask), testCase.alias)
            << testCase.target << " / " << testCase.mask;
    }
}

TEST(ProfinetNetworkConfigurator, ErrorDescriptions) {
    L10n::useTable({});
    EXPECT_EQ(Error::administratorPrivilegesRequired("sudo x").errorDescription(),
              "Administrator privileges are required. Run: sudo x");
    // The text of commandFailed is shown as it stands, so whoever creates the error must supply
    // the whole message.
    EXPECT_EQ(Error::commandFailed("/sbin/ip a failed: no").errorDescription(),
              "/sbin/ip a failed: no");
    EXPECT_EQ(Error::invalidAddress().errorDescription(), "Invalid target IP or netmask.");
    EXPECT_EQ(Error::subnetTooSmall().errorDescription(),
              "Subnet is too small to choose a usable host IP.");
    EXPECT_EQ(Error::conflictingAlias().errorDescription(),
              "The highest host IP is the target device IP; refusing to configure a conflicting "
              "alias.");
    EXPECT_EQ(Error::invalidInterfaceName("-x").errorDescription(),
              "Invalid network interface name: -x");
}

TEST(InterfaceName, KernelRulesAndNoLeadingDash) {
    const struct {
        // A std::string carries its length, which the row with an embedded zero byte needs; a
        // plain literal would end at that byte and read as the valid name "a".
        std::string name;
        bool safe;
    } cases[] = {
        {"eth0", true},
        {"enp3s0f1", true},
        {"br-1a2b", true},
        {"eth0.100", true},
        {"abcdefghijklmno", true},   // 15 bytes
        {"abcdefghijklmnop", false}, // 16 bytes
        {"", false},
        {".", false},
        {"..", false},
        {"-v", false},
        {"--help", false},
        {"eth0:1", false},
        {"a/b", false},
        {"a b", false},
        {"a\tb", false},
        {"a\nb", false},
        {std::string("a\0b", 3), false},
    };
    // A leading dash is refused because a command line tool could take the name for an option.
    // Linux itself limits names to 15 bytes plus the terminator and bars slashes, colons and white
    // space.
    for (const auto& testCase : cases) {
        EXPECT_EQ(isSafeInterfaceName(testCase.name), testCase.safe) << testCase.name;
    }
}

TEST(ProfinetNetworkConfigurator, ArgumentVectors) {
    // Each element is one argument of the program, so no shell quoting is involved. With
    // "broadcast +" the ip tool works out the broadcast address from the prefix.
    EXPECT_EQ(configurator::addAliasArguments("eth1", "192.168.0.254", 24),
              (std::vector<std::string>{"-4", "address", "add", "192.168.0.254/24", "broadcast",
                                        "+", "dev", "eth1"}));
    // A /32 route covers the target alone, so other traffic of that subnet is not affected by it.
    // "replace" also works when the route already exists, where "add" would fail.
    EXPECT_EQ(
        configurator::hostRouteArguments("eth1", "192.168.0.10"),
        (std::vector<std::string>{"-4", "route", "replace", "192.168.0.10/32", "dev", "eth1"}));
    EXPECT_EQ(
        configurator::removeAliasArguments("eth1", "192.168.0.254", 24),
        (std::vector<std::string>{"-4", "address", "delete", "192.168.0.254/24", "dev", "eth1"}));
}

// Everything that is refused is refused before any tool runs: an adapter that does not exist
// would otherwise make the tool fail with its own text.
TEST(ProfinetNetworkConfigurator, RefusesBadInputBeforeAnythingRuns) {
    L10n::useTable({});
    EXPECT_EQ(configurator::configureAlias("no-such0", "192.168.0", "255.255.255.0", "quillmont"),
              tl::unexpected(Error::invalidAddress()));
    // proposedAlias accepts this mask, but an alias also needs a prefix length for "address/24"
    // and a mask with a gap has none.
    EXPECT_EQ(configurator::configureAlias("no-such0", "10.0.0.1", "255.0.255.0", "quillmont"),
              tl::unexpected(Error::invalidAddress()));
    EXPECT_EQ(configurator::configureAlias("-no", "10.0.0.1", "255.255.255.0", "quillmont"),
              tl::unexpected(Error::invalidInterfaceName("-no")));
    // Both the name and the target are bad here. The conflict is the error expected, so the alias
    // is worked out before the name is checked.
    EXPECT_EQ(configurator::configureAlias("a/b", "10.0.0.254", "255.255.255.0", "quillmont"),
              tl::unexpected(Error::conflictingAlias()));
    EXPECT_EQ(configurator::removeAlias("eth0", "10.0.0", "quillmont"),
              tl::unexpected(Error::invalidAddress()));
    EXPECT_EQ(configurator::removeAlias("eth0:1", "10.0.0.1", "quillmont"),
              tl::unexpected(Error::invalidInterfaceName("eth0:1")));
}

TEST(ProfinetNetworkConfigurator, WithoutAdministrationRightsNamesTheCommandToRun) {
    L10n::useTable({});
    // Declared outside the thread so that the results can be compared after join(), which makes
    // the thread's writes visible here.
    std::optional<tl::expected<std::string, Error>> configured;
    std::optional<tl::expected<void, Error>> removed;
    bool dropped = false;
    // Linux keeps capabilities per thread, so dropping one in a short-lived thread leaves the
    // other tests with theirs.
    std::thread([&] {
        dropped = testing::dropNetworkAdministrationCapabilityOfThisThread();
        if (dropped) {
            EXPECT_FALSE(configurator::hasNetworkAdministration());
            // An adapter that does not exist shows that no tool ran: it would have failed.
            configured = configurator::configureAlias("nosuch0", "010.1.2.3", "255.255.0.0",
                                                      "quillmont-cli");
            removed = configurator::removeAlias("nosuch0", "10.1.255.254", "quillmont-cli");
        }
    }).join();
    // A fatal assertion inside the lambda would leave only the lambda, so the flag is carried out
    // and checked here, before the optionals are read.
    ASSERT_TRUE(dropped);
    EXPECT_EQ(*configured, tl::unexpected(Error::administratorPrivilegesRequired(
                               "sudo quillmont-cli configure-alias --interface nosuch0 "
                               "--target-ip 10.1.2.3 --netmask 255.255.0.0")));
    EXPECT_EQ(*removed,
              tl::unexpected(Error::administratorPrivilegesRequired(
                  "sudo quillmont-cli remove-alias --interface nosuch0 --ip 10.1.255.254")));
    EXPECT_EQ(configured->error().errorDescription(),
              "Administrator privileges are required. Run: sudo quillmont-cli configure-alias "
              "--interface nosuch0 --target-ip 10.1.2.3 --netmask 255.255.0.0");
}

TEST(ProfinetNetworkConfigurator, ShellQuotesAnUnusualAdapterNameInTheHint) {
    std::optional<tl::expected<std::string, Error>> configured;
    std::thread([&] {
        if (testing::dropNetworkAdministrationCapabilityOfThisThread()) {
            configured =
                configurator::configureAlias("a;b'c", "10.1.2.3", "255.255.0.0", "quillmont-cli");
        }
    }).join();
    // Also fails when the capability could not be dropped, since the optional is then never
    // filled.
    ASSERT_TRUE(configured);
    // The name passes the adapter rules but not a shell: the semicolon would end the command. It
    // is put in single quotes, and its own quote is written by closing them, adding an escaped
    // quote and opening them again.
    EXPECT_EQ(*configured, tl::unexpected(Error::administratorPrivilegesRequired(
                               "sudo quillmont-cli configure-alias --interface 'a;b'\\''c' "
                               "--target-ip 10.1.2.3 --netmask 255.255.0.0")));
}

TEST(ProfinetNetworkConfigurator, RunReportsTheCommandAndItsOutput) {
    EXPECT_TRUE(configurator::run("/bin/sh", {"-c", "exit 0"}));
    // The message is the path and arguments joined by spaces, then "failed:" and the output.
    // Standard error is captured, and its final newline is kept.
    EXPECT_EQ(configurator::run("/bin/sh", {"-c", "echo 'RTNETLINK answers: File exists' >&2; "
                                                  "exit 2"}),
              tl::unexpected(Error::commandFailed(
                  "/bin/sh -c echo 'RTNETLINK answers: File exists' >&2; exit 2 failed: "
                  "RTNETLINK answers: File exists\n")));
    // Output that is not UTF-8 counts as none.
    EXPECT_EQ(
        configurator::run("/bin/sh", {"-c", "printf '\\377\\376'; exit 1"}),
        tl::unexpected(Error::commandFailed("/bin/sh -c printf '\\377\\376'; exit 1 failed: ")));
    // A program that cannot be started is reported in the same form, with the system's error text
    // in place of output.
    EXPECT_EQ(configurator::run("/nonexistent/ip", {"link"}),
              tl::unexpected(
                  Error::commandFailed("/nonexistent/ip link failed: No such file or directory")));
}

} // namespace
} // namespace profinet
