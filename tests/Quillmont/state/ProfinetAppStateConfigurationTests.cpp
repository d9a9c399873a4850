// DCP Set-IP and Set-Name as configuration jobs over a scripted gateway (each status's message
// and severity, the unknown outcome, what follows a write), the target search with its
// per-station mark, the confirmation of a candidate and the choice of a station's DCP device.

#include "Quillmont/state/DeviceActionTestSupport.hpp"

#include <gtest/gtest.h>

namespace {

using namespace quillmont::testing;
using quillmont::GatewayError;
using quillmont::ProfinetAppState;
using Severity = quillmont::ProfinetNotificationSeverity;
using Status = profinet::ProfinetConfigurationStatus;
using ClientError = profinet::VantorelClientError;
using Phase = profinet::ProfinetDiscoveryPhase;

// Expected word for word by the Set-IP and the Set-Name row whose answer never came. Both expect
// it as a warning and not as an error, because the device may already have taken the change.
const QString outcomeUnknown =
    QStringLiteral("Keine Antwort vom Netzwerkdienst – die Änderung wurde möglicherweise bereits "
                   "übernommen. Lies die aktuellen Einstellungen erneut aus.");

const profinet::ProfinetDCPIPAssignmentRequest ipRequest{
    "eth0", "00:0e:8c:01:02:03", std::nullopt, "192.168.0.20", "255.255.255.0", "0.0.0.0", true};
// Of the two names only the new one, io-renamed, is expected in the job's change, together with
// the flag after it.
const profinet::ProfinetDCPNameAssignmentRequest nameRequest{
    "eth0", "00:0e:8c:01:02:03", std::nullopt, "io-03", "io-renamed", true};

// Builds what the service answers to a job. The read-back device carries the new address and the
// new name at once, so the same helper serves Set-IP and Set-Name rows. Without a read-back, after
// stays unset.
profinet::ProfinetConfigurationResult jobResult(Status status, std::string message,
                                                bool withReadBack) {
    profinet::ProfinetConfigurationResult result;
    result.status = status;
    result.message = std::move(message);
    if (withReadBack) {
        auto after = dcpDevice("00:0e:8c:01:02:03", "192.168.0.20");
        after.dcpDeviceName = "io-renamed";
        result.after = after;
    }
    return result;
}

// One row of the write table. Exactly one of result and error must be set: the loop takes the
// error if there is one and otherwise dereferences the result without a check.
struct WriteCase {
    const char* name;
    bool isIP;
    bool verify;
    /// The job's answer, or the gateway's error.
    std::optional<profinet::ProfinetConfigurationResult> result;
    std::optional<GatewayError> error;
    std::vector<LoggedMessage> expected;
    // True just for the Set-IP that was accepted without a read-back. A verified address comes
    // back with the device record, and a failed or unknown write gives no address to note down.
    bool recordsManualAddress;
    /// "refresh", "start" or nothing: what follows the write while discovery is stopped.
    const char* followUp;
};

// Drives setIP or setName once per row and follows the write from its announcement through the
// logged outcome to the stored result, the follow-up call and the job the gateway received.
TEST(StationConfiguration, EachOutcomeReportsItsMessageWithItsSeverity) {
    // Four announcements are possible, picked by the kind of write and the verify argument:
    // without verification the text says the frame is sent directly, with it that the target is
    // checked first.
    const LoggedMessage ipDirect{"DCP Set-IP wird direkt an 00:0e:8c:01:02:03 gesendet…",
                                 Severity::info};
    const LoggedMessage ipChecked{"DCP-Ziel 00:0e:8c:01:02:03 wird vor Set-IP geprüft…",
                                  Severity::info};
    const LoggedMessage nameDirect{"DCP Set-Name wird direkt an 00:0e:8c:01:02:03 gesendet…",
                                   Severity::info};
    const LoggedMessage nameChecked{"DCP-Ziel 00:0e:8c:01:02:03 wird vor Set-Name geprüft…",
                                    Severity::info};
    // Verified gives info and acceptedUnverified a warning; rejected, timedOut and preflightFailed
    // give errors. Among gateway errors, outcomeUnknown is a warning and an unreadable reply an
    // error. The follow-up differs by kind: Set-IP starts discovery only after success, while
    // Set-Name refreshes whenever verification was asked, even if the name was refused or the
    // answer never came.
    const std::vector<WriteCase> cases{
        {"Set-IP accepted without read-back",
         true,
         false,
         jobResult(Status::acceptedUnverified, "DCP Set-IP accepted", false),
         std::nullopt,
         {ipDirect, {"DCP Set-IP accepted", Severity::warning}},
         true,
         "start"},
        {"Set-IP verified by its read-back",
         true,
         true,
         jobResult(Status::verified, "DCP Set-IP accepted and verified.", true),
         std::nullopt,
         {ipChecked, {"DCP Set-IP accepted and verified.", Severity::info}},
         false,
         "start"},
        {"Set-IP refused by the device",
         true,
         true,
         jobResult(Status::rejected, "DCP Set-IP was rejected.", false),
         std::nullopt,
         {ipChecked, {"DCP Set-IP was rejected.", Severity::error}},
         false,
         nullptr},
        {"Set-IP without answer of the device",
         true,
         false,
         jobResult(Status::timedOut, "Timed out waiting for DCP service 0x04.", false),
         std::nullopt,
         {ipDirect, {"Timed out waiting for DCP service 0x04.", Severity::error}},
         false,
         nullptr},
        {"Set-IP that never reached the service",
         true,
         false,
         jobResult(Status::preflightFailed,
                   "Die Antwort des PROFINET-Netzwerkdienstes ist "
                   "unvollständig.",
                   false),
         std::nullopt,
         {ipDirect,
          {"Die Antwort des PROFINET-Netzwerkdienstes ist unvollständig.", Severity::error}},
         false,
         nullptr},
        {"Set-IP whose answer never came",
         true,
         false,
         std::nullopt,
         GatewayError::client({ClientError::Kind::outcomeUnknown, {}}),
         {ipDirect, {outcomeUnknown, Severity::warning}},
         false,
         nullptr},
        {"Set-IP whose answer cannot be read",
         true,
         false,
         std::nullopt,
         GatewayError::client({ClientError::Kind::invalidReply, "truncated frame"}),
         {ipDirect, {"The Vantorel returned invalid data: truncated frame", Severity::error}},
         false,
         nullptr},
        {"Set-Name verified",
         false,
         true,
         jobResult(Status::verified, "DCP Set-Name accepted and verified.", true),
         std::nullopt,
         {nameChecked, {"DCP Set-Name accepted and verified.", Severity::info}},
         false,
         "refresh"},
        {"Set-Name refused, verification asked",
         false,
         true,
         jobResult(Status::rejected, "DCP Set-Name was rejected.", false),
         std::nullopt,
         {nameChecked, {"DCP Set-Name was rejected.", Severity::error}},
         false,
         "refresh"},
        {"Set-Name accepted without verification",
         false,
         false,
         jobResult(Status::acceptedUnverified, "DCP Set-Name accepted", false),
         std::nullopt,
         {nameDirect, {"DCP Set-Name accepted", Severity::warning}},
         false,
         nullptr},
        {"Set-Name whose answer never came, verification asked",
         false,
         true,
         std::nullopt,
         GatewayError::client({ClientError::Kind::outcomeUnknown, {}}),
         {nameChecked, {outcomeUnknown, Severity::warning}},
         false,
         "refresh"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh fixture per row keeps manual addresses, results and call counts of one write out
        // of the next.
        ActionFixture fixture;
        fixture.showDevices({dcpDevice("00:0e:8c:01:02:03", "192.168.0.10")});
        fixture.gateway->script([&](ScriptedDiscoveryGateway& gateway) {
            using Answer = quillmont::GatewayResult<profinet::ProfinetConfigurationResult>;
            // Both branches are spelled as Answer because tl::unexpected and a plain result have
            // no common type for the conditional operator.
            gateway.configureAnswer =
                test.error ? Answer(tl::unexpected(*test.error)) : Answer(*test.result);
        });
        // Set after the device is shown and before the write, so that the log read below begins
        // with the write's announcement.
        fixture.markAudit();
        if (test.isIP) {
            fixture.state->setIP(ipRequest, test.verify);
        } else {
            fixture.state->setName(nameRequest, test.verify);
        }
        // The flag must be up as soon as the call returns, before any answer is handled. Otherwise
        // the wait for idle could end before the write had begun.
        EXPECT_TRUE(fixture.state->isPerformingAction());
        ASSERT_TRUE(fixture.waitForIdle());
        // Leaves time for a follow-up that should not happen, so that the zero counts below mean
        // something.
        settle(30);
        auto logged = fixture.logged();
        // A follow-up may log lines of its own behind the two that belong to the write, so only
        // the first two are compared. The size check comes first because resize would otherwise
        // pad a short log with blank entries.
        ASSERT_GE(logged.size(), 2u);
        logged.resize(2);
        EXPECT_EQ(logged, test.expected);

        // A refused or timed-out job still leaves its result standing, since the service did
        // answer. Only the rows with a gateway error end without one.
        EXPECT_EQ(fixture.state->configurationResult().has_value(), test.result.has_value())
            << "a write of unknown outcome leaves no result standing for it";
        EXPECT_EQ(fixture.state->manualIPAddressAssignments().size(),
                  test.recordsManualAddress ? 1u : 0u);
        // A null followUp becomes an empty string here, because building a std::string from a null
        // pointer is undefined.
        const std::string followUp = test.followUp ? test.followUp : "";
        if (!followUp.empty()) {
            // The follow-up can reach the gateway after the busy flag has fallen, so it is waited
            // for and not read at once.
            EXPECT_TRUE(waitUntil([&] { return fixture.gateway->count(followUp + " eth0") == 1; }));
        }
        // Both counts are checked in each row, so a Set-IP that refreshed as well as started would
        // fail, and so would a row without follow-up that did either.
        EXPECT_EQ(fixture.gateway->count("start eth0"), followUp == "start" ? 1u : 0u);
        EXPECT_EQ(fixture.gateway->count("refresh eth0"), followUp == "refresh" ? 1u : 0u);

        // The lock lasts to the end of the loop body, so it is taken after the steps that still
        // wait for the gateway.
        std::lock_guard lock(fixture.gateway->mutex);
        ASSERT_EQ(fixture.gateway->configureRequests.size(), 1u);
        const auto& job = fixture.gateway->configureRequests.front();
        EXPECT_EQ(job.interfaceName, "eth0");
        EXPECT_EQ(job.targetMAC, "00:0e:8c:01:02:03");
        EXPECT_EQ(job.verifyWithDCPInfo, test.verify);
        if (test.isIP) {
            EXPECT_EQ(job.change, profinet::ProfinetConfigurationChange::ip(
                                      "192.168.0.20", "255.255.255.0", "0.0.0.0", true));
        } else {
            EXPECT_EQ(job.change, profinet::ProfinetConfigurationChange::name("io-renamed", true));
        }
    }
}

// The counterpart to the table above: with discovery stopped a successful Set-IP starts it, with a
// stream already open it asks for a refresh.
TEST(StationConfiguration, ASuccessfulSetIPRefreshesARunningDiscovery) {
    ActionFixture fixture;
    fixture.gateway->script([&](ScriptedDiscoveryGateway& gateway) {
        gateway.configureAnswer = jobResult(Status::acceptedUnverified, "accepted", false);
    });
    fixture.state->startDiscovery();
    // The stream must be open before the write, or the state could still take discovery for
    // stopped and choose a start.
    ASSERT_TRUE(waitUntil([&] { return fixture.gateway->streamCount() == 1; }));
    fixture.state->setIP(ipRequest, false);
    ASSERT_TRUE(waitUntil([&] { return fixture.gateway->count("refresh eth0") == 1; }));
    // The one start counted here comes from startDiscovery itself.
    EXPECT_EQ(fixture.gateway->count("start eth0"), 1u) << "no second start";
}

// The direct device is first read with an upper-case MAC and then written with a lower-case one.
// The read-back must still be recognised as the same device.
TEST(StationConfiguration, AReadBackReplacesTheDirectDeviceOfTheSameMACInAnyCase) {
    ActionFixture fixture;
    auto direct = dcpDevice("00:0E:8C:01:02:03", "192.168.0.10");
    fixture.gateway->script([&](ScriptedDiscoveryGateway& gateway) {
        profinet::ProfinetDCPGetResult read;
        read.device = direct;
        read.message = "read";
        gateway.getAnswer = read;
        gateway.configureAnswer = jobResult(Status::verified, "verified", true);
    });
    // Fills the direct device from the scripted Get, so there is a record for the read-back to
    // replace.
    fixture.state->inspectDirectConfigurationTarget("00:0e:8c:01:02:03");
    ASSERT_TRUE(fixture.waitForIdle());
    ASSERT_TRUE(fixture.state->directConfigurationDevice());
    fixture.state->setIP(ipRequest, true);
    ASSERT_TRUE(fixture.waitForIdle());
    ASSERT_TRUE(fixture.state->directConfigurationDevice());
    EXPECT_EQ(fixture.state->directConfigurationDevice()->ipAddress, "192.168.0.20");
    // The lower-case spelling shows that the whole record was replaced and not just its address:
    // the earlier Get had delivered 00:0E:8C:01:02:03.
    EXPECT_EQ(fixture.state->directConfigurationDevice()->macAddress, "00:0e:8c:01:02:03");
    // The verified address is already in the device record, so no manual assignment is kept beside
    // it.
    EXPECT_TRUE(fixture.state->manualIPAddressAssignments().empty());
    const auto& devices = fixture.state->devices();
    EXPECT_TRUE(std::any_of(devices.begin(), devices.end(), [](const auto& device) {
        return device.ipAddress == std::optional<std::string>("192.168.0.20");
    })) << "the read-back device joins the shown devices";
}

// Every candidate gets the same score and address, so rows differ only in the MACs, their number
// and the recommendation.
profinet::ProfinetTargetCandidate candidate(const std::string& mac) {
    profinet::ProfinetTargetCandidate entry;
    entry.device = dcpDevice(mac, "192.168.0.30");
    entry.score = 10;
    return entry;
}

struct SearchCase {
    const char* name;
    profinet::ProfinetTargetResolutionResult result;
    LoggedMessage expected;
    /// The recommended candidate's device joins the shown devices.
    bool mergesCandidate;
};

// Even a single recommended candidate is reported as a warning, because its identity has to be
// confirmed before anything is written.
TEST(TargetSearch, EachOutcomeReportsItsWarning) {
    profinet::ProfinetTargetResolutionResult recommended;
    recommended.observedMAC = "00:0e:8c:01:02:03";
    recommended.candidates = {candidate("00:0e:8c:01:02:06")};
    recommended.recommendedTargetMAC = "00:0e:8c:01:02:06";
    recommended.isUnambiguous = true;
    // Two candidates with equal scores and no recommended MAC: neither may be chosen for the user,
    // so neither joins the device list.
    profinet::ProfinetTargetResolutionResult several;
    several.observedMAC = "00:0e:8c:01:02:03";
    several.candidates = {candidate("00:0e:8c:01:02:06"), candidate("00:0e:8c:01:02:07")};
    profinet::ProfinetTargetResolutionResult none;
    none.observedMAC = "00:0e:8c:01:02:03";
    const std::vector<SearchCase> cases{
        {"one recommended candidate",
         recommended,
         {"DCP-Schnittstellenkandidat gefunden: 00:0e:8c:01:02:06. Bestätige vor dem Schreiben "
          "die Identität.",
          Severity::warning},
         true},
        {"several candidates",
         several,
         {"Mehrere DCP-Kandidaten gefunden. Wähle und bestätige das richtige Gerät.",
          Severity::warning},
         false},
        {"no answer in the window",
         none,
         {"Im Bereich von ±12 MAC-Adressen hat keine DCP-Schnittstelle geantwortet.",
          Severity::warning},
         false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        ActionFixture fixture;
        fixture.showDevices({dcpDevice("00:0e:8c:01:02:03", "192.168.0.10")});
        // This station has no identity MAC and no port MACs. Its one observed MAC has to lead to
        // the shown device and give the centre of the search.
        const auto observed =
            station("eth0-arp-00:0e:8c:01:02:03", std::nullopt, {}, {"00:0e:8c:01:02:03"});
        fixture.gateway->script(
            [&](ScriptedDiscoveryGateway& gateway) { gateway.resolution = test.result; });
        fixture.markAudit();
        fixture.state->resolveTarget(observed);
        // Phase and station mark are set before the call returns, so the user sees the search at
        // once and a repeated call can be recognised.
        EXPECT_EQ(fixture.state->discoveryPhase(), Phase::resolvingTarget);
        EXPECT_TRUE(fixture.state->resolvingStationIDs().contains(observed.id));
        ASSERT_TRUE(waitUntil([&] { return fixture.state->resolvingStationIDs().empty(); }));
        EXPECT_EQ(
            fixture.logged(),
            (std::vector<LoggedMessage>{
                {"DCP-Schnittstelle im Umfeld von 00:0e:8c:01:02:03 wird gesucht…", Severity::info},
                test.expected}));
        // The phase ends at listening for each outcome, also when no candidate answered.
        EXPECT_EQ(fixture.state->discoveryPhase(), Phase::listening);
        ASSERT_TRUE(fixture.state->resolutionByStationID().contains(observed.id));
        EXPECT_EQ(fixture.state->resolutionByStationID().at(observed.id), test.result);
        // One device is shown beforehand. The recommended 00:0e:8c:01:02:06 makes it two; several
        // candidates or none leave it at one.
        EXPECT_EQ(fixture.state->devices().size(), test.mergesCandidate ? 2u : 1u);
        EXPECT_EQ(fixture.gateway->count("resolve 00:0e:8c:01:02:03 12"), 1u)
            << "always the window of 12";
    }
}

// Searches are guarded per station and not by the busy flag, so they run beside a device action
// and beside each other, but a second one for the same station is dropped.
TEST(TargetSearch, RunsOncePerStationBesideABusyAction) {
    ActionFixture fixture;
    // Both stations need a shown device, since a station without one is not searched at all.
    fixture.showDevices(
        {dcpDevice("00:0e:8c:01:02:03", "192.168.0.10"), dcpDevice("00:0e:8c:01:03:03")});
    const auto first = station("eth0-a", "00:0e:8c:01:02:03");
    const auto second = station("eth0-b", "00:0e:8c:01:03:03");
    // While held, the gateway still counts calls but does not finish them. The Get therefore keeps
    // the state busy and both searches stay open.
    fixture.gateway->held = true;
    fixture.state->refreshDevice(fixture.state->devices().front());
    fixture.state->resolveTarget(first);
    fixture.state->resolveTarget(first);
    fixture.state->resolveTarget(second);
    ASSERT_TRUE(waitUntil([&] {
        return fixture.gateway->count("resolve 00:0e:8c:01:03:03 12") == 1 &&
               fixture.gateway->count("resolve 00:0e:8c:01:02:03 12") == 1;
    }));
    // Gives the repeated call for the first station time to show up as a second request, if it had
    // been sent.
    settle(30);
    EXPECT_EQ(fixture.gateway->count("resolve 00:0e:8c:01:02:03 12"), 1u);
    EXPECT_EQ(fixture.state->resolvingStationIDList(), (QStringList{"eth0-a", "eth0-b"}));
    fixture.gateway->held = false;
    ASSERT_TRUE(waitUntil([&] { return fixture.state->resolvingStationIDs().empty(); }));
    EXPECT_EQ(fixture.state->resolutionByStationID().size(), 2u);
}

// A restart drops the marks of running searches, and an answer that arrives afterwards must find
// nothing to write to.
TEST(TargetSearch, ASearchForgottenByARestartStoresNothing) {
    ActionFixture fixture;
    fixture.showDevices({dcpDevice("00:0e:8c:01:02:03", "192.168.0.10")});
    const auto observed = station("eth0-a", "00:0e:8c:01:02:03");
    fixture.gateway->held = true;
    fixture.state->resolveTarget(observed);
    ASSERT_TRUE(waitUntil([&] { return fixture.gateway->count("resolve 00:0e:8c:01:02:03 12"); }));
    fixture.state->clearAndRestartDiscovery();
    EXPECT_TRUE(fixture.state->resolvingStationIDs().empty());
    // Marked after the restart and before the release, so that only what the late answer might log
    // is looked at.
    fixture.markAudit();
    fixture.gateway->held = false;
    // Nothing is expected to happen, so there is no condition to wait for and a fixed pause has to
    // do.
    settle(100);
    EXPECT_TRUE(fixture.state->resolutionByStationID().empty());
    // Only the message of a search without candidates is ruled out, as the restart may log other
    // lines here.
    for (const auto& entry : fixture.logged())
        EXPECT_FALSE(entry.message.startsWith("Im Bereich")) << entry.message.toStdString();
}

TEST(TargetSearch, AStationWithoutDeviceIsNotSearched) {
    ActionFixture fixture;
    fixture.showDevices({dcpDevice("00:0e:8c:01:02:03")});
    fixture.markAudit();
    // Neither the identity MAC nor the port MAC belongs to the shown device. The call must end
    // before the announcement, the mark and the phase change.
    fixture.state->resolveTarget(station("eth0-x", "00:0e:8c:09:09:09", {"00:0e:8c:09:09:0a"}));
    settle(30);
    EXPECT_TRUE(fixture.logged().empty());
    EXPECT_TRUE(fixture.state->resolvingStationIDs().empty());
    EXPECT_EQ(fixture.state->discoveryPhase(), Phase::stopped);
}

// A target is accepted only if the station's stored search result lists it, whatever its letter
// case. Anything else is ignored without a message.
TEST(TargetConfirmation, StoresTheLowerCaseMACOfACandidateOnly) {
    ActionFixture fixture;
    fixture.showDevices({dcpDevice("00:0e:8c:01:02:03")});
    const auto observed = station("eth0-a", "00:0e:8c:01:02:03");
    profinet::ProfinetTargetResolutionResult found;
    found.observedMAC = "00:0e:8c:01:02:03";
    found.candidates = {candidate("00:0e:8c:aa:bb:cc")};
    fixture.gateway->script([&](ScriptedDiscoveryGateway& gateway) { gateway.resolution = found; });
    // The same MAC is accepted further down; here it fails only because no search result is stored
    // for the station yet.
    fixture.state->confirmTarget("00:0e:8c:aa:bb:cc", observed);
    EXPECT_TRUE(fixture.state->confirmedTargetByStationID().empty()) << "no search yet";
    fixture.state->resolveTarget(observed);
    ASSERT_TRUE(waitUntil([&] { return fixture.state->resolvingStationIDs().empty(); }));

    fixture.markAudit();
    // Differs from the candidate in the last octet alone, cd instead of cc.
    fixture.state->confirmTarget("00:0e:8c:aa:bb:cd", observed);
    EXPECT_TRUE(fixture.state->confirmedTargetByStationID().empty());
    EXPECT_TRUE(fixture.logged().empty());
    // Typed in upper case, matched against the lower-case candidate and stored in lower case, so
    // later comparisons see one spelling.
    fixture.state->confirmTarget("00:0E:8C:AA:BB:CC", observed);
    EXPECT_EQ(fixture.state->confirmedTargetByStationID().at("eth0-a"), "00:0e:8c:aa:bb:cc");
    // The map handed out with QVariant values must agree with the typed one.
    EXPECT_EQ(fixture.state->confirmedTargetMap().value("eth0-a").toString(), "00:0e:8c:aa:bb:cc");
    EXPECT_EQ(
        fixture.logged(),
        (std::vector<LoggedMessage>{
            {"DCP-Ziel 00:0e:8c:aa:bb:cc wurde für diese Station bestätigt.", Severity::info}}));

    // A confirmation rests on a search result, so a restart discards both together.
    fixture.state->clearAndRestartDiscovery();
    EXPECT_TRUE(fixture.state->confirmedTargetByStationID().empty());
    EXPECT_TRUE(fixture.state->resolutionByStationID().empty());
}

// Pins the order of the lookup: the identity MAC, then each port MAC, then the first observed MAC
// and no later one.
TEST(ConfigurationDevice, IdentityThenPortsThenTheFirstObservation) {
    ActionFixture fixture;
    fixture.showDevices({dcpDevice("00:0e:8c:00:00:02"), dcpDevice("00:0e:8c:00:00:05")});
    // Only the devices ending in 02 and 05 are shown. In s1 the identity 05 wins over port 02; in
    // s2 identity 09 and port 08 miss and port 02 is taken; in s4 the first observation 07 misses
    // and 05 behind it is not tried.
    const struct {
        const char* name;
        profinet::ProfinetStation station;
        std::optional<std::string> expected;
    } cases[] = {
        {"identity MAC in other letter case",
         station("s1", "00:0E:8C:00:00:05", {"00:0e:8c:00:00:02"}), "00:0e:8c:00:00:05"},
        {"identity unmatched, second port matches",
         station("s2", "00:0e:8c:00:00:09", {"00:0e:8c:00:00:08", "00:0e:8c:00:00:02"}),
         "00:0e:8c:00:00:02"},
        {"first observation matches", station("s3", std::nullopt, {}, {"00:0e:8c:00:00:05"}),
         "00:0e:8c:00:00:05"},
        {"only a later observation matches",
         station("s4", std::nullopt, {}, {"00:0e:8c:00:00:07", "00:0e:8c:00:00:05"}), std::nullopt},
        {"nothing matches", station("s5", std::nullopt), std::nullopt},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto device = fixture.state->configurationDevice(test.station);
        EXPECT_EQ(device ? std::optional(device->macAddress) : std::nullopt, test.expected);
    }
}

} // namespace
