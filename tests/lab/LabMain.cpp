// The main of the lab tests. They need root and network namespaces; where either is missing
// they are skipped as a whole (exit code 77) with the reason, rather than failing.

#include "lab/LabAvailability.hpp"
#include "platform/linux/DHCPClientRecords.hpp"

#include <gtest/gtest.h>


#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (const auto exitCode = profinet::lab::labPreconditionExitCode())
        return *exitCode;
    const profinet::lab::TemporaryConfigurationHome configurationHome;
    // The DHCP clients the tests start leave their records here, not among the machine's.
    const auto records = std::filesystem::temp_directory_path() /
                         ("quillmont-lab-dhcp-clients-" + std::to_string(::getpid()));
    profinet::DHCPClientRecords::useStandardDirectory(records);
    const int status = RUN_ALL_TESTS();
    std::filesystem::remove_all(records);
    return status;
}
