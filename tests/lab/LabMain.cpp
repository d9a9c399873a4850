// The main of the lab tests. They need root and network namespaces; where either is missing
// they are skipped as a whole (exit code 77) with the reason, rather than failing.

#include "lab/LabAvailability.hpp"
#include "platform/linux/DHCPClientRecords.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (const auto exitCode = profinet::lab::labPreconditionExitCode())
        return *exitCode;
    const profinet::lab::TemporaryConfigurationHome configurationHome;
    // The DHCP clients the tests start leave their records below this base, in the directories
    // the service makes below /run, not among the machine's. The base is root's and 0755, as
    // /run is, so that a reader of another user may look below it.
    const auto base = std::filesystem::temp_directory_path() /
                      ("quillmont-lab-dhcp-" + std::to_string(::getpid()));
    std::filesystem::remove_all(base);
    if (!std::filesystem::create_directory(base) || ::chmod(base.c_str(), 0755) != 0) {
        std::fprintf(stderr, "cannot make %s\n", base.c_str());
        return 1;
    }
    profinet::DHCPClientRecords::useStandardDirectory(base,
                                                      profinet::standardDHCPClientRecordDirectory);
    const int status = RUN_ALL_TESTS();
    std::filesystem::remove_all(base);
    return status;
}
