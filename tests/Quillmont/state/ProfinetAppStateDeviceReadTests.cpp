// DCP Get, Signal and the direct read of a typed MAC over a scripted gateway: the messages and
// severities of each outcome, what joins the device list, the busy flag that drops a second
// action, and a direct read made stale by the user.

#include "Quillmont/state/DeviceActionTestSupport.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillmont::testing;
using quillmont::GatewayError;
using Severity = quillmont::ProfinetNotificationSeverity;
using ClientError = profinet::VantorelClientError;

// The MAC and the interface are copied out before the device is moved into the result. In the
// other order they would be read from a moved-from record.
profinet::ProfinetDCPGetResult getResult(profinet::ProfinetDCPDevice device, std::string message) {
    profinet::ProfinetDCPGetResult result;
    result.targetMAC = device.macAddress;
    result.interfaceName = device.interfaceName;
    result.xid = 7;
    result.device = std::move(device);
    result.message = std::move(message);
    return result;
}

// Stands for an acknowledged signal only. A refusal reaches the state as a service error and not
// as a result with success false.
profinet::ProfinetDCPSignalResult signalResult(std::string message) {
    profinet::ProfinetDCPSignalResult result;
    result.success = true;
    result.message = std::move(message);
    return result;
}

// Selects which call of the state a row makes: refreshDevice, signalDevice or
// inspectDirectConfigurationTarget.
enum class Read { get, signal, direct };

// One row of the read table. Exactly one of serviceMessage and error is set, since the loop
// dereferences the message whenever there is no error.
struct ReadCase {
    const char* name;
    Read action;
    /// What the gateway answers: a message of the service, or an error.
    std::optional<std::string> serviceMessage;
    std::optional<GatewayError> error;
    std::vector<LoggedMessage> expected;
    /// The device read joins the shown devices (with the address the answer carries).
    bool merged;
};

// Runs each kind of read through success and failure and compares the whole log, the current
// notification and the device list left behind.
TEST(DeviceReads, EachOutcomeReportsItsMessageWithItsSeverity) {
    // Text of a service error is shown as it came, while a client error of kind timedOut has no
    // text here and is given a sentence of its own.
    const GatewayError refused = GatewayError::service("DCP Get of 00:0e:8c:01:02:03 failed.");
    const GatewayError timedOut = GatewayError::client({ClientError::Kind::timedOut, {}});
    // Get and Signal repeat the service's message on success, but a direct read replaces it with
    // its own confirmation. Its announcement shows the MAC as typed, 00-0E-8C-01-02-03, and the
    // confirmation the form 00:0e:8c:01:02:03. Signal rows never merge, as an acknowledgement
    // carries no device.
    const std::vector<ReadCase> cases{
        {"Get answered",
         Read::get,
         "DCP Get response received from 00:0e:8c:01:02:03.",
         std::nullopt,
         {{"DCP Get wird an 00:0e:8c:01:02:03 gesendet…", Severity::info},
          {"DCP Get response received from 00:0e:8c:01:02:03.", Severity::info}},
         true},
        {"Get refused by the service",
         Read::get,
         std::nullopt,
         refused,
         {{"DCP Get wird an 00:0e:8c:01:02:03 gesendet…", Severity::info},
          {"DCP Get of 00:0e:8c:01:02:03 failed.", Severity::error}},
         false},
        {"Get without answer from the service",
         Read::get,
         std::nullopt,
         timedOut,
         {{"DCP Get wird an 00:0e:8c:01:02:03 gesendet…", Severity::info},
          {"The Vantorel did not respond in time.", Severity::error}},
         false},
        {"Signal acknowledged",
         Read::signal,
         "DCP Signal acknowledged by 00:0e:8c:01:02:03.",
         std::nullopt,
         {{"DCP Signal wird an 00:0e:8c:01:02:03 gesendet…", Severity::info},
          {"DCP Signal acknowledged by 00:0e:8c:01:02:03.", Severity::info}},
         false},
        {"Signal refused by the device",
         Read::signal,
         std::nullopt,
         GatewayError::service("DCP Signal was rejected by 00:0e:8c:01:02:03."),
         {{"DCP Signal wird an 00:0e:8c:01:02:03 gesendet…", Severity::info},
          {"DCP Signal was rejected by 00:0e:8c:01:02:03.", Severity::error}},
         false},
        {"Direct read answered",
         Read::direct,
         "DCP Get response received.",
         std::nullopt,
         {{"DCP-Konfiguration von 00-0E-8C-01-02-03 wird gelesen…", Severity::info},
          {"DCP-Ziel 00:0e:8c:01:02:03 bestätigt. Name und IP können jetzt konfiguriert "
           "werden.",
           Severity::info}},
         true},
        {"Direct read with an incomplete answer",
         Read::direct,
         std::nullopt,
         GatewayError::missingReplyValue(),
         {{"DCP-Konfiguration von 00-0E-8C-01-02-03 wird gelesen…", Severity::info},
          {"Die Antwort des PROFINET-Netzwerkdienstes ist unvollständig.", Severity::error}},
         false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ActionFixture fixture;
        const auto known = dcpDevice("00:0e:8c:01:02:03", "192.168.0.10");
        fixture.showDevices({known});
        auto answered = known;
        answered.ipAddress = "192.168.0.99";
        fixture.gateway->script([&](ScriptedDiscoveryGateway& gateway) {
            if (test.error) {
                gateway.getAnswer = tl::unexpected(*test.error);
                gateway.signalAnswer = tl::unexpected(*test.error);
            } else {
                gateway.getAnswer = getResult(answered, *test.serviceMessage);
                gateway.signalAnswer = signalResult(*test.serviceMessage);
            }
        });
        fixture.markAudit();
        switch (test.action) {
        case Read::get:
            fixture.state->refreshDevice(known);
            break;
        case Read::signal:
            fixture.state->signalDevice(known);
            break;
        case Read::direct:
            fixture.state->inspectDirectConfigurationTarget("00-0E-8C-01-02-03");
            break;
        }
        EXPECT_TRUE(fixture.state->isPerformingAction());
        ASSERT_TRUE(fixture.waitForIdle());
        // Compared in full, so a read logs exactly two lines: the announcement and the outcome.
        EXPECT_EQ(fixture.logged(), test.expected);
        // The last line logged must also be the notification on display, so its severity is taken
        // from there.
        const auto expectedSeverity = test.expected.back().severity;
        ASSERT_TRUE(fixture.state->currentNotification());
        EXPECT_EQ(fixture.state->currentNotification()->severity, expectedSeverity);
        ASSERT_EQ(fixture.state->devices().size(), 1u) << "the answer replaces the record";
        EXPECT_EQ(fixture.state->devices().front().ipAddress,
                  test.merged ? "192.168.0.99" : "192.168.0.10");
        EXPECT_FALSE(fixture.state->isInspectingDirectConfigurationTarget());
        // Checked for direct reads only: a good answer sets the direct device and a failed one
        // leaves it empty.
        if (test.action == Read::direct) {
            EXPECT_EQ(fixture.state->directConfigurationDevice().has_value(), test.merged);
        }
    }
}

// Adapter and VLAN must come from the device record. The record names en5 and VLAN 100, whereas a
// direct read in this fixture goes out on eth0 without a VLAN.
TEST(DeviceReads, GetAndSignalSendTheDevicesAdapterMACAndVLAN) {
    ActionFixture fixture;
    auto seen = dcpDevice("00:0e:8c:01:02:03", "192.168.0.10", "en5");
    seen.vlanID = 100;
    fixture.gateway->script([&](ScriptedDiscoveryGateway& gateway) {
        gateway.getAnswer = getResult(seen, "ok");
        gateway.signalAnswer = signalResult("ok");
    });
    fixture.state->refreshDevice(seen);
    // The wait is needed between the two calls, because an action begun while another runs is
    // dropped.
    ASSERT_TRUE(fixture.waitForIdle());
    fixture.state->signalDevice(seen);
    ASSERT_TRUE(fixture.waitForIdle());
    std::lock_guard lock(fixture.gateway->mutex);
    ASSERT_EQ(fixture.gateway->getRequests.size(), 1u);
    EXPECT_EQ(fixture.gateway->getRequests.front(),
              (profinet::ProfinetDCPGetRequest{"en5", "00:0e:8c:01:02:03", 100}));
    ASSERT_EQ(fixture.gateway->signalRequests.size(), 1u);
    EXPECT_EQ(fixture.gateway->signalRequests.front(),
              (profinet::ProfinetDCPSignalRequest{"en5", "00:0e:8c:01:02:03", 100}));
}

// All actions share one busy flag. While a Get is open, a second Get, a Signal, a direct read,
// both DCP writes and the local IPv4 change must send nothing and log nothing.
TEST(DeviceReads, ASecondActionWhileOneRunsIsDroppedWithoutMessage) {
    ActionFixture fixture;
    const auto known = dcpDevice("00:0e:8c:01:02:03", "192.168.0.10");
    fixture.showDevices({known});
    fixture.gateway->script([&](ScriptedDiscoveryGateway& gateway) {
        gateway.getAnswer = getResult(known, "first answer");
    });
    fixture.gateway->held = true;
    fixture.markAudit();
    fixture.state->refreshDevice(known);
    // The first Get has to be in the call log before its size is taken, or its late arrival would
    // look like a dropped action that was sent after all.
    ASSERT_TRUE(waitUntil([&] { return fixture.gateway->count("get 00:0e:8c:01:02:03") == 1; }));
    const auto callsBefore = fixture.gateway->callLog().size();

    // Starts as true so that only a callback with false can change it. If the callback were not
    // run, the check below would fail.
    bool hostResult = true;
    fixture.state->refreshDevice(known);
    fixture.state->signalDevice(known);
    fixture.state->inspectDirectConfigurationTarget("00:0e:8c:01:02:03");
    fixture.state->setIP(
        {"eth0", "00:0e:8c:01:02:03", {}, "192.168.0.20", "255.255.255.0", "0.0.0.0", true}, false);
    fixture.state->setName({"eth0", "00:0e:8c:01:02:03", {}, "io-03", "io-new", true}, true);
    // The only dropped call that gives its caller an answer, through the callback, because that
    // caller waits for a result.
    fixture.state->applyLocalIPv4Configuration(
        "eth0", profinet::ProfinetNetworkInterfaceIPv4Mode::dhcp, {}, {}, {}, {},
        [&](bool applied) { hostResult = applied; });
    settle(50);
    EXPECT_FALSE(hostResult) << "the host change answers false at once";
    EXPECT_EQ(fixture.gateway->callLog().size(), callsBefore) << "nothing else was sent";
    EXPECT_EQ(fixture.logged().size(), 1u) << "only the first action's announcement";
    // A dropped direct read must not raise its own flag either, since no answer would come to
    // lower it again.
    EXPECT_FALSE(fixture.state->isInspectingDirectConfigurationTarget());

    // With the first Get released, its message is the status text, which shows that the dropped
    // calls left no trace there.
    fixture.gateway->held = false;
    ASSERT_TRUE(fixture.waitForIdle());
    EXPECT_EQ(fixture.state->statusText(), "first answer");
    fixture.state->signalDevice(known);
    EXPECT_TRUE(waitUntil([&] { return fixture.gateway->count("signal 00:0e:8c:01:02:03"); }))
        << "a free flag lets the next action run";
}

// Two notifications are expected, one when the first Get raises the flag and one when it ends. The
// second Get finds the flag already up and adds none.
TEST(DeviceReads, BusyFlagNotifiesOnlyOnChange) {
    ActionFixture fixture;
    const auto known = dcpDevice("00:0e:8c:01:02:03", "192.168.0.10");
    int changes = 0;
    QObject::connect(fixture.state.get(), &quillmont::ProfinetAppState::isPerformingActionChanged,
                     [&] { ++changes; });
    // Holding the answer makes sure that the second call falls into the time the first one is
    // running.
    fixture.gateway->held = true;
    fixture.state->refreshDevice(known);
    fixture.state->refreshDevice(known);
    fixture.gateway->held = false;
    ASSERT_TRUE(fixture.waitForIdle());
    EXPECT_EQ(changes, 2);
}

// A direct read needs a complete MAC and a selected adapter. If either is missing it ends before
// the busy flag, the message and the request.
TEST(DeviceReads, DirectReadWithoutAdapterOrMACDoesNothing) {
    ActionFixture fixture;
    // Five octets instead of six, so the text is not taken for a MAC.
    fixture.state->inspectDirectConfigurationTarget("00:0e:8c:01:02");
    fixture.state->inspectDirectConfigurationTarget("not a mac");
    EXPECT_FALSE(fixture.state->isPerformingAction());
    // Clears the selected adapter, so the valid MAC below fails for that reason alone.
    fixture.state->selectInterface({}, false);
    fixture.markAudit();
    fixture.state->inspectDirectConfigurationTarget("00:0e:8c:01:02:03");
    settle(30);
    EXPECT_FALSE(fixture.state->isPerformingAction());
    EXPECT_TRUE(fixture.logged().empty());
    EXPECT_EQ(fixture.gateway->count("get 00:0e:8c:01:02:03"), 0u);
}

// Resetting the direct configuration while its read is open makes the answer stale: it sets no
// device, joins no list and is not even reported.
TEST(DeviceReads, DirectReadMadeStaleByTheUserAppliesNothing) {
    ActionFixture fixture;
    fixture.gateway->script([&](ScriptedDiscoveryGateway& gateway) {
        gateway.getAnswer = getResult(dcpDevice("00:0e:8c:01:02:03"), "answer");
    });
    fixture.gateway->held = true;
    fixture.state->inspectDirectConfigurationTarget("00:0e:8c:01:02:03");
    EXPECT_TRUE(fixture.state->isInspectingDirectConfigurationTarget());
    ASSERT_TRUE(waitUntil([&] { return fixture.gateway->count("get 00:0e:8c:01:02:03") == 1; }));
    {
        // The inner block gives the lock back before the state is used again and before the
        // gateway is released.
        std::lock_guard lock(fixture.gateway->mutex);
        EXPECT_EQ(fixture.gateway->getRequests.back(),
                  (profinet::ProfinetDCPGetRequest{"eth0", "00:0e:8c:01:02:03", std::nullopt}));
    }
    // The announcement is already logged at this point, so an empty log at the end means that the
    // outcome was dropped.
    fixture.markAudit();
    // Lowers the inspecting flag at once but not the busy flag. The request is still out, and
    // another action must not start beside it.
    fixture.state->resetDirectConfiguration();
    EXPECT_FALSE(fixture.state->isInspectingDirectConfigurationTarget());
    EXPECT_TRUE(fixture.state->isPerformingAction()) << "the read keeps the flag until it ends";
    fixture.gateway->held = false;
    ASSERT_TRUE(fixture.waitForIdle());
    EXPECT_FALSE(fixture.state->directConfigurationDevice());
    EXPECT_TRUE(fixture.state->devices().empty());
    EXPECT_TRUE(fixture.logged().empty());
}

// Changing the adapter during a Get keeps its device out of the new adapter's list but still
// reports the outcome, unlike a direct read that was reset.
TEST(DeviceReads, ADeviceReadForTheAdapterLeftBehindJoinsNothing) {
    ActionFixture fixture;
    fixture.gateway->setAdapters(
        {adapter("eth0", "02:00:00:00:00:01"), adapter("eth1", "02:00:00:00:00:02")});
    fixture.state->scheduleInterfaceRefresh(true);
    // Both adapters must be known to the state before eth1 can be selected.
    ASSERT_TRUE(waitUntil([&] { return fixture.state->interfaces().size() == 2; }));
    const auto known = dcpDevice("00:0e:8c:01:02:03", "192.168.0.10");
    fixture.gateway->script(
        [&](ScriptedDiscoveryGateway& gateway) { gateway.getAnswer = getResult(known, "answer"); });
    fixture.gateway->held = true;
    fixture.state->refreshDevice(known);
    ASSERT_TRUE(waitUntil([&] { return fixture.gateway->count("get 00:0e:8c:01:02:03") == 1; }));
    // The switch falls between request and answer, so the answer belongs to an adapter that is no
    // longer selected.
    fixture.state->selectInterface("eth1", false);
    fixture.gateway->held = false;
    ASSERT_TRUE(fixture.waitForIdle());
    EXPECT_TRUE(fixture.state->devices().empty());
    EXPECT_EQ(fixture.state->statusText(), "answer") << "the outcome is still reported";
}

// A later result adds to the list and does not replace it. The second one names only
// 00:0e:8c:01:02:04, yet 00:0e:8c:01:02:03 stays, unmarked, and the count remains two.
TEST(DeviceReads, ApplyDiscoveryResultJoinsTheDevicesAndKeepsStaleMarks) {
    ActionFixture fixture;
    fixture.showDevices({dcpDevice("00:0e:8c:01:02:03", "192.168.0.10"),
                         dcpDevice("00:0e:8c:01:02:04", "192.168.0.11")});
    ASSERT_EQ(fixture.state->devices().size(), 2u);
    ASSERT_EQ(fixture.state->stations().size(), 2u);
    EXPECT_EQ(fixture.state->localDevices().size(), 2u);
    fixture.showDevices({dcpDevice("00:0e:8c:01:02:04", "192.168.0.12")});
    ASSERT_EQ(fixture.state->devices().size(), 2u);
    const auto& devices = fixture.state->devices();
    // Looked up by MAC, so the test does not depend on the order of the list.
    const auto updated = std::find_if(devices.begin(), devices.end(), [](const auto& device) {
        return device.macAddress == "00:0e:8c:01:02:04";
    });
    // Must stop the test if the device is missing, since the next line dereferences the iterator.
    ASSERT_NE(updated, devices.end());
    EXPECT_EQ(updated->ipAddress, "192.168.0.12");
    EXPECT_TRUE(fixture.state->staleDeviceIDs().empty()) << "a non-final result marks nothing";
}

} // namespace
