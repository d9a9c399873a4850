// The main of the lab tests. They need root and network namespaces; where either is missing
// they are skipped as a whole (exit code 77) with the reason, rather than failing.

#include "lab/LabAvailability.hpp"

#include <gtest/gtest.h>


#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (const auto exitCode = profinet::lab::labPreconditionExitCode())
        return *exitCode;
    const profinet::lab::TemporaryConfigurationHome configurationHome;
    return RUN_ALL_TESTS();
}
