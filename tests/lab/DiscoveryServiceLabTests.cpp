// The single-device DCP operations against the simulated plant: Get, Signal, Set-Name and
// Set-IP change and read the simulated devices; errors carry their exact texts.

#include "lab/LabPlant.hpp"
#include "support/ThreadCapabilities.hpp"

#include "engine/ProfinetDCPDiscoveryService.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>


#include <algorithm>
#include <thread>

namespace profinet::lab {
namespace {

constexpr double timeout = 1.0;

// Gives null when the error holds another alternative of the variant, so callers assert on the
// pointer before they dereference it. It points into the error passed in, which must therefore
// outlive it.
const ProfinetDCPDiscoveryError* dcpError(const ProfinetDCPOperationError& error) {
    return std::get_if<ProfinetDCPDiscoveryError>(&error);
}

// One simulated plant serves the whole suite, while each call of run builds a new service, so
// nothing but the plant carries over between calls. What a test changes there can reach the tests
// after it: counts are compared before and after instead of with fixed values, and a changed
// adapter MAC is put back.
class DiscoveryServiceLab : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plant = std::make_unique<LabPlant>(LabPlant::plantFile("faults.json"));
    }
    static void TearDownTestSuite() { plant.reset(); }

    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs against a
        // plant that is not up.
        ASSERT_TRUE(plant->isUp()) << plant->error();
        adapter = plant->adapter();
    }

    /// Runs one operation of a fresh service inside the engineering namespace.
    template <class Operation> auto run(Operation operation) {
        return plant->inEngineeringNamespace([&] {
            asio::io_context context;
            ProfinetDCPDiscoveryService service(context.get_executor());
            // Spawning only queues the coroutine; context.run() then drives it on this thread
            // until no work is left. By the time get() is called the result is there, and an
            // exception from the coroutine is rethrown by it.
            auto future = asio::co_spawn(context, runThenShutDown(service, operation), asio::use_future);
            context.run();
            return future.get();
        });
    }

    // The operation is taken by value so that the coroutine frame owns a copy. A lambda that is
    // itself a coroutine reads its captures through its closure, which must stay alive until the
    // result is in. The return type is whatever the operation's awaitable yields, so one helper
    // serves Get, Signal and both Set operations.
    template <class Operation>
    static auto runThenShutDown(ProfinetDCPDiscoveryService& service, Operation operation)
        -> asio::awaitable<typename decltype(operation(service))::value_type> {
        auto result = co_await operation(service);
        // An operation that reports its failure as an error value still gets here, so the service
        // is shut down on the same loop before the result is handed back.
        co_await service.shutdown();
        co_return result;
    }

    // Finds the device by exact text, so the MAC must be spelled as the plant spells it. An
    // unknown MAC gives a null JSON value, on which value() throws instead of returning its
    // default.
    nlohmann::json deviceState(const std::string& mac) const {
        for (const auto& device : plant->state().value("devices", nlohmann::json::array())) {
            if (device.value("mac", "") == mac) {
                return device;
            }
        }
        return {};
    }

    // Counts over the whole log, which earlier tests have also added to; only the difference
    // between two calls says what happened in between.
    std::size_t framesFrom(const std::string& source) const {
        const auto log = plant->frameLog();
        return std::size_t(std::count_if(log.begin(), log.end(), [&](const nlohmann::json& entry) {
            return entry.value("source", "") == source;
        }));
    }

    static inline std::unique_ptr<LabPlant> plant;
    std::string adapter;
};

TEST_F(DiscoveryServiceLab, GetReadsTheIdentity) {
    const auto result = run([&](ProfinetDCPDiscoveryService& service) {
        // Asked for with upper-case hex digits; the result is expected to carry the same MAC in
        // lower case.
        return service.getDeviceDetails({adapter, "02:00:00:FA:01:00"}, timeout);
    });
    ASSERT_TRUE(result) << errorDescription(result.error());
    EXPECT_EQ(result->targetMAC, "02:00:00:fa:01:00");
    EXPECT_EQ(result->interfaceName, adapter);
    EXPECT_NE(result->xid, 0U);
    EXPECT_EQ(result->device.dcpDeviceName, "io-plain");
    EXPECT_EQ(result->device.ipAddress, "10.10.0.1");
    EXPECT_EQ(result->device.gateway, "10.10.0.254");
    EXPECT_EQ(result->device.vendorID, 0x002A);
    EXPECT_EQ(result->device.deviceID, 0x0313);
    EXPECT_EQ(result->device.aliasName, "port-003.switch-1");
}

TEST_F(DiscoveryServiceLab, TaggedRequestsAndPriorityTaggedDevices) {
    const auto tagged = run([&](ProfinetDCPDiscoveryService& service) {
        return service.getDeviceDetails({adapter, "02:00:00:fa:08:00", 100}, timeout);
    });
    ASSERT_TRUE(tagged) << errorDescription(tagged.error());
    EXPECT_EQ(tagged->device.dcpDeviceName, "io-vlan100");
    EXPECT_EQ(tagged->device.vlanID, 100);

    const auto priority = run([&](ProfinetDCPDiscoveryService& service) {
        // VLAN ID 0 is a value of its own, the 802.1Q priority tag, and differs from leaving the
        // member out as the untagged requests do.
        return service.getDeviceDetails({adapter, "02:00:00:fa:0a:00", 0}, timeout);
    });
    ASSERT_TRUE(priority) << errorDescription(priority.error());
    EXPECT_EQ(priority->device.dcpDeviceName, "io-priority");
}

// The service keeps its adapter's socket open from Get to Get; a MAC changed in between is the
// one the next request goes out from, and its answer, sent back to that MAC, is taken.
TEST_F(DiscoveryServiceLab, GetAfterTheAdapterMACChangedGoesOutFromTheNewMAC) {
    const std::string oldMAC = plant->adapterMAC();
    const std::string newMAC = "02:00:00:fa:00:77";
    const auto setMAC = [&](const std::string& mac) {
        // The namespace is named in the command, so it works alike from the coroutine inside run
        // and from the test body when the MAC is restored.
        return runCommand("ip -n " + shellQuoted(plant->engineeringNamespace()) + " link set dev " +
                          shellQuoted(adapter) + " address " + mac)
                   .first == 0;
    };
    // The destructor runs on every way out of the test, also when an ASSERT returns early, so
    // later tests find the adapter with its old MAC.
    struct RestoreMAC {
        std::function<bool(const std::string&)> set;
        std::string mac;
        ~RestoreMAC() { EXPECT_TRUE(set(mac)); }
    } restore{setMAC, oldMAC};

    using GetResult = tl::expected<ProfinetDCPGetResult, ProfinetDCPOperationError>;
    // Both requests go through one call of run and so through one service. Two calls would build
    // two services, and the socket kept open across the change would not be tested.
    const auto [before, after] = run([&](ProfinetDCPDiscoveryService& service)
                                         -> asio::awaitable<std::pair<GetResult, GetResult>> {
        // Named first: GCC 12 destroys an aggregate written inside a co_await twice.
        const ProfinetDCPGetRequest request{adapter, "02:00:00:fa:01:00"};
        auto first = co_await service.getDeviceDetails(request, timeout);
        // EXPECT, because ASSERT contains a plain return, which a coroutine does not allow.
        EXPECT_TRUE(setMAC(newMAC));
        auto second = co_await service.getDeviceDetails(request, timeout);
        co_return std::pair(std::move(first), std::move(second));
    });
    ASSERT_TRUE(before) << errorDescription(before.error());
    ASSERT_TRUE(after) << errorDescription(after.error());
    EXPECT_EQ(after->device.dcpDeviceName, "io-plain");

    // Finds the request in the plant's log by its transaction ID. The fallback text equals no MAC,
    // so a request that was not logged fails the comparison and says why.
    const auto sourceOfRequest = [&](uint32_t xid) {
        for (const auto& entry : plant->frameLog()) {
            if (entry.value("service", "") == "get" && entry.value("xid", 0U) == xid) {
                return entry.value("source", "");
            }
        }
        return std::string("no such request");
    };
    EXPECT_EQ(sourceOfRequest(before->xid), oldMAC);
    EXPECT_EQ(sourceOfRequest(after->xid), newMAC);
}

TEST_F(DiscoveryServiceLab, SignalIsRecordedByTheDevice) {
    // With the default of -1 a missing counter cannot pass: both reads would give -1, while the
    // last check would expect 0.
    const int before = deviceState("02:00:00:fa:01:00").value("signals", -1);
    const auto result = run([&](ProfinetDCPDiscoveryService& service) {
        return service.signal({adapter, "02:00:00:fa:01:00"}, timeout);
    });
    ASSERT_TRUE(result) << errorDescription(result.error());
    EXPECT_TRUE(result->success);
    EXPECT_EQ(result->message, "DCP Signal accepted");
    EXPECT_EQ(result->interfaceName, adapter);
    EXPECT_EQ(deviceState("02:00:00:fa:01:00").value("signals", -1), before + 1);
}

TEST_F(DiscoveryServiceLab, SetNameAndSetIPChangeTheDevice) {
    const std::string mac = "02:00:00:fa:0b:00";
    struct Step {
        bool permanent;
        std::string name;
        std::string address;
    };
    // The temporary step comes first, so the stored name can be checked before a permanent step
    // has written one.
    for (const Step& step : {Step{false, "line-7-temp", "10.10.0.71"},
                             Step{true, "line-7", "10.10.0.70"}}) {
        const auto named = run([&](ProfinetDCPDiscoveryService& service) {
            // The name goes in padded with spaces, and in the second step with a capital: "
            // Line-7 " must be read back as "line-7". The service is thus expected to trim and
            // lower-case it before sending.
            return service.setName({adapter, mac, std::nullopt, "io-commission",
                                    "  " + std::string(step.name == "line-7" ? "Line-7" : step.name) + " ",
                                    step.permanent},
                                   timeout);
        });
        ASSERT_TRUE(named) << errorDescription(named.error());
        EXPECT_EQ(named->message, "DCP Set-Name accepted");
        const auto addressed = run([&](ProfinetDCPDiscoveryService& service) {
            return service.setIPAddress({adapter, mac, std::nullopt, step.address, "255.255.0.0",
                                         "0.0.0.0", step.permanent},
                                        timeout);
        });
        ASSERT_TRUE(addressed) << errorDescription(addressed.error());
        // Read by a new service, so the values come from the device and not from anything the
        // setting service remembers.
        const auto read = run([&](ProfinetDCPDiscoveryService& service) {
            return service.getDeviceDetails({adapter, mac}, timeout);
        });
        ASSERT_TRUE(read) << errorDescription(read.error());
        EXPECT_EQ(read->device.dcpDeviceName, step.name);
        EXPECT_EQ(read->device.ipAddress, step.address);
        EXPECT_EQ(read->device.subnetMask, "255.255.0.0");
        const auto state = deviceState(mac);
        // Equality is compared with the flag, so both directions are checked: after step one the
        // stored name must not be "line-7-temp", after step two it must be "line-7". Storage of
        // the address is not checked here.
        EXPECT_EQ(state.value("storedStationName", "") == step.name, step.permanent);
    }
}

TEST_F(DiscoveryServiceLab, InvalidInputIsRefusedBeforeAnythingIsSent) {
    const std::size_t sentBefore = framesFrom(plant->adapterMAC());
    struct Case {
        std::function<asio::awaitable<tl::expected<void, ProfinetDCPOperationError>>(
            ProfinetDCPDiscoveryService&)>
            operation;
        const char* message;
    };
    // Reduces the differing result types to success or error, so that all cases fit one function
    // type. The awaitable can only be moved, and it is awaited inside this coroutine's own frame.
    const auto discard = [](auto operation) -> asio::awaitable<tl::expected<void, ProfinetDCPOperationError>> {
        auto result = co_await std::move(operation);
        if (!result) {
            co_return tl::unexpected(result.error());
        }
        co_return tl::expected<void, ProfinetDCPOperationError>();
    };
    const Case cases[] = {
        {[&](auto& service) { return discard(service.getDeviceDetails({adapter, "02:00:00:fa:01"}, timeout)); },
         "Could not send the PROFINET DCP frame. Could not build DCP Get frame for 02:00:00:fa:01."},
        {[&](auto& service) { return discard(service.signal({adapter, "zz:00:00:fa:01:00"}, timeout)); },
         "Could not send the PROFINET DCP frame. Could not build DCP Signal frame for zz:00:00:fa:01:00."},
        {[&](auto& service) {
             return discard(service.setIPAddress({adapter, "02:00:00:fa:01:00", std::nullopt, "10.10.0.9", "0.0.0.0", "0.0.0.0", false}, timeout));
         },
         "Invalid DCP IP assignment data. Use IPv4 values for target MAC 02:00:00:fa:01:00, IP, subnet mask, and gateway."},
        {[&](auto& service) {
             // The underscore in the new name makes it invalid.
             return discard(service.setName({adapter, "02:00:00:fa:01:00", std::nullopt, "io-plain", "io_plain", false}, timeout));
         },
         "Invalid PROFINET device name. Use a valid lowercase PROFINET station name."},
        {[&](auto& service) { return discard(service.getDeviceDetails({"nosuch0", "02:00:00:fa:01:00"}, timeout)); },
         "Interface nosuch0 is not available for PROFINET DCP discovery."},
    };
    for (const auto& testCase : cases) {
        const auto result = run(testCase.operation);
        ASSERT_FALSE(result) << testCase.message;
        EXPECT_EQ(errorDescription(result.error()), testCase.message);
    }
    // An unchanged count shows that the refusals came from the service itself and not from a
    // device.
    EXPECT_EQ(framesFrom(plant->adapterMAC()), sentBefore);
}

TEST_F(DiscoveryServiceLab, SilenceAndRefusalsAreErrors) {
    const auto silent = run([&](ProfinetDCPDiscoveryService& service) {
        return service.getDeviceDetails({adapter, "02:00:00:fa:02:00"}, 0.3);
    });
    ASSERT_FALSE(silent);
    ASSERT_NE(dcpError(silent.error()), nullptr);
    EXPECT_EQ(*dcpError(silent.error()), ProfinetDCPDiscoveryError::getTimedOut("02:00:00:fa:02:00"));
    EXPECT_EQ(errorDescription(silent.error()),
              "No PROFINET DCP Get response was received from 02:00:00:fa:02:00.");

    const auto refused = run([&](ProfinetDCPDiscoveryService& service) {
        return service.setName({adapter, "02:00:00:fa:04:00", std::nullopt, "io-refuse", "io-x", false},
                               timeout);
    });
    ASSERT_FALSE(refused);
    ASSERT_NE(dcpError(refused.error()), nullptr);
    EXPECT_EQ(dcpError(refused.error())->kind, ProfinetDCPDiscoveryError::Case::setNameRejected);
    // The refused name must not have been taken over: the device still reports its old one.
    EXPECT_EQ(deviceState("02:00:00:fa:04:00").value("stationName", ""), "io-refuse");
}

// Does not use run, which shuts the service down after one operation; here three share a service,
// and shutdown has to wait for all of them.
TEST_F(DiscoveryServiceLab, ConcurrentRequestsEachGetTheirOwnAnswer) {
    const auto names = plant->inEngineeringNamespace([&] {
        asio::io_context context;
        ProfinetDCPDiscoveryService service(context.get_executor());
        std::vector<std::future<tl::expected<ProfinetDCPGetResult, ProfinetDCPOperationError>>> answers;
        for (const char* mac : {"02:00:00:fa:01:00", "02:00:00:fa:03:00", "02:00:00:fa:0a:00"}) {
            answers.push_back(asio::co_spawn(context, service.getDeviceDetails({adapter, mac}, timeout),
                                             asio::use_future));
        }
        // Joined before the loop and the service go: it still touches both after its post.
        std::thread closer([&] {
            for (auto& answer : answers) {
                // Only waits, since a future's value can be taken once and is collected after the
                // loop. Waiting on the loop's own thread would block the very work that completes
                // the futures.
                answer.wait();
            }
            asio::co_spawn(context, service.shutdown(), asio::detached);
        });
        context.run();
        closer.join();
        std::vector<std::string> result;
        for (auto& answer : answers) {
            auto value = answer.get();
            // An error's text takes the place of the name, so a failed request shows its reason in
            // the comparison below.
            result.push_back(value ? value->device.dcpDeviceName.value_or("?") : errorDescription(value.error()));
        }
        return result;
    });
    // The order is that of the requests, whichever answer arrives first, so a mix-up between
    // answers would show.
    EXPECT_EQ(names, (std::vector<std::string>{"io-plain", "io-late", "io-priority"}));
}

TEST_F(DiscoveryServiceLab, WithoutRawAccessPermissionIsDenied) {
    // Written out instead of calling run, because the capability must be gone on the thread that
    // drives the service, before the service opens its socket.
    const auto result = plant->inEngineeringNamespace([&] {
        // Drop CAP_NET_RAW from this thread only; the rest of the test process keeps it.
        EXPECT_TRUE(testing::dropRawSocketCapabilityOfThisThread());
        asio::io_context context;
        ProfinetDCPDiscoveryService service(context.get_executor());
        auto future = asio::co_spawn(
            context,
            runThenShutDown(service, [&](ProfinetDCPDiscoveryService& owner) {
                return owner.getDeviceDetails({adapter, "02:00:00:fa:01:00"}, timeout);
            }),
            asio::use_future);
        context.run();
        return future.get();
    });
    ASSERT_FALSE(result);
    ASSERT_NE(dcpError(result.error()), nullptr);
    EXPECT_EQ(dcpError(result.error())->kind, ProfinetDCPDiscoveryError::Case::permissionDenied);
    EXPECT_NE(errorDescription(result.error()).find("CAP_NET_RAW"), std::string::npos);
}

} // namespace
} // namespace profinet::lab
