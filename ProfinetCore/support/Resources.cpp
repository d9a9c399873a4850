/*
 * Finds the data folder from Linux's link to the running program, or gives an empty path when that
 * link can't be read.
 */
#include "support/Resources.hpp"

#include <system_error>

namespace profinet::resources {

std::filesystem::path dataDirectory() {
    std::error_code error;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    return executable.parent_path().parent_path() / "share" / "ProfinetCore";
}

} // namespace profinet::resources
