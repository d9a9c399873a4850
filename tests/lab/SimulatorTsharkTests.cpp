// tshark's dissectors read every frame the simulator sends (DCP responses of each kind, LLDP
// with the PROFINET TLVs, ARP) without a malformed field or an expert warning, so the plant
// speaks the standards and not merely what the project's own codec expects.

#include "lab/LabFrames.hpp"
#include "lab/LabPlant.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace profinet::lab {
namespace {

using namespace std::chrono_literals;

std::string runCommand(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    while (auto count = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, count);
    ::pclose(pipe);
    return output;
}

TEST(SimulatorTshark, DissectorsReadEverySimulatorFrameCleanly) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed";
    LabPlantOptions options;
    options.lldpInterval = 200ms;
    LabPlant plant(LabPlant::plantFile("faults.json"), options);
    ASSERT_TRUE(plant.isUp()) << plant.error();
    auto socket = LabPacketSocket::open(plant);
    ASSERT_TRUE(socket);

    auto adapter = macBytes(plant.adapterMAC());
    auto plain = macBytes("02:00:00:fa:01:00");
    auto commission = macBytes("02:00:00:fa:0b:00");
    auto all = dcpBlock(0xff, 0xff, std::string_view{});
    const std::vector<std::vector<uint8_t>> requests = {
        identifyRequest(adapter, 1, 1, all),
        identifyRequest(adapter, 2, 1, all, priorityTag),
        identifyRequest(adapter, 3, 1, all, 0xc064),
        identifyRequest(adapter, 4, 1, dcpBlock(2, 6, "port-003.switch-1")),
        getRequest(plain, adapter, 5, {{2, 2}, {1, 2}, {1, 3}, {2, 3}, {2, 5}, {2, 8}}, true),
        getRequest(plain, adapter, 6, {{2, 1}, {2, 4}, {2, 7}, {1, 1}, {3, 1}}, false),
        setNameRequest(commission, adapter, 7, "io-commission", true),
        setIPRequest(commission, adapter, 8, {10, 10, 0, 11, 255, 255, 255, 0, 0, 0, 0, 0}, true),
        signalRequest(commission, adapter, 9),
        setNameRequest(macBytes("02:00:00:fa:04:00"), adapter, 10, "refused", true),
        arpRequest(adapter, {10, 10, 0, 100}, {10, 10, 0, 9}),
    };
    for (const auto& request : requests)
        ASSERT_TRUE(socket->send(request));
    auto frames = socket->receiveFor(1200ms); // the late device answers after 400 ms
    ASSERT_FALSE(frames.empty());

    auto capture = "/tmp/quillmont-simulator-" + std::to_string(::getpid()) + ".pcap";
    ASSERT_TRUE(writePcap(capture, frames));
    auto problems = runCommand("tshark -r " + capture +
                               " -Y '_ws.malformed || _ws.expert.severity >= 0x600000' "
                               "-T fields -e frame.number -e _ws.col.Info 2>/dev/null");
    EXPECT_EQ(problems, "");

    std::map<std::string, int> protocols;
    std::istringstream lines(
        runCommand("tshark -r " + capture + " -T fields -e _ws.col.Protocol 2>/dev/null"));
    for (std::string line; std::getline(lines, line);)
        ++protocols[line];
    std::remove(capture.c_str());
    EXPECT_EQ(protocols.size(), 3u) << "every frame is PN-DCP, LLDP or ARP";
    // Identify: 9 untagged and 9 priority-tagged answers (not the silent nor the VLAN 100
    // device), 1 on VLAN 100, 1 to the alias filter; then 2 Get and 4 Set responses.
    EXPECT_EQ(protocols["PN-DCP"], 26);
    EXPECT_EQ(protocols["ARP"], 1);
    EXPECT_GE(protocols["LLDP"], 11); // at least one round: one frame per port
}

} // namespace
} // namespace profinet::lab
