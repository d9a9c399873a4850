// The depth limit must refuse a deep document before the parser builds any of it: a tree of
// millions of levels costs seconds and hundreds of megabytes on the service's only thread. The
// allocations made while parsing are counted by replacing the global operator new for this
// test binary; counting is switched on only around the call under test.

#include "json/Json.hpp"
#include "json/JsonMemberNames.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

thread_local bool counting = false;
thread_local std::size_t allocatedBytes = 0;

} // namespace

void* operator new(std::size_t size) {
    if (counting) {
        allocatedBytes += size;
    }
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return ::operator new(size);
}

// Every form that ends in these deletes is replaced too: the standard library takes temporary
// buffers with the nothrow form, and a sanitizer reports memory from its own operator new that
// reaches free() here.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return ::operator new(size, std::nothrow);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete[](void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace profinet::json {
namespace {

std::size_t bytesAllocatedWhile(auto&& work) {
    allocatedBytes = 0;
    counting = true;
    work();
    counting = false;
    return allocatedBytes;
}

TEST(JsonDepth, RefusesADeepDocumentBeforeBuildingAnyOfIt) {
    constexpr std::size_t levels = 200'000;
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"arrays", std::string(levels, '[') + std::string(levels, ']')},
        {"objects",
         [] {
             std::string text;
             for (std::size_t level = 0; level < levels / 8; ++level) {
                 text += "{\"a\":";
             }
             text += "1";
             return text + std::string(levels / 8, '}');
         }()},
        {"unterminated", std::string(levels, '[')},
    };
    const ParseLimits limits{8 * 1024 * 1024, 64};
    for (const auto& testCase : cases) {
        Decoded<Value> parsed = failure("not run");
        const auto bytes = bytesAllocatedWhile([&] { parsed = parse(testCase.text, limits); });
        ASSERT_FALSE(parsed) << testCase.name;
        EXPECT_EQ(parsed.error().message(), "the document is nested deeper than 64 levels")
            << testCase.name;
        EXPECT_LT(bytes, 4096u) << testCase.name << ": allocated while refusing";
    }
}

TEST(JsonDepth, CountsOnlyBracketsOutsideStrings) {
    struct Case {
        std::string text;
        bool tooDeep;
    };
    const Case cases[] = {
        {"[[[1]]]", false},
        {"[[[[1]]]]", true},
        {R"(["[[[[[[", "{{{{"])", false},
        {R"(["\"[[[[", 1])", false},  // an escaped quote does not end the string
        {R"(["\\", [[[1]]]])", true}, // an escaped backslash does
        {R"({"a":{"b":{"c":{}}}})", true},
        {"[1,2,[3],[4],[5]]", false}, // siblings are not nested
    };
    for (const auto& testCase : cases) {
        const auto parsed = parse(testCase.text, ParseLimits{1024, 3});
        const bool refusedAsDeep =
            !parsed && parsed.error().message() == "the document is nested deeper than 3 levels";
        EXPECT_EQ(refusedAsDeep, testCase.tooDeep) << testCase.text;
    }
}

// A document of many small values builds a tree far larger than its text; the values are
// counted before the parser builds anything.
TEST(JsonValues, RefusesMoreValuesThanTheBoundBeforeParsing) {
    struct Case {
        std::string text;
        bool tooMany;
    };
    const Case cases[] = {
        {"[1,2,3,4]", false}, // the array and its four elements
        {"[1,2,3,4,5]", true},
        {"[{},{}]", false},
        {"[{},{},{}]", true},
        {R"({"a":1,"b":[2]})", false},
        {R"({"a":1,"b":[2,3,4]})", true},
        {R"(["a,b,c,d,e,f", "[{,"])", false}, // commas and brackets inside strings
        {R"(["\\",",",",",",",","])", true},  // five strings, one an escaped backslash
    };
    for (const auto& testCase : cases) {
        const auto parsed = parse(testCase.text, ParseLimits{1024, 8, 5});
        const bool refusedAsMany =
            !parsed && parsed.error().message() == "the document holds more than 5 values";
        EXPECT_EQ(refusedAsMany, testCase.tooMany) << testCase.text;
        if (!testCase.tooMany) {
            EXPECT_TRUE(parsed) << testCase.text;
        }
    }

    // Millions of empty objects are refused without building any of them.
    std::string wide = "[";
    for (int index = 0; index < 1'000'000; ++index) {
        wide += "{},";
    }
    wide += "{}]";
    Decoded<Value> parsed = failure("not run");
    const auto bytes = bytesAllocatedWhile([&] {
        parsed = parse(wide, ParseLimits{8 * 1024 * 1024, 64, 500'000});
    });
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().message(), "the document holds more than 500000 values");
    EXPECT_LT(bytes, 4096u) << "allocated while refusing";
}

// Members that are not kept cost no node: half a million of them, just within the bound, take
// no more memory than the parser's own buffers, at the top or inside a kept member.
TEST(JsonKeptMembers, BuildsNothingOfTheMembersItLeavesOut) {
    constexpr std::size_t members = 499'997;
    const auto document = [](std::string_view opening, std::string_view closing) {
        std::string text(opening);
        for (std::size_t index = 0; index < members; ++index) {
            text += ",\"x" + std::to_string(index) + "\":[0]";
        }
        return text + std::string(closing);
    };
    const std::string_view names[] = {"health", "_0"};
    const MemberNames kept(names);
    const ParseLimits limits{8 * 1024 * 1024, 64, 2 * members + 8};
    for (const auto& text :
         {document(R"({"health":{})", "}"), document(R"({"_0":{"health":1)", "}}")}) {
        Decoded<Value> parsed = failure("not run");
        const auto bytes = bytesAllocatedWhile([&] { parsed = parse(text, limits, kept); });
        ASSERT_TRUE(parsed) << parsed.error().message();
        EXPECT_EQ(parsed->size(), 1u);
        EXPECT_LT(bytes, 16384u) << "allocated for members left out";
    }
}

// The bounds hold whatever the names: a document beyond them is refused before anything of it
// is built, even when all of it lies inside a member that would be left out.
TEST(JsonKeptMembers, RefusesBeyondTheBoundsBeforeParsing) {
    const std::string_view names[] = {"health"};
    const MemberNames kept(names);
    std::string deep = R"({"x":)" + std::string(200'000, '[') + std::string(200'000, ']') + "}";
    std::string wide = R"({"x":[)";
    for (int index = 0; index < 1'000'000; ++index) {
        wide += "{},";
    }
    wide += "{}]}";
    const ParseLimits limits{8 * 1024 * 1024, 64, 500'000};
    for (const auto& text : {deep, wide}) {
        Decoded<Value> parsed = failure("not run");
        const auto bytes = bytesAllocatedWhile([&] { parsed = parse(text, limits, kept); });
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error(), parse(text, limits).error());
        EXPECT_LT(bytes, 4096u) << "allocated while refusing";
    }
}

} // namespace
} // namespace profinet::json
