#include "rpc/ProfinetRPCIssue.hpp"

#include "support/Hasher.hpp"
#include "text/Text.hpp"

#include <asio/error.hpp>

#include <initializer_list>
#include <system_error>
#include <typeinfo>

namespace profinet {

namespace {

using Case = ProfinetRPCServiceError::Case;

constexpr const char* permissionSuggestion =
    "Prüfe Linux-Netzwerkberechtigungen, Firewall-Regeln und den Zugriff auf UDP-Port 34964.";
constexpr const char* ioSuggestion =
    "Prüfe den ausgewählten Adapter und starte den RPC-Lesevorgang erneut.";
constexpr const char* unreachableSuggestion =
    "Prüfe IP-Adresse, Subnetz, Route, Kabelverbindung und UDP-Port 34964.";
constexpr const char* timeoutSuggestion = "Prüfe, ob Gerät und Rechner im selben erreichbaren "
                                          "IP-Netz liegen und UDP-Port 34964 nicht blockiert wird.";
constexpr const char* invalidResponseSuggestion =
    "Wiederhole den Lesevorgang und prüfe bei erneutem Auftreten den PCAP-Mitschnitt.";
constexpr const char* unsupportedSuggestion =
    "Das Gerät oder seine Firmware unterstützt den Datensatz möglicherweise nicht. Prüfe die "
    "Herstellerdokumentation.";
constexpr const char* configurationSuggestion =
    "Aktualisiere die DCP-Gerätedaten und prüfe IP-Adresse, Vendor-ID, Device-ID und den "
    "ausgewählten Adapter.";

bool containsAny(const std::string& text, std::initializer_list<std::string_view> words) {
    auto lowered = text::lowercased(text);
    for (auto word : words)
        if (lowered.find(word) != std::string::npos)
            return true;
    return false;
}

bool hasPermissionWord(const std::string& text) {
    return containsAny(text, {"permission", "not permitted", "access denied"});
}

bool hasUnreachableWord(const std::string& text) {
    return containsAny(text, {"unreachable", "no route", "network is down"});
}

ProfinetRPCIssue makeIssue(ProfinetRPCErrorCategory category, std::string code, std::string message,
                           std::string suggestion, std::optional<std::string> details) {
    return {UUID::random(),      category,           std::move(code), std::move(message),
            std::move(suggestion), std::move(details), now()};
}

} // namespace

std::string_view toString(ProfinetRPCErrorCategory category) {
    switch (category) {
    case ProfinetRPCErrorCategory::configuration:
        return "configuration";
    case ProfinetRPCErrorCategory::permission:
        return "permission";
    case ProfinetRPCErrorCategory::unreachable:
        return "unreachable";
    case ProfinetRPCErrorCategory::unsupported:
        return "unsupported";
    case ProfinetRPCErrorCategory::invalidResponse:
        return "invalidResponse";
    case ProfinetRPCErrorCategory::localIO:
        return "localIO";
    case ProfinetRPCErrorCategory::cancelled:
        return "cancelled";
    case ProfinetRPCErrorCategory::unknown:
        return "unknown";
    }
    return "unknown";
}

ProfinetRPCIssue ProfinetRPCServiceError::issue() const {
    auto message = errorDescription();
    switch (kind) {
    case Case::socketUnavailable:
        if (hasPermissionWord(payload))
            return makeIssue(ProfinetRPCErrorCategory::permission, "rpc.permission", message,
                             permissionSuggestion, payload);
        return makeIssue(ProfinetRPCErrorCategory::localIO, "rpc.io", message, ioSuggestion,
                         message);
    case Case::connectFailed:
    case Case::sendFailed:
    case Case::receiveFailed:
        if (hasPermissionWord(payload))
            return makeIssue(ProfinetRPCErrorCategory::permission, "rpc.permission", message,
                             permissionSuggestion, payload);
        if (hasUnreachableWord(payload))
            return makeIssue(ProfinetRPCErrorCategory::unreachable, "rpc.unreachable", message,
                             unreachableSuggestion, payload);
        return makeIssue(ProfinetRPCErrorCategory::localIO, "rpc.io", message, ioSuggestion,
                         message);
    case Case::receiveTimedOut:
        return makeIssue(ProfinetRPCErrorCategory::unreachable, "rpc.timeout", message,
                         timeoutSuggestion, std::nullopt);
    case Case::malformedResponse:
        return makeIssue(ProfinetRPCErrorCategory::invalidResponse, "rpc.invalid_response",
                         message, invalidResponseSuggestion, std::nullopt);
    case Case::unsupportedRecord:
        return makeIssue(ProfinetRPCErrorCategory::unsupported, "rpc.unsupported", message,
                         unsupportedSuggestion, std::nullopt);
    case Case::invalidHost:
    case Case::missingSourceMAC:
    case Case::missingIPAddress:
    case Case::missingVendorOrDeviceID:
        return makeIssue(ProfinetRPCErrorCategory::configuration, "rpc.configuration", message,
                         configurationSuggestion, std::nullopt);
    }
    return makeIssue(ProfinetRPCErrorCategory::unknown, "rpc.unknown", message,
                     "Prüfe das Diagnoselog und wiederhole den Vorgang.", std::nullopt);
}

ProfinetRPCIssue ProfinetRPCIssue::classify(const ProfinetRPCServiceError& error) {
    return error.issue();
}

ProfinetRPCIssue ProfinetRPCIssue::classify(const runtime::Cancelled&) {
    return makeIssue(ProfinetRPCErrorCategory::cancelled, "rpc.cancelled",
                     "Der PROFINET-RPC-Lesevorgang wurde abgebrochen.",
                     "Starte den Lesevorgang erneut, wenn das Gerät weiterhin ausgewählt ist.",
                     std::nullopt);
}

ProfinetRPCIssue ProfinetRPCIssue::classify(const std::exception& error) {
    // asio ends a cancelled wait, and a coroutine awaiting after its cancellation, with this.
    if (const auto* systemError = dynamic_cast<const std::system_error*>(&error);
        systemError && systemError->code() == asio::error::operation_aborted)
        return classify(runtime::Cancelled{});
    return makeIssue(ProfinetRPCErrorCategory::unknown, "rpc.unknown", error.what(),
                     "Prüfe das Diagnoselog und wiederhole den Vorgang.",
                     std::string(typeid(error).name()) + ": " + error.what());
}

ProfinetRPCIssue ProfinetRPCIssue::classify(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ProfinetRPCServiceError& error) {
        return classify(error);
    } catch (const runtime::Cancelled& cancelled) {
        return classify(cancelled);
    } catch (const std::exception& error) {
        return classify(error);
    } catch (...) {
        return makeIssue(ProfinetRPCErrorCategory::unknown, "rpc.unknown", "Unknown error",
                         "Prüfe das Diagnoselog und wiederhole den Vorgang.",
                         std::string("unknown exception"));
    }
}

std::size_t ProfinetRPCIssue::hashValue() const {
    return Hasher()
        .combineAll(id, category, code, message, recoverySuggestion, technicalDetails,
                    secondsSince1970(occurredAt))
        .finalize();
}

ProfinetRPCIssue contextualIssue(const ProfinetRPCIssue& classified, const std::string& context) {
    auto details = context;
    if (classified.technicalDetails)
        details += " · " + *classified.technicalDetails;
    return makeIssue(classified.category, classified.code, classified.message,
                     classified.recoverySuggestion, std::move(details));
}

ProfinetRPCIssue contextualIssue(const ProfinetRPCServiceError& error, const std::string& context) {
    return contextualIssue(error.issue(), context);
}

namespace json {

Decoded<UUID> Codec<UUID>::decode(const Value& value, const Style&) {
    if (!value.is_string())
        return failure("expected a string");
    if (auto uuid = UUID::fromString(value.get_ref<const std::string&>()))
        return *uuid;
    return failure("not a UUID: \"" + profinet::text::excerpt(value.get_ref<const std::string&>()) +
                   "\"");
}

Value Codec<ProfinetRPCIssue>::encode(const ProfinetRPCIssue& issue, const Style& style) {
    return ObjectWriter(style)
        .field("id", issue.id)
        .field("category", issue.category)
        .field("code", issue.code)
        .field("message", issue.message)
        .field("recoverySuggestion", issue.recoverySuggestion)
        .field("technicalDetails", issue.technicalDetails)
        .field("occurredAt", issue.occurredAt)
        .take();
}

Decoded<ProfinetRPCIssue> Codec<ProfinetRPCIssue>::decode(const Value& value, const Style& style) {
    ProfinetRPCIssue issue;
    return ObjectReader(value, style)
        .required("id", issue.id)
        .required("category", issue.category)
        .required("code", issue.code)
        .required("message", issue.message)
        .required("recoverySuggestion", issue.recoverySuggestion)
        .optional("technicalDetails", issue.technicalDetails)
        .required("occurredAt", issue.occurredAt)
        .finish(std::move(issue));
}

} // namespace json

} // namespace profinet
