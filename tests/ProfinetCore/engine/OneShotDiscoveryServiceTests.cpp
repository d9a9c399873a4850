// The one-shot operations of the discovery service over a fake scanner: adapter selection,
// per-adapter failures, progressive results and the listen's MAC filter.

#include "engine/ProfinetDCPDiscoveryService.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <thread>

namespace profinet {
namespace {

using Error = ProfinetDCPDiscoveryError;
using ScanResult = ProfinetDCPBPFScanner::ScanResult;

// Runs the discovery service's one-shot operations on the test's own thread, with lambdas in place
// of the platform and the scanner. The fixture installs a scanner whose answer depends on the
// adapter name, so each test picks its scenario by the names it selects. Service coroutines are
// spawned on the fixture's io_context and driven to their end by run, which then hands over the
// result. Streamed scans are first collected by drain, so their partial and final results can be
// compared as one list.
ProfinetDCPNetworkInterface adapterNamed(std::string name) {
    ProfinetDCPNetworkInterface adapter;
    // The id is copied before the name is moved; in the other order it would be taken from a
    // moved-from string.
    adapter.id = name;
    adapter.name = std::move(name);
    adapter.macAddress = "02:00:00:00:00:01";
    return adapter;
}

ProfinetDCPDevice deviceOn(const std::string& adapter, std::string mac) {
    ProfinetDCPDevice device;
    device.macAddress = std::move(mac);
    device.interfaceName = adapter;
    device.discoverySources = {ProfinetDCPDiscoverySource::dcpIdentify};
    return device;
}

ProfinetDCPScanOptions defaultOptions() {
    return ProfinetDCPScanOptions(ProfinetDCPScanDestination::both, std::nullopt, {}, {}, 1024,
                                  false, false);
}

class OneShotDiscoveryService : public ::testing::Test {
protected:
    // The platform offers three adapters, and the scanner set below replaces the real one before a
    // test starts an operation.
    OneShotDiscoveryService() : service(context.get_executor(), platform()) {
        ProfinetDCPDiscoveryService::OneShotScanner scanner;
        // eth1 and eth2 find two devices each, reporting progress after the first; eth3 fails.
        scanner.scan = [](const ProfinetDCPNetworkInterface& adapter, std::optional<double>,
                          const ProfinetDCPBPFScanner::ProgressHandler& progress,
                          ProfinetDCPScanProfile, const ProfinetDCPScanOptions&)
            -> tl::expected<ScanResult, Error> {
            if (adapter.name == "eth3") {
                return tl::unexpected(Error::receiveFailed("Network is down"));
            }
            // Both adapters report the same two MACs, so a result that keeps four devices must
            // tell them apart by adapter as well.
            const std::vector<ProfinetDCPDevice> first{deviceOn(adapter.name, "28:63:36:00:00:01")};
            if (progress) {
                progress(first);
            }
            auto all = first;
            all.push_back(deviceOn(adapter.name, "28:63:36:00:00:02"));
            // The second report repeats the first device: progress carries the whole list so far,
            // not just what is new. The handler may be empty, hence the check before each call.
            if (progress) {
                progress(all);
            }
            return ScanResult{all, {adapter.name + ": scan cycle completed in 0.01s"}, {}};
        };
        scanner.sniff = [](const ProfinetDCPNetworkInterface& adapter,
                           double) -> tl::expected<ScanResult, Error> {
            return ScanResult{{deviceOn(adapter.name, "28:63:36:00:00:01"),
                               deviceOn(adapter.name, "28:63:36:00:00:0a")},
                              {adapter.name + ": no VLAN tags observed"},
                              {}};
        };
        service.setOneShotScanner(std::move(scanner));
    }

    static ProfinetDCPDiscoveryService::Platform platform() {
        ProfinetDCPDiscoveryService::Platform fake;
        fake.availableInterfaces = [] {
            return std::vector{adapterNamed("eth1"), adapterNamed("eth2"), adapterNamed("eth3")};
        };
        // Opening an adapter fails for every name, so no test here can reach a real network
        // interface through the platform.
        fake.openFrameIO = [](const std::string& name)
            -> tl::expected<std::shared_ptr<ProfinetFrameIO>, Error> {
            return tl::unexpected(Error::interfaceUnavailable(name));
        };
        fake.transactionID = [] { return 1U; };
        return fake;
    }

    // Spawns the operation, then runs the context until it has no work left, which completes the
    // future. A context that ran out of work stays stopped, so restart is needed before a test can
    // call this again, as the observe test does. An exception from the coroutine is rethrown by
    // get.
    template <class T> T run(asio::awaitable<T> operation) {
        auto future = asio::co_spawn(context, std::move(operation), asio::use_future);
        context.run();
        context.restart();
        return future.get();
    }

    ProfinetDCPDiscoveryResult identify(std::optional<std::vector<std::string>> on) {
        return run(service.identify(std::move(on), 1.0, ProfinetDCPScanProfile::monitor,
                                    defaultOptions()));
    }

    // Must stay declared before service: members are built in this order and destroyed in reverse,
    // so the executor handed to the service has its context for the service's whole life.
    asio::io_context context;
    ProfinetDCPDiscoveryService service;
};

TEST_F(OneShotDiscoveryService, UnknownAdaptersGiveNoInterfaces) {
    EXPECT_EQ(identify(std::vector<std::string>{"wlan9"}),
              (ProfinetDCPDiscoveryResult{{}, {Error::noInterfaces()}, {}, {}, true}));
}

TEST_F(OneShotDiscoveryService, OneFailingAdapterLeavesTheOthersDevices) {
    // An empty list selects every available adapter, unlike a list of unknown names, which selects
    // none.
    const auto result = identify(std::vector<std::string>{});
    // Two devices each from eth1 and eth2, none from eth3. The failure adds one error, and the two
    // successful scans add one diagnostic line each.
    EXPECT_EQ(result.devices.size(), 4U);
    EXPECT_EQ(result.errors, std::vector{Error::receiveFailed("Network is down")});
    EXPECT_EQ(result.diagnostics.size(), 2U);
    EXPECT_TRUE(result.isFinal);
}

TEST_F(OneShotDiscoveryService, SelectionKeepsOnlyNamedAdapters) {
    // The unknown name is dropped without an error as long as another name matches.
    const auto result = identify(std::vector<std::string>{"eth2", "nope"});
    ASSERT_EQ(result.devices.size(), 2U);
    for (const auto& device : result.devices) {
        EXPECT_EQ(device.interfaceName, "eth2");
    }
    EXPECT_TRUE(result.errors.empty());
}

asio::awaitable<std::vector<ProfinetDCPDiscoveryResult>>
drain(runtime::Stream<ProfinetDCPDiscoveryResult> stream) {
    std::vector<ProfinetDCPDiscoveryResult> results;
    // An empty value from next marks the end of the stream, so this returns only after the
    // producer has finished.
    while (auto result = co_await stream.next()) {
        results.push_back(std::move(*result));
    }
    co_return results;
}

TEST_F(OneShotDiscoveryService, StreamEndsWithExactlyOneFinalResult) {
    auto stream = service.identifyStream(std::vector<std::string>{"eth1", "eth2", "eth3"}, 1.0,
                                         ProfinetDCPScanProfile::monitor, defaultOptions());
    const auto results = run(drain(std::move(stream)));
    ASSERT_FALSE(results.empty());
    // Results before the last are progress reports: eth3's failure must not show in them, even if
    // it happens before the other scans are done. It is held back for the final result.
    for (std::size_t index = 0; index + 1 < results.size(); ++index) {
        EXPECT_FALSE(results[index].isFinal);
        EXPECT_TRUE(results[index].errors.empty());
    }
    const auto& final = results.back();
    EXPECT_TRUE(final.isFinal);
    EXPECT_EQ(final.devices.size(), 4U);
    EXPECT_EQ(final.errors, std::vector{Error::receiveFailed("Network is down")});
}

TEST_F(OneShotDiscoveryService, StreamWithoutAdaptersYieldsNoInterfaces) {
    auto stream = service.identifyStream(std::vector<std::string>{"wlan9"}, 1.0,
                                         ProfinetDCPScanProfile::monitor, defaultOptions());
    // The stream does not end silently when nothing matches: it yields a single final result with
    // the error, equal to what identify returns for the same selection.
    const auto results = run(drain(std::move(stream)));
    EXPECT_EQ(results, (std::vector<ProfinetDCPDiscoveryResult>{
                           {{}, {Error::noInterfaces()}, {}, {}, true}}));
}

TEST_F(OneShotDiscoveryService, ObserveFiltersByMACIgnoringCase) {
    const auto matched = run(service.observe("eth1", 0.1, "28:63:36:00:00:0A"));
    ASSERT_TRUE(matched);
    ASSERT_EQ(matched->devices.size(), 1U);
    // The filter compares without regard to case, but the device keeps the spelling the scanner
    // gave it.
    EXPECT_EQ(matched->devices.front().macAddress, "28:63:36:00:00:0a");
    EXPECT_EQ(matched->diagnostics, std::vector<std::string>{"eth1: no VLAN tags observed"});
    // A MAC that nobody has is a successful listen with no devices, not an error. Without a filter
    // both devices come through.
    EXPECT_TRUE(run(service.observe("eth1", 0.1, "28:63:36:00:00:0B"))->devices.empty());
    EXPECT_EQ(run(service.observe("eth1", 0.1))->devices.size(), 2U);
}

TEST_F(OneShotDiscoveryService, ObserveOfAnUnknownAdapterFails) {
    // Here an unknown adapter is an error value naming the adapter, whereas identify reports it
    // inside an ordinary result.
    EXPECT_EQ(run(service.observe("wlan9", 0.1)).error(), Error::interfaceUnavailable("wlan9"));
}

} // namespace
} // namespace profinet
