/*
 * Scans routed subnets by SNMP: the subnets become one ascending host list, the hosts are probed
 * batch by batch, and the answers are folded into devices and German summary lines. The scan
 * method wraps scanBatches so that a cancellation is polled there instead of thrown. Within a
 * batch the blocking probers run on pool threads, while the probeChild coroutines that collect
 * their results share one strand and one Arrivals list. That list is read only after the batch has
 * been waited for. Answers with the same device id end up as one record.
 */
#include "routed/ProfinetRoutedDiscoveryService.hpp"

#include "model/ProfinetDCPDeviceClassification.hpp"
#include "runtime/RunOn.hpp"
#include "runtime/TaskGroup.hpp"
#include "text/Text.hpp"
#include "vendor/ProfinetVendorDirectory.hpp"

#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <set>

namespace profinet {

namespace {

/// PROFINET vendor ID of Siemens.
constexpr uint16_t siemensVendorID = 0x002A;
/// The enterprise arc of Siemens under 1.3.6.1.4.1. Compared as text, as agents' identifiers
/// are shown, so 1.3.6.1.4.1.43290 counts too.
constexpr std::string_view siemensEnterprisePrefix = "1.3.6.1.4.1.4329";

/// Every host of the subnets once, ascending by address; the budget is the host limit, which
/// validation has already checked.
std::vector<uint32_t> expandedHosts(const std::vector<ProfinetIPv4CIDR>& subnets, int64_t limit) {
    // The set drops addresses that overlapping subnets share and yields the ascending order.
    std::set<uint32_t> hosts;
    int64_t budget = limit;
    for (const auto& subnet : subnets) {
        if (budget < 1) {
            break;
        }
        const auto addresses = subnet.hostAddresses(budget);
        // Duplicates use up budget too: with a limit of 4, two subnets that yield the same 2
        // addresses bring it to 0 but leave 2 hosts.
        budget -= int64_t(addresses.size());
        hosts.insert(addresses.begin(), addresses.end());
    }
    return {hosts.begin(), hosts.end()};
}

asio::awaitable<bool> isCancelled() {
    const auto state = co_await asio::this_coro::cancellation_state;
    co_return state.cancelled() != asio::cancellation_type::none;
}

/// Results of one batch in the order the probes end; touched only on the batch's strand.
using Arrivals = std::vector<RoutedHostProbeResult>;

// Takes its arguments by value because the coroutine runs on after the loop iteration that spawned
// it; the shared pointer keeps the list alive for as long as a child may append to it.
asio::awaitable<void> probeChild(asio::any_io_executor blockingExecutor,
                                 ProfinetRoutedDiscoveryService::HostProber prober,
                                 RoutedHostProbeRequest request,
                                 std::shared_ptr<Arrivals> arrivals) {
    if (co_await isCancelled()) {
        co_return; // started after the cancellation: reports nothing
    }
    auto probe = [prober = std::move(prober), request = std::move(request)] {
        return prober(request);
    };
    auto result = co_await runtime::runOn(blockingExecutor, std::move(probe));
    // A silent host leaves no entry, so the size of the list is the number of answers, not of
    // probes.
    if (result) {
        arrivals->push_back(std::move(*result));
    }
}

} // namespace

// The generic visitor needs an errorDescription() on every alternative, so a new error type
// without one does not compile.
std::string errorDescription(const ProfinetRoutedDiscoveryError& error) {
    return std::visit([](const auto& value) { return value.errorDescription(); }, error);
}

ProfinetRoutedDiscoveryService::ProfinetRoutedDiscoveryService()
    : prober(&ProfinetRoutedDiscoveryService::probeHost) {}

ProfinetRoutedDiscoveryService::ProfinetRoutedDiscoveryService(HostProber prober)
    : prober(std::move(prober)) {}

std::optional<ProfinetDCPDevice>
ProfinetRoutedDiscoveryService::device(const RoutedHostProbeResult& probe,
                                       const std::string& interfaceName) {
    if (!probe.macAddress) {
        return std::nullopt;
    }
    ProfinetDCPDevice device;
    device.macAddress = *probe.macAddress;
    device.interfaceName = interfaceName;
    device.ipAddress = probe.host;
    // The SNMP name wins; the DNS name only stands in when the agent gave no usable one.
    device.deviceName = probe.systemName ? probe.systemName : probe.dnsName;
    device.deviceType = probe.systemDescription;
    // Either sign is enough: an identifier such as 1.3.6.1.4.1.4329.6 or the vendor prefix of the
    // MAC. With neither, vendorID keeps its default.
    const bool siemensIdentifier =
        probe.objectIdentifier && probe.objectIdentifier->starts_with(siemensEnterprisePrefix);
    if (siemensIdentifier || ProfinetVendorDirectory::isSiemensOUI(*probe.macAddress)) {
        device.vendorID = siemensVendorID;
    }
    device.lldpSystemName = device.deviceName;
    device.lldpSystemDescription = probe.systemDescription;
    device.lldpManagementAddress = probe.host;
    device.discoverySources = {ProfinetDCPDiscoverySource::routedIP};
    return device;
}

asio::awaitable<tl::expected<ProfinetRoutedDiscoveryResult, ProfinetRoutedDiscoveryError>>
ProfinetRoutedDiscoveryService::scan(std::string interfaceName,
                                     ProfinetScanSettings settings) const {
    // A cancellation must not abort the wait for a running batch: its probes finish (and close
    // their sockets) before the scan ends. The flag belongs to the whole chain of awaiting
    // coroutines, so the caller's own is put back however the body ends.
    const bool callerThrows = co_await asio::this_coro::throw_if_cancelled();
    co_await asio::this_coro::throw_if_cancelled(false);
    std::optional<tl::expected<ProfinetRoutedDiscoveryResult, ProfinetRoutedDiscoveryError>> result;
    std::exception_ptr failure;
    try {
        result = co_await scanBatches(std::move(interfaceName), std::move(settings));
    } catch (...) {
        // A catch handler may not contain co_await, so the exception is kept until the caller's
        // flag has been put back and is rethrown after that.
        failure = std::current_exception();
    }
    co_await asio::this_coro::throw_if_cancelled(callerThrows);
    if (failure) {
        std::rethrow_exception(failure);
    }
    // Without a failure the body has assigned a result, so the optional holds a value here.
    co_return std::move(*result);
}

asio::awaitable<tl::expected<ProfinetRoutedDiscoveryResult, ProfinetRoutedDiscoveryError>>
ProfinetRoutedDiscoveryService::scanBatches(std::string interfaceName,
                                            ProfinetScanSettings settings) const {
    // Works on this coroutine's own copy and comes first, so that the switches, limits and subnets
    // below are read in their normalised form.
    settings.normalize();
    if (!settings.includeRoutedScan) {
        // A scan that is switched off counts as a success without devices, explained by its
        // diagnostic line, not as an error.
        co_return ProfinetRoutedDiscoveryResult{{}, {"Gerouteter IP-Scan ist deaktiviert."}};
    }
    if (!settings.includeSNMP) {
        co_return ProfinetRoutedDiscoveryResult{
            {},
            {"Gerouteter Scan übersprungen: SNMP ist deaktiviert und geroutetes DCP ist nicht "
             "möglich."}};
    }
    auto subnets = settings.validatedRoutedSubnets();
    if (!subnets) {
        co_return tl::unexpected(ProfinetRoutedDiscoveryError(subnets.error()));
    }
    const std::vector<uint32_t> hosts = expandedHosts(*subnets, settings.routedMaximumHosts);

    // Also the step of the batch loop, so it must be at least 1: with 0 the start index would
    // never advance.
    const auto batchSize = std::size_t(settings.routedConcurrency);
    const double timeoutSeconds = double(settings.routedTimeoutMilliseconds) / 1000.0;
    std::size_t answers = 0;
    std::size_t answersWithoutMAC = 0;
    std::vector<ProfinetDCPDevice> devices;
    // Maps a device id to its index in devices. Indexes stay valid while records are only appended
    // or replaced in place; the final sort makes them stale, so no lookup may follow it.
    std::map<std::string, std::size_t> deviceIndexByID;

    if (!hosts.empty()) {
        // Every probe blocks its thread in receive calls, so a batch gets one thread per host.
        // They start here and inherit this thread's network namespace.
        asio::thread_pool threads(std::min(batchSize, hosts.size()));
        // One strand serves all batches: children resume on it one at a time, which lets them
        // append to the arrivals without a lock.
        const auto strand = asio::make_strand(co_await asio::this_coro::executor);
        // With 10 hosts and a concurrency of 4 the batches cover indexes 0 to 3, 4 to 7 and 8 to
        // 9; the last one is cut to the end of the list.
        for (std::size_t start = 0; start < hosts.size(); start += batchSize) {
            // The previous batch has already been waited for, so the join has no probe left to
            // wait on. Devices found so far are dropped with the error.
            if (co_await isCancelled()) {
                threads.join();
                co_return tl::unexpected(ProfinetRoutedDiscoveryError(runtime::Cancelled{}));
            }
            const auto arrivals = std::make_shared<Arrivals>();
            {
                runtime::TaskGroup batch(strand);
                const std::size_t end = std::min(start + batchSize, hosts.size());
                for (std::size_t index = start; index < end; ++index) {
                    RoutedHostProbeRequest request{dottedQuad(hosts[index]), interfaceName,
                                                   settings.snmpCommunity, timeoutSeconds,
                                                   settings.includeReverseDNS};
                    batch.spawn(
                        probeChild(threads.get_executor(), prober, std::move(request), arrivals));
                }
                // A cancellation here lets the running probes finish; the check before the
                // next batch then ends the scan.
                co_await batch.wait();
            }
            // No child is left to append now, so the list can be read outside the strand. Its
            // order is that of arrival, which decides which of two records with one id comes
            // first.
            for (const RoutedHostProbeResult& probe : *arrivals) {
                // Counts every answer, with or without a MAC and duplicates included: 5 answers,
                // one without a MAC and two sharing an id, are reported as 5 answers and 3
                // devices.
                ++answers;
                auto found = device(probe, interfaceName);
                if (!found) {
                    ++answersWithoutMAC;
                    continue;
                }
                // Taken before the record is moved from below.
                const std::string id = found->id();
                if (const auto known = deviceIndexByID.find(id); known != deviceIndexByID.end()) {
                    // A named record stays; an unnamed one gives way to the newer record.
                    if (!devices[known->second].deviceName) {
                        // Replaces the whole record, address and description included, even when
                        // the newer one has no name either.
                        devices[known->second] = std::move(*found);
                    }
                } else {
                    // The size before the append is the index the new record is about to get.
                    deviceIndexByID.emplace(id, devices.size());
                    devices.push_back(std::move(*found));
                }
            }
        }
        threads.join();
    }
    // Arrival order varies from run to run; sorting makes the result independent of it.
    sortDevices(devices);

    std::vector<std::string> descriptions;
    for (const auto& subnet : *subnets) {
        descriptions.push_back(subnet.description());
    }
    ProfinetRoutedDiscoveryResult result;
    result.diagnostics.push_back(
        "Gerouteter Scan auf " + interfaceName + ": " + std::to_string(hosts.size()) +
        " Host(s) in " +
        (descriptions.empty() ? "keinen Subnetzen" : text::joined(descriptions, ", ")) +
        " geprüft.");
    result.diagnostics.push_back("SNMP: " + std::to_string(answers) + " Antwort(en), " +
                                 std::to_string(devices.size()) +
                                 " Gerät(e) mit verwertbarer MAC-Adresse.");
    if (answersWithoutMAC > 0) {
        result.diagnostics.push_back(
            std::to_string(answersWithoutMAC) +
            " SNMP-Antwort(en) enthielten keine sechs Byte lange Schnittstellen-MAC.");
    }
    result.devices = std::move(devices);
    co_return result;
}

} // namespace profinet
