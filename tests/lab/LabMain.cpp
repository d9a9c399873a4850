// The main of the lab tests. They need root and network namespaces; where either is missing
// they are skipped as a whole (exit code 77) with the reason, rather than failing.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Why the lab tests cannot run here; empty when they can.
std::string unavailableReason() {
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

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (auto reason = unavailableReason(); !reason.empty()) {
        std::fprintf(stderr, "lab tests need root and network namespaces: %s; skipped\n",
                     reason.c_str());
        return 77;
    }
    for (const char* name : {"QUILLMONT_LAB_DIR", "QUILLMONT_BIN_DIR"}) {
        if (std::getenv(name) == nullptr) {
            std::fprintf(stderr, "lab tests need %s (set by CTest)\n", name);
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}
