#pragma once

#include "model/ProfinetDCPDevice.hpp"
#include "routed/ProfinetRoutedHostProbe.hpp"
#include "runtime/Cancelled.hpp"
#include "settings/ProfinetScanSettings.hpp"
#include "settings/ProfinetScanSettingsError.hpp"

#include <asio/awaitable.hpp>
#include <tl/expected.hpp>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace profinet {

/// The devices a routed scan found and its German summary lines.
struct ProfinetRoutedDiscoveryResult {
    /// One record per answering interface with a usable MAC, no two with one device id, in the
    /// device order.
    std::vector<ProfinetDCPDevice> devices;
    std::vector<std::string> diagnostics;

    bool operator==(const ProfinetRoutedDiscoveryResult&) const = default;
};

/// Why a routed scan returned nothing: its subnets do not validate, or it was cancelled.
using ProfinetRoutedDiscoveryError = std::variant<ProfinetScanSettingsError, runtime::Cancelled>;

/// The message of whichever error it holds.
std::string errorDescription(const ProfinetRoutedDiscoveryError& error);

/// Reaches devices behind a router: asks every host of the routed subnets by SNMPv2c for its
/// identity and an interface MAC, in parallel batches, and turns each host with a usable MAC
/// into a device whose source is routedIP. Keeps no state between scans.
class ProfinetRoutedDiscoveryService {
public:
    /// Asks one host; blocks its thread. Replaced by tests.
    using HostProber =
        std::function<std::optional<RoutedHostProbeResult>(const RoutedHostProbeRequest&)>;

    /// Probes over real UDP sockets to port 161.
    ProfinetRoutedDiscoveryService();
    explicit ProfinetRoutedDiscoveryService(HostProber prober);

    /// Scans the routed subnets of `settings` (normalised first) from `interfaceName`. Fails
    /// before contacting any host when the subnets do not validate; checks for cancellation
    /// before every batch (a running batch finishes first, every socket of it closed). Each
    /// batch runs up to `routedConcurrency` probes on threads of its own, so the awaiting
    /// executor never blocks.
    asio::awaitable<tl::expected<ProfinetRoutedDiscoveryResult, ProfinetRoutedDiscoveryError>>
    scan(std::string interfaceName, ProfinetScanSettings settings) const;

    /// Asks one host by SNMPv2c for its system group and walks ifPhysAddress for a usable MAC
    /// (at most 12 GetNext requests), then looks up its name when asked to. Nothing when the
    /// host does not answer the first request with at least one binding. Blocks its thread for
    /// at most 13 receive time-outs plus one name lookup; the socket is closed when it returns.
    static std::optional<RoutedHostProbeResult> probeHost(const RoutedHostProbeRequest& request);

    /// The device a probe result stands for; nothing without a MAC.
    static std::optional<ProfinetDCPDevice> device(const RoutedHostProbeResult& probe,
                                                   const std::string& interfaceName);

private:
    /// The scan itself, run with cancellation reported by the state instead of by exceptions.
    asio::awaitable<tl::expected<ProfinetRoutedDiscoveryResult, ProfinetRoutedDiscoveryError>>
    scanBatches(std::string interfaceName, ProfinetScanSettings settings) const;

    HostProber prober;
};

} // namespace profinet
