// The state's operations on adapters, discovery and the service. Everything here runs on the
// main thread; the gateway's coroutines run on the services' executor and hand each result
// back through the main-thread link, where it is applied only while the generation, the
// selected adapter and the task's cancellation still match.

#include "state/NetworkInterfaceChangeMonitor.hpp"
#include "state/ProfinetAppState.hpp"
#include "state/ProfinetAppStateTasks.hpp"

#include "model/ProfinetDeviceMonitorState.hpp"
#include "station/ProfinetStationCorrelator.hpp"
#include "support/Date.hpp"

#include <QPointer>
#include <QSettings>
#include <QThread>
#include <QTimer>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>

namespace quillmont {

namespace {

QString qstring(const std::string& text) {
    return QString::fromStdString(text);
}

// Ignores letter case only: "AA:0B" equals "aa:0b", but the same digits with other separators do
// not match.
bool equalIgnoringCase(const std::string& left, const QString& right) {
    return qstring(left).compare(right, Qt::CaseInsensitive) == 0;
}

// The result points into the given vector, so it is valid only until that vector changes. It is
// null when the vector is empty.
const profinet::ProfinetDCPNetworkInterface*
recommendedOrFirst(const std::vector<profinet::ProfinetDCPNetworkInterface>& adapters) {
    const auto recommended =
        std::find_if(adapters.begin(), adapters.end(),
                     [](const auto& adapter) { return adapter.isRecommendedForProfinetDCP(); });
    if (recommended != adapters.end())
        return &*recommended;
    return adapters.empty() ? nullptr : &adapters.front();
}

} // namespace

// Without a discovery gateway the work is dropped unrun. The coroutine is detached, so nobody
// waits for it and its results have to come back through the link.
template <class Work> void ProfinetAppState::spawn(Work work) {
    if (!services_.discovery)
        return;
    asio::co_spawn(services_.executor, std::move(work), asio::detached);
}

// ---- Adapters -------------------------------------------------------------------------------

void ProfinetAppState::startInterfaceMonitor() {
    interfaceMonitor_.reset();
    QPointer<ProfinetAppState> self(this);
    // The callback holds a QPointer, which turns null when the state is destroyed, so a late
    // change notice does nothing.
    interfaceMonitor_ = std::make_unique<NetworkInterfaceChangeMonitor>([self] {
        if (self)
            self->scheduleInterfaceRefresh(false);
    });
    interfaceMonitor_->start();
}

// Lists the adapters at once or after a delay that restarts with each call. Three quick changes
// taking tokens 1, 2 and 3 restart the timer twice, and only the call holding 3 gets to list.
void ProfinetAppState::scheduleInterfaceRefresh(bool immediate) {
    // A new token supersedes whatever refresh is waiting or listing.
    const quint64 token = ++interfaceRefreshToken_;
    interfaceRefreshTimer_->stop();
    auto list = [this, token] {
        if (token != interfaceRefreshToken_ || !services_.discovery)
            return;
        auto gateway = services_.discovery;
        auto link = link_;
        spawn([gateway, link, token]() -> asio::awaitable<void> {
            auto adapters = co_await gateway->listInterfaces();
            link->post([token, adapters = std::move(adapters)](ProfinetAppState& state) mutable {
                // Checked a second time because a newer refresh may have been scheduled while the
                // gateway was listing; the older list must not overwrite the newer one.
                if (token != state.interfaceRefreshToken_)
                    return;
                state.setInterfaces(std::move(adapters));
                state.chooseInterfaceAfterRefresh();
            });
        });
    };
    if (immediate) {
        list();
        return;
    }
    // Drops the connection of the previous call. Otherwise each call would add one more lambda to
    // the same timer, and they would all run on the next timeout.
    interfaceRefreshTimer_->disconnect();
    connect(interfaceRefreshTimer_, &QTimer::timeout, this, list);
    interfaceRefreshTimer_->start(interfaceRefreshDelayMilliseconds);
}

// Picks the adapter in a fixed order: the current or saved name, then the saved MAC, then a
// recommended or first adapter as replacement for a lost selection, and last the same choice when
// nothing was selected.
void ProfinetAppState::chooseInterfaceAfterRefresh() {
    QSettings settings;
    const QString current = selectedInterfaceName_;
    const QString savedName = settings.value(selectedInterfaceKey).toString();
    const QString savedMAC = settings.value(selectedInterfaceMACKey).toString();
    // Read before any selectInterface call, because that stops discovery and sets the phase to
    // stopped. A paused discovery counts as one to resume.
    const bool resume =
        isDiscoveryRunning_ || discoveryPhase_ == profinet::ProfinetDiscoveryPhase::paused;
    const auto& adapters = interfaces_;

    // The current selection outranks the saved name, which counts only while nothing is selected.
    const QString preferred = current.isEmpty() ? savedName : current;
    if (!preferred.isEmpty() &&
        std::any_of(adapters.begin(), adapters.end(),
                    [&](const auto& adapter) { return qstring(adapter.name) == preferred; })) {
        // If the name is already selected, selectInterface returns at once and a running discovery
        // goes on undisturbed. A name taken from the settings is selected without starting
        // discovery.
        selectInterface(preferred, false);
        return;
    }
    // The saved MAC finds the same adapter under a changed name. Discovery then resumes on the new
    // name if it was running or paused.
    if (!savedMAC.isEmpty()) {
        const auto byMAC = std::find_if(adapters.begin(), adapters.end(), [&](const auto& adapter) {
            return adapter.macAddress && equalIgnoringCase(*adapter.macAddress, savedMAC);
        });
        if (byMAC != adapters.end()) {
            selectInterface(qstring(byMAC->name), resume);
            return;
        }
    }
    if (!current.isEmpty()) {
        if (const auto* chosen = recommendedOrFirst(adapters)) {
            const QString title = qstring(chosen->displayTitle());
            selectInterface(qstring(chosen->name), resume);
            // Reported after the selection, since selectInterface clears the status texts along
            // with the old adapter's data.
            reportStatus(
                QStringLiteral("Der bisherige Adapter hat keine aktive IPv4-Verbindung. ") + title +
                    QStringLiteral(" wurde ausgewählt."),
                ProfinetNotificationSeverity::warning);
            return;
        }
        // The selection stays so that rule 1 keeps it when the adapter comes back.
        setDiscoveryPhase(profinet::ProfinetDiscoveryPhase::paused);
        reportStatus(QStringLiteral("Keine aktive IPv4-Netzwerkverbindung verfügbar."),
                     ProfinetNotificationSeverity::warning);
        return;
    }
    // Reached only with nothing selected. With no adapter at all the name is empty, equals the
    // selection and changes nothing.
    const auto* chosen = recommendedOrFirst(adapters);
    selectInterface(chosen ? qstring(chosen->name) : QString(), false);
}

// The order matters: stop discovery, change the name, save it, clear the old adapter's data, then
// start again if asked. An unchanged name returns before any of this, so results survive a
// repeated selection.
void ProfinetAppState::selectInterface(const QString& name, bool startDiscovery) {
    const QString trimmed = name.trimmed();
    if (trimmed == selectedInterfaceName_)
        return;
    // Must come before the name changes, because stopDiscovery reads the selected name to tell the
    // gateway which adapter to stop monitoring.
    stopDiscovery(true);
    setSelectedInterfaceName(trimmed);
    QSettings settings;
    if (trimmed.isEmpty()) {
        settings.remove(selectedInterfaceKey);
        settings.remove(selectedInterfaceMACKey);
    } else {
        settings.setValue(selectedInterfaceKey, trimmed);
        // The MAC is saved beside the name so that chooseInterfaceAfterRefresh can still find the
        // adapter when its name no longer matches.
        if (const auto adapter = selectedInterface(); adapter && adapter->macAddress) {
            settings.setValue(selectedInterfaceMACKey, qstring(*adapter->macAddress));
        }
    }
    resetAdapterData();
    if (startDiscovery && !trimmed.isEmpty())
        this->startDiscovery();
}

// Clears what discovery found but leaves captured frames and manual address assignments alone, so
// clearAndRestartDiscovery keeps them. resetAdapterData clears those as well.
void ProfinetAppState::clearDiscoveryResults() {
    setDevices({});
    setLocalDevices({});
    setRoutedDevices({});
    setStations({});
    setStaleDeviceIDs({});
    setHasScanned(false);
    clearStatusTexts();
    setDiagnostics({});
    setLocalDiagnostics({});
    setRoutedDiagnostics({});
}

void ProfinetAppState::resetAdapterData() {
    clearDiscoveryResults();
    setManualIPAddressAssignments({});
    resetDeviceActionData(true);
    setCapturedFrames({});
    setCapturedFrameBytes(0);
    resetTopologyAndInventories();
}

// ---- Discovery ------------------------------------------------------------------------------

void ProfinetAppState::cancelScanTask() {
    // Cancel comes before the reset because the coroutine shares ownership of the run. Dropping
    // the pointer alone would not tell it to end.
    if (scanTask_)
        DiscoveryRun::cancel(scanTask_);
    scanTask_.reset();
}

// Prepares a run on the main thread and passes it to runDiscovery once no service update is in
// progress. A run still active is cancelled and replaced.
void ProfinetAppState::startDiscovery() {
    if (selectedInterfaceName_.isEmpty())
        return;
    // The hook is optional. If it fails, the method returns before the old run is cancelled or the
    // generation changes, so the discovery state stays as it was.
    if (services_.installer.ensureEnabled) {
        if (auto enabled = services_.installer.ensureEnabled(); !enabled) {
            reportStatus(enabled.error().localizedDescription(),
                         ProfinetNotificationSeverity::error);
            refreshNetworkServiceStatus();
            return;
        }
    }
    refreshNetworkServiceStatus();
    cancelScanTask();
    // A fresh generation makes events and end notices still queued from the previous run fail
    // their comparison.
    scanGeneration_ = QUuid::createUuid();
    setIsDiscoveryRunning(true);
    reportStatus(QStringLiteral("Erkennung auf ") + selectedInterfaceName_ +
                     QStringLiteral(" wird gestartet…"),
                 ProfinetNotificationSeverity::info);
    const QUuid generation = scanGeneration_;
    const QString name = selectedInterfaceName_;
    // The run exists before the wait for a service update, so a stop during that wait can cancel
    // it; the queued function then sees the flag and does not start.
    scanTask_ = std::make_shared<DiscoveryRun>(services_.executor);
    afterNetworkServiceUpdate([this, generation, name, run = scanTask_] {
        if (run->cancelled)
            return;
        runDiscovery(generation, name);
    });
}

// Control changes threads twice before events flow: the executor stops the old monitoring, the
// main thread checks the run and builds the options, and the executor opens the stream and reads
// it.
void ProfinetAppState::runDiscovery(QUuid generation, QString interfaceName) {
    if (!services_.discovery)
        return;
    auto gateway = services_.discovery;
    auto link = link_;
    auto run = scanTask_;
    const std::string name = interfaceName.toStdString();
    // The service keeps one monitoring per adapter with the options it was started with; the
    // stop first makes the new options count.
    spawn([gateway, link, run, name, generation, interfaceName]() -> asio::awaitable<void> {
        co_await gateway->stopMonitoring(name);
        link->post([gateway, link, run, name, generation, interfaceName](ProfinetAppState& state) {
            // The user may have stopped, restarted or changed the adapter while the stop was
            // awaited, so run, generation and name are all compared again.
            const bool current = !run->cancelled && state.scanGeneration_ == generation &&
                                 state.selectedInterfaceName_ == interfaceName;
            if (!current) {
                // Clears the running flags if this generation is still the latest; for a
                // superseded one discoveryEnded does nothing.
                state.discoveryEnded(generation);
                return;
            }
            state.startRoutedScan(interfaceName, generation);
            // Built here, on the main thread, because the scan settings belong to the state and
            // must not be read from the executor.
            auto options = state.scanSettings_.localRequest(name, false);
            asio::co_spawn(
                state.services_.executor,
                [gateway, link, run, name, generation, options]() -> asio::awaitable<void> {
                    run->stream = co_await gateway->startMonitoring(name, options);
                    // Cancellation may arrive while startMonitoring is awaited. The stream is then
                    // released at once and the loop below is not entered.
                    if (run->cancelled)
                        run->stream.reset();
                    // One event at a time: the next is read only once the main thread has
                    // taken the last, so while the main thread is held (a password prompt)
                    // the backlog stays within the stream's bound of its newest events instead
                    // of piling up in Qt's event queue.
                    while (!run->cancelled) {
                        auto event = co_await run->stream->next();
                        // An empty event means that the stream has ended.
                        if (!event)
                            break;
                        // This stream carries no value and serves as a signal. The posted function
                        // owns the sending end, and finishing or destroying that end completes
                        // taken.next() below.
                        auto [taken, handOver] = profinet::runtime::makeStream<bool>(1);
                        link->post([run, generation, event = std::move(*event),
                                    handOver = std::make_shared<decltype(handOver)>(
                                        std::move(handOver))](ProfinetAppState& s) {
                            // Comes before the checks so that the reader goes on even when the
                            // event is ignored. It may therefore fetch and post one further event
                            // while this one is being handled.
                            handOver->finish();
                            if (run->cancelled || s.scanGeneration_ != generation)
                                return;
                            // discoveryEnded and cancelScanTask reset scanTask_, so an event that
                            // arrives after either of them is dropped here.
                            if (s.scanTask_ != run)
                                return;
                            s.handleDiscoveryEvent(event);
                        });
                        // Ends when the main thread took the event, or dropped it unseen
                        // because the state went away.
                        co_await taken.next();
                    }
                    run->stream.reset();
                    // Posted after a normal end and after a cancellation. The generation keeps an
                    // old run from clearing the flags of a newer one.
                    link->post([generation](ProfinetAppState& s) { s.discoveryEnded(generation); });
                },
                asio::detached);
        });
    });
}

// Called on the main thread when a run is over. The phase is left as it was; stopDiscovery is what
// sets it to stopped.
void ProfinetAppState::discoveryEnded(const QUuid& generation) {
    if (scanGeneration_ != generation)
        return;
    setIsDiscoveryRunning(false);
    setIsScanning(false);
    scanTask_.reset();
}

// Applies one event to the state, on the main thread. The setters replace whole values, so most
// branches copy a member, edit the copy and hand it back.
void ProfinetAppState::handleDiscoveryEvent(const profinet::ProfinetDiscoveryEvent& event) {
    using Event = profinet::ProfinetDiscoveryEvent;
    using Phase = profinet::ProfinetDiscoveryPhase;
    if (const auto* changed = event.as<Event::PhaseChanged>()) {
        setDiscoveryPhase(changed->phase);
        // A routed scan keeps the flag set whatever the local phase is. Without one, a change to
        // listening clears it.
        setIsScanning(isRoutedScanning_ || changed->phase == Phase::identifying ||
                      changed->phase == Phase::arp || changed->phase == Phase::refreshing);
        if (changed->phase == Phase::listening) {
            reportStatus(stations_.empty() ? QStringLiteral("PROFINET-Geräte werden überwacht…")
                                           : QStringLiteral("Kontinuierliche Überwachung aktiv. ") +
                                                 QString::number(stations_.size()) +
                                                 QStringLiteral(" Stationen bekannt."),
                         ProfinetNotificationSeverity::info);
        }
    } else if (const auto* snapshot = event.as<Event::SnapshotUpdated>()) {
        // The snapshot replaces the local list as a whole. mergeDevices then joins it with the
        // routed devices to form the visible list.
        setLocalDevices(snapshot->devices.values());
        mergeDevices();
        auto stale = staleDeviceIDs_;
        // A device in the snapshot has been seen again and loses its stale mark. Ids that the
        // snapshot lacks keep theirs.
        for (const auto& device : snapshot->devices)
            stale.erase(device.id());
        setStaleDeviceIDs(std::move(stale));
        setHasScanned(true);
    } else if (const auto* stations = event.as<Event::StationsUpdated>()) {
        setStations(profinet::ProfinetStationCorrelator::correlate(devices_, stations->stations,
                                                                   profinet::now()));
        setHasScanned(true);
        scheduleTopologyRebuild();
    } else if (const auto* legacy = event.as<Event::LegacyDevicesUpdated>()) {
        // A device list alone merges as a non-final result does: what it brings is no longer
        // stale, and it says nothing of whether a scan has run.
        applyDiscoveryResult(
            profinet::ProfinetDCPDiscoveryResult{legacy->devices, {}, {}, {}, false});
    } else if (const auto* captured = event.as<Event::FramesCaptured>()) {
        auto frames = capturedFrames_;
        qint64 bytes = capturedFrameBytes_;
        for (const auto& frame : captured->frames) {
            frames.push_back(frame);
            bytes += static_cast<qint64>(frame.bytes.size());
        }
        // Keep the newest frames: drop from the front until the total fits.
        std::size_t dropped = 0;
        // With a limit of 100 and frames of 60, 30 and 40 bytes, the total of 130 drops the first
        // frame and stops at 70. A single frame above the limit is dropped too, which leaves the
        // list empty.
        while (bytes > capturedFrameByteLimit && dropped < frames.size()) {
            bytes -= static_cast<qint64>(frames[dropped].bytes.size());
            ++dropped;
        }
        // One erase for the whole front range avoids moving the remaining frames once per dropped
        // frame.
        frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(dropped));
        setCapturedFrames(std::move(frames));
        setCapturedFrameBytes(bytes);
    } else if (const auto* diagnostics = event.as<Event::DiagnosticsUpdated>()) {
        QStringList lines;
        for (const auto& line : diagnostics->diagnostics.messages)
            lines << qstring(line);
        // Local lines are kept apart from routed ones, so an update from one source does not lose
        // the other's. The combined list shows the local lines first.
        setLocalDiagnostics(lines);
        setDiagnostics(lines + routedDiagnostics_);
    } else if (const auto* failed = event.as<Event::Failed>()) {
        reportStatus(qstring(failed->error.errorDescription()),
                     ProfinetNotificationSeverity::error);
    } else if (event.is<Event::Finished>()) {
        // Ends the scanning display only. The running flag falls in discoveryEnded, once the
        // stream itself is over.
        setIsScanning(false);
    }
}

// Rebuilds the visible list from local and routed devices, then refreshes what depends on it:
// stations, manual assignments and topology. Call it after changing either source list.
void ProfinetAppState::mergeDevices() {
    profinet::ProfinetDeviceMonitorState monitor{localDevices_, staleDeviceIDs_};
    monitor.merge(profinet::ProfinetDCPDiscoveryResult{routedDevices_, {}, {}, {}, false});
    setDevices(std::move(monitor.devices));
    // Has to follow setDevices, because the known stations are matched against the new devices_.
    setStations(
        profinet::ProfinetStationCorrelator::correlate(devices_, stations_, profinet::now()));
    auto assignments = manualIPAddressAssignments_;
    bool pruned = false;
    for (auto entry = assignments.begin(); entry != assignments.end();) {
        // A manual assignment is keyed by MAC and is dropped once that device reports exactly the
        // assigned address. While the device reports another address or none, the entry stays.
        const bool reported =
            std::any_of(devices_.begin(), devices_.end(), [&](const auto& device) {
                return equalIgnoringCase(device.macAddress, entry->first) && device.ipAddress &&
                       qstring(*device.ipAddress) == entry->second.ipAddress;
            });
        if (reported) {
            // erase returns the following entry, so the iterator is advanced in the other branch
            // only; doing both would skip an entry.
            entry = assignments.erase(entry);
            pruned = true;
        } else {
            ++entry;
        }
    }
    if (pruned)
        setManualIPAddressAssignments(std::move(assignments));
    scheduleTopologyRebuild();
}

// Asks for an active refresh within the present run: the generation is reused, not renewed, so
// events of the running monitoring stay valid.
void ProfinetAppState::requestRefresh() {
    if (selectedInterfaceName_.isEmpty() || !services_.discovery)
        return;
    startRoutedScan(selectedInterfaceName_, scanGeneration_);
    auto gateway = services_.discovery;
    auto link = link_;
    auto options = scanSettings_.localRequest(selectedInterfaceName_.toStdString(), true);
    spawn([gateway, link, options]() -> asio::awaitable<void> {
        auto result = co_await gateway->refresh(options);
        // The result feeds the status text only; no devices are taken from it.
        link->post([result](ProfinetAppState& state) {
            if (result) {
                state.reportStatus(
                    QStringLiteral("Aktive PROFINET-Aktualisierung wurde angefordert…"),
                    ProfinetNotificationSeverity::info);
            } else {
                state.reportStatus(qstring(result.error().localizedDescription()),
                                   ProfinetNotificationSeverity::error);
            }
        });
    });
}

// Invalidates the local and the routed scan before resetting the flags, so results still under way
// no longer match. It is harmless to call with nothing running; with an empty name the gateway is
// not asked.
void ProfinetAppState::stopDiscovery(bool report) {
    const QString name = selectedInterfaceName_;
    scanGeneration_ = QUuid::createUuid();
    cancelScanTask();
    routedScanGeneration_ = QUuid::createUuid();
    cancelRoutedScanTask();
    setIsRoutedScanning(false);
    setIsDiscoveryRunning(false);
    setIsScanning(false);
    setDiscoveryPhase(profinet::ProfinetDiscoveryPhase::stopped);
    if (!name.isEmpty() && services_.discovery) {
        auto gateway = services_.discovery;
        // The stop is not awaited here. A later runDiscovery awaits a stop of its own before it
        // starts monitoring.
        spawn([gateway, adapter = name.toStdString()]() -> asio::awaitable<void> {
            co_await gateway->stopMonitoring(adapter);
        });
    }
    if (report) {
        // If nothing was scanned there is no result to report on, so the starting message is
        // cleared instead.
        if (hasScanned_) {
            reportStatus(QStringLiteral("Erkennung gestoppt."), ProfinetNotificationSeverity::info);
        } else {
            clearStatusTexts();
        }
    }
}

// Starts over on the same adapter. It needs no stopDiscovery, since startDiscovery cancels the old
// run and runDiscovery stops the monitoring first. The data goes before the start so that the new
// status text is not cleared with it.
void ProfinetAppState::clearAndRestartDiscovery() {
    if (selectedInterfaceName_.isEmpty())
        return;
    clearDiscoveryResults();
    resetDeviceActionData(false);
    resetTopologyAndInventories();
    startDiscovery();
}

void ProfinetAppState::scanSettingsApplied() {
    if (!selectedInterfaceName_.isEmpty())
        clearAndRestartDiscovery();
}

// ---- The service ----------------------------------------------------------------------------

void ProfinetAppState::refreshNetworkServiceStatus() {
    // Both hooks are optional; where one is not set, the displayed value stays as it is.
    if (services_.installer.statusText)
        setNetworkServiceStatusText(services_.installer.statusText());
    if (services_.installer.canActivate)
        setCanActivateNetworkService(services_.installer.canActivate());
}

// Runs the function at once when no update is in progress, otherwise queues it. Callers must
// expect either, and should check inside the function whether their work is still wanted.
void ProfinetAppState::afterNetworkServiceUpdate(std::function<void()> then) {
    if (networkServiceUpdateRunning_) {
        afterNetworkServiceUpdate_.push_back(std::move(then));
    } else {
        then();
    }
}

// Runs the registration refresh off the main thread, so the window keeps responding. A second call
// during an update is ignored.
void ProfinetAppState::startNetworkServiceUpdate() {
    if (!services_.installer.refreshRegistrationIfNeeded || networkServiceUpdateRunning_)
        return;
    networkServiceUpdateRunning_ = true;
    // A restart may wait for a polkit prompt: it runs on a thread of its own.
    auto update = services_.installer.refreshRegistrationIfNeeded;
    auto link = link_;
    QThread* thread = QThread::create([update, link] {
        auto outcome = update();
        link->post([outcome](ProfinetAppState& state) {
            // There are three outcomes: true reports an update, an error reports the failure, and
            // false stays silent. All three go on to release the waiting functions, so a failed
            // update does not block discovery.
            if (outcome && *outcome) {
                state.reportStatus(QStringLiteral("Der PROFINET-Netzwerkdienst wurde auf die "
                                                  "aktuelle Version aktualisiert."),
                                   ProfinetNotificationSeverity::info);
            } else if (!outcome) {
                state.reportStatus(
                    QStringLiteral(
                        "Der PROFINET-Netzwerkdienst konnte nicht aktualisiert werden: ") +
                        outcome.error().localizedDescription(),
                    ProfinetNotificationSeverity::error);
            }
            state.refreshNetworkServiceStatus();
            // Cleared before the waiting functions run; otherwise one that calls
            // afterNetworkServiceUpdate again would be queued with no update left to release it.
            state.networkServiceUpdateRunning_ = false;
            // Takes the list out first, so a function that queues new work does not change the
            // vector being looped over.
            auto waiting = std::exchange(state.afterNetworkServiceUpdate_, {});
            for (auto& then : waiting)
                then();
        });
    });
    // The state owns the thread object, and deleteLater frees it earlier, once the thread has
    // finished.
    thread->setParent(this);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    networkServiceUpdateThread_ = thread;
    thread->start();
}

void ProfinetAppState::activateNetworkService() {
    if (!services_.installer.registerService)
        return;
    if (auto registered = services_.installer.registerService(); !registered) {
        reportStatus(registered.error().localizedDescription(),
                     ProfinetNotificationSeverity::error);
    }
    // Refreshed after a failure too, so the text and the activation option show what the installer
    // now reports.
    refreshNetworkServiceStatus();
}

} // namespace quillmont
