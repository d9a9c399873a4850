#pragma once

#include "hostnetwork/ProfinetHostNetworkSettings.hpp"

#include <tl/expected.hpp>

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace profinet {

/// The DHCP client (ISC dhclient) of one adapter. It runs in the network namespace of the thread
/// that starts it, with pid and lease files named after the adapter in the state directory and
/// our own script, which installs the leased address with the lease's lifetime and touches
/// nothing else (no /etc/resolv.conf, no hooks). It outlives the process that started it, so
/// leases keep renewing across a restart of the service: under systemd it is a transient unit of
/// its own (systemd-run, NetworkNamespacePath= of the starting thread), whatever the service
/// unit's kill mode; otherwise a daemon of its own session. The next start finds it through its
/// pid file.
class ProfinetDHCPClient {
public:
    explicit ProfinetDHCPClient(ProfinetHostNetworkSettings settings)
        : settings_(std::move(settings)) {}

    std::filesystem::path pidFile(const std::string& adapterName) const;
    std::filesystem::path leaseFile(const std::string& adapterName) const;

    /// The arguments dhclient starts with for the adapter.
    std::vector<std::string> startArguments(const std::string& adapterName) const;

    /// The arguments of systemd-run that start dhclient as a transient unit in the network
    /// namespace of the given file (dhclient in the foreground: the unit's main process), whose
    /// end removes the client's record file.
    std::vector<std::string> transientUnitArguments(const std::string& adapterName,
                                                    const std::string& namespaceFile,
                                                    const std::filesystem::path& recordFile) const;

    /// The pid of the adapter's running client, checked against /proc (a pid file outlives a
    /// crash, and its number may belong to another program since).
    std::optional<pid_t> runningClient(const std::string& adapterName) const;

    /// Starts the client unless it runs; returns once the client runs and its record is written
    /// (the lease follows). Fails with a text saying why.
    tl::expected<void, std::string> start(const std::string& adapterName) const;

    /// Stops the adapter's client, if one runs, and waits until it is gone, so that no renewal
    /// puts an address back afterwards; then removes its record. Fails with a text saying why.
    tl::expected<void, std::string> stop(const std::string& adapterName) const;

private:
    ProfinetHostNetworkSettings settings_;
};

} // namespace profinet
