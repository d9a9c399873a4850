#pragma once

#include "json/Json.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace profinet {

/// How far a configuration job got; the raw values are how the outcome crosses the service
/// connection.
enum class ProfinetConfigurationStatus {
    /// The Set was accepted and the new value was read back.
    verified,
    /// The Set was accepted; no read-back was asked for, or none showed the new value.
    acceptedUnverified,
    /// The Set failed with any error other than a timeout.
    rejected,
    /// The Set, or the preflight read, got no answer in time.
    timedOut,
    /// Nothing was written: bad MAC or value, or the preflight read failed otherwise.
    preflightFailed,
};

std::string_view toString(ProfinetConfigurationStatus status);

/// The status of an exact raw value (letter case counts); nothing for any other text.
std::optional<ProfinetConfigurationStatus> configurationStatusFromString(std::string_view text);

namespace json {
template <> struct EnumCases<ProfinetConfigurationStatus> {
    static constexpr std::array all{
        ProfinetConfigurationStatus::verified, ProfinetConfigurationStatus::acceptedUnverified,
        ProfinetConfigurationStatus::rejected, ProfinetConfigurationStatus::timedOut,
        ProfinetConfigurationStatus::preflightFailed};
};
} // namespace json

} // namespace profinet
