#pragma once

#include "rpc/ProfinetRPCTransport.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace profinet::testing {

/// A datagram path that keeps every datagram sent on it and never answers: for tests that look
/// at the requests only.
class RecordingTransport final : public ProfinetRPCTransport {
public:
    explicit RecordingTransport(std::string host = "192.168.0.11") : host(std::move(host)) {}

    std::vector<std::vector<uint8_t>> sent;

    tl::expected<void, ProfinetRPCServiceError> send(std::span<const uint8_t> datagram) override {
        sent.emplace_back(datagram.begin(), datagram.end());
        return {};
    }

    tl::expected<std::vector<uint8_t>, ProfinetRPCServiceError>
    receive(Clock::time_point) override {
        return tl::unexpected(ProfinetRPCServiceError::receiveTimedOut(host));
    }

    Clock::duration timeout() const override { return std::chrono::milliseconds(1); }

private:
    std::string host;
};

} // namespace profinet::testing
