#pragma once

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace profinet {

/// Lets only one one-shot scan or listen run on an adapter at a time: a second one on the same
/// adapter blocks its thread until the first has ended; operations on different adapters run at
/// the same time. Waiters of one adapter go on in no particular order.
class ProfinetInterfaceOperationGate {
public:
    /// The process-wide gate, created on first use and never released.
    static ProfinetInterfaceOperationGate& shared();

    /// Runs `body` once no other operation of the gate runs on `interfaceName`, and returns its
    /// result; the gate's lock is not held while the body runs, and the adapter is released
    /// however the body ends (also by an exception).
    template <class Body> auto run(const std::string& interfaceName, Body&& body) -> decltype(body()) {
        enter(interfaceName);
        const Release release{*this, interfaceName};
        return std::forward<Body>(body)();
    }

    /// True while an operation runs on the adapter.
    bool isActive(const std::string& interfaceName) const;

private:
    struct Release {
        ProfinetInterfaceOperationGate& gate;
        const std::string& interfaceName;
        ~Release() { gate.leave(interfaceName); }
    };

    void enter(const std::string& interfaceName);
    void leave(const std::string& interfaceName);

    mutable std::mutex mutex;
    std::condition_variable condition;
    std::set<std::string> activeInterfaces;
};

} // namespace profinet
