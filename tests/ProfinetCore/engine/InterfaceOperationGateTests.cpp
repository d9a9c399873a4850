// The per-adapter gate of one-shot scans: one operation per adapter at a time, different
// adapters at the same time, and an adapter released however its operation ends.

#include "engine/ProfinetInterfaceOperationGate.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace profinet {
namespace {

using namespace std::chrono_literals;

// Checks the gate from several threads: operations passed to run under one adapter name must not
// overlap, while those under different names may. Promises set inside an operation tell the test
// thread that the adapter is held, and only then does it start the competing call. The tests also
// expect run to hand back the operation's return value or exception, and isActive to be false once
// the adapter is released.
TEST(InterfaceOperationGate, OperationsOnOneAdapterRunOneAfterTheOther) {
    ProfinetInterfaceOperationGate gate;
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::vector<std::thread> threads;
    for (int index = 0; index < 4; ++index) {
        threads.emplace_back([&] {
            gate.run("eth1", [&] {
                const int now = ++inside;
                int seen = mostInside.load();
                // Raises the maximum without a lock: a failed exchange reloads seen, so the loop
                // ends once another thread has stored a value at least as high.
                while (now > seen && !mostInside.compare_exchange_weak(seen, now)) {
                }
                std::this_thread::sleep_for(10ms);
                --inside;
            });
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(mostInside.load(), 1);
    EXPECT_FALSE(gate.isActive("eth1"));
}

TEST(InterfaceOperationGate, OperationsOnDifferentAdaptersOverlap) {
    ProfinetInterfaceOperationGate gate;
    std::promise<void> firstInside;
    std::promise<void> secondInside;
    auto first = std::async(std::launch::async, [&] {
        return gate.run("eth1", [&] {
            firstInside.set_value();
            // The bound keeps a gate that serialises different adapters from hanging the test:
            // eth2 would wait for eth1, this wait would time out after 2 s, and first would yield
            // false.
            return secondInside.get_future().wait_for(2s) == std::future_status::ready;
        });
    });
    firstInside.get_future().wait();
    EXPECT_TRUE(gate.isActive("eth1"));
    gate.run("eth2", [&] { secondInside.set_value(); });
    EXPECT_TRUE(first.get());
}

TEST(InterfaceOperationGate, FailingOperationReleasesTheAdapterAndPassesItsResultOn) {
    ProfinetInterfaceOperationGate gate;
    EXPECT_THROW(gate.run("eth1", []() -> int { throw std::runtime_error("read failed"); }),
                 std::runtime_error);
    EXPECT_FALSE(gate.isActive("eth1"));
    EXPECT_EQ(gate.run("eth1", [] { return 7; }), 7);
}

TEST(InterfaceOperationGate, SecondOperationWaitsForTheFirst) {
    ProfinetInterfaceOperationGate gate;
    std::promise<void> firstInside;
    std::promise<void> releaseFirst;
    std::atomic<bool> firstDone{false};
    auto first = std::async(std::launch::async, [&] {
        gate.run("eth1", [&] {
            firstInside.set_value();
            releaseFirst.get_future().wait();
            firstDone = true;
        });
    });
    firstInside.get_future().wait();
    auto second = std::async(std::launch::async, [&] { return gate.run("eth1", [&] {
        return firstDone.load(); }); });
    // Still waiting after 50 ms means second is held back; the firstDone value it returns then
    // shows that it ran after the first operation's last step.
    EXPECT_EQ(second.wait_for(50ms), std::future_status::timeout);
    releaseFirst.set_value();
    EXPECT_TRUE(second.get());
    first.get();
}

} // namespace
} // namespace profinet
