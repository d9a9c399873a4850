#pragma once

#include "json/Json.hpp"

#include <array>
#include <optional>
#include <string_view>

namespace profinet {

/// The outcome a reply reports; the raw values are also the JSON values. The client does not
/// interpret it; its caller does.
enum class VantorelReplyStatus {
    ok,
    /// The command failed to decode, failed validation, or needs a monitoring session the
    /// client does not have.
    invalidRequest,
    /// Packet access, the adapter, or any adapter is missing.
    unavailable,
    /// Any other error.
    failed,
};

constexpr std::string_view toString(VantorelReplyStatus status) {
    switch (status) {
    case VantorelReplyStatus::ok:
        return "ok";
    case VantorelReplyStatus::invalidRequest:
        return "invalidRequest";
    case VantorelReplyStatus::unavailable:
        return "unavailable";
    case VantorelReplyStatus::failed:
        return "failed";
    }
    return "failed";
}

namespace json {
template <> struct EnumCases<VantorelReplyStatus> {
    static constexpr std::array all{VantorelReplyStatus::ok, VantorelReplyStatus::invalidRequest,
                                    VantorelReplyStatus::unavailable, VantorelReplyStatus::failed};
};
} // namespace json

/// The status of an exact raw value; nothing for any other text.
inline std::optional<VantorelReplyStatus> replyStatusFromString(std::string_view text) {
    return json::enumFromString<VantorelReplyStatus>(text);
}

} // namespace profinet
