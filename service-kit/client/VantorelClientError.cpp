/*
 * Turns a client error into the sentence shown to the user, passing `detail` through unchanged
 * where it already is the whole message.
 */
#include "client/VantorelClientError.hpp"

#include "text/L10n.hpp"

namespace profinet {

std::string VantorelClientError::localizedDescription() const {
    switch (kind) {
    case Kind::invalidReply:
        return L10n::format("The Vantorel returned invalid data: %@", {detail});
    case Kind::serviceError:
    case Kind::encodingFailed:
        return detail;
    case Kind::invalidProxy:
        return L10n::string("The Vantorel socket endpoint is unavailable.");
    case Kind::timedOut:
        return L10n::string("The Vantorel did not respond in time.");
    case Kind::outcomeUnknown:
        return L10n::string("The Vantorel did not answer in time; the change may already have "
                            "been applied. Read the current settings again.");
    }
    // Reached only with a value outside the enumerators handled above, since each case returns;
    // the function still needs a result then.
    return detail;
}

} // namespace profinet
