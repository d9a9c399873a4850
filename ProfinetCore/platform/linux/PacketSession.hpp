#pragma once

#include "engine/ProfinetFrameIO.hpp"
#include "model/ProfinetDCPDiscoveryError.hpp"

#include <tl/expected.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace profinet {

/// Raw Ethernet access to one adapter through an AF_PACKET socket whose kernel filter lets only
/// DCP, LLDP, ARP and VLAN-tagged frames through. The session owns its socket and closes it when
/// it is destroyed. One thread may read while another sends; reads do not overlap.
class PacketSession {
public:
    /// The longest frame a read keeps; longer ones (only possible with jumbo MTUs) are dropped.
    static constexpr std::size_t maximumFrameLength = 65536;
    /// The longest wait of a single read, so that a reader regularly sees cancellation.
    static constexpr double readTimeoutSeconds = 0.25;

    /// Opens and configures a session on the named adapter of the calling thread's network
    /// namespace: `permissionDenied` without CAP_NET_RAW, `bpfUnavailable` when no socket can be
    /// had, `interfaceUnavailable` for a name longer than 15 bytes, `receiveFailed` (or
    /// `permissionDenied` for EPERM/EACCES) when a configuration step fails.
    static tl::expected<PacketSession, ProfinetDCPDiscoveryError>
    open(std::string_view adapterName);

    PacketSession(PacketSession&& other) noexcept;
    PacketSession& operator=(PacketSession&& other) noexcept;
    PacketSession(const PacketSession&) = delete;
    PacketSession& operator=(const PacketSession&) = delete;
    ~PacketSession();

    const std::string& adapterName() const { return adapterName_; }
    /// The socket, for waiting until it is readable; it stays owned by the session.
    int descriptor() const { return descriptor_; }
    int adapterIndex() const { return adapterIndex_; }
    /// The MAC address a frame sent now goes out from: the adapter's own as the kernel has it at
    /// this moment. `sendFailed` with the system's text when the adapter is gone or has no
    /// Ethernet address.
    tl::expected<std::array<uint8_t, 6>, ProfinetDCPDiscoveryError> sourceMACAddress() const;

    /// Writes one frame with the adapter's current MAC address in its source field; `sendFailed`
    /// with the system's text when that address cannot be read or the write fails or is short.
    tl::expected<void, ProfinetDCPDiscoveryError> send(std::span<const uint8_t> frame) const;

    /// Every frame received until max(timeoutSeconds, 0.01) seconds have passed, in arrival
    /// order, VLAN tags in place. An adapter that is down yields nothing; a removed adapter or a
    /// failing read gives `receiveFailed`, and the frames of this call are dropped.
    tl::expected<std::vector<Frame>, ProfinetDCPDiscoveryError>
    receive(double timeoutSeconds) const;

    /// Waits at most min(waitSeconds, 0.25) for a frame and returns every frame queued by then
    /// (possibly none); errors as `receive`. The building block of listening windows that stamp
    /// each batch with the time it was read.
    tl::expected<std::vector<Frame>, ProfinetDCPDiscoveryError>
    readAvailable(double waitSeconds) const;

    /// Frames the kernel dropped for this socket since the last call (its receive buffer was
    /// full); the kernel's count restarts with each call.
    std::uint64_t takeDroppedFrameCount() const;

    /// The receive buffer the kernel granted the socket, in bytes (0 when it cannot be read).
    int receiveBufferSize() const;

    /// Attaches the frame filter to any socket; 0 or the error number. Exposed for tests.
    static int attachFrameFilter(int descriptor);

private:
    PacketSession(int descriptor, std::string adapterName, int adapterIndex);

    /// Waits at most min(waitSeconds, 0.25) for a frame, then appends the queued frames.
    std::optional<ProfinetDCPDiscoveryError>
    readInto(double waitSeconds, std::vector<Frame>& frames, std::vector<uint8_t>& buffer) const;
    /// `receiveFailed` when the adapter the socket was bound to no longer exists.
    std::optional<ProfinetDCPDiscoveryError> adapterRemovedError() const;

    int descriptor_ = -1;
    std::string adapterName_;
    int adapterIndex_ = 0;
    /// The buffer every read receives into, kept from read to read: a continuous reader
    /// returns many times a second, and a fresh 64 KiB buffer each time cost more than the
    /// frames it read.
    mutable std::vector<uint8_t> readBuffer_;
};

namespace packet_session {

/// What a failed socket(2) means: no permission (with the text that says how to get it) or no
/// socket to be had.
ProfinetDCPDiscoveryError socketCreationError(int errorNumber, bool sandboxed);

/// What a failed configuration step means: `permissionDenied` for EPERM/EACCES, otherwise
/// `receiveFailed`, both with the system's text.
ProfinetDCPDiscoveryError configurationError(int errorNumber);

/// What a failed read means: nothing for the errors a reader waits out (EAGAIN, EINTR, and
/// ENETDOWN for an adapter set down, which resumes when it comes up), else `receiveFailed`.
std::optional<ProfinetDCPDiscoveryError> readError(int errorNumber);

/// The ancillary data of one received frame as the kernel reports it (tpacket_auxdata).
struct VLANAuxiliaryData {
    uint32_t status = 0;
    uint16_t tagControl = 0;
    uint16_t tagProtocol = 0;
};

/// Puts a VLAN tag the kernel took off the frame back at offset 12, as it was on the wire
/// (TPID from the data, else 0x8100); frames without such a tag are left as they are.
void restoreVLANTag(std::vector<uint8_t>& frame, const VLANAuxiliaryData& auxiliary);

} // namespace packet_session

namespace ProfinetDCPBPFScanner {

/// True when the process runs in an app sandbox (APP_SANDBOX_CONTAINER_ID is set).
bool isSandboxed();

} // namespace ProfinetDCPBPFScanner

} // namespace profinet
