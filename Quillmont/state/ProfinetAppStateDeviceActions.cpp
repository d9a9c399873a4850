// The state's device actions: DCP Get, Signal and the direct read of a typed MAC, DCP Set-IP
// and Set-Name as configuration jobs, the search for the MAC that answers DCP and its
// confirmation, the station lookups behind manual IPv4 assignments, and the change of the
// computer's own IPv4 settings. Everything here runs on the main thread; each gateway call runs
// on the services' executor and its answer comes back through the main-thread link.

#include "state/ProfinetAppState.hpp"
#include "state/ProfinetAppStateTasks.hpp"

#include "model/ProfinetDeviceMonitorState.hpp"
#include "station/ProfinetMACAddress.hpp"
#include "support/Date.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>

namespace quillmont {

namespace {

using Severity = ProfinetNotificationSeverity;

QString qstring(const std::string& text) {
    return QString::fromStdString(text);
}

// The comparison goes through QString so that a MAC typed as "AA:0B" equals a stored "aa:0b".
// Separators are not touched: "aa-0b" and "aa:0b" stay different.
bool equalIgnoringCase(const std::string& left, const std::string& right) {
    return qstring(left).compare(qstring(right), Qt::CaseInsensitive) == 0;
}

// Gives MACs the lower-case form that the set lookups in stationIDMatchingMAC depend on, because a
// std::set compares its strings exactly.
std::string lowercase(const std::string& text) {
    return qstring(text).toLower().toStdString();
}

/// Awaits `call` on the gateway off the main thread and hands its answer to `apply` on the
/// main thread; nothing arrives once the state is gone.
template <class Call, class Apply>
void awaitGateway(const std::shared_ptr<ProfinetDiscoveryGateway>& gateway,
                  const asio::any_io_executor& executor,
                  const std::shared_ptr<MainThreadLink>& link, Call call, Apply apply) {
    // The coroutine's closure owns the gateway pointer and `call`, so a request captured inside
    // `call` stays alive until the awaited operation has finished. Failures have to come back as
    // values: `detached` discards an exception, and `apply` would then not run.
    asio::co_spawn(
        executor,
        [gateway, link, call = std::move(call),
         apply = std::move(apply)]() mutable -> asio::awaitable<void> {
            auto answer = co_await call(*gateway);
            // The answer is moved into the posted function, which receives the state as an
            // argument. An `apply` should work through that reference, since the coroutine itself
            // holds the link and no pointer to the state.
            link->post([answer = std::move(answer), apply](ProfinetAppState& state) mutable {
                apply(state, std::move(answer));
            });
        },
        asio::detached);
}

/// A device result as discovery would deliver it: these devices only, not final.
profinet::ProfinetDCPDiscoveryResult devicesOnly(std::vector<profinet::ProfinetDCPDevice> devices) {
    profinet::ProfinetDCPDiscoveryResult result;
    result.devices = std::move(devices);
    result.isFinal = false;
    return result;
}

// Three levels come out of the status: a verified write is info, a write the device accepted but
// nobody read back is a warning, and each remaining status is an error. A status added later lands
// in the default branch and shows as an error until it gets its own case.
Severity severityOf(profinet::ProfinetConfigurationStatus status) {
    switch (status) {
    case profinet::ProfinetConfigurationStatus::verified:
        return Severity::info;
    case profinet::ProfinetConfigurationStatus::acceptedUnverified:
        return Severity::warning;
    default:
        return Severity::error;
    }
}

/// Stores a new value; true when it differs from the old one (only then do views hear of it).
template <class T> bool store(T& member, T value) {
    // The comparison has to come before the move, because afterwards `value` no longer holds the
    // new content. The setters emit only on true, so a slot that writes the same value back does
    // not start another round of signals.
    if (member == value)
        return false;
    member = std::move(value);
    return true;
}

// Views pass a plain int, so a number outside 0 to 65535 stands for "no VLAN". For example -1 and
// 70000 give nullopt, while 0 and 100 are passed on as they are; 0 is therefore a real value here
// and not a missing one.
std::optional<uint16_t> vlanFromView(int vlanID) {
    if (vlanID < 0 || vlanID > 0xFFFF)
        return std::nullopt;
    return static_cast<uint16_t>(vlanID);
}

} // namespace

// ---- Observed members -----------------------------------------------------------------------

void ProfinetAppState::setIsPerformingAction(bool value) {
    if (store(isPerformingAction_, value))
        emit isPerformingActionChanged();
}
void ProfinetAppState::setDirectConfigurationDevice(
    std::optional<profinet::ProfinetDCPDevice> value) {
    if (store(directConfigurationDevice_, std::move(value)))
        emit directConfigurationDeviceChanged();
}
void ProfinetAppState::setIsInspectingDirectConfigurationTarget(bool value) {
    if (store(isInspectingDirectConfigurationTarget_, value))
        emit isInspectingDirectConfigurationTargetChanged();
}
void ProfinetAppState::setConfigurationResult(
    std::optional<profinet::ProfinetConfigurationResult> value) {
    if (store(configurationResult_, std::move(value)))
        emit configurationResultChanged();
}
// Unlike the neighbouring setters this one does not compare. Passing an empty map while the member
// is already empty, as a reset may do, also emits the signal.
void ProfinetAppState::setResolutionByStationID(
    std::map<std::string, profinet::ProfinetTargetResolutionResult> value) {
    // A repeated search notifies even with the same answer: the views show when it ran.
    resolutionByStationID_ = std::move(value);
    emit resolutionByStationIDChanged();
}
void ProfinetAppState::setConfirmedTargetByStationID(std::map<std::string, std::string> value) {
    if (store(confirmedTargetByStationID_, std::move(value)))
        emit confirmedTargetByStationIDChanged();
}
// Callers copy the current set, change the copy and hand it back whole. Changing the member in
// place would bypass the comparison and leave the views without a signal.
void ProfinetAppState::setResolvingStationIDs(std::set<std::string> value) {
    if (store(resolvingStationIDs_, std::move(value)))
        emit resolvingStationIDsChanged();
}

// The ids come out in ascending order because the member is a std::set, so the list does not
// depend on the order in which the searches began.
QStringList ProfinetAppState::resolvingStationIDList() const {
    QStringList ids;
    for (const auto& id : resolvingStationIDs_)
        ids << qstring(id);
    return ids;
}

QVariantMap ProfinetAppState::confirmedTargetMap() const {
    QVariantMap confirmed;
    for (const auto& [stationID, mac] : confirmedTargetByStationID_)
        confirmed.insert(qstring(stationID), qstring(mac));
    return confirmed;
}

// Forgets what the device actions have gathered. Search results, confirmations and tokens go in
// either case; the direct configuration target goes only with a change of adapter. The busy flag
// is deliberately untouched here: an action still in flight clears it when its answer arrives.
void ProfinetAppState::resetDeviceActionData(bool adapterChanged) {
    setResolutionByStationID({});
    setConfirmedTargetByStationID({});
    // This has to be emptied together with the tokens. A search whose token is gone returns early
    // from its callback and never reaches the step that removes its station id, so the id would
    // otherwise block every later search for that station.
    setResolvingStationIDs({});
    resolutionTokens_.clear();
    if (!adapterChanged)
        return;
    // New ids make the answers still under way recognisable as old. The first covers reads and
    // writes on listed devices, the second the read of a typed MAC; each callback compares the id
    // it captured at its start with the member.
    deviceActionAdapterGeneration_ = QUuid::createUuid();
    directConfigurationGeneration_ = QUuid::createUuid();
    setDirectConfigurationDevice(std::nullopt);
    setIsInspectingDirectConfigurationTarget(false);
}

// Claims the one slot that reads, Signal, writes and the local IPv4 change share. A caller that
// gets true must see to it that setIsPerformingAction(false) runs on each path its answer can
// take; a caller that gets false must leave the flag alone, since it may belong to another action.
// The search in resolveTarget does not use this slot.
bool ProfinetAppState::beginAction() {
    if (isPerformingAction_ || !services_.discovery)
        return false;
    setIsPerformingAction(true);
    return true;
}

// ---- Reads and Signal -----------------------------------------------------------------------

void ProfinetAppState::refreshDevice(const profinet::ProfinetDCPDevice& device) {
    // The text is put together before beginAction, whose signal can run slots at once, but it is
    // reported only after the slot has been claimed. A refused call therefore leaves the status
    // line as it was.
    const QString announcement = QStringLiteral("DCP Get wird an ") + qstring(device.macAddress) +
                                 QStringLiteral(" gesendet…");
    if (!beginAction())
        return;
    reportStatus(announcement, Severity::info);
    // The request holds its own copies of the interface name, MAC and VLAN, because the coroutine
    // outlives the `device` reference.
    profinet::ProfinetDCPGetRequest request{device.interfaceName, device.macAddress, device.vlanID};
    const QUuid adapter = deviceActionAdapterGeneration_;
    awaitGateway(
        services_.discovery, services_.executor, link_,
        [request](ProfinetDiscoveryGateway& gateway) { return gateway.getDevice(request); },
        [adapter](ProfinetAppState& state, GatewayResult<profinet::ProfinetDCPGetResult> answer) {
            if (answer) {
                // A device of the adapter the user left does not join the new one's list.
                if (adapter == state.deviceActionAdapterGeneration_)
                    state.applyDiscoveryResult(devicesOnly({answer->device}));
                // The message is reported even after a change of adapter; only the merge into the
                // device list depends on the adapter id.
                state.reportStatus(qstring(answer->message), Severity::info);
            } else {
                state.reportStatus(qstring(answer.error().localizedDescription()), Severity::error);
            }
            // Stands after both branches so that a failed read frees the slot just as a successful
            // one does.
            state.setIsPerformingAction(false);
        });
}

// Takes the same path as refreshDevice but brings back no device data. It therefore needs no
// adapter id: nothing in the answer is merged into a list, and only the message is shown.
void ProfinetAppState::signalDevice(const profinet::ProfinetDCPDevice& device) {
    const QString announcement = QStringLiteral("DCP Signal wird an ") +
                                 qstring(device.macAddress) + QStringLiteral(" gesendet…");
    if (!beginAction())
        return;
    reportStatus(announcement, Severity::info);
    profinet::ProfinetDCPSignalRequest request{device.interfaceName, device.macAddress,
                                               device.vlanID};
    awaitGateway(
        services_.discovery, services_.executor, link_,
        [request](ProfinetDiscoveryGateway& gateway) { return gateway.signal(request); },
        [](ProfinetAppState& state, GatewayResult<profinet::ProfinetDCPSignalResult> answer) {
            // A device that refuses the Signal arrives as the service's error, not as a
            // result without success.
            if (answer) {
                state.reportStatus(qstring(answer->message), Severity::info);
            } else {
                state.reportStatus(qstring(answer.error().localizedDescription()), Severity::error);
            }
            state.setIsPerformingAction(false);
        });
}

// Reads a device by a MAC the user typed, which need not be in any list yet. Without a selected
// adapter, or with text that does not normalise to a MAC, it returns silently before claiming the
// slot. On success the device becomes the direct configuration target and also joins the
// discovered devices.
void ProfinetAppState::inspectDirectConfigurationTarget(const QString& macText) {
    if (selectedInterfaceName_.isEmpty())
        return;
    const auto mac = profinet::ProfinetMACAddress::normalized(macText.toStdString());
    if (!mac)
        return;
    // The announcement names the text as typed, the confirmation the canonical MAC.
    const QString announcement =
        QStringLiteral("DCP-Konfiguration von ") + macText + QStringLiteral(" wird gelesen…");
    if (!beginAction())
        return;
    reportStatus(announcement, Severity::info);
    setIsInspectingDirectConfigurationTarget(true);
    // The previous target is dropped before the read starts, so a failed read leaves no target
    // rather than an older device that could be mistaken for the one just typed.
    setDirectConfigurationDevice(std::nullopt);
    // The id is renewed after the old target is cleared and then captured, so this read matches
    // until resetDirectConfiguration, a change of adapter or another read replaces it.
    directConfigurationGeneration_ = QUuid::createUuid();
    const QUuid generation = directConfigurationGeneration_;
    // The typed text carries no VLAN, so the request leaves it open. The MAC goes out in its
    // normalised form and not as typed.
    profinet::ProfinetDCPGetRequest request{selectedInterfaceName_.toStdString(), *mac,
                                            std::nullopt};
    awaitGateway(
        services_.discovery, services_.executor, link_,
        [request](ProfinetDiscoveryGateway& gateway) { return gateway.getDevice(request); },
        [generation, mac = *mac](ProfinetAppState& state,
                                 GatewayResult<profinet::ProfinetDCPGetResult> answer) {
            // The user changed the MAC text (or the adapter) meanwhile: this read is stale.
            if (generation == state.directConfigurationGeneration_) {
                if (answer) {
                    state.setDirectConfigurationDevice(answer->device);
                    state.applyDiscoveryResult(devicesOnly({answer->device}));
                    state.reportStatus(QStringLiteral("DCP-Ziel ") + qstring(mac) +
                                           QStringLiteral(" bestätigt. Name und IP können jetzt "
                                                          "konfiguriert werden."),
                                       Severity::info);
                } else {
                    state.reportStatus(qstring(answer.error().localizedDescription()),
                                       Severity::error);
                }
            }
            // These two lines stand outside the check for a stale read on purpose. A discarded
            // answer still ends the action, and without this the slot would stay taken. Clearing
            // the inspection flag cannot hit a newer read, because beginAction admits none before
            // this point.
            state.setIsPerformingAction(false);
            state.setIsInspectingDirectConfigurationTarget(false);
        });
}

// Renewing the id is what cancels a running read: the gateway call itself goes on, but its device
// and its message are ignored. The slot stays taken until that answer arrives, so a new read can
// begin only then.
void ProfinetAppState::resetDirectConfiguration() {
    directConfigurationGeneration_ = QUuid::createUuid();
    setDirectConfigurationDevice(std::nullopt);
    setIsInspectingDirectConfigurationTarget(false);
}

// The single way by which devices from reads, writes and searches enter the discovered list. The
// monitor works on copies of the devices and the stale ids, and both are written back together
// because one merge can change either. mergeDevices follows once both members hold the new state.
void ProfinetAppState::applyDiscoveryResult(const profinet::ProfinetDCPDiscoveryResult& result) {
    profinet::ProfinetDeviceMonitorState monitor{localDevices_, staleDeviceIDs_};
    monitor.merge(result);
    setLocalDevices(std::move(monitor.devices));
    setStaleDeviceIDs(std::move(monitor.staleDeviceIDs));
    mergeDevices();
}

// ---- Writes ---------------------------------------------------------------------------------

void ProfinetAppState::setIP(const profinet::ProfinetDCPIPAssignmentRequest& request, bool verify) {
    // `verify` does two things here: it picks the announcement, and it travels inside the job. The
    // checking itself happens behind configure, and finishConfiguration later uses the same flag
    // to choose its follow-ups.
    const QString mac = qstring(request.targetMAC);
    const QString announcement =
        verify ? QStringLiteral("DCP-Ziel ") + mac + QStringLiteral(" wird vor Set-IP geprüft…")
               : QStringLiteral("DCP Set-IP wird direkt an ") + mac + QStringLiteral(" gesendet…");
    if (!beginAction())
        return;
    reportStatus(announcement, Severity::info);
    profinet::ProfinetConfigurationRequest job{
        request.interfaceName, request.targetMAC, request.vlanID,
        profinet::ProfinetConfigurationChange::ip(request.ipAddress, request.subnetMask,
                                                  request.gateway, request.storePermanent),
        verify};
    const QUuid adapter = deviceActionAdapterGeneration_;
    awaitGateway(
        services_.discovery, services_.executor, link_,
        [job](ProfinetDiscoveryGateway& gateway) { return gateway.configure(job); },
        [request, verify, adapter](ProfinetAppState& state,
                                   GatewayResult<profinet::ProfinetConfigurationResult> outcome) {
            // The whole request is handed on because an unverified success may bring no device
            // back. In that case the requested address, mask and gateway are the only source for
            // what the lists should show.
            state.finishConfiguration(outcome, true, verify, request, adapter);
        });
}

void ProfinetAppState::setName(const profinet::ProfinetDCPNameAssignmentRequest& request,
                               bool verify) {
    const QString mac = qstring(request.targetMAC);
    const QString announcement =
        verify
            ? QStringLiteral("DCP-Ziel ") + mac + QStringLiteral(" wird vor Set-Name geprüft…")
            : QStringLiteral("DCP Set-Name wird direkt an ") + mac + QStringLiteral(" gesendet…");
    if (!beginAction())
        return;
    reportStatus(announcement, Severity::info);
    // The current name is the caller's knowledge only; the Set carries the new one.
    profinet::ProfinetConfigurationRequest job{
        request.interfaceName, request.targetMAC, request.vlanID,
        profinet::ProfinetConfigurationChange::name(request.newName, request.storePermanent),
        verify};
    // Captured at the start and compared in finishConfiguration, so a write that began on one
    // adapter does not change the lists after the user has moved to another.
    const QUuid adapter = deviceActionAdapterGeneration_;
    awaitGateway(
        services_.discovery, services_.executor, link_,
        [job](ProfinetDiscoveryGateway& gateway) { return gateway.configure(job); },
        [verify, adapter](ProfinetAppState& state,
                          GatewayResult<profinet::ProfinetConfigurationResult> outcome) {
            // A name job has no address to record, hence nullopt; together with isIPChange being
            // false this keeps it out of the manual IPv4 bookkeeping.
            state.finishConfiguration(outcome, false, verify, std::nullopt, adapter);
        });
}

// Common end of setIP and setName. It first publishes the result and the status, then updates the
// lists from the device as read back or, failing that, from the request, and finally triggers
// discovery. For example, an unverified Set-IP that succeeds without a read-back records the
// manual address and then refreshes or starts discovery; an unverified Set-Name does neither.
void ProfinetAppState::finishConfiguration(
    const GatewayResult<profinet::ProfinetConfigurationResult>& outcome, bool isIPChange,
    bool verify, const std::optional<profinet::ProfinetDCPIPAssignmentRequest>& ip,
    const QUuid& adapterGeneration) {
    // Follow-ups act on the adapter the write went to; after a change of adapter only the
    // outcome is reported.
    const bool sameAdapter = adapterGeneration == deviceActionAdapterGeneration_;
    if (!outcome) {
        // The Set may have reached the device: no result can say what it holds now, and an
        // older result must not stand for this write.
        setConfigurationResult(std::nullopt);
        // An unknown outcome is shown as a warning and not as an error, because the device may
        // well hold the new settings. Telling the user that the write failed could lead to a
        // needless second one.
        if (outcome.error().isOutcomeUnknown()) {
            reportStatus(QString::fromUtf8(outcomeUnknownMessage), Severity::warning);
        } else {
            reportStatus(qstring(outcome.error().localizedDescription()), Severity::error);
        }
        // Even a failed name job refreshes when verification was asked for, so the list can show
        // which name the device really carries. An IP job that ends in an error triggers no
        // discovery here.
        if (!isIPChange && verify && sameAdapter)
            requestRefresh();
        // This early exit has to free the slot itself, since it does not reach the release at the
        // end of the method.
        setIsPerformingAction(false);
        return;
    }
    const auto& result = *outcome;
    setConfigurationResult(result);
    reportStatus(qstring(result.message), severityOf(result.status));
    if (sameAdapter) {
        // Values read back from the device take precedence over the requested ones. They are used
        // whatever the status, so after a failed write the lists still show what the device
        // reported.
        if (result.after) {
            updateDirectConfigurationDevice(*result.after);
            applyDiscoveryResult(devicesOnly({*result.after}));
        } else if (isIPChange && !verify && result.isSuccess() && ip) {
            recordManualIPAddress(*ip);
        }
        if (isIPChange) {
            if (result.isSuccess()) {
                // A running discovery only needs another request, while a stopped one has to be
                // started; otherwise nothing would look for the device under its new address.
                if (isDiscoveryRunning_) {
                    requestRefresh();
                } else {
                    startDiscovery();
                }
            }
        } else if (verify) {
            // Discovery shows the name the device holds now, whatever the job's status.
            requestRefresh();
        }
    }
    setIsPerformingAction(false);
}

// Replaces the direct target only if it is the same device. A write to another device, or one made
// while no target is set, leaves the direct configuration as it is.
void ProfinetAppState::updateDirectConfigurationDevice(const profinet::ProfinetDCPDevice& device) {
    if (directConfigurationDevice_ &&
        equalIgnoringCase(directConfigurationDevice_->macAddress, device.macAddress)) {
        setDirectConfigurationDevice(device);
    }
}

// ---- Target search and confirmation ---------------------------------------------------------

void ProfinetAppState::resolveTarget(const profinet::ProfinetStation& station) {
    const std::string stationID = station.id;
    if (resolvingStationIDs_.contains(stationID) || !services_.discovery)
        return;
    // The search needs a known device as its centre. A station for which configurationDevice finds
    // none is skipped without a message.
    const auto device = configurationDevice(station);
    if (!device)
        return;
    auto resolving = resolvingStationIDs_;
    resolving.insert(stationID);
    setResolvingStationIDs(std::move(resolving));
    // The number tells two searches for the same station apart. If search 5 is forgotten by a
    // reset and search 6 starts, the answer of 5 finds 6 in the map and is dropped. The counter
    // must not be set back, or an old answer could match a new search.
    const quint64 token = ++nextResolutionToken_;
    resolutionTokens_[stationID] = token;
    reportStatus(QStringLiteral("DCP-Schnittstelle im Umfeld von ") + qstring(device->macAddress) +
                     QStringLiteral(" wird gesucht…"),
                 Severity::info);
    setDiscoveryPhase(profinet::ProfinetDiscoveryPhase::resolvingTarget);
    // Always the default window: a device's interface and port MACs lie close together,
    // whatever window the scan settings give the automatic probes.
    awaitGateway(
        services_.discovery, services_.executor, link_,
        [device = *device](ProfinetDiscoveryGateway& gateway) {
            return gateway.resolveTarget(device, targetResolutionWindow);
        },
        [stationID, token](ProfinetAppState& state,
                           profinet::ProfinetTargetResolutionResult result) {
            // A restart or a change of adapter forgot this search; its answer belongs nowhere.
            const auto mark = state.resolutionTokens_.find(stationID);
            if (mark == state.resolutionTokens_.end() || mark->second != token)
                return;
            state.resolutionTokens_.erase(mark);
            auto resolutions = state.resolutionByStationID_;
            // The result is copied and not moved, because the candidates and the recommended MAC
            // are still read below.
            resolutions[stationID] = result;
            state.setResolutionByStationID(std::move(resolutions));
            // The recommendation counts only if its MAC is among the candidates, compared exactly
            // and with case. If it is absent or not found there, the iterator is end() and the
            // messages below fall back to the candidate list.
            const auto recommended =
                result.recommendedTargetMAC
                    ? std::find_if(result.candidates.begin(), result.candidates.end(),
                                   [&](const auto& candidate) {
                                       return candidate.device.macAddress ==
                                              *result.recommendedTargetMAC;
                                   })
                    : result.candidates.end();
            if (recommended != result.candidates.end()) {
                // Only the recommended device joins the list. With several candidates and no
                // recommendation none is added, since it is still open which of them belongs to
                // the station.
                state.applyDiscoveryResult(devicesOnly({recommended->device}));
                state.reportStatus(QStringLiteral("DCP-Schnittstellenkandidat gefunden: ") +
                                       qstring(*result.recommendedTargetMAC) +
                                       QStringLiteral(". Bestätige vor dem Schreiben die "
                                                      "Identität."),
                                   Severity::warning);
            } else if (!result.candidates.empty()) {
                state.reportStatus(QStringLiteral("Mehrere DCP-Kandidaten gefunden. Wähle und "
                                                  "bestätige das richtige Gerät."),
                                   Severity::warning);
            } else {
                // The number in this text is written out, while the search takes its range from
                // targetResolutionWindow. Whoever changes that constant has to change the text as
                // well.
                state.reportStatus(QStringLiteral("Im Bereich von ±12 MAC-Adressen hat keine "
                                                  "DCP-Schnittstelle geantwortet."),
                                   Severity::warning);
            }
            state.setDiscoveryPhase(profinet::ProfinetDiscoveryPhase::listening);
            // The set is read afresh here and not captured at the start, because other stations
            // may have begun or ended a search in the meantime and their entries must survive.
            auto stillResolving = state.resolvingStationIDs_;
            stillResolving.erase(stationID);
            state.setResolvingStationIDs(std::move(stillResolving));
        });
}

// Accepts a MAC only if the latest stored search for this station found it, so a reset or a
// missing search makes the call do nothing. The choice is kept per station and later lets
// stationIDMatchingMAC assign that MAC to the station.
void ProfinetAppState::confirmTarget(const QString& candidateMAC,
                                     const profinet::ProfinetStation& station) {
    const auto resolution = resolutionByStationID_.find(station.id);
    if (resolution == resolutionByStationID_.end())
        return;
    const std::string mac = candidateMAC.toStdString();
    const auto& candidates = resolution->second.candidates;
    if (std::none_of(candidates.begin(), candidates.end(), [&](const auto& candidate) {
            return equalIgnoringCase(candidate.device.macAddress, mac);
        })) {
        return;
    }
    // Stored in lower case, whatever the view passed, so that confirming the same MAC in another
    // spelling leaves the map equal and sends no second signal.
    const QString confirmed = candidateMAC.toLower();
    auto targets = confirmedTargetByStationID_;
    targets[station.id] = confirmed.toStdString();
    setConfirmedTargetByStationID(std::move(targets));
    reportStatus(QStringLiteral("DCP-Ziel ") + confirmed +
                     QStringLiteral(" wurde für diese Station bestätigt."),
                 Severity::info);
}

// Finds the listed device that stands for a station, trying the most specific MAC first: the
// interface, then the ports in their order, then the first observation. It returns a copy, so the
// result stays valid when devices_ changes. An interface MAC that is known but not listed does not
// end the search; the ports still get their turn.
std::optional<profinet::ProfinetDCPDevice>
ProfinetAppState::configurationDevice(const profinet::ProfinetStation& station) const {
    auto deviceWithMAC = [&](const std::string& mac) -> std::optional<profinet::ProfinetDCPDevice> {
        const auto found = std::find_if(devices_.begin(), devices_.end(), [&](const auto& device) {
            return equalIgnoringCase(device.macAddress, mac);
        });
        if (found == devices_.end())
            return std::nullopt;
        return *found;
    };
    if (station.interfaceIdentity) {
        if (auto device = deviceWithMAC(station.interfaceIdentity->macAddress))
            return device;
    }
    for (const auto& port : station.ports) {
        if (auto device = deviceWithMAC(port.macAddress))
            return device;
    }
    // Only the first sighting counts: later ones may be other devices behind the same port.
    if (!station.observations.empty())
        return deviceWithMAC(station.observations.front().sourceMAC);
    return std::nullopt;
}

// ---- Station lookups and manual IPv4 assignments --------------------------------------------

void ProfinetAppState::recordManualIPAddress(
    const profinet::ProfinetDCPIPAssignmentRequest& request) {
    const auto mac = profinet::ProfinetMACAddress::normalized(request.targetMAC);
    if (!mac)
        return;
    auto assignments = manualIPAddressAssignments_;
    // The normalised MAC is the key, so a second assignment to the same device replaces the first,
    // even if its MAC was spelled differently.
    assignments[qstring(*mac)] =
        ManualIPAddressAssignment{qstring(request.interfaceName), qstring(*mac),
                                  qstring(request.ipAddress), QDateTime::currentDateTime()};
    setManualIPAddressAssignments(std::move(assignments));

    auto sameMAC = [&](const profinet::ProfinetDCPDevice& device) {
        return equalIgnoringCase(device.macAddress, *mac);
    };
    auto withNewSettings = [&](profinet::ProfinetDCPDevice device) {
        device.ipAddress = request.ipAddress;
        device.subnetMask = request.subnetMask;
        device.gateway = request.gateway;
        return device;
    };
    // The base is the fullest record at hand: the direct target, else the listed device, else a
    // bare one with just MAC and interface. This keeps the name and other fields known so far, and
    // only the three address fields are overwritten.
    profinet::ProfinetDCPDevice direct;
    if (directConfigurationDevice_ && sameMAC(*directConfigurationDevice_)) {
        direct = *directConfigurationDevice_;
    } else if (const auto shown = std::find_if(devices_.begin(), devices_.end(), sameMAC);
               shown != devices_.end()) {
        direct = *shown;
    } else {
        direct.macAddress = *mac;
        direct.interfaceName = request.interfaceName;
    }
    // Unlike updateDirectConfigurationDevice this sets the target even if none or a different one
    // was there before.
    setDirectConfigurationDevice(withNewSettings(std::move(direct)));

    // The list is changed on a copy and set as a whole, so that the setter sees old and new. A
    // device that is not listed gets no entry here.
    auto devices = devices_;
    if (const auto shown = std::find_if(devices.begin(), devices.end(), sameMAC);
        shown != devices.end()) {
        *shown = withNewSettings(std::move(*shown));
        setDevices(std::move(devices));
    }
}

// Gathers every MAC seen for a station in lower case; the set removes those that occur more than
// once. All observations count here, while configurationDevice looks at the first alone.
std::set<std::string>
ProfinetAppState::stationMACAddresses(const profinet::ProfinetStation& station) {
    std::set<std::string> macs;
    if (station.interfaceIdentity)
        macs.insert(lowercase(station.interfaceIdentity->macAddress));
    for (const auto& port : station.ports)
        macs.insert(lowercase(port.macAddress));
    for (const auto& observation : station.observations)
        macs.insert(lowercase(observation.sourceMAC));
    return macs;
}

// Finds the station on one adapter to which a MAC belongs, in three passes of falling certainty: a
// MAC of its own, a confirmed target, then closeness. Each pass covers all candidates before the
// next begins, so an exact match in the last station wins over a merely close first one.
std::optional<std::string>
ProfinetAppState::stationIDMatchingMAC(const QString& macText, const QString& interfaceName) const {
    // Only the case is adjusted. The text must already use the same separators as the stations'
    // MACs, which the normalised MAC of a recorded assignment is meant to provide.
    const std::string mac = macText.toLower().toStdString();
    const std::string adapter = interfaceName.toStdString();
    // The pointers refer into stations_ and are used only inside this const method, which does not
    // alter the list.
    std::vector<const profinet::ProfinetStation*> candidates;
    for (const auto& station : stations_) {
        if (station.interfaceName == adapter)
            candidates.push_back(&station);
    }
    for (const auto* station : candidates) {
        if (stationMACAddresses(*station).contains(mac))
            return station->id;
    }
    for (const auto* station : candidates) {
        const auto confirmed = confirmedTargetByStationID_.find(station->id);
        if (confirmed != confirmedTargetByStationID_.end() &&
            equalIgnoringCase(confirmed->second, mac)) {
            return station->id;
        }
    }
    // Interface and port MACs of one device lie within a few addresses; the window matches
    // only when exactly one PROFINET station is that close.
    std::optional<std::string> nearby;
    for (const auto* station : candidates) {
        if (!station->isSiemensOrProfinet())
            continue;
        // One close MAC is enough for a station to count as near. Several close MACs of the same
        // station still make one match, because the ambiguity check below counts stations and not
        // addresses.
        const auto macs = stationMACAddresses(*station);
        const bool near = std::any_of(macs.begin(), macs.end(), [&](const std::string& own) {
            const auto window =
                profinet::ProfinetMACAddress::candidateAddresses(own, targetResolutionWindow);
            return std::find(window.begin(), window.end(), mac) != window.end();
        });
        if (!near)
            continue;
        // A second close station makes the assignment ambiguous, so none is returned. If the MAC
        // lies in the window of stations A and B, the answer is nullopt and not A.
        if (nearby)
            return std::nullopt;
        nearby = station->id;
    }
    return nearby;
}

// Several recorded assignments can lead to the same station, for instance one to its interface MAC
// and one to a MAC nearby. The latest wins, and with equal times the first in map order stays.
// Without any match the station's own primary address is returned.
std::optional<std::string>
ProfinetAppState::manualIPAddress(const profinet::ProfinetStation& station) const {
    const ManualIPAddressAssignment* newest = nullptr;
    for (const auto& [mac, assignment] : manualIPAddressAssignments_) {
        // The owner is worked out at each call and not stored, so a later confirmation or a newly
        // seen MAC can change the station to which an assignment belongs.
        const auto owner = stationIDMatchingMAC(assignment.targetMAC, assignment.interfaceName);
        if (!owner || *owner != station.id)
            continue;
        if (!newest || assignment.assignedAt > newest->assignedAt)
            newest = &assignment;
    }
    if (newest)
        return newest->ipAddress.toStdString();
    return station.primaryIPAddress();
}

// ---- The computer's own IPv4 settings -------------------------------------------------------

void ProfinetAppState::applyLocalIPv4Configuration(
    const QString& interfaceName, profinet::ProfinetNetworkInterfaceIPv4Mode mode,
    const QString& ipAddress, const QString& subnetMask, const QString& gateway,
    std::vector<profinet::ProfinetIPv4AddressConfiguration> aliases,
    std::function<void(bool)> done) {
    // The slot is freed before the caller is told, so `done` or a slot on the signal can begin the
    // next action straight away.
    auto finish = [this, done](bool applied) {
        setIsPerformingAction(false);
        if (done)
            done(applied);
        emit localIPv4ConfigurationFinished(applied);
    };
    const QString announcement = QStringLiteral("Lokale IPv4-Konfiguration für ") + interfaceName +
                                 QStringLiteral(" wird angewendet…");
    // `finish` must not be used here: it would clear the busy flag of the action that is still
    // running. The refusal is therefore reported by hand.
    if (!beginAction()) {
        if (done)
            done(false);
        emit localIPv4ConfigurationFinished(false);
        return;
    }
    reportStatus(announcement, Severity::info);
    profinet::ProfinetNetworkInterfaceIPv4Command command{
        interfaceName.toStdString(), mode,
        ipAddress.toStdString(),     subnetMask.toStdString(),
        gateway.toStdString(),       std::move(aliases)};
    // The service may just be restarting into a newer version: its first request waits.
    afterNetworkServiceUpdate([this, command, finish, interfaceName, ipAddress, mode] {
        // The installer hook is optional. When it is set and reports an error, the method ends
        // before the gateway is asked, and the service status is read again so the views show the
        // state that stopped it.
        if (services_.installer.ensureEnabled) {
            if (auto enabled = services_.installer.ensureEnabled(); !enabled) {
                refreshNetworkServiceStatus();
                reportStatus(enabled.error().localizedDescription(), Severity::error);
                finish(false);
                return;
            }
        }
        refreshNetworkServiceStatus();
        awaitGateway(
            services_.discovery, services_.executor, link_,
            [command](ProfinetDiscoveryGateway& door) {
                return door.configureInterfaceIPv4(command);
            },
            [finish, interfaceName, ipAddress,
             mode](ProfinetAppState& state,
                   GatewayResult<profinet::ProfinetNetworkInterfaceIPv4Reply> answer) {
                if (!answer) {
                    state.refreshNetworkServiceStatus();
                    if (answer.error().isOutcomeUnknown()) {
                        state.reportStatus(QString::fromUtf8(outcomeUnknownMessage),
                                           Severity::warning);
                        // The adapter may have changed: the list shows what it holds now.
                        state.scheduleInterfaceRefresh(true);
                    } else {
                        state.reportStatus(qstring(answer.error().localizedDescription()),
                                           Severity::error);
                    }
                    // An unknown outcome also counts as not applied for the caller; the warning
                    // and the scheduled refresh above are what set it apart from a plain failure.
                    finish(false);
                    return;
                }
                // The adapter from the reply replaces the entry of the same name at once, without
                // waiting for the refresh scheduled below. If no entry has that name, the list
                // stays unchanged until then.
                auto adapters = state.interfaces_;
                const auto changed =
                    std::find_if(adapters.begin(), adapters.end(), [&](const auto& adapter) {
                        return adapter.name == answer->interface.name;
                    });
                if (changed != adapters.end()) {
                    *changed = answer->interface;
                    state.setInterfaces(std::move(adapters));
                }
                // The text depends on mode and on whether anything changed. A static request for
                // an address the adapter already has succeeds too, with the message that it is
                // already set.
                const bool isStatic =
                    mode == profinet::ProfinetNetworkInterfaceIPv4Mode::staticIPv4;
                QString text;
                if (isStatic) {
                    text = answer->changed ? QStringLiteral("Rechner-IP auf ") + interfaceName +
                                                 QStringLiteral(" wurde auf ") + ipAddress +
                                                 QStringLiteral(" geändert.")
                                           : QStringLiteral("Rechner-IP auf ") + interfaceName +
                                                 QStringLiteral(" ist bereits ") + ipAddress +
                                                 QStringLiteral(".");
                } else {
                    text = answer->changed ? QStringLiteral("DHCP wurde auf ") + interfaceName +
                                                 QStringLiteral(" aktiviert.")
                                           : QStringLiteral("DHCP ist auf ") + interfaceName +
                                                 QStringLiteral(" bereits aktiv.");
                }
                state.reportStatus(text, Severity::info);
                state.scheduleInterfaceRefresh(true);
                finish(true);
            });
    });
}

// ---- Entry points for the views -------------------------------------------------------------

const profinet::ProfinetStation* ProfinetAppState::stationWithID(const QString& stationID) const {
    const std::string id = stationID.toStdString();
    const auto found = std::find_if(stations_.begin(), stations_.end(),
                                    [&](const auto& station) { return station.id == id; });
    return found == stations_.end() ? nullptr : &*found;
}

// As with stationWithID, the result must not be kept across a change of devices_. The id is
// computed by the device for each comparison.
const profinet::ProfinetDCPDevice* ProfinetAppState::deviceWithID(const QString& deviceID) const {
    const std::string id = deviceID.toStdString();
    const auto found = std::find_if(devices_.begin(), devices_.end(),
                                    [&](const auto& device) { return device.id() == id; });
    return found == devices_.end() ? nullptr : &*found;
}

void ProfinetAppState::refreshDeviceWithID(const QString& deviceID) {
    // An id that has left the list in the meantime is ignored. The device is copied because
    // refreshDevice emits signals while it still reads its argument, and a slot could replace
    // devices_ and with it the element behind the pointer.
    if (const auto* device = deviceWithID(deviceID))
        refreshDevice(profinet::ProfinetDCPDevice(*device));
}

void ProfinetAppState::signalDeviceWithID(const QString& deviceID) {
    if (const auto* device = deviceWithID(deviceID))
        signalDevice(profinet::ProfinetDCPDevice(*device));
}

void ProfinetAppState::setIPAddress(const QString& interfaceName, const QString& targetMAC,
                                    int vlanID, const QString& ipAddress, const QString& subnetMask,
                                    const QString& gateway, bool storePermanent, bool verify) {
    // Packs the loose values of a view into a request without checking the texts. Only the VLAN is
    // converted, so that -1 from the view becomes "none".
    setIP(profinet::ProfinetDCPIPAssignmentRequest{interfaceName.toStdString(),
                                                   targetMAC.toStdString(), vlanFromView(vlanID),
                                                   ipAddress.toStdString(),
                                                   subnetMask.toStdString(), gateway.toStdString(),
                                                   storePermanent},
          verify);
}

void ProfinetAppState::setStationName(const QString& interfaceName, const QString& targetMAC,
                                      int vlanID, const QString& currentName,
                                      const QString& newName, bool storePermanent, bool verify) {
    setName(
        profinet::ProfinetDCPNameAssignmentRequest{
            interfaceName.toStdString(), targetMAC.toStdString(), vlanFromView(vlanID),
            currentName.toStdString(), newName.toStdString(), storePermanent},
        verify);
}

void ProfinetAppState::resolveTargetForStation(const QString& stationID) {
    // The copy protects the station in the same way: resolveTarget reports status and phase before
    // its call goes out, and a slot may change stations_ meanwhile.
    if (const auto* station = stationWithID(stationID))
        resolveTarget(profinet::ProfinetStation(*station));
}

void ProfinetAppState::confirmTargetForStation(const QString& candidateMAC,
                                               const QString& stationID) {
    if (const auto* station = stationWithID(stationID))
        confirmTarget(candidateMAC, profinet::ProfinetStation(*station));
}

// An empty string means either that the station is unknown or that it has no address; the view
// cannot tell the two apart.
QString ProfinetAppState::manualIPAddressForStation(const QString& stationID) const {
    const auto* station = stationWithID(stationID);
    if (!station)
        return {};
    return qstring(manualIPAddress(*station).value_or(std::string()));
}

QString ProfinetAppState::configurationDeviceIDForStation(const QString& stationID) const {
    const auto* station = stationWithID(stationID);
    if (!station)
        return {};
    // The id comes from a copy of the device that lives until the return, and it can be passed to
    // the methods that take a device id. It is empty when no listed device matches the station.
    const auto device = configurationDevice(*station);
    return device ? qstring(device->id()) : QString();
}

void ProfinetAppState::applyLocalIPv4ConfigurationFromView(
    const QString& interfaceName, const QString& mode, const QString& ipAddress,
    const QString& subnetMask, const QString& gateway, const QVariantList& aliases) {
    // An unknown mode is answered with the finished signal alone, without a status message, so a
    // view waiting for the end of its request is not left hanging. The slot has not been claimed
    // yet and need not be freed.
    const auto parsedMode = profinet::interfaceIPv4ModeFromString(mode.toStdString());
    if (!parsedMode) {
        emit localIPv4ConfigurationFinished(false);
        return;
    }
    std::vector<profinet::ProfinetIPv4AddressConfiguration> configurations;
    for (const auto& alias : aliases) {
        // A missing key gives an invalid QVariant and thus an empty string. Such an alias is still
        // passed on, with an empty address or mask, and is not dropped here.
        const auto fields = alias.toMap();
        configurations.push_back(
            {fields.value(QStringLiteral("ipAddress")).toString().toStdString(),
             fields.value(QStringLiteral("subnetMask")).toString().toStdString()});
    }
    applyLocalIPv4Configuration(interfaceName, *parsedMode, ipAddress, subnetMask, gateway,
                                std::move(configurations));
}

} // namespace quillmont
