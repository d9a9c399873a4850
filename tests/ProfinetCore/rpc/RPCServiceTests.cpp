// The service's own steps before a read reaches its device: the source MAC is checked before any
// datagram path exists.

#include "rpc/ProfinetRPCService.hpp"

#include "ProfinetCore/rpc/RecordingTransport.hpp"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>

namespace profinet {
namespace {

constexpr const char* host = "192.168.0.11";

// Hands the read a path whose datagrams land in a transport the test keeps after the read.
class Forwarding final : public ProfinetRPCTransport {
public:
    explicit Forwarding(testing::RecordingTransport& target) : target(target) {}
    tl::expected<void, ProfinetRPCServiceError> send(std::span<const uint8_t> datagram) override {
        return target.send(datagram);
    }
    tl::expected<std::vector<uint8_t>, ProfinetRPCServiceError>
    receive(Clock::time_point deadline) override {
        return target.receive(deadline);
    }
    Clock::duration timeout() const override { return target.timeout(); }

private:
    testing::RecordingTransport& target;
};

TEST(RPCService, SourceMACMustBeSixHexadecimalBytesBeforeAnyPathIsOpened) {
    using Bytes = std::array<uint8_t, 6>;
    struct Case {
        const char* sourceMAC;
        std::optional<Bytes> bytes;
    };
    const Case cases[] = {
        {"02:00:00:5a:00:01", Bytes{0x02, 0x00, 0x00, 0x5a, 0x00, 0x01}},
        {"2:0:0:5A:0:FF", Bytes{0x02, 0x00, 0x00, 0x5a, 0x00, 0xff}}, // case, leading zeros
        {"002:00:00:5a:00:01", Bytes{0x02, 0x00, 0x00, 0x5a, 0x00, 0x01}},
        {":02::00:00:5a:00:01:", Bytes{0x02, 0x00, 0x00, 0x5a, 0x00, 0x01}}, // empty pieces
        {"", std::nullopt},
        {"pn0", std::nullopt}, // an adapter name instead of its MAC
        {"02:00:00:5a:00", std::nullopt},
        {"02:00:00:5a:00:01:02", std::nullopt},
        {"02:00:00:5a:00:100", std::nullopt}, // nine bits
        {"02:00:00:5a:00:0g", std::nullopt},
        {"02-00-00-5a-00-01", std::nullopt},
        {"0x2:00:00:5a:00:01", std::nullopt},
        {"02:00:00:5a:00:-1", std::nullopt},
        {"02:00:00:5a:00: 1", std::nullopt},
    };
    for (const auto& each : cases) {
        testing::RecordingTransport path(host);
        int opened = 0;
        auto snapshot = ProfinetRPCService(0.001, 16).readInventory(
            host, 0x002A, 0x0401, each.sourceMAC,
            [&](const std::string& address, double timeout)
                -> tl::expected<std::unique_ptr<ProfinetRPCTransport>, ProfinetRPCServiceError> {
                ++opened;
                EXPECT_EQ(address, host);
                EXPECT_EQ(timeout, 0.001);
                return std::make_unique<Forwarding>(path);
            });
        ASSERT_FALSE(snapshot) << each.sourceMAC;
        if (!each.bytes) {
            EXPECT_EQ(snapshot.error(), ProfinetRPCServiceError::missingSourceMAC(each.sourceMAC));
            EXPECT_EQ(opened, 0) << each.sourceMAC;
            continue;
        }
        // Accepted: the Connect goes out with the MAC as the initiator's, and the silent path
        // ends the read.
        EXPECT_EQ(opened, 1) << each.sourceMAC;
        EXPECT_EQ(snapshot.error(), ProfinetRPCServiceError::receiveTimedOut(host));
        ASSERT_EQ(path.sent.size(), 1u) << each.sourceMAC;
        EXPECT_EQ(std::vector<uint8_t>(path.sent[0].begin() + 126, path.sent[0].begin() + 132),
                  std::vector<uint8_t>(each.bytes->begin(), each.bytes->end()))
            << each.sourceMAC;
    }
}

TEST(RPCService, AFailedOpenEndsTheRead) {
    auto snapshot = ProfinetRPCService().readInventory(
        "192.168.0.300", 0x002A, 0x0401, "02:00:00:5a:00:01",
        [](const std::string& address, double)
            -> tl::expected<std::unique_ptr<ProfinetRPCTransport>, ProfinetRPCServiceError> {
            return tl::unexpected(ProfinetRPCServiceError::invalidHost(address));
        });
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error(), ProfinetRPCServiceError::invalidHost("192.168.0.300"));
}

} // namespace
} // namespace profinet
