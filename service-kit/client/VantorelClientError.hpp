#pragma once

#include <string>

namespace profinet {

/// Why a request to the service has no reply to show. A reply whose status is not "ok" is no
/// error here; its reader interprets the status.
struct VantorelClientError {
    enum class Kind {
        /// What arrived is not a reply of this protocol version; `detail` says what was wrong.
        invalidReply,
        /// The connection could not be opened or broke; `detail` is the system's text.
        serviceError,
        /// What answers on the socket does not speak the service's frames.
        invalidProxy,
        timedOut,
        /// A change (DCP Set, host IPv4 settings) was sent and no answer came: the device or
        /// adapter may have been changed or not.
        outcomeUnknown,
        /// The command could not be written; `detail` says why.
        encodingFailed,
    };

    Kind kind = Kind::serviceError;
    std::string detail;

    /// The text for the user, through the library's localization table.
    std::string localizedDescription() const;

    bool operator==(const VantorelClientError&) const = default;
};

} // namespace profinet
