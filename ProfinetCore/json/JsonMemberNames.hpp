#pragma once

// Reading only the members a set of decoders reads: a document's other members, however many,
// cost the parser's pass over their text but no tree nodes.

#include "json/Json.hpp"

#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace profinet::json {

/// The member names a set of decoders reads, for parsing only what they will look at. The names
/// are not copied: they must outlive the set (string literals do).
class MemberNames {
public:
    explicit MemberNames(std::span<const std::string_view> names);

    bool contains(std::string_view name) const;
    /// Every name, sorted, each once.
    std::span<const std::string_view> all() const { return sorted; }

private:
    std::vector<std::string_view> sorted;
};

/// Parses like parse(text, limits) (beside which it lives, in Json.cpp), with the same bounds
/// checked first and the same verdict on the text, but builds no object member whose name is not
/// in `kept`, at any depth, nor anything inside one. Decoders that read members only by these
/// names, and never count an object's members, read the result exactly as they read the whole tree.
Decoded<Value> parse(std::string_view text, const ParseLimits& limits, const MemberNames& kept);

/// While alive, collects every member name a reader on its thread looks up, present or not, so a
/// test can check a list of the names decoders read against the decoders themselves.
class MemberNameRecorder {
public:
    MemberNameRecorder();
    ~MemberNameRecorder();
    MemberNameRecorder(const MemberNameRecorder&) = delete;
    MemberNameRecorder& operator=(const MemberNameRecorder&) = delete;

    const std::set<std::string, std::less<>>& names() const { return recorded; }

    /// Notes `name` with the recorder alive on this thread, if any.
    static void record(std::string_view name);

private:
    std::set<std::string, std::less<>> recorded;
    MemberNameRecorder* previous;
};

} // namespace profinet::json
