// The application state against the real Vantorel in the demo plant: discovery, and adapters
// appearing and vanishing followed through the rtnetlink monitor.

#include "AppStateLab.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace profinet::lab {
namespace {

bool hasAdapter(const quillmont::ProfinetAppState& state, const std::string& name) {
    return std::any_of(state.interfaces().begin(), state.interfaces().end(),
                       [&](const auto& adapter) { return adapter.name == name; });
}

TEST(AppStateLab, DiscoversThePlantAndFollowsAdapterChanges) {
    AppStateLab lab("demo.json", LabPlantOptions{std::chrono::milliseconds(1000), {}});
    ASSERT_TRUE(lab.error().empty()) << lab.error();
    auto& state = lab.state();
    const std::string adapter = lab.plant().adapter();
    ASSERT_TRUE(lab.startDiscoveryOnThePlant());
    EXPECT_TRUE(waitFor(
        [&] {
            return std::count_if(state.stations().begin(), state.stations().end(),
                                 [](const auto& station) {
                                     return station.interfaceIdentity.has_value();
                                 }) >= 6;
        },
        20000))
        << "stations: " << state.stations().size()
        << ", error: " << state.errorText().toStdString();

    // An adapter appearing and vanishing reaches the list through the monitor alone.
    ASSERT_EQ(runCommand("ip link add qmstate0 type veth peer name qmstate1").first, 0);
    EXPECT_TRUE(waitFor([&] { return hasAdapter(state, "qmstate0"); }, 5000));
    ASSERT_EQ(runCommand("ip link del qmstate0").first, 0);
    EXPECT_TRUE(waitFor([&] { return !hasAdapter(state, "qmstate0"); }, 5000));
    EXPECT_EQ(state.selectedInterfaceName().toStdString(), adapter);

    state.stopDiscovery(true);
    EXPECT_FALSE(state.isDiscoveryRunning());
    EXPECT_EQ(state.statusText(), "Erkennung gestoppt.");
}

} // namespace
} // namespace profinet::lab
