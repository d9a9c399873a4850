// The rtnetlink monitor in a network namespace of its own: bringing its loopback up is a link
// and address change it must see. Skips where namespaces cannot be created (no CAP_SYS_ADMIN).

#include "state/NetworkInterfaceChangeMonitor.hpp"

#include "Quillmont/state/ScriptedDiscoveryGateway.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

/// Moves the calling thread into a new network namespace and back when it goes away.
class PrivateNetworkNamespace {
public:
    PrivateNetworkNamespace() : original(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC)) {
        if (original >= 0 && ::unshare(CLONE_NEWNET) == 0)
            entered = true;
    }
    ~PrivateNetworkNamespace() {
        if (entered && ::setns(original, CLONE_NEWNET) != 0)
            std::abort();
        if (original >= 0)
            ::close(original);
    }
    bool isEntered() const { return entered; }

private:
    int original;
    bool entered = false;
};

/// Brings the namespace's loopback up with `ip`, run from this thread so it inherits the namespace.
bool bringLoopbackUp() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp("ip", "ip", "link", "set", "lo", "up", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

TEST(NetworkInterfaceChangeMonitor, SeesALinkChangeAndNothingAfterStop) {
    PrivateNetworkNamespace namespace_;
    if (!namespace_.isEntered())
        GTEST_SKIP() << "cannot create a network namespace: " << std::strerror(errno);
    int changes = 0;
    quillmont::NetworkInterfaceChangeMonitor monitor([&] { ++changes; });
    monitor.start();
    ASSERT_TRUE(monitor.isActive());
    ASSERT_TRUE(bringLoopbackUp());
    EXPECT_TRUE(quillmont::testing::waitUntil([&] { return changes > 0; }));

    monitor.stop();
    EXPECT_FALSE(monitor.isActive());
    const int seen = changes;
    const pid_t child = ::fork();
    if (child == 0) {
        ::execlp("ip", "ip", "link", "set", "lo", "down", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    quillmont::testing::settle(100);
    EXPECT_EQ(changes, seen);
}

} // namespace
