#pragma once

#include "json/Json.hpp"
#include "json/JsonMemberNames.hpp"

#include <tl/expected.hpp>

#include <cstddef>
#include <string>
#include <string_view>

// The JSON settings of the service protocol, the same on both sides: dates as milliseconds since
// 1970 (a number with a fraction), raw bytes as standard Base64 with "=" fill, member names as
// the fields are named, compact output. Readers must not depend on member order.
namespace profinet::VantorelCodec {

/// Why a value could not be written.
struct EncodeError {
    std::string message;
    bool operator==(const EncodeError&) const = default;
};

/// The largest JSON document either side reads; it is the frame payload limit.
inline constexpr std::size_t maximumDocumentSize = 8 * 1024 * 1024;

/// Deeper than any record nests (a reply holding a snapshot of stations is about a dozen
/// levels), shallow enough that reading never exhausts the stack.
inline constexpr int maximumDocumentDepth = 64;

inline constexpr json::ParseLimits limits{maximumDocumentSize, maximumDocumentDepth};

/// The most values a command may hold. The application's largest, a start or refresh with
/// every VLAN and 65,536 single-host subnets, holds about 200,000; a reply may hold more (many
/// snapshots of a large plant), so only commands are bounded.
inline constexpr std::size_t maximumCommandValues = 500'000;

/// The bounds of a command read by the service.
inline constexpr json::ParseLimits commandLimits{maximumDocumentSize, maximumDocumentDepth,
                                                 maximumCommandValues};

/// "A floating-point value that is not finite cannot be encoded."
inline constexpr std::string_view nonFiniteNumberMessage =
    "A floating-point value that is not finite cannot be encoded.";

/// The JSON text of `value`; fails when it holds a number that is not finite (JSON cannot
/// write NaN or an infinity).
template <class T> tl::expected<std::string, EncodeError> encode(const T& value) {
    const json::Value encoded = json::encode(value, json::Style{});
    if (!json::hasOnlyFiniteNumbers(encoded)) {
        return tl::unexpected(EncodeError{std::string(nonFiniteNumberMessage)});
    }
    return json::dump(encoded);
}

/// The value of a JSON text from another process; any fault (not UTF-8, not JSON, beyond
/// `bounds` in size, depth or values, a wrong type, a number out of its field's range, a missing
/// member) is a decoding error, never a half-built value.
template <class T>
json::Decoded<T> decode(std::string_view text, const json::ParseLimits& bounds = limits) {
    const auto decodeTree = [](const json::Value& value) {
        return json::decode<T>(value, json::Style{});
    };
    if constexpr (requires { json::Codec<T>::memberNames(); }) {
        // A record that names every member it reads (a command) is parsed without the others:
        // a document just within the bounds then costs the reading of its text, not a tree node
        // per member no one reads.
        return json::parse(text, bounds, json::Codec<T>::memberNames()).and_then(decodeTree);
    } else {
        return json::parse(text, bounds).and_then(decodeTree);
    }
}

} // namespace profinet::VantorelCodec
