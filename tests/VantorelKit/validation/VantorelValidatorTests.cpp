/*
 * Runs commands through VantorelValidator::validate and pins which ones pass, which text a refusal
 * carries and which check speaks first when several would fail. Small builders fill in valid
 * defaults, so a table row mostly states the value under test. The tables then go through verdict,
 * which folds the result into one string that is compared with the expected text. Rows with more
 * than one fault fix the order of the checks, so reordering them in the validator breaks tests
 * even if the same commands are still refused.
 */
#include "validation/VantorelValidator.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

// These are compared in full with errorDescription(), so a reworded message in the validator has
// to be changed here as well.
constexpr const char* interfaceText = "The network interface name is invalid.";
constexpr const char* macText = "The DCP target MAC address is invalid.";
constexpr const char* vlanText = "The VLAN ID must be between 0 and 4094.";
constexpr const char* windowText = "The target-resolution window must be between 0 and 64.";
constexpr const char* rangeText =
    "The additional Layer-2 scan range exceeds the configured host limit.";
constexpr const char* nameText = "The PROFINET station name is invalid.";
constexpr const char* hostText = "IP address is not a valid IPv4 host address.";
constexpr const char* twiceText = "Each IPv4 address may only be configured once.";

/// The text of the refusal, or "" when the command passes.
std::string verdict(const VantorelCommand& command) {
    // One comparison covers both outcomes: a pass gives "" and a refusal gives its text. A refusal
    // with an empty description would therefore look like a pass.
    const auto result = VantorelValidator::validate(command);
    return result ? std::string() : result.error().errorDescription();
}

// Sets the adapter name alone; VLANs, window, subnets and host limit keep the defaults of the
// command, which must themselves be valid for the adapter-name cases to pass.
ProfinetNetworkRefreshCommand refreshOn(std::string name) {
    return ProfinetNetworkRefreshCommand{std::move(name)};
}

// Without a second argument the target carries no VLAN ID at all, which is different from VLAN 0.
ProfinetNetworkTargetCommand target(std::string mac, std::optional<uint16_t> vlanID = {}) {
    return {"eth0", std::move(mac), vlanID};
}

// Only the adapter and MAC address of the device are filled in, the rest stays at its defaults.
ProfinetNetworkResolveCommand resolve(int64_t window, std::string mac = "00:1b:1b:12:34:56") {
    ProfinetDCPDevice device;
    device.interfaceName = "eth0";
    device.macAddress = std::move(mac);
    return {device, window};
}

VantorelCommand configure(ProfinetNetworkConfigurationChange change,
                          std::string mac = "00:1b:1b:12:34:56") {
    // Both trailing flags are fixed to true, so the cases differ only in MAC address and change.
    return VantorelCommand::configure({target(std::move(mac)), std::move(change), true, true});
}

ProfinetNetworkInterfaceIPv4Command
hostIPv4(std::optional<ProfinetNetworkInterfaceIPv4Mode> mode,
         std::vector<ProfinetIPv4AddressConfiguration> aliases) {
    return {"eth0", mode, "192.168.0.2", "255.255.255.0", "0.0.0.0", std::move(aliases)};
}

TEST(VantorelValidator, AdapterNames) {
    struct Case {
        std::string name;
        bool passes;
    };
    // The limit is 32 bytes of UTF-8, not 32 characters: "ä" takes two bytes, so 11 of them (22
    // bytes) pass while 17 (34 bytes) are refused. Letters and digits outside ASCII are allowed,
    // as are dot, underscore and hyphen. Space, slash, colon, a broken UTF-8 byte and an embedded
    // NUL are not. The NUL case passes an explicit length of 4, since a plain literal would end at
    // "eth".
    const Case cases[] = {
        {std::string(32, 'a'), true},
        {std::string(33, 'a'), false},
        {"\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4", true}, // 22 bytes
        {"\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4"
         "\u00e4\u00e4\u00e4",
         false}, // 34 bytes
        {"en0", true},
        {"bridge100", true},
        {"utun_3.a-b", true},
        {"enp0s31f6", true},
        {"\u0665\u0666", true}, // Arabic-Indic digits
        {"eth 0", false},
        {"eth/0", false},
        {"eth0:1", false},
        {"", false},
        {"eth\xff", false},
        {std::string("eth\0", 4), false},
    };
    for (const auto& testCase : cases) {
        // Four commands that carry an adapter name must all apply the same rule to it.
        for (const auto& command : {VantorelCommand::startMonitoring(testCase.name),
                                    VantorelCommand::stopMonitoring(testCase.name),
                                    VantorelCommand::pollEvents(testCase.name, 0),
                                    VantorelCommand::refresh(refreshOn(testCase.name))}) {
            EXPECT_EQ(verdict(command), testCase.passes ? "" : interfaceText) << testCase.name;
        }
    }
    // These two name no adapter, so there is nothing in them to refuse.
    EXPECT_EQ(verdict(VantorelCommand::health()), "");
    EXPECT_EQ(verdict(VantorelCommand::listInterfaces()), "");
}

TEST(VantorelValidator, RefreshOptions) {
    struct Case {
        std::vector<uint16_t> vlanIDs;
        int64_t window;
        std::vector<std::string> subnets;
        int64_t hostLimit;
        const char* text;
    };
    // A /24 counts 254 hosts, so two of them need a limit of 508 and fail at 507. A /16 has 65534
    // hosts and fits 65536, a /15 has 131070 and does not. Three /1 subnets add up to 6442450938,
    // more than 32 bits hold, and must still be refused. The limit itself has to lie between 1 and
    // 65536, even when no subnet is given.
    const Case cases[] = {
        {{1, 4094}, 12, {}, 1024, ""},
        {{0}, 12, {}, 1024, vlanText},
        {{4095}, 12, {}, 1024, vlanText},
        {{5, 0}, 65, {}, 0, vlanText}, // the first failure wins
        {{}, 64, {}, 1024, ""},
        {{}, 65, {}, 1024, windowText},
        {{}, -1, {}, 1024, windowText},
        {{}, 0, {"10.0.0.0/24", "10.0.1.0/24"}, 508, ""},
        {{}, 0, {"10.0.0.0/24", "10.0.1.0/24"}, 507, rangeText},
        {{}, 0, {"10.0.0.0/15"}, 65536, rangeText},
        {{}, 0, {"10.0.0.0/16"}, 65536, ""},
        {{}, 0, {"10.0.0.0/1", "11.0.0.0/1", "12.0.0.0/1"}, 65536, rangeText},
        {{}, 0, {}, 0, rangeText},
        {{}, 0, {}, 65537, rangeText},
        {{}, 0, {}, 1, ""},
        {{}, 0, {}, 65536, ""},
    };
    for (const auto& testCase : cases) {
        // Built anew for every case, otherwise the subnets pushed below would pile up from one row
        // to the next.
        auto options = refreshOn("eth0");
        options.vlanIDs = testCase.vlanIDs;
        options.macCandidateWindow = testCase.window;
        for (const auto& subnet : testCase.subnets) {
            // The parsed subnet is dereferenced directly, so every text in the table must be a
            // valid CIDR.
            options.additionalARPSubnets.push_back(*ProfinetIPv4CIDR::fromText(subnet));
        }
        options.maximumAdditionalARPHosts = testCase.hostLimit;
        EXPECT_EQ(verdict(VantorelCommand::refresh(options)), testCase.text)
            << testCase.window << " " << testCase.hostLimit;
        // Monitoring with options takes the same structure and must reach the same verdict as a
        // refresh.
        EXPECT_EQ(verdict(VantorelCommand::startMonitoringWithOptions(options)), testCase.text);
    }
    // A prefix above 32 can only come from JSON; it fails, if at all, as a validation error.
    auto options = refreshOn("eth0");
    // Filling the structure directly goes round fromText; 0x0A000000 is 10.0.0.0.
    options.additionalARPSubnets = {{0x0A000000, 200}};
    const auto result = VantorelValidator::validate(VantorelCommand::refresh(options));
    // Passing is accepted too; what matters is that validate returns and that a refusal is of the
    // scan-range kind.
    EXPECT_TRUE(result || result.error().kind == VantorelValidationError::Kind::invalidScanRange);
}

TEST(VantorelValidator, DeviceTargets) {
    struct Case {
        VantorelCommand command;
        const char* text;
    };
    // The checks run in the order adapter, MAC address, VLAN: an empty adapter with "zz" and VLAN
    // 5000 reports the adapter, and 03:00:00:00:00:01 with VLAN 5000 reports the MAC address. The
    // group bit is the lowest bit of the first octet, so 01, 03 and ff are refused while 02, a
    // locally administered single address, passes. Colons and hyphens are both accepted as
    // separators.
    const Case cases[] = {
        {VantorelCommand::getDevice(target("00:1b:1b:12:34:56", 0)), ""},
        {VantorelCommand::getDevice(target("00:1b:1b:12:34:56", 4094)), ""},
        {VantorelCommand::getDevice(target("00:1b:1b:12:34:56", 4095)), vlanText},
        {VantorelCommand::signal(target("00:1b:1b:12:34:56", 4095)), vlanText},
        {VantorelCommand::signal(target("00-1B-1B-12-34-56")), ""},
        {VantorelCommand::signal(target("00:11:22:33:44")), macText},
        {VantorelCommand::getDevice({"", "zz", 5000}), interfaceText},
        {VantorelCommand::resolveTarget(resolve(64)), ""},
        {VantorelCommand::resolveTarget(resolve(65)), windowText},
        {VantorelCommand::resolveTarget(resolve(-1)), windowText},
        {VantorelCommand::resolveTarget(resolve(12, "not a mac")), macText},
        // A single-device operation never goes to a group address (I/G bit set).
        {VantorelCommand::getDevice(target("ff:ff:ff:ff:ff:ff")), macText},
        {VantorelCommand::getDevice(target("01:0e:cf:00:00:00")), macText},
        {VantorelCommand::signal(target("01-0E-CF-00-00-00")), macText},
        {VantorelCommand::signal(target("03:00:00:00:00:01", 5000)), macText},
        {VantorelCommand::signal(target("02:00:00:00:00:01")), ""},
        // A target search around a group address skips the group candidates instead.
        {VantorelCommand::resolveTarget(resolve(12, "01:0e:cf:00:00:00")), ""},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(verdict(testCase.command), testCase.text) << toString(testCase.command.kind());
    }
}

TEST(VantorelValidator, DeviceConfiguration) {
    using Change = ProfinetNetworkConfigurationChange;
    struct Case {
        VantorelCommand command;
        const char* text;
    };
    const Case cases[] = {
        {configure(Change::name("plc-1"), "00-11-22-33-44-55"), ""},
        {configure(Change::name("plc-1"), "00:11:22:33:44"), macText},
        {configure(Change::name("plc-1"), "ff:ff:ff:ff:ff:ff"), macText},
        {configure(Change::ip("192.168.0.20", "255.255.255.0", "0.0.0.0"), "01:0e:cf:00:00:00"),
         macText},
        {configure(Change::name("plc_1"), "01:0e:cf:00:00:00"), macText}, // the MAC comes first
        {configure(Change::ip("127.0.0.1", "255.0.0.0", "0.0.0.0")), hostText},
        {configure(Change::ip("224.0.0.1", "255.255.255.0", "0.0.0.0")), hostText},
        {configure(Change::ip("169.254.0.20", "255.255.0.0", "0.0.0.0")), ""},
        {configure(Change::name("PLC-1")), ""},
        {configure(Change::name("plc_1")), nameText},
        {configure(Change::name("")), nameText},
        {configure(Change::ip("192.168.0.20", "255.255.255.0", "0.0.0.0")), ""},
        {configure(Change::ip("192.168.0.20", "255.255.255.0", "192.168.0.1")), ""},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(verdict(testCase.command), testCase.text);
    }
    // Refused addresses carry the address check's own text.
    const auto refused = VantorelValidator::validate(
        configure(Change::ip("192.168.0.300", "255.255.255.0", "0.0.0.0")));
    // Stops the test here if the command passed, because error() may only be read from a refusal.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, VantorelValidationError::Kind::invalidIPAddress);
    // The wording is left open, but it must not be empty.
    EXPECT_FALSE(refused.error().errorDescription().empty());
    EXPECT_FALSE(
        VantorelValidator::validate(configure(Change::ip("192.168.0.20", "255.255.255.0", ""))));
}

TEST(VantorelValidator, HostIPv4Settings) {
    using Mode = ProfinetNetworkInterfaceIPv4Mode;
    // Same address as the main one that hostIPv4 fills in.
    const ProfinetIPv4AddressConfiguration main{"192.168.0.2", "255.255.255.0"};
    const ProfinetIPv4AddressConfiguration other{"10.0.0.2", "255.0.0.0"};
    struct Case {
        ProfinetNetworkInterfaceIPv4Command command;
        const char* text;
    };
    const Case cases[] = {
        {hostIPv4(std::nullopt, {}), ""},
        {hostIPv4(Mode::staticIPv4, {other}), ""},
        {hostIPv4(Mode::staticIPv4, {main}), twiceText},
        {hostIPv4(std::nullopt, {other, main}), twiceText},
        {hostIPv4(Mode::dhcp, {main}), ""},
        {hostIPv4(Mode::dhcp, {other, {"10.0.0.2", "255.255.0.0"}}), twiceText},
        // Loopback, multicast, reserved and "this network" are no address of the computer's
        // own, neither as its address nor as an alias; link-local is.
        {hostIPv4(Mode::dhcp, {{"127.0.0.2", "255.0.0.0"}}), hostText},
        {hostIPv4(Mode::staticIPv4, {{"224.0.0.251", "255.255.255.0"}}), hostText},
        {hostIPv4(Mode::staticIPv4, {{"240.0.0.1", "255.255.255.0"}, main}), hostText},
        {hostIPv4(Mode::dhcp, {{"0.1.2.3", "255.255.255.0"}}), hostText},
        {hostIPv4(Mode::staticIPv4, {{"169.254.1.1", "255.255.0.0"}}), ""},
        {{"eth0", Mode::staticIPv4, "127.0.0.1", "255.0.0.0", "0.0.0.0", {}}, hostText},
        {{"eth0", Mode::staticIPv4, "239.1.2.3", "255.255.255.0", "0.0.0.0", {}}, hostText},
        {{"eth0", Mode::staticIPv4, "169.254.7.7", "255.255.0.0", "0.0.0.0", {}}, ""},
        // The check order stays: an alias is looked at before the main address.
        {{"eth0", Mode::staticIPv4, "127.0.0.1", "255.0.0.0", "0.0.0.0",
          std::vector<ProfinetIPv4AddressConfiguration>{main, main}},
         twiceText},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(verdict(VantorelCommand::configureInterfaceIPv4(testCase.command)),
                  testCase.text);
    }
    // The number of aliases is no matter of the command alone (an adapter may carry more than
    // any change may add): many pass, and each of them is still looked at.
    std::vector<ProfinetIPv4AddressConfiguration> aliases;
    for (int number = 1; number <= 300; ++number) {
        aliases.push_back(
            {"10.1." + std::to_string(number / 250) + "." + std::to_string(number % 250 + 1),
             "255.255.0.0"});
    }
    for (const auto mode : {Mode::staticIPv4, Mode::dhcp}) {
        EXPECT_EQ(verdict(VantorelCommand::configureInterfaceIPv4(hostIPv4(mode, aliases))), "");
    }
    aliases.back() = aliases.front();
    EXPECT_EQ(verdict(VantorelCommand::configureInterfaceIPv4(hostIPv4(Mode::dhcp, aliases))),
              twiceText);
    // In DHCP mode the main address is not examined; in manual mode it is.
    auto dhcp = hostIPv4(Mode::dhcp, {});
    dhcp.ipAddress = dhcp.subnetMask = dhcp.gateway = "";
    EXPECT_EQ(verdict(VantorelCommand::configureInterfaceIPv4(dhcp)), "");
    // The same empty texts now count, since only the mode has changed.
    dhcp.mode = Mode::staticIPv4;
    EXPECT_NE(verdict(VantorelCommand::configureInterfaceIPv4(dhcp)), "");
    auto badAlias = hostIPv4(Mode::dhcp, {{"10.0.0.256", "255.0.0.0"}});
    const auto refused =
        VantorelValidator::validate(VantorelCommand::configureInterfaceIPv4(badAlias));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, VantorelValidationError::Kind::invalidIPAddress);
    // The bad alias is still in place, so this also shows that the adapter name is checked before
    // the addresses.
    badAlias.interfaceName = "";
    EXPECT_EQ(verdict(VantorelCommand::configureInterfaceIPv4(badAlias)), interfaceText);
}

} // namespace
} // namespace profinet
