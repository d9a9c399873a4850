#pragma once

#include <cstdint>
#include <string>

namespace profinet {

struct ProfinetRPCIssue;

/// The error of every PROFINET RPC operation; the topology reference reader and the SNMP
/// exchange use two of its cases too. The first nine cases carry one text, the last two none.
struct ProfinetRPCServiceError {
    enum class Case : uint8_t {
        invalidHost,
        missingSourceMAC,
        socketUnavailable,
        connectFailed,
        sendFailed,
        receiveTimedOut,
        receiveFailed,
        malformedResponse,
        unsupportedRecord,
        missingIPAddress,
        missingVendorOrDeviceID,
    };

    Case kind;
    std::string payload;

    bool operator==(const ProfinetRPCServiceError&) const = default;

    /// The case's English message, localized, with the payload in place of "%@";
    /// unsupportedRecord shows its payload unchanged.
    std::string errorDescription() const;

    /// The issue shown for this error: category, code and German recovery suggestion by its
    /// case and the words of its text (a new id, now).
    ProfinetRPCIssue issue() const;

    /// host: the host text as given.
    static ProfinetRPCServiceError invalidHost(std::string host) {
        return {Case::invalidHost, std::move(host)};
    }
    /// The MAC text that did not parse, or the adapter name when no MAC is known for it.
    static ProfinetRPCServiceError missingSourceMAC(std::string detail) {
        return {Case::missingSourceMAC, std::move(detail)};
    }
    /// systemText: strerror of the failing call.
    static ProfinetRPCServiceError socketUnavailable(std::string systemText) {
        return {Case::socketUnavailable, std::move(systemText)};
    }
    static ProfinetRPCServiceError connectFailed(std::string systemText) {
        return {Case::connectFailed, std::move(systemText)};
    }
    static ProfinetRPCServiceError sendFailed(std::string systemText) {
        return {Case::sendFailed, std::move(systemText)};
    }
    static ProfinetRPCServiceError receiveTimedOut(std::string host) {
        return {Case::receiveTimedOut, std::move(host)};
    }
    static ProfinetRPCServiceError receiveFailed(std::string systemText) {
        return {Case::receiveFailed, std::move(systemText)};
    }
    static ProfinetRPCServiceError malformedResponse(std::string detail) {
        return {Case::malformedResponse, std::move(detail)};
    }
    /// message: the complete message shown to the user.
    static ProfinetRPCServiceError unsupportedRecord(std::string message) {
        return {Case::unsupportedRecord, std::move(message)};
    }
    static ProfinetRPCServiceError missingIPAddress() { return {Case::missingIPAddress, {}}; }
    static ProfinetRPCServiceError missingVendorOrDeviceID() {
        return {Case::missingVendorOrDeviceID, {}};
    }
};

} // namespace profinet
