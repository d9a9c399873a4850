#pragma once

#include <filesystem>

namespace profinet::resources {

/// The library's installed data folder: <folder of the running executable>/../share/ProfinetCore.
/// The build tree has the same layout, so tests and uninstalled builds find their data too.
std::filesystem::path dataDirectory();

} // namespace profinet::resources
