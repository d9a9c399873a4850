/*
 * Reads the start of a small file through one descriptor into a stack buffer and returns it as a
 * string.
 */
#include "platform/linux/SmallFile.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace profinet::SmallFile {

std::optional<std::string> read(const std::filesystem::path& file, std::size_t limit) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    std::array<char, largestLimit> buffer;
    const std::size_t wanted = std::min(limit, buffer.size());
    std::size_t length = 0;
    while (length < wanted) {
        const auto count = ::read(descriptor, buffer.data() + length, wanted - length);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // End of file and a failed read both end the loop, so the bytes gathered so far are
        // returned, possibly an empty string.
        if (count <= 0) {
            break;
        }
        length += static_cast<std::size_t>(count);
    }
    ::close(descriptor);
    return std::string(buffer.data(), length);
}

} // namespace profinet::SmallFile
