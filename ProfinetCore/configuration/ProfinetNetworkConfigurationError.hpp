#pragma once

#include <cstdint>
#include <string>

namespace profinet {

/// The error of the alias configurator of a local adapter.
struct ProfinetNetworkConfigurationError {
    enum class Case : uint8_t {
        /// Payload: the command line the user has to run with administrator rights.
        administratorPrivilegesRequired,
        /// Payload: the failed command and what it printed.
        commandFailed,
        invalidAddress,
        subnetTooSmall,
        conflictingAlias,
        /// Payload: the refused name. Refused before anything runs.
        invalidInterfaceName,
    };

    Case kind;
    std::string payload;

    bool operator==(const ProfinetNetworkConfigurationError&) const = default;

    /// The case's English message, localized, with the payload in place of "%@"; a failed
    /// command's text as it is.
    std::string errorDescription() const;

    static ProfinetNetworkConfigurationError administratorPrivilegesRequired(std::string command) {
        return {Case::administratorPrivilegesRequired, std::move(command)};
    }
    static ProfinetNetworkConfigurationError commandFailed(std::string text) {
        return {Case::commandFailed, std::move(text)};
    }
    static ProfinetNetworkConfigurationError invalidAddress() { return {Case::invalidAddress, {}}; }
    static ProfinetNetworkConfigurationError subnetTooSmall() { return {Case::subnetTooSmall, {}}; }
    static ProfinetNetworkConfigurationError conflictingAlias() {
        return {Case::conflictingAlias, {}};
    }
    static ProfinetNetworkConfigurationError invalidInterfaceName(std::string name) {
        return {Case::invalidInterfaceName, std::move(name)};
    }
};

} // namespace profinet
