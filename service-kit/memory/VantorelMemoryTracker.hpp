#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/execution.hpp>
#include <asio/io_context.hpp>
#include <asio/prefer.hpp>
#include <asio/query.hpp>
#include <asio/require.hpp>

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace profinet {

/// Counts the memory the service allocates while it works for a client, charged to the
/// client's user at each allocation and released from that user at the block's free, on
/// whatever thread either happens. The work in hand names whom it works for with a `Scope`;
/// the service's allocation hooks (linked into the service and its tests) then charge every
/// block made meanwhile, and each block remembers its account. Blocks made outside any scope
/// (the monitored adapters' events, the service's own state) are the service's, bounded on
/// their own. Without the hooks nothing is counted.
namespace VantorelMemoryTracker {

/// What one user's work holds. Accounts live as long as the process: a block may be freed
/// long after its user's last connection ended.
struct Account {
    explicit Account(uid_t user) : user(user) {}
    const uid_t user;
    std::atomic<std::int64_t> held = 0;
    std::atomic<std::int64_t> peak = 0;
};

/// The account of `user`, made on first use.
Account& accountOf(uid_t user);

/// Bytes charged to every account now, and the most they held at once since the last reset.
/// Each account's count is exact; the total lags what each other thread charged or released by
/// less than 16 KiB, the calling thread's own work counted.
std::size_t heldInTotal();
std::size_t peakInTotal();
/// Starts a new peak from what is held now (of the total and of every account).
void resetPeaks();
/// True when the allocation hooks are linked in, so that the figures mean something.
bool counting();

/// The account the running thread's allocations go to; none outside any scope.
Account* current();

/// What the running thread has charged less what it released, to any account, since it began:
/// two readings around a piece of work tell what that work left held.
std::int64_t chargedOnThisThread();

/// Charges the running thread's allocations to `account` (none: to the service) until it ends,
/// then restores whom they went to before.
class Scope {
public:
    explicit Scope(Account* account) noexcept;
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Account* previous;
};

/// What the hooks call: `bytes` more or fewer for `account` (never none).
void charge(Account& account, std::size_t bytes) noexcept;
void release(Account& account, std::size_t bytes) noexcept;
/// Marks the hooks as linked in; called once, from their static initialiser.
void hooksPresent() noexcept;

/// An executor that runs everything it is given in a scope of `account`: a coroutine spawned
/// on it, and every step of it after a wait, is charged to that account, whichever thread runs
/// it. It forwards every property to the executor it wraps (a strand stays that strand).
template <class Inner> class ChargedExecutor {
public:
    ChargedExecutor(Inner inner, Account* account) noexcept
        : inner(std::move(inner)), account(account) {}

    template <class Function> void execute(Function&& function) const {
        asio::execution::execute(
            inner, [account = account, function = std::forward<Function>(function)]() mutable {
                Scope scope(account);
                std::move(function)();
            });
    }

    template <class Property>
    requires asio::can_query<const Inner&, const Property&>::value decltype(auto)
    query(const Property& property) const
        noexcept(asio::is_nothrow_query<const Inner&, const Property&>::value) {
        return asio::query(inner, property);
    }

    template <class Property>
    requires asio::can_require<const Inner&, const Property&>::value auto
    require(const Property& property) const {
        using Required = std::decay_t<decltype(asio::require(inner, property))>;
        return ChargedExecutor<Required>(asio::require(inner, property), account);
    }

    template <class Property>
    requires asio::can_prefer<const Inner&, const Property&>::value auto
    prefer(const Property& property) const {
        using Preferred = std::decay_t<decltype(asio::prefer(inner, property))>;
        return ChargedExecutor<Preferred>(asio::prefer(inner, property), account);
    }

    const Inner& wrapped() const noexcept { return inner; }
    Account* charged() const noexcept { return account; }

    friend bool operator==(const ChargedExecutor& left, const ChargedExecutor& right) noexcept {
        return left.inner == right.inner && left.account == right.account;
    }

private:
    Inner inner;
    Account* account;
};

template <class Inner> ChargedExecutor<Inner> charged(Inner inner, Account* account) {
    return ChargedExecutor<Inner>(std::move(inner), account);
}

/// The executor of type `Target` that `executor` holds; none when it holds another type (asio's
/// own `target` does not look).
template <class Target> const Target* heldExecutor(const asio::any_io_executor& executor) {
    return executor.target_type() == typeid(Target) ? executor.target<Target>() : nullptr;
}

/// `executor`, running what it is given as the service's own work. A strand over it runs its
/// handlers so even when it runs them at once within a client's work: a strand's batch would
/// otherwise be charged to whoever's handler happened to start it. An io_context's executor is
/// wrapped as itself: small enough for `any_io_executor` to hold in place, it is copied at every
/// step of every task without an allocation, where a wrapped `any_io_executor` made a block of
/// its own at each of them.
inline asio::any_io_executor theService(asio::any_io_executor executor) {
    if (const auto* context = heldExecutor<asio::io_context::executor_type>(executor)) {
        return asio::any_io_executor(charged(*context, nullptr));
    }
    return asio::any_io_executor(charged(std::move(executor), nullptr));
}

} // namespace VantorelMemoryTracker
} // namespace profinet
