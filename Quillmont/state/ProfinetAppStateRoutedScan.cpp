// The routed scan next to the service's Layer-2 discovery. It runs in the application itself,
// unprivileged: SNMP over ordinary UDP sockets from the gateway's thread, whose probes run on
// threads of their own. A start or a stop renews the routed generation and cancels the running
// scan, which then ends at its next batch boundary; whatever it still reports is dropped.

#include "state/ProfinetAppState.hpp"
#include "state/ProfinetAppStateTasks.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>

#include <atomic>

namespace quillmont {

/// One routed scan: the flag the main thread reads, and the cancellation signal that reaches
/// the scan's batch loop. The signal is touched only on `executor`, which runs on one thread.
struct RoutedScanRun {
    explicit RoutedScanRun(asio::any_io_executor runExecutor) : executor(std::move(runExecutor)) {}

    asio::any_io_executor executor;
    std::atomic<bool> cancelled = false;
    asio::cancellation_signal signal;

    static void cancel(const std::shared_ptr<RoutedScanRun>& run) {
        run->cancelled = true;
        asio::post(run->executor, [run] {
// Qt's `emit` keyword is a macro; asio's signal has a member of that name.
#pragma push_macro("emit")
#undef emit
            run->signal.emit(asio::cancellation_type::terminal);
#pragma pop_macro("emit")
        });
    }
};

namespace {

QStringList qstringList(const std::vector<std::string>& lines) {
    QStringList list;
    for (const auto& line : lines)
        list << QString::fromStdString(line);
    return list;
}

} // namespace

void ProfinetAppState::cancelRoutedScanTask() {
    if (routedScanTask_)
        RoutedScanRun::cancel(routedScanTask_);
    routedScanTask_.reset();
}

void ProfinetAppState::startRoutedScan(const QString& interfaceName, const QUuid& generation) {
    cancelRoutedScanTask();
    routedScanGeneration_ = QUuid::createUuid();
    if (!scanSettings_.includeRoutedScan || scanSettings_.routedSubnets.empty()) {
        // Without a routed scan to run, the earlier routed results go.
        setRoutedDevices({});
        setRoutedDiagnostics({});
        setIsRoutedScanning(false);
        mergeDevices();
        setDiagnostics(localDiagnostics_ + routedDiagnostics_);
        return;
    }
    setIsRoutedScanning(true);
    setIsScanning(true);
    reportStatus(QStringLiteral("Zusätzliche Subnetze werden lokal per ARP und geroutet per "
                                "IP/SNMP geprüft…"),
                 ProfinetNotificationSeverity::info);
    if (!services_.discovery)
        return;
    auto run = std::make_shared<RoutedScanRun>(services_.executor);
    routedScanTask_ = run;
    // Spawned from the executor's own thread, so that the slot is connected there before any
    // cancellation can be emitted there.
    asio::post(services_.executor, [run, link = link_, service = services_.routedDiscovery,
                                    settings = scanSettings_, name = interfaceName,
                                    routedGeneration = routedScanGeneration_,
                                    discoveryGeneration = generation] {
        auto scan = [run, link, service, settings, name, routedGeneration,
                     discoveryGeneration]() -> asio::awaitable<void> {
            auto outcome = co_await service.scan(name.toStdString(), settings);
            link->post([run, outcome = std::move(outcome), routedGeneration, discoveryGeneration,
                        name](ProfinetAppState& state) {
                state.applyRoutedScanOutcome(outcome, run, routedGeneration, discoveryGeneration,
                                             name);
                state.finishRoutedScan(routedGeneration);
            });
        };
        // The signal must outlive the coroutine's teardown, which still knows its
        // slot: this side's last reference goes in a later turn of the executor.
        auto ended = [run](std::exception_ptr) { asio::post(run->executor, [run] {}); };
        asio::co_spawn(run->executor, std::move(scan),
                       asio::bind_cancellation_slot(run->signal.slot(), std::move(ended)));
    });
}

void ProfinetAppState::applyRoutedScanOutcome(
    const tl::expected<profinet::ProfinetRoutedDiscoveryResult,
                       profinet::ProfinetRoutedDiscoveryError>& outcome,
    const std::shared_ptr<RoutedScanRun>& run, const QUuid& routedGeneration,
    const QUuid& discoveryGeneration, const QString& interfaceName) {
    if (outcome) {
        const bool current = !run->cancelled && scanGeneration_ == discoveryGeneration &&
                             routedScanGeneration_ == routedGeneration &&
                             !selectedInterfaceName_.isEmpty() &&
                             selectedInterfaceName_ == interfaceName;
        if (!current)
            return;
        setRoutedDevices(outcome->devices);
        setRoutedDiagnostics(qstringList(outcome->diagnostics));
        mergeDevices();
        setDiagnostics(localDiagnostics_ + routedDiagnostics_);
        setHasScanned(true);
        reportStatus(QStringLiteral("Gerouteter Scan abgeschlossen: ") +
                         QString::number(outcome->devices.size()) +
                         QStringLiteral(" Gerät(e) gefunden."),
                     ProfinetNotificationSeverity::info);
        return;
    }
    if (std::holds_alternative<profinet::runtime::Cancelled>(outcome.error()))
        return;
    // Invalid subnets or too many hosts: the scan failed before any traffic. Only a newer
    // routed start or a stop makes it stale; its text replaces the routed results.
    if (routedScanGeneration_ != routedGeneration)
        return;
    const QString description = QString::fromStdString(profinet::errorDescription(outcome.error()));
    setRoutedDevices({});
    setRoutedDiagnostics({description});
    mergeDevices();
    setDiagnostics(localDiagnostics_ + routedDiagnostics_);
    reportStatus(description, ProfinetNotificationSeverity::warning);
}

void ProfinetAppState::finishRoutedScan(const QUuid& routedGeneration) {
    if (routedScanGeneration_ != routedGeneration)
        return;
    using Phase = profinet::ProfinetDiscoveryPhase;
    routedScanTask_.reset();
    setIsRoutedScanning(false);
    setIsScanning(discoveryPhase_ == Phase::identifying || discoveryPhase_ == Phase::arp ||
                  discoveryPhase_ == Phase::refreshing);
}

} // namespace quillmont
