#pragma once

// A network namespace of a test's own, with helpers to change and read it from outside with
// `ip -n` and to run library code inside it on a thread that joined it. The namespace is deleted
// however the test ends, and everything in it goes with it.

#include "lab/LabPlant.hpp"

#include "model/ProfinetDCPNetworkInterface.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace profinet::lab {

/// The adapter of that name in an adapter list; none when it is not there.
inline const ProfinetDCPNetworkInterface*
adapterNamed(const std::vector<ProfinetDCPNetworkInterface>& list, const std::string& name) {
    for (const auto& adapter : list) {
        if (adapter.name == name) {
            return &adapter;
        }
    }
    return nullptr;
}

/// Moves the calling thread into the network namespace of the file and into a mount namespace
/// of its own with sysfs mounted afresh (sysfs shows the adapters of the namespace that mounted
/// it), as "ip netns exec" does; false when that fails.
bool enterNetworkNamespace(const std::string& namespaceFile);

/// Runs `body` on a thread that entered the namespace this way and returns its result.
template <class Body>
auto insideNetworkNamespace(const std::string& namespaceFile, Body&& body) -> decltype(body()) {
    return onThreadInNamespace(namespaceFile, enterNetworkNamespace, std::forward<Body>(body));
}

class LabNamespace {
public:
    /// A fresh namespace named "<prefix>-<pid>-<counter>", loopback up, IPv6 off.
    explicit LabNamespace(const std::string& prefix);
    ~LabNamespace();
    LabNamespace(const LabNamespace&) = delete;
    LabNamespace& operator=(const LabNamespace&) = delete;

    bool created() const { return created_; }
    const std::string& name() const { return name_; }

    /// Runs `ip -n <namespace> <arguments>` (arguments as a shell would split them); true on
    /// success.
    bool ip(const std::string& arguments) const;
    /// The JSON that `ip -n <namespace> -j <arguments>` prints; null when it fails.
    nlohmann::json ipJSON(const std::string& arguments) const;
    /// Runs a command line inside the namespace (`ip netns exec`); its exit status and output.
    std::pair<int, std::string> exec(const std::string& commandLine) const;

    /// Runs `body` on a thread that joined the namespace (with a sysfs of its own, so that the
    /// adapter list reads the namespace's adapters) and returns its result.
    template <class Body> auto inside(Body&& body) const -> decltype(body()) {
        return insideNetworkNamespace("/run/netns/" + name_, std::forward<Body>(body));
    }

    std::string name_;
    bool created_ = false;
};

} // namespace profinet::lab
