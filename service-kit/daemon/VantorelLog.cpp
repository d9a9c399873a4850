#include "daemon/VantorelLog.hpp"

#include <unistd.h>

#include <string>

namespace profinet::VantorelLog {

void line(std::string_view text) {
    const std::string whole = "Vantorel: " + std::string(text) + "\n";
    // Nowhere to report a log that cannot be written.
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, whole.data(), whole.size());
}

} // namespace profinet::VantorelLog
