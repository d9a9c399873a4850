#include "memory/VantorelMemoryTracker.hpp"

#include <map>
#include <mutex>

namespace profinet::VantorelMemoryTracker {

namespace {

// Trivially constructed and destroyed, so the allocation hooks may read it on any thread at
// any time, before main and during the process's end included.
constinit thread_local Account* running = nullptr;
// What the running thread charged less what it released, to any account: what a piece of work
// on one thread left held is the difference between two readings.
constinit thread_local std::int64_t chargedHere = 0;

std::atomic<std::int64_t> total = 0;
std::atomic<std::int64_t> totalPeak = 0;
std::atomic<bool> hooked = false;

void raise(std::atomic<std::int64_t>& peak, std::int64_t value) noexcept {
    auto seen = peak.load(std::memory_order_relaxed);
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
    }
}

// What a thread charged and released that the total does not show yet: it is added once it
// reaches a batch either way, and when the thread ends. Every allocation of a client's work
// added to the total at once, an atomic add beside the account's own: some 6 % of the service
// thread's time under a flood of health checks, each check making dozens of blocks and
// freeing as many. A thread's charges and releases mostly cancel out, so the total is rarely
// touched; it lags each thread's work by less than a batch.
constexpr std::int64_t totalBatch = 16 * 1024;

class UnaddedToTotal {
public:
    UnaddedToTotal() = default;
    UnaddedToTotal(const UnaddedToTotal&) = delete;
    UnaddedToTotal& operator=(const UnaddedToTotal&) = delete;
    // Blocks the thread's later destructors free are added at once.
    ~UnaddedToTotal() {
        add();
        ended = true;
    }

    void add(std::int64_t amount) noexcept {
        bytes += amount;
        if (ended || bytes >= totalBatch || bytes <= -totalBatch) {
            add();
        }
    }

    void add() noexcept {
        if (bytes != 0) {
            raise(totalPeak, total.fetch_add(bytes, std::memory_order_relaxed) + bytes);
            bytes = 0;
        }
    }

private:
    std::int64_t bytes = 0;
    bool ended = false;
};

thread_local UnaddedToTotal unadded;

struct Registry {
    std::mutex mutex;
    std::map<uid_t, Account*> accounts;
};

Registry& registry() {
    // Never destroyed: blocks charged to an account may be freed during the process's end.
    static Registry* const instance = [] {
        Scope unscoped(nullptr);
        return new Registry;
    }();
    return *instance;
}

} // namespace

Account& accountOf(uid_t user) {
    auto& accounts = registry();
    // The account and its entry are the service's own, whoever asks for them.
    Scope unscoped(nullptr);
    std::lock_guard lock(accounts.mutex);
    auto& account = accounts.accounts[user];
    if (account == nullptr) {
        account = new Account(user);
    }
    return *account;
}

std::size_t heldInTotal() {
    unadded.add();
    return static_cast<std::size_t>(std::max<std::int64_t>(total.load(), 0));
}

std::size_t peakInTotal() {
    unadded.add();
    return static_cast<std::size_t>(std::max<std::int64_t>(totalPeak.load(), 0));
}

void resetPeaks() {
    auto& accounts = registry();
    Scope unscoped(nullptr);
    std::lock_guard lock(accounts.mutex);
    unadded.add();
    totalPeak.store(total.load());
    for (auto& [user, account] : accounts.accounts) {
        account->peak.store(account->held.load());
    }
}

bool counting() {
    return hooked.load(std::memory_order_relaxed);
}

Account* current() {
    return running;
}

std::int64_t chargedOnThisThread() {
    return chargedHere;
}

Scope::Scope(Account* account) noexcept : previous(running) {
    running = account;
}

Scope::~Scope() {
    running = previous;
}

void charge(Account& account, std::size_t bytes) noexcept {
    const auto amount = static_cast<std::int64_t>(bytes);
    raise(account.peak, account.held.fetch_add(amount, std::memory_order_relaxed) + amount);
    chargedHere += amount;
    unadded.add(amount);
}

void release(Account& account, std::size_t bytes) noexcept {
    const auto amount = static_cast<std::int64_t>(bytes);
    account.held.fetch_sub(amount, std::memory_order_relaxed);
    chargedHere -= amount;
    unadded.add(-amount);
}

void hooksPresent() noexcept {
    hooked.store(true);
}

} // namespace profinet::VantorelMemoryTracker
