#pragma once

#include <string>

namespace profinet::runtime {

/// The error of an operation that ended because its caller was cancelled.
struct Cancelled {
    bool operator==(const Cancelled&) const = default;

    /// "The operation was cancelled.", localized.
    std::string errorDescription() const;
};

} // namespace profinet::runtime
