// The PROFINET RPC inventory read against the simulated plant (lab/plants/rpc.json): an
// ordinary UDP socket in the engineering namespace talks to devices that answer from raw
// frames with their own MAC and address, in each Connect mode and with each fault.

#include "lab/LabPlant.hpp"

#include "rpc/ProfinetRPCService.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace profinet::lab {
namespace {

using Error = ProfinetRPCServiceError;
using Result = tl::expected<ProfinetRPCInventorySnapshot, Error>;

class RPCLab : public ::testing::Test {
protected:
    // A plant that fails to come up is not reported here but by SetUp, before the body of each
    // test.
    static void SetUpTestSuite() {
        plant = std::make_unique<LabPlant>(LabPlant::plantFile("rpc.json"));
    }
    static void TearDownTestSuite() { plant.reset(); }

    // A fatal failure in SetUp keeps the test body from running, so the bodies use the plant
    // without checking it again.
    void SetUp() override { ASSERT_TRUE(plant->isUp()) << plant->error(); }

    // The service is built and run inside the callable, so its socket belongs to the engineering
    // namespace and not to the namespace the tests were started in. The time-out is in seconds.
    static Result read(const std::string& host, double timeout = 2.0, int64_t maximumReads = 16) {
        return plant->inEngineeringNamespace([&] {
            return ProfinetRPCService(timeout, maximumReads)
                .readInventory(host, 0x002A, 0x0401, plant->adapterMAC());
        });
    }

    // The RPC requests a device received, in order.
    static std::vector<nlohmann::json> requestsTo(const std::string& mac) {
        // value() with a default tolerates log entries that lack a key. Entries without an opnum
        // are dropped, which is what lets operationsTo index that key directly.
        std::vector<nlohmann::json> requests;
        for (const auto& entry : plant->frameLog())
            if (entry.value("kind", "") == "rpc" && entry.value("destination", "") == mac &&
                entry.contains("opnum"))
                requests.push_back(entry);
        return requests;
    }

    // The operation numbers are those of the PROFINET RPC interface: 0 Connect, 1 Release, 2 Read,
    // 5 Read Implicit.
    static std::vector<int> operationsTo(const std::string& mac) {
        std::vector<int> operations;
        for (const auto& request : requestsTo(mac))
            operations.push_back(request["opnum"].get<int>());
        return operations;
    }

    static nlohmann::json rpcState(size_t device) { return plant->state()["rpc"][device]; }

    static inline std::unique_ptr<LabPlant> plant;
};

TEST_F(RPCLab, StandardStackIsReadImplicitlyWithPortsFromRealIdentification) {
    auto snapshot = read("192.168.0.21");
    ASSERT_TRUE(snapshot) << snapshot.error().errorDescription();
    EXPECT_TRUE(snapshot->warnings.empty());
    ASSERT_EQ(snapshot->modules.size(), 1u); // the filter lists only the access point
    EXPECT_EQ(snapshot->modules[0].id(), "0-0-1");
    ASSERT_TRUE(snapshot->identity);
    EXPECT_EQ(snapshot->identity->vendorID, 0x00B0);
    EXPECT_EQ(snapshot->identity->orderNumber, "2403869");
    EXPECT_EQ(snapshot->identity->hardwareRevision, "2");
    EXPECT_EQ(snapshot->identity->firmwareVersion, "V1.32.0");
    ASSERT_EQ(snapshot->portRecords.size(), 2u);
    const auto& first = snapshot->portRecords[0];
    // The parts are API, slot, subslot and record index in decimal: 32769 is 0x8001, the first
    // port, and 32810 is 0x802A, the index of PDPortDataReal.
    EXPECT_EQ(first.id(), "0-0-32769-32810");
    ASSERT_TRUE(first.portData);
    EXPECT_EQ(first.portData->ownPortID, "port-001");
    ASSERT_EQ(first.portData->peers.size(), 1u);
    EXPECT_EQ(first.portData->peers[0].peerChassisID, "io-accept");
    EXPECT_EQ(first.portData->peers[0].peerPortID, "port-001.io-accept");
    EXPECT_EQ(first.portData->peers[0].peerMACAddress, "28:63:36:10:20:31");
    EXPECT_EQ(first.portData->peers[0].lineDelayNanoseconds, 20u);
    EXPECT_EQ(first.portData->peers[0].mauType, 0x0010);
    const auto& second = snapshot->portRecords[1];
    ASSERT_TRUE(second.portData);
    // One port can report several peers, and both must be kept. The size is asserted first because
    // the next lines index the second one.
    ASSERT_EQ(second.portData->peers.size(), 2u);
    EXPECT_EQ(second.portData->peers[1].peerChassisID, "io-v10");
    EXPECT_EQ(second.portData->peers[1].peerMACAddress, "00:1b:1b:00:00:41");

    // Connect refused: everything after it is Read Implicit, and there is no AR to release.
    EXPECT_EQ(operationsTo("00:a0:45:9e:31:70"), (std::vector<int>{0, 5, 5, 5, 5, 5}));
    EXPECT_EQ(rpcState(0)["releases"], 0);
    EXPECT_EQ(rpcState(0)["openARs"], 0);
}

// Covers the connected path from end to end: Connect, reads on the AR, one implicit read for the
// refused port, then Release as the last request.
TEST_F(RPCLab, AcceptedARIsReadOnTheARAndReleasedAfterwards) {
    auto snapshot = read("192.168.0.22");
    ASSERT_TRUE(snapshot) << snapshot.error().errorDescription();
    // The filter lists everything: access point, interface and port.
    ASSERT_EQ(snapshot->modules.size(), 3u);
    EXPECT_EQ(snapshot->modules[2].subslot, 0x8001);
    EXPECT_EQ(snapshot->modules[0].orderNumber, "6ES7 155-6AU01-0BN0");
    // The modules list has one entry per submodule, while this total counts modules: three
    // submodules in slot 0 make 3 entries but 1 module.
    EXPECT_EQ(snapshot->totalModuleCount, 1);
    EXPECT_EQ(snapshot->totalSubslotCount, 3);
    // The interface submodule has no PDPortDataReal: a warning; the port has its record.
    ASSERT_EQ(snapshot->portRecords.size(), 1u);
    ASSERT_TRUE(snapshot->portRecords[0].portData);
    EXPECT_EQ(snapshot->portRecords[0].portData->peers.at(0).peerChassisID, "io-standard");
    ASSERT_EQ(snapshot->warnings.size(), 1u);
    // Subslot 32768 is 0x8000, the interface submodule.
    EXPECT_EQ(snapshot->warnings[0].technicalDetails, "PDPortDataReal API 0, Slot 0, Subslot 32768");

    auto operations = operationsTo("28:63:36:10:20:30");
    // front() and back() need a non-empty list, so this assertion has to be fatal.
    ASSERT_GE(operations.size(), 3u);
    EXPECT_EQ(operations.front(), 0);
    EXPECT_EQ(operations.back(), 1);
    EXPECT_EQ(std::count(operations.begin(), operations.end(), 5), 1); // refused port, retried
    // The simulator writes its state after it has handled the release, which may be a moment
    // after the read returned (much later under the sanitizers).
    for (int attempt = 0; attempt < 100 && rpcState(1)["releases"] != 1; ++attempt) {
        // At most 100 waits of 20 ms, about two seconds. If the release never shows up, the loop
        // just ends and the expectation after it reports the failure.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(rpcState(1)["releases"], 1);
    EXPECT_EQ(rpcState(1)["openARs"], 0);
    // Sequence numbers count up within the read.
    auto requests = requestsTo("28:63:36:10:20:30");
    // Numbering starts at 0 with the Connect, so the position in the log equals the sequence
    // number. A repeated or skipped number would shift the rest and fail here.
    for (size_t index = 0; index < requests.size(); ++index)
        EXPECT_EQ(requests[index]["sequence"], index);
}

// Without the list of real ports the read tries port subslots in turn. 0x8001 and 0x8002 give the
// two records; 0x8003 is the last request sent, and its failure ends the probing without a
// warning.
TEST_F(RPCLab, PortsAreProbedWhenRealIdentificationIsRefused) {
    auto snapshot = read("192.168.0.23");
    ASSERT_TRUE(snapshot) << snapshot.error().errorDescription();
    ASSERT_EQ(snapshot->portRecords.size(), 2u);
    EXPECT_EQ(snapshot->portRecords[1].subslot, 0x8002);
    EXPECT_TRUE(snapshot->warnings.empty());
    auto requests = requestsTo("00:1b:1b:00:00:30");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back()["subslot"], 0x8003);
}

TEST_F(RPCLab, RealIdentificationVersion10AndBigEndianHeaders) {
    auto snapshot = read("192.168.0.24");
    ASSERT_TRUE(snapshot) << snapshot.error().errorDescription();
    ASSERT_EQ(snapshot->portRecords.size(), 1u);
    EXPECT_EQ(snapshot->portRecords[0].subslot, 0x8001);
    EXPECT_EQ(snapshot->identity->orderNumber, "v10");
}

// The list with a single 0 shows that the Connect is neither repeated nor followed by a read once
// the time-out has passed.
TEST_F(RPCLab, SilentDeviceTimesOutOnTheConnect) {
    auto snapshot = read("192.168.0.25", 0.5);
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error(), Error::receiveTimedOut("192.168.0.25"));
    EXPECT_EQ(operationsTo("00:1b:1b:00:00:50"), std::vector<int>{0});
}

// The order number shows that the device's own answer was taken and not a stray one. An empty
// warning list shows that no record was given up while waiting.
TEST_F(RPCLab, LateAnswersAfterStraysAreTaken) {
    auto snapshot = read("192.168.0.26");
    ASSERT_TRUE(snapshot) << snapshot.error().errorDescription();
    EXPECT_EQ(snapshot->identity->orderNumber, "late");
    EXPECT_TRUE(snapshot->warnings.empty());
}

// An RPC fault on the filter read leaves nothing to list, so the whole read fails. A refused
// single record, as in the next test, costs just that record.
TEST_F(RPCLab, FaultPDUsEndTheReadWithTheFilterFailure) {
    auto snapshot = read("192.168.0.27");
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error(), Error::unsupportedRecord(
                                    "PROFINET RPC returned a fault for the requested record."));
}

TEST_F(RPCLab, RefusedRecordBecomesAWarning) {
    auto snapshot = read("192.168.0.28");
    ASSERT_TRUE(snapshot) << snapshot.error().errorDescription();
    // The refused I&M0 leaves the identity empty, yet the read succeeds and the submodule still
    // counts in the summary message.
    EXPECT_FALSE(snapshot->identity);
    ASSERT_EQ(snapshot->warnings.size(), 1u);
    EXPECT_EQ(snapshot->warnings[0].code, "rpc.unsupported");
    EXPECT_EQ(snapshot->warnings[0].message,
              "The device refused the record read (PNIO status DE 80 B0 0A).");
    EXPECT_EQ(snapshot->warnings[0].technicalDetails, "I&M0 API 0, Slot 0, Subslot 1");
    EXPECT_EQ(snapshot->message, "Read PROFINET RPC inventory from 192.168.0.28: 1 modules, 1 subslots.");
}

// The time-out of 30 seconds is deliberately longer than the 20 second bound, so a read that
// merely timed out could not pass.
TEST_F(RPCLab, ClosedPortIsRefusedAtOnce) {
    auto started = std::chrono::steady_clock::now();
    auto snapshot = read("192.168.0.29", 30.0);
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error(), Error::receiveFailed("Connection refused"));
    // Far below the time-out: the ICMP answer ended the exchange.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST_F(RPCLab, AHostThatDoesNotAnswerARPIsUnreachable) {
    // The kernel reports the missing neighbour after its ARP attempts have failed, which takes a
    // few seconds. The time-out must be longer than that, or the read would end with
    // receiveTimedOut instead.
    auto snapshot = read("192.168.0.99", 20.0);
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error(), Error::receiveFailed("No route to host"));
    EXPECT_EQ(snapshot.error().issue().code, "rpc.unreachable");
}

TEST_F(RPCLab, FortySubmodulesStopAtTheReadLimit) {
    auto snapshot = read("192.168.0.30", 2.0, 16);
    ASSERT_TRUE(snapshot) << snapshot.error().errorDescription();
    // The total comes from the device's listing and not from the records read, so it stays 40
    // although the limit of 16 leaves 24 submodules without their record.
    EXPECT_EQ(snapshot->totalSubslotCount, 40);
    EXPECT_TRUE(snapshot->truncated);
    auto requests = requestsTo("00:1b:1b:00:00:a0");
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(),
                            [](const nlohmann::json& request) {
                                // 0xAFF0 is the I&M0 index. Requests without an index, such as a
                                // Connect, fall back to 0 and are not counted against the limit.
                                return request.value("index", 0) == 0xAFF0;
                            }),
              16);
}

TEST_F(RPCLab, LoadInventoryRunsOffTheCallersThread) {
    auto snapshot = plant->inEngineeringNamespace([&] {
        asio::io_context context;
        // The service outlives the read: the coroutine refers to it until it ends.
        const ProfinetRPCService service(2.0, 16);
        auto future = asio::co_spawn(
            context,
            service.loadInventory("192.168.0.24", 0x002A, 0x0402, plant->adapterMAC()),
            asio::use_future);
        // run() drives the coroutine and returns when it has finished, so get() finds a ready
        // result. Calling get() first would block forever, because nothing else runs this context.
        context.run();
        return future.get();
    });
    ASSERT_TRUE(snapshot) << snapshot.error().errorDescription();
    EXPECT_EQ(snapshot->identity->orderNumber, "v10");
}

} // namespace
} // namespace profinet::lab
