// The one-shot operations of the discovery service: scans of several adapters in parallel, with
// one merged result or progressive results, and a passive listen on one adapter. The scans
// block; each runs on a thread of its own, inside the process-wide per-adapter gate, while the
// service's strand only collects their results.

#include "engine/ProfinetDCPDiscoveryService.hpp"

#include "engine/ProfinetInterfaceOperationGate.hpp"
#include "engine/ProfinetMergedDevices.hpp"
#include "model/ProfinetDCPDeviceClassification.hpp"
#include "runtime/RunOn.hpp"
#include "runtime/TaskGroup.hpp"
#include "text/Text.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/thread_pool.hpp>

#include <exception>

namespace profinet {

namespace {

using Error = ProfinetDCPDiscoveryError;
using Result = ProfinetDCPDiscoveryResult;

Result failedResult(Error error) {
    Result result;
    result.errors.push_back(std::move(error));
    return result;
}

/// The scan of one adapter as its part of the merged result; blocks the calling thread.
Result scanOneAdapter(const ProfinetDCPDiscoveryService::OneShotScanner& scanner,
                      const ProfinetDCPNetworkInterface& adapter, bool hasContinuousSession,
                      std::optional<double> timeout,
                      const ProfinetDCPBPFScanner::ProgressHandler& progress,
                      ProfinetDCPScanProfile profile, const ProfinetDCPScanOptions& options) {
    // Two raw readers on one adapter would split its frames between them.
    if (hasContinuousSession) {
        return failedResult(Error::continuousSessionActive(adapter.name));
    }
    try {
        auto scanned = ProfinetInterfaceOperationGate::shared().run(adapter.name, [&] {
            return scanner.scan(adapter, timeout, progress, profile, options);
        });
        if (!scanned) {
            return failedResult(std::move(scanned.error()));
        }
        return Result{std::move(scanned->devices), {}, std::move(scanned->diagnostics),
                      std::move(scanned->capturedFrames), true};
    } catch (const std::exception& failure) {
        return failedResult(Error::receiveFailed(failure.what()));
    }
}

/// One child of a parallel scan: the blocking scan on its thread, then its result handed over
/// on the child's own executor.
asio::awaitable<void> scanChild(asio::any_io_executor blockingExecutor,
                                std::function<Result()> scanBlocking,
                                std::function<void(Result)> finished) {
    auto result = co_await runtime::runOn(blockingExecutor, std::move(scanBlocking));
    finished(std::move(result));
}

template <class Items> void append(Items& into, Items& from) {
    into.insert(into.end(), std::make_move_iterator(from.begin()),
                std::make_move_iterator(from.end()));
}

} // namespace

ProfinetDCPDiscoveryService::OneShotScanner ProfinetDCPDiscoveryService::OneShotScanner::live() {
    OneShotScanner scanner;
    scanner.scan = [](const ProfinetDCPNetworkInterface& adapter, std::optional<double> timeout,
                      const ProfinetDCPBPFScanner::ProgressHandler& progress,
                      ProfinetDCPScanProfile profile, const ProfinetDCPScanOptions& options) {
        return ProfinetDCPBPFScanner::scan(adapter, timeout, progress, profile, options);
    };
    scanner.sniff = [](const ProfinetDCPNetworkInterface& adapter, double duration) {
        return ProfinetDCPBPFScanner::sniff(adapter, duration);
    };
    return scanner;
}

std::vector<ProfinetDCPNetworkInterface>
ProfinetDCPDiscoveryService::selectedInterfaces(const std::optional<std::vector<std::string>>& on) const {
    auto adapters = availableInterfaces();
    if (!on || on->empty()) {
        return adapters;
    }
    std::erase_if(adapters, [&](const ProfinetDCPNetworkInterface& adapter) {
        return std::find(on->begin(), on->end(), adapter.name) == on->end();
    });
    return adapters;
}

asio::awaitable<std::set<std::string>> ProfinetDCPDiscoveryService::sessionsInForce() {
    auto names = [this] {
        std::set<std::string> active;
        for (const auto& [name, controller] : sessionControllers) {
            active.insert(name);
        }
        return active;
    };
    co_return co_await runtime::runOn(strand, std::move(names));
}

asio::awaitable<void> ProfinetDCPDiscoveryService::scanInParallel(
    std::vector<ProfinetDCPNetworkInterface> adapters, std::set<std::string> active,
    std::optional<double> timeout, ProfinetDCPBPFScanner::ProgressHandler progress,
    ProfinetDCPScanProfile profile, ProfinetDCPScanOptions options,
    std::function<void(Result)> finished) {
    // One thread per adapter: every scan blocks its thread for its whole run. The threads are
    // started here, so they share the network namespace of the thread that asked for the scan.
    asio::thread_pool threads(adapters.size());
    runtime::TaskGroup children(strand);
    const auto shared = std::make_shared<const std::tuple<OneShotScanner, ProfinetDCPScanOptions,
                                                          ProfinetDCPBPFScanner::ProgressHandler>>(
        oneShotScanner, std::move(options), std::move(progress));
    for (auto& adapter : adapters) {
        const bool hasSession = active.contains(adapter.name);
        std::function<Result()> scanBlocking = [shared, adapter = std::move(adapter), hasSession,
                                                timeout, profile] {
            const auto& [scanner, scanOptions, scanProgress] = *shared;
            return scanOneAdapter(scanner, adapter, hasSession, timeout, scanProgress, profile,
                                  scanOptions);
        };
        children.spawn(scanChild(threads.get_executor(), std::move(scanBlocking), finished));
    }
    co_await children.wait();
    threads.join();
}

asio::awaitable<ProfinetDCPDiscoveryResult>
ProfinetDCPDiscoveryService::identify(std::optional<std::vector<std::string>> on,
                                      std::optional<double> timeout, ProfinetDCPScanProfile profile,
                                      ProfinetDCPScanOptions options) {
    auto adapters = selectedInterfaces(on);
    if (adapters.empty()) {
        co_return failedResult(Error::noInterfaces());
    }
    auto active = co_await sessionsInForce();

    // Filled on the strand only, in the order the scans end; a later record of a key replaces
    // an earlier one.
    auto collected = std::make_shared<Result>();
    auto devicesByID = std::make_shared<std::map<std::string, ProfinetDCPDevice>>();
    std::function<void(Result)> finished = [collected, devicesByID](Result part) {
        for (auto& device : part.devices) {
            auto key = device.id();
            devicesByID->insert_or_assign(std::move(key), std::move(device));
        }
        append(collected->errors, part.errors);
        append(collected->diagnostics, part.diagnostics);
        append(collected->capturedFrames, part.capturedFrames);
    };
    co_await scanInParallel(std::move(adapters), std::move(active), timeout, {}, profile,
                            std::move(options), std::move(finished));

    for (auto& [key, device] : *devicesByID) {
        collected->devices.push_back(std::move(device));
    }
    sortDevices(collected->devices);
    collected->isFinal = true;
    co_return std::move(*collected);
}

runtime::Stream<ProfinetDCPDiscoveryResult>
ProfinetDCPDiscoveryService::identifyStream(std::optional<std::vector<std::string>> on,
                                            std::optional<double> timeout,
                                            ProfinetDCPScanProfile profile,
                                            ProfinetDCPScanOptions options) {
    // Only the newest undelivered result matters: each progressive result holds every device
    // found so far.
    auto [stream, producer] = runtime::makeStream<Result>(1);
    auto sharedProducer =
        std::make_shared<runtime::StreamProducer<Result>>(std::move(producer));
    asio::co_spawn(strand,
                   streamScans(std::move(on), timeout, profile, std::move(options),
                               std::move(sharedProducer)),
                   asio::detached);
    return std::move(stream);
}

asio::awaitable<void> ProfinetDCPDiscoveryService::streamScans(
    std::optional<std::vector<std::string>> on, std::optional<double> timeout,
    ProfinetDCPScanProfile profile, ProfinetDCPScanOptions options,
    std::shared_ptr<runtime::StreamProducer<Result>> producer) {
    auto active = co_await sessionsInForce();
    auto adapters = selectedInterfaces(on);
    if (adapters.empty()) {
        producer->push(failedResult(Error::noInterfaces()));
        producer->finish();
        co_return;
    }
    // A consumer that is already gone wants no scan.
    if (producer->isFinished()) {
        co_return;
    }

    const auto merged = std::make_shared<ProfinetMergedDevices>();
    // Runs on the scanning threads; the store and the stream take their own locks.
    ProfinetDCPBPFScanner::ProgressHandler progress =
        [merged, producer](const std::vector<ProfinetDCPDevice>& devices) {
            Result step;
            step.devices = merged->merge(devices);
            step.isFinal = false;
            producer->push(std::move(step));
        };
    auto collected = std::make_shared<Result>();
    std::function<void(Result)> finished = [merged, collected](Result part) {
        merged->merge(part.devices);
        append(collected->errors, part.errors);
        append(collected->diagnostics, part.diagnostics);
        append(collected->capturedFrames, part.capturedFrames);
    };
    co_await scanInParallel(std::move(adapters), std::move(active), timeout, std::move(progress),
                            profile, std::move(options), std::move(finished));

    collected->devices = merged->sortedDevices();
    collected->isFinal = true;
    producer->push(std::move(*collected));
    producer->finish();
}

asio::awaitable<tl::expected<ProfinetDCPDiscoveryResult, ProfinetDCPDiscoveryError>>
ProfinetDCPDiscoveryService::observe(std::string on, double timeout,
                                     std::optional<std::string> targetMAC) {
    auto adapter = co_await interfaceNamed(on);
    if (!adapter) {
        co_return tl::unexpected(Error::interfaceUnavailable(on));
    }
    const auto active = co_await sessionsInForce();
    if (active.contains(on)) {
        co_return tl::unexpected(Error::continuousSessionActive(on));
    }

    // The listen blocks for its whole duration, so it gets a thread of its own (started here,
    // in the caller's network namespace) instead of one of the executor's.
    asio::thread_pool thread(1);
    auto listen = [scanner = oneShotScanner, adapter = std::move(*adapter), timeout] {
        return ProfinetInterfaceOperationGate::shared().run(
            adapter.name, [&] { return scanner.sniff(adapter, timeout); });
    };
    auto sniffed = co_await runtime::runOn(thread.get_executor(), std::move(listen));
    thread.join();
    if (!sniffed) {
        co_return tl::unexpected(std::move(sniffed.error()));
    }
    Result result{std::move(sniffed->devices), {}, std::move(sniffed->diagnostics),
                  std::move(sniffed->capturedFrames), true};
    if (targetMAC) {
        std::erase_if(result.devices, [&](const ProfinetDCPDevice& device) {
            return !text::equalsIgnoringCase(device.macAddress, *targetMAC);
        });
    }
    co_return result;
}

} // namespace profinet
