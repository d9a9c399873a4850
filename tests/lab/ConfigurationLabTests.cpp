// Configuration jobs and target resolution against the simulated plant: every outcome read over
// the wire and in the simulator's state, and the continuous session held quiet while a job runs.

#include "lab/LabPlant.hpp"

#include "engine/ProfinetDCPDiscoveryService.hpp"
#include "support/SessionEvents.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace profinet::lab {
namespace {

using namespace std::chrono_literals;
using Service = ProfinetDCPDiscoveryService;
using Status = ProfinetConfigurationStatus;
using Event = ProfinetDiscoveryEvent;
using Phase = ProfinetDiscoveryPhase;

// Runs configuration jobs and a target resolution through the service against one simulated plant,
// and checks outcomes in the returned result, in the simulator's device state and in its frame
// log. The fixture keeps the plant for the whole suite while each call to run builds a service of
// its own, so changes persist in the devices but not in the service. Requests are read from the
// whole log, so each test sends its jobs to a device that no other test uses for jobs. The last
// test adds a continuous session and sorts its Identify frames by the time of the job.
constexpr const char* plainMAC = "02:00:00:cf:01:00";
constexpr const char* silentMAC = "02:00:00:cf:02:00";
constexpr const char* lateMAC = "02:00:00:cf:03:00";
constexpr const char* refusingMAC = "02:00:00:cf:04:00";
constexpr const char* staleMAC = "02:00:00:cf:05:00";
constexpr const char* portMAC = "02:00:00:cf:06:00";
constexpr const char* interfaceMAC = "02:00:00:cf:06:03";

class ConfigurationLab : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        plant = std::make_unique<LabPlant>(LabPlant::plantFile("configuration.json"));
    }
    static void TearDownTestSuite() { plant.reset(); }

    // A plant that failed to come up fails each test here, before its body uses the adapter or the
    // log.
    void SetUp() override { ASSERT_TRUE(plant->isUp()) << plant->error(); }

    /// Runs `body` with a fresh service in the engineering namespace; the service is shut down
    /// afterwards so that the io_context runs out of work.
    template <class Result>
    static Result run(std::function<asio::awaitable<Result>(Service&)> body) {
        // The context and the service are created and run to the end inside the namespace call, so
        // that any socket opened on this thread belongs to the engineering namespace.
        return plant->inEngineeringNamespace([&] {
            asio::io_context context;
            Service service(context.get_executor());
            // An empty neighbour list keeps ARP entries that the host happens to hold from adding
            // devices to the results.
            service.setARPNeighborSource(
                [](const std::string&) { return std::vector<ProfinetDCPDevice>{}; });
            auto done = asio::co_spawn(context, withShutdown(service, body), asio::use_future);
            // Runs on the calling thread until no work is left. The future is ready by then, and
            // get hands over the result or rethrows what the coroutine threw.
            context.run();
            return done.get();
        });
    }

    template <class Result>
    static asio::awaitable<Result>
    withShutdown(Service& service, std::function<asio::awaitable<Result>(Service&)> body) {
        // The result is kept in this coroutine while the service shuts down, so the caller gets it
        // only after the shutdown has been awaited.
        auto result = co_await body(service);
        co_await service.shutdown();
        co_return result;
    }

    static ProfinetConfigurationResult perform(ProfinetConfigurationRequest request,
                                               double timeout = 5.0) {
        // The lambda may hold the request and the timeout by reference because run blocks until
        // the job has ended.
        return run<ProfinetConfigurationResult>(
            [&](Service& service) { return service.performConfiguration(request, timeout); });
    }

    static ProfinetConfigurationRequest job(std::string mac, ProfinetConfigurationChange change,
                                            bool verify = true) {
        // With verify set to false the job skips the preflight Get. The silent-device test depends
        // on this: its second job logs a set with no get before it.
        return {plant->adapter(), std::move(mac), std::nullopt, std::move(change), verify};
    }

    // Compares the MAC as exact text, so it has to be in the lower-case colon form of the
    // constants above. Without a match the result is a null JSON value: indexing it gives null,
    // which fails the comparisons, while value() throws on it.
    static nlohmann::json deviceState(const std::string& mac) {
        for (const auto& device : plant->state().value("devices", nlohmann::json::array())) {
            if (device.value("mac", "") == mac) {
                return device;
            }
        }
        return {};
    }

    /// The DCP requests the adapter sent to `mac`, as the simulator logged them, in order.
    static std::vector<nlohmann::json> requestsTo(const std::string& mac) {
        std::vector<nlohmann::json> requests;
        for (auto& entry : plant->frameLog()) {
            // Answers from the device have the addresses the other way round and stay out, as do
            // frames of other kinds such as LLDP.
            if (entry.value("source", "") == plant->adapterMAC() &&
                entry.value("destination", "") == mac && entry.value("kind", "") == "dcp") {
                requests.push_back(std::move(entry));
            }
        }
        return requests;
    }

    static std::vector<std::string> servicesOf(const std::vector<nlohmann::json>& requests) {
        std::vector<std::string> services;
        for (const auto& request : requests) {
            // A request without a service entry becomes an empty string instead of being dropped,
            // so it still shows up as a difference in the compared sequence.
            services.push_back(request.value("service", ""));
        }
        return services;
    }

    static inline std::unique_ptr<LabPlant> plant;
};

TEST_F(ConfigurationLab, NameAndAddressAreWrittenAndReadBack) {
    // The MAC goes in with dashes and capitals and comes back as plainMAC, and IO-Renamed is read
    // back as io-renamed. The job has to bring both into the normal form for the verification to
    // succeed.
    const auto named =
        perform(job("02-00-00-CF-01-00", ProfinetConfigurationChange::name("IO-Renamed", true)));
    EXPECT_EQ(named.status, Status::verified) << named.message;
    EXPECT_EQ(named.message, "DCP Set-Name accepted. The new value was read back and verified.");
    EXPECT_EQ(named.request.targetMAC, plainMAC);
    ASSERT_TRUE(named.before);
    EXPECT_EQ(named.before->dcpDeviceName, "io-plain");
    ASSERT_TRUE(named.after);
    EXPECT_EQ(named.after->dcpDeviceName, "io-renamed");
    EXPECT_TRUE(named.xid);
    EXPECT_EQ(deviceState(plainMAC)["stationName"], "io-renamed");
    EXPECT_EQ(deviceState(plainMAC)["storedStationName"], "io-renamed");

    const auto addressed =
        perform(job(plainMAC, ProfinetConfigurationChange::ip("10.20.0.31", "255.255.0.0",
                                                              "10.20.0.254", false)));
    EXPECT_EQ(addressed.status, Status::verified) << addressed.message;
    ASSERT_TRUE(addressed.after);
    EXPECT_EQ(addressed.after->ipAddress, "10.20.0.31");
    EXPECT_EQ(addressed.after->subnetMask, "255.255.0.0");
    EXPECT_EQ(deviceState(plainMAC)["ipv4"]["address"], "10.20.0.31");
    // Temporary: the device forgets the stored address.
    EXPECT_EQ(deviceState(plainMAC)["storedIPv4"]["address"], "0.0.0.0");
    // Preflight Get, Set, one read-back Get for each job.
    EXPECT_EQ(servicesOf(requestsTo(plainMAC)),
              (std::vector<std::string>{"get", "set", "get", "get", "set", "get"}));
}

TEST_F(ConfigurationLab, RefusedSetIsRejectedAndChangesNothing) {
    const auto result =
        perform(job(refusingMAC, ProfinetConfigurationChange::name("io-other", true)));
    EXPECT_EQ(result.status, Status::rejected) << result.message;
    EXPECT_EQ(result.message.rfind("PROFINET DCP Set-Name was rejected.", 0), 0U) << result.message;
    // The refusal concerns the Set, not the preflight: before is filled because the Get was
    // answered, while xid and after stay empty because no Set was accepted.
    EXPECT_FALSE(result.xid);
    EXPECT_TRUE(result.before);
    EXPECT_FALSE(result.after);
    EXPECT_EQ(deviceState(refusingMAC)["stationName"], "io-refuse");
}

TEST_F(ConfigurationLab, StaleReadBacksEndUnverifiedAfterThreeReads) {
    const auto result = perform(job(staleMAC, ProfinetConfigurationChange::name("io-fresh", true)));
    EXPECT_EQ(result.status, Status::acceptedUnverified) << result.message;
    EXPECT_EQ(result.message, "DCP Set-Name accepted. The device accepted the request, but the "
                              "new value could not be read back.");
    EXPECT_TRUE(result.xid);
    // The device does answer the reads, but with the old name. The field stays empty rather than
    // carrying a value that contradicts the accepted request.
    EXPECT_FALSE(result.after);
    // Accepted: the device holds the new name even though it showed the old one.
    EXPECT_EQ(deviceState(staleMAC)["stationName"], "io-fresh");
    const auto requests = requestsTo(staleMAC);
    // An assertion, because the loop below reads requests 3 and 4 and needs all five frames. Index
    // 2 is the first read-back, so the gaps measured are 2 to 3 and 3 to 4. The log's times are in
    // seconds, hence 0.3 for 300 ms.
    ASSERT_EQ(servicesOf(requests), (std::vector<std::string>{"get", "set", "get", "get", "get"}));
    // The second and third read-back follow the one before by the 300 ms delay.
    for (const std::size_t index : {3U, 4U}) {
        EXPECT_GE(requests[index].value("monotonic", 0.0) -
                      requests[index - 1].value("monotonic", 0.0),
                  0.3);
    }
}

TEST_F(ConfigurationLab, SilentDeviceTimesOutAndNothingIsWritten) {
    const int setsBefore = deviceState(silentMAC).value("sets", -1);
    const auto preflight =
        perform(job(silentMAC, ProfinetConfigurationChange::name("io-new", true)), 0.3);
    EXPECT_EQ(preflight.status, Status::timedOut) << preflight.message;
    EXPECT_EQ(preflight.message.rfind("DCP preflight failed; nothing was written. ", 0), 0U)
        << preflight.message;

    // Without verification the Set goes out directly, so this timeout comes from the Set itself.
    // No answer must be reported as timedOut, not as accepted but unverified.
    const auto direct = perform(
        job(silentMAC,
            ProfinetConfigurationChange::ip("10.20.0.22", "255.255.255.0", "0.0.0.0", true), false),
        0.3);
    EXPECT_EQ(direct.status, Status::timedOut) << direct.message;
    EXPECT_FALSE(direct.xid);

    // The get belongs to the first job, which stopped there, and the set to the second. Neither
    // job repeated its frame after the timeout.
    EXPECT_EQ(servicesOf(requestsTo(silentMAC)), (std::vector<std::string>{"get", "set"}));
    const auto state = deviceState(silentMAC);
    EXPECT_EQ(state.value("sets", -1), setsBefore);
    EXPECT_EQ(state["stationName"], "io-silent");
    EXPECT_EQ(state["ipv4"]["address"], "10.20.0.2");
}

TEST_F(ConfigurationLab, ResolutionRecommendsTheMACThatAnswersDCP) {
    // The device as LLDP and ARP show it: its port MAC with its name and address.
    ProfinetDCPDevice observed;
    observed.macAddress = portMAC;
    observed.interfaceName = plant->adapter();
    observed.ipAddress = "10.20.0.6";
    observed.lldpSystemName = "io-other-mac";
    // The router hands answers over at the end of its 250 ms read window, so each Get gets a
    // little more than that.
    const auto result = run<ProfinetTargetResolutionResult>(
        [&](Service& service) { return service.resolveConfigurationTarget(observed, 3, 0.5); });
    // A distance of 3 gives three addresses below, three above and the observed one: 3 + 3 + 1 =
    // 7. The list ends with the highest, 06:00 + 3 = 06:03, which is the interface MAC.
    EXPECT_EQ(result.attemptedMACs.size(), 7U);
    EXPECT_EQ(result.attemptedMACs.back(), interfaceMAC);
    // The other six addresses give no candidate, the observed port MAC among them. The check is an
    // assertion because the lines below index the first candidate.
    ASSERT_EQ(result.candidates.size(), 1U);
    EXPECT_EQ(result.candidates[0].device.macAddress, interfaceMAC);
    // Management IP, station name, vendor block and range.
    EXPECT_EQ(result.candidates[0].score, 135);
    EXPECT_EQ(result.candidates[0].confidence, ProfinetIdentityConfidence::confirmed);
    EXPECT_TRUE(result.isUnambiguous);
    EXPECT_EQ(result.recommendedTargetMAC, interfaceMAC);
    EXPECT_EQ(result.observedMAC, portMAC);

    // The recommended MAC takes a name.
    const auto renamed = perform(job(*result.recommendedTargetMAC,
                                     ProfinetConfigurationChange::name("io-other-mac-2", true)));
    // The job ran in a new service that knows nothing of the resolution, so the recommended MAC
    // alone was enough to reach the device.
    EXPECT_EQ(renamed.status, Status::verified) << renamed.message;
}

TEST_F(ConfigurationLab, SessionStaysQuietDuringTheJobAndResumesAfter) {
    // Without automatic Gets the session sends frames of its own only in refresh cycles: the
    // first one, and one for the refresh asked for while the job runs, which must wait for it.
    auto options = ProfinetDCPRefreshRequest::forSession(plant->adapter());
    // Automatic Gets could add frames to the late device's log and break the exact get, set, get
    // sequence checked below.
    options.includeAutomaticDCPDetails = false;
    options.includeARP = false;
    const auto result = run<ProfinetConfigurationResult>(
        [&](Service& service) -> asio::awaitable<ProfinetConfigurationResult> {
            auto stream = co_await service.startSession(plant->adapter(), options);
            // Waiting for the listening phase lets the session's first Identify cycle go out
            // before the job starts, which gives identifiesBefore something to count.
            co_await testing::eventsUntil(stream, testing::isPhase(Phase::listening), 3s);
            const auto controller = co_await service.sessionController(plant->adapter());
            // ASSERT contains a plain return, which a coroutine can't have, so a missing
            // controller is only recorded here. The checks below then compare -1 and fail instead
            // of dereferencing null.
            EXPECT_NE(controller, nullptr);

            std::optional<ProfinetConfigurationResult> done;
            // The job runs beside this coroutine on the same executor. Its handler fills done, and
            // the loop below looks for it every 20 ms; this coroutine must outlive the job because
            // the handler writes into its locals.
            asio::co_spawn(
                co_await asio::this_coro::executor,
                service.performConfiguration(
                    job(lateMAC, ProfinetConfigurationChange::name("io-late-2", true)), 5.0),
                [&](std::exception_ptr, ProfinetConfigurationResult finished) {
                    done = std::move(finished);
                });
            // Gives the spawned job time to begin and raise the pause count. The device answers
            // late, so the job is still running when the refresh is asked for.
            co_await testing::sleepFor(50ms);
            EXPECT_EQ(controller ? controller->pauseCount() : -1, 1);
            EXPECT_TRUE(co_await service.requestRefresh(options));
            while (!done) {
                co_await testing::sleepFor(20ms);
            }
            EXPECT_EQ(controller ? controller->pauseCount() : -1, 0);
            // The waiting refresh runs once the job has let go.
            co_await testing::eventsUntil(stream, testing::isPhase(Phase::identifying), 3s);
            // Leaves time for the Identify frames of the new cycle to be sent and logged before
            // the session is stopped.
            co_await testing::sleepFor(100ms);
            co_await service.stopSession(plant->adapter());
            co_await testing::eventsUntil(stream, testing::isFinished, 3s);
            co_return *done;
        });
    EXPECT_EQ(result.status, Status::verified) << result.message;

    const auto jobFrames = requestsTo(lateMAC);
    ASSERT_EQ(servicesOf(jobFrames), (std::vector<std::string>{"get", "set", "get"}));
    // The window runs from the first request sent to the last one sent, both ends included. With
    // marks at 10.0 and 10.7, an Identify at 10.4 counts as during the job and one at 10.8 as
    // after it.
    const double jobStart = jobFrames.front().value("monotonic", 0.0);
    const double jobEnd = jobFrames.back().value("monotonic", 0.0);
    // The late device makes the job last over 900 ms, longer than a monitoring pass.
    EXPECT_GE(jobEnd - jobStart, 0.6);
    int identifiesBefore = 0;
    int identifiesDuring = 0;
    int identifiesAfter = 0;
    for (const auto& entry : plant->frameLog()) {
        if (entry.value("source", "") != plant->adapterMAC() ||
            entry.value("service", "") != "identify") {
            continue;
        }
        const double at = entry.value("monotonic", 0.0);
        (at < jobStart ? identifiesBefore : at <= jobEnd ? identifiesDuring : identifiesAfter)++;
    }
    // The counts before and after show that the session was sending at all. Without them, a zero
    // during the job could also come from a session that sent nothing.
    EXPECT_GT(identifiesBefore, 0);
    EXPECT_EQ(identifiesDuring, 0);
    EXPECT_GT(identifiesAfter, 0);
}

} // namespace
} // namespace profinet::lab
