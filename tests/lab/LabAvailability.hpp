#pragma once

// Whether the lab tests can run here: they need root and network namespaces.

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace profinet::lab {

/// Why the lab tests cannot run here; empty when they can.
inline std::string labUnavailableReason() {
    if (::geteuid() != 0)
        return "not running as root";
    // Probe with a namespace of our own, named after this process so parallel runs differ.
    auto probe = "qmlab-probe-" + std::to_string(::getpid());
    auto added = std::system(("ip netns add " + probe + " >/dev/null 2>&1").c_str());
    if (added != 0)
        return "'ip netns add' is unavailable";
    if (std::system(("ip netns del " + probe + " >/dev/null 2>&1").c_str()) != 0)
        return "'ip netns del' is unavailable";
    return {};
}

} // namespace profinet::lab
