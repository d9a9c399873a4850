#include "memory/VantorelMemoryTracker.hpp"

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace profinet {
namespace {

namespace Tracker = VantorelMemoryTracker;

// Users of their own, so that nothing else in the process charges them.
Tracker::Account& freshAccount() {
    static uid_t next = 4'000'000'000;
    return Tracker::accountOf(next++);
}

std::int64_t held(const Tracker::Account& account) {
    return account.held.load();
}

TEST(VantorelMemoryTracker, ChargesABlockToItsScopeAndReleasesItWhereverItIsFreed) {
    if (!Tracker::counting()) {
        GTEST_SKIP() << "the allocation hooks are not linked in";
    }
    auto& outer = freshAccount();
    auto& inner = freshAccount();
    std::unique_ptr<std::vector<char>> made;
    std::unique_ptr<std::vector<char>> nested;
    std::unique_ptr<std::vector<char>> after;
    {
        Tracker::Scope scope(&outer);
        made = std::make_unique<std::vector<char>>(100'000);
        {
            Tracker::Scope again(&inner);
            nested = std::make_unique<std::vector<char>>(50'000);
        }
        // The inner scope's end gives the thread back to the outer one.
        after = std::make_unique<std::vector<char>>(10'000);
    }
    EXPECT_GE(held(outer), 110'000);
    EXPECT_LT(held(outer), 110'000 + 1024);
    EXPECT_GE(held(inner), 50'000);
    EXPECT_LT(held(inner), 50'000 + 1024);
    EXPECT_EQ(Tracker::current(), nullptr);
    // Outside any scope a block is nobody's: freed on another thread, each block releases the
    // account it was charged to, whoever runs then.
    auto unscoped = std::make_unique<std::vector<char>>(70'000);
    std::thread([&] {
        Tracker::Scope elsewhere(&inner);
        made.reset();
        unscoped.reset();
    }).join();
    EXPECT_LT(held(outer), 10'000 + 1024);
    EXPECT_GE(held(inner), 50'000);
    nested.reset();
    after.reset();
    EXPECT_EQ(held(outer), 0);
    EXPECT_EQ(held(inner), 0);
    EXPECT_GE(outer.peak.load(), 110'000);
}

// A coroutine spawned on a charged executor is charged after each of its waits, on whichever
// thread of the pool it resumes; the pool's own work beside it is not.
TEST(VantorelMemoryTracker, ChargesEveryStepOfWorkOnAChargedExecutor) {
    if (!Tracker::counting()) {
        GTEST_SKIP() << "the allocation hooks are not linked in";
    }
    auto& account = freshAccount();
    asio::thread_pool pool(2);
    std::vector<std::unique_ptr<std::vector<char>>> kept;
    auto work = [&kept]() -> asio::awaitable<void> {
        for (int step = 0; step < 4; ++step) {
            asio::steady_timer timer(co_await asio::this_coro::executor,
                                     std::chrono::milliseconds(1));
            co_await timer.async_wait(asio::use_awaitable);
            kept.push_back(std::make_unique<std::vector<char>>(25'000));
        }
    };
    std::unique_ptr<std::vector<char>> beside;
    auto done =
        asio::co_spawn(Tracker::charged(pool.get_executor(), &account), work(), asio::use_future);
    asio::post(pool, [&beside] { beside = std::make_unique<std::vector<char>>(500'000); });
    done.get();
    pool.join();
    EXPECT_GE(held(account), 100'000);
    EXPECT_LT(held(account), 100'000 + 16 * 1024);
    kept.clear();
    beside.reset();
    EXPECT_LT(held(account), 16 * 1024);
}

} // namespace
} // namespace profinet
