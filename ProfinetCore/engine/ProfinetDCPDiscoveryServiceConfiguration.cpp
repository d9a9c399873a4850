#include "configuration/ProfinetConfigurationExecutor.hpp"
#include "engine/ProfinetDCPDiscoveryService.hpp"

#include "support/Date.hpp"

#include <asio/cancellation_state.hpp>
#include <asio/this_coro.hpp>

#include <exception>
#include <memory>

namespace profinet {

namespace {

/// The gap between the read-backs of a job: long enough for a device to commit the new value.
constexpr uint64_t verificationDelayNanoseconds = 300'000'000;

/// Holds the adapter's continuous session paused for its own lifetime. The count is lowered on
/// the controller found at the start, also when the adapter's session was replaced meanwhile, and
/// also when the job's coroutine is destroyed without finishing.
class SessionPause {
public:
    explicit SessionPause(std::shared_ptr<ProfinetContinuousSessionController> controller)
        : controller(std::move(controller)) {
        if (this->controller) {
            this->controller->raisePauseCount();
        }
    }
    SessionPause(const SessionPause&) = delete;
    SessionPause& operator=(const SessionPause&) = delete;
    ~SessionPause() {
        if (controller) {
            controller->lowerPauseCount();
        }
    }

private:
    std::shared_ptr<ProfinetContinuousSessionController> controller;
};

bool isCancelled(const asio::cancellation_state& state) {
    return state.cancelled() != asio::cancellation_type::none;
}

} // namespace

asio::awaitable<ProfinetConfigurationResult>
ProfinetDCPDiscoveryService::performConfiguration(ProfinetConfigurationRequest request,
                                                  double timeout) {
    if (isCancelled(co_await asio::this_coro::cancellation_state)) {
        // Cancelled before it began: nothing left, nothing was written.
        ProfinetConfigurationResult result;
        result.request = std::move(request);
        result.status = ProfinetConfigurationStatus::preflightFailed;
        result.message = ProfinetConfigurationExecutor::cancelledBeforeTheSetMessage();
        result.startedAt = now();
        result.finishedAt = result.startedAt;
        co_return result;
    }
    const SessionPause pause(co_await sessionController(request.interfaceName));
    ProfinetConfigurationTransport transport{
        [this](ProfinetDCPGetRequest get, double limit) {
            return getDeviceDetails(std::move(get), limit);
        },
        [this](ProfinetDCPNameAssignmentRequest setRequest, double limit) {
            return setName(std::move(setRequest), limit);
        },
        [this](ProfinetDCPIPAssignmentRequest setRequest, double limit) {
            return setIPAddress(std::move(setRequest), limit);
        }};
    co_return co_await ProfinetConfigurationExecutor::perform(
        std::move(request), timeout, verificationDelayNanoseconds, std::move(transport));
}

asio::awaitable<ProfinetTargetResolutionResult>
ProfinetDCPDiscoveryService::resolveConfigurationTarget(ProfinetDCPDevice observed, int64_t window,
                                                        double perCandidateTimeout) {
    if (isCancelled(co_await asio::this_coro::cancellation_state)) {
        co_return ProfinetConfigurationExecutor::evaluateResolution(observed.macAddress, {}, {},
                                                                    0.0);
    }
    const SessionPause pause(co_await sessionController(observed.interfaceName));
    auto get = [this](ProfinetDCPGetRequest request, double limit) {
        return getDeviceDetails(std::move(request), limit);
    };
    co_return co_await ProfinetConfigurationExecutor::resolveTarget(std::move(observed), window,
                                                                    perCandidateTimeout, get);
}

} // namespace profinet
