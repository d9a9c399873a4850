// The frames a configuration job sends, as the discovery service builds them for the executor,
// read by Wireshark's dissectors: the Set carries the value that was asked for, tagged when the
// job is, and nothing is malformed or unknown.
#include "ProfinetCore/engine/FakeFrameIO.hpp"
#include "ProfinetCore/runtime/RunAsync.hpp"

#include "engine/ProfinetDCPDiscoveryService.hpp"
#include "tshark/TsharkSupport.hpp"

#include <asio/this_coro.hpp>
#include <gtest/gtest.h>

namespace profinet {
namespace {

// Requests in the cases name this adapter, and framesOfJob offers the service an interface with
// the same name, so the two must stay equal.
const std::string adapterName = "pn0";
const std::string adapterMAC = "02:00:00:00:00:01";
// Kept in the lower-case, colon-separated form tshark prints, because it is compared as text with
// eth.dst. The first case passes the same address as 00-1B-1B-12-34-56 and still expects this
// spelling.
const std::string deviceMAC = "00:1b:1b:12:34:56";

/// The frames of one job on an adapter where nothing answers: the preflight Get when the job
/// verifies, else the Set alone.
std::vector<Frame> framesOfJob(const ProfinetConfigurationRequest& request) {
    // Shared with the openFrameIO lambda, so the recorded frames can still be read once the
    // service is gone.
    auto io = std::make_shared<testing::FakeFrameIO>();
    ProfinetDCPDiscoveryService::Platform platform;
    platform.availableInterfaces = [] {
        ProfinetDCPNetworkInterface adapter;
        adapter.name = adapterName;
        adapter.macAddress = adapterMAC;
        return std::vector<ProfinetDCPNetworkInterface>{adapter};
    };
    platform.openFrameIO = [io](const std::string&)
        -> tl::expected<std::shared_ptr<ProfinetFrameIO>, ProfinetDCPDiscoveryError> { return io; };
    // A fixed ID makes the frames repeatable; the first case expects it back as pn_dcp.xid
    // 0x00c0ffee.
    platform.transactionID = [] { return 0x00c0ffeeU; };
    // The lambda captures by reference, and sentFrames() is read right after, so both rely on the
    // coroutine having finished when runAsync returns.
    testing::runAsync([&]() -> asio::awaitable<void> {
        ProfinetDCPDiscoveryService service(co_await asio::this_coro::executor, platform);
        const auto result = co_await service.performConfiguration(request, 0.05);
        // EXPECT rather than ASSERT: a failing ASSERT uses a plain return, which a coroutine does
        // not allow.
        EXPECT_EQ(result.status, ProfinetConfigurationStatus::timedOut) << result.message;
        co_await service.shutdown();
    });
    return io->sentFrames();
}

// Collects one frame per case, decodes them in a single tshark run and matches packets to cases by
// index.
TEST(TsharkConfigurationJob, SetFramesDecodeCleanly) {
    struct Case {
        const char* name;
        ProfinetConfigurationRequest request;
        // Field name and the full list of values expected for it. An empty list demands that the
        // field is absent, as vlan.id is in an untagged frame.
        std::vector<std::pair<std::string, std::vector<std::string>>> fields;
    };
    // The flag inside the change selects permanent (block qualifier 1) or temporary (0); the last
    // flag of the request asks for verification. With it set, the unanswered preflight Get
    // (service 3) is the job's single frame and no Set (service 4) follows.
    const Case cases[] = {
        {"name, permanent, untagged",
         {adapterName, "00-1B-1B-12-34-56", std::nullopt,
          ProfinetConfigurationChange::name("Line-1.PLC-10", true), false},
         {{"eth.dst", {deviceMAC}},
          {"vlan.id", {}},
          {"pn_dcp.service_id", {"4"}},
          {"pn_dcp.xid", {"0x00c0ffee"}},
          {"pn_dcp.suboption_device", {"2"}},
          {"pn_dcp.block_qualifier", {"1"}},
          {"pn_dcp.suboption_device_nameofstation", {"line-1.plc-10"}}}},
        {"address, temporary, VLAN 100",
         {adapterName, deviceMAC, uint16_t{100},
          ProfinetConfigurationChange::ip("192.168.0.10", "255.255.255.0", "192.168.0.1", false),
          false},
         {{"eth.dst", {deviceMAC}},
          {"vlan.id", {"100"}},
          {"pn_dcp.service_id", {"4"}},
          {"pn_dcp.suboption_ip", {"2"}},
          {"pn_dcp.block_qualifier", {"0"}},
          {"pn_dcp.suboption_ip_ip", {"192.168.0.10"}},
          {"pn_dcp.suboption_ip_subnetmask", {"255.255.255.0"}},
          {"pn_dcp.suboption_ip_standard_gateway", {"192.168.0.1"}}}},
        {"preflight Get of a verified job",
         {adapterName, deviceMAC, std::nullopt, ProfinetConfigurationChange::name("plc-10", true),
          true},
         {{"eth.dst", {deviceMAC}}, {"pn_dcp.service_id", {"3"}}}},
    };
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& testCase : cases) {
        const auto sent = framesOfJob(testCase.request);
        // Exactly one frame per job keeps frame index and case index aligned for the checks below.
        ASSERT_EQ(sent.size(), 1U) << testCase.name;
        frames.push_back(sent.front());
    }
    const auto packets = tshark::decode(frames);
    ASSERT_EQ(packets.size(), std::size(cases));
    for (std::size_t index = 0; index < packets.size(); ++index) {
        SCOPED_TRACE(cases[index].name);
        EXPECT_EQ(packets[index].problems(), std::vector<std::string>{});
        EXPECT_EQ(packets[index].value("eth.src"), adapterMAC);
        for (const auto& [field, values] : cases[index].fields) {
            EXPECT_EQ(packets[index].values(field), values) << field;
        }
    }
}

} // namespace
} // namespace profinet
