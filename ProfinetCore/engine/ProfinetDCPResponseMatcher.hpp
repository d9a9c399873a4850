#pragma once

#include "support/Hasher.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace profinet {

/// The answer one DCP request waits for: its transaction ID, the MAC the answer must come from
/// and the request's service ID (3 Get, 4 Set; a Signal is a Set).
struct ProfinetDCPResponseMatcher {
    uint32_t xid = 0;
    /// Six two-digit lowercase hexadecimal bytes joined by colons, as the response parser writes
    /// the sender of an answer.
    std::string sourceMAC;
    uint8_t serviceID = 0;

    ProfinetDCPResponseMatcher() = default;
    /// Stores the MAC as the text of the six bytes a request frame to it is sent to, so that
    /// "2:0:0:0:D0:1" waits for 02:00:00:00:d0:01; a text naming no six bytes is only
    /// lowercased (the fields may be assigned as they are afterwards).
    ProfinetDCPResponseMatcher(uint32_t transactionID, std::string_view responderMAC,
                               uint8_t requestServiceID);

    bool operator==(const ProfinetDCPResponseMatcher&) const = default;

    std::size_t hashValue() const {
        return Hasher().combineAll(xid, sourceMAC, serviceID).finalize();
    }
};

} // namespace profinet

template <> struct std::hash<profinet::ProfinetDCPResponseMatcher> {
    std::size_t operator()(const profinet::ProfinetDCPResponseMatcher& matcher) const {
        return matcher.hashValue();
    }
};
