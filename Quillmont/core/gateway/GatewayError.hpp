#pragma once

#include "client/VantorelClientError.hpp"

#include <string>

namespace quillmont {

/// Why the gateway has no result for a request: the service said no, its answer lacked the part
/// the request needs, or the client got no answer to show at all.
struct GatewayError {
    enum class Kind {
        /// The reply's status was not "ok"; `message` is the reply's message.
        service,
        /// The reply lacked the part the request needs.
        missingReplyValue,
        /// The client has no reply (`clientError` says why): unreachable service, time-out,
        /// undecodable answer, or a change whose outcome is unknown.
        client,
    };

    Kind kind = Kind::service;
    std::string message;
    profinet::VantorelClientError clientError;

    static GatewayError service(std::string message) {
        return {Kind::service, std::move(message), {}};
    }
    static GatewayError missingReplyValue() { return {Kind::missingReplyValue, {}, {}}; }
    static GatewayError client(profinet::VantorelClientError error) {
        return {Kind::client, {}, std::move(error)};
    }

    /// The text for the user: the service's own message, the fixed incomplete-answer text, or
    /// the client error's description.
    std::string localizedDescription() const;

    /// True for a change (DCP Set, host IPv4 settings) that was sent and never answered.
    bool isOutcomeUnknown() const {
        return kind == Kind::client &&
               clientError.kind == profinet::VantorelClientError::Kind::outcomeUnknown;
    }

    bool operator==(const GatewayError&) const = default;
};

} // namespace quillmont
