// Entry point of the checks against Wireshark's dissectors. Without tshark on PATH the whole
// executable reports "skipped" (exit code 77) so CTest shows the gap instead of a pass.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

namespace {

bool tsharkOnPath() {
    const char* path = std::getenv("PATH");
    if (path == nullptr) {
        return false;
    }
    std::stringstream directories{std::string{path}};
    std::string directory;
    while (std::getline(directories, directory, ':')) {
        if (directory.empty()) {
            continue;
        }
        std::error_code error;
        const auto candidate = std::filesystem::path{directory} / "tshark";
        if (std::filesystem::is_regular_file(candidate, error) &&
            (std::filesystem::status(candidate, error).permissions() &
             std::filesystem::perms::others_exec) != std::filesystem::perms::none) {
            return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv) {
    if (!tsharkOnPath()) {
        std::fprintf(stderr, "tshark is not on PATH: skipping the checks against Wireshark's "
                             "dissectors (install the Debian package tshark).\n");
        return 77;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
