// One-shot scans of the simulated plant: every device with the sources that reveal it, two
// adapters scanned at once with progressive results, and a second scan of a busy adapter that
// waits for the first.

#include "lab/LabPlant.hpp"

#include "engine/ProfinetDCPDiscoveryService.hpp"
#include "model/ProfinetDCPDeviceClassification.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

namespace profinet::lab {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Result = ProfinetDCPDiscoveryResult;

/// A second adapter inside the engineering namespace: one end of a veth pair whose other end
/// is there too, so it is up and carries a MAC address but reaches no device.
constexpr const char* secondAdapter = "oneshot0";

// The ARP sweep is the one option that varies. With it a single adapter yields four diagnostics
// lines, without it three, and the tests below count on those numbers.
ProfinetDCPScanOptions scanOptions(bool includeARPSweep) {
    return ProfinetDCPScanOptions(ProfinetDCPScanDestination::both, std::nullopt, {}, {}, 1024,
                                  includeARPSweep, false);
}

// All tests of the suite share one plant, brought up once, while `run` gives each call its own
// service and io_context.
class OneShotScanLab : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // At 200 ms each port advertises about three times even within the shortest scan here (0.6
        // s). Without an owner PID the plant is tied to the test process.
        plant = std::make_unique<LabPlant>(LabPlant::plantFile("demo.json"),
                                           LabPlantOptions{200ms, std::nullopt});
        // A plant that failed has no namespace to add the adapter to; SetUp then reports the error
        // for each test.
        if (plant->isUp()) {
            const auto ns = plant->engineeringNamespace();
            // Both ends are set up because a veth end has a carrier only while its peer is up too.
            // The && chain makes the exit status zero only when all three commands worked.
            const auto command = "ip -n " + ns + " link add " + secondAdapter +
                                 " type veth peer name oneshot1 && ip -n " + ns + " link set " +
                                 secondAdapter + " up && ip -n " + ns + " link set oneshot1 up";
            // A failure is only remembered here, so the tests that need just the plant's own
            // adapter still run.
            secondAdapterUp = std::system(command.c_str()) == 0;
        }
    }
    static void TearDownTestSuite() { plant.reset(); }

    // A fatal failure in SetUp keeps the test body from running against a plant that is not there.
    void SetUp() override { ASSERT_TRUE(plant->isUp()) << plant->error(); }

    /// Runs `operation` against a fresh service on a thread inside the engineering namespace.
    template <class Operation> auto run(Operation operation) {
        // Capturing by reference is sound because the call joins its thread before it returns. The
        // coroutine runs on that same thread, so sockets it opens belong to the engineering
        // namespace.
        return plant->inEngineeringNamespace([&] {
            asio::io_context context;
            ProfinetDCPDiscoveryService service(context.get_executor());
            // `run` returns once no work is left, so `get` finds the outcome ready. An exception
            // from the coroutine is rethrown there and carried on to the test's thread.
            auto future = asio::co_spawn(context, operation(service), asio::use_future);
            context.run();
            return future.get();
        });
    }

    static inline std::unique_ptr<LabPlant> plant;
    static inline bool secondAdapterUp = false;
};

// Compares the address as text, so `mac` must be spelled as the service spells it, in lower case
// with colons. The pointer refers into `devices` and lasts only as long as that vector is
// unchanged; null means no match.
const ProfinetDCPDevice* deviceWithMAC(const std::vector<ProfinetDCPDevice>& devices,
                                       const std::string& mac) {
    const auto found = std::find_if(devices.begin(), devices.end(),
                                    [&](const auto& device) { return device.macAddress == mac; });
    return found == devices.end() ? nullptr : &*found;
}

TEST_F(OneShotScanLab, ScanFindsThePlantThroughDCPLLDPAndARP) {
    const auto adapter = plant->adapter();
    const auto result = run([&](ProfinetDCPDiscoveryService& service) {
        return service.identify(std::vector{adapter}, 2.0, ProfinetDCPScanProfile::monitor,
                                scanOptions(true));
    });
    EXPECT_TRUE(result.errors.empty());
    EXPECT_TRUE(result.isFinal);
    // Fatal, because the lines below index into the list.
    ASSERT_EQ(result.diagnostics.size(), 4U);
    EXPECT_EQ(result.diagnostics[0], adapter + ": no VLAN tags observed");
    // The numbers of probes and replies are left open; only the wording and the scan time of 2 s
    // are fixed.
    EXPECT_NE(result.diagnostics[1].find(" raw ARP probe(s); received "), std::string::npos);
    EXPECT_TRUE(result.diagnostics[1].ends_with(" in 2s")) << result.diagnostics[1];
    EXPECT_FALSE(result.capturedFrames.empty());

    const auto* plc = deviceWithMAC(result.devices, "28:63:36:a1:b2:c0");
    ASSERT_NE(plc, nullptr);
    EXPECT_EQ(plc->dcpDeviceName, "plc-line1");
    EXPECT_EQ(plc->ipAddress, "192.168.0.1");
    // Both sources must be on the same entry: the DCP answer and the ARP reply of one device end
    // up in one result.
    EXPECT_TRUE(plc->hasSource(ProfinetDCPDiscoverySource::dcpIdentify));
    EXPECT_TRUE(plc->hasSource(ProfinetDCPDiscoverySource::arp));
    // This only asks that each source occurs on some device, since LLDP is not expected on the PLC
    // entry in particular.
    for (const auto source : {ProfinetDCPDiscoverySource::dcpIdentify,
                              ProfinetDCPDiscoverySource::lldp, ProfinetDCPDiscoverySource::arp}) {
        EXPECT_TRUE(std::any_of(result.devices.begin(), result.devices.end(),
                                [&](const auto& device) { return device.hasSource(source); }))
            << toString(source);
    }
    EXPECT_TRUE(std::is_sorted(result.devices.begin(), result.devices.end(), sortsBefore));
}

// The stream is taken by value so that the coroutine frame owns it across every suspension. An
// empty optional from `next` marks its end.
asio::awaitable<std::vector<Result>> drain(runtime::Stream<Result> stream) {
    std::vector<Result> results;
    while (auto result = co_await stream.next()) {
        results.push_back(std::move(*result));
    }
    co_return results;
}

TEST_F(OneShotScanLab, TwoAdaptersAreScannedAtOnceWithProgressiveResults) {
    ASSERT_TRUE(secondAdapterUp);
    const auto adapter = plant->adapter();
    // The clock also covers starting the thread and the service. One after the other, the scans
    // would need at least 2 × 1.0 s; the 1800 ms limit lies below that and leaves 800 ms of slack
    // for overlapping ones.
    const auto started = Clock::now();
    const auto results = run([&](ProfinetDCPDiscoveryService& service) {
        return drain(service.identifyStream(std::vector<std::string>{adapter, secondAdapter},
                                            1.0, ProfinetDCPScanProfile::monitor,
                                            scanOptions(false)));
    });
    const auto elapsed = Clock::now() - started;
    EXPECT_LT(elapsed, 1800ms) << "the two scans did not overlap";

    ASSERT_GE(results.size(), 2U);
    // Stops before the last entry, the only one that may be final: with four results it checks 0,
    // 1 and 2.
    for (std::size_t index = 0; index + 1 < results.size(); ++index) {
        EXPECT_FALSE(results[index].isFinal);
        EXPECT_FALSE(results[index].devices.empty());
    }
    const auto& final = results.back();
    EXPECT_TRUE(final.isFinal);
    EXPECT_TRUE(final.errors.empty());
    EXPECT_NE(deviceWithMAC(final.devices, "28:63:36:a1:b2:c0"), nullptr);
    // Three lines per adapter without the ARP sweep.
    ASSERT_EQ(final.diagnostics.size(), 6U);
    // Three of the six lines belong to the second adapter, so an adapter that reaches no device
    // still reports in full.
    EXPECT_EQ(std::count_if(final.diagnostics.begin(), final.diagnostics.end(),
                            [](const auto& line) { return line.starts_with("oneshot0: "); }),
              3);
}

TEST_F(OneShotScanLab, SecondScanOfABusyAdapterWaitsForTheFirst) {
    const auto adapter = plant->adapter();
    const auto started = Clock::now();
    // Both scans start at once; io_context::run returns when both have ended.
    const auto results = plant->inEngineeringNamespace([&] {
        asio::io_context context;
        ProfinetDCPDiscoveryService service(context.get_executor());
        // Filled by the completion handlers, which run on the one thread inside `context.run`, so
        // no lock is needed.
        std::vector<Result> finished;
        for (int index = 0; index < 2; ++index) {
            asio::co_spawn(context,
                           service.identify(std::vector{adapter}, 0.6,
                                            ProfinetDCPScanProfile::monitor, scanOptions(false)),
                           [&finished](std::exception_ptr, Result result) {
                               // An entry is added however the scan ended; the checks on errors
                               // and devices below tell whether it worked.
                               finished.push_back(std::move(result));
                           });
        }
        context.run();
        return finished;
    });
    const auto elapsed = Clock::now() - started;
    ASSERT_EQ(results.size(), 2U);
    for (const auto& result : results) {
        EXPECT_TRUE(result.errors.empty());
        EXPECT_FALSE(result.devices.empty());
    }
    // In turn the scans take at least 2 × 0.6 s = 1.2 s, overlapping ones little more than 0.6 s;
    // 1000 ms lies between the two.
    EXPECT_GE(elapsed, 1000ms) << "the two scans of one adapter overlapped";
}

} // namespace
} // namespace profinet::lab
