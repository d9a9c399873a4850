#pragma once

#include "rpc/ProfinetRPCIdentity.hpp"
#include "rpc/ProfinetRPCIssue.hpp"
#include "rpc/ProfinetRPCModuleSnapshot.hpp"
#include "rpc/ProfinetRPCPortRecord.hpp"
#include "support/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace profinet {

/// The result of one inventory read of one device.
struct ProfinetRPCInventorySnapshot {
    /// The device's IPv4 address as it was given to the read.
    std::string host;
    Date loadedAt;
    /// One entry per I&M0 filter entry, in record order, duplicates kept.
    std::vector<ProfinetRPCModuleSnapshot> modules;
    /// Distinct (api, slot) pairs among the filter entries.
    int64_t totalModuleCount = 0;
    /// Filter entries.
    int64_t totalSubslotCount = 0;
    /// The submodules due for an I&M0 read were more than the read allows; the tail was not read.
    bool truncated = false;
    std::optional<ProfinetRPCIdentity> identity;
    /// The port records read, in read order.
    std::vector<ProfinetRPCPortRecord> portRecords;
    /// Problems that did not stop the read, in order of occurrence.
    std::vector<ProfinetRPCIssue> warnings;
    /// One-line summary, English (localized).
    std::string message;

    bool operator==(const ProfinetRPCInventorySnapshot&) const = default;

    /// The host, "-", and the seconds of `loadedAt` since 1970 as the shortest decimal text
    /// that reads back as the same number.
    std::string id() const;
};

} // namespace profinet
