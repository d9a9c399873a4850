/*
 * Describes a failed discovery operation as a plain value: a case plus one text. The static
 * functions build it, pairing a case with the payload that its message expects, and
 * errorDescription() later merges the two into a localized sentence. Going through these functions
 * keeps case and payload consistent, since the struct itself does not check them.
 */
#pragma once

#include <cstdint>
#include <string>

namespace profinet {

/// The error of every DCP and discovery operation. The first fourteen cases carry one text
/// (a detail, an adapter name or a target MAC); the last three carry nothing.
struct ProfinetDCPDiscoveryError {
    // The enum is scoped so that its cases do not clash with the static functions of the same
    // names below.
    enum class Case : uint8_t {
        permissionDenied,
        interfaceUnavailable,
        continuousSessionActive,
        invalidAddress,
        invalidName,
        sendFailed,
        receiveFailed,
        setIPRejected,
        setIPTimedOut,
        setNameRejected,
        setNameTimedOut,
        getTimedOut,
        signalRejected,
        signalTimedOut,
        unsupportedPlatform,
        noInterfaces,
        bpfUnavailable,
    };

    // Has no default value, so an error should be created with its case given, as the functions
    // below do.
    Case kind;
    // What the text means depends on kind: it completes the sentence of that case. It is empty for
    // the cases built without an argument.
    std::string payload;

    // Compares the payload too, so two sendFailed errors with different details are not equal.
    bool operator==(const ProfinetDCPDiscoveryError&) const = default;

    /// The case's English message, localized, with the payload in place of "%@".
    std::string errorDescription() const;

    static ProfinetDCPDiscoveryError permissionDenied(std::string detail) {
        return {Case::permissionDenied, std::move(detail)};
    }
    // The name lands in the middle of the message, so pass the bare adapter name and not a
    // sentence.
    static ProfinetDCPDiscoveryError interfaceUnavailable(std::string adapterName) {
        return {Case::interfaceUnavailable, std::move(adapterName)};
    }
    static ProfinetDCPDiscoveryError continuousSessionActive(std::string adapterName) {
        return {Case::continuousSessionActive, std::move(adapterName)};
    }
    static ProfinetDCPDiscoveryError invalidAddress(std::string detail) {
        return {Case::invalidAddress, std::move(detail)};
    }
    static ProfinetDCPDiscoveryError invalidName(std::string detail) {
        return {Case::invalidName, std::move(detail)};
    }
    static ProfinetDCPDiscoveryError sendFailed(std::string detail) {
        return {Case::sendFailed, std::move(detail)};
    }
    static ProfinetDCPDiscoveryError receiveFailed(std::string detail) {
        return {Case::receiveFailed, std::move(detail)};
    }
    static ProfinetDCPDiscoveryError setIPRejected(std::string detail) {
        return {Case::setIPRejected, std::move(detail)};
    }
    // The MAC address of the device that did not answer; it closes the sentence "... was received
    // from %@."
    static ProfinetDCPDiscoveryError setIPTimedOut(std::string targetMAC) {
        return {Case::setIPTimedOut, std::move(targetMAC)};
    }
    static ProfinetDCPDiscoveryError setNameRejected(std::string detail) {
        return {Case::setNameRejected, std::move(detail)};
    }
    static ProfinetDCPDiscoveryError setNameTimedOut(std::string targetMAC) {
        return {Case::setNameTimedOut, std::move(targetMAC)};
    }
    static ProfinetDCPDiscoveryError getTimedOut(std::string targetMAC) {
        return {Case::getTimedOut, std::move(targetMAC)};
    }
    static ProfinetDCPDiscoveryError signalRejected(std::string detail) {
        return {Case::signalRejected, std::move(detail)};
    }
    static ProfinetDCPDiscoveryError signalTimedOut(std::string targetMAC) {
        return {Case::signalTimedOut, std::move(targetMAC)};
    }
    // The empty braces leave the payload as an empty string, so two errors of this case always
    // compare equal.
    static ProfinetDCPDiscoveryError unsupportedPlatform() { return {Case::unsupportedPlatform, {}}; }
    static ProfinetDCPDiscoveryError noInterfaces() { return {Case::noInterfaces, {}}; }
    static ProfinetDCPDiscoveryError bpfUnavailable() { return {Case::bpfUnavailable, {}}; }
};

} // namespace profinet
