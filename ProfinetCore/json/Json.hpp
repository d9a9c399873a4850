#pragma once

// One JSON layer for every record: keys are field names, absent optionals are left out (and
// read back as absent from a missing key or null), required fields are required, enumerations
// with text raw values travel as their raw value, payload enumerations as one-key objects.
// Decoding is strict where nlohmann's own conversions are not: 70000 does not fit a 16-bit
// field, -1 no unsigned one, 1.5 and true are not integers.

#include "support/Date.hpp"
#include "text/Text.hpp"

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace profinet::json {

using Value = nlohmann::json;

/// Why a JSON value could not be read, with the path of the offending value
/// ("devices[2].vendorID: 70000 does not fit an unsigned 16-bit integer").
struct DecodeError {
    std::string path;
    std::string reason;

    std::string message() const { return path.empty() ? reason : path + ": " + reason; }
    bool operator==(const DecodeError&) const = default;
};

template <class T> using Decoded = tl::expected<T, DecodeError>;

inline tl::unexpected<DecodeError> failure(std::string reason) {
    return tl::unexpected(DecodeError{{}, std::move(reason)});
}

/// The connection carries dates as milliseconds since 1970; exported files as ISO 8601 text.
/// Both ISO 8601 styles write whole seconds in UTC with "Z"; `iso8601` also reads fractional
/// seconds, `internetDateTime` reads only whole seconds with a zone designator (RFC 3339
/// without the optional fraction), as the topology reference and inventory files require.
enum class DateStyle { millisecondsSince1970, iso8601, internetDateTime };

struct Style {
    DateStyle dates = DateStyle::millisecondsSince1970;
};

/// Specialise with `static Value encode(const T&, const Style&)` and
/// `static Decoded<T> decode(const Value&, const Style&)`.
template <class T, class Enable = void> struct Codec;

template <class T> Value encode(const T& value, const Style& style = {}) {
    return Codec<T>::encode(value, style);
}

template <class T> Decoded<T> decode(const Value& value, const Style& style = {}) {
    return Codec<T>::decode(value, style);
}

/// Serialises without ever throwing: bytes that are not UTF-8 become U+FFFD.
/// Indent -1 is compact; object keys come out sorted.
std::string dump(const Value& value, int indent = -1);

/// Parses a JSON text.
Decoded<Value> parse(std::string_view text);

/// Bounds for JSON from another process: the decoders recurse once per nesting level, and a
/// document's size bounds the memory it can make the reader allocate.
struct ParseLimits {
    std::size_t maximumSize;
    int maximumDepth;
    /// Values (arrays, objects, members and elements) a document may hold: each becomes a node
    /// of the tree, so a small document of many empty values costs far more than its bytes.
    std::size_t maximumValues = std::numeric_limits<std::size_t>::max();
};

/// Parses a JSON text that must be valid UTF-8, at most `limits.maximumSize` bytes long, nested
/// at most `limits.maximumDepth` arrays or objects deep and holding at most
/// `limits.maximumValues` values.
Decoded<Value> parse(std::string_view text, const ParseLimits& limits);

/// True when every number in `value` is finite; JSON has no way to write the others.
bool hasOnlyFiniteNumbers(const Value& value);

template <class T> std::string encodeText(const T& value, const Style& style = {}, int indent = -1) {
    return dump(encode(value, style), indent);
}

template <class T> Decoded<T> decodeText(std::string_view text, const Style& style = {}) {
    return parse(text).and_then([&](const Value& value) { return decode<T>(value, style); });
}

std::string base64Encoded(const std::vector<uint8_t>& bytes);
std::optional<std::vector<uint8_t>> base64Decoded(std::string_view text);

// --- enumerations with text raw values -------------------------------------------------------

/// Specialise with `static constexpr std::array all{...}` listing every case in order; the
/// enumeration also provides `std::string_view toString(E)`.
template <class E> struct EnumCases;

template <class E>
concept TextEnum = std::is_enum_v<E> && requires { EnumCases<E>::all; };

/// The case whose raw value is `text`, or nothing.
template <TextEnum E> std::optional<E> enumFromString(std::string_view text) {
    for (const E value : EnumCases<E>::all) {
        if (toString(value) == text) {
            return value;
        }
    }
    return std::nullopt;
}

template <TextEnum E> struct Codec<E> {
    static Value encode(E value, const Style&) { return std::string(toString(value)); }
    static Decoded<E> decode(const Value& value, const Style&) {
        if (!value.is_string()) {
            return failure("expected a string");
        }
        if (auto result = enumFromString<E>(value.get_ref<const std::string&>())) {
            return *result;
        }
        return failure("unknown value \"" +
                       profinet::text::excerpt(value.get_ref<const std::string&>()) + "\"");
    }
};

// --- scalars ----------------------------------------------------------------------------------

template <> struct Codec<std::string> {
    static Value encode(const std::string& value, const Style&) { return value; }
    static Decoded<std::string> decode(const Value& value, const Style&) {
        if (!value.is_string()) {
            return failure("expected a string");
        }
        return value.get<std::string>();
    }
};

template <> struct Codec<bool> {
    static Value encode(bool value, const Style&) { return value; }
    static Decoded<bool> decode(const Value& value, const Style&) {
        if (!value.is_boolean()) {
            return failure("expected a boolean");
        }
        return value.get<bool>();
    }
};

std::string integerTypeName(bool isSigned, int bits);

template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
struct Codec<T> {
    static Value encode(T value, const Style&) { return value; }
    static Decoded<T> decode(const Value& value, const Style&) {
        using Limits = std::numeric_limits<T>;
        const std::string type = integerTypeName(Limits::is_signed, Limits::digits + Limits::is_signed);
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            if (number > static_cast<std::uint64_t>(Limits::max())) {
                return failure(std::to_string(number) + " does not fit " + type);
            }
            return static_cast<T>(number);
        }
        if (value.is_number_integer()) {
            const auto number = value.get<std::int64_t>();
            if (number < static_cast<std::int64_t>(Limits::min()) ||
                (number > 0 && static_cast<std::uint64_t>(number) >
                                   static_cast<std::uint64_t>(Limits::max()))) {
                return failure(std::to_string(number) + " does not fit " + type);
            }
            return static_cast<T>(number);
        }
        if (value.is_number_float()) {
            // A whole number written with a fraction part (3.0) reads like 3; 1.5 does not.
            const double number = value.get<double>();
            if (std::trunc(number) != number || number < double(Limits::min()) ||
                number >= std::ldexp(1.0, Limits::digits)) {
                return failure(value.dump() + " is not " + type);
            }
            return static_cast<T>(number);
        }
        return failure("expected " + type);
    }
};

template <> struct Codec<double> {
    static Value encode(double value, const Style&) { return value; }
    static Decoded<double> decode(const Value& value, const Style&) {
        if (!value.is_number()) {
            return failure("expected a number");
        }
        const double number = value.get<double>();
        if (!std::isfinite(number)) {
            return failure("expected a finite number");
        }
        return number;
    }
};

template <> struct Codec<Date> {
    static Value encode(Date value, const Style& style);
    static Decoded<Date> decode(const Value& value, const Style& style);
};

/// Raw bytes travel as Base64 text.
template <> struct Codec<std::vector<uint8_t>> {
    static Value encode(const std::vector<uint8_t>& value, const Style&) {
        return base64Encoded(value);
    }
    static Decoded<std::vector<uint8_t>> decode(const Value& value, const Style&);
};

// --- collections ------------------------------------------------------------------------------

DecodeError nested(DecodeError error, std::string_view prefix);

template <class T>
    requires(!std::is_same_v<T, uint8_t>)
struct Codec<std::vector<T>> {
    static Value encode(const std::vector<T>& values, const Style& style) {
        Value array = Value::array();
        for (const T& element : values) {
            array.push_back(json::encode(element, style));
        }
        return array;
    }
    static Decoded<std::vector<T>> decode(const Value& value, const Style& style) {
        if (!value.is_array()) {
            return failure("expected an array");
        }
        std::vector<T> result;
        result.reserve(value.size());
        for (std::size_t index = 0; index < value.size(); ++index) {
            auto element = json::decode<T>(value[index], style);
            if (!element) {
                return tl::unexpected(nested(element.error(), "[" + std::to_string(index) + "]"));
            }
            result.push_back(std::move(*element));
        }
        return result;
    }
};

/// A set travels as an array in no defined order; duplicates collapse when read.
template <class T> struct Codec<std::set<T>> {
    static Value encode(const std::set<T>& values, const Style& style) {
        return Codec<std::vector<T>>::encode(std::vector<T>(values.begin(), values.end()), style);
    }
    static Decoded<std::set<T>> decode(const Value& value, const Style& style) {
        return Codec<std::vector<T>>::decode(value, style).map([](std::vector<T>&& elements) {
            return std::set<T>(std::make_move_iterator(elements.begin()),
                               std::make_move_iterator(elements.end()));
        });
    }
};

// --- objects ----------------------------------------------------------------------------------

/// Writes the fields of one record; absent optionals are left out, never written as null.
class ObjectWriter {
public:
    explicit ObjectWriter(const Style& style) : style(style) {}

    template <class T> ObjectWriter& field(std::string_view key, const T& value) {
        object[std::string(key)] = json::encode(value, style);
        return *this;
    }

    template <class T> ObjectWriter& field(std::string_view key, const std::optional<T>& value) {
        if (value) {
            field(key, *value);
        }
        return *this;
    }

    Value take() { return std::move(object); }

private:
    const Style& style;
    Value object = Value::object();
};

/// Reads the fields of one record and keeps the first error; `finish` hands back either
/// the record or that error. Keys other than the fields read are ignored.
class ObjectReader {
public:
    ObjectReader(const Value& value, const Style& style);

    /// The key must be present and not null.
    template <class T> ObjectReader& required(std::string_view key, T& target) {
        if (const Value* member = lookup(key, true)) {
            assign(key, json::decode<T>(*member, style), target);
        }
        return *this;
    }

    /// A missing key or null leaves the field absent.
    template <class T> ObjectReader& optional(std::string_view key, std::optional<T>& target) {
        target.reset();
        if (const Value* member = lookup(key, false)) {
            T value{};
            if (assign(key, json::decode<T>(*member, style), value)) {
                target = std::move(value);
            }
        }
        return *this;
    }

    /// A missing key or null keeps the field's default.
    template <class T> ObjectReader& withDefault(std::string_view key, T& target) {
        if (const Value* member = lookup(key, false)) {
            assign(key, json::decode<T>(*member, style), target);
        }
        return *this;
    }

    /// The key must be present; a null keeps the field's default (a required optional).
    template <class T> ObjectReader& requiredKey(std::string_view key, std::optional<T>& target) {
        if (!error && (!value.is_object() || !value.contains(key))) {
            error = DecodeError{std::string(key), "missing required key"};
            return *this;
        }
        return optional(key, target);
    }

    /// Fails with `reason` at `key` unless an earlier error is already kept.
    void reject(std::string_view key, std::string reason);

    template <class T> Decoded<T> finish(T&& record) {
        if (error) {
            return tl::unexpected(*error);
        }
        return std::forward<T>(record);
    }

private:
    const Value* lookup(std::string_view key, bool isRequired);

    template <class T, class U> bool assign(std::string_view key, Decoded<T>&& decoded, U& target) {
        if (!decoded) {
            if (!error) {
                error = nested(decoded.error(), key);
            }
            return false;
        }
        target = std::move(*decoded);
        return true;
    }

    const Value& value;
    const Style& style;
    std::optional<DecodeError> error;
};

/// A payload enumeration case as a one-key object: {"caseName": payload}.
Value caseObject(std::string_view caseName, Value payload = Value::object());

/// The single key and payload of a one-key object.
Decoded<std::pair<std::string, const Value*>> caseOf(const Value& value);

/// The case of an object read with the enumeration's own case names: members with other names
/// are ignored, exactly one case name must be present and its payload must be an object.
Decoded<std::pair<std::string_view, const Value*>>
caseAmong(const Value& value, std::span<const std::string_view> caseNames);

} // namespace profinet::json
