#pragma once

#include "model/ProfinetDCPDiscoveryError.hpp"

#include <tl/expected.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace profinet {

using Frame = std::vector<uint8_t>;

/// Raw Ethernet access to one adapter: the small synchronous interface the frame router is
/// built on. Both calls block the calling thread.
class ProfinetFrameIO {
public:
    virtual ~ProfinetFrameIO() = default;

    /// Writes one complete Ethernet frame (from the destination MAC on, no frame check sequence).
    virtual tl::expected<void, ProfinetDCPDiscoveryError> send(std::span<const uint8_t> frame) = 0;

    /// Every frame captured within the next `timeoutSeconds` (at least 0.01 s), in arrival order.
    virtual tl::expected<std::vector<Frame>, ProfinetDCPDiscoveryError>
    receive(double timeoutSeconds) = 0;

    /// The frames queued now, waiting at most `waitSeconds` for the first one: a reader that
    /// hands frames on as they come rather than a whole window at a time. Possibly none.
    virtual tl::expected<std::vector<Frame>, ProfinetDCPDiscoveryError>
    receiveAvailable(double waitSeconds) {
        return receive(waitSeconds);
    }

    /// Frames the system dropped before they could be read (a full receive buffer) since the
    /// last call; 0 where that is not known.
    virtual std::uint64_t takeDroppedFrameCount() { return 0; }

    /// A descriptor that polls readable while frames wait to be read, so that a reader can wait
    /// in its event loop and then take them with `receiveAvailable(0)` without blocking; -1
    /// where there is none, and the reader blocks in `receiveAvailable` on a thread instead.
    /// It stays owned by the I/O.
    virtual int readinessDescriptor() const { return -1; }
};

} // namespace profinet
