// tshark's dissectors read every frame the simulator sends (DCP responses of each kind, LLDP
// with the PROFINET TLVs, ARP) without a malformed field or an expert warning, so the plant
// speaks the standards and not merely what the project's own codec expects.

#include "lab/LabFrames.hpp"
#include "lab/LabPlant.hpp"

#include "rpc/ProfinetRPCService.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <thread>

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

// tshark reads the simulator's PROFINET RPC answers as the client parses them: the answers
// captured on the engineering adapter during inventory reads decode without a malformed field
// or expert warning, to the index, API, subslot, record length and peers the client found.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);)
        parts.push_back(part);
    return parts;
}

TEST(RPCSimulatorTshark, AnswersDecodeAsTheClientParsesThem) {
    if (std::system("command -v tshark >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "tshark is not installed";
    LabPlant plant(LabPlant::plantFile("rpc.json"));
    ASSERT_TRUE(plant.isUp()) << plant.error();
    auto socket = LabPacketSocket::open(plant);
    ASSERT_TRUE(socket);

    std::vector<tl::expected<ProfinetRPCInventorySnapshot, ProfinetRPCServiceError>> results;
    std::thread reader([&] {
        plant.inEngineeringNamespace([&] {
            for (const char* host : {"192.168.0.21", "192.168.0.22", "192.168.0.24", "192.168.0.29"})
                results.push_back(ProfinetRPCService(2.0, 16).readInventory(
                    host, 0x002A, 0x0401, plant.adapterMAC()));
        });
    });
    auto frames = socket->receiveFor(1500ms);
    reader.join();
    ASSERT_EQ(results.size(), 4u);
    ASSERT_TRUE(results[0] && results[1] && results[2]);
    EXPECT_FALSE(results[3]);

    auto capture = "/tmp/quillmont-rpc-simulator-" + std::to_string(::getpid()) + ".pcap";
    ASSERT_TRUE(writePcap(capture, frames));
    // The answers go to the port the kernel picked for the client. tshark finds DCE/RPC over
    // UDP by its heuristic, which it tries after its table of ports, and a few ephemeral ports
    // are in that table (47000 is HCrt's): it must try the heuristic first, or an answer to
    // such a port is read as another protocol and "malformed".
    const std::string tshark = "tshark -o udp.try_heuristic_first:TRUE -r " + capture;
    auto problems = runCommand(tshark +
                               " -Y '_ws.malformed || _ws.expert.severity >= 0x600000' "
                               "-T fields -e frame.number -e _ws.col.Info 2>/dev/null");
    EXPECT_EQ(problems, "");
    auto lines = split(runCommand(tshark + " -Y 'dcerpc || icmp' -T fields -E separator=/t "
                                  "-e _ws.col.Protocol -e dcerpc.opnum -e pn_io.index "
                                  "-e pn_io.subslot_nr -e pn_io.record_data_length "
                                  "-e pn_io.number_of_peers -e pn_io.api 2>/dev/null"),
                       '\n');
    std::remove(capture.c_str());

    // What the client read: every port record's subslot and peer count, every I&M0 record.
    std::multiset<std::string> clientPorts;
    for (size_t index = 0; index < 3; ++index)
        for (const auto& record : results[index]->portRecords)
            clientPorts.insert(std::to_string(record.subslot) + "/" +
                               std::to_string(record.portData->peers.size()) + "/" +
                               std::to_string(record.rawData.size()));
    std::multiset<std::string> decodedPorts;
    size_t im0Answers = 0;
    size_t unreachable = 0;
    for (const auto& line : lines) {
        auto fields = split(line, '\t');
        fields.resize(7);
        if (fields[0] == "ICMP") {
            ++unreachable;
            continue;
        }
        // Every record the client reads lives in API 0, as the client asked.
        // (Filter data and RealIdentificationData name the API of each entry again.)
        if (!fields[2].empty()) {
            for (const auto& api : split(fields[6], ','))
                EXPECT_EQ(api, "0x00000000") << line;
        }
        if (fields[2] == "0xaff0" && fields[4] == "60")
            ++im0Answers;
        if (fields[2] == "0x802a" && !fields[5].empty()) {
            auto subslots = split(fields[3], ',');
            decodedPorts.insert(std::to_string(std::stoul(subslots.back(), nullptr, 16)) + "/" +
                                fields[5] + "/" + fields[4]);
        }
    }
    EXPECT_EQ(decodedPorts, clientPorts);
    size_t clientIdentities = 0;
    for (size_t index = 0; index < 3; ++index) {
        std::set<std::string> read;
        for (const auto& module : results[index]->modules)
            if (module.orderNumber)
                read.insert(module.id());
        clientIdentities += std::max<size_t>(read.size(), results[index]->identity ? 1 : 0);
    }
    EXPECT_EQ(im0Answers, clientIdentities);
    EXPECT_GE(unreachable, 1u);
}

} // namespace
} // namespace profinet::lab
