#pragma once

#include "runtime/VantorelBackend.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <map>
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
    std::vector<ProfinetConfigurationRequest> configurations;
    std::vector<ProfinetDCPSignalRequest> signals;
    VantorelBackendResult<ProfinetDCPGetResult> getAnswer = ProfinetDCPGetResult{};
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
    asio::awaitable<VantorelBackendResult<ProfinetDCPGetResult>>
    getDeviceDetails(ProfinetDCPGetRequest request) override {
        gets.push_back(request);
        if (getDuration.count() > 0) {
            asio::steady_timer timer(co_await asio::this_coro::executor, getDuration);
            co_await timer.async_wait(asio::use_awaitable);
        }
        co_return getAnswer;
    }
    asio::awaitable<ProfinetTargetResolutionResult>
    resolveConfigurationTarget(ProfinetDCPDevice observed, int64_t) override {
        ProfinetTargetResolutionResult result;
        result.observedMAC = observed.macAddress;
        co_return result;
    }
    asio::awaitable<VantorelBackendResult<ProfinetDCPSignalResult>>
    signal(ProfinetDCPSignalRequest request) override {
        signals.push_back(request);
        co_return signalAnswer;
    }
    asio::awaitable<ProfinetConfigurationResult>
    performConfiguration(ProfinetConfigurationRequest request) override {
        configurations.push_back(request);
        co_return configurationAnswer;
    }
    asio::awaitable<VantorelBackendResult<ProfinetNetworkInterfaceIPv4Reply>>
    configureInterfaceIPv4(ProfinetNetworkInterfaceIPv4Command) override {
        co_return interfaceAnswer;
    }
};

} // namespace profinet::testing
