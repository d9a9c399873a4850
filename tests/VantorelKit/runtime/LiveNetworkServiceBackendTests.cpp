// The service's backend over a discovery service on in-memory adapters: what runs where.

#include "runtime/ProfinetLiveNetworkServiceBackend.hpp"

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace profinet {
namespace {

using namespace std::chrono_literals;

ProfinetDCPNetworkInterface adapterNamed(std::string name) {
    ProfinetDCPNetworkInterface adapter;
    adapter.name = std::move(name);
    adapter.isConfiguredService = true;
    return adapter;
}

/// A host configurator whose every change waits, as one waiting for a slow nmcli or dhclient
/// does, until the test lets it go.
struct SlowChanges {
    std::mutex lock;
    std::condition_variable changed;
    int entered = 0;
    bool released = false;

    ProfinetLiveNetworkServiceBackend::HostConfigurator configurator() {
        return [this](const ProfinetNetworkInterfaceIPv4Command&,
                      const ProfinetDCPNetworkInterface& adapter)
                   -> tl::expected<ProfinetNetworkInterfaceIPv4Reply,
                                   ProfinetMacOSNetworkConfiguratorError> {
            std::unique_lock guard(lock);
            ++entered;
            changed.notify_all();
            changed.wait(guard, [this] { return released; });
            return ProfinetNetworkInterfaceIPv4Reply{false, adapter};
        };
    }

    bool waitUntilEntered(int count) {
        std::unique_lock guard(lock);
        // Only a failing test waits this long, however loaded the machine.
        return changed.wait_for(guard, 60s, [&] { return entered >= count; });
    }

    void release() {
        std::lock_guard guard(lock);
        released = true;
        changed.notify_all();
    }
};

TEST(ProfinetLiveNetworkServiceBackend, ListingNeverWaitsBehindChanges) {
    asio::io_context context;
    auto work = asio::make_work_guard(context);
    std::thread loop([&] { context.run(); });

    ProfinetDCPDiscoveryService::Platform platform;
    platform.availableInterfaces = [] {
        return std::vector<ProfinetDCPNetworkInterface>{adapterNamed("pn0")};
    };
    platform.transactionID = [] { return 1u; };
    SlowChanges slow;
    {
        ProfinetDCPDiscoveryService discovery(context.get_executor(), platform);
        ProfinetLiveNetworkServiceBackend backend(discovery, slow.configurator());

        // Two changes of the adapter, both waiting for their tools.
        std::vector<std::future<void>> changesDone;
        for (int index = 0; index < 2; ++index) {
            auto done = std::make_shared<std::promise<void>>();
            changesDone.push_back(done->get_future());
            ProfinetNetworkInterfaceIPv4Command command{"pn0", {}, "10.0.0.5", "255.255.255.0",
                                                        "0.0.0.0", {}};
            asio::co_spawn(context, backend.configureInterfaceIPv4(std::move(command)),
                           [done](std::exception_ptr, auto) { done->set_value(); });
        }
        ASSERT_TRUE(slow.waitUntilEntered(1));

        // Meanwhile another client lists the adapters: it is answered while the changes still
        // wait for their tools, which they do until released.
        std::promise<std::size_t> listed;
        auto listedFuture = listed.get_future();
        asio::co_spawn(context, backend.availableInterfaces(),
                       [&listed](std::exception_ptr, std::vector<ProfinetDCPNetworkInterface> all) {
                           listed.set_value(all.size());
                       });
        const bool answered = listedFuture.wait_for(60s) == std::future_status::ready;
        EXPECT_TRUE(answered) << "the listing waited behind the changes";

        slow.release();
        for (auto& done : changesDone) {
            EXPECT_EQ(done.wait_for(60s), std::future_status::ready);
        }
        if (answered) {
            EXPECT_EQ(listedFuture.get(), 1u);
        } else {
            listedFuture.wait();
        }
    }
    work.reset();
    loop.join();
}

} // namespace
} // namespace profinet
