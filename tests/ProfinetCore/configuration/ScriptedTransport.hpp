#pragma once

#include "configuration/ProfinetConfigurationTransport.hpp"

#include <asio/error.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace profinet::testing {

/// A transport that answers from a script and records every call: the operation, the request's
/// fields and the timeout it was given. An answer may first wait (a cancellation ends the wait
/// with the caller's cancellation), and a step may throw instead of answering.
class ScriptedTransport : public std::enable_shared_from_this<ScriptedTransport> {
public:
    template <class T> using Answer = tl::expected<T, ProfinetDCPOperationError>;

    struct Step {
        /// Get: the device the answer carries; Set: the answer's message.
        std::optional<ProfinetDCPDevice> device;
        std::optional<ProfinetDCPOperationError> error;
        bool throws = false;
        std::chrono::milliseconds delay{0};
    };

    struct Call {
        std::string operation;
        std::string interfaceName;
        std::string targetMAC;
        std::optional<uint16_t> vlanID;
        double timeout = 0;
        /// Set-Name's current name.
        std::string currentName;
        std::chrono::steady_clock::time_point at;
        /// Set: the value written ("name" or "address/mask/gateway") and its qualifier.
        std::string value;
        bool storePermanent = false;
    };

    std::deque<Step> gets;
    std::deque<Step> sets;
    std::vector<Call> calls;
    uint32_t setXID = 0x0BADCAFE;
    /// Called with each call whose step has played and is about to answer: a test's gate.
    std::function<void(const Call&)> answering;

    static Step answer(ProfinetDCPDevice device) { return {std::move(device), {}, false, {}}; }
    static Step failure(ProfinetDCPOperationError error) {
        return {{}, std::move(error), false, {}};
    }
    static Step accepted() { return {}; }

    std::string operations() const {
        std::string joined;
        for (const auto& call : calls) {
            joined += (joined.empty() ? "" : ",") + call.operation;
        }
        return joined;
    }

    ProfinetConfigurationTransport transport() {
        auto self = shared_from_this();
        return {[self](ProfinetDCPGetRequest request, double timeout) {
                    return self->get(std::move(request), timeout);
                },
                [self](ProfinetDCPNameAssignmentRequest request, double timeout) {
                    return self->setName(std::move(request), timeout);
                },
                [self](ProfinetDCPIPAssignmentRequest request, double timeout) {
                    return self->setIP(std::move(request), timeout);
                }};
    }

    asio::awaitable<Answer<ProfinetDCPGetResult>> get(ProfinetDCPGetRequest request,
                                                      double timeout) {
        calls.push_back({"get",
                         request.interfaceName,
                         request.targetMAC,
                         request.vlanID,
                         timeout,
                         {},
                         std::chrono::steady_clock::now()});
        auto step = next(gets);
        if (auto failed = co_await play(step)) {
            co_return tl::unexpected(*failed);
        }
        if (answering) {
            answering(calls.back());
        }
        co_return ProfinetDCPGetResult{request.targetMAC, request.interfaceName, 1,
                                       step.device.value_or(ProfinetDCPDevice{}), "DCP Get"};
    }

    asio::awaitable<Answer<ProfinetDCPSetNameResult>>
    setName(ProfinetDCPNameAssignmentRequest request, double timeout) {
        Call call{"setName",
                  request.interfaceName,
                  request.targetMAC,
                  request.vlanID,
                  timeout,
                  request.currentName,
                  std::chrono::steady_clock::now(),
                  request.newName,
                  request.storePermanent};
        co_return co_await set<ProfinetDCPSetNameResult>(std::move(call), "DCP Set-Name accepted");
    }

    asio::awaitable<Answer<ProfinetDCPSetIPResult>> setIP(ProfinetDCPIPAssignmentRequest request,
                                                          double timeout) {
        Call call{"setIP",
                  request.interfaceName,
                  request.targetMAC,
                  request.vlanID,
                  timeout,
                  {},
                  std::chrono::steady_clock::now(),
                  request.ipAddress + "/" + request.subnetMask + "/" + request.gateway,
                  request.storePermanent};
        co_return co_await set<ProfinetDCPSetIPResult>(std::move(call), "DCP Set-IP accepted");
    }

private:
    /// Records the Set, plays the next Set step and, unless it fails, accepts with `message`.
    /// The callers pass named locals and literals only: GCC 12 mishandles temporaries with
    /// destructors in a co_await's full-expression (a braced Call here freed memory twice).
    template <class Result> asio::awaitable<Answer<Result>> set(Call call, const char* message) {
        calls.push_back(call);
        auto step = next(sets);
        if (auto failed = co_await play(step)) {
            co_return tl::unexpected(*failed);
        }
        if (answering) {
            answering(call);
        }
        Result result;
        result.targetMAC = call.targetMAC;
        result.interfaceName = call.interfaceName;
        result.xid = setXID;
        result.success = true;
        result.message = message;
        co_return result;
    }

    static Step next(std::deque<Step>& steps) {
        if (steps.empty()) {
            return failure(ProfinetDCPDiscoveryError::receiveFailed("script exhausted"));
        }
        auto step = std::move(steps.front());
        steps.pop_front();
        return step;
    }

    /// Waits as the step asks; the error to answer with, or nothing for a success.
    static asio::awaitable<std::optional<ProfinetDCPOperationError>> play(const Step& step) {
        if (step.delay.count() > 0) {
            asio::steady_timer timer(co_await asio::this_coro::executor, step.delay);
            asio::error_code error;
            co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, error));
            if (error) {
                co_return ProfinetDCPOperationError(runtime::Cancelled{});
            }
        }
        if (step.throws) {
            throw std::runtime_error("transport broke");
        }
        co_return step.error;
    }
};

} // namespace profinet::testing
