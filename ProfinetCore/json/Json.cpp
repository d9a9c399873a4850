#include "json/Json.hpp"
#include "json/JsonMemberNames.hpp"

#include <algorithm>
#include <utility>

namespace profinet::json {

std::string dump(const Value& value, int indent) {
    return value.dump(indent, ' ', false, Value::error_handler_t::replace);
}

Decoded<Value> parse(std::string_view text) {
    Value value = Value::parse(text, nullptr, false);
    if (value.is_discarded()) {
        return failure("not valid JSON");
    }
    return value;
}

namespace {

// What a linear look at a text finds before the parser builds anything of it.
struct Shape {
    bool tooDeep = false;
    bool tooMany = false;
};

// Looks for more than `limits.maximumDepth` arrays or objects inside one another and more than
// `limits.maximumValues` values (brackets and commas inside strings do not count). One pass
// without allocating; the text need not be valid JSON, as the parser refuses a stray closing
// bracket before anything after it. An opening bracket announces its first member and a comma
// each further one, so their count and the top-level value bound the nodes of the tree.
Shape shapeOf(std::string_view text, const ParseLimits& limits) {
    int depth = 0;
    std::size_t values = 1;
    bool insideString = false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const char character = text[index];
        if (insideString) {
            if (character == '\\') {
                ++index; // the escaped character cannot end the string
            } else if (character == '"') {
                insideString = false;
            }
            continue;
        }
        switch (character) {
        case '"':
            insideString = true;
            break;
        case '[':
        case '{':
            if (++depth > limits.maximumDepth) {
                return Shape{true, false};
            }
            [[fallthrough]];
        case ',':
            if (++values > limits.maximumValues) {
                return Shape{false, true};
            }
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return Shape{};
}

// Why `text` may not be parsed at all, checked before the parser builds anything: a tree of
// millions of levels, or of millions of empty values side by side, costs seconds and hundreds of
// megabytes before a check on it could speak.
std::optional<DecodeError> refusal(std::string_view text, const ParseLimits& limits) {
    if (text.size() > limits.maximumSize) {
        return DecodeError{{},
                           "the document of " + std::to_string(text.size()) +
                               " bytes exceeds the limit of " + std::to_string(limits.maximumSize) +
                               " bytes"};
    }
    const Shape shape = shapeOf(text, limits);
    if (shape.tooDeep) {
        return DecodeError{{},
                           "the document is nested deeper than " +
                               std::to_string(limits.maximumDepth) + " levels"};
    }
    if (shape.tooMany) {
        return DecodeError{
            {}, "the document holds more than " + std::to_string(limits.maximumValues) + " values"};
    }
    // The parser takes a NUL byte for the end of its input, and would read a document followed
    // by a NUL and anything at all as that document alone. No JSON text holds a raw NUL (not
    // even inside a string), so one anywhere is a fault: the document is the whole text.
    if (text.find('\0') != std::string_view::npos) {
        return DecodeError{{}, "not valid JSON: the text holds a NUL byte"};
    }
    return std::nullopt;
}

// Builds the tree as nlohmann's own parser does (the last of equal names wins), except that a
// member whose name is not kept is read past: neither its value nor anything inside it becomes a
// node. The parser still reads every byte, so the verdict on the text is the same.
class KeptMembersBuilder {
public:
    KeptMembersBuilder(Value& root, const MemberNames& kept) : root(root), kept(kept) {}

    bool null() { return scalar(nullptr); }
    bool boolean(bool value) { return scalar(value); }
    bool number_integer(Value::number_integer_t value) { return scalar(value); }
    bool number_unsigned(Value::number_unsigned_t value) { return scalar(value); }
    bool number_float(Value::number_float_t value, const Value::string_t&) { return scalar(value); }
    bool string(Value::string_t& value) { return scalar(value); }
    bool binary(Value::binary_t& value) { return scalar(Value::binary(value)); }
    bool start_object(std::size_t) { return open(Value::value_t::object); }
    bool start_array(std::size_t) { return open(Value::value_t::array); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(Value::string_t& name) {
        if (skippedDepth == 0) {
            if (kept.contains(name)) {
                member = &(*containers.back())[name];
            } else {
                skipNextValue = true;
            }
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

private:
    // Where the next value goes: the root, the end of the open array, or the member just named.
    Value* place(Value value) {
        if (containers.empty()) {
            root = std::move(value);
            return &root;
        }
        Value& parent = *containers.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        *member = std::move(value);
        return member;
    }

    // True when the value now starting belongs to a member that is not kept.
    bool skipped() {
        if (skippedDepth > 0) {
            return true;
        }
        return std::exchange(skipNextValue, false);
    }

    template <class T> bool scalar(T&& value) {
        if (!skipped()) {
            place(Value(std::forward<T>(value)));
        }
        return true;
    }

    bool open(Value::value_t type) {
        if (skipped()) {
            ++skippedDepth;
        } else {
            containers.push_back(place(Value(type)));
        }
        return true;
    }

    bool close() {
        if (skippedDepth > 0) {
            --skippedDepth;
        } else {
            containers.pop_back();
        }
        return true;
    }

    Value& root;
    const MemberNames& kept;
    // The open arrays and objects that are built, innermost last; their addresses stay valid, as
    // an array grows only once the container at its end is closed, and object members never move.
    std::vector<Value*> containers;
    Value* member = nullptr;
    bool skipNextValue = false;
    // Arrays and objects open inside a member that is not kept.
    std::size_t skippedDepth = 0;
};

} // namespace

Decoded<Value> parse(std::string_view text, const ParseLimits& limits) {
    if (auto refused = refusal(text, limits)) {
        return tl::unexpected(std::move(*refused));
    }
    Value value = Value::parse(text, nullptr, false);
    if (value.is_discarded()) {
        return failure("not valid JSON");
    }
    return value;
}

Decoded<Value> parse(std::string_view text, const ParseLimits& limits, const MemberNames& kept) {
    if (auto refused = refusal(text, limits)) {
        return tl::unexpected(std::move(*refused));
    }
    Value value;
    KeptMembersBuilder builder(value, kept);
    if (!Value::sax_parse(text, &builder)) {
        return failure("not valid JSON");
    }
    return value;
}

bool hasOnlyFiniteNumbers(const Value& value) {
    if (value.is_number_float()) {
        return std::isfinite(value.get<double>());
    }
    if (value.is_structured()) {
        for (const Value& element : value) {
            if (!hasOnlyFiniteNumbers(element)) {
                return false;
            }
        }
    }
    return true;
}

std::string integerTypeName(bool isSigned, int bits) {
    return std::string(isSigned ? "a signed " : "an unsigned ") + std::to_string(bits) +
           "-bit integer";
}

DecodeError nested(DecodeError error, std::string_view prefix) {
    if (error.path.empty()) {
        error.path = std::string(prefix);
    } else if (error.path.front() == '[') {
        error.path = std::string(prefix) + error.path;
    } else {
        error.path = std::string(prefix) + "." + error.path;
    }
    return error;
}

Value Codec<Date>::encode(Date value, const Style& style) {
    if (style.dates != DateStyle::millisecondsSince1970) {
        return iso8601Text(value);
    }
    const double milliseconds = secondsSince1970(value) * 1000.0;
    // Whole milliseconds go out as integers, the rest keep their fraction.
    if (std::trunc(milliseconds) == milliseconds && std::fabs(milliseconds) < 9.0e15) {
        return static_cast<std::int64_t>(milliseconds);
    }
    return milliseconds;
}

Decoded<Date> Codec<Date>::decode(const Value& value, const Style& style) {
    if (style.dates != DateStyle::millisecondsSince1970) {
        if (!value.is_string()) {
            return failure("expected an ISO 8601 date text");
        }
        const auto& text = value.get_ref<const std::string&>();
        const auto date = style.dates == DateStyle::iso8601 ? dateFromISO8601(text)
                                                             : dateFromInternetDateTime(text);
        if (date) {
            return *date;
        }
        return failure("\"" + profinet::text::excerpt(text) + "\" is not an ISO 8601 date");
    }
    if (!value.is_number()) {
        return failure("expected milliseconds since 1970");
    }
    const double milliseconds = value.get<double>();
    if (!std::isfinite(milliseconds)) {
        return failure("expected a finite number of milliseconds");
    }
    return dateFromSecondsSince1970(milliseconds / 1000.0);
}

namespace {

constexpr std::string_view base64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char character) {
    const auto position = base64Alphabet.find(character);
    return position == std::string_view::npos ? -1 : int(position);
}

} // namespace

std::string base64Encoded(const std::vector<uint8_t>& bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t index = 0; index < bytes.size(); index += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - index);
        uint32_t group = uint32_t(bytes[index]) << 16;
        if (count > 1) {
            group |= uint32_t(bytes[index + 1]) << 8;
        }
        if (count > 2) {
            group |= bytes[index + 2];
        }
        for (std::size_t digit = 0; digit < 4; ++digit) {
            text += digit <= count ? base64Alphabet[(group >> (18 - 6 * digit)) & 0x3F] : '=';
        }
    }
    return text;
}

std::optional<std::vector<uint8_t>> base64Decoded(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t index = 0; index < text.size(); index += 4) {
        const bool last = index + 4 == text.size();
        uint32_t group = 0;
        int padding = 0;
        for (std::size_t digit = 0; digit < 4; ++digit) {
            const char character = text[index + digit];
            if (character == '=' && last && digit >= 2) {
                ++padding;
                group <<= 6;
                continue;
            }
            const int value = base64Value(character);
            if (value < 0 || padding > 0) {
                return std::nullopt;
            }
            group = (group << 6) | uint32_t(value);
        }
        bytes.push_back(uint8_t(group >> 16));
        if (padding < 2) {
            bytes.push_back(uint8_t(group >> 8));
        }
        if (padding < 1) {
            bytes.push_back(uint8_t(group));
        }
    }
    return bytes;
}

Decoded<std::vector<uint8_t>> Codec<std::vector<uint8_t>>::decode(const Value& value,
                                                                   const Style&) {
    if (!value.is_string()) {
        return failure("expected Base64 text");
    }
    if (auto bytes = base64Decoded(value.get_ref<const std::string&>())) {
        return std::move(*bytes);
    }
    return failure("not valid Base64");
}

ObjectReader::ObjectReader(const Value& value, const Style& style) : value(value), style(style) {
    if (!value.is_object()) {
        error = DecodeError{{}, "expected an object"};
    }
}

const Value* ObjectReader::lookup(std::string_view key, bool isRequired) {
    MemberNameRecorder::record(key);
    if (error) {
        return nullptr;
    }
    const auto member = value.find(key);
    if (member == value.end() || member->is_null()) {
        if (isRequired) {
            error = DecodeError{std::string(key), member == value.end()
                                                      ? "missing required key"
                                                      : "null where a value is required"};
        }
        return nullptr;
    }
    return &*member;
}

void ObjectReader::reject(std::string_view key, std::string reason) {
    if (!error) {
        error = DecodeError{std::string(key), std::move(reason)};
    }
}

Value caseObject(std::string_view caseName, Value payload) {
    Value object = Value::object();
    object[std::string(caseName)] = std::move(payload);
    return object;
}

Decoded<std::pair<std::string, const Value*>> caseOf(const Value& value) {
    if (!value.is_object() || value.size() != 1) {
        return failure("expected an object with exactly one case key");
    }
    return std::pair<std::string, const Value*>(value.begin().key(), &value.begin().value());
}

Decoded<std::pair<std::string_view, const Value*>>
caseAmong(const Value& value, std::span<const std::string_view> caseNames) {
    if (!value.is_object()) {
        return failure("expected an object");
    }
    std::optional<std::pair<std::string_view, const Value*>> found;
    for (const std::string_view caseName : caseNames) {
        MemberNameRecorder::record(caseName);
        const auto member = value.find(caseName);
        if (member == value.end()) {
            continue;
        }
        if (found) {
            found.reset();
            break;
        }
        found.emplace(caseName, &*member);
    }
    if (!found) {
        return failure("Invalid number of keys found, expected one.");
    }
    if (!found->second->is_object()) {
        return tl::unexpected(DecodeError{std::string(found->first), "expected an object"});
    }
    return *found;
}

} // namespace profinet::json
