// NetworkManager cannot run in CI: these tests check the nmcli argument vectors and the reading
// of nmcli's answers.

#include "hostnetwork/ProfinetNetworkManagerHostNetworkBackend.hpp"

#include <gtest/gtest.h>

namespace profinet {
namespace {

using Backend = ProfinetNetworkManagerHostNetworkBackend;
using Texts = std::vector<std::string>;
constexpr const char* uuid = "4f8c3c43-7a2b-4cf0-9c35-2d3d4d1c9a10";

TEST(NetworkManagerBackend, ArgumentVectors) {
    EXPECT_EQ(Backend::deviceArguments("enp3s0"),
              (Texts{"-g", "GENERAL.STATE,GENERAL.CONNECTION,GENERAL.CON-UUID", "device", "show",
                     "enp3s0"}));
    EXPECT_EQ(Backend::connectionArguments(uuid),
              (Texts{"-g", "ipv4.method,ipv4.addresses,ipv4.gateway", "connection", "show", "uuid",
                     uuid}));
    EXPECT_EQ(Backend::staticArguments(
                  uuid, {{"10.0.0.5", "255.255.255.0"}, {"10.1.0.5", "255.255.0.0"}}, "10.0.0.1"),
              (Texts{"--wait", "4", "connection", "modify", "uuid", uuid, "ipv4.method", "manual",
                     "ipv4.addresses", "10.0.0.5/24,10.1.0.5/16", "ipv4.gateway", "10.0.0.1"}));
    EXPECT_EQ(Backend::staticArguments(uuid, {{"10.0.0.5", "255.255.255.0"}}, std::nullopt),
              (Texts{"--wait", "4", "connection", "modify", "uuid", uuid, "ipv4.method", "manual",
                     "ipv4.addresses", "10.0.0.5/24", "ipv4.gateway", ""}));
    EXPECT_EQ(Backend::dhcpArguments(uuid, "10.0.0.5/24"),
              (Texts{"--wait", "4", "connection", "modify", "uuid", uuid, "ipv4.method", "auto",
                     "ipv4.gateway", "", "-ipv4.addresses", "10.0.0.5/24"}));
    EXPECT_EQ(Backend::dhcpArguments(uuid, std::nullopt),
              (Texts{"--wait", "4", "connection", "modify", "uuid", uuid, "ipv4.method", "auto",
                     "ipv4.gateway", ""}));
    EXPECT_EQ(Backend::aliasArguments(uuid, {"10.2.0.5", "255.255.0.0"}, true),
              (Texts{"--wait", "4", "connection", "modify", "uuid", uuid, "+ipv4.addresses",
                     "10.2.0.5/16"}));
    EXPECT_EQ(Backend::aliasArguments(uuid, {"10.2.0.5", "255.255.0.0"}, false),
              (Texts{"--wait", "4", "connection", "modify", "uuid", uuid, "-ipv4.addresses",
                     "10.2.0.5/16"}));
    EXPECT_EQ(Backend::reapplyArguments("enp3s0"),
              (Texts{"--wait", "4", "device", "reapply", "enp3s0"}));
}

TEST(NetworkManagerBackend, ReadsDevice) {
    EXPECT_EQ(
        Backend::parseDevice(std::string("100 (connected)\nKabel\\: Halle 3\n") + uuid + "\n"),
        (Backend::Device{100, "Kabel: Halle 3", uuid}));
    EXPECT_EQ(Backend::parseDevice("30 (disconnected)\n\n\n"),
              (Backend::Device{30, std::nullopt, std::nullopt}));
    EXPECT_EQ(Backend::parseDevice("10 (unmanaged)\n--\n--\n"),
              (Backend::Device{10, std::nullopt, std::nullopt}));
    EXPECT_EQ(Backend::parseDevice("Error: Device 'x' not found.\n"), std::nullopt);
    EXPECT_EQ(Backend::parseDevice("connected\na\nb\n"), std::nullopt);
}

TEST(NetworkManagerBackend, ReadsConnection) {
    using Method = ProfinetIPv4ConfigMethod;
    EXPECT_EQ(
        Backend::parseConnection("manual\n10.0.0.5/24, 10.1.0.5/16\n10.0.0.1\n"),
        (ProfinetIPv4ServiceConfiguration{Method::manual, Texts{"10.0.0.5", "10.1.0.5"},
                                          Texts{"255.255.255.0", "255.255.0.0"}, "10.0.0.1"}));
    EXPECT_EQ(
        Backend::parseConnection("auto\n\n\n"),
        (ProfinetIPv4ServiceConfiguration{Method::dhcp, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(Backend::parseConnection("auto\n10.2.0.5/16\n--\n"),
              (ProfinetIPv4ServiceConfiguration{Method::dhcp, Texts{"10.2.0.5"},
                                                Texts{"255.255.0.0"}, std::nullopt}));
    EXPECT_EQ(Backend::parseConnection("link-local\n\n\n")->configMethod, Method::other);
    EXPECT_EQ(Backend::parseConnection("manual\n10.0.0.5/33\n\n"), std::nullopt);
    EXPECT_EQ(Backend::parseConnection("manual\n"), std::nullopt);
}

} // namespace
} // namespace profinet
