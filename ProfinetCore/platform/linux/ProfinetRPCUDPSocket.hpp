#pragma once

#include "rpc/ProfinetRPCTransport.hpp"

#include <tl/expected.hpp>

#include <memory>
#include <string>

namespace profinet {

/// One IPv4 UDP socket connected to a device's RPC port; the datagram path of a read in the
/// application. Needs no privileges. ICMP errors for its datagrams (port or host unreachable)
/// are delivered to the next receive as errors instead of leaving it to run into its time-out.
class ProfinetRPCUDPSocket final : public ProfinetRPCTransport {
public:
    /// Creates the socket and connects it to `host` (dotted-quad IPv4 text, no name lookup) on
    /// `port`: `socketUnavailable`, `invalidHost` or `connectFailed` otherwise.
    static tl::expected<std::unique_ptr<ProfinetRPCUDPSocket>, ProfinetRPCServiceError>
    open(const std::string& host, double timeoutSeconds, uint16_t port = 34964);

    ~ProfinetRPCUDPSocket() override;
    ProfinetRPCUDPSocket(const ProfinetRPCUDPSocket&) = delete;
    ProfinetRPCUDPSocket& operator=(const ProfinetRPCUDPSocket&) = delete;

    tl::expected<void, ProfinetRPCServiceError> send(std::span<const uint8_t> datagram) override;
    tl::expected<std::vector<uint8_t>, ProfinetRPCServiceError>
    receive(Clock::time_point deadline) override;
    Clock::duration timeout() const override { return timeout_; }

    /// Closes the socket now (the destructor does it otherwise); closing twice does nothing.
    void close();
    int descriptor() const { return descriptor_; }

private:
    ProfinetRPCUDPSocket(int descriptor, std::string host, Clock::duration timeout)
        : descriptor_(descriptor), host_(std::move(host)), timeout_(timeout) {}

    void drainErrorQueue();

    int descriptor_ = -1;
    std::string host_;
    Clock::duration timeout_;
};

} // namespace profinet
