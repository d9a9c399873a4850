// The single-device operations of the discovery service on an in-memory adapter: time-outs and
// refusals with their texts, an adapter without a MAC, targets spelled short, and which routers
// the service keeps.

#include "../codec/Fixtures.hpp"
#include "../runtime/RunAsync.hpp"
#include "FakeMachine.hpp"

#include "codec/ProfinetDCPParser.hpp"
#include "engine/ProfinetDCPDiscoveryService.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <span>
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
    machine.setAdapters({testing::fakeAdapter(std::nullopt)});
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

/// Each single-device operation to `mac` through the adapter `adapter`, run to its outcome
/// within `timeout` seconds.
using TargetedRun = std::function<asio::awaitable<Outcome>(Service&, const std::string&,
                                                           const std::string&, double)>;

const std::vector<std::pair<const char*, TargetedRun>>& targetedOperations() {
    static const std::vector<std::pair<const char*, TargetedRun>> all{
        {"Get",
         [](Service& service, const std::string& adapter, const std::string& mac,
            double timeout) -> asio::awaitable<Outcome> {
             ProfinetDCPGetRequest request{adapter, mac, {}};
             co_return outcomeOf(co_await service.getDeviceDetails(std::move(request), timeout));
         }},
        {"Signal",
         [](Service& service, const std::string& adapter, const std::string& mac,
            double timeout) -> asio::awaitable<Outcome> {
             ProfinetDCPSignalRequest request{adapter, mac, {}};
             co_return outcomeOf(co_await service.signal(std::move(request), timeout));
         }},
        {"SetIP",
         [](Service& service, const std::string& adapter, const std::string& mac,
            double timeout) -> asio::awaitable<Outcome> {
             ProfinetDCPIPAssignmentRequest request{adapter,         mac,        {},   "10.0.0.5",
                                                    "255.255.255.0", "10.0.0.1", false};
             co_return outcomeOf(co_await service.setIPAddress(std::move(request), timeout));
         }},
        {"SetName",
         [](Service& service, const std::string& adapter, const std::string& mac,
            double timeout) -> asio::awaitable<Outcome> {
             ProfinetDCPNameAssignmentRequest request{adapter, mac, {}, "", "plc-1", false};
             co_return outcomeOf(co_await service.setName(std::move(request), timeout));
         }},
    };
    return all;
}

// The adapter is read off the caller's thread, which serves everything else meanwhile: a read
// the kernel holds up (while others hold its routing lock) stopped every client of the service.
// Operations that ask while a read of the same adapter waits to begin share that read.
TEST(DiscoveryService, ReadsTheAdapterOffTheCallersThreadAndSharesAReadNotYetBegun) {
    FakeMachine machine;
    std::promise<void> release;
    const auto released = release.get_future().share();
    std::atomic<bool> holding = false;
    machine.whileEnumerating = [&](int call) {
        if (call == 1) {
            holding = true;
            // Until the test lets it go; the bound only ends a test that failed.
            released.wait_for(std::chrono::seconds(10));
        }
    };
    runAsync(
        [&]() -> asio::awaitable<void> {
            const auto executor = co_await asio::this_coro::executor;
            Service service(executor, machine.platform());
            int ended = 0;
            const auto get = [&]() -> asio::awaitable<void> {
                co_await getDetails(service, 0.05);
                ++ended;
            };
            asio::steady_timer timer(executor);
            const auto pause = [&timer]() -> asio::awaitable<void> {
                timer.expires_after(std::chrono::milliseconds(2));
                co_await timer.async_wait(asio::use_awaitable);
            };
            asio::co_spawn(executor, get(), asio::detached);
            // This one thread goes on while the first read is held...
            while (!holding) {
                co_await pause();
            }
            // ...and three Gets that ask meanwhile wait for one read after it. Each asks as
            // soon as it runs, before the post below comes back.
            for (int index = 0; index < 3; ++index) {
                asio::co_spawn(executor, get(), asio::detached);
            }
            co_await asio::post(executor, asio::use_awaitable);
            EXPECT_EQ(machine.enumerations, 1);
            release.set_value();
            while (ended < 4) {
                co_await pause();
            }
            EXPECT_EQ(machine.enumerations, 2) << "the three shared one read";
            co_await service.shutdown();
        },
        1, std::chrono::milliseconds(20000));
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
                EXPECT_EQ(describe(co_await run(service, adapterName, mac, 0.05)),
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
                EXPECT_NE(describe(co_await run(service, adapterName, mac, 0.05)), "success");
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
            EXPECT_EQ(describe(co_await run(service, "eth9", "ff:ff:ff:ff:ff:ff", 0.05)),
                      "Interface eth9 is not available for PROFINET DCP discovery.");
            EXPECT_EQ(machine.opened, 0) << "no adapter was opened";
            co_await service.shutdown();
        });
    }
}

/// The Get answer of the device 00:1b:1b:12:34:56 to the machine's transaction ID.
const Frame getAnswer =
    fixtures::hex("02 00 00 00 00 01 00 1b 1b 12 34 56 88 92" // Ethernet: device to adapter
                  "fe fd 03 01"                               // Get response, success
                  "01 02 03 04"                               // Xid the machine draws
                  "00 00 00 0c"                               // reserved, DCPDataLength 12
                  "02 02 00 07 00 00 70 6c 63 2d 31 00");     // NameOfStation "plc-1", pad byte

/// The device 00:1b:1b:12:34:56 answering every request it hears, to whichever bytes it went:
/// a Get with its name, a Set with a positive answer for the block it was asked to set.
std::vector<Frame> answerAsTheDevice(std::span<const uint8_t> request) {
    // Untagged: the ServiceID at byte 16, the first block's option and suboption at 26 and 27.
    if (request[16] == ProfinetDCPParser::getServiceID) {
        return {getAnswer};
    }
    return {fixtures::setResponse(FakeMachine::transactionID, request[26], request[27], 0)};
}

TEST(DiscoveryService, ATargetSpelledShortGetsTheAnswerOfTheBytesItNames) {
    // The frame goes to the six bytes read from the text, leading zeros optional; the answer's
    // sender is read as two digits per byte. A short spelling of the device's bytes pairs with
    // its answer; one of other bytes does not, though the same answer arrives.
    struct Case {
        std::string target;
        bool answered;
    };
    const Case cases[] = {
        {"00:1b:1b:12:34:56", true},   // as the answer names its sender
        {"0:1b:1b:12:34:56", true},    // the leading zero dropped
        {"0:1B:1B:12:34:56", true},    // and in capitals
        {"00:1b:1b::12:34:056", true}, // an empty piece skipped, a third digit that is zero
        {"0:1b:1b:12:34:5", false},    // 00:1b:1b:12:34:05
        {"0:1b:1b:12:3:56", false},    // 00:1b:1b:12:03:56
    };
    const std::map<std::string, std::string> timeoutLabels{
        {"Get", "Get"}, {"Signal", "Signal"}, {"SetIP", "Set-IP"}, {"SetName", "Set-Name"}};
    for (const auto& each : cases) {
        for (const auto& [name, run] : targetedOperations()) {
            SCOPED_TRACE(std::string(name) + " to " + each.target);
            FakeMachine machine;
            machine.io->respondWith(answerAsTheDevice);
            runAsync([&]() -> asio::awaitable<void> {
                Service service(co_await asio::this_coro::executor, machine.platform());
                const auto outcome =
                    co_await run(service, adapterName, each.target, each.answered ? 1.0 : 0.05);
                EXPECT_EQ(describe(outcome),
                          each.answered ? "success"
                                        : "No PROFINET DCP " + timeoutLabels.at(name) +
                                              " response was received from " + each.target + ".");
                const auto sent = machine.io->sentFrames();
                EXPECT_EQ(sent.size(), 1U);
                if (!sent.empty()) {
                    EXPECT_EQ(Frame(sent[0].begin(), sent[0].begin() + 6),
                              ProfinetDCPParser::macBytes(each.target).value_or(Frame{}));
                }
                co_await service.shutdown();
            });
        }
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
