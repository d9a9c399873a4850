#pragma once

#include "engine/ProfinetFrameIO.hpp"
#include "platform/linux/PacketSession.hpp"

#include <memory>
#include <string_view>

namespace profinet {

/// The frame I/O of one adapter over a raw packet session, which it owns for its whole life.
class ProfinetPacketFrameIO final : public ProfinetFrameIO {
public:
    explicit ProfinetPacketFrameIO(PacketSession session) : session_(std::move(session)) {}

    /// Opens a session on the adapter (errors as `PacketSession::open`) and wraps it.
    static tl::expected<std::unique_ptr<ProfinetPacketFrameIO>, ProfinetDCPDiscoveryError>
    open(std::string_view adapterName);

    tl::expected<void, ProfinetDCPDiscoveryError> send(std::span<const uint8_t> frame) override;
    tl::expected<std::vector<Frame>, ProfinetDCPDiscoveryError>
    receive(double timeoutSeconds) override;
    tl::expected<std::vector<Frame>, ProfinetDCPDiscoveryError>
    receiveAvailable(double waitSeconds) override;
    std::uint64_t takeDroppedFrameCount() override;
    int readinessDescriptor() const override;

    const PacketSession& session() const { return session_; }

private:
    PacketSession session_;
};

} // namespace profinet
