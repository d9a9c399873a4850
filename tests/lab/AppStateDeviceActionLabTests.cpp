// The application state's device actions against the real Vantorel and the simulated
// configuration plant: a verified Set-Name shown on its station, an unverified Set-IP shown
// until discovery reports it, the search for the MAC that answers DCP behind a port MAC, and a
// change of the computer's own adapter in the engineering namespace.

#include "AppStateLab.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace profinet::lab {
namespace {

using Severity = quillmont::ProfinetNotificationSeverity;
using Status = ProfinetConfigurationStatus;

// MACs are written in lower case here because shownStationWithMAC and the simulator lookup compare
// text exactly.
constexpr const char* plainMAC = "02:00:00:cf:01:00";
// io-other-mac: ARP from its interface MAC, LLDP from its two ports, DCP from a third MAC.
constexpr const char* otherPortMAC = "02:00:00:cf:06:01";
constexpr const char* otherDCPMAC = "02:00:00:cf:06:03";

// Both text and severity must match exactly. The whole log is searched, so an entry from any
// earlier step of the same test counts too.
bool logged(const quillmont::ProfinetAppState& state, const QString& message, Severity severity) {
    return std::any_of(state.auditLog().begin(), state.auditLog().end(), [&](const auto& entry) {
        return entry.message == message && entry.severity == severity;
    });
}

/// Starts discovery and waits until io-plain shows as a DCP-identified station with its
/// address.
bool discoverThePlainDevice(AppStateLab& lab) {
    auto& state = lab.state();
    // When discovery does not start, the wait is skipped and the helper returns false at once.
    return lab.startDiscoveryOnThePlant() &&
           waitFor(
               [&] {
                   // The station is looked up again on each poll: the pointer leads into the
                   // state's list, which may change while waitFor pumps events.
                   const auto* station = shownStationWithMAC(state, plainMAC);
                   return station && station->interfaceIdentity &&
                          station->primaryIPAddress() == std::optional<std::string>("10.20.0.1");
               },
               15000);
}

TEST(AppStateDeviceActionLab, AVerifiedSetNameIsShownOnTheStation) {
    AppStateLab lab("configuration.json");
    ASSERT_TRUE(lab.error().empty()) << lab.error();
    auto& state = lab.state();
    ASSERT_TRUE(discoverThePlainDevice(lab));
    // Looking the station up without a null check works because the helper has just seen it and no
    // events have been pumped since.
    const auto device = state.configurationDevice(*shownStationWithMAC(state, plainMAC));
    ASSERT_TRUE(device);
    EXPECT_EQ(device->macAddress, plainMAC);

    // The final argument asks for verification, which leads to the status verified; the Set-IP
    // test passes false and gets acceptedUnverified.
    state.setName({lab.plant().adapter(), device->macAddress, device->vlanID, "io-plain",
                   "io-plain-renamed", true},
                  true);
    // The action must be marked as running before control returns to the event loop. Otherwise the
    // wait on the next line could end at once, before any result exists.
    EXPECT_TRUE(state.isPerformingAction());
    ASSERT_TRUE(waitFor([&] { return !state.isPerformingAction(); }, 15000));
    ASSERT_TRUE(state.configurationResult());
    EXPECT_EQ(state.configurationResult()->status, Status::verified)
        << state.configurationResult()->message;
    EXPECT_TRUE(logged(state, QString::fromStdString(state.configurationResult()->message),
                       Severity::info));
    // This reads the simulator's own state, so the result does not rest on what the application
    // claims about its write.
    EXPECT_EQ(awaitSimulatedValue(lab.plant(), plainMAC, "/stationName", "io-plain-renamed"),
              "io-plain-renamed");

    // The station list is a separate check from the action's result: the new name has to reach the
    // interface identity as well, which may need further discovery traffic.
    EXPECT_TRUE(waitFor(
        [&] {
            const auto* station = shownStationWithMAC(state, plainMAC);
            return station && station->interfaceIdentity &&
                   station->interfaceIdentity->stationName ==
                       std::optional<std::string>("io-plain-renamed");
        },
        15000))
        << "the station shows the new name";
}

TEST(AppStateDeviceActionLab, AnUnverifiedSetIPIsShownUntilDiscoveryReportsIt) {
    AppStateLab lab("configuration.json");
    ASSERT_TRUE(lab.error().empty()) << lab.error();
    auto& state = lab.state();
    ASSERT_TRUE(discoverThePlainDevice(lab));

    // What the station shows at the moment the record is made, before discovery can answer.
    std::optional<std::string> shownWhenRecorded;
    // Watching the signal catches the short time in which the record exists. Polling after the
    // action could miss it, since discovery may already have reported the address and removed the
    // record.
    QObject::connect(&state, &quillmont::ProfinetAppState::manualIPAddressAssignmentsChanged, [&] {
        const auto* station = shownStationWithMAC(state, plainMAC);
        // The first value seen is kept. Notifications with an empty list are passed over, so the
        // later removal of the record cannot replace it.
        if (!shownWhenRecorded && !state.manualIPAddressAssignments().empty() && station) {
            shownWhenRecorded = state.manualIPAddress(*station);
        }
    });
    state.setIP({lab.plant().adapter(), plainMAC, std::nullopt, "10.20.0.41", "255.255.255.0",
                 "10.20.0.254", true},
                false);
    ASSERT_TRUE(waitFor([&] { return !state.isPerformingAction(); }, 10000));
    ASSERT_TRUE(state.configurationResult());
    // Without read-back the device's acceptance is all that is known, hence a status of its own
    // and a warning in the log where the verified Set-Name logs an info.
    EXPECT_EQ(state.configurationResult()->status, Status::acceptedUnverified)
        << state.configurationResult()->message;
    EXPECT_TRUE(logged(state, QString::fromStdString(state.configurationResult()->message),
                       Severity::warning));
    EXPECT_EQ(shownWhenRecorded, std::optional<std::string>("10.20.0.41"));
    EXPECT_EQ(awaitSimulatedValue(lab.plant(), plainMAC, "/ipv4/address", "10.20.0.41"), "10.20.0.41");

    // The refresh that followed the write lets discovery report the address itself.
    EXPECT_TRUE(waitFor(
        [&] {
            const auto* station = shownStationWithMAC(state, plainMAC);
            return state.manualIPAddressAssignments().empty() && station &&
                   station->primaryIPAddress() == std::optional<std::string>("10.20.0.41");
        },
        15000))
        << "assignments: " << state.manualIPAddressAssignments().size();
    const auto* station = shownStationWithMAC(state, plainMAC);
    ASSERT_TRUE(station);
    // The list of manual records was empty a moment ago and no events ran since, so this address
    // must come from the station's discovered data.
    EXPECT_EQ(state.manualIPAddress(*station), std::optional<std::string>("10.20.0.41"));
}

TEST(AppStateDeviceActionLab, ATargetSearchFindsTheDCPMACBehindAPortMAC) {
    AppStateLab lab("configuration.json", LabPlantOptions{std::chrono::milliseconds(1000), {}});
    ASSERT_TRUE(lab.error().empty()) << lab.error();
    auto& state = lab.state();
    ASSERT_TRUE(lab.selectThePlantAdapter());
    // Without DCP Identify and automatic Gets the device shows only by LLDP and ARP, as one
    // that does not answer an Identify would.
    auto settings = state.scanSettings();
    settings.includeDCP = false;
    settings.includeAutomaticDCPDetails = false;
    // Saving changed settings with an adapter selected is what starts discovery here; the test
    // makes no separate start call.
    state.saveScanSettings(settings);
    ASSERT_TRUE(state.isDiscoveryRunning());
    ASSERT_TRUE(waitFor([&] { return shownStationWithMAC(state, otherPortMAC) != nullptr; }, 15000));
    // A copy, because the station is used across later waits in which the state may rebuild its
    // list.
    const auto station = *shownStationWithMAC(state, otherPortMAC);
    // No identity proves that DCP has not answered yet, so the search below cannot profit from an
    // earlier Identify.
    ASSERT_FALSE(station.interfaceIdentity);
    const auto device = state.configurationDevice(station);
    ASSERT_TRUE(device);
    // The address the state would use for a write is not the one that answers DCP. Without this
    // difference the search would have nothing to show.
    EXPECT_NE(device->macAddress, otherDCPMAC);

    state.resolveTarget(station);
    // Checked before events are pumped: the station is entered while the call runs, so the wait
    // for an empty set cannot end before the search began.
    EXPECT_TRUE(state.resolvingStationIDs().contains(station.id));
    ASSERT_TRUE(waitFor([&] { return state.resolvingStationIDs().empty(); }, 30000));
    ASSERT_TRUE(state.resolutionByStationID().contains(station.id));
    const auto& resolution = state.resolutionByStationID().at(station.id);
    EXPECT_EQ(resolution.recommendedTargetMAC, std::optional<std::string>(otherDCPMAC));
    // The find is logged as a warning since it is still a candidate: the text asks the user to
    // confirm the identity before writing, which confirmTarget does below.
    EXPECT_TRUE(logged(state,
                       QStringLiteral("DCP-Schnittstellenkandidat gefunden: ") + otherDCPMAC +
                           QStringLiteral(". Bestätige vor dem Schreiben die Identität."),
                       Severity::warning));
    EXPECT_TRUE(std::any_of(state.devices().begin(), state.devices().end(), [](const auto& shown) {
        return shown.macAddress == otherDCPMAC;
    })) << "the answering device joins the shown devices";

    // The MAC is passed in upper case and must be stored and shown in lower case:
    // "02:00:00:CF:06:03" becomes "02:00:00:cf:06:03".
    state.confirmTarget(QString(otherDCPMAC).toUpper(), station);
    EXPECT_EQ(state.confirmedTargetByStationID().at(station.id), otherDCPMAC);
    EXPECT_EQ(state.statusText(), QStringLiteral("DCP-Ziel ") + otherDCPMAC +
                                      QStringLiteral(" wurde für diese Station bestätigt."));
}

TEST(AppStateDeviceActionLab, TheComputersOwnAdapterTakesANewAddress) {
    AppStateLab lab("configuration.json");
    ASSERT_TRUE(lab.error().empty()) << lab.error();
    auto& state = lab.state();
    ASSERT_TRUE(lab.selectThePlantAdapter());
    const QString adapter = QString::fromStdString(lab.plant().adapter());

    // An optional tells "not answered yet" from "answered with false", so the wait ends on either
    // outcome and the check after it reports a failure with the state's error text.
    std::optional<bool> applied;
    state.applyLocalIPv4Configuration(adapter, ProfinetNetworkInterfaceIPv4Mode::staticIPv4,
                                      "10.20.0.101", "255.255.255.0", "0.0.0.0", {},
                                      [&](bool result) { applied = result; });
    ASSERT_TRUE(waitFor([&] { return applied.has_value(); }, 15000));
    EXPECT_TRUE(*applied) << state.errorText().toStdString();
    EXPECT_TRUE(logged(state,
                       QStringLiteral("Rechner-IP auf ") + adapter +
                           QStringLiteral(" wurde auf 10.20.0.101 geändert."),
                       Severity::info));
    const auto [status, addresses] =
        runCommand("ip -4 -o address show dev " + shellQuoted(lab.plant().adapter()));
    ASSERT_EQ(status, 0);
    EXPECT_NE(addresses.find("10.20.0.101/24"), std::string::npos) << addresses;
    EXPECT_TRUE(waitFor(
        [&] {
            const auto chosen = state.selectedInterface();
            // Comparing the whole list shows that the new address replaced the old one and was not
            // added beside it.
            return chosen && chosen->ipv4Addresses == std::vector<std::string>{"10.20.0.101"};
        },
        5000))
        << "the adapter list shows the new address";

    // Without the reset the next wait would see the first call's answer and return at once.
    applied.reset();
    // The same request again must count as success, yet report that the address is already in
    // place.
    state.applyLocalIPv4Configuration(adapter, ProfinetNetworkInterfaceIPv4Mode::staticIPv4,
                                      "10.20.0.101", "255.255.255.0", "0.0.0.0", {},
                                      [&](bool result) { applied = result; });
    ASSERT_TRUE(waitFor([&] { return applied.has_value(); }, 15000));
    EXPECT_TRUE(*applied);
    EXPECT_EQ(state.statusText(), QStringLiteral("Rechner-IP auf ") + adapter +
                                      QStringLiteral(" ist bereits 10.20.0.101."));
}

} // namespace
} // namespace profinet::lab
