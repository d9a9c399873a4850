#pragma once

#include "configuration/ProfinetConfigurationRequest.hpp"
#include "configuration/ProfinetConfigurationStatus.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "support/Date.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace profinet {

/// The outcome of one configuration job: how far it got and what it saw on the way.
struct ProfinetConfigurationResult {
    /// The job as executed; once the target MAC parsed, `targetMAC` is in canonical form.
    ProfinetConfigurationRequest request;
    ProfinetConfigurationStatus status = ProfinetConfigurationStatus::preflightFailed;
    /// The device as the preflight Get read it; absent without a successful preflight.
    std::optional<ProfinetDCPDevice> before;
    /// The device as the matching read-back read it; present only when verified.
    std::optional<ProfinetDCPDevice> after;
    /// The transaction ID of the accepted Set; absent when no Set was accepted.
    std::optional<uint32_t> xid;
    /// A sentence for the user on the outcome.
    std::string message;
    Date startedAt;
    Date finishedAt;

    bool operator==(const ProfinetConfigurationResult&) const = default;

    /// Seconds from start to finish.
    double duration() const { return (finishedAt - startedAt).count(); }

    /// True exactly for verified and acceptedUnverified: the device took the new value.
    bool isSuccess() const {
        return status == ProfinetConfigurationStatus::verified ||
               status == ProfinetConfigurationStatus::acceptedUnverified;
    }
};

} // namespace profinet
