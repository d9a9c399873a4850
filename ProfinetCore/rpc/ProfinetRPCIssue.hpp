#pragma once

#include "json/Json.hpp"
#include "rpc/ProfinetRPCServiceError.hpp"
#include "runtime/Cancelled.hpp"
#include "support/Date.hpp"
#include "support/UUID.hpp"

#include <array>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace profinet {

/// The kind of an RPC problem, as shown to the user.
enum class ProfinetRPCErrorCategory {
    configuration,
    permission,
    unreachable,
    unsupported,
    invalidResponse,
    localIO,
    cancelled,
    unknown,
};

std::string_view toString(ProfinetRPCErrorCategory category);

/// One problem of the RPC client as the user sees it: what went wrong (English, localized),
/// what to do about it (German) and details for diagnosis.
struct ProfinetRPCIssue {
    UUID id;
    ProfinetRPCErrorCategory category = ProfinetRPCErrorCategory::unknown;
    /// Stable: "rpc.configuration", "rpc.permission", "rpc.unreachable", "rpc.timeout",
    /// "rpc.invalid_response", "rpc.unsupported", "rpc.io", "rpc.cancelled", "rpc.unknown".
    std::string code;
    std::string message;
    std::string recoverySuggestion;
    std::optional<std::string> technicalDetails;
    Date occurredAt;

    /// Equality and hashing take all seven fields: two issues with different ids differ.
    bool operator==(const ProfinetRPCIssue&) const = default;
    std::size_t hashValue() const;

    /// The issue of an RPC error (a new id, now).
    static ProfinetRPCIssue classify(const ProfinetRPCServiceError& error);
    /// The issue of a cancelled read.
    static ProfinetRPCIssue classify(const runtime::Cancelled& cancelled);
    /// The issue of any other error: "rpc.unknown" with its type and text as details, except
    /// asio's `operation_aborted`, which is a cancelled read as well.
    static ProfinetRPCIssue classify(const std::exception& error);
    /// The issue of whatever `failure` holds, by the rules above.
    static ProfinetRPCIssue classify(std::exception_ptr failure);
};

/// A copy of `classified` with a new id and time whose details start with `context`
/// ("I&M0Filter", "I&M0 API 0, Slot 0, Subslot 1", ...), followed by " · " and the
/// classified details when there are any.
ProfinetRPCIssue contextualIssue(const ProfinetRPCIssue& classified, const std::string& context);
ProfinetRPCIssue contextualIssue(const ProfinetRPCServiceError& error, const std::string& context);

namespace json {

template <> struct EnumCases<ProfinetRPCErrorCategory> {
    static constexpr std::array all{
        ProfinetRPCErrorCategory::configuration, ProfinetRPCErrorCategory::permission,
        ProfinetRPCErrorCategory::unreachable,   ProfinetRPCErrorCategory::unsupported,
        ProfinetRPCErrorCategory::invalidResponse, ProfinetRPCErrorCategory::localIO,
        ProfinetRPCErrorCategory::cancelled,     ProfinetRPCErrorCategory::unknown,
    };
};

template <> struct Codec<UUID> {
    static Value encode(const UUID& value, const Style&) { return value.uuidString(); }
    static Decoded<UUID> decode(const Value& value, const Style&);
};

template <> struct Codec<ProfinetRPCIssue> {
    static Value encode(const ProfinetRPCIssue& issue, const Style& style);
    static Decoded<ProfinetRPCIssue> decode(const Value& value, const Style& style);
};

} // namespace json

} // namespace profinet

template <> struct std::hash<profinet::ProfinetRPCIssue> {
    std::size_t operator()(const profinet::ProfinetRPCIssue& issue) const {
        return issue.hashValue();
    }
};
