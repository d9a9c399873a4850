#include "engine/ProfinetInterfaceOperationGate.hpp"

namespace profinet {

ProfinetInterfaceOperationGate& ProfinetInterfaceOperationGate::shared() {
    // Deliberately leaked: scans on detached threads may still use it while the process exits.
    static auto* gate = new ProfinetInterfaceOperationGate();
    return *gate;
}

bool ProfinetInterfaceOperationGate::isActive(const std::string& interfaceName) const {
    std::lock_guard lock(mutex);
    return activeInterfaces.contains(interfaceName);
}

void ProfinetInterfaceOperationGate::enter(const std::string& interfaceName) {
    std::unique_lock lock(mutex);
    condition.wait(lock, [&] { return !activeInterfaces.contains(interfaceName); });
    activeInterfaces.insert(interfaceName);
}

void ProfinetInterfaceOperationGate::leave(const std::string& interfaceName) {
    {
        std::lock_guard lock(mutex);
        activeInterfaces.erase(interfaceName);
    }
    // Waiters of every adapter share the condition, so all of them must look again.
    condition.notify_all();
}

} // namespace profinet
