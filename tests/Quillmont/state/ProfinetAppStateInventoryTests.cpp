// The RPC inventory action over a scripted reader: each outcome's issue, message and severity,
// the identity copied into the shown device, the busy flag shared with the device actions, and
// a read that outlives its adapter applying nothing.

#include "Quillmont/state/DeviceActionTestSupport.hpp"

#include "runtime/RunOn.hpp"

#include <asio/thread_pool.hpp>

#include <condition_variable>

namespace {

using namespace quillmont::testing;
using quillmont::ProfinetAppState;
using quillmont::ProfinetNotificationSeverity;
using Error = profinet::ProfinetRPCServiceError;
using Outcome = tl::expected<profinet::ProfinetRPCInventorySnapshot, Error>;

/// Answers inventory reads in order (the last answer repeats); a read waits while the gate is
/// closed, on a thread of its own as the real reader does.
struct ScriptedReader {
    // Guards open, outcomes and reads, which the test's thread and the pool's threads both use.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = true;
    std::vector<Outcome> outcomes;
    /// "host vendor device sourceMAC" per read, in order.
    std::vector<std::string> reads;
    // With two threads, a second read can still start and be logged while the first waits at the
    // gate, so a request that should have been dropped would show up in the log.
    asio::thread_pool threads{2};

    // Waits for reads still running, as they use the members above. A read held at a closed gate
    // would keep this from returning, so the gate has to be opened first.
    ~ScriptedReader() { threads.join(); }

    // The flag changes under the lock, so a read about to wait cannot miss it; all waiting reads
    // are woken, as more than one may be held.
    void setGate(bool isOpen) {
        {
            std::lock_guard lock(mutex);
            open = isOpen;
        }
        opened.notify_all();
    }
    std::vector<std::string> readLog() {
        std::lock_guard lock(mutex);
        return reads;
    }
    // The returned function shares ownership of the script, and so does each read it starts, so
    // the script lives on as long as either needs it.
    static quillmont::ProfinetAppStateServices::RPCInventoryReader
    reader(std::shared_ptr<ScriptedReader> script) {
        return [script](std::string host, uint16_t vendorID, uint16_t deviceID,
                        std::string sourceMAC) -> asio::awaitable<Outcome> {
            auto read = [script, request = host + " " + std::to_string(vendorID) + " " +
                                           std::to_string(deviceID) + " " + sourceMAC] {
                std::unique_lock lock(script->mutex);
                // The number of reads so far picks the answer. With two outcomes, reads 0 and 1
                // get their own and read 2 gets min(2, 1) = 1, the last again.
                const std::size_t index = script->reads.size();
                // Logged before the wait, so a test can see that a read has arrived while the gate
                // is still closed.
                script->reads.push_back(request);
                // The wait releases the mutex, which lets the test read the log and open the gate
                // meanwhile.
                script->opened.wait(lock, [&] { return script->open; });
                // With no outcome scripted, at() throws, since there is no last answer to repeat.
                return script->outcomes.at(std::min(index, script->outcomes.size() - 1));
            };
            // The blocking wait is handed to the pool's executor, so the thread that runs the
            // state stays free while a read is held.
            co_return co_await profinet::runtime::runOn(script->threads.get_executor(),
                                                        std::move(read));
        };
    }
};

// A snapshot with one port record, which can enter the topology, and a message that the state logs
// as it stands. The identity is left to the caller; without one the device's own fields have
// nothing to take over.
profinet::ProfinetRPCInventorySnapshot
snapshot(std::optional<profinet::ProfinetRPCIdentity> identity) {
    profinet::ProfinetRPCInventorySnapshot result;
    result.host = "10.0.0.5";
    result.loadedAt = profinet::dateFromSecondsSince1970(1.7e9);
    result.identity = std::move(identity);
    profinet::ProfinetRPCPortRecord port;
    port.subslot = 0x8001;
    port.rawData = {1, 2, 3};
    result.portRecords = {port};
    result.message = "RPC inventory read: 1 module, 1 port";
    return result;
}

/// A PROFINET device of eth0 that RPC can address.
profinet::ProfinetDCPDevice addressable() {
    auto device = dcpDevice("00:1b:1b:00:00:05", "10.0.0.5");
    // Appears in the read log in decimal: 0x002A is 42 and, below, 0x0313 is 787.
    device.vendorID = 0x002A;
    device.deviceID = 0x0313;
    return device;
}

struct InventoryFixture : ActionFixture {
    std::shared_ptr<ScriptedReader> reader;

    // The base class is initialised before the reader member, so the lambda takes its copy of the
    // pointer before the move empties the parameter. State and test therefore share one script.
    explicit InventoryFixture(
        std::shared_ptr<ScriptedReader> script = std::make_shared<ScriptedReader>())
        : ActionFixture(scriptedInstaller(),
                        [script](quillmont::ProfinetAppStateServices& services) {
                            services.readRPCInventory = ScriptedReader::reader(script);
                        }),
          reader(std::move(script)) {}
    // Runs before the base class is torn down and lets a read still held at the gate finish, even
    // when a failed assertion ended the test early; otherwise joining the threads would never
    // return.
    ~InventoryFixture() { reader->setGate(true); }

    // Replaces the whole list but not the count of reads, so a list set after a read is entered at
    // that read's index, not at its start.
    void script(std::vector<Outcome> outcomes) {
        std::lock_guard lock(reader->mutex);
        reader->outcomes = std::move(outcomes);
    }
};

/// An issue as the card shows it: everything but its id and time.
void expectIssue(const profinet::ProfinetRPCIssue& issue, const Error& error) {
    // The expected issue comes from the same classification, so this checks that the right error
    // was stored in full, not how errors are classified.
    const auto expected = profinet::ProfinetRPCIssue::classify(error);
    EXPECT_EQ(issue.category, expected.category);
    EXPECT_EQ(issue.code, expected.code);
    EXPECT_EQ(issue.message, expected.message);
    EXPECT_EQ(issue.recoverySuggestion, expected.recoverySuggestion);
    EXPECT_EQ(issue.technicalDetails, expected.technicalDetails);
}

// Logged when a read really begins. A request that fails its checks beforehand logs neither this
// nor its error.
const LoggedMessage announcement{"PROFINET-RPC-Inventar von 10.0.0.5 wird gelesen…",
                                 ProfinetNotificationSeverity::info};

// One row of the table: a change to an addressable device, the reader's answer if a read is
// expected, and what must be stored and logged afterwards.
struct ActionCase {
    const char* name;
    std::function<void(profinet::ProfinetDCPDevice&)> change;
    std::optional<Outcome> outcome;
    /// The issue stored for the device, or none.
    std::optional<Error> issue;
    std::vector<LoggedMessage> messages;
    /// "host vendor device sourceMAC" of the read, when one is made.
    std::optional<std::string> read;
};

/// Each case reads as its name in test listings and failures.
void PrintTo(const ActionCase& testCase, std::ostream* out) { *out << testCase.name; }

class RPCInventoryAction : public ::testing::TestWithParam<ActionCase> {};

// One body serves successful reads, failed reads and requests refused before reading; the optional
// fields of the row decide which checks apply.
TEST_P(RPCInventoryAction, StoresAndReportsEachOutcome) {
    const auto& scenario = GetParam();
    InventoryFixture fixture;
    // Left unscripted where no read is expected; the empty read log below confirms that none was
    // made.
    if (scenario.outcome)
        fixture.script({*scenario.outcome});
    // tun0 has no MAC address and serves the row in which the adapter is known but cannot be a
    // source.
    fixture.gateway->setAdapters(
        {adapter("eth0", "02:00:00:00:00:01"), adapter("tun0", std::nullopt)});
    fixture.state->scheduleInterfaceRefresh(true);
    ASSERT_TRUE(waitUntil([&] { return fixture.state->interfaces().size() == 2; }));
    // Set after the adapters have been read, so that messages from the preparation do not count.
    fixture.markAudit();
    auto device = addressable();
    scenario.change(device);
    // Taken after the change, so that it is the id of the device that is actually passed on.
    const std::string id = device.id();

    fixture.state->loadRPCInventory(device);
    ASSERT_TRUE(fixture.waitForIdle());
    // Leaves time for a stray read or a late message, which would otherwise appear only after the
    // checks.
    settle(20);
    EXPECT_EQ(fixture.logged(), scenario.messages);
    if (scenario.read) {
        EXPECT_EQ(fixture.reader->readLog(), std::vector<std::string>{*scenario.read});
    } else {
        EXPECT_TRUE(fixture.reader->readLog().empty());
    }
    EXPECT_TRUE(fixture.state->rpcLoadingDeviceIDs().empty());
    const auto& issues = fixture.state->rpcIssuesByDeviceID();
    if (scenario.issue) {
        ASSERT_TRUE(issues.contains(id));
        expectIssue(issues.at(id), *scenario.issue);
    } else {
        EXPECT_FALSE(issues.contains(id));
    }
    // A snapshot may be stored for the successful row alone: a failed read has an outcome without
    // a value, and a refused request has no outcome.
    EXPECT_EQ(fixture.state->rpcInventoryByDeviceID().contains(id),
              scenario.outcome && scenario.outcome->has_value());
}

// The first three rows reach the reader; the other five are refused with an issue but no message.
// An empty address counts as missing. An unknown adapter and one without a MAC address give the
// same kind of error, each with its interface name. The row's name becomes part of the test's
// name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, RPCInventoryAction,
    ::testing::Values(
        ActionCase{"Read",
                   [](auto&) {},
                   Outcome(snapshot(std::nullopt)),
                   std::nullopt,
                   {announcement,
                    {"RPC inventory read: 1 module, 1 port", ProfinetNotificationSeverity::info}},
                   "10.0.0.5 42 787 02:00:00:00:00:01"},
        ActionCase{"TimedOut",
                   [](auto&) {},
                   Outcome(tl::unexpected(Error::receiveTimedOut("10.0.0.5"))),
                   Error::receiveTimedOut("10.0.0.5"),
                   {announcement,
                    {QString::fromStdString(Error::receiveTimedOut("10.0.0.5").errorDescription()),
                     ProfinetNotificationSeverity::error}},
                   "10.0.0.5 42 787 02:00:00:00:00:01"},
        ActionCase{"Unreachable",
                   [](auto&) {},
                   Outcome(tl::unexpected(Error::sendFailed("Network is unreachable"))),
                   Error::sendFailed("Network is unreachable"),
                   {announcement,
                    {QString::fromStdString(
                         Error::sendFailed("Network is unreachable").errorDescription()),
                     ProfinetNotificationSeverity::error}},
                   "10.0.0.5 42 787 02:00:00:00:00:01"},
        ActionCase{"NoAddress",
                   [](auto& device) { device.ipAddress = ""; },
                   std::nullopt,
                   Error::missingIPAddress(),
                   {},
                   std::nullopt},
        ActionCase{"NoVendorID",
                   [](auto& device) { device.vendorID.reset(); },
                   std::nullopt,
                   Error::missingVendorOrDeviceID(),
                   {},
                   std::nullopt},
        ActionCase{"NoDeviceID",
                   [](auto& device) { device.deviceID.reset(); },
                   std::nullopt,
                   Error::missingVendorOrDeviceID(),
                   {},
                   std::nullopt},
        ActionCase{"AdapterGone",
                   [](auto& device) { device.interfaceName = "eth9"; },
                   std::nullopt,
                   Error::missingSourceMAC("eth9"),
                   {},
                   std::nullopt},
        ActionCase{"AdapterWithoutMAC",
                   [](auto& device) { device.interfaceName = "tun0"; },
                   std::nullopt,
                   Error::missingSourceMAC("tun0"),
                   {},
                   std::nullopt}),
    [](const auto& testInfo) { return std::string(testInfo.param.name); });

// Covers the ways a field can go: replaced (vendor and order number), filled in (firmware
// version), kept because the identity lacks it (serial number) and still empty because neither
// side has it (hardware version).
TEST(RPCInventory, TheIdentityFillsTheShownDeviceWhereItHasValues) {
    InventoryFixture fixture;
    auto device = addressable();
    // Differs from the identity's 0x002A on purpose, so that an overwritten value can be told from
    // one left alone.
    device.vendorID = 0x00B0;
    device.serialNumber = "S-DCP";
    device.orderNumber = "old";
    fixture.showDevices({device});
    ASSERT_EQ(fixture.state->devices().size(), 1u);
    profinet::ProfinetRPCIdentity identity;
    identity.vendorID = 0x002A;
    identity.orderNumber = "6ES7 155-6AU01-0BN0";
    identity.firmwareVersion = "V4.2.1";
    fixture.script({Outcome(snapshot(identity))});
    // Noted once the device is shown, so that the difference found later comes from the read and
    // not from showing the device.
    const auto signature = fixture.state->lastTopologyInputSignature();

    fixture.state->loadRPCInventory(device);
    ASSERT_TRUE(fixture.waitForIdle());
    const auto& shown = fixture.state->devices().front();
    EXPECT_EQ(shown.vendorID, uint16_t(0x002A));
    EXPECT_EQ(shown.orderNumber, "6ES7 155-6AU01-0BN0");
    EXPECT_EQ(shown.firmwareVersion, "V4.2.1");
    EXPECT_EQ(shown.serialNumber, "S-DCP") << "an absent identity value keeps the device's";
    EXPECT_FALSE(shown.hardwareVersion);
    EXPECT_NE(fixture.state->lastTopologyInputSignature(), signature)
        << "the inventory's port records enter the topology";
}

// Snapshot and issue exclude each other: a failed read removes the snapshot that the earlier one
// stored for the same device.
TEST(RPCInventory, AFailedReadReplacesTheEarlierSnapshotByItsIssue) {
    InventoryFixture fixture;
    fixture.script({Outcome(snapshot(std::nullopt)),
                    Outcome(tl::unexpected(Error::receiveTimedOut("10.0.0.5")))});
    const auto device = addressable();
    fixture.state->loadRPCInventory(device);
    ASSERT_TRUE(fixture.waitForIdle());
    ASSERT_TRUE(fixture.state->rpcInventoryByDeviceID().contains(device.id()));

    fixture.state->loadRPCInventory(device);
    ASSERT_TRUE(fixture.waitForIdle());
    EXPECT_FALSE(fixture.state->rpcInventoryByDeviceID().contains(device.id()));
    ASSERT_TRUE(fixture.state->rpcIssuesByDeviceID().contains(device.id()));
    expectIssue(fixture.state->rpcIssuesByDeviceID().at(device.id()),
                Error::receiveTimedOut("10.0.0.5"));
    EXPECT_EQ(fixture.state->errorText(),
              QString::fromStdString(Error::receiveTimedOut("10.0.0.5").errorDescription()));

    // A guard failure afterwards stores its issue and keeps no message of its own.
    auto noAddress = device;
    // Here the address is absent altogether, where the table's row has an empty one; both give the
    // same issue. It is stored under the same id, so the id does not depend on the address.
    noAddress.ipAddress.reset();
    fixture.markAudit();
    fixture.state->loadRPCInventory(noAddress);
    EXPECT_TRUE(fixture.logged().empty());
    // Checked straight after the call: a refused request stores its issue before it returns, and
    // this one replaces the time-out.
    expectIssue(fixture.state->rpcIssuesByDeviceID().at(device.id()), Error::missingIPAddress());
}

// One read is held at the gate while three more requests are made: the same device, another device
// and a DCP refresh. All three must vanish without a message.
TEST(RPCInventory, ASecondRequestWhileBusyIsDroppedWithoutAMessage) {
    InventoryFixture fixture;
    fixture.script({Outcome(snapshot(std::nullopt))});
    // Closed before the request, so the read cannot finish before the busy state has been
    // examined.
    fixture.reader->setGate(false);
    const auto device = addressable();
    fixture.state->loadRPCInventory(device);
    EXPECT_TRUE(fixture.state->isPerformingAction());
    EXPECT_TRUE(fixture.state->rpcLoadingDeviceIDs().contains(device.id()));
    // Makes sure the first read has arrived, so the later count of 1 means that no second one
    // followed.
    ASSERT_TRUE(waitUntil([&] { return fixture.reader->readLog().size() == 1; }));
    fixture.markAudit();
    auto other = addressable();
    // A different MAC address makes this another device, which shows that the busy flag covers the
    // application and not just the device being read.
    other.macAddress = "00:1b:1b:00:00:06";
    fixture.state->loadRPCInventory(device);
    fixture.state->loadRPCInventory(other);
    fixture.state->refreshDevice(device);
    settle(50);
    EXPECT_TRUE(fixture.logged().empty());
    EXPECT_EQ(fixture.reader->readLog().size(), 1u);
    EXPECT_EQ(fixture.gateway->count("get " + device.macAddress), 0u);
    fixture.reader->setGate(true);
    ASSERT_TRUE(fixture.waitForIdle());
    EXPECT_TRUE(fixture.state->rpcInventoryByDeviceID().contains(device.id()));
}

// The reverse case: a DCP get holds the busy flag and an inventory request is dropped. It leaves
// no issue either, unlike a request that fails its checks.
TEST(RPCInventory, AReadRequestedWhileADCPGetRunsIsIgnored) {
    InventoryFixture fixture;
    fixture.gateway->held = true;
    const auto device = addressable();
    fixture.state->refreshDevice(device);
    ASSERT_TRUE(fixture.state->isPerformingAction());
    fixture.markAudit();
    fixture.state->loadRPCInventory(device);
    settle(50);
    EXPECT_TRUE(fixture.logged().empty());
    EXPECT_TRUE(fixture.reader->readLog().empty());
    EXPECT_TRUE(fixture.state->rpcLoadingDeviceIDs().empty());
    EXPECT_TRUE(fixture.state->rpcIssuesByDeviceID().empty());
    // Releases the get, so the fixture is idle again before it is torn down.
    fixture.gateway->held = false;
    ASSERT_TRUE(fixture.waitForIdle());
}

// The selected adapter changes while a read is under way. The late snapshot belongs to data
// already discarded and may do no more than end the busy state.
TEST(RPCInventory, AReadThatOutlivesItsAdapterOnlyEndsTheBusyFlag) {
    InventoryFixture fixture;
    fixture.script({Outcome(snapshot(std::nullopt))});
    fixture.gateway->setAdapters(
        {adapter("eth0", "02:00:00:00:00:01"), adapter("eth1", "02:00:00:00:00:02")});
    fixture.state->scheduleInterfaceRefresh(true);
    ASSERT_TRUE(waitUntil([&] { return fixture.state->interfaces().size() == 2; }));
    fixture.reader->setGate(false);
    const auto device = addressable();
    fixture.state->loadRPCInventory(device);
    // The switch must come after the read has begun, or the test would not cover a result that
    // arrives late.
    ASSERT_TRUE(waitUntil([&] { return fixture.reader->readLog().size() == 1; }));
    fixture.state->selectInterface("eth1", false);
    EXPECT_TRUE(fixture.state->rpcLoadingDeviceIDs().empty()) << "the adapter's data went";
    EXPECT_TRUE(fixture.state->isPerformingAction()) << "the busy flag is the application's";
    fixture.markAudit();
    fixture.reader->setGate(true);
    ASSERT_TRUE(fixture.waitForIdle());
    // The busy flag may fall before a wrongly applied result would show, so the checks wait a
    // little longer.
    settle(50);
    EXPECT_TRUE(fixture.state->rpcInventoryByDeviceID().empty());
    EXPECT_TRUE(fixture.state->rpcIssuesByDeviceID().empty());
    EXPECT_TRUE(fixture.logged().empty());
    // The late snapshot carries a port record, which would enter the topology if it were applied.
    EXPECT_FALSE(fixture.state->hasTopology());
}

} // namespace
