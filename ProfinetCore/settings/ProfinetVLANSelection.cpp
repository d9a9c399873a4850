/*
 * Converts between the VLAN text a user types and a list of numeric IDs. Parsing gathers the IDs
 * of all tokens in one ordered set, so repeated IDs and overlapping ranges collapse and the result
 * comes out ascending. The first token that names nothing ends parsing with an error, and the IDs
 * gathered so far are dropped. The way back to text sorts but checks no range.
 */
#include "settings/ProfinetVLANSelection.hpp"

#include "text/Numbers.hpp"
#include "text/Text.hpp"

#include <algorithm>
#include <set>

namespace profinet::ProfinetVLANSelection {

namespace {

bool isVLANID(uint16_t value) {
    return value >= firstVLANID && value <= lastVLANID;
}

/// Adds the IDs one token names; false when it names none.
bool addToken(std::string_view token, std::set<uint16_t>& ids) {
    if (const auto single = text::readUInt16(token); single && isVLANID(*single)) {
        ids.insert(*single);
        return true;
    }
    const auto hyphen = token.find('-');
    // A token without a hyphen, such as "4095", has already failed as a single ID; a second
    // hyphen, as in "1-2-3", is refused too.
    if (hyphen == std::string_view::npos || token.find('-', hyphen + 1) != std::string_view::npos) {
        return false;
    }
    const auto first = text::readUInt16(token.substr(0, hyphen));
    const auto last = text::readUInt16(token.substr(hyphen + 1));
    // Two limit checks are enough because last is not below first: "20-10" is refused, while "7-7"
    // gives one ID.
    if (!first || !last || !isVLANID(*first) || *last < *first || *last > lastVLANID) {
        return false;
    }
    for (unsigned id = *first; id <= *last; ++id) {
        ids.insert(uint16_t(id));
    }
    return true;
}

} // namespace

tl::expected<std::vector<uint16_t>, ProfinetScanSettingsError> parse(std::string_view vlanText) {
    const std::string trimmedText = text::trimmed(vlanText);
    if (trimmedText.empty()) {
        return std::vector<uint16_t>{};
    }
    if (trimmedText == "*" || text::equalsIgnoringCase(trimmedText, "all")) {
        std::vector<uint16_t> every;
        every.reserve(lastVLANID);
        for (unsigned id = firstVLANID; id <= lastVLANID; ++id) {
            every.push_back(uint16_t(id));
        }
        return every;
    }
    std::set<uint16_t> ids;
    for (const std::string& token : text::tokens(trimmedText, ",;")) {
        if (!addToken(token, ids)) {
            return tl::unexpected(ProfinetScanSettingsError::invalidVLANToken(token));
        }
    }
    return std::vector<uint16_t>(ids.begin(), ids.end());
}

std::string text(std::vector<uint16_t> vlanIDs) {
    // Sorts the function's own copy, so the caller's list keeps its order.
    std::sort(vlanIDs.begin(), vlanIDs.end());
    std::string joined;
    for (const uint16_t id : vlanIDs) {
        if (!joined.empty()) {
            joined += ", ";
        }
        joined += std::to_string(id);
    }
    return joined;
}

} // namespace profinet::ProfinetVLANSelection
