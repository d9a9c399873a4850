// The service's backend over a discovery service on in-memory adapters: what runs where.

#include "runtime/ProfinetLiveNetworkServiceBackend.hpp"

#include "ProfinetCore/engine/FakeMachine.hpp"
#include "memory/VantorelMemoryTracker.hpp"
#include "runtime/VantorelRuntime.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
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

// What a Get to a silent device holds while it waits, through each layer it passes: the
// discovery service and its frame router's pending entry (5 KB; 8 KB while the request, the
// adapter's record and room for the result waited in one coroutine more), the service's
// backend (1 KB more; 2 KB while it took the result apart in a coroutine of its own), and the
// runtime's command with its reply's making. The
// listener counts a command it has read as 16 KiB until what it runs shows: the runtime's
// part must fit that, and a user's share of the memory for clients' work as many as it may run.
TEST(ProfinetLiveNetworkServiceBackend, HoldsLittleForEachGetThatWaitsForASilentDevice) {
    if (!VantorelMemoryTracker::counting()) {
        GTEST_SKIP() << "the allocation hooks are not linked in";
    }
    asio::io_context context;
    auto work = asio::make_work_guard(context);
    std::thread loop([&] { context.run(); });
    testing::FakeMachine machine;
    ProfinetDCPDiscoveryService discovery(context.get_executor(), machine.platform());
    auto backend = std::make_shared<ProfinetLiveNetworkServiceBackend>(discovery);
    auto runtime = VantorelRuntime::make(context.get_executor(), backend);
    // Each spawned as it is called, with nothing of the test's own waiting around it.
    const auto executor = [&] {
        return VantorelMemoryTracker::charged(context.get_executor(),
                                              VantorelMemoryTracker::current());
    };
    struct Layer {
        const char* name;
        std::function<void(uint64_t device)> start;
        std::size_t mostBytes;
    };
    const auto request = [](uint64_t device) {
        char mac[18];
        std::snprintf(mac, sizeof mac, "02:00:00:ee:%02x:%02x",
                      static_cast<unsigned>((device >> 8) & 0xff),
                      static_cast<unsigned>(device & 0xff));
        return ProfinetDCPGetRequest{testing::fakeAdapterName, mac, std::nullopt};
    };
    const Layer layers[] = {
        {"the discovery service",
         [&](uint64_t device) {
             asio::co_spawn(executor(), discovery.getDeviceDetails(request(device), 60),
                            asio::detached);
         },
         5 * 1024},
        {"the backend",
         [&](uint64_t device) {
             asio::co_spawn(executor(), backend->getDeviceDetails(request(device)), asio::detached);
         },
         5 * 1024},
        {"the runtime",
         [&](uint64_t device) {
             const auto target = request(device);
             asio::co_spawn(executor(),
                            runtime->handleEncoded(
                                VantorelCommand::getDevice(
                                    {target.interfaceName, target.targetMAC, std::nullopt}),
                                VantorelRuntime::Caller{"client-" + std::to_string(device), 4242}),
                            asio::detached);
         },
         8 * 1024},
    };
    uint64_t device = 0;
    for (std::size_t index = 0; index < std::size(layers); ++index) {
        const auto& layer = layers[index];
        SCOPED_TRACE(layer.name);
        auto& account = VantorelMemoryTracker::accountOf(static_cast<uid_t>(4300 + index));
        const auto start = [&](std::size_t count) {
            const std::size_t sentBefore = machine.io->sentFrames().size();
            asio::post(context, [&, count] {
                VantorelMemoryTracker::Scope charged(&account);
                for (std::size_t started = 0; started < count; ++started) {
                    layer.start(++device);
                }
            });
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            while (machine.io->sentFrames().size() < sentBefore + count &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(1ms);
            }
            return machine.io->sentFrames().size() >= sentBefore + count;
        };
        // The first opens the adapter and starts its router: the service's, not a Get's.
        ASSERT_TRUE(start(1));
        const std::int64_t before = account.held;
        constexpr std::size_t count = 64;
        ASSERT_TRUE(start(count));
        const auto each = static_cast<std::size_t>(account.held - before) / count;
        std::printf("%s: %zu bytes for each Get waiting for a silent device\n", layer.name, each);
        EXPECT_LE(each, layer.mostBytes);
    }
    std::promise<void> stopped;
    asio::co_spawn(context, discovery.shutdown(), [&](std::exception_ptr) { stopped.set_value(); });
    stopped.get_future().wait();
    work.reset();
    loop.join();
}

} // namespace
} // namespace profinet
