#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace profinet::SmallFile {

/// The first bytes of `file`, at most `limit` of them, in one open and as few reads as the
/// kernel needs (a sysfs attribute or a /proc file comes whole in its first); none when the file
/// cannot be opened. Meant for files of a few kilobytes: the bytes are read into the stack.
std::optional<std::string> read(const std::filesystem::path& file, std::size_t limit);

/// The largest `limit` that `read` takes.
inline constexpr std::size_t largestLimit = 8192;

} // namespace profinet::SmallFile
