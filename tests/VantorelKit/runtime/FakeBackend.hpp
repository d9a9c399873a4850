#pragma once

#include "configuration/ProfinetConfigurationExecutor.hpp"
#include "runtime/VantorelBackend.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace profinet::testing {

/// A backend whose sessions are streams the test feeds by hand and whose DCP answers the test
/// sets; it records what it was asked.
class FakeBackend final : public VantorelBackend {
public:
    std::vector<ProfinetDCPNetworkInterface> interfaces;
    /// How often the adapters were listed.
    std::atomic<int> listings = 0;
    std::map<std::string, runtime::StreamProducer<ProfinetDiscoveryEvent>> producers;
    std::vector<std::pair<std::string, std::optional<ProfinetDCPRefreshRequest>>> starts;
    std::vector<std::string> stops;
    std::vector<ProfinetDCPGetRequest> gets;
    /// When each of them began.
    std::vector<std::chrono::steady_clock::time_point> getStarts;
    std::vector<ProfinetConfigurationRequest> configurations;
    std::vector<ProfinetDCPSignalRequest> signals;
    tl::expected<ProfinetDCPGetResult, ProfinetDCPOperationError> getAnswer = ProfinetDCPGetResult{};
    VantorelBackendResult<ProfinetDCPSignalResult> signalAnswer = ProfinetDCPSignalResult{};
    VantorelBackendResult<void> refreshAnswer;
    VantorelBackendResult<ProfinetNetworkInterfaceIPv4Reply> interfaceAnswer =
        ProfinetNetworkInterfaceIPv4Reply{};
    ProfinetConfigurationResult configurationAnswer;
    /// Events a new session on the adapter delivers at once, as a real one would within its
    /// first moments; with `finishScripted` its stream then ends.
    std::map<std::string, std::vector<ProfinetDiscoveryEvent>> scripted;
    bool finishScripted = false;
    /// How long a Get takes, as one waiting for a slow device does.
    std::chrono::milliseconds getDuration{0};
    /// While set, Gets and target searches (adapter listings) wait until the test calls
    /// `releaseHeld` instead: a device (a host) that answers when the test says, however slow
    /// the machine is.
    bool holdGets = false;
    bool holdListings = false;
    /// While set, Signals and configurations wait as held Gets do: a Set whose answer is on
    /// its way.
    bool holdSets = false;
    std::vector<std::shared_ptr<asio::steady_timer>> held;
    /// Held waits that ended because their caller cancelled them, not because the test let
    /// them answer.
    int cancelledWaits = 0;
    /// Signals and configurations that ran to their end.
    int setsFinished = 0;
    /// While set, a target search sends its Gets one at a time through `getDeviceDetails`, as
    /// the discovery service does, to devices that stay silent; otherwise it sends none.
    bool searchesWithGets = false;

    /// Lets every Get and listing that is held answer; on the loop's thread.
    void releaseHeld() {
        for (const auto& timer : held) {
            timer->cancel();
        }
        held.clear();
    }

    /// Lets the Get or listing held longest answer, freeing one place; on the loop's thread.
    void releaseOldestHeld() {
        if (!held.empty()) {
            held.front()->cancel();
            held.erase(held.begin());
        }
    }

    /// Ends every running session, as the discovery service does when it shuts down.
    void finishSessions() {
        for (auto& [adapter, producer] : producers) {
            producer.finish();
        }
        producers.clear();
    }

    /// Pushes an event into the adapter's running session; false when none runs.
    bool push(const std::string& adapter, ProfinetDiscoveryEvent event) {
        auto found = producers.find(adapter);
        return found != producers.end() && found->second.push(std::move(event));
    }

    asio::awaitable<std::vector<ProfinetDCPNetworkInterface>> availableInterfaces() override {
        ++listings;
        if (holdListings) {
            co_await untilReleased();
        }
        co_return interfaces;
    }
    asio::awaitable<runtime::Stream<ProfinetDiscoveryEvent>>
    startSession(std::string adapterName,
                 std::optional<ProfinetDCPRefreshRequest> options) override {
        starts.emplace_back(adapterName, options);
        auto [stream, producer] = runtime::makeStream<ProfinetDiscoveryEvent>(32);
        if (const auto events = scripted.find(adapterName); events != scripted.end()) {
            for (const auto& event : events->second) {
                producer.push(event);
            }
            if (finishScripted) {
                producer.finish();
            }
        }
        producers[adapterName] = std::move(producer);
        co_return std::move(stream);
    }
    asio::awaitable<VantorelBackendResult<void>>
    requestRefresh(ProfinetDCPRefreshRequest) override {
        co_return refreshAnswer;
    }
    asio::awaitable<void> stopSession(std::string adapterName) override {
        stops.push_back(adapterName);
        co_return;
    }
    asio::awaitable<tl::expected<ProfinetDCPGetResult, ProfinetDCPOperationError>>
    getDeviceDetails(ProfinetDCPGetRequest request) override {
        gets.push_back(request);
        getStarts.push_back(std::chrono::steady_clock::now());
        if (holdGets) {
            co_await untilReleased();
        } else if (getDuration.count() > 0) {
            asio::steady_timer timer(co_await asio::this_coro::executor, getDuration);
            co_await timer.async_wait(asio::use_awaitable);
        }
        co_return getAnswer;
    }
    asio::awaitable<ProfinetTargetResolutionResult>
    resolveConfigurationTarget(ProfinetDCPDevice observed, int64_t window) override {
        if (searchesWithGets) {
            co_return co_await ProfinetConfigurationExecutor::resolveTarget(
                std::move(observed), window, 0.1,
                [this](ProfinetDCPGetRequest request, double) { return silentGet(request); });
        }
        // A search for a device that stays silent lasts its whole window.
        if (holdGets) {
            co_await untilReleased();
        }
        ProfinetTargetResolutionResult result;
        result.observedMAC = observed.macAddress;
        co_return result;
    }
    asio::awaitable<VantorelBackendResult<ProfinetDCPSignalResult>>
    signal(ProfinetDCPSignalRequest request) override {
        signals.push_back(request);
        if (holdSets) {
            co_await untilReleased();
        }
        ++setsFinished;
        co_return signalAnswer;
    }
    asio::awaitable<ProfinetConfigurationResult>
    performConfiguration(ProfinetConfigurationRequest request) override {
        configurations.push_back(request);
        if (holdSets) {
            co_await untilReleased();
        }
        ++setsFinished;
        co_return configurationAnswer;
    }
    asio::awaitable<VantorelBackendResult<ProfinetNetworkInterfaceIPv4Reply>>
    configureInterfaceIPv4(ProfinetNetworkInterfaceIPv4Command) override {
        co_return interfaceAnswer;
    }

private:
    asio::awaitable<void> untilReleased() {
        auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                          asio::steady_timer::time_point::max());
        held.push_back(timer);
        co_await timer->async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        if ((co_await asio::this_coro::cancellation_state).cancelled() !=
            asio::cancellation_type::none) {
            ++cancelledWaits;
        }
    }

    /// A Get of a search, recorded and held or timed as any Get, that no device answers.
    asio::awaitable<tl::expected<ProfinetDCPGetResult, ProfinetDCPOperationError>>
    silentGet(ProfinetDCPGetRequest request) {
        const auto targetMAC = request.targetMAC;
        co_await getDeviceDetails(std::move(request));
        co_return tl::unexpected(
            ProfinetDCPOperationError(ProfinetDCPDiscoveryError::getTimedOut(targetMAC)));
    }
};

} // namespace profinet::testing
