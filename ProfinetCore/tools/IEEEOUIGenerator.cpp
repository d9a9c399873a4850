// Builds the library's OUI table from the IEEE registry listings:
//   IEEEOUIGenerator <output table> <registry.csv>...
// Later listings win where a prefix repeats. Exits non-zero, leaving the old table in place,
// when a listing cannot be read or lacks its columns.

#include "tools/IEEEOUIRegistry.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

std::optional<std::string> readFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return std::nullopt;
    }
    std::ostringstream contents;
    contents << stream.rdbuf();
    return std::move(contents).str();
}

} // namespace

int main(int argumentCount, char** arguments) {
    if (argumentCount < 3) {
        std::cerr << "usage: IEEEOUIGenerator <output table> <registry.csv>...\n";
        return 2;
    }
    const std::filesystem::path output = arguments[1];
    std::vector<profinet::tools::RegistryEntry> entries;
    for (int index = 2; index < argumentCount; ++index) {
        const std::filesystem::path listing = arguments[index];
        const auto text = readFile(listing);
        if (!text) {
            std::cerr << "IEEEOUIGenerator: cannot read " << listing.string() << ": "
                      << std::strerror(errno) << "\n";
            return 1;
        }
        auto listed = profinet::tools::registryEntries(*text);
        if (!listed) {
            std::cerr << "IEEEOUIGenerator: " << listing.string()
                      << " has no Assignment and Organization Name columns\n";
            return 1;
        }
        entries.insert(entries.end(), std::make_move_iterator(listed->begin()),
                       std::make_move_iterator(listed->end()));
    }

    // Written beside the target and renamed, so a reader never sees half a table.
    std::filesystem::create_directories(output.parent_path());
    const std::filesystem::path temporary = output.string() + ".tmp";
    {
        std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
        stream << profinet::tools::tableText(entries);
        if (!stream.flush()) {
            std::cerr << "IEEEOUIGenerator: cannot write " << temporary.string() << "\n";
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, output, error);
    if (error) {
        std::cerr << "IEEEOUIGenerator: cannot replace " << output.string() << ": "
                  << error.message() << "\n";
        return 1;
    }
    return 0;
}
