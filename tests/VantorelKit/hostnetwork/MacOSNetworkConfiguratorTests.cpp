/*
 * Checks how an IPv4 command for one adapter turns into backend calls, using a backend that only
 * records them, so no real adapter is changed. The first tests cover the separate steps:
 * normalizing the command, deriving the wanted configuration, comparing it with the current one
 * and working out alias changes. The ApplyInterfaceIPv4 tests run these steps together: checks on
 * the command and the record, then the state directory, the service lookup, the read and the
 * writes. The call list shows what was done and how far a refused command got, and the returned
 * adapter record must agree with it.
 */
#include "hostnetwork/ProfinetMacOSNetworkConfigurator.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace profinet {
namespace {

namespace configurator = ProfinetMacOSNetworkConfigurator;
using Error = ProfinetMacOSNetworkConfiguratorError;
using Mode = ProfinetNetworkInterfaceIPv4Mode;
using Method = ProfinetIPv4ConfigMethod;
using Configuration = ProfinetIPv4ServiceConfiguration;
using AddressList = std::vector<ProfinetIPv4AddressConfiguration>;
using Texts = std::vector<std::string>;

// The defaults form a valid static command for eth1, so a test spells out only what it varies.
// DHCP cases pass empty texts for the main address to show that it is not needed.
ProfinetNetworkInterfaceIPv4Command command(std::optional<Mode> mode, std::string ip = "10.0.0.5",
                                            std::string mask = "255.255.255.0",
                                            std::string gateway = "10.0.0.1",
                                            std::optional<AddressList> aliases = std::nullopt) {
    return {"eth1", mode, std::move(ip), std::move(mask), std::move(gateway), std::move(aliases)};
}

// Addresses and masks are parallel lists: the mask at an index belongs to the address at that
// index, and the main address comes first.
Configuration manual(Texts addresses, Texts masks, std::optional<std::string> router) {
    return {Method::manual, std::move(addresses), std::move(masks), std::move(router)};
}

TEST(ProfinetMacOSNetworkConfigurator, DesiredConfiguration) {
    const Configuration dhcp{Method::dhcp, std::nullopt, std::nullopt, std::nullopt};
    const struct {
        const char* name;
        ProfinetNetworkInterfaceIPv4Command command;
        std::optional<Configuration> current;
        Configuration desired;
    } cases[] = {
        {"static, aliases after the main address",
         command(Mode::staticIPv4, "10.0.0.5", "255.255.255.0", "10.0.0.1",
                 AddressList{{"10.0.1.5", "255.255.0.0"}, {"10.0.0.6", "255.255.255.0"}}),
         std::nullopt,
         manual({"10.0.0.5", "10.0.1.5", "10.0.0.6"},
                {"255.255.255.0", "255.255.0.0", "255.255.255.0"}, "10.0.0.1")},
        {"absent mode is static, gateway 0.0.0.0 is no router",
         command(std::nullopt, "10.0.0.5", "255.255.255.0", "0.0.0.0"), dhcp,
         manual({"10.0.0.5"}, {"255.255.255.0"}, std::nullopt)},
        {"an empty gateway is kept as written",
         command(Mode::staticIPv4, "10.0.0.5", "255.255.255.0", ""), std::nullopt,
         manual({"10.0.0.5"}, {"255.255.255.0"}, "")},
        {"DHCP drops addresses, masks and router", command(Mode::dhcp),
         manual({"10.0.0.5"}, {"255.255.255.0"}, "10.0.0.1"), dhcp},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(configurator::desiredIPv4Configuration(testCase.command, testCase.current),
                  testCase.desired)
            << testCase.name;
    }
}

TEST(ProfinetMacOSNetworkConfigurator, SameConfiguration) {
    const auto desired = manual({"10.0.0.5"}, {"255.255.255.0"}, std::nullopt);
    const Configuration dhcp{Method::dhcp, std::nullopt, std::nullopt, std::nullopt};
    const struct {
        const char* name;
        std::optional<Configuration> current;
        Configuration desired;
        bool same;
    } cases[] = {
        {"nothing current", std::nullopt, desired, false},
        {"identical", desired, desired, true},
        {"no router, empty router and 0.0.0.0 are alike",
         manual({"10.0.0.5"}, {"255.255.255.0"}, ""), desired, true},
        {"0.0.0.0 router", manual({"10.0.0.5"}, {"255.255.255.0"}, "0.0.0.0"), desired, true},
        {"other router", manual({"10.0.0.5"}, {"255.255.255.0"}, "10.0.0.1"), desired, false},
        {"other mask", manual({"10.0.0.5"}, {"255.255.0.0"}, std::nullopt), desired, false},
        {"order counts",
         manual({"10.0.1.5", "10.0.0.5"}, {"255.255.255.0", "255.255.255.0"}, std::nullopt),
         manual({"10.0.0.5", "10.0.1.5"}, {"255.255.255.0", "255.255.255.0"}, std::nullopt), false},
        {"absent addresses equal only absent ones",
         Configuration{Method::manual, std::nullopt, Texts{"255.255.255.0"}, std::nullopt}, desired,
         false},
        {"DHCP wanted, DHCP there", dhcp, dhcp, true},
        {"DHCP wanted, DHCP there with leftovers",
         Configuration{Method::dhcp, Texts{"1.2.3.4"}, std::nullopt, "1.2.3.1"}, dhcp, true},
        {"DHCP wanted, manual there", desired, dhcp, false},
        {"manual wanted, DHCP there", dhcp, desired, false},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(configurator::isSameIPv4Configuration(testCase.current, testCase.desired),
                  testCase.same)
            << testCase.name;
    }
}

TEST(ProfinetMacOSNetworkConfigurator, RouterAddress) {
    EXPECT_EQ(configurator::routerAddress(std::nullopt), std::nullopt);
    EXPECT_EQ(configurator::routerAddress(""), std::nullopt);
    EXPECT_EQ(configurator::routerAddress("0.0.0.0"), std::nullopt);
    EXPECT_EQ(configurator::routerAddress("10.0.0.1"), "10.0.0.1");
    EXPECT_EQ(configurator::routerAddress(" "), " ");
}

// The result holds the aliases to remove, then those to add. Order alone is no change, so {a, b}
// against {b, a} gives two empty lists. An entry is matched by address and mask together: giving b
// another mask removes the old pair and adds the new one. Additions keep the order in which they
// were wanted.
TEST(ProfinetMacOSNetworkConfigurator, AliasChanges) {
    const ProfinetIPv4AddressConfiguration a{"10.1.0.1", "255.255.0.0"};
    const ProfinetIPv4AddressConfiguration b{"10.2.0.1", "255.255.0.0"};
    const ProfinetIPv4AddressConfiguration c{"10.3.0.1", "255.255.0.0"};
    const ProfinetIPv4AddressConfiguration bOtherMask{"10.2.0.1", "255.255.255.0"};
    const struct {
        AddressList current;
        AddressList desired;
        configurator::AliasChanges changes;
    } cases[] = {
        {{}, {}, {}},
        {{a, b}, {b, a}, {}},
        {{a, b}, {c}, {{a, b}, {c}}},
        {{b, a}, {c, a}, {{b}, {c}}},
        {{a, b}, {a, bOtherMask}, {{b}, {bOtherMask}}},
        {{}, {c, a}, {{}, {c, a}}},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(configurator::aliasChanges(testCase.current, testCase.desired), testCase.changes);
    }
}

TEST(ProfinetMacOSNetworkConfigurator, KernelOrderIsReadInTheDesiredOrder) {
    const auto desired = manual({"10.0.0.5", "10.1.0.5", "10.0.0.6"},
                                {"255.255.255.0", "255.255.0.0", "255.255.255.0"}, "10.0.0.1");
    // The kernel lists the secondary 10.0.0.6 after the primary of 10.1.0.0/16.
    const auto kernel = manual({"10.0.0.5", "10.0.0.6", "10.1.0.5"},
                               {"255.255.255.0", "255.255.255.0", "255.255.0.0"}, "10.0.0.1");
    EXPECT_EQ(configurator::inDesiredOrder(kernel, desired), desired);
    EXPECT_TRUE(configurator::isSameIPv4Configuration(configurator::inDesiredOrder(kernel, desired),
                                                      desired));
    // Another main address, another mask or another set stays as it is.
    for (const auto& current :
         {manual({"10.0.0.6", "10.0.0.5", "10.1.0.5"},
                 {"255.255.255.0", "255.255.255.0", "255.255.0.0"}, "10.0.0.1"),
          manual({"10.0.0.5", "10.0.0.6", "10.1.0.5"},
                 {"255.255.255.0", "255.255.255.0", "255.255.255.0"}, "10.0.0.1"),
          manual({"10.0.0.5", "10.1.0.5"}, {"255.255.255.0", "255.255.0.0"}, "10.0.0.1")}) {
        EXPECT_EQ(configurator::inDesiredOrder(current, desired), current);
    }
    // An absent configuration must stay absent, because the comparison then reports a difference
    // and the settings get written.
    EXPECT_EQ(configurator::inDesiredOrder(std::nullopt, desired), std::nullopt);
}

TEST(ProfinetMacOSNetworkConfigurator, NormalizedCommand) {
    const auto normalized = configurator::normalizedCommand(
        command(Mode::staticIPv4, "010.000.000.005", "255.255.255.000", "+10.0.0.1",
                AddressList{{"10.1.0.05", "255.255.0.0"}}));
    ASSERT_TRUE(normalized);
    EXPECT_EQ(*normalized, command(Mode::staticIPv4, "10.0.0.5", "255.255.255.0", "10.0.0.1",
                                   AddressList{{"10.1.0.5", "255.255.0.0"}}));
    // In DHCP mode the main address is unused and passes as it is.
    EXPECT_EQ(configurator::normalizedCommand(command(Mode::dhcp, "", "", "")),
              command(Mode::dhcp, "", "", ""));

    // A bad alias in static mode gives the text for a failed configuration, as aliases are written
    // together with the main address there; in DHCP mode it gives the alias text. A bad router has
    // its own wording and is named without the mask. The minus sign is refused, unlike the plus
    // above.
    const struct {
        ProfinetNetworkInterfaceIPv4Command command;
        std::string text;
    } refused[] = {
        {command(Mode::staticIPv4, "10.0.0.300"),
         "Die lokale IPv4-Konfiguration konnte nicht gesetzt werden: ungültige IPv4-Adresse "
         "10.0.0.300/255.255.255.0"},
        {command(Mode::staticIPv4, "10.0.0.5", "255.0.255.0"),
         "Die lokale IPv4-Konfiguration konnte nicht gesetzt werden: ungültige IPv4-Adresse "
         "10.0.0.5/255.0.255.0"},
        {command(Mode::staticIPv4, "10.0.0.5", "255.255.255.0", "10.0.0"),
         "Die lokale IPv4-Konfiguration konnte nicht gesetzt werden: ungültige Router-Adresse "
         "10.0.0"},
        {command(Mode::staticIPv4, "10.0.0.5", "255.255.255.0", "10.0.0.1",
                 AddressList{{"-1.0.0.1", "255.0.0.0"}}),
         "Die lokale IPv4-Konfiguration konnte nicht gesetzt werden: ungültige IPv4-Adresse "
         "-1.0.0.1/255.0.0.0"},
        {command(Mode::dhcp, "", "", "", AddressList{{"10.1.0.1", "x"}}),
         "Die IPv4-Aliase konnten nicht angewendet werden: ungültige IPv4-Adresse 10.1.0.1/x"},
    };
    for (const auto& testCase : refused) {
        const auto result = configurator::normalizedCommand(testCase.command);
        // Must end the test on failure, because error() may only be read when the result holds no
        // value.
        ASSERT_FALSE(result) << testCase.text;
        EXPECT_EQ(result.error().errorDescription(), testCase.text);
    }
}

// Fixes the exact wording, as the tests for applying compare whole messages. The kind of error
// chooses the sentence and the argument fills in a name or a detail; preferencesUnavailable takes
// no argument, so its text carries no cause.
TEST(ProfinetMacOSNetworkConfigurator, GermanErrorTexts) {
    const struct {
        Error error;
        const char* text;
    } cases[] = {
        {Error::interfaceUnavailable("eth9"),
         "Die Netzwerkschnittstelle eth9 ist nicht verfügbar."},
        {Error::networkServiceUnavailable("eth1"),
         "Für die Netzwerkschnittstelle eth1 ist kein Linux-Netzwerkdienst eingerichtet."},
        {Error::preferencesLockFailed("x"),
         "Die Linux-Netzwerkkonfiguration konnte nicht gesperrt werden: x"},
        {Error::protocolUnavailable("Kabelgebunden"),
         "Die IPv4-Konfiguration des Linux-Netzwerkdienstes Kabelgebunden ist nicht verfügbar."},
        {Error::configurationFailed("x"),
         "Die lokale IPv4-Konfiguration konnte nicht gesetzt werden: x"},
        {Error::commitFailed("x"),
         "Die lokale IPv4-Konfiguration konnte nicht gespeichert werden: x"},
        {Error::applyFailed("x"), "Die lokale IPv4-Konfiguration konnte nicht aktiviert werden: x"},
        {Error::aliasFailed("x"), "Die IPv4-Aliase konnten nicht angewendet werden: x"},
        {Error::preferencesUnavailable(),
         "Die Linux-Netzwerkkonfiguration konnte nicht geöffnet werden."},
    };
    for (const auto& testCase : cases) {
        EXPECT_EQ(testCase.error.errorDescription(), testCase.text);
    }
}

// A backend that records what it is asked and answers from a script.
class RecordingBackend : public ProfinetHostNetworkBackend {
public:
    // Cleared by a test to play an adapter for which the backend finds no service.
    std::optional<std::string> service = "eth1";
    // Empty means that the read succeeded but found no configuration. That equals no wanted
    // configuration, so a write follows.
    std::optional<Configuration> current;
    // Used up by the first static write that meets it, so a second write, the one that restores
    // the old settings, succeeds.
    std::optional<Error> writeError;
    // Unlike writeError this one is not used up: every addAlias fails as long as it is set.
    std::optional<Error> aliasError;
    // Holds one text for each call, in order. It is filled before a scripted failure is returned,
    // so failed calls appear as well. A test that applies twice has to clear it to see the second
    // run alone.
    std::vector<std::string> calls;

    std::optional<std::string> findNetworkService(const std::string& name) override {
        calls.push_back("find " + name);
        return service;
    }
    tl::expected<std::optional<Configuration>, Error>
    readIPv4Configuration(const std::string& name) override {
        calls.push_back("read " + name);
        return current;
    }
    tl::expected<void, Error> writeStaticIPv4(const std::string& name, const AddressList& addresses,
                                              const std::optional<std::string>& router) override {
        std::string call = "static " + name;
        for (const auto& address : addresses) {
            call += " " + address.ipAddress + "/" + address.subnetMask;
        }
        // An absent router is written as "-", which tells it apart from an empty one, where
        // nothing would follow "via".
        calls.push_back(call + " via " + router.value_or("-"));
        if (writeError) {
            return tl::unexpected(*std::exchange(writeError, std::nullopt));
        }
        return {};
    }
    tl::expected<void, Error> switchToDHCP(const std::string& name) override {
        calls.push_back("dhcp " + name);
        return {};
    }
    tl::expected<void, Error> addAlias(const std::string& name,
                                       const ProfinetIPv4AddressConfiguration& alias) override {
        calls.push_back("add " + name + " " + alias.ipAddress + "/" + alias.subnetMask);
        if (aliasError) {
            return tl::unexpected(*aliasError);
        }
        return {};
    }
    tl::expected<void, Error> removeAlias(const std::string& name,
                                          const ProfinetIPv4AddressConfiguration& alias) override {
        calls.push_back("remove " + name + " " + alias.ipAddress + "/" + alias.subnetMask);
        return {};
    }
};

class ApplyInterfaceIPv4 : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name keep tests running at the same time from sharing a
        // state directory. It is only named here and not created, so a test can check that a
        // refused command left none behind.
        settings.stateDirectory = std::filesystem::temp_directory_path() /
                                  ("qm-hostnetwork-" + std::to_string(::getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        std::error_code ignored;
        // The error_code overload reports a failed removal without throwing, which matters for the
        // test that sets a path below a plain file.
        std::filesystem::remove_all(settings.stateDirectory, ignored);
    }

    static ProfinetDCPNetworkInterface adapter(Texts addresses, AddressList configurations,
                                               bool usesDHCP, bool configured = true) {
        return ProfinetDCPNetworkInterface(
            "eth1", "Plant floor", configured ? std::optional<std::string>("eth1") : std::nullopt,
            "02:00:00:00:00:01", ProfinetDCPInterfaceKind::physical,
            ProfinetDCPInterfaceTransport::ethernet, configured, true, true,
            ProfinetDCPInterfaceLinkStatus::active, addresses,
            configurations.empty() ? std::nullopt
                                   : std::optional(configurations.front().subnetMask),
            "192.168.0.1", usesDHCP, configurations);
    }

    ProfinetHostNetworkSettings settings;
    RecordingBackend backend;
};

TEST_F(ApplyInterfaceIPv4, SameStaticSettingsChangeNothing) {
    backend.current = manual({"10.0.0.5", "10.0.0.6"}, {"255.255.255.0", "255.255.255.0"}, "");
    const auto record =
        adapter({"10.0.0.5", "10.0.0.6"},
                {{"10.0.0.5", "255.255.255.0"}, {"10.0.0.6", "255.255.255.0"}}, false);
    const auto reply = configurator::applyInterfaceIPv4(
        command(Mode::staticIPv4, "10.0.0.5", "255.255.255.0", "0.0.0.0",
                AddressList{{"10.0.0.6", "255.255.255.0"}}),
        record, backend, settings);
    ASSERT_TRUE(reply) << reply.error().errorDescription();
    EXPECT_FALSE(reply->changed);
    EXPECT_EQ(reply->interface, record);
    EXPECT_EQ(backend.calls, (Texts{"find eth1", "read eth1"}));
}

TEST_F(ApplyInterfaceIPv4, StaticSettingsWriteEveryAddressAndNoAliasCommand) {
    backend.current = Configuration{Method::dhcp, std::nullopt, std::nullopt, std::nullopt};
    const auto record = adapter({"192.168.0.77"}, {{"192.168.0.77", "255.255.255.0"}}, true);
    const auto reply = configurator::applyInterfaceIPv4(
        command(Mode::staticIPv4, "010.0.0.5", "255.255.255.0", "10.0.0.1",
                AddressList{{"10.1.0.5", "255.255.0.0"}, {"10.0.0.6", "255.255.255.0"}}),
        record, backend, settings);
    ASSERT_TRUE(reply) << reply.error().errorDescription();
    EXPECT_TRUE(reply->changed);
    EXPECT_EQ(backend.calls, (Texts{"find eth1", "read eth1",
                                    "static eth1 10.0.0.5/255.255.255.0 10.1.0.5/255.255.0.0 "
                                    "10.0.0.6/255.255.255.0 via 10.0.0.1"}));
    const ProfinetDCPNetworkInterface expected(
        "eth1", "Plant floor", "eth1", "02:00:00:00:00:01", ProfinetDCPInterfaceKind::physical,
        ProfinetDCPInterfaceTransport::ethernet, true, true, true,
        ProfinetDCPInterfaceLinkStatus::active, {"10.0.0.5", "10.1.0.5", "10.0.0.6"},
        "255.255.255.0", "10.0.0.1", false,
        AddressList{{"10.0.0.5", "255.255.255.0"},
                    {"10.1.0.5", "255.255.0.0"},
                    {"10.0.0.6", "255.255.255.0"}});
    EXPECT_EQ(reply->interface, expected);
}

TEST_F(ApplyInterfaceIPv4, StaticGatewayOfZeroStoresNoRouter) {
    backend.current = manual({"10.0.0.5"}, {"255.255.255.0"}, "10.0.0.1");
    const auto reply = configurator::applyInterfaceIPv4(
        command(std::nullopt, "10.0.0.5", "255.255.255.0", "0.0.0.0"),
        adapter({"10.0.0.5"}, {{"10.0.0.5", "255.255.255.0"}}, false), backend, settings);
    ASSERT_TRUE(reply);
    EXPECT_TRUE(reply->changed);
    EXPECT_EQ(backend.calls.back(), "static eth1 10.0.0.5/255.255.255.0 via -");
    EXPECT_EQ(reply->interface.ipv4Gateway, std::nullopt);
    EXPECT_EQ(reply->interface.usesDHCP, false);
}

TEST_F(ApplyInterfaceIPv4, DHCPPrimaryAsAliasIsRefusedBeforeAnythingIsWritten) {
    backend.current = manual({"10.0.0.5"}, {"255.255.255.0"}, std::nullopt);
    const auto reply = configurator::applyInterfaceIPv4(
        command(Mode::dhcp, "", "", "", AddressList{{"10.0.0.5", "255.255.255.0"}}),
        adapter({"10.0.0.5"}, {{"10.0.0.5", "255.255.255.0"}}, false), backend, settings);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().errorDescription(),
              "Die IPv4-Aliase konnten nicht angewendet werden: Die DHCP-Hauptadresse darf nicht "
              "zusätzlich als Alias eingetragen werden.");
    EXPECT_EQ(backend.calls, (Texts{"find eth1", "read eth1"}));
}

TEST_F(ApplyInterfaceIPv4, DHCPWithOnlyOtherAliasesChangesTheAliasesAlone) {
    backend.current = Configuration{Method::dhcp, std::nullopt, std::nullopt, std::nullopt};
    const auto record = adapter({"192.168.0.77", "10.1.0.5", "10.2.0.5"},
                                {{"192.168.0.77", "255.255.255.0"},
                                 {"10.1.0.5", "255.255.0.0"},
                                 {"10.2.0.5", "255.255.0.0"}},
                                true);
    const auto reply = configurator::applyInterfaceIPv4(
        command(Mode::dhcp, "", "", "",
                AddressList{{"10.3.0.5", "255.255.0.0"}, {"10.1.0.5", "255.255.0.0"}}),
        record, backend, settings);
    ASSERT_TRUE(reply) << reply.error().errorDescription();
    EXPECT_TRUE(reply->changed);
    EXPECT_EQ(backend.calls, (Texts{"find eth1", "read eth1", "remove eth1 10.2.0.5/255.255.0.0",
                                    "add eth1 10.3.0.5/255.255.0.0"}));
    // The leased main address stays in front, and the aliases follow in the command's order, not
    // the record's. The gateway is kept as well, since the DHCP command brings none.
    EXPECT_EQ(reply->interface.ipv4Addresses, (Texts{"192.168.0.77", "10.3.0.5", "10.1.0.5"}));
    EXPECT_EQ(reply->interface.ipv4Gateway, "192.168.0.1");
    EXPECT_EQ(reply->interface.usesDHCP, true);

    // The same aliases once more: nothing to do.
    backend.calls.clear();
    // The backend still reports DHCP, and this record already carries the one wanted alias, so
    // neither the method nor the aliases differ.
    const auto again = configurator::applyInterfaceIPv4(
        command(Mode::dhcp, "", "", "", AddressList{{"10.1.0.5", "255.255.0.0"}}),
        adapter({"192.168.0.77", "10.1.0.5"},
                {{"192.168.0.77", "255.255.255.0"}, {"10.1.0.5", "255.255.0.0"}}, true),
        backend, settings);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->changed);
}

TEST_F(ApplyInterfaceIPv4, SwitchToDHCPThenAliases) {
    backend.current = manual({"10.0.0.5", "10.1.0.5"}, {"255.255.255.0", "255.255.0.0"}, "");
    const auto reply = configurator::applyInterfaceIPv4(
        command(Mode::dhcp, "", "", "", AddressList{{"10.3.0.5", "255.255.0.0"}}),
        adapter({"10.0.0.5", "10.1.0.5"},
                {{"10.0.0.5", "255.255.255.0"}, {"10.1.0.5", "255.255.0.0"}}, false),
        backend, settings);
    ASSERT_TRUE(reply);
    EXPECT_EQ(backend.calls,
              (Texts{"find eth1", "read eth1", "dhcp eth1", "remove eth1 10.1.0.5/255.255.0.0",
                     "add eth1 10.3.0.5/255.255.0.0"}));
    // The record keeps the first address it had, the lease follows later.
    EXPECT_EQ(reply->interface.ipv4Addresses, (Texts{"10.0.0.5", "10.3.0.5"}));
}

TEST_F(ApplyInterfaceIPv4, AliasFailureIsReportedAndEndsTheChanges) {
    backend.current = Configuration{Method::dhcp, std::nullopt, std::nullopt, std::nullopt};
    backend.aliasError = Error::aliasFailed("nmcli wurde mit Status 1 beendet.");
    const auto reply = configurator::applyInterfaceIPv4(
        command(Mode::dhcp, "", "", "",
                AddressList{{"10.3.0.5", "255.255.0.0"}, {"10.4.0.5", "255.255.0.0"}}),
        adapter({"192.168.0.77"}, {{"192.168.0.77", "255.255.255.0"}}, true), backend, settings);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().errorDescription(),
              "Die IPv4-Aliase konnten nicht angewendet werden: nmcli wurde mit Status 1 beendet.");
    EXPECT_EQ(backend.calls.back(), "add eth1 10.3.0.5/255.255.0.0");
}

TEST_F(ApplyInterfaceIPv4, AFailedWritePutsThePreviousSettingsBack) {
    backend.current = manual({"10.0.0.5"}, {"255.255.255.0"}, "10.0.0.1");
    backend.writeError = Error::configurationFailed("File exists");
    const auto reply = configurator::applyInterfaceIPv4(
        command(Mode::staticIPv4, "10.9.0.5", "255.255.255.0", "10.9.0.1"),
        adapter({"10.0.0.5"}, {{"10.0.0.5", "255.255.255.0"}}, false), backend, settings);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().errorDescription(),
              "Die lokale IPv4-Konfiguration konnte nicht gesetzt werden: File exists");
    EXPECT_EQ(backend.calls,
              (Texts{"find eth1", "read eth1", "static eth1 10.9.0.5/255.255.255.0 via 10.9.0.1",
                     "static eth1 10.0.0.5/255.255.255.0 via 10.0.0.1"}));
}

// These refusals need only the command and the record. The command's name must match the record's,
// and a name with a leading hyphen is refused even where both agree, since a command-line tool
// could take it for an option. The unconfigured adapter is refused from its record alone, although
// this backend would find a service.
TEST_F(ApplyInterfaceIPv4, RefusesBeforeTouchingAnything) {
    const auto record = adapter({"10.0.0.5"}, {{"10.0.0.5", "255.255.255.0"}}, false);
    auto wrongName = command(Mode::staticIPv4);
    wrongName.interfaceName = "eth9";
    auto optionName = command(Mode::staticIPv4);
    optionName.interfaceName = "-eth1";
    auto optionRecord = record;
    optionRecord.name = "-eth1";
    const struct {
        ProfinetNetworkInterfaceIPv4Command command;
        ProfinetDCPNetworkInterface adapter;
        std::string text;
    } cases[] = {
        {wrongName, record, "Die Netzwerkschnittstelle eth9 ist nicht verfügbar."},
        {optionName, optionRecord, "Die Netzwerkschnittstelle -eth1 ist nicht verfügbar."},
        {command(Mode::staticIPv4), adapter({}, {}, false, false),
         "Für die Netzwerkschnittstelle eth1 ist kein Linux-Netzwerkdienst eingerichtet."},
        {command(Mode::staticIPv4, "10.0.0.256"), record,
         "Die lokale IPv4-Konfiguration konnte nicht gesetzt werden: ungültige IPv4-Adresse "
         "10.0.0.256/255.255.255.0"},
    };
    for (const auto& testCase : cases) {
        const auto reply =
            configurator::applyInterfaceIPv4(testCase.command, testCase.adapter, backend, settings);
        ASSERT_FALSE(reply) << testCase.text;
        EXPECT_EQ(reply.error().errorDescription(), testCase.text);
    }
    // Checked once after the loop: the list is not cleared between cases, so a call made by any of
    // them would still be there.
    EXPECT_TRUE(backend.calls.empty());
    EXPECT_FALSE(std::filesystem::exists(settings.stateDirectory)); // not even the lock
}

// Other tools may have given the adapter more further addresses than the bound: a change may
// keep, replace or drop any of them, but none leaves more than the bound and more than now.
TEST_F(ApplyInterfaceIPv4, TheAliasBoundStopsGrowthOnly) {
    const auto numbered = [](const std::string& network, int count) {
        AddressList list;
        for (int number = 0; number < count; ++number) {
            list.push_back(
                {network + std::to_string(number / 250) + "." + std::to_string(number % 250 + 1),
                 "255.255.0.0"});
        }
        return list;
    };
    // Works on a copy of the first list, so carried300 stays as it is for the other cases.
    const auto withMore = [](AddressList list, const AddressList& more) {
        list.insert(list.end(), more.begin(), more.end());
        return list;
    };
    // The mode decides which kind of error reports the bound, hence the same sentence behind two
    // beginnings; an absent mode counts as static.
    const std::string manualBound =
        "Die lokale IPv4-Konfiguration konnte nicht gesetzt werden: Höchstens 256 weitere "
        "IPv4-Adressen sind möglich.";
    const std::string aliasBound = "Die IPv4-Aliase konnten nicht angewendet werden: Höchstens "
                                   "256 weitere IPv4-Adressen sind möglich.";
    const auto carried300 = numbered("10.1.", 300);
    // The limit is 256 or the number of aliases carried now, whichever is larger. With 3 or 256
    // carried, 257 are refused. With 300 carried, 299 plus one new address still fit, but 301 do
    // not, and only then does the text name the adapter's own count.
    const struct {
        const char* name;
        // Counts the aliases alone, without the main address.
        int carried;
        std::optional<Mode> mode;
        AddressList aliases;
        std::string refusal; // empty: applied
    } cases[] = {
        {"3 carried, 256 asked", 3, Mode::staticIPv4, numbered("10.2.", 256), ""},
        {"3 carried, 257 asked", 3, Mode::staticIPv4, numbered("10.2.", 257), manualBound},
        {"3 carried, 257 asked with DHCP", 3, Mode::dhcp, numbered("10.2.", 257), aliasBound},
        {"256 carried, one more", 256, std::nullopt, numbered("10.1.", 257), manualBound},
        {"300 carried, kept", 300, Mode::staticIPv4, carried300, ""},
        {"300 carried, kept with DHCP", 300, Mode::dhcp, carried300, ""},
        {"300 carried, DHCP alone", 300, Mode::dhcp, {}, ""},
        {"300 carried, one address", 300, Mode::staticIPv4, {}, ""},
        {"300 carried, one removed", 300, Mode::dhcp, numbered("10.1.", 299), ""},
        {"300 carried, one replaced", 300, Mode::dhcp,
         withMore(numbered("10.1.", 299), {{"10.3.0.1", "255.255.0.0"}}), ""},
        {"300 carried, one more", 300, Mode::dhcp,
         withMore(carried300, {{"10.3.0.1", "255.255.0.0"}}),
         "Die IPv4-Aliase konnten nicht angewendet werden: Höchstens 256 weitere IPv4-Adressen "
         "sind möglich, oder so viele, wie der Adapter schon hat (300)."},
    };
    for (const auto& testCase : cases) {
        const auto configurations =
            withMore({{"10.0.0.5", "255.255.0.0"}}, numbered("10.1.", testCase.carried));
        Texts addresses;
        for (const auto& entry : configurations) {
            addresses.push_back(entry.ipAddress);
        }
        backend.current.reset(); // so that every applied case writes
        backend.calls.clear();
        const auto reply = configurator::applyInterfaceIPv4(
            command(testCase.mode, "10.0.0.5", "255.255.0.0", "0.0.0.0", testCase.aliases),
            adapter(addresses, configurations, false), backend, settings);
        if (testCase.refusal.empty()) {
            ASSERT_TRUE(reply) << testCase.name << ": " << reply.error().errorDescription();
            EXPECT_TRUE(reply->changed) << testCase.name;
            // The record must show the wanted aliases, all of them and in order, whatever the
            // adapter carried before.
            EXPECT_EQ(reply->interface.ipv4Aliases(), testCase.aliases) << testCase.name;
        } else {
            ASSERT_FALSE(reply) << testCase.name;
            EXPECT_EQ(reply.error().errorDescription(), testCase.refusal) << testCase.name;
            EXPECT_TRUE(backend.calls.empty()) << testCase.name; // refused before anything
        }
    }
}

// The record says that the adapter is configured, so the first checks pass and the backend's
// answer decides. Without a service nothing is read, and the list ends with the lookup.
TEST_F(ApplyInterfaceIPv4, AnAdapterWithoutConfigurationIsRefused) {
    backend.service.reset();
    const auto reply = configurator::applyInterfaceIPv4(command(Mode::staticIPv4),
                                                        adapter({}, {}, false), backend, settings);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), Error::networkServiceUnavailable("eth1"));
    EXPECT_EQ(backend.calls, (Texts{"find eth1"}));
}

TEST_F(ApplyInterfaceIPv4, AnUnusableStateDirectoryIsReported) {
    // /proc/version is a plain file on Linux, so no directory can be created below it, not even by
    // root. The state directory is needed before the backend is first asked, hence the empty call
    // list.
    settings.stateDirectory = "/proc/version/state";
    const auto reply = configurator::applyInterfaceIPv4(command(Mode::staticIPv4),
                                                        adapter({}, {}, false), backend, settings);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().errorDescription(),
              "Die Linux-Netzwerkkonfiguration konnte nicht geöffnet werden.");
    EXPECT_TRUE(backend.calls.empty());
}

} // namespace
} // namespace profinet
