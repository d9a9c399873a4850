#pragma once

// A discovery gateway whose answers the test sets, with a thread that runs its coroutines, and
// a bounded wait that pumps the main thread's queued calls.

#include "core/gateway/ProfinetDiscoveryGateway.hpp"
#include "state/ProfinetAppState.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>

#include <functional>
#include <mutex>
#include <thread>

namespace quillmont::testing {

class ScriptedDiscoveryGateway final : public ProfinetDiscoveryGateway {
public:
    // What the test scripts; read under the mutex.
    mutable std::mutex mutex;
    std::vector<profinet::ProfinetDCPNetworkInterface> adapters;
    GatewayResult<void> refreshResult;

    // What the state asked, in order: "list", "stop <name>", "start <name>", "refresh <name>",
    // "get <mac>", "signal <mac>", "resolve <mac> <window>", "configure <mac>", "ipv4 <name>".
    std::vector<std::string> calls;
    std::vector<profinet::ProfinetDCPRefreshRequest> startOptions;
    std::vector<profinet::runtime::StreamProducer<profinet::ProfinetDiscoveryEvent>> producers;

    std::vector<std::string> callLog() const {
        std::lock_guard lock(mutex);
        return calls;
    }
    std::size_t count(const std::string& call) const {
        std::lock_guard lock(mutex);
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
    void setAdapters(std::vector<profinet::ProfinetDCPNetworkInterface> list) {
        std::lock_guard lock(mutex);
        adapters = std::move(list);
    }
    /// Puts an event into the newest discovery stream.
    void push(profinet::ProfinetDiscoveryEvent event) {
        std::lock_guard lock(mutex);
        producers.back().push(std::move(event));
    }
    void finishStream() {
        std::lock_guard lock(mutex);
        producers.back().finish();
    }
    /// Ends every discovery stream. A consumer still waiting on one holds the gateway, which
    /// holds the stream: ending them lets a test's coroutines finish or be dropped with their
    /// thread instead of keeping each other alive.
    void finishAllStreams() {
        std::lock_guard lock(mutex);
        for (auto& producer : producers) {
            producer.finish();
        }
    }
    std::size_t streamCount() const {
        std::lock_guard lock(mutex);
        return producers.size();
    }

    asio::awaitable<std::vector<profinet::ProfinetDCPNetworkInterface>> listInterfaces() override {
        std::lock_guard lock(mutex);
        calls.emplace_back("list");
        co_return adapters;
    }
    asio::awaitable<GatewayResult<profinet::ProfinetNetworkInterfaceIPv4Reply>>
    configureInterfaceIPv4(profinet::ProfinetNetworkInterfaceIPv4Command command) override {
        return answer("ipv4 " + command.interfaceName, interfaceIPv4Commands, command,
                      &ScriptedDiscoveryGateway::interfaceIPv4Answer);
    }
    asio::awaitable<ProfinetDiscoveryEventStream>
    startMonitoring(std::string interfaceName,
                    profinet::ProfinetDCPRefreshRequest options) override {
        std::lock_guard lock(mutex);
        calls.push_back("start " + interfaceName);
        startOptions.push_back(options);
        auto [stream, producer] =
            profinet::runtime::makeStream<profinet::ProfinetDiscoveryEvent>(32);
        producers.push_back(std::move(producer));
        co_return std::move(stream);
    }
    asio::awaitable<GatewayResult<void>>
    refresh(profinet::ProfinetDCPRefreshRequest options) override {
        std::lock_guard lock(mutex);
        calls.push_back("refresh " + options.interfaceName);
        co_return refreshResult;
    }
    asio::awaitable<void> stopMonitoring(std::string interfaceName) override {
        std::lock_guard lock(mutex);
        calls.push_back("stop " + interfaceName);
        co_return;
    }
    asio::awaitable<GatewayResult<profinet::ProfinetDCPGetResult>>
    getDevice(profinet::ProfinetDCPGetRequest request) override {
        return answer("get " + request.targetMAC, getRequests, request,
                      &ScriptedDiscoveryGateway::getAnswer);
    }
    asio::awaitable<GatewayResult<profinet::ProfinetDCPSignalResult>>
    signal(profinet::ProfinetDCPSignalRequest request) override {
        return answer("signal " + request.targetMAC, signalRequests, request,
                      &ScriptedDiscoveryGateway::signalAnswer);
    }
    asio::awaitable<profinet::ProfinetTargetResolutionResult>
    resolveTarget(profinet::ProfinetDCPDevice observed, int64_t window) override {
        return answer("resolve " + observed.macAddress + " " + std::to_string(window),
                      resolveRequests, observed, &ScriptedDiscoveryGateway::resolution);
    }
    asio::awaitable<GatewayResult<profinet::ProfinetConfigurationResult>>
    configure(profinet::ProfinetConfigurationRequest request) override {
        return answer("configure " + request.targetMAC, configureRequests, request,
                      &ScriptedDiscoveryGateway::configureAnswer);
    }

    // The device operations' scripted answers and the requests they got; read under the mutex.
    GatewayResult<profinet::ProfinetDCPGetResult> getAnswer =
        tl::unexpected(GatewayError::service("not scripted"));
    GatewayResult<profinet::ProfinetDCPSignalResult> signalAnswer =
        tl::unexpected(GatewayError::service("not scripted"));
    profinet::ProfinetTargetResolutionResult resolution;
    GatewayResult<profinet::ProfinetConfigurationResult> configureAnswer =
        tl::unexpected(GatewayError::service("not scripted"));
    GatewayResult<profinet::ProfinetNetworkInterfaceIPv4Reply> interfaceIPv4Answer =
        tl::unexpected(GatewayError::service("not scripted"));
    std::vector<profinet::ProfinetDCPGetRequest> getRequests;
    std::vector<profinet::ProfinetDCPSignalRequest> signalRequests;
    std::vector<profinet::ProfinetDCPDevice> resolveRequests;
    std::vector<profinet::ProfinetConfigurationRequest> configureRequests;
    std::vector<profinet::ProfinetNetworkInterfaceIPv4Command> interfaceIPv4Commands;

    /// While held, the device operations and the IPv4 change do not answer.
    std::atomic<bool> held = false;
    template <class Change> void script(Change change) {
        std::lock_guard lock(mutex);
        change(*this);
    }

private:
    /// Logs the call and its request at once, then answers once the gateway is not held.
    template <class Request, class Answer>
    asio::awaitable<Answer> answer(std::string call, std::vector<Request>& requests,
                                   Request request, Answer ScriptedDiscoveryGateway::*scripted) {
        {
            std::lock_guard lock(mutex);
            calls.push_back(std::move(call));
            requests.push_back(std::move(request));
        }
        co_await waitWhileHeld();
        std::lock_guard lock(mutex);
        co_return this->*scripted;
    }

    asio::awaitable<void> waitWhileHeld() {
        // The executor is read in a statement of its own: GCC 12 with AddressSanitizer
        // miscompiles a co_await written as a constructor argument.
        auto executor = co_await asio::this_coro::executor;
        asio::steady_timer pause(executor);
        while (held) {
            pause.expires_after(std::chrono::milliseconds(5));
            co_await pause.async_wait(asio::use_awaitable);
        }
    }
};

/// Runs the gateway's coroutines on a thread of their own, as the application does.
class GatewayThread {
public:
    GatewayThread() : work(asio::make_work_guard(context)), thread([this] { context.run(); }) {}
    ~GatewayThread() {
        work.reset();
        context.stop();
        thread.join();
    }
    asio::any_io_executor executor() { return context.get_executor(); }

private:
    asio::io_context context;
    asio::executor_work_guard<asio::io_context::executor_type> work;
    std::thread thread;
};

/// Pumps the main thread's events until `done` holds; false after 5 s.
inline bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

/// Waits until what the gateway's thread had queued has run, and what that handed to the main
/// thread has been applied: for checks that something did NOT happen, without a fixed wait. One
/// round trip covers work that takes one hop on each thread, as an event of a stream does.
inline bool drain(const asio::any_io_executor& executor) {
    QObject receiver;
    auto arrived = std::make_shared<std::atomic<bool>>(false);
    asio::post(executor, [&receiver, arrived] {
        QMetaObject::invokeMethod(
            &receiver, [arrived] { *arrived = true; }, Qt::QueuedConnection);
    });
    return waitUntil([&] { return arrived->load(); });
}

/// Pumps the main thread's events for a while, for checks that something does NOT happen.
inline void settle(int milliseconds = 100) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

} // namespace quillmont::testing
