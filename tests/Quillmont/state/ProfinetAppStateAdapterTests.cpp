// The adapter choice after each refresh, the folding of change notifications, and what a
// change of adapter keeps and forgets; over a scripted gateway.

#include "Quillmont/state/StateTestSupport.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillmont::testing;
using quillmont::ProfinetAppState;
using Phase = profinet::ProfinetDiscoveryPhase;

// One row of the start-up table: what earlier runs left in the settings, what the gateway lists,
// and the adapter that must end up selected. An absent optional leaves its settings key unwritten,
// which differs from storing an empty text; an empty expectedSelection means that nothing is
// selected.
struct StartUpCase {
    const char* name;
    std::optional<QString> savedName;
    std::optional<QString> savedMAC;
    std::vector<Interface> adapters;
    QString expectedSelection;
};

/// Each case reads as its name in test listings and failures.
void PrintTo(const StartUpCase& testCase, std::ostream* out) { *out << testCase.name; }

class StartUpChoice : public ::testing::TestWithParam<StartUpCase> {};

// Stored choice and adapter list are both in place before start(), because the choice under test
// is made from the first listing. "Silently" is checked three ways: no notification, discovery not
// running, and no start call for the chosen adapter at the gateway.
TEST_P(StartUpChoice, PicksTheSavedOrARecommendedAdapterSilently) {
    const auto& scenario = GetParam();
    clearSavedSelection();
    QSettings settings;
    if (scenario.savedName)
        settings.setValue(ProfinetAppState::selectedInterfaceKey, *scenario.savedName);
    if (scenario.savedMAC)
        settings.setValue(ProfinetAppState::selectedInterfaceMACKey, *scenario.savedMAC);
    StateFixture fixture;
    fixture.gateway->setAdapters(scenario.adapters);
    fixture.start();
    EXPECT_EQ(fixture.state->selectedInterfaceName(), scenario.expectedSelection);
    EXPECT_FALSE(fixture.state->currentNotification());
    EXPECT_FALSE(fixture.state->isDiscoveryRunning());
    EXPECT_EQ(fixture.gateway->count("start " + scenario.expectedSelection.toStdString()), 0u);
}

// The rows step down through the fallbacks: saved name, saved MAC, first recommended adapter,
// first adapter, nothing. The list order makes a wrong rule visible: with "gone0" saved but
// missing, a case-sensitive MAC comparison would miss eth7 and fall through to eth0, which is
// listed first. Likewise veth0 precedes eth3 but carries the false flag, so taking simply the
// first entry would fail. GoogleTest builds test names from the row names, so they must be unique
// and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, StartUpChoice,
    ::testing::Values(
        StartUpCase{"SavedNameInList",
                    "eth1",
                    std::nullopt,
                    {adapter("eth0", "02:00:00:00:00:01"), adapter("eth1", "02:00:00:00:00:02")},
                    "eth1"},
        StartUpCase{"SavedMACIgnoringCase",
                    "gone0",
                    "02:AB:00:00:00:02",
                    {adapter("eth0", "02:00:00:00:00:01"), adapter("eth7", "02:ab:00:00:00:02")},
                    "eth7"},
        StartUpCase{"FirstRecommended",
                    std::nullopt,
                    std::nullopt,
                    {adapter("veth0", "02:00:00:00:00:09", false), adapter("eth3", std::nullopt)},
                    "eth3"},
        StartUpCase{"FirstWhenNoneRecommended",
                    std::nullopt,
                    std::nullopt,
                    {adapter("veth0", std::nullopt, false), adapter("veth1", std::nullopt, false)},
                    "veth0"},
        StartUpCase{"NothingAtAll", std::nullopt, std::nullopt, {}, ""}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

TEST(AdapterChoice, SelectionIsSavedWithItsMACAndAnAdapterWithoutMACKeepsTheOldOne) {
    clearSavedSelection();
    StateFixture fixture;
    fixture.gateway->setAdapters(
        {adapter("eth0", "02:00:00:00:00:01"), adapter("tun0", std::nullopt)});
    fixture.start();
    // QSettings objects for the same application share their changes within a process, so this one
    // sees each later selection without being reopened.
    QSettings settings;
    EXPECT_EQ(settings.value(ProfinetAppState::selectedInterfaceKey).toString(), "eth0");
    EXPECT_EQ(settings.value(ProfinetAppState::selectedInterfaceMACKey).toString(),
              "02:00:00:00:00:01");
    // The name is trimmed before use, so " tun0\n" selects "tun0". As tun0 has no MAC, only the
    // stored name changes and eth0's MAC stays behind.
    fixture.state->selectInterface(" tun0\n", false);
    EXPECT_EQ(fixture.state->selectedInterfaceName(), "tun0");
    EXPECT_EQ(settings.value(ProfinetAppState::selectedInterfaceKey).toString(), "tun0");
    EXPECT_EQ(settings.value(ProfinetAppState::selectedInterfaceMACKey).toString(),
              "02:00:00:00:00:01");
    // A name of blanks trims to nothing, which clears the selection and removes both keys,
    // including the MAC that the previous step had kept.
    fixture.state->selectInterface("  ", false);
    EXPECT_EQ(fixture.state->selectedInterfaceName(), "");
    EXPECT_FALSE(settings.contains(ProfinetAppState::selectedInterfaceKey));
    EXPECT_FALSE(settings.contains(ProfinetAppState::selectedInterfaceMACKey));
}

TEST(AdapterChoice, SameNameDoesNothingEvenWithTheStartFlag) {
    clearSavedSelection();
    StateFixture fixture;
    fixture.gateway->setAdapters({adapter("eth0", "02:00:00:00:00:01")});
    fixture.start();
    // A marker text: anything the repeated selection reported would replace it.
    fixture.state->reportStatus("kept", quillmont::ProfinetNotificationSeverity::info);
    fixture.state->selectInterface("eth0", true);
    // The checks below expect nothing to happen, so a late reaction needs time to show before they
    // run.
    settle(50);
    EXPECT_EQ(fixture.state->statusText(), "kept");
    EXPECT_FALSE(fixture.state->isDiscoveryRunning());
    EXPECT_EQ(fixture.gateway->count("stop eth0"), 0u);
}

TEST(AdapterChoice, VanishedAdapterWhileRunningIsReplacedWithAWarningAndDiscoveryMovesOn) {
    clearSavedSelection();
    StateFixture fixture;
    fixture.gateway->setAdapters({adapter("eth0", "02:00:00:00:00:01")});
    fixture.start();
    fixture.state->startDiscovery();
    // The start has to reach the gateway first, so that eth0 vanishes under a discovery that is
    // really using it.
    ASSERT_TRUE(waitUntil([&] { return fixture.gateway->count("start eth0") == 1; }));

    // veth9 comes first but is not recommended, so the move to eth5 shows that a replacement
    // follows the same preference as start-up.
    fixture.gateway->setAdapters(
        {adapter("veth9", std::nullopt, false), adapter("eth5", "02:00:00:00:00:05")});
    // The saved MAC must not find it: only rule 3 applies.
    QSettings().remove(ProfinetAppState::selectedInterfaceMACKey);
    fixture.state->scheduleInterfaceRefresh(true);
    ASSERT_TRUE(waitUntil([&] { return fixture.state->selectedInterfaceName() == "eth5"; }));
    EXPECT_EQ(fixture.state->warningText(),
              "Der bisherige Adapter hat keine aktive IPv4-Verbindung. Service eth5 · eth5 wurde "
              "ausgewählt.");
    EXPECT_TRUE(fixture.state->isDiscoveryRunning());
    EXPECT_TRUE(waitUntil([&] { return fixture.gateway->count("start eth5") == 1; }));
}

TEST(AdapterChoice, AllAdaptersGonePausesAndKeepsTheSelectionUntilTheyReturn) {
    clearSavedSelection();
    StateFixture fixture;
    fixture.gateway->setAdapters({adapter("eth0", "02:00:00:00:00:01")});
    fixture.start();
    fixture.gateway->setAdapters({});
    fixture.state->scheduleInterfaceRefresh(true);
    // Discovery was never started here, yet an empty adapter list still moves the phase to paused.
    ASSERT_TRUE(waitUntil([&] { return fixture.state->discoveryPhase() == Phase::paused; }));
    EXPECT_EQ(fixture.state->warningText(), "Keine aktive IPv4-Netzwerkverbindung verfügbar.");
    EXPECT_EQ(fixture.state->selectedInterfaceName(), "eth0");
    // The name outlives the list, but the adapter record is looked up among the listed ones and is
    // therefore empty until eth0 returns.
    EXPECT_FALSE(fixture.state->selectedInterface());

    fixture.gateway->setAdapters(
        {adapter("eth1", "02:00:00:00:00:07"), adapter("eth0", "02:00:00:00:00:01")});
    fixture.state->scheduleInterfaceRefresh(true);
    // The selected name is "eth0" throughout and cannot tell when the refresh is done, so the wait
    // is for the list size. eth1 is listed first to show that the kept name wins over the order.
    ASSERT_TRUE(waitUntil([&] { return fixture.state->interfaces().size() == 2; }));
    EXPECT_EQ(fixture.state->selectedInterfaceName(), "eth0");
    EXPECT_TRUE(fixture.state->selectedInterface());
}

// The listing count goes from 1 after start to 2 after three delayed requests, then to 3 after a
// delayed and an immediate one; a fourth listing would mean that the waiting request had survived.
TEST(AdapterRefresh, ABurstOfChangesListsOnceAndAnImmediateRefreshReplacesAWaitingOne) {
    clearSavedSelection();
    StateFixture fixture;
    fixture.gateway->setAdapters({adapter("eth0", "02:00:00:00:00:01")});
    fixture.start();
    ASSERT_EQ(fixture.gateway->count("list"), 1u);
    for (int burst = 0; burst < 3; ++burst)
        fixture.state->scheduleInterfaceRefresh(false);
    // This pause has to stay shorter than the refresh delay, or the listing would rightly have
    // happened already.
    settle(50);
    EXPECT_EQ(fixture.gateway->count("list"), 1u) << "listed before the burst was over";
    ASSERT_TRUE(waitUntil([&] { return fixture.gateway->count("list") == 2; }));
    // Twice the delay gives a surplus listing time to appear before the count is checked again.
    settle(2 * ProfinetAppState::interfaceRefreshDelayMilliseconds);
    EXPECT_EQ(fixture.gateway->count("list"), 2u);

    fixture.state->scheduleInterfaceRefresh(false);
    fixture.state->scheduleInterfaceRefresh(true);
    ASSERT_TRUE(waitUntil([&] { return fixture.gateway->count("list") == 3; }));
    settle(2 * ProfinetAppState::interfaceRefreshDelayMilliseconds);
    EXPECT_EQ(fixture.gateway->count("list"), 3u);
}

TEST(AdapterChoice, ChangeOfAdapterForgetsTheAdapterDataButKeepsTheAuditLog) {
    clearSavedSelection();
    StateFixture fixture;
    fixture.gateway->setAdapters(
        {adapter("eth0", "02:00:00:00:00:01"), adapter("eth1", "02:00:00:00:00:02")});
    fixture.start();
    fixture.state->startDiscovery();
    // The frame is pushed only once a stream is open to carry it.
    ASSERT_TRUE(waitUntil([&] { return fixture.gateway->streamCount() == 1; }));
    fixture.gateway->push(profinet::ProfinetDiscoveryEvent::framesCaptured(
        {profinet::ProfinetCapturedFrame{profinet::now(), std::vector<uint8_t>(60, 0xAB)}}));
    ASSERT_TRUE(waitUntil([&] { return fixture.state->capturedFrameBytes() == 60; }));
    // Taken after discovery has started and the frame has arrived, so the comparison below covers
    // the adapter change alone.
    const auto logSize = fixture.state->auditLog().size();

    // With the start flag false, the running discovery ends and does not carry over to eth1.
    fixture.state->selectInterface("eth1", false);
    EXPECT_TRUE(fixture.state->capturedFrames().empty());
    EXPECT_EQ(fixture.state->capturedFrameBytes(), 0);
    EXPECT_FALSE(fixture.state->currentNotification());
    EXPECT_EQ(fixture.state->auditLog().size(), logSize);
    EXPECT_FALSE(fixture.state->isDiscoveryRunning());
    EXPECT_EQ(fixture.state->discoveryPhase(), Phase::stopped);
    // The count covers the whole test, not just the switch, and is waited for because the gateway
    // may receive the call after selectInterface returns.
    EXPECT_TRUE(waitUntil([&] { return fixture.gateway->count("stop eth0") == 2; }));
}

} // namespace
