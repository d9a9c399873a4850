/*
 * Keeps a sorted, duplicate-free list of member names for binary search, and a per-thread chain of
 * recorders in which only the innermost one collects names.
 */
#include "json/JsonMemberNames.hpp"

#include <algorithm>

namespace profinet::json {

namespace {

thread_local MemberNameRecorder* activeRecorder = nullptr;

} // namespace

MemberNames::MemberNames(std::span<const std::string_view> names)
    : sorted(names.begin(), names.end()) {
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
}

bool MemberNames::contains(std::string_view name) const {
    return std::binary_search(sorted.begin(), sorted.end(), name);
}

MemberNameRecorder::MemberNameRecorder() : previous(activeRecorder) {
    activeRecorder = this;
}

MemberNameRecorder::~MemberNameRecorder() {
    // Nested recorders hand back correctly only when destroyed in reverse order of construction,
    // on the thread that created them.
    activeRecorder = previous;
}

void MemberNameRecorder::record(std::string_view name) {
    if (activeRecorder != nullptr) {
        activeRecorder->recorded.emplace(name);
    }
}

} // namespace profinet::json
