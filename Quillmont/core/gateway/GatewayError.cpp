/*
 * Picks the source of the user's text by the error's kind; an incomplete reply has no text and
 * gets a fixed sentence.
 */
#include "core/gateway/GatewayError.hpp"

namespace quillmont {

std::string GatewayError::localizedDescription() const {
    switch (kind) {
    case Kind::service:
        return message;
    case Kind::missingReplyValue:
        return "Die Antwort des PROFINET-Netzwerkdienstes ist unvollständig.";
    case Kind::client:
        return clientError.localizedDescription();
    }
    return message;
}

} // namespace quillmont
