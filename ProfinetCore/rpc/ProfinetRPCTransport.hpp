#pragma once

#include "rpc/ProfinetRPCServiceError.hpp"

#include <tl/expected.hpp>

#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

namespace profinet {

/// The datagram path of one inventory read: one connected UDP socket in the application, a
/// scripted device in tests.
class ProfinetRPCTransport {
public:
    using Clock = std::chrono::steady_clock;

    virtual ~ProfinetRPCTransport() = default;

    /// Sends one whole datagram: `sendFailed` with the system's text otherwise.
    virtual tl::expected<void, ProfinetRPCServiceError> send(std::span<const uint8_t> datagram) = 0;

    /// The next datagram that arrives before `deadline` (cut to 4096 bytes); `receiveTimedOut`
    /// (naming the host) when none does, `receiveFailed` with the system's text on an error,
    /// such as an ICMP "port unreachable" or "host unreachable" for an earlier datagram.
    virtual tl::expected<std::vector<uint8_t>, ProfinetRPCServiceError>
    receive(Clock::time_point deadline) = 0;

    /// The receive time-out of one exchange.
    virtual Clock::duration timeout() const = 0;
};

} // namespace profinet
