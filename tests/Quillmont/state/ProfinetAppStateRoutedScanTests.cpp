// The routed scan in the application state over scripted SNMP probes: its messages and
// severities, how its devices join the adapter's devices and stations, and that a superseded,
// stopped or cancelled scan never writes its late result into the state.

#include "Quillmont/state/StateTestSupport.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>

namespace {

using namespace quillmont::testing;
using quillmont::ProfinetAppState;
using quillmont::ProfinetNotificationSeverity;
using Event = profinet::ProfinetDiscoveryEvent;
using Source = profinet::ProfinetDCPDiscoverySource;

/// SNMP answers by host, handed out by probes that wait while the gate is closed. Shared with
/// the probes' threads, which may outlive a test's last check.
struct ScriptedProbes {
    // Guards the members below it: the test thread changes the script while probe threads read it
    // and add to it.
    std::mutex mutex;
    // Signalled on each gate change; probes wait on it together with `mutex`.
    std::condition_variable opened;
    // Starts open, so a test that leaves the gate alone gets its answers without delay.
    bool open = true;
    // A host without an entry counts as silent: its probe returns nullopt instead of a result.
    std::map<std::string, profinet::RoutedHostProbeResult> answers;
    /// Hosts asked, in order.
    std::vector<std::string> asked;

    // The lock ends before the notification, so a woken probe does not run straight into a mutex
    // still held here. Closing the gate also notifies, which does no harm because waiting probes
    // check `open` again.
    void setGate(bool isOpen) {
        {
            std::lock_guard lock(mutex);
            open = isOpen;
        }
        opened.notify_all();
    }
    // Scripts or replaces the answer of one host. A replacement reaches only probes that start
    // afterwards, since a running probe has already copied its answer; the refresh test relies on
    // this to give two overlapping scans different devices.
    void answer(const std::string& host, const std::string& mac,
                std::optional<std::string> name = std::nullopt) {
        std::lock_guard lock(mutex);
        answers[host] =
            profinet::RoutedHostProbeResult{host, std::move(name), "CP 1543-1", {}, mac, {}};
    }
    // Counts probes started, not finished: those held at the gate are included, and a host asked
    // by two scans counts twice. Tests wait on this number to know that a scan's probes have
    // picked up their answers.
    std::size_t askedCount() {
        std::lock_guard lock(mutex);
        return asked.size();
    }
    // The returned function holds its own shared pointer to the script, so a probe thread can
    // still lock the mutex and wait on the gate after the fixture has let go of its pointer.
    static profinet::ProfinetRoutedDiscoveryService::HostProber
    prober(std::shared_ptr<ScriptedProbes> script) {
        return [script](const profinet::RoutedHostProbeRequest& request)
                   -> std::optional<profinet::RoutedHostProbeResult> {
            std::unique_lock lock(script->mutex);
            // Recorded before the wait, so a test can see that a probe is under way while the gate
            // still holds it.
            script->asked.push_back(request.host);
            // The answer is the one scripted when the probe started.
            std::optional<profinet::RoutedHostProbeResult> result;
            // The lookup copies the answer out of the map. The wait below releases the mutex, and
            // `answer` may replace the entry in that time.
            if (const auto found = script->answers.find(request.host);
                found != script->answers.end()) {
                result = found->second;
            }
            // Waiting releases the mutex, so further probes can register and the test can open the
            // gate. With an open gate the predicate holds at once and the probe returns without
            // blocking.
            script->opened.wait(lock, [&] { return script->open; });
            return result;
        };
    }
};

// Builds on the standard settings and changes only what concerns the routed scan. The default
// limit of 1024 lies well above the subnets used here; a concurrency of 1 makes the scan ask one
// host at a time, as the stop test needs.
profinet::ProfinetScanSettings routedSettings(std::vector<std::string> subnets,
                                              int64_t maximumHosts = 1024,
                                              int64_t concurrency = 32) {
    auto settings = profinet::ProfinetScanSettings::standard();
    settings.includeRoutedScan = true;
    settings.routedSubnets = std::move(subnets);
    settings.routedMaximumHosts = maximumHosts;
    settings.routedConcurrency = concurrency;
    // Reverse DNS is off so that results rest on the scripted answers and not on the name
    // resolution of the machine running the test.
    settings.includeReverseDNS = false;
    return settings;
}

// A started state with two adapters whose routed scan asks the scripted probes. The scan runs on
// eth0, as the expected diagnostics show; eth1 is there for the change of adapter.
struct RoutedFixture : StateFixture {
    std::shared_ptr<ScriptedProbes> probes = std::make_shared<ScriptedProbes>();

    // Saved selection, adapters and the service hook are all set up before `start`, because the
    // state is built from them.
    RoutedFixture() {
        clearSavedSelection();
        gateway->setAdapters(
            {adapter("eth0", "02:00:00:00:00:01"), adapter("eth1", "02:00:00:00:00:02")});
        // Swaps in a routed discovery service that asks the script instead of the network. The
        // hook captures `this`, so it may only run while the fixture exists.
        customize = [this](quillmont::ProfinetAppStateServices& services) {
            services.routedDiscovery =
                profinet::ProfinetRoutedDiscoveryService(ScriptedProbes::prober(probes));
        };
        start();
    }
    // The order matters: with the gate still closed, destroying the state would wait for probes
    // that nobody releases.
    ~RoutedFixture() {
        // Probes still waiting finish before the scan's threads are joined.
        probes->setGate(true);
        // The state is a member of the base class and would otherwise go only after this class's
        // own members. Resetting it here ends it while the fixture is still whole.
        state.reset();
    }
    /// Saves the settings, which restarts discovery on the selected adapter and so starts
    /// the routed scan; waits for the discovery stream.
    void startWith(const profinet::ProfinetScanSettings& settings) {
        // Read before saving, so that the wait below looks for one stream more than there was,
        // whatever earlier starts have opened.
        const auto streams = gateway->streamCount();
        state->saveScanSettings(settings);
        // A failed assertion leaves only this helper; the calling test carries on and fails at its
        // own checks.
        ASSERT_TRUE(waitUntil([&] { return gateway->streamCount() == streams + 1; }));
    }
    // Compares the whole message text, so an entry that differs in a number, such as another
    // device count, is not counted.
    std::size_t auditCount(const QString& message) const {
        const auto& log = state->auditLog();
        return static_cast<std::size_t>(std::count_if(
            log.begin(), log.end(), [&](const auto& entry) { return entry.message == message; }));
    }
};

// Announced when a scan starts, also for one that is then refused for its subnets. Compared word
// for word, so a change of the text in the state has to be made here too.
const QString startedMessage =
    QStringLiteral("Zusätzliche Subnetze werden lokal per ARP und geroutet per IP/SNMP geprüft…");

// One run of the routed scan: its subnets, limit and answering agents, then what the state must
// show once it has ended.
struct OutcomeCase {
    // Becomes part of the test's name, so it must be unique in the table and a valid test name
    // without spaces.
    const char* name;
    std::vector<std::string> subnets;
    // Compared with the number of hosts in the subnets: 254 hosts against a limit of 16 are
    // refused, 2 against 1024 are scanned.
    int64_t maximumHosts;
    /// Host and MAC of each answering agent.
    std::vector<std::pair<std::string, std::string>> agents;
    // Also steers the checks: `info` stands for a scan that ran to its end, `warning` for one
    // refused before any probe.
    ProfinetNotificationSeverity severity;
    QString message;
    // The complete list in its order. A refused scan leaves its warning text here as the single
    // line.
    QStringList routedDiagnostics;
    std::size_t routedDevices;
};

/// Each case reads as its name in test listings and failures.
void PrintTo(const OutcomeCase& testCase, std::ostream* out) { *out << testCase.name; }

class RoutedScanOutcome : public ::testing::TestWithParam<OutcomeCase> {};

// Runs each case with the gate closed first, so that the running state can be seen, then opens it
// and checks the final notification, devices and diagnostics.
TEST_P(RoutedScanOutcome, ReportsWithTheExactTextAndSeverity) {
    const auto& scenario = GetParam();
    RoutedFixture fixture;
    // Answers are scripted before the start because a probe fixes its answer as soon as it begins.
    for (const auto& [host, mac] : scenario.agents)
        fixture.probes->answer(host, mac, "cp-" + host);
    // Without the closed gate the scan could be over before the checks for a running scan are
    // reached.
    fixture.probes->setGate(false);
    fixture.startWith(routedSettings(scenario.subnets, scenario.maximumHosts));
    if (scenario.severity == ProfinetNotificationSeverity::info) {
        // Held at the gate; invalid subnets fail before any probe.
        EXPECT_TRUE(fixture.state->isRoutedScanning());
        EXPECT_TRUE(fixture.state->isScanning());
    }
    // Holds for all cases: the refused scans are announced as well before their warning follows.
    EXPECT_EQ(fixture.auditCount(startedMessage), 1u);
    fixture.probes->setGate(true);
    // A refused scan may have ended already; the wait then returns at once.
    ASSERT_TRUE(waitUntil([&] { return !fixture.state->isRoutedScanning(); }));
    EXPECT_FALSE(fixture.state->isScanning());
    const auto notification = fixture.state->currentNotification();
    ASSERT_TRUE(notification);
    EXPECT_EQ(notification->severity, scenario.severity);
    EXPECT_EQ(notification->message, scenario.message);
    EXPECT_EQ(fixture.state->routedDevices().size(), scenario.routedDevices);
    EXPECT_EQ(fixture.state->routedDiagnostics(), scenario.routedDiagnostics);
    EXPECT_EQ(fixture.state->diagnostics(), scenario.routedDiagnostics)
        << "no local diagnostics yet: the routed lines alone";
    // Only a completed scan counts as one, even if no host answered; a refused one leaves the flag
    // unset.
    EXPECT_EQ(fixture.state->hasScanned(), scenario.severity == ProfinetNotificationSeverity::info);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RoutedScanOutcome,
    ::testing::Values(
        OutcomeCase{"OneDevice",
                    {"10.7.0.0/30"},
                    1024,
                    {{"10.7.0.1", "00:1b:1b:aa:00:01"}},
                    ProfinetNotificationSeverity::info,
                    "Gerouteter Scan abgeschlossen: 1 Gerät(e) gefunden.",
                    {"Gerouteter Scan auf eth0: 2 Host(s) in 10.7.0.0/30 geprüft.",
                     "SNMP: 1 Antwort(en), 1 Gerät(e) mit verwertbarer MAC-Adresse."},
                    1},
        OutcomeCase{"SilentHosts",
                    {"10.7.0.0/30"},
                    1024,
                    {},
                    ProfinetNotificationSeverity::info,
                    "Gerouteter Scan abgeschlossen: 0 Gerät(e) gefunden.",
                    {"Gerouteter Scan auf eth0: 2 Host(s) in 10.7.0.0/30 geprüft.",
                     "SNMP: 0 Antwort(en), 0 Gerät(e) mit verwertbarer MAC-Adresse."},
                    0},
        OutcomeCase{"TooManyHosts",
                    {"10.7.0.0/24"},
                    16,
                    {},
                    ProfinetNotificationSeverity::warning,
                    "Die gerouteten Subnetze enthalten 254 Hosts und überschreiten das "
                    "eingestellte Scan-Limit.",
                    {"Die gerouteten Subnetze enthalten 254 Hosts und überschreiten das "
                     "eingestellte Scan-Limit."},
                    0},
        OutcomeCase{"InvalidSubnet",
                    {"10.7.0.300/24"},
                    1024,
                    {},
                    ProfinetNotificationSeverity::warning,
                    "Ungültiges IPv4-Subnetz: 10.7.0.300/24. Verwende CIDR-Schreibweise, z. B. "
                    "192.168.10.0/24.",
                    {"Ungültiges IPv4-Subnetz: 10.7.0.300/24. Verwende CIDR-Schreibweise, z. B. "
                     "192.168.10.0/24."},
                    0}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// First fills the routed results, then saves settings with the scan switched on but no subnet. The
// old results must go without a new announcement or a running scan.
TEST(RoutedScan, SwitchedOnWithoutSubnetsClearsTheRoutedResultsSilently) {
    RoutedFixture fixture;
    fixture.probes->answer("10.7.0.1", "00:1b:1b:aa:00:01");
    fixture.startWith(routedSettings({"10.7.0.0/30"}));
    ASSERT_TRUE(waitUntil([&] { return fixture.state->routedDevices().size() == 1; }));
    // The routed device is the only one here, so the device list must be empty again once the
    // routed results are cleared.
    ASSERT_EQ(fixture.state->devices().size(), 1u);

    // `startWith` returns when the new discovery stream is open; the checks follow without another
    // wait, so the routed results must be cleared by then.
    fixture.startWith(routedSettings({}));
    EXPECT_FALSE(fixture.state->isRoutedScanning());
    EXPECT_TRUE(fixture.state->routedDevices().empty());
    EXPECT_TRUE(fixture.state->routedDiagnostics().empty());
    EXPECT_TRUE(fixture.state->devices().empty());
    EXPECT_EQ(fixture.auditCount(startedMessage), 1u) << "only the first start announced one";
}

TEST(RoutedScan, RoutedLinesFollowTheLocalOnes) {
    RoutedFixture fixture;
    // Holds back the routed lines, so the local line can first be seen alone and the order does
    // not depend on which part finishes first.
    fixture.probes->setGate(false);
    fixture.startWith(routedSettings({"10.7.0.0/30"}));
    profinet::ProfinetDiscoveryDiagnostics local;
    local.interfaceName = "eth0";
    local.messages = {"local 1"};
    fixture.gateway->push(Event::diagnosticsUpdated(local));
    ASSERT_TRUE(waitUntil([&] { return fixture.state->diagnostics() == QStringList{"local 1"}; }));
    fixture.probes->setGate(true);
    // One local line plus the two lines of a completed scan. No agent is scripted, but a scan
    // without answers still reports both.
    ASSERT_TRUE(waitUntil([&] { return fixture.state->diagnostics().size() == 3; }));
    EXPECT_EQ(fixture.state->diagnostics().front(), "local 1");
    EXPECT_EQ(fixture.state->diagnostics().mid(1), fixture.state->routedDiagnostics());
}

// Lets two scans overlap with different answers for one address, then releases both together. Only
// the device of the newer scan may remain.
TEST(RoutedScan, ARefreshSupersedesTheRunningScan) {
    RoutedFixture fixture;
    fixture.probes->answer("10.7.0.1", "00:1b:1b:aa:00:01");
    fixture.probes->setGate(false);
    fixture.startWith(routedSettings({"10.7.0.0/30"}));
    // Both hosts of the /30 have been asked, so the first scan is bound to its old MAC. Changing
    // the answer earlier could give both scans the same device, and the check below could not tell
    // them apart.
    ASSERT_TRUE(waitUntil([&] { return fixture.probes->askedCount() == 2; }));
    // The newer scan finds another device at the same address.
    fixture.probes->answer("10.7.0.1", "00:1b:1b:bb:00:02");
    fixture.state->requestRefresh();
    EXPECT_TRUE(fixture.state->isRoutedScanning());
    // Two probes of the old scan and two of the new one: all four now wait, and the old scan still
    // has a result to deliver.
    ASSERT_TRUE(waitUntil([&] { return fixture.probes->askedCount() == 4; }));
    fixture.probes->setGate(true);
    ASSERT_TRUE(waitUntil([&] { return !fixture.state->isRoutedScanning(); }));
    // The scanning flag follows the newer scan. The older one may finish a little later, so it
    // gets time to deliver its result before the checks.
    settle(100);
    ASSERT_EQ(fixture.state->routedDevices().size(), 1u);
    EXPECT_EQ(fixture.state->routedDevices().front().macAddress, "00:1b:1b:bb:00:02");
    EXPECT_EQ(fixture.auditCount("Gerouteter Scan abgeschlossen: 1 Gerät(e) gefunden."), 1u);
    EXPECT_EQ(fixture.auditCount(startedMessage), 1u) << "a repeated message is logged once";
}

TEST(RoutedScan, AStopEndsTheScanAtTheNextBatchAndDropsItsResult) {
    RoutedFixture fixture;
    // One host per batch: six batches for a /29.
    fixture.probes->answer("10.7.0.1", "00:1b:1b:aa:00:01");
    fixture.probes->setGate(false);
    // The last argument sets the concurrency to 1, so only the first of six hosts is asked while
    // the gate is closed.
    fixture.startWith(routedSettings({"10.7.0.0/29"}, 1024, 1));
    ASSERT_TRUE(waitUntil([&] { return fixture.probes->askedCount() == 1; }));
    fixture.state->stopDiscovery(true);
    // Checked while the probe is still held, so the state must drop the flag without waiting for
    // the probe's thread.
    EXPECT_FALSE(fixture.state->isRoutedScanning()) << "at once";
    fixture.probes->setGate(true);
    // That nothing happens cannot be waited for as a condition, so a fixed pause gives further
    // batches the chance to show up.
    settle(300);
    EXPECT_EQ(fixture.probes->askedCount(), 1u) << "no batch after the cancellation";
    EXPECT_TRUE(fixture.state->routedDevices().empty());
    // The held probe does return a device after the stop; the missing message shows that its
    // result was dropped.
    EXPECT_EQ(fixture.auditCount("Gerouteter Scan abgeschlossen: 1 Gerät(e) gefunden."), 0u);
    EXPECT_TRUE(fixture.state->warningText().isEmpty());
}

TEST(RoutedScan, AChangeOfAdapterDropsTheResult) {
    RoutedFixture fixture;
    fixture.probes->answer("10.7.0.1", "00:1b:1b:aa:00:01");
    fixture.probes->setGate(false);
    fixture.startWith(routedSettings({"10.7.0.0/30"}));
    // Both probes already carry their answers, so the scan has a device to report when the adapter
    // changes.
    ASSERT_TRUE(waitUntil([&] { return fixture.probes->askedCount() == 2; }));
    // The selection changes while the probes are held, so their results arrive after the scan's
    // adapter has been left.
    fixture.state->selectInterface("eth1", false);
    fixture.probes->setGate(true);
    settle(300);
    EXPECT_TRUE(fixture.state->routedDevices().empty());
    EXPECT_TRUE(fixture.state->devices().empty());
    EXPECT_FALSE(fixture.state->isRoutedScanning());
    EXPECT_EQ(fixture.auditCount("Gerouteter Scan abgeschlossen: 1 Gerät(e) gefunden."), 0u);
}

// ---- How `devices` is built from the adapter's devices and the routed ones -----------------

profinet::ProfinetDCPDevice localDevice(const std::string& mac, const std::string& ip,
                                        Source source) {
    // Builds a device as local discovery would report it on eth0, with exactly one source.
    profinet::ProfinetDCPDevice device;
    device.macAddress = mac;
    device.interfaceName = "eth0";
    device.ipAddress = ip;
    // An ARP sighting gets no DCP name. For other sources the name ends in the last two characters
    // of the MAC: 00:1b:1b:aa:00:02 gives "io-02".
    if (source != Source::arp)
        device.dcpDeviceName = "io-" + mac.substr(mac.size() - 2);
    device.discoverySources = {source};
    return device;
}

/// What a merged device shows: MAC, address, name, sources; the expected ones by MAC.
struct MergedDevice {
    std::string macAddress;
    std::optional<std::string> ipAddress;
    std::optional<std::string> name;
    // A set, so the order in which the sources were joined does not matter.
    std::set<Source> sources;
    // Lets the test compare whole lists in one check that covers all four members.
    bool operator==(const MergedDevice&) const = default;
};

// Local devices and routed agents that go in, and the joined list that must come out.
struct MergeCase {
    const char* name;
    std::vector<profinet::ProfinetDCPDevice> local;
    /// Host, MAC and sysName of each answering agent.
    std::vector<std::tuple<std::string, std::string, std::string>> agents;
    // Must be listed by ascending MAC, because the test sorts the actual devices that way before
    // comparing.
    std::vector<MergedDevice> expected;
};

/// Each case reads as its name in test listings and failures.
void PrintTo(const MergeCase& testCase, std::ostream* out) { *out << testCase.name; }

class DeviceMerge : public ::testing::TestWithParam<MergeCase> {};

// Brings in the local devices first and the routed ones afterwards, so the join happens with both
// sides present.
TEST_P(DeviceMerge, JoinsTheRoutedDevicesIntoTheAdapterDevices) {
    const auto& scenario = GetParam();
    RoutedFixture fixture;
    for (const auto& [host, mac, name] : scenario.agents)
        fixture.probes->answer(host, mac, name);
    fixture.probes->setGate(false);
    fixture.startWith(routedSettings({"10.7.0.0/29"}));
    fixture.gateway->push(Event::snapshotUpdated(scenario.local, {}));
    // The gate opens only once the local snapshot has arrived; otherwise the scan could end before
    // there is anything to join with.
    ASSERT_TRUE(waitUntil([&] { return fixture.state->localDevices() == scenario.local; }));
    fixture.probes->setGate(true);
    ASSERT_TRUE(waitUntil([&] { return !fixture.state->isRoutedScanning(); }));
    std::vector<MergedDevice> merged;
    for (const auto& device : fixture.state->devices()) {
        // Takes the station name through the device's own method, so the expected name is the one
        // it presents after the join.
        merged.push_back({device.macAddress, device.ipAddress, device.profinetStationName(),
                          device.discoverySources});
    }
    // The device order is the library's; here the members matter.
    std::sort(merged.begin(), merged.end(), [](const auto& left, const auto& right) {
        return left.macAddress < right.macAddress;
    });
    EXPECT_EQ(merged, scenario.expected);
    EXPECT_FALSE(fixture.state->stations().empty()) << "the stations are correlated anew";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeviceMerge,
    ::testing::Values(
        MergeCase{"RoutedOnly",
                  {},
                  {{"10.7.0.2", "00:1b:1b:aa:00:02", "cp-2"}},
                  {{"00:1b:1b:aa:00:02", "10.7.0.2", "cp-2", {Source::routedIP}}}},
        MergeCase{
            "SameDeviceJoins",
            {localDevice("00:1b:1b:aa:00:02", "10.7.0.9", Source::dcpIdentify)},
            {{"10.7.0.2", "00:1b:1b:aa:00:02", "cp-2"}},
            {{"00:1b:1b:aa:00:02", "10.7.0.2", "io-02", {Source::dcpIdentify, Source::routedIP}}}},
        MergeCase{"ARPSightingOfTheSameAddressStaysApart",
                  {localDevice("02:00:00:00:00:33", "10.7.0.2", Source::arp)},
                  {{"10.7.0.2", "00:1b:1b:aa:00:02", "cp-2"}},
                  {{"00:1b:1b:aa:00:02", "10.7.0.2", "cp-2", {Source::routedIP}},
                   {"02:00:00:00:00:33", "10.7.0.2", std::nullopt, {Source::arp}}}},
        MergeCase{"LocalAndRoutedSideBySide",
                  {localDevice("00:1b:1b:aa:00:05", "192.168.0.5", Source::dcpIdentify)},
                  {{"10.7.0.3", "00:1b:1b:aa:00:03", "cp-3"}},
                  {{"00:1b:1b:aa:00:03", "10.7.0.3", "cp-3", {Source::routedIP}},
                   {"00:1b:1b:aa:00:05", "192.168.0.5", "io-05", {Source::dcpIdentify}}}}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// A routed answer ends a manual record just as local discovery does. The record is written with an
// upper-case MAC and answered in lower case, so the match must ignore case.
TEST(DeviceMerge, ARoutedDeviceReportingAManualAddressEndsItsRecord) {
    RoutedFixture fixture;
    fixture.state->recordManualIPAddress(profinet::ProfinetDCPIPAssignmentRequest{
        "eth0", "00:1B:1B:AA:00:02", std::nullopt, "10.7.0.2", "255.255.255.0", "0.0.0.0", true});
    ASSERT_EQ(fixture.state->manualIPAddressAssignments().size(), 1u);
    fixture.probes->answer("10.7.0.2", "00:1b:1b:aa:00:02", "cp-2");
    fixture.startWith(routedSettings({"10.7.0.0/30"}));
    // The record is checked without a further wait: it has to be gone by the time the routed
    // device is shown.
    ASSERT_TRUE(waitUntil([&] { return fixture.state->routedDevices().size() == 1; }));
    EXPECT_TRUE(fixture.state->manualIPAddressAssignments().empty());
}

} // namespace
