/*
 * Adapts a packet session to the frame I/O interface: each call goes straight to the owned
 * session, and results and errors come back unchanged.
 */
#include "platform/linux/ProfinetPacketFrameIO.hpp"

namespace profinet {

tl::expected<std::unique_ptr<ProfinetPacketFrameIO>, ProfinetDCPDiscoveryError>
ProfinetPacketFrameIO::open(std::string_view adapterName) {
    // The lambda runs only when the session opened; an error passes through untouched. The session
    // is moved into the new object, which then owns it.
    return PacketSession::open(adapterName).map([](PacketSession session) {
        return std::make_unique<ProfinetPacketFrameIO>(std::move(session));
    });
}

tl::expected<void, ProfinetDCPDiscoveryError>
ProfinetPacketFrameIO::send(std::span<const uint8_t> frame) {
    return session_.send(frame);
}

tl::expected<std::vector<Frame>, ProfinetDCPDiscoveryError>
ProfinetPacketFrameIO::receive(double timeoutSeconds) {
    return session_.receive(timeoutSeconds);
}

tl::expected<std::vector<Frame>, ProfinetDCPDiscoveryError>
ProfinetPacketFrameIO::receiveAvailable(double waitSeconds) {
    return session_.readAvailable(waitSeconds);
}

std::uint64_t ProfinetPacketFrameIO::takeDroppedFrameCount() {
    return session_.takeDroppedFrameCount();
}

int ProfinetPacketFrameIO::readinessDescriptor() const {
    return session_.descriptor();
}

} // namespace profinet
