#pragma once

#include "engine/ProfinetDCPResponseMatcher.hpp"
#include "model/ProfinetDCPDiscoveryError.hpp"
#include "runtime/Cancelled.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace profinet {

/// The frame router's own errors.
struct ProfinetDCPFrameRouterError {
    enum class Case : uint8_t { requestTimedOut, duplicateRequest, receiveFailed, stopped };

    Case kind = Case::stopped;
    /// The request concerned (requestTimedOut, duplicateRequest).
    ProfinetDCPResponseMatcher matcher;
    /// The reader's error text (receiveFailed).
    std::string detail;

    bool operator==(const ProfinetDCPFrameRouterError&) const = default;

    /// The case's English message, localized, with the matcher's fields or the detail filled in.
    std::string errorDescription() const;

    static ProfinetDCPFrameRouterError requestTimedOut(ProfinetDCPResponseMatcher matcher) {
        return {Case::requestTimedOut, std::move(matcher), {}};
    }
    static ProfinetDCPFrameRouterError duplicateRequest(ProfinetDCPResponseMatcher matcher) {
        return {Case::duplicateRequest, std::move(matcher), {}};
    }
    static ProfinetDCPFrameRouterError receiveFailed(std::string detail) {
        return {Case::receiveFailed, {}, std::move(detail)};
    }
    static ProfinetDCPFrameRouterError stopped() { return {Case::stopped, {}, {}}; }
};

/// Why an asynchronous DCP operation gave no result: an error of the frame I/O or of the DCP
/// exchange, an error of the router, or the cancellation of the caller.
using ProfinetDCPOperationError =
    std::variant<ProfinetDCPDiscoveryError, ProfinetDCPFrameRouterError, runtime::Cancelled>;

/// The localized message of whichever error it holds.
std::string errorDescription(const ProfinetDCPOperationError& error);

} // namespace profinet
