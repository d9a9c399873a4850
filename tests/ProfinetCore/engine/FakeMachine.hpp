#pragma once

// A machine with one in-memory adapter, en7, for the discovery service's platform.

#include "FakeFrameIO.hpp"

#include "engine/ProfinetDCPDiscoveryService.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace profinet::testing {

inline const std::string fakeAdapterName = "en7";

inline ProfinetDCPNetworkInterface
fakeAdapter(std::optional<std::string> mac = "02:00:00:00:00:01") {
    ProfinetDCPNetworkInterface adapter;
    adapter.name = fakeAdapterName;
    adapter.macAddress = std::move(mac);
    // A /30: two hosts, one of them the adapter, so the ARP sweep is one frame.
    adapter.ipv4Addresses = {"10.0.0.1"};
    adapter.ipv4SubnetMask = "255.255.255.252";
    adapter.ipv4AddressConfigurations =
        std::vector<ProfinetIPv4AddressConfiguration>{{"10.0.0.1", "255.255.255.252"}};
    return adapter;
}

/// A service platform whose only adapter is en7 on `io`, with a fixed transaction ID.
struct FakeMachine {
    static constexpr uint32_t transactionID = 0x01020304U;

    std::shared_ptr<FakeFrameIO> io = std::make_shared<FakeFrameIO>();
    /// The adapters listed; the service reads them on a thread of its own.
    void setAdapters(std::vector<ProfinetDCPNetworkInterface> listed) {
        std::lock_guard lock(adaptersMutex);
        adapters = std::move(listed);
    }
    std::optional<ProfinetDCPDiscoveryError> openFailure;
    std::atomic<int> opened = 0;
    std::atomic<int> openAttempts = 0;
    /// Runs inside `openFrameIO`, before it answers (to interleave other calls with it).
    std::function<void()> whileOpening;
    /// Runs inside `availableInterfaces` with the number of the call, from 1 on (to block it).
    std::function<void(int)> whileEnumerating;
    std::atomic<int> enumerations = 0;

    ProfinetDCPDiscoveryService::Platform platform() {
        ProfinetDCPDiscoveryService::Platform result;
        result.availableInterfaces = [this] {
            const int call = ++enumerations;
            if (whileEnumerating) {
                whileEnumerating(call);
            }
            std::lock_guard lock(adaptersMutex);
            return adapters;
        };
        result.openFrameIO = [this](const std::string&)
            -> tl::expected<std::shared_ptr<ProfinetFrameIO>, ProfinetDCPDiscoveryError> {
            ++openAttempts;
            if (whileOpening) {
                whileOpening();
            }
            if (openFailure) {
                return tl::unexpected(*openFailure);
            }
            ++opened;
            return io;
        };
        result.transactionID = [] { return transactionID; };
        return result;
    }

private:
    std::mutex adaptersMutex;
    std::vector<ProfinetDCPNetworkInterface> adapters{fakeAdapter()};
};

} // namespace profinet::testing
