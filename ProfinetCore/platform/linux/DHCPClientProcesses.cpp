/*
 * Finds the adapters run by the service's DHCP client by scanning the process directories under
 * procRoot. Each numeric entry passes through its command line, then the adapter filter, then a
 * comparison of network namespaces. A process that cannot be read or ends during the scan is
 * skipped or judged on what could be read, so the answer is a snapshot.
 */
#include "platform/linux/DHCPClientProcesses.hpp"

#include "platform/linux/SmallFile.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

namespace profinet {

namespace {

// A command line is at most a page or so for dhclient; longer ones are not the service's client.
constexpr std::size_t longestCommandLine = SmallFile::largestLimit;

std::optional<std::vector<std::string>> commandLine(const std::filesystem::path& file) {
    const auto text = SmallFile::read(file, longestCommandLine);
    // Kernel threads have an empty command line. A text that reaches the limit is refused, as its
    // last argument could not be relied on to be the adapter.
    if (!text || text->empty() || text->size() == longestCommandLine) {
        return std::nullopt;
    }
    std::vector<std::string> arguments;
    std::string_view rest(*text);
    while (!rest.empty()) {
        const auto end = rest.find('\0');
        arguments.emplace_back(rest.substr(0, end));
        // Arguments end in a NUL, so the final one leaves nothing behind and adds no empty
        // argument that would pass for the adapter. Without the npos case, end + 1 would wrap to 0
        // and the loop would never finish.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return arguments;
}

std::string_view baseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The adapter a command line of the service's dhclient manages: its last argument.
std::optional<std::string> managedAdapter(const std::vector<std::string>& arguments) {
    // Base names are compared, so the install directories of client and script do not matter:
    // "/sbin/dhclient -sf /x/SCRIPT eth0" gives eth0 when SCRIPT is the service's.
    if (arguments.size() < 2 || baseName(arguments.front()) != "dhclient") {
        return std::nullopt;
    }
    const auto script = std::find(arguments.begin(), arguments.end(), "-sf");
    if (script == arguments.end() || script + 1 == arguments.end() ||
        baseName(*(script + 1)) != dhcpClientScriptName) {
        return std::nullopt;
    }
    return arguments.back();
}

// The link's text identifies the namespace, so two processes share one when their texts are equal.
std::optional<std::filesystem::path> namespaceOf(const std::filesystem::path& link) {
    std::error_code error;
    auto target = std::filesystem::read_symlink(link, error);
    return error ? std::nullopt : std::optional(std::move(target));
}

} // namespace

std::set<std::string, std::less<>>
adaptersWithServiceDHCPClient(std::string_view onlyAdapter, const std::filesystem::path& procRoot) {
    std::set<std::string, std::less<>> adapters;
    // Read through thread-self because on Linux each thread can be in its own network namespace.
    const auto own = namespaceOf(procRoot / "thread-self" / "ns" / "net");
    std::error_code error;
    for (std::filesystem::directory_iterator entry(procRoot, error), end; !error && entry != end;
         entry.increment(error)) {
        const auto name = entry->path().filename().string();
        if (name.empty() ||
            !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            continue;
        }
        const auto arguments = commandLine(entry->path() / "cmdline");
        const auto adapter = arguments ? managedAdapter(*arguments) : std::nullopt;
        if (!adapter || (!onlyAdapter.empty() && *adapter != onlyAdapter)) {
            continue;
        }
        const auto theirs = namespaceOf(entry->path() / "ns" / "net");
        // Skipped only when both namespaces are known and differ; the same adapter name may exist
        // in another one.
        if (own && theirs && *own != *theirs) {
            continue;
        }
        adapters.insert(*adapter);
    }
    return adapters;
}

} // namespace profinet
