// Parsing that keeps only some member names must build the same tree as the whole parse with
// those members taken out, and pass the same verdict on every text.

#include "json/JsonMemberNames.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace profinet::json {
namespace {

using namespace std::string_literals;

constexpr std::string_view keptNames[] = {"a", "b", "_0"};
const ParseLimits keptParseLimits{1024 * 1024, 16, 10'000};

// The whole tree with every member not named in `keptNames` taken out, at any depth.
Value withoutOtherMembers(const Value& value) {
    if (value.is_object()) {
        Value object = Value::object();
        for (const auto& [name, member] : value.items()) {
            if (MemberNames(keptNames).contains(name)) {
                object[name] = withoutOtherMembers(member);
            }
        }
        return object;
    }
    if (value.is_array()) {
        Value array = Value::array();
        for (const auto& element : value) {
            array.push_back(withoutOtherMembers(element));
        }
        return array;
    }
    return value;
}

void expectTheWholeTreeWithoutOtherMembers(const std::string& text) {
    const auto kept = parse(text, keptParseLimits, MemberNames(keptNames));
    const auto whole = parse(text, keptParseLimits);
    ASSERT_EQ(kept.has_value(), whole.has_value()) << text;
    if (whole) {
        EXPECT_EQ(*kept, withoutOtherMembers(*whole)) << text;
    } else {
        EXPECT_EQ(kept.error(), whole.error()) << text;
    }
}

TEST(JsonKeptMembers, BuildsTheWholeTreeWithoutTheOtherMembers) {
    const std::string texts[] = {
        R"({"a":1,"x":2})",
        R"({"x":{"a":1,"b":[1,2]},"b":{"a":[1,{"x":2,"a":null}],"y":{"a":1}}})",
        R"({"a":[{"x":1},{"b":{"x":[]}},[{"c":1,"_0":"s"}]]})",
        R"([{"x":1,"a":2},{"y":{}},[[{"b":true,"z":false}]]])",
        R"({"a":1,"a":{"x":1,"b":2}})", // the last of equal names wins
        R"({"a":{"b":1},"a":[]})",
        R"({"x":1,"x":{"a":1},"a":"\u00e9\n"})",
        R"({"a":-1,"b":18446744073709551615,"_0":1.5e3,"x":-9223372036854775808})",
        R"({"":{"a":1},"a":{"":1}})",
        R"({"\u0061":1,"a\u0000":2})", // names compare after their escapes are read
        R"({})",
        R"([])",
        R"("a")",
        R"(17)",
        R"(null)",
        R"(  {"x" : [ 1 , 2 ] , "a" : { } }  )",
    };
    for (const auto& text : texts) {
        expectTheWholeTreeWithoutOtherMembers(text);
    }
}

// Every cut of a document, and faults inside members that are left out, get the same verdict.
TEST(JsonKeptMembers, RefusesWhatTheWholeParseRefuses) {
    const std::string document =
        R"({"a":[1,{"x":"y\"z","b":null}],"x":{"a":[true,false,-0.5e-3]},"b":"\u00e9"})";
    for (std::size_t length = 0; length <= document.size(); ++length) {
        expectTheWholeTreeWithoutOtherMembers(document.substr(0, length));
    }
    const std::string faults[] = {
        R"({"x":[1,]})",
        R"({"x":1e400})",
        R"({"x":"\uD800"})",
        "{\"x\":\"\xC3\x28\"}",
        "{\"x\":\"\t\"}",
        R"({"x":tru})",
        R"({"x":01})",
        R"({"x":1} {"a":1})",
        R"({"x":1,})",
        R"({"x" 1})",
        R"({x:1})",
        R"({"x":/* comment */1})",
        "{\"x\":0}\0{"s,
        "{\"x\":0}\0"s,
        R"({"x":[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]})",
        "",
    };
    for (const auto& text : faults) {
        ASSERT_FALSE(parse(text, keptParseLimits)) << text;
        expectTheWholeTreeWithoutOtherMembers(text);
    }
}

TEST(JsonKeptMembers, KeepsEachNameOnce) {
    const std::string_view names[] = {"b", "a", "b", "c"};
    const MemberNames kept(names);
    EXPECT_EQ(std::vector<std::string_view>(kept.all().begin(), kept.all().end()),
              (std::vector<std::string_view>{"a", "b", "c"}));
    EXPECT_TRUE(kept.contains("c"));
    EXPECT_FALSE(kept.contains("d"));
    EXPECT_FALSE(kept.contains(""));
}

// Readers report the names they look up, present or not, only while a recorder lives.
TEST(JsonKeptMembers, ARecorderSeesTheNamesReadersLookUp) {
    const Value value = Value::parse(R"({"a":1,"kind":{"one":{}}})");
    const std::string_view cases[] = {"one", "two"};
    int a = 0;
    std::optional<int> missing;
    {
        MemberNameRecorder recorder;
        ObjectReader(value, {}).required("a", a).optional("missing", missing);
        ASSERT_TRUE(caseAmong(value["kind"], cases));
        EXPECT_EQ(recorder.names(),
                  (std::set<std::string, std::less<>>{"a", "missing", "one", "two"}));
    }
    MemberNameRecorder later;
    ObjectReader(value, {}).required("a", a);
    EXPECT_EQ(later.names().size(), 1u);
}

} // namespace
} // namespace profinet::json
