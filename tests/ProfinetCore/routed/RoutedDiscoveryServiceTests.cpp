/*
 * Checks the routed scan from settings to devices and diagnostics, with a prober function standing
 * in for the network. Most tests fill a ScriptedHosts table or write their own prober, run the
 * scan through runScan and compare the result and the probed hosts. The concurrency tests make
 * probes wait on each other or on the executor, so that batching and threading are forced rather
 * than left to timing. The cancellation tests spawn the scan with a cancellation slot and emit the
 * signal on the executor while a batch runs. One of them sends real datagrams to a silent loopback
 * agent and counts open descriptors.
 */
#include "routed/ProfinetRoutedDiscoveryService.hpp"

#include "ProfinetCore/routed/LoopbackSNMPAgent.hpp"
#include "ProfinetCore/runtime/RunAsync.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <mutex>

namespace profinet {
namespace {

using Result = tl::expected<ProfinetRoutedDiscoveryResult, ProfinetRoutedDiscoveryError>;
using Prober = ProfinetRoutedDiscoveryService::HostProber;

// A concurrency of 1 makes probes run one after another, which tests use when they depend on the
// order of hosts or answers.
ProfinetScanSettings routedSettings(std::vector<std::string> subnets, int64_t concurrency = 32) {
    ProfinetScanSettings settings;
    settings.includeRoutedScan = true;
    settings.routedSubnets = std::move(subnets);
    settings.routedConcurrency = concurrency;
    return settings;
}

/// Runs one scan to its end on a single-threaded executor.
Result runScan(Prober prober, const std::string& adapter, ProfinetScanSettings settings) {
    std::optional<Result> result;
    testing::runAsync(
        [&]() -> asio::awaitable<void> {
            // The service lives in the coroutine frame and so outlasts the suspended scan. The
            // lambda refers to runScan's own parameters, so they stay valid only while runAsync
            // has not returned.
            const ProfinetRoutedDiscoveryService service(prober);
            result = co_await service.scan(adapter, settings);
        },
        1, std::chrono::milliseconds(10000));
    // If no result was stored, the caller gets a Cancelled error instead of an empty optional, so
    // its ASSERT_TRUE fails in the normal way.
    return result.value_or(tl::unexpected(ProfinetRoutedDiscoveryError(runtime::Cancelled{})));
}

/// Records every request; answers from a table by host.
struct ScriptedHosts {
    // Keyed by host address. A host without an entry stays silent, so an empty table means that
    // nobody answers.
    std::map<std::string, RoutedHostProbeResult> answers;
    // Probes of one batch run in parallel, so recording and lookup happen under this lock.
    std::mutex lock;
    std::vector<RoutedHostProbeRequest> requests;

    Prober prober() {
        // The prober captures this object, which therefore has to outlive the scan.
        return
            [this](const RoutedHostProbeRequest& request) -> std::optional<RoutedHostProbeResult> {
                std::lock_guard guard(lock);
                requests.push_back(request);
                const auto found = answers.find(request.host);
                if (found == answers.end()) {
                    return std::nullopt;
                }
                return found->second;
            };
    }
    // Lists hosts in the order in which their probes took the lock, which is address order only
    // when the concurrency is 1.
    std::vector<std::string> hosts() {
        std::lock_guard guard(lock);
        std::vector<std::string> probed;
        for (const auto& request : requests) {
            probed.push_back(request.host);
        }
        return probed;
    }
};

RoutedHostProbeResult answer(std::string host, std::optional<std::string> mac,
                             std::optional<std::string> name = std::nullopt,
                             std::optional<std::string> objectIdentifier = std::nullopt,
                             std::optional<std::string> dnsName = std::nullopt) {
    // Positional initialisation: the members follow the order host, name, description, object
    // identifier, MAC, DNS name, which differs from the parameter order. Swapping two strings
    // would still compile.
    return {std::move(host), std::move(name),   "SCALANCE XB208", std::move(objectIdentifier),
            std::move(mac),  std::move(dnsName)};
}

TEST(ProfinetRoutedDiscoveryService, SwitchedOffScansContactNobody) {
    struct Case {
        const char* name;
        ProfinetScanSettings settings;
        std::string line;
    };
    // A valid subnet is present, so a scan that ignored the SNMP switch would probe 254 hosts and
    // fail the check for an empty host list.
    ProfinetScanSettings withoutSNMP = routedSettings({"10.0.0.0/24"});
    withoutSNMP.includeSNMP = false;
    const Case cases[] = {
        {"routed scan off", ProfinetScanSettings::standard(),
         "Gerouteter IP-Scan ist deaktiviert."},
        {"SNMP off", withoutSNMP,
         "Gerouteter Scan übersprungen: SNMP ist deaktiviert und geroutetes DCP ist nicht "
         "möglich."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ScriptedHosts hosts;
        const auto result = runScan(hosts.prober(), "en7", testCase.settings);
        ASSERT_TRUE(result);
        // Comparing the whole result also rules out any diagnostic line besides the expected one.
        EXPECT_EQ(*result, (ProfinetRoutedDiscoveryResult{{}, {testCase.line}}));
        EXPECT_TRUE(hosts.hosts().empty());
    }
}

TEST(ProfinetRoutedDiscoveryService, InvalidSubnetsFailBeforeAnyHost) {
    struct Case {
        ProfinetScanSettings settings;
        ProfinetScanSettingsError error;
    };
    ProfinetScanSettings tooMany = routedSettings({"10.0.0.0/24", "10.0.1.0/24"});
    // Two /24 subnets give 2 * 254 = 508 hosts, one more than this limit; the error carries the
    // count that was asked for, not the limit.
    tooMany.routedMaximumHosts = 507;
    // In the first case the valid subnet comes before the malformed one, so the test fails if
    // hosts are probed while the list is still being checked.
    const Case cases[] = {
        {routedSettings({"10.0.0.0/24", "10.0.0/24"}),
         ProfinetScanSettingsError::invalidSubnet("10.0.0/24")},
        {tooMany, ProfinetScanSettingsError::tooManyHosts(508)},
    };
    for (const auto& testCase : cases) {
        ScriptedHosts hosts;
        const auto result = runScan(hosts.prober(), "en7", testCase.settings);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), ProfinetRoutedDiscoveryError(testCase.error));
        EXPECT_EQ(errorDescription(result.error()), testCase.error.errorDescription());
        EXPECT_TRUE(hosts.hosts().empty());
    }
}

TEST(ProfinetRoutedDiscoveryService, NoSubnetsNoHosts) {
    ScriptedHosts hosts;
    // An empty subnet list is a successful scan with its own wording in the summary, not a
    // settings error.
    const auto result = runScan(hosts.prober(), "en7", routedSettings({}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->diagnostics,
              (std::vector<std::string>{
                  "Gerouteter Scan auf en7: 0 Host(s) in keinen Subnetzen geprüft.",
                  "SNMP: 0 Antwort(en), 0 Gerät(e) mit verwertbarer MAC-Adresse."}));
    EXPECT_TRUE(result->devices.empty());
    EXPECT_TRUE(hosts.hosts().empty());
}

TEST(ProfinetRoutedDiscoveryService, ProbesEveryHostOnceInAddressOrder) {
    ScriptedHosts hosts;
    // The /31 yields both its addresses, .0 and .1, the /30 yields .1 and .2, and the /29 yields
    // .9 to .14. That makes 2 + 2 + 6 = 10 addresses, of which .1 occurs twice, so 9 are probed.
    // The leading space of the second subnet must be trimmed.
    auto settings = routedSettings({"10.0.0.0/31", " 10.0.0.0/30", "10.0.0.8/29"}, 1);
    settings.snmpCommunity = "  plant\n";
    settings.routedTimeoutMilliseconds = 250;
    settings.includeReverseDNS = false;
    const auto result = runScan(hosts.prober(), "en7", settings);
    ASSERT_TRUE(result);
    EXPECT_EQ(hosts.hosts(),
              (std::vector<std::string>{"10.0.0.0", "10.0.0.1", "10.0.0.2", "10.0.0.9", "10.0.0.10",
                                        "10.0.0.11", "10.0.0.12", "10.0.0.13", "10.0.0.14"}));
    // Read without the lock, which is fine here because the scan and its probes have ended.
    for (const auto& request : hosts.requests) {
        EXPECT_EQ(request.adapterName, "en7");
        EXPECT_EQ(request.community, "plant");
        EXPECT_DOUBLE_EQ(request.timeoutSeconds, 0.25);
        EXPECT_FALSE(request.reverseDNS);
        EXPECT_EQ(request.port, 161);
    }
    // The subnets are reported trimmed and in sorted order, not as they were entered: the /30 now
    // precedes the /31.
    EXPECT_EQ(result->diagnostics.at(0),
              "Gerouteter Scan auf en7: 9 Host(s) in 10.0.0.0/30, 10.0.0.0/31, 10.0.0.8/29 "
              "geprüft.");
}

TEST(ProfinetRoutedDiscoveryService, SummarisesAnswersDevicesAndAnswersWithoutMAC) {
    ScriptedHosts hosts;
    // Two addresses share one MAC and count as two answers but one device. The third host answers
    // without a MAC, so it counts as an answer, yields no device and causes the third diagnostic
    // line.
    hosts.answers = {
        {"192.168.50.10", answer("192.168.50.10", "00:1b:1b:00:00:01", "switch-a")},
        {"192.168.50.11", answer("192.168.50.11", "00:1b:1b:00:00:01", "switch-a")},
        {"192.168.50.12", answer("192.168.50.12", std::nullopt, "printer")},
    };
    const auto result = runScan(hosts.prober(), "en7", routedSettings({"192.168.50.0/24"}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->diagnostics,
              (std::vector<std::string>{
                  "Gerouteter Scan auf en7: 254 Host(s) in 192.168.50.0/24 geprüft.",
                  "SNMP: 3 Antwort(en), 1 Gerät(e) mit verwertbarer MAC-Adresse.",
                  "1 SNMP-Antwort(en) enthielten keine sechs Byte lange Schnittstellen-MAC."}));
    ASSERT_EQ(result->devices.size(), 1U);
    EXPECT_EQ(hosts.hosts().size(), 254U);
}

TEST(ProfinetRoutedDiscoveryService, BuildsDevicesFromProbeResults) {
    struct Case {
        const char* name;
        RoutedHostProbeResult probe;
        std::optional<uint16_t> vendorID;
    };
    // The vendor comes from either the object identifier or the MAC prefix. Addresses starting
    // with 02 carry no Siemens prefix, so in those cases the identifier alone decides. The second
    // case expects a plain text prefix to be enough: 43290 begins with 4329.
    const Case cases[] = {
        {"Siemens enterprise identifier",
         answer("10.0.0.1", "02:00:00:00:00:01", "plc", "1.3.6.1.4.1.4329.6.1.2"), 0x002A},
        {"identifier that only begins with the text",
         answer("10.0.0.1", "02:00:00:00:00:01", "plc", "1.3.6.1.4.1.43290.1"), 0x002A},
        {"Siemens OUI", answer("10.0.0.1", "00:1b:1b:00:00:01", "plc", "1.3.6.1.4.1.9.1"), 0x002A},
        {"neither", answer("10.0.0.1", "02:00:00:00:00:01", "plc", "1.3.6.1.4.1.9.1"),
         std::nullopt},
        {"no identifier", answer("10.0.0.1", "02:00:00:00:00:01"), std::nullopt},
    };
    for (const auto& testCase : cases) {
        const auto device = ProfinetRoutedDiscoveryService::device(testCase.probe, "en7");
        ASSERT_TRUE(device) << testCase.name;
        EXPECT_EQ(device->vendorID, testCase.vendorID) << testCase.name;
    }

    // Every field: the name from sysName, else from DNS; the rest absent.
    ProfinetDCPDevice expected;
    expected.macAddress = "00:0e:8c:12:34:56";
    expected.interfaceName = "en7";
    expected.ipAddress = "10.0.0.7";
    // The probe has no name of its own, so the DNS name fills both this field and lldpSystemName.
    expected.deviceName = "io-7.plant";
    expected.deviceType = "SCALANCE XB208";
    expected.vendorID = 0x002A; // 00:0E:8C is a Siemens block
    expected.lldpSystemName = "io-7.plant";
    expected.lldpSystemDescription = "SCALANCE XB208";
    expected.lldpManagementAddress = "10.0.0.7";
    expected.discoverySources = {ProfinetDCPDiscoverySource::routedIP};
    EXPECT_EQ(ProfinetRoutedDiscoveryService::device(
                  answer("10.0.0.7", "00:0e:8c:12:34:56", std::nullopt, std::nullopt, "io-7.plant"),
                  "en7"),
              expected);
    // Without a MAC address no device is built, even though the host answered.
    EXPECT_FALSE(ProfinetRoutedDiscoveryService::device(answer("10.0.0.7", std::nullopt), "en7"));
}

TEST(ProfinetRoutedDiscoveryService, DuplicateMACsKeepTheNamedOrTheLaterRecord) {
    // One host per batch, so records arrive in address order.
    struct Case {
        const char* name;
        std::vector<RoutedHostProbeResult> answers;
        std::string keptHost;
    };
    const std::string mac = "02:00:00:00:00:01";
    // The four cases cover each combination of named and unnamed: a record that has a name is
    // kept, and one without a name gives way to whatever comes later.
    const Case cases[] = {
        {"named first stays",
         {answer("10.0.0.1", mac, "a"), answer("10.0.0.2", mac, "b")},
         "10.0.0.1"},
        {"named later replaces unnamed",
         {answer("10.0.0.1", mac), answer("10.0.0.2", mac, "b")},
         "10.0.0.2"},
        {"later unnamed replaces unnamed",
         {answer("10.0.0.1", mac), answer("10.0.0.2", mac)},
         "10.0.0.2"},
        {"unnamed later does not replace named",
         {answer("10.0.0.1", mac, "a"), answer("10.0.0.2", mac)},
         "10.0.0.1"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        ScriptedHosts hosts;
        for (const auto& probe : testCase.answers) {
            hosts.answers[probe.host] = probe;
        }
        // The /29 has six usable hosts; the four without an entry stay silent and do not count as
        // answers.
        const auto result = runScan(hosts.prober(), "en7", routedSettings({"10.0.0.0/29"}, 1));
        ASSERT_TRUE(result);
        ASSERT_EQ(result->devices.size(), 1U);
        EXPECT_EQ(result->devices[0].ipAddress, testCase.keptHost);
        // Both answers are counted although they merge into one device.
        EXPECT_EQ(result->diagnostics.at(1),
                  "SNMP: 2 Antwort(en), 1 Gerät(e) mit verwertbarer MAC-Adresse.");
    }
}

TEST(ProfinetRoutedDiscoveryService, DevicesComeInDeviceOrder) {
    ScriptedHosts hosts;
    // The expected first device has the highest address and the last name, so neither of these can
    // be the leading sort key. The other two devices have the same order by name, MAC and address.
    hosts.answers = {
        {"10.0.0.2", answer("10.0.0.2", "02:00:00:00:00:02", "other")},
        {"10.0.0.3", answer("10.0.0.3", "00:1b:1b:00:00:03", "siemens")},
        {"10.0.0.1", answer("10.0.0.1", "02:00:00:00:00:01", "another")},
    };
    // With the default concurrency all six hosts share one batch and answers may arrive in any
    // order, so the expected order has to come from sorting.
    const auto result = runScan(hosts.prober(), "en7", routedSettings({"10.0.0.0/29"}));
    ASSERT_TRUE(result);
    std::vector<std::string> order;
    for (const auto& device : result->devices) {
        order.push_back(*device.ipAddress);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"10.0.0.3", "10.0.0.1", "10.0.0.2"}));
}

TEST(ProfinetRoutedDiscoveryService, BatchesNeverOverlapOrExceedTheConcurrency) {
    // 14 hosts in batches of 4: each probe waits until its whole batch has started, so the
    // batch runs in parallel however slow the machine is, and records how many had finished.
    constexpr int hostCount = 14;
    constexpr int concurrency = 4;
    std::mutex lock;
    std::condition_variable changed;
    int running = 0;
    int mostRunning = 0;
    int startedCount = 0;
    int finishedCount = 0;
    std::vector<int> finishedWhenStarted;
    Prober prober = [&](const RoutedHostProbeRequest&) -> std::optional<RoutedHostProbeResult> {
        // Taking the start position and the finished count under one lock makes the index in
        // finishedWhenStarted equal to the start position.
        std::unique_lock guard(lock);
        const int position = startedCount++;
        finishedWhenStarted.push_back(finishedCount);
        ++running;
        mostRunning = std::max(mostRunning, running);
        // Number of starts that completes this probe's batch: position 5 gives (5 / 4 + 1) * 4 =
        // 8, while position 13 is capped at 14 because the last batch has only two hosts.
        const int batchEnd = std::min(hostCount, (position / concurrency + 1) * concurrency);
        changed.notify_all();
        // Waiting releases the lock, without which the rest of the batch could not start. The
        // five-second limit lets a scan with too little parallelism go on and fail the
        // expectations instead of hanging.
        changed.wait_for(guard, std::chrono::seconds(5), [&] { return startedCount >= batchEnd; });
        --running;
        ++finishedCount;
        return std::nullopt;
    };
    const auto result = runScan(prober, "en7", routedSettings({"10.0.0.0/28"}, concurrency));
    ASSERT_TRUE(result);
    // Equality checks both directions: a higher value means that batches overlapped, a lower one
    // that a batch did not run in parallel.
    EXPECT_EQ(mostRunning, concurrency);
    ASSERT_EQ(finishedWhenStarted.size(), std::size_t(hostCount));
    // A probe of batch k starts only after all probes of the batches before it have finished.
    for (int index = 0; index < hostCount; ++index) {
        // Integer division rounds down to the start of the batch: index 5 expects 4 finished
        // probes, index 13 expects 12.
        EXPECT_EQ(finishedWhenStarted[std::size_t(index)], index / concurrency * concurrency)
            << index;
    }
}

/// Signals `ran` from the executor once a short timer on it has fired.
asio::awaitable<void> runOnExecutorLater(std::promise<void>* ran) {
    // The timer uses the executor of this coroutine, so it can complete only if the thread behind
    // that executor is free to run handlers. The promise is passed by pointer and has to outlive
    // the coroutine.
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(std::chrono::milliseconds(30));
    co_await timer.async_wait(asio::use_awaitable);
    ran->set_value();
}

TEST(ProfinetRoutedDiscoveryService, TheAwaitingExecutorNeverBlocks) {
    // Each probe waits until the scan's own single thread has run other work: a probe that
    // blocked that thread could never finish.
    std::promise<void> executorRan;
    // Shared, because both hosts of the /30 wait for it and the prober itself has to be copyable.
    auto ran = executorRan.get_future().share();
    Prober prober = [ran](const RoutedHostProbeRequest&) -> std::optional<RoutedHostProbeResult> {
        ran.wait();
        return std::nullopt;
    };
    std::optional<Result> result;
    testing::runAsync(
        [&]() -> asio::awaitable<void> {
            // Spawned before the scan is awaited, so the timer is already queued work when the
            // probes start to wait.
            asio::co_spawn(co_await asio::this_coro::executor, runOnExecutorLater(&executorRan),
                           asio::detached);
            const ProfinetRoutedDiscoveryService service(prober);
            const auto settings = routedSettings({"10.0.0.0/30"});
            result = co_await service.scan("en7", settings);
        },
        1, std::chrono::milliseconds(5000));
    // The first operand says that the scan finished at all, the second that it finished without an
    // error.
    ASSERT_TRUE(result && *result);
}

asio::awaitable<Result> scanTask(Prober prober, std::string adapter,
                                 ProfinetScanSettings settings) {
    // Parameters are taken by value because the coroutine outlives the call that created it; the
    // service stays in its frame until the scan is done.
    const ProfinetRoutedDiscoveryService service(std::move(prober));
    co_return co_await service.scan(adapter, settings);
}

/// Starts a scan on `executor` that `signal` cancels; its result, if any, lands in `result`.
void spawnCancellableScan(asio::any_io_executor executor, Prober prober, std::string adapter,
                          ProfinetScanSettings settings, asio::cancellation_signal& signal,
                          std::optional<Result>& result) {
    // The handler writes through a reference and the slot belongs to the caller's signal, so both
    // result and signal must outlive the scan. An exception leaves result empty, which tests can
    // tell apart from a returned error.
    asio::co_spawn(executor, scanTask(std::move(prober), std::move(adapter), std::move(settings)),
                   asio::bind_cancellation_slot(
                       signal.slot(), [&result](std::exception_ptr failure, Result value) {
                           if (!failure) {
                               result = std::move(value);
                           }
                       }));
}

TEST(ProfinetRoutedDiscoveryService, CancellationEndsTheScanAfterTheRunningBatch) {
    // Five batches of two hosts; the cancellation arrives while the third batch runs.
    asio::cancellation_signal signal;
    std::mutex lock;
    std::vector<std::string> probed;
    std::optional<Result> result;
    testing::runAsync(
        [&]() -> asio::awaitable<void> {
            const auto executor = co_await asio::this_coro::executor;
            Prober prober =
                [&, executor](
                    const RoutedHostProbeRequest& request) -> std::optional<RoutedHostProbeResult> {
                std::size_t position = 0;
                {
                    // The lock covers only the bookkeeping, so the other probe of the batch can
                    // still record itself while the fifth waits below.
                    std::lock_guard guard(lock);
                    probed.push_back(request.host);
                    position = probed.size();
                }
                // With two hosts per batch, the fifth probe to start belongs to the third batch.
                if (position == 5) {
                    std::promise<void> emitted;
                    // The signal is emitted on the executor that runs the scan, since signal and
                    // slot are not meant for use from several threads at once. Waiting for the
                    // emission ensures that the cancellation arrives before this batch can end.
                    asio::post(executor, [&] {
                        signal.emit(asio::cancellation_type::terminal);
                        emitted.set_value();
                    });
                    emitted.get_future().wait();
                }
                // Positions stay in one digit here, so each probe returns a well-formed MAC of its
                // own.
                return answer(request.host, "02:00:00:00:00:0" + std::to_string(position));
            };
            spawnCancellableScan(executor, prober, "en7", routedSettings({"10.0.0.0/28"}, 2),
                                 signal, result);
            // This coroutine ends at once while the spawned scan goes on; the test counts on
            // runAsync to run that remaining work as well.
            co_return;
        },
        1, std::chrono::milliseconds(5000));
    // A stored result shows that the cancellation came back as an error value and not as an
    // exception.
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    EXPECT_EQ(result->error(), ProfinetRoutedDiscoveryError(runtime::Cancelled{}));
    EXPECT_EQ(probed.size(), 6U); // batches one to three, the third one complete
}

/// Scans, then awaits one more operation, and says how that operation ended.
asio::awaitable<void> scanThenAwait(Prober prober, ProfinetScanSettings settings, bool& scanned,
                                    std::optional<asio::error_code>& laterAwait) {
    const ProfinetRoutedDiscoveryService service(std::move(prober));
    co_await service.scan("en7", std::move(settings));
    // Reached only if the scan returned normally, whether with a result or with an error.
    scanned = true;
    try {
        // A coroutine with a pending cancellation throws operation_aborted at its next co_await of
        // this kind. A default error code therefore means that the cancellation got lost during
        // the scan.
        co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
        laterAwait = asio::error_code();
    } catch (const asio::system_error& error) {
        laterAwait = error.code();
    }
}

TEST(ProfinetRoutedDiscoveryService, TheCallerStillSeesCancellationAfterTheScan) {
    // The scan keeps a cancellation from aborting its batch; a caller that awaits something
    // after the scan must still be aborted by it.
    struct Case {
        const char* name;
        int64_t concurrency;
    };
    // The /30 has two hosts, so a concurrency of 2 gives one batch and a concurrency of 1 gives
    // two.
    const Case cases[] = {
        {"cancelled while the only batch runs: the scan ends with its result", 2},
        {"cancelled before a further batch: the scan ends as cancelled", 1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        asio::cancellation_signal signal;
        std::atomic<bool> emitted = false;
        bool scanned = false;
        std::optional<asio::error_code> laterAwait;
        testing::runAsync(
            [&]() -> asio::awaitable<void> {
                const auto executor = co_await asio::this_coro::executor;
                // The first probe cancels the caller; the probe's completion is posted after
                // the emission, so the batch ends with the cancellation already there.
                Prober prober = [&, executor](const RoutedHostProbeRequest& request)
                    -> std::optional<RoutedHostProbeResult> {
                    // Probes can run in parallel, so the atomic exchange ensures that exactly one
                    // of them posts the emission.
                    if (!emitted.exchange(true)) {
                        asio::post(executor,
                                   [&] { signal.emit(asio::cancellation_type::terminal); });
                    }
                    return answer(request.host, "02:00:00:00:00:01");
                };
                asio::co_spawn(executor,
                               scanThenAwait(prober, routedSettings({"10.0.0.0/30"},
                                                                    testCase.concurrency),
                                             scanned, laterAwait),
                               asio::bind_cancellation_slot(signal.slot(), asio::detached));
                co_return;
            },
            1, std::chrono::milliseconds(5000));
        EXPECT_TRUE(scanned);
        ASSERT_TRUE(laterAwait);
        EXPECT_EQ(*laterAwait, asio::error::operation_aborted);
    }
}

std::size_t openDescriptors() {
    // The iterator itself opens a descriptor that appears in the listing. Each count includes it,
    // so only comparisons between counts have a meaning.
    return std::size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                     std::filesystem::directory_iterator()));
}

/// Waits on the executor, without blocking it, until `done` holds.
asio::awaitable<void> waitUntil(std::function<bool()> done) {
    // The predicate is held by value in the coroutine frame and runs on the executor. There is no
    // time limit here; one has to come from the caller.
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!done()) {
        timer.expires_after(std::chrono::milliseconds(5));
        co_await timer.async_wait(asio::use_awaitable);
    }
}

TEST(ProfinetRoutedDiscoveryService, CancelledScanLeavesNoSocketOpen) {
    // Real sockets to a silent agent on loopback: every probe waits for its time-out. The
    // cancellation comes once all eight probes of the first batch have sent their request.
    testing::LoopbackSNMPAgent silent([](const testing::SNMPRequest&) { return std::nullopt; });
    const uint16_t port = silent.port();
    std::atomic<int> started = 0;
    asio::cancellation_signal signal;
    std::optional<Result> result;
    // Counted once the agent exists, so its socket is part of every count and cancels out.
    const std::size_t before = openDescriptors();
    std::size_t during = 0;
    testing::runAsync(
        [&]() -> asio::awaitable<void> {
            const auto executor = co_await asio::this_coro::executor;
            // Takes the request by value in order to redirect it: the scan believes it is probing
            // 10.0.0.x, while each probe goes to the agent.
            Prober prober = [&, port](RoutedHostProbeRequest request) {
                ++started;
                request.host = "127.0.0.1";
                request.adapterName = "lo";
                request.port = port;
                return ProfinetRoutedDiscoveryService::probeHost(request);
            };
            auto settings = routedSettings({"10.0.0.0/28"}, 8);
            // Long enough for the probes to keep their sockets open while the agent's list is
            // polled and the descriptors are counted.
            settings.routedTimeoutMilliseconds = 2000;
            spawnCancellableScan(executor, prober, "lo", settings, signal, result);
            co_await waitUntil([&] { return silent.requests().size() == 8; });
            // Counted before the emission, while the probes are still waiting for an answer.
            during = openDescriptors();
            signal.emit(asio::cancellation_type::terminal);
        },
        1, std::chrono::milliseconds(15000));
    ASSERT_TRUE(result);
    ASSERT_FALSE(*result);
    // The /28 has 14 hosts, so the remaining six must never have been started.
    EXPECT_EQ(started.load(), 8);         // the first batch only
    EXPECT_GE(during, before + 8);        // its sockets were open while it ran...
    EXPECT_EQ(openDescriptors(), before); // ...and none is left
}

} // namespace
} // namespace profinet
