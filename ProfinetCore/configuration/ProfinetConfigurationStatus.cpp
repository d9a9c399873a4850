/*
 * Maps a job status to the text that crosses the service connection, and reads such text back
 * through the shared JSON enum helper.
 */
#include "configuration/ProfinetConfigurationStatus.hpp"

namespace profinet {

std::string_view toString(ProfinetConfigurationStatus status) {
    switch (status) {
    case ProfinetConfigurationStatus::verified:
        return "verified";
    case ProfinetConfigurationStatus::acceptedUnverified:
        return "acceptedUnverified";
    case ProfinetConfigurationStatus::rejected:
        return "rejected";
    case ProfinetConfigurationStatus::timedOut:
        return "timedOut";
    case ProfinetConfigurationStatus::preflightFailed:
        return "preflightFailed";
    }
    // Reached only by a value outside the named cases, such as one made by a cast.
    return "preflightFailed";
}

std::optional<ProfinetConfigurationStatus> configurationStatusFromString(std::string_view text) {
    return json::enumFromString<ProfinetConfigurationStatus>(text);
}

} // namespace profinet
