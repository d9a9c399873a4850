// The single-device operations of the discovery service on an in-memory adapter: time-outs and
// refusals with their texts, an adapter without a MAC, and which routers the service keeps.

#include "../codec/Fixtures.hpp"
#include "../runtime/RunAsync.hpp"
#include "FakeMachine.hpp"

#include "engine/ProfinetDCPDiscoveryService.hpp"

#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace profinet {
namespace {

using testing::FakeMachine;
using testing::runAsync;
using Service = ProfinetDCPDiscoveryService;
using Outcome = tl::expected<void, ProfinetDCPOperationError>;

const std::string& adapterName = testing::fakeAdapterName;
const std::string deviceMAC = "00:1b:1b:12:34:56";

/// One Set-type operation, run to its outcome.
struct Operation {
    const char* name;
    /// DCP option and suboption the device's answer names.
    uint8_t option;
    uint8_t suboption;
    std::function<asio::awaitable<Outcome>(Service&, double)> run;
};

template <class Result>
Outcome outcomeOf(const tl::expected<Result, ProfinetDCPOperationError>& r) {
    return r ? Outcome{} : Outcome(tl::unexpected(r.error()));
}

// GCC 12 destroys an aggregate written inside a co_await expression twice: every request is
// named before it is awaited.
const std::vector<Operation>& operations() {
    static const std::vector<Operation> all{
        {"Signal", 5, 3,
         [](Service& service, double timeout) -> asio::awaitable<Outcome> {
             ProfinetDCPSignalRequest request{adapterName, deviceMAC, {}};
             co_return outcomeOf(co_await service.signal(std::move(request), timeout));
         }},
        {"SetIP", 1, 2,
         [](Service& service, double timeout) -> asio::awaitable<Outcome> {
             ProfinetDCPIPAssignmentRequest request{adapterName,     deviceMAC,  {},   "10.0.0.5",
                                                    "255.255.255.0", "10.0.0.1", false};
             co_return outcomeOf(co_await service.setIPAddress(std::move(request), timeout));
         }},
        {"SetName", 2, 2,
         [](Service& service, double timeout) -> asio::awaitable<Outcome> {
             ProfinetDCPNameAssignmentRequest request{adapterName, deviceMAC, {},
                                                      "old",       "plc-1",   false};
             co_return outcomeOf(co_await service.setName(std::move(request), timeout));
         }},
    };
    return all;
}

asio::awaitable<Outcome> getDetails(Service& service, double timeout) {
    ProfinetDCPGetRequest request{adapterName, deviceMAC, {}};
    co_return outcomeOf(co_await service.getDeviceDetails(std::move(request), timeout));
}

std::string describe(const Outcome& outcome) {
    return outcome ? "success" : errorDescription(outcome.error());
}

TEST(DiscoveryService, SetTypeOperationsTimeOutWithTheirOwnTexts) {
    const std::vector<std::string> expected{
        "No PROFINET DCP Signal response was received from 00:1b:1b:12:34:56.",
        "No PROFINET DCP Set-IP response was received from 00:1b:1b:12:34:56.",
        "No PROFINET DCP Set-Name response was received from 00:1b:1b:12:34:56."};
    for (std::size_t index = 0; index < operations().size(); ++index) {
        const auto& operation = operations()[index];
        SCOPED_TRACE(operation.name);
        FakeMachine machine;
        runAsync([&]() -> asio::awaitable<void> {
            Service service(co_await asio::this_coro::executor, machine.platform());
            EXPECT_EQ(describe(co_await operation.run(service, 0.05)), expected[index]);
            // The request left: the device was asked once.
            EXPECT_EQ(machine.io->sentFrames().size(), 1U);
            co_await service.shutdown();
        });
    }
}

TEST(DiscoveryService, RefusalsCarryTheBlockError) {
    const std::vector<std::string> expected{
        "PROFINET DCP Signal was rejected. Set not possible while device is in operation",
        "PROFINET DCP Set-IP was rejected. Set not possible while device is in operation",
        "PROFINET DCP Set-Name was rejected. Set not possible while device is in operation"};
    for (std::size_t index = 0; index < operations().size(); ++index) {
        const auto& operation = operations()[index];
        SCOPED_TRACE(operation.name);
        FakeMachine machine;
        machine.io->respondWith([&](std::span<const uint8_t>) -> std::vector<Frame> {
            return {fixtures::setResponse(FakeMachine::transactionID, operation.option,
                                          operation.suboption, 6)};
        });
        runAsync([&]() -> asio::awaitable<void> {
            Service service(co_await asio::this_coro::executor, machine.platform());
            EXPECT_EQ(describe(co_await operation.run(service, 1.0)), expected[index]);
            co_await service.shutdown();
        });
    }
}

TEST(DiscoveryService, AnAdapterWithoutAMACSendsNothing) {
    FakeMachine machine;
    machine.adapters = {testing::fakeAdapter(std::nullopt)};
    runAsync([&]() -> asio::awaitable<void> {
        Service service(co_await asio::this_coro::executor, machine.platform());
        EXPECT_EQ(describe(co_await getDetails(service, 0.05)),
                  "Interface en7 is not available for PROFINET DCP discovery.");
        EXPECT_EQ(describe(co_await operations()[0].run(service, 0.05)),
                  "Interface en7 is not available for PROFINET DCP discovery.");
        EXPECT_EQ(describe(co_await operations()[1].run(service, 0.05)),
                  "Interface en7 is not available for PROFINET DCP discovery.");
        // Set-Name needs the adapter's MAC for its frame and refuses as an invalid name.
        EXPECT_EQ(describe(co_await operations()[2].run(service, 0.05)),
                  "Invalid PROFINET device name. Use a valid lowercase PROFINET station name.");
        EXPECT_TRUE(machine.io->sentFrames().empty());
        co_await service.shutdown();
    });
}

/// Each single-device operation to `mac` through the adapter `adapter`, run to its outcome.
using TargetedRun =
    std::function<asio::awaitable<Outcome>(Service&, const std::string&, const std::string&)>;

const std::vector<std::pair<const char*, TargetedRun>>& targetedOperations() {
    static const std::vector<std::pair<const char*, TargetedRun>> all{
        {"Get",
         [](Service& service, const std::string& adapter,
            const std::string& mac) -> asio::awaitable<Outcome> {
             ProfinetDCPGetRequest request{adapter, mac, {}};
             co_return outcomeOf(co_await service.getDeviceDetails(std::move(request), 0.05));
         }},
        {"Signal",
         [](Service& service, const std::string& adapter,
            const std::string& mac) -> asio::awaitable<Outcome> {
             ProfinetDCPSignalRequest request{adapter, mac, {}};
             co_return outcomeOf(co_await service.signal(std::move(request), 0.05));
         }},
        {"SetIP",
         [](Service& service, const std::string& adapter,
            const std::string& mac) -> asio::awaitable<Outcome> {
             ProfinetDCPIPAssignmentRequest request{adapter,         mac,        {},   "10.0.0.5",
                                                    "255.255.255.0", "10.0.0.1", false};
             co_return outcomeOf(co_await service.setIPAddress(std::move(request), 0.05));
         }},
        {"SetName",
         [](Service& service, const std::string& adapter,
            const std::string& mac) -> asio::awaitable<Outcome> {
             ProfinetDCPNameAssignmentRequest request{adapter, mac, {}, "", "plc-1", false};
             co_return outcomeOf(co_await service.setName(std::move(request), 0.05));
         }},
    };
    return all;
}

TEST(DiscoveryService, GroupTargetsAreRefusedWithoutSendingAnything) {
    // The frame builders read a MAC text byte by byte (short, zero-padded and empty pieces
    // included), so the refusal judges the bytes a frame would carry, however they are spelled.
    const std::vector<std::string> groupTargets{
        "ff:ff:ff:ff:ff:ff",  "01:0e:cf:00:00:00",
        "1:e:cf:0:0:0",       // the Identify multicast 01:0e:cf:00:00:00
        "ff:ff:ff:ff:ff:0ff", // broadcast
        "f:f:f:f:f:f",        // 0f:0f:0f:0f:0f:0f, a group address
        "01:0E:CF::00:00:00", // an empty piece is skipped
    };
    for (const auto& mac : groupTargets) {
        for (const auto& [name, run] : targetedOperations()) {
            SCOPED_TRACE(std::string(name) + " to " + mac);
            FakeMachine machine;
            runAsync([&]() -> asio::awaitable<void> {
                Service service(co_await asio::this_coro::executor, machine.platform());
                EXPECT_EQ(describe(co_await run(service, adapterName, mac)),
                          "Could not send the PROFINET DCP frame. " + mac +
                              " is a group address; DCP Get, Set and Signal are sent to one "
                              "device only.");
                EXPECT_TRUE(machine.io->sentFrames().empty());
                co_await service.shutdown();
            });
        }
    }
}

TEST(DiscoveryService, TargetsWithoutSixBytesAreNotSent) {
    for (const std::string mac : {"ff-ff-ff-ff-ff-ff", "01:0e:cf:00:00", "ff:ff:ff:ff:ff:100",
                                  "01:0e:cf:00:00:00:00", ""}) {
        for (const auto& [name, run] : targetedOperations()) {
            SCOPED_TRACE(std::string(name) + " to " + mac);
            FakeMachine machine;
            runAsync([&]() -> asio::awaitable<void> {
                Service service(co_await asio::this_coro::executor, machine.platform());
                EXPECT_NE(describe(co_await run(service, adapterName, mac)), "success");
                EXPECT_TRUE(machine.io->sentFrames().empty());
                co_await service.shutdown();
            });
        }
    }
}

TEST(DiscoveryService, AnUnknownAdapterComesBeforeTheTarget) {
    for (const auto& [name, run] : targetedOperations()) {
        SCOPED_TRACE(name);
        FakeMachine machine;
        runAsync([&]() -> asio::awaitable<void> {
            Service service(co_await asio::this_coro::executor, machine.platform());
            EXPECT_EQ(describe(co_await run(service, "eth9", "ff:ff:ff:ff:ff:ff")),
                      "Interface eth9 is not available for PROFINET DCP discovery.");
            EXPECT_EQ(machine.opened, 0) << "no adapter was opened";
            co_await service.shutdown();
        });
    }
}

TEST(DiscoveryService, ARouterThatFailedToOpenIsNotKeptButOneWhoseReaderFailedIs) {
    FakeMachine machine;
    machine.openFailure = ProfinetDCPDiscoveryError::permissionDenied("no CAP_NET_RAW");
    runAsync([&]() -> asio::awaitable<void> {
        Service service(co_await asio::this_coro::executor, machine.platform());
        const auto denied = "Raw Ethernet access was denied. no CAP_NET_RAW";
        EXPECT_EQ(describe(outcomeOf(co_await service.frameRouter(adapterName))), denied);
        EXPECT_EQ(describe(outcomeOf(co_await service.frameRouter(adapterName))), denied);
        EXPECT_EQ(machine.openAttempts, 2); // nothing cached: each use tries again

        machine.openFailure.reset();
        const auto router = co_await service.frameRouter(adapterName);
        EXPECT_TRUE(router);
        machine.io->failNextReceive(ProfinetDCPDiscoveryError::receiveFailed("No such device"));
        // The reader fails and stops the router; it stays cached, stopped, until a stop.
        EXPECT_FALSE(co_await getDetails(service, 0.2));
        const auto again = co_await service.frameRouter(adapterName);
        EXPECT_TRUE(again && router && *again == *router);
        EXPECT_EQ(machine.opened, 1);
        EXPECT_EQ(
            describe(co_await getDetails(service, 0.2)),
            errorDescription(ProfinetDCPOperationError(ProfinetDCPFrameRouterError::stopped())));

        co_await service.stopSession(adapterName); // takes the router out
        const auto fresh = co_await service.frameRouter(adapterName);
        EXPECT_TRUE(fresh && router && *fresh != *router);
        EXPECT_EQ(machine.opened, 2);
        co_await service.shutdown();
    });
}

} // namespace
} // namespace profinet
