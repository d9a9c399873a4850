// Entry point of the checks of exported files with the tools engineers open them in. Without
// jq or python3 on PATH the whole executable reports "skipped" (exit code 77).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    for (const char* tool : {"jq", "python3"}) {
        const std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
        if (std::system(probe.c_str()) != 0) {
            std::fprintf(stderr, "%s is not on PATH: skipping the checks of exported files "
                                 "(install the Debian packages jq and python3).\n", tool);
            return 77;
        }
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
