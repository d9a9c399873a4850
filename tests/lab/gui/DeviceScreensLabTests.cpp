// The device screens against the real service and the simulated demo plant: a station name
// written from the detail pane and verified, the RPC inventory of a confirmed device, the
// interface search behind a port MAC (with one
// clear candidate, and with two equal ones of which the user confirms one), and a device
// configured by its typed MAC in the direct window.

#include "DeviceScreensLab.hpp"

#include "state/ProfinetAppState.hpp"

#include <gtest/gtest.h>

#include <QVariant>

#include <optional>

namespace profinet::lab {
namespace {

// plc-line1, 192.168.0.1, two ports.
constexpr const char* plcMAC = "28:63:36:a1:b2:c0";
// turck-fen20-1: answers DCP from its interface MAC.
constexpr const char* turckMAC = "00:07:46:21:9c:e0";
// et200sp-1: ARP and LLDP from 28:63:36:10:20:30 and its ports …31 and …32, DCP from …33.
constexpr const char* etPortMAC = "28:63:36:10:20:31";
constexpr const char* etDCPMAC = "28:63:36:10:20:33";
// axl-bk-1, 192.168.0.12.
constexpr const char* axlMAC = "00:a0:45:9e:31:70";
// The candidates plant: LLDP from the first twin's ports, DCP from …03 and, for the second twin
// with the same name, from …06.
constexpr const char* twinPortMAC = "02:00:00:ca:00:01";
constexpr const char* twinDCPMAC = "02:00:00:ca:00:03";
constexpr const char* otherTwinDCPMAC = "02:00:00:ca:00:06";

QString text(QQuickItem* item) {
    return item != nullptr ? item->property("text").toString() : QString();
}

auto hasText(const QString& expected) {
    return [expected](QQuickItem& item) { return item.property("text").toString() == expected; };
}

auto enabled() {
    return [](QQuickItem& item) { return item.isEnabled(); };
}

/// Starts discovery and selects the station of `mac` once DCP identified it.
bool selectIdentifiedStation(DeviceScreensLab& screens, const std::string& mac) {
    auto& state = screens.state();
    if (!screens.lab().startDiscoveryOnThePlant())
        return false;
    const bool identified = waitFor(
        [&] {
            const auto* station = shownStationWithMAC(state, mac);
            return station && station->interfaceIdentity;
        },
        15000);
    if (identified)
        screens.content().selectStation(QString::fromStdString(shownStationWithMAC(state, mac)->id));
    return identified;
}

TEST(DeviceScreensLab, AStationNameIsWrittenVerifiedFromTheDetailPane) {
    DeviceScreensLab screens("demo.json");
    ASSERT_TRUE(screens.error().empty()) << screens.error();
    ASSERT_TRUE(selectIdentifiedStation(screens, turckMAC));

    // A DCP-identified device: the verified editor, confirmed by the shield badge.
    ASSERT_TRUE(screens.waitForItem("dcpConfirmedBadge"));
    ASSERT_TRUE(screens.click(screens.waitForItem("configurationMode.name")));
    auto* name = screens.waitForItem("stationNameField", hasText("turck-fen20-1"));
    ASSERT_TRUE(name) << text(screens.item("stationNameField")).toStdString();
    ASSERT_TRUE(screens.typeInto(name, "Turck-Renamed"));
    ASSERT_TRUE(screens.click(screens.waitForItem("applyConfigurationButton", enabled())));

    auto* title = screens.waitForItem("feedbackTitle", hasText("Änderung verifiziert"), 20000);
    ASSERT_TRUE(title) << text(screens.item("feedbackTitle")).toStdString() << " / "
                       << text(screens.item("feedbackMessage")).toStdString();
    EXPECT_EQ(awaitSimulatedValue(screens.lab().plant(), turckMAC, "/stationName", "turck-renamed"),
              "turck-renamed");
    // Discovery reads the new name back and the pane's header shows it.
    EXPECT_TRUE(screens.waitForItem("stationHeaderName", hasText("turck-renamed"), 20000));
}

TEST(DeviceScreensLab, TheRPCInventoryOfTheConfirmedDeviceShowsModulesAndPorts) {
    DeviceScreensLab screens("demo.json");
    ASSERT_TRUE(screens.error().empty()) << screens.error();
    auto& state = screens.state();
    ASSERT_TRUE(selectIdentifiedStation(screens, plcMAC));

    ASSERT_TRUE(screens.waitForItem("rpcPassiveHint"));
    ASSERT_TRUE(screens.click(screens.waitForItem("rpcInventoryButton", enabled())));
    auto* ports = screens.waitForItem("rpcPortRecordCount", {}, 20000);
    ASSERT_TRUE(ports) << state.errorText().toStdString() << " "
                       << text(screens.item("rpcIssueTitle")).toStdString();
    EXPECT_EQ(ports->property("value").toString(), "2");
    const auto modules = screens.item("rpcModuleCount")->property("value").toString();
    EXPECT_GE(modules.toInt(), 1) << modules.toStdString();
    EXPECT_FALSE(screens.item("rpcIssueCard"));
    EXPECT_TRUE(screens.waitForItem("rpcInventoryButtonTitle", hasText("Erneut lesen")));
}

/// Shows the station of `portMAC` seen by LLDP and ARP only, as a device that does not answer
/// DCP Identify would be seen, and selects it.
std::optional<ProfinetStation> selectStationSeenWithoutDCP(DeviceScreensLab& screens,
                                                           const std::string& portMAC) {
    auto& state = screens.state();
    if (!screens.lab().selectThePlantAdapter())
        return std::nullopt;
    auto settings = state.scanSettings();
    settings.includeDCP = false;
    settings.includeAutomaticDCPDetails = false;
    state.saveScanSettings(settings);
    if (!waitFor([&] { return shownStationWithMAC(state, portMAC) != nullptr; }, 15000))
        return std::nullopt;
    auto station = *shownStationWithMAC(state, portMAC);
    screens.content().selectStation(QString::fromStdString(station.id));
    return station;
}

TEST(DeviceScreensLab, TheInterfaceSearchFindsTheDCPMACBehindAPortMAC) {
    DeviceScreensLab screens("demo.json", LabPlantOptions{std::chrono::milliseconds(1000), {}});
    ASSERT_TRUE(screens.error().empty()) << screens.error();
    const auto station = selectStationSeenWithoutDCP(screens, etPortMAC);
    ASSERT_TRUE(station);
    ASSERT_FALSE(station->interfaceIdentity);

    // An observed device: the direct mode, with the optional search and the unverified editor.
    ASSERT_TRUE(screens.waitForItem("directActionHint"));
    EXPECT_FALSE(screens.item("dcpConfirmedBadge"));
    ASSERT_TRUE(screens.click(screens.waitForItem("searchOptionalButton", enabled())));
    // The one clear candidate answers DCP as the device's interface: the station takes it as
    // its identity, and the pane acts on the DCP MAC with verified changes from then on.
    EXPECT_TRUE(screens.waitForItem("confirmedTargetMAC", [](QQuickItem& item) {
        return item.property("text").toString() == etDCPMAC;
    }, 30000)) << screens.state().warningText().toStdString();
    EXPECT_TRUE(screens.waitForItem("dcpConfirmedBadge"));
    EXPECT_TRUE(screens.waitForItem("refreshDeviceButton", enabled()));
    EXPECT_FALSE(screens.item("candidateCard")) << "a station with a DCP identity lists no candidates";
}

TEST(DeviceScreensLab, OneOfTwoEqualCandidatesIsConfirmedInThePane) {
    // Two interfaces near the observed port answer DCP with the same name: no clear winner.
    DeviceScreensLab screens("candidates.json");
    ASSERT_TRUE(screens.error().empty()) << screens.error();
    auto& state = screens.state();
    const auto station = selectStationSeenWithoutDCP(screens, twinPortMAC);
    ASSERT_TRUE(station);

    ASSERT_TRUE(screens.click(screens.waitForItem("searchOptionalButton", enabled())));
    auto* first = screens.waitForItem(QString("confirmCandidateButton.") + twinDCPMAC, enabled(),
                                      30000);
    ASSERT_TRUE(first) << state.warningText().toStdString();
    EXPECT_TRUE(screens.waitForItem(QString("confirmCandidateButton.") + otherTwinDCPMAC, enabled()));
    EXPECT_EQ(state.warningText(),
              "Mehrere DCP-Kandidaten gefunden. Wähle und bestätige das richtige Gerät.");
    EXPECT_FALSE(screens.item("dcpConfirmedBadge"));

    ASSERT_TRUE(screens.click(first));
    EXPECT_TRUE(screens.waitForItem("confirmedTargetMAC", hasText(twinDCPMAC)));
    EXPECT_TRUE(screens.waitForItem("dcpConfirmedBadge"));
    EXPECT_TRUE(screens.waitForItem("refreshDeviceButton", enabled()));
    EXPECT_EQ(state.confirmedTargetByStationID().at(station->id), twinDCPMAC);
    EXPECT_EQ(state.statusText(), QStringLiteral("DCP-Ziel ") + twinDCPMAC +
                                      QStringLiteral(" wurde für diese Station bestätigt."));
    // The card stays while the result is stored and the station has no identity.
    EXPECT_TRUE(screens.item("candidateCard"));
}

TEST(DeviceScreensLab, ADeviceIsConfiguredByItsTypedMACInTheDirectWindow) {
    DeviceScreensLab screens("demo.json");
    ASSERT_TRUE(screens.error().empty()) << screens.error();
    ASSERT_TRUE(screens.lab().selectThePlantAdapter());

    auto* field = screens.waitForItem("directMACAddressField");
    ASSERT_TRUE(screens.typeInto(field, "00-A0-45-9E-31-70"));
    ASSERT_TRUE(screens.click(screens.waitForItem("directLookupButton", enabled())));
    // The read device fills the form.
    auto* address = screens.waitForItem("ipAddressField", hasText("192.168.0.12"));
    ASSERT_TRUE(address) << text(screens.item("directConfigurationFeedbackText")).toStdString();
    EXPECT_TRUE(screens.waitForItem("directConfigurationFeedbackText",
                                    hasText(QStringLiteral("DCP-Ziel ") + axlMAC +
                                            QStringLiteral(" bestätigt. Name und IP können jetzt "
                                                           "konfiguriert werden."))));

    ASSERT_TRUE(screens.typeInto(address, "192.168.0.42"));
    EXPECT_EQ(text(screens.item("gatewayField")), "192.168.0.1");
    ASSERT_TRUE(screens.click(screens.waitForItem("applyConfigurationButton", enabled())));

    auto* title = screens.waitForItem(
        "feedbackTitle", hasText("Änderung angenommen, aber nicht verifiziert"), 20000);
    ASSERT_TRUE(title) << text(screens.item("feedbackMessage")).toStdString();
    EXPECT_EQ(awaitSimulatedValue(screens.lab().plant(), axlMAC, "/ipv4/address", "192.168.0.42"),
              "192.168.0.42");
    // The write went out unverified, to the typed MAC.
    ASSERT_TRUE(screens.state().configurationResult());
    EXPECT_FALSE(screens.state().configurationResult()->request.verifyWithDCPInfo);
    // The recorded device carries the new address: the form shows it as current.
    EXPECT_TRUE(screens.waitForItem("ipAddressField.current", hasText("192.168.0.42")));
}

} // namespace
} // namespace profinet::lab
