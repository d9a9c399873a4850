#pragma once

#include <cstdint>
#include <string>

namespace profinet {

/// The error of a change of the computer's own IPv4 settings. Its texts are German and fixed
/// (not looked up in the localization table).
struct ProfinetMacOSNetworkConfiguratorError {
    enum class Case : uint8_t {
        /// Payload: the adapter name.
        interfaceUnavailable,
        /// Payload: the adapter name.
        networkServiceUnavailable,
        /// Payload: the system's error text.
        preferencesLockFailed,
        /// Payload: the name of the adapter's configuration.
        protocolUnavailable,
        /// Payload: the system's error text.
        configurationFailed,
        commitFailed,
        applyFailed,
        /// Payload: what went wrong.
        aliasFailed,
        preferencesUnavailable,
    };

    Case kind;
    std::string payload;

    bool operator==(const ProfinetMacOSNetworkConfiguratorError&) const = default;

    std::string errorDescription() const;

    static ProfinetMacOSNetworkConfiguratorError interfaceUnavailable(std::string name) {
        return {Case::interfaceUnavailable, std::move(name)};
    }
    static ProfinetMacOSNetworkConfiguratorError networkServiceUnavailable(std::string name) {
        return {Case::networkServiceUnavailable, std::move(name)};
    }
    static ProfinetMacOSNetworkConfiguratorError preferencesLockFailed(std::string text) {
        return {Case::preferencesLockFailed, std::move(text)};
    }
    static ProfinetMacOSNetworkConfiguratorError protocolUnavailable(std::string serviceName) {
        return {Case::protocolUnavailable, std::move(serviceName)};
    }
    static ProfinetMacOSNetworkConfiguratorError configurationFailed(std::string text) {
        return {Case::configurationFailed, std::move(text)};
    }
    static ProfinetMacOSNetworkConfiguratorError commitFailed(std::string text) {
        return {Case::commitFailed, std::move(text)};
    }
    static ProfinetMacOSNetworkConfiguratorError applyFailed(std::string text) {
        return {Case::applyFailed, std::move(text)};
    }
    static ProfinetMacOSNetworkConfiguratorError aliasFailed(std::string text) {
        return {Case::aliasFailed, std::move(text)};
    }
    static ProfinetMacOSNetworkConfiguratorError preferencesUnavailable() {
        return {Case::preferencesUnavailable, {}};
    }
};

} // namespace profinet
