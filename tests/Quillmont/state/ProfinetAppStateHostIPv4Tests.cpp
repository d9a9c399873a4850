// The change of the computer's own IPv4 settings from the application over a scripted gateway:
// the texts of each outcome, the adapter record of the answer, the immediate re-read, the
// service check before the command and the wait for the start-up update.

#include "Quillmont/state/DeviceActionTestSupport.hpp"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using namespace quillmont::testing;
using quillmont::GatewayError;
namespace VantorelInstaller = quillmont::VantorelInstaller;
using quillmont::GatewayResult;
using Mode = profinet::ProfinetNetworkInterfaceIPv4Mode;
using Severity = quillmont::ProfinetNotificationSeverity;
using ClientError = profinet::VantorelClientError;

// Changes the IPv4 settings of eth0 through ProfinetAppState and compares the callback, the log
// and the command the gateway recorded. A request logs this announcement first, then has the
// service enabled, sends one command and turns the answer into a bool and a second message. If the
// service cannot be enabled, it ends there without a command. Answers are scripted before the
// request is made, and the callback or the finished signal tells a test that the outcome is ready
// to be checked.
const LoggedMessage announcement{"Lokale IPv4-Konfiguration für eth0 wird angewendet…",
                                 Severity::info};

/// Counts the service status refreshes.
struct CountingInstaller {
    // Shared, because the installer is handed on to the fixture while the test keeps reading the
    // counter; the lambda holds its own reference. Atomic, so that a read from another thread is
    // counted correctly.
    std::shared_ptr<std::atomic<int>> statusReads = std::make_shared<std::atomic<int>>(0);
    quillmont::NetworkServiceInstaller installer = scriptedInstaller();
    CountingInstaller() {
        installer.statusText = [reads = statusReads] {
            ++*reads;
            return QStringLiteral("Aktiviert");
        };
    }
};

// The flag decides between the "changed" and "already" wordings. The adapter record is the same
// either way: the main address first, then the alias, which lets a test recognise it in the
// adapter list.
profinet::ProfinetNetworkInterfaceIPv4Reply reply(bool changed) {
    profinet::ProfinetNetworkInterfaceIPv4Reply answer;
    answer.changed = changed;
    answer.interface = adapter("eth0", "02:00:00:00:00:01");
    answer.interface.ipv4Addresses = {"192.168.0.10", "10.0.0.5"};
    answer.interface.ipv4SubnetMask = "255.255.255.0";
    return answer;
}

// One row of the table: the scripted answer to a request in the given mode, and what the state
// must make of it.
struct HostCase {
    const char* name;
    Mode mode;
    GatewayResult<profinet::ProfinetNetworkInterfaceIPv4Reply> answer;
    LoggedMessage expected;
    // The value the callback receives. It is also true when the service had nothing to change, as
    // the wanted setting is then in force.
    bool applied;
    /// The adapter list is read again at once.
    bool reread;
};

// Seven answers: four successes, which differ in mode and in the changed flag, and three failures.
// An answer that never came is the special one: it is a warning, counts as not applied and still
// causes a re-read, since the adapter may have changed.
TEST(HostIPv4, EachOutcomeReportsItsTextWithItsSeverity) {
    const std::vector<HostCase> cases{
        {"static address changed",
         Mode::staticIPv4,
         reply(true),
         {"Rechner-IP auf eth0 wurde auf 192.168.0.10 geändert.", Severity::info},
         true,
         true},
        {"static address already set",
         Mode::staticIPv4,
         reply(false),
         {"Rechner-IP auf eth0 ist bereits 192.168.0.10.", Severity::info},
         true,
         true},
        {"DHCP switched on",
         Mode::dhcp,
         reply(true),
         {"DHCP wurde auf eth0 aktiviert.", Severity::info},
         true,
         true},
        {"DHCP already on",
         Mode::dhcp,
         reply(false),
         {"DHCP ist auf eth0 bereits aktiv.", Severity::info},
         true,
         true},
        {"refused by the service",
         Mode::staticIPv4,
         tl::unexpected(GatewayError::service("Die Adresse 10.0.0.5 ist bereits die Adresse des "
                                              "Adapters.")),
         {"Die Adresse 10.0.0.5 ist bereits die Adresse des Adapters.", Severity::error},
         false,
         false},
        {"incomplete answer",
         Mode::staticIPv4,
         tl::unexpected(GatewayError::missingReplyValue()),
         {"Die Antwort des PROFINET-Netzwerkdienstes ist unvollständig.", Severity::error},
         false,
         false},
        {"answer never came",
         Mode::dhcp,
         tl::unexpected(GatewayError::client({ClientError::Kind::outcomeUnknown, {}})),
         {"Keine Antwort vom Netzwerkdienst – die Änderung wurde möglicherweise bereits "
          "übernommen. Lies die aktuellen Einstellungen erneut aus.",
          Severity::warning},
         false,
         true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // Every row gets a new installer and fixture, so messages, commands and counters of one
        // row cannot leak into the next.
        CountingInstaller counting;
        ActionFixture fixture(counting.installer);
        fixture.gateway->script(
            [&](ScriptedDiscoveryGateway& gateway) { gateway.interfaceIPv4Answer = test.answer; });
        // Both counters are noted before the request, because starting the fixture may already
        // have read the list and the status.
        const auto lists = fixture.gateway->count("list");
        const int statusReads = *counting.statusReads;
        std::optional<bool> applied;
        std::vector<std::string> addressesWhenDone;
        fixture.state->applyLocalIPv4Configuration(
            "eth0", test.mode, "192.168.0.10", "255.255.255.0", "192.168.0.1",
            {{"10.0.0.5", "255.0.0.0"}}, [&](bool result) {
                applied = result;
                // Copied inside the callback, so it shows the list at that very moment. Reading it
                // after the wait could pick up the result of the later re-read instead and hide a
                // record that was entered too late.
                addressesWhenDone = fixture.state->interfaces().front().ipv4Addresses;
            });
        ASSERT_TRUE(waitUntil([&] { return applied.has_value(); }));
        EXPECT_EQ(*applied, test.applied);
        EXPECT_FALSE(fixture.state->isPerformingAction());
        EXPECT_EQ(fixture.logged(), (std::vector<LoggedMessage>{announcement, test.expected}));
        if (test.applied) {
            EXPECT_EQ(addressesWhenDone, (std::vector<std::string>{"192.168.0.10", "10.0.0.5"}))
                << "the answer's adapter record stands in the list at once";
        } else {
            // The bound asks for two reads beyond the noted count, so a single one during the
            // request is not enough.
            EXPECT_GE(*counting.statusReads, statusReads + 2)
                << "the service status is read again after the failure";
        }
        if (test.reread) {
            // Awaited, because the re-read may still be under way when the callback has run.
            EXPECT_TRUE(waitUntil([&] { return fixture.gateway->count("list") == lists + 1; }));
        } else {
            // An absent re-read cannot be waited for, so a short pause gives an unwanted one time
            // to show up in the log.
            settle(30);
            EXPECT_EQ(fixture.gateway->count("list"), lists);
        }
        std::lock_guard lock(fixture.gateway->mutex);
        ASSERT_EQ(fixture.gateway->interfaceIPv4Commands.size(), 1u);
        // The arguments reach the gateway unaltered in both modes: a DHCP request too carries the
        // address, mask, router and alias it was given.
        EXPECT_EQ(fixture.gateway->interfaceIPv4Commands.front(),
                  (profinet::ProfinetNetworkInterfaceIPv4Command{
                      "eth0", test.mode, "192.168.0.10", "255.255.255.0", "192.168.0.1",
                      std::vector<profinet::ProfinetIPv4AddressConfiguration>{
                          {"10.0.0.5", "255.0.0.0"}}}));
    }
}

// The service refuses to be enabled, so the request must fail with the installer's text and the
// gateway must see nothing.
TEST(HostIPv4, AServiceThatCannotBeEnabledGetsNoCommand) {
    CountingInstaller counting;
    // Replaced before the fixture is built, since the fixture receives the installer through its
    // constructor.
    counting.installer.ensureEnabled = [] {
        return tl::expected<void, VantorelInstaller::Error>(tl::unexpected(
            VantorelInstaller::Error{VantorelInstaller::ErrorCase::requiresApproval, {}}));
    };
    ActionFixture fixture(counting.installer);
    const int statusReads = *counting.statusReads;
    std::optional<bool> applied;
    fixture.state->applyLocalIPv4Configuration("eth0", Mode::dhcp, {}, {}, {}, {},
                                               [&](bool result) { applied = result; });
    ASSERT_TRUE(waitUntil([&] { return applied.has_value(); }));
    EXPECT_FALSE(*applied);
    // The text is taken from the error itself, so the test checks that it is passed on, not how it
    // is worded.
    const QString expected = VantorelInstaller::Error{
        VantorelInstaller::ErrorCase::requiresApproval,
        {}}.localizedDescription();
    EXPECT_EQ(fixture.logged(),
              (std::vector<LoggedMessage>{announcement, {expected, Severity::error}}));
    EXPECT_GT(*counting.statusReads, statusReads);
    EXPECT_EQ(fixture.gateway->count("ipv4 eth0"), 0u);
    EXPECT_FALSE(fixture.state->isPerformingAction());
}

// Holds the start-up update open and makes a request meanwhile: the state is busy at once, but the
// command stays back until the update returns.
TEST(HostIPv4, TheCommandWaitsForTheStartUpUpdateOfTheService) {
    auto released = std::make_shared<std::atomic<bool>>(false);
    auto installer = scriptedInstaller();
    installer.refreshRegistrationIfNeeded = [released] {
        // Polls every 5 ms and gives up after 5000 ms, so a test that fails before the release
        // still comes to an end.
        for (int waited = 0; !*released && waited < 5000; waited += 5)
            QThread::msleep(5);
        return tl::expected<bool, VantorelInstaller::Error>(false);
    };
    ActionFixture fixture(installer);
    fixture.gateway->script(
        [&](ScriptedDiscoveryGateway& gateway) { gateway.interfaceIPv4Answer = reply(true); });
    std::optional<bool> applied;
    fixture.state->applyLocalIPv4Configuration("eth0", Mode::dhcp, {}, {}, {}, {},
                                               [&](bool result) { applied = result; });
    EXPECT_TRUE(fixture.state->isPerformingAction());
    // Gives a command that does not wait time to reach the gateway; without the pause a count of
    // zero could merely be early.
    settle(50);
    EXPECT_EQ(fixture.gateway->count("ipv4 eth0"), 0u);
    *released = true;
    ASSERT_TRUE(waitUntil([&] { return applied.has_value(); }));
    EXPECT_TRUE(*applied);
}

// The entry point for the view takes the mode as text and the aliases as maps, and reports through
// a signal instead of a callback.
TEST(HostIPv4, TheViewsEntryPointReadsModeAndAliases) {
    ActionFixture fixture;
    fixture.gateway->script(
        [&](ScriptedDiscoveryGateway& gateway) { gateway.interfaceIPv4Answer = reply(true); });
    std::vector<bool> finished;
    QObject::connect(fixture.state.get(),
                     &quillmont::ProfinetAppState::localIPv4ConfigurationFinished,
                     [&](bool applied) { finished.push_back(applied); });
    fixture.state->applyLocalIPv4ConfigurationFromView("eth0", "manual", {}, {}, {}, {});
    // Checked without a wait: an unknown mode emits false before the call returns.
    EXPECT_EQ(finished, std::vector<bool>{false}) << "an unknown mode is refused";
    QVariantMap alias{{"ipAddress", "10.0.0.5"}, {"subnetMask", "255.0.0.0"}};
    fixture.state->applyLocalIPv4ConfigurationFromView("eth0", "staticIPv4", "192.168.0.10",
                                                       "255.255.255.0", "0.0.0.0", {alias});
    // The refusal is already in the list, so the second entry belongs to the valid request.
    ASSERT_TRUE(waitUntil([&] { return finished.size() == 2; }));
    EXPECT_TRUE(finished.back());
    std::lock_guard lock(fixture.gateway->mutex);
    // Two requests but one command: the refused mode never reached the gateway.
    ASSERT_EQ(fixture.gateway->interfaceIPv4Commands.size(), 1u);
    EXPECT_EQ(fixture.gateway->interfaceIPv4Commands.front().mode, Mode::staticIPv4);
    EXPECT_EQ(fixture.gateway->interfaceIPv4Commands.front().aliases,
              (std::vector<profinet::ProfinetIPv4AddressConfiguration>{{"10.0.0.5", "255.0.0.0"}}));
}

} // namespace
