#pragma once

#include "engine/ProfinetDCPFrameRouterError.hpp"
#include "model/ProfinetDCPRequests.hpp"

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <functional>

namespace profinet {

/// The three DCP operations a configuration job uses, each taking its request and a timeout in
/// seconds. The executor sees only this, so the discovery service or a scripted fake can drive
/// it; the operations may be called from any coroutine.
struct ProfinetConfigurationTransport {
    template <class T>
    using Operation = asio::awaitable<tl::expected<T, ProfinetDCPOperationError>>;

    std::function<Operation<ProfinetDCPGetResult>(ProfinetDCPGetRequest, double)> get;
    std::function<Operation<ProfinetDCPSetNameResult>(ProfinetDCPNameAssignmentRequest, double)>
        setName;
    std::function<Operation<ProfinetDCPSetIPResult>(ProfinetDCPIPAssignmentRequest, double)> setIP;
};

} // namespace profinet
