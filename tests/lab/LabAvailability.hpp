#pragma once

// Whether the lab tests can run here (they need root and network namespaces), and the
// environment they run in.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace profinet::lab {

/// Why the lab tests cannot run here; empty when they can.
inline std::string labUnavailableReason() {
    if (::geteuid() != 0)
        return "not running as root";
    // Probe with a namespace of our own, named after this process so parallel runs differ.
    auto probe = "qmlab-probe-" + std::to_string(::getpid());
    auto added = std::system(("ip netns add " + probe + " >/dev/null 2>&1").c_str());
    if (added != 0)
        return "'ip netns add' is unavailable";
    if (std::system(("ip netns del " + probe + " >/dev/null 2>&1").c_str()) != 0)
        return "'ip netns del' is unavailable";
    return {};
}

/// Nothing when the lab tests can run; otherwise the exit code to end with, after saying why:
/// 77 (skipped) without root or namespaces, 1 without the paths CTest sets.
inline std::optional<int> labPreconditionExitCode() {
    if (auto reason = labUnavailableReason(); !reason.empty()) {
        std::fprintf(stderr, "lab tests need root and network namespaces: %s; skipped\n",
                     reason.c_str());
        return 77;
    }
    for (const char* name : {"QUILLMONT_LAB_DIR", "QUILLMONT_BIN_DIR"}) {
        if (std::getenv(name) == nullptr) {
            std::fprintf(stderr, "lab tests need %s (set by CTest)\n", name);
            return 1;
        }
    }
    return std::nullopt;
}

/// A configuration folder of the run's own (`XDG_CONFIG_HOME`), removed when it goes: no lab test
/// reads or writes root's configuration. Made first in main, since the environment must not
/// change once threads run (a concurrent getenv crashes).
class TemporaryConfigurationHome {
public:
    TemporaryConfigurationHome() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "qmlab-config-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            folder = pattern;
            ::setenv("XDG_CONFIG_HOME", pattern.c_str(), 1);
        }
    }
    ~TemporaryConfigurationHome() {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
    TemporaryConfigurationHome(const TemporaryConfigurationHome&) = delete;
    TemporaryConfigurationHome& operator=(const TemporaryConfigurationHome&) = delete;

private:
    std::filesystem::path folder;
};

} // namespace profinet::lab
