// The detail pane's choice of the device it acts on: a confirmed DCP interface, a device merely
// observed for the station, or none; and the editor identity that follows from it.

#include "Quillmont/viewmodels/DeviceViewModelTestSupport.hpp"
#include "viewmodels/StationTarget.hpp"

#include <QtTest/QtTest>

using namespace quillmont;
using namespace quillmont::testing;
using profinet::ProfinetDCPDevice;
using profinet::ProfinetIdentityConfidence;
using profinet::ProfinetStation;
using profinet::ProfinetTargetResolutionResult;

namespace {

using Source = profinet::ProfinetDCPDiscoverySource;

// A table of cases checks chooseStationTarget: cases() builds complete inputs with the expected
// outcome, and one slot runs the table and compares mode, confirmed MAC, chosen device and editor
// key. This helper makes a station known from a single observation, and identifiedStation adds an
// identity to it. The MACs end in 01 for the DCP device, 10 for the observed one and 0e for the
// candidate, so the result tells which source won. Confirmations and resolutions are looked up by
// station id, so they apply when their key is eth1-station.
ProfinetStation stationSeenBy(Source source, const std::string& mac) {
    ProfinetStation station;
    station.id = "eth1-station";
    station.interfaceName = "eth1";
    station.observations.emplace_back("eth1", source, mac, std::nullopt, std::nullopt,
                                      std::nullopt, profinet::Date{});
    return station;
}

// The station is observed at the MAC ending in 10, so a different identity MAC lets a case tell
// which of the two was followed.
ProfinetStation identifiedStation(const std::string& identityMAC) {
    auto station = stationSeenBy(Source::dcpIdentify, "00:1b:1b:00:00:10");
    station.interfaceIdentity = profinet::ProfinetInterfaceIdentity(
        identityMAC, "plc-1", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        profinet::Date{});
    // The constructor stores the MAC lower-cased; keep the text as given to test the matching.
    station.interfaceIdentity->macAddress = identityMAC;
    return station;
}

// The table fills these members by position, inputs first and expectations last, so moving a
// member changes the meaning of the rows.
struct Case {
    const char* name;
    ProfinetStation station;
    std::vector<ProfinetDCPDevice> devices;
    std::map<std::string, std::string> confirmed;
    std::map<std::string, ProfinetTargetResolutionResult> resolutions;
    // Handed over as it stands: it becomes the target in direct mode, gives way to a confirmed
    // device, and goes unused for a station seen just by routed IP.
    std::optional<ProfinetDCPDevice> configurationDevice;
    StationTargetMode mode;
    // Expected exactly as stored, capitals included, and even where no device matches it: an
    // identity without a device still has its MAC here while the mode is direct.
    std::optional<std::string> confirmedMAC;
    std::optional<std::string> deviceMAC;
    // Station id and device id joined by a hyphen, with "direct" between them for an observed
    // device: eth1-station-direct-eth1-00:1b:1b:00:00:10. Without a target it is empty.
    std::string editorKey;
};

ProfinetTargetResolutionResult resolutionWith(std::vector<profinet::ProfinetTargetCandidate> list) {
    ProfinetTargetResolutionResult result;
    result.observedMAC = "00:1b:1b:00:00:10";
    result.candidates = std::move(list);
    return result;
}

// The rows cover the precedence: an identity with a matching device, then a confirmation found
// among the devices or candidates, then the observed device, unless the station was seen just by
// routed IP.
std::vector<Case> cases() {
    const auto dcpDevice = identifiedDevice("00:1b:1b:00:00:01");
    const auto observed = bareDevice("00:1b:1b:00:00:10");
    const auto candidateDevice = identifiedDevice("00:1b:1b:00:00:0e");
    // Holds a single candidate, ending in 0e, so the row that confirms a MAC ending in 0f finds no
    // match and ends without a target.
    const auto resolution = resolutionWith(
        {candidate(candidateDevice, 80, ProfinetIdentityConfidence::confirmed)});
    return {
        {"identity MAC in capitals matches a known device", identifiedStation("00:1B:1B:00:00:01"),
         {observed, dcpDevice}, {}, {}, dcpDevice, StationTargetMode::confirmed,
         "00:1B:1B:00:00:01", "00:1b:1b:00:00:01", "eth1-station-eth1-00:1b:1b:00:00:01"},
        {"identity wins over a confirmation", identifiedStation("00:1b:1b:00:00:01"),
         {dcpDevice, candidateDevice}, {{"eth1-station", "00:1b:1b:00:00:0e"}}, {{"eth1-station", resolution}},
         dcpDevice, StationTargetMode::confirmed, "00:1b:1b:00:00:01", "00:1b:1b:00:00:01",
         "eth1-station-eth1-00:1b:1b:00:00:01"},
        {"identity without a device falls back to the observed one",
         identifiedStation("00:1b:1b:00:00:01"), {observed}, {}, {}, observed,
         StationTargetMode::direct, "00:1b:1b:00:00:01", "00:1b:1b:00:00:10",
         "eth1-station-direct-eth1-00:1b:1b:00:00:10"},
        {"observed device only", stationSeenBy(Source::lldp, "00:1b:1b:00:00:10"), {observed}, {},
         {}, observed, StationTargetMode::direct, std::nullopt, "00:1b:1b:00:00:10",
         "eth1-station-direct-eth1-00:1b:1b:00:00:10"},
        {"confirmed candidate found among the candidates",
         stationSeenBy(Source::lldp, "00:1b:1b:00:00:10"), {observed},
         {{"eth1-station", "00:1b:1b:00:00:0e"}}, {{"eth1-station", resolution}}, observed,
         StationTargetMode::confirmed, "00:1b:1b:00:00:0e", "00:1b:1b:00:00:0e",
         "eth1-station-eth1-00:1b:1b:00:00:0e"},
        {"confirmed candidate found among the devices first",
         stationSeenBy(Source::lldp, "00:1b:1b:00:00:10"), {observed, candidateDevice},
         {{"eth1-station", "00:1b:1b:00:00:0e"}}, {}, observed, StationTargetMode::confirmed,
         "00:1b:1b:00:00:0e", "00:1b:1b:00:00:0e", "eth1-station-eth1-00:1b:1b:00:00:0e"},
        {"confirmation for another station", stationSeenBy(Source::lldp, "00:1b:1b:00:00:10"),
         {observed, candidateDevice}, {{"eth1-other", "00:1b:1b:00:00:0e"}}, {}, observed,
         StationTargetMode::direct, std::nullopt, "00:1b:1b:00:00:10",
         "eth1-station-direct-eth1-00:1b:1b:00:00:10"},
        {"confirmation matching nothing, no device", stationSeenBy(Source::arp, "00:1b:1b:00:00:10"),
         {}, {{"eth1-station", "00:1b:1b:00:00:0f"}}, {{"eth1-station", resolution}},
         std::nullopt, StationTargetMode::undetermined, "00:1b:1b:00:00:0f", std::nullopt, ""},
        {"nothing known", stationSeenBy(Source::arp, "00:1b:1b:00:00:10"), {}, {}, {},
         std::nullopt, StationTargetMode::undetermined, std::nullopt, std::nullopt, ""},
        {"routed only, device known", stationSeenBy(Source::routedIP, "00:1b:1b:00:00:10"),
         {observed}, {}, {}, observed, StationTargetMode::undetermined, std::nullopt,
         std::nullopt, ""},
        {"routed only with a confirmed device", stationSeenBy(Source::routedIP, "00:1b:1b:00:00:10"),
         {candidateDevice}, {{"eth1-station", "00:1B:1B:00:00:0E"}}, {}, std::nullopt,
         StationTargetMode::confirmed, "00:1B:1B:00:00:0E", "00:1b:1b:00:00:0e",
         "eth1-station-eth1-00:1b:1b:00:00:0e"},
    };
}

} // namespace

class StationTargetTests : public QObject {
    Q_OBJECT

private slots:
    void choosesTheDeviceTheActionsGoTo() {
        for (const auto& c : cases()) {
            const auto target = chooseStationTarget(c.station, c.devices, c.confirmed,
                                                    c.resolutions, c.configurationDevice);
            // The case name is the message, since the rows share one slot. A failure leaves the
            // slot, so later rows do not run until the earlier one passes.
            QVERIFY2(target.mode == c.mode, c.name);
            QVERIFY2(target.confirmedTargetMAC == c.confirmedMAC, c.name);
            // Turned into an optional MAC, so a target without a device compares with nullopt and
            // is not dereferenced.
            const auto mac = target.device ? std::optional(target.device->macAddress) : std::nullopt;
            QVERIFY2(mac == c.deviceMAC, c.name);
            QCOMPARE(QString::fromStdString(target.editorIdentityKey(c.station)),
                     QString::fromStdString(c.editorKey));
        }
    }
};

// The choice is a plain function over values, so the test runs without a window system or a
// gateway.
QTEST_GUILESS_MAIN(StationTargetTests)
#include "StationTargetTests.moc"
