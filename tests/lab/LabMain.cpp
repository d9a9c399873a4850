// The main of the lab tests. They need root and network namespaces; where either is missing
// they are skipped as a whole (exit code 77) with the reason, rather than failing.

#include "lab/LabAvailability.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (auto reason = profinet::lab::labUnavailableReason(); !reason.empty()) {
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
