/*
 * Creates a network namespace through the `ip` tool, runs commands against it and removes it in
 * the destructor. The methods build command lines from the name fixed in the constructor, while
 * enterNetworkNamespace() moves the calling thread itself.
 */
#include "lab/LabNamespace.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>

namespace profinet::lab {

LabNamespace::LabNamespace(const std::string& prefix) {
    static std::atomic<int> counter{0};
    name_ = prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    created_ = runCommand("ip netns add " + name_).first == 0;
    if (created_) {
        // "default" covers adapters added later.
        runCommand(
            "ip netns exec " + name_ +
            " sysctl -qw net.ipv6.conf.all.disable_ipv6=1 net.ipv6.conf.default.disable_ipv6=1");
        ip("link set lo up");
    }
}

// The processes go first, since a namespace lives on while one still runs in it, even after its
// name is deleted.
LabNamespace::~LabNamespace() {
    if (!created_)
        return;
    // Whatever a test started in the namespace (a DHCP client, a server) ends with it.
    runCommand("for pid in $(ip netns pids " + name_ + "); do kill -KILL $pid; done");
    runCommand("ip netns del " + name_);
}

bool LabNamespace::ip(const std::string& arguments) const {
    return runCommand("ip -n " + name_ + " " + arguments).first == 0;
}

nlohmann::json LabNamespace::ipJSON(const std::string& arguments) const {
    auto [status, output] = runCommand("ip -n " + name_ + " -j " + arguments);
    if (status != 0)
        return nullptr;
    // Output that is not JSON gives a discarded value instead of an exception.
    return nlohmann::json::parse(output, nullptr, false);
}

std::pair<int, std::string> LabNamespace::exec(const std::string& commandLine) const {
    return runCommand("ip netns exec " + name_ + " " + commandLine);
}

// The network namespace must be joined before sysfs is mounted. A failure midway leaves the thread
// partly moved.
bool enterNetworkNamespace(const std::string& namespaceFile) {
    // Private propagation first, so that the new sysfs does not replace the host's /sys.
    return joinNetworkNamespace(namespaceFile) && ::unshare(CLONE_NEWNS) == 0 &&
           ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::umount2("/sys", MNT_DETACH) == 0 && ::mount("sysfs", "/sys", "sysfs", 0, nullptr) == 0;
}

} // namespace profinet::lab
