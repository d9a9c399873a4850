#include "memory/VantorelMemoryTracker.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <new>
#include <string>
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

// The total takes in a thread's work in batches, lagging it by less than one, and takes in what
// a thread left unadded when the thread ends; each account stays exact throughout.
TEST(VantorelMemoryTracker, AddsWhatEachThreadChargedToTheTotalByTheThreadsEnd) {
    if (!Tracker::counting()) {
        GTEST_SKIP() << "the allocation hooks are not linked in";
    }
    constexpr std::int64_t batch = 16 * 1024;
    auto& account = freshAccount();
    for (const std::size_t size : {std::size_t{100}, std::size_t{1'000'000}}) {
        SCOPED_TRACE(size);
        const auto before = static_cast<std::int64_t>(Tracker::heldInTotal());
        std::unique_ptr<std::vector<char>> block;
        std::promise<void> made;
        std::promise<void> done;
        auto madeNow = made.get_future();
        auto doneNow = done.get_future();
        std::thread worker([&] {
            {
                Tracker::Scope scope(&account);
                block = std::make_unique<std::vector<char>>(size);
            }
            made.set_value();
            doneNow.wait();
        });
        madeNow.wait();
        const std::int64_t charged = held(account);
        EXPECT_GE(charged, static_cast<std::int64_t>(size));
        const auto seen = static_cast<std::int64_t>(Tracker::heldInTotal()) - before;
        EXPECT_LE(seen, charged);
        EXPECT_GT(seen + batch, charged);
        done.set_value();
        worker.join();
        EXPECT_EQ(static_cast<std::int64_t>(Tracker::heldInTotal()) - before, charged);
        // Freed here, the calling thread's own work counts at once.
        block.reset();
        EXPECT_EQ(held(account), 0);
        EXPECT_EQ(static_cast<std::int64_t>(Tracker::heldInTotal()), before);
    }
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

// Every form of the global allocation functions, each beside a delete form that frees what it
// makes; the aligned ones at an alignment past malloc's own.
struct AllocationForm {
    const char* name;
    void* (*allocate)(std::size_t size);
    void (*free)(void* pointer, std::size_t size);
    std::size_t alignment;
    bool throws;
};

constexpr std::size_t wide = 64;
constexpr std::align_val_t wideAlignment{wide};

const AllocationForm allocationForms[] = {
    {"new, delete", [](std::size_t size) { return ::operator new(size); },
     [](void* pointer, std::size_t) { ::operator delete(pointer); }, alignof(std::max_align_t),
     true},
    {"new, sized delete", [](std::size_t size) { return ::operator new(size); },
     [](void* pointer, std::size_t size) { ::operator delete(pointer, size); },
     alignof(std::max_align_t), true},
    {"new[], delete[]", [](std::size_t size) { return ::operator new[](size); },
     [](void* pointer, std::size_t) { ::operator delete[](pointer); }, alignof(std::max_align_t),
     true},
    {"new[], sized delete[]", [](std::size_t size) { return ::operator new[](size); },
     [](void* pointer, std::size_t size) { ::operator delete[](pointer, size); },
     alignof(std::max_align_t), true},
    {"nothrow new", [](std::size_t size) { return ::operator new(size, std::nothrow); },
     [](void* pointer, std::size_t) { ::operator delete(pointer, std::nothrow); },
     alignof(std::max_align_t), false},
    {"nothrow new[]", [](std::size_t size) { return ::operator new[](size, std::nothrow); },
     [](void* pointer, std::size_t) { ::operator delete[](pointer, std::nothrow); },
     alignof(std::max_align_t), false},
    {"aligned new", [](std::size_t size) { return ::operator new(size, wideAlignment); },
     [](void* pointer, std::size_t) { ::operator delete(pointer, wideAlignment); }, wide, true},
    {"aligned new, sized delete",
     [](std::size_t size) { return ::operator new(size, wideAlignment); },
     [](void* pointer, std::size_t size) { ::operator delete(pointer, size, wideAlignment); },
     wide, true},
    {"aligned new[]", [](std::size_t size) { return ::operator new[](size, wideAlignment); },
     [](void* pointer, std::size_t) { ::operator delete[](pointer, wideAlignment); }, wide, true},
    {"aligned new[], sized delete[]",
     [](std::size_t size) { return ::operator new[](size, wideAlignment); },
     [](void* pointer, std::size_t size) { ::operator delete[](pointer, size, wideAlignment); },
     wide, true},
    {"aligned nothrow new",
     [](std::size_t size) { return ::operator new(size, wideAlignment, std::nothrow); },
     [](void* pointer, std::size_t) { ::operator delete(pointer, wideAlignment, std::nothrow); },
     wide, false},
    {"aligned nothrow new[]",
     [](std::size_t size) { return ::operator new[](size, wideAlignment, std::nothrow); },
     [](void* pointer, std::size_t) { ::operator delete[](pointer, wideAlignment, std::nothrow); },
     wide, false},
};

// Keeps the compiler from leaving out an allocation whose block nobody uses.
void* volatile madeBlock = nullptr;

// A size the block's header would make wrap around is refused as one the allocator cannot
// provide: each form once returned a block of a few bytes for it. Only sizes within the header's
// bytes of the largest: larger ones reach the allocator, which AddressSanitizer's ends the test
// for.
TEST(VantorelMemoryTracker, RefusesSizesNoBlockCanHaveInEveryForm) {
    if (!Tracker::counting()) {
        GTEST_SKIP() << "the allocation hooks are not linked in";
    }
    constexpr auto largest = std::numeric_limits<std::size_t>::max();
    for (const auto& form : allocationForms) {
        for (const std::size_t missing : {0u, 1u, 8u, 15u, 16u, 24u, 31u}) {
            SCOPED_TRACE(std::string(form.name) + ", SIZE_MAX - " + std::to_string(missing));
            const std::size_t size = largest - missing;
            if (form.throws) {
                EXPECT_THROW(madeBlock = form.allocate(size), std::bad_alloc);
            } else {
                madeBlock = form.allocate(size);
                EXPECT_EQ(madeBlock, nullptr);
            }
        }
    }
}

// Every form charges its block to the scope it is made in, at the alignment asked for, and its
// delete form releases it.
TEST(VantorelMemoryTracker, ChargesAndReleasesTheBlocksOfEveryForm) {
    if (!Tracker::counting()) {
        GTEST_SKIP() << "the allocation hooks are not linked in";
    }
    constexpr std::size_t size = 100'000;
    for (const auto& form : allocationForms) {
        SCOPED_TRACE(form.name);
        auto& account = freshAccount();
        void* block = nullptr;
        {
            Tracker::Scope scope(&account);
            block = form.allocate(size);
        }
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % form.alignment, 0u);
        // The caller's bytes are all there to write.
        std::fill_n(static_cast<char*>(block), size, 'x');
        EXPECT_GE(held(account), static_cast<std::int64_t>(size));
        EXPECT_LT(held(account), static_cast<std::int64_t>(size + form.alignment + 1024));
        {
            // Freed in another scope, it still releases its own account.
            Tracker::Scope elsewhere(&freshAccount());
            form.free(block, size);
        }
        EXPECT_EQ(held(account), 0);
    }
}

// A strand over the service's executor runs its handlers as the service's work, even where the
// loop runs them within a client's work; a client's executor over that strand charges its
// client. So whether the service's executor holds an io_context's executor in place or wraps
// another one.
TEST(VantorelMemoryTracker, RunsTheServicesWorkAsTheServicesWhoeverRunsTheLoop) {
    auto& account = freshAccount();
    asio::io_context context;
    const asio::any_io_executor executors[] = {
        context.get_executor(),
        asio::require(context.get_executor(), asio::execution::outstanding_work.tracked)};
    for (const auto& executor : executors) {
        auto strand = asio::make_strand(Tracker::theService(executor));
        auto client = Tracker::charged(strand, &account);
        std::vector<Tracker::Account*> ran;
        asio::post(strand, [&ran] { ran.push_back(Tracker::current()); });
        asio::post(client, [&ran] { ran.push_back(Tracker::current()); });
        {
            Tracker::Scope clientsWork(&account);
            context.poll();
            context.restart();
        }
        EXPECT_EQ(ran, (std::vector<Tracker::Account*>{nullptr, &account}));
    }
}

} // namespace
} // namespace profinet
