// The host ARP table read for real: a network namespace of the test's own with a veth pair and
// neighbour entries of every kind, read by a child process that has joined the namespace (the
// kernel shows /proc/net/arp per network namespace).

#include "platform/linux/ProfinetLocalARPTable.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace profinet {
namespace {

using ::testing::ElementsAre;

// A namespace that exists for the lifetime of the object, deleted however the test ends.
class ScratchNamespace {
public:
    ScratchNamespace() {
        static std::atomic<int> counter{0};
        name_ = "qmarp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        created_ = std::system(("ip netns add " + name_).c_str()) == 0;
    }
    ~ScratchNamespace() {
        if (created_) {
            [[maybe_unused]] const int status =
                std::system(("ip netns del " + name_ + " >/dev/null 2>&1").c_str());
        }
    }
    ScratchNamespace(const ScratchNamespace&) = delete;
    ScratchNamespace& operator=(const ScratchNamespace&) = delete;

    bool created() const { return created_; }
    const std::string& name() const { return name_; }

    /// Runs `ip -n <namespace> <arguments>`; true on success.
    bool ip(const std::string& arguments) const {
        return std::system(("ip -n " + name_ + " " + arguments).c_str()) == 0;
    }

private:
    std::string name_;
    bool created_ = false;
};

// The neighbours of `adapter` as "<mac> <ip>" lines, read by a child that joined the namespace
// and uses the library's default table path. Nothing when the child fails.
std::optional<std::vector<std::string>> neighboursInside(const ScratchNamespace& scratch,
                                                         const std::string& adapter) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        const int namespaceFile = ::open(("/run/netns/" + scratch.name()).c_str(), O_RDONLY);
        if (namespaceFile < 0 || ::setns(namespaceFile, CLONE_NEWNET) != 0) {
            ::_exit(2);
        }
        std::string lines;
        for (const auto& device : systemARPNeighbors(adapter)) {
            lines += device.macAddress + " " + device.ipAddress.value_or("-") + " " +
                     device.interfaceName + " " + std::to_string(device.discoverySources.size()) +
                     "\n";
        }
        const bool written =
            ::write(pipeEnds[1], lines.data(), lines.size()) == static_cast<ssize_t>(lines.size());
        ::_exit(written ? 0 : 3);
    }
    ::close(pipeEnds[1]);
    if (child < 0) {
        ::close(pipeEnds[0]);
        return std::nullopt;
    }
    std::string output;
    char buffer[512];
    ssize_t count = 0;
    while ((count = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(ARPTableLab, ReadsCompleteNeighboursOfOneAdapterInsideANamespace) {
    ScratchNamespace scratch;
    ASSERT_TRUE(scratch.created()) << "ip netns add " << scratch.name();
    ASSERT_TRUE(scratch.ip("link add arp0 type veth peer name arp1"));
    ASSERT_TRUE(scratch.ip("link set arp0 up"));
    ASSERT_TRUE(scratch.ip("link set arp1 up"));
    // Static, resolved, unresolved, and another adapter's entry.
    ASSERT_TRUE(scratch.ip("neigh add 10.99.0.2 lladdr 02:00:00:0a:0b:0c nud permanent dev arp0"));
    ASSERT_TRUE(scratch.ip("neigh add 10.99.0.3 lladdr 00:1b:1b:00:00:03 nud stale dev arp0"));
    ASSERT_TRUE(scratch.ip("neigh add 10.99.0.4 nud incomplete dev arp0"));
    ASSERT_TRUE(scratch.ip("neigh add 10.99.1.2 lladdr 02:00:00:00:01:02 nud permanent dev arp1"));

    const auto arp0 = neighboursInside(scratch, "arp0");
    ASSERT_TRUE(arp0) << "the reader in the namespace failed";
    // Device order: the Siemens OUI first.
    EXPECT_THAT(*arp0, ElementsAre("00:1b:1b:00:00:03 10.99.0.3 arp0 1",
                                   "02:00:00:0a:0b:0c 10.99.0.2 arp0 1"));

    const auto arp1 = neighboursInside(scratch, "arp1");
    ASSERT_TRUE(arp1);
    EXPECT_THAT(*arp1, ElementsAre("02:00:00:00:01:02 10.99.1.2 arp1 1"));

    const auto missing = neighboursInside(scratch, "arp9");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());
}

} // namespace
} // namespace profinet
