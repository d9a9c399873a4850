/*
 * Presents the selected station, decides which device its actions may address, and forwards those
 * actions to the application state. Change signals from the content view model and its application
 * state lead to update(), which recomputes station_ and target_, feeds the editor and the RPC
 * card, and then emits detailChanged. Getters combine these cached values with live reads of the
 * state. target_.mode decides which hints, cards and actions are available, so station_ and
 * target_ have to be renewed together.
 */
#include "viewmodels/StationDetailViewModel.hpp"

#include "viewmodels/ContentViewModel.hpp"
#include "viewmodels/DeviceProductIdentity.hpp"
#include "viewmodels/SourceFollowing.hpp"

#include "state/ProfinetAppState.hpp"

#include <QVariantMap>

namespace quillmont {
namespace {

QString qstring(const std::string& text) { return QString::fromStdString(text); }

// Relies on the enumerators being declared in rising order of confidence. The same threshold marks
// evidence as trusted and lets a candidate be confirmed.
bool isTrusted(profinet::ProfinetIdentityConfidence confidence) {
    return confidence >= profinet::ProfinetIdentityConfidence::probable;
}

} // namespace

StationDetailViewModel::StationDetailViewModel(QObject* parent)
    : QObject(parent), editor_(new StationConfigurationEditorModel(this)),
      rpcInventory_(new RPCInventoryCardModel(this)) {
    // The callbacks look up state() when they run instead of capturing it, because the content or
    // its application state may be replaced during this object's life. Both children have this
    // object as parent, so they do not outlive the captured pointer.
    rpcInventory_->onLoad = [this](const profinet::ProfinetDCPDevice& device) {
        if (auto* appState = state()) {
            appState->loadRPCInventory(device);
        }
    };
    editor_->onIPCommit = [this](const profinet::ProfinetDCPIPAssignmentRequest& request) {
        if (auto* appState = state()) {
            // The flag is true only for a confirmed target. update() gives the editor the same
            // condition as usesDCPInfoVerification, so the hint the user reads matches the flag
            // sent.
            appState->setIP(request, target_.mode == StationTargetMode::confirmed);
        }
    };
    editor_->onNameCommit = [this](const profinet::ProfinetDCPNameAssignmentRequest& request) {
        if (auto* appState = state()) {
            appState->setName(request, target_.mode == StationTargetMode::confirmed);
        }
    };
    // The mode belongs to the window: the picker writes it there.
    connect(editor_, &StationConfigurationEditorModel::modeEdited, this,
            [this](const QString& mode) {
                // If the content announces the new mode, update() passes it back to the editor,
                // where setMode() finds it unchanged and stops the round trip.
                if (content_ != nullptr) {
                    content_->setConfigurationMode(mode);
                }
            });
}

void StationDetailViewModel::setContent(ContentViewModel* content) {
    if (!followSource(this, content_, content)) {
        return;
    }
    if (content_ != nullptr) {
        connect(content_, &ContentViewModel::selectedStationChanged, this,
                &StationDetailViewModel::update);
        connect(content_, &ContentViewModel::configurationModeChanged, this,
                &StationDetailViewModel::update);
        // A replaced application state has to be followed before update() runs; otherwise later
        // changes would still be heard from the old one.
        connect(content_, &ContentViewModel::appStateChanged, this, [this] {
            connectState();
            update();
        });
    }
    // Also needed when the content becomes null: state() is then null, and the old application
    // state is disconnected.
    connectState();
    emit contentChanged();
    update();
}

// Null without a content view model or while it has no application state, so each caller tests the
// result.
ProfinetAppState* StationDetailViewModel::state() const {
    return content_ != nullptr ? content_->appState() : nullptr;
}

void StationDetailViewModel::connectState() {
    auto* appState = state();
    // connectedState_ remembers whose signals are connected. Connecting the same state twice would
    // run update() twice for each change.
    if (!followSource(this, connectedState_, appState)) {
        return;
    }
    // Comes after followSource(), so the former state is already disconnected when there is no new
    // one.
    if (appState == nullptr) {
        return;
    }
    // The braced list needs one common pointer type, so a signal with a different parameter list
    // cannot join it and needs its own connect().
    for (auto changed :
         {&ProfinetAppState::devicesChanged, &ProfinetAppState::confirmedTargetByStationIDChanged,
          &ProfinetAppState::resolutionByStationIDChanged,
          &ProfinetAppState::resolvingStationIDsChanged,
          &ProfinetAppState::isPerformingActionChanged,
          &ProfinetAppState::configurationResultChanged, &ProfinetAppState::warningTextChanged,
          &ProfinetAppState::rpcInventoryByDeviceIDChanged,
          &ProfinetAppState::rpcIssuesByDeviceIDChanged,
          &ProfinetAppState::rpcLoadingDeviceIDsChanged}) {
        connect(appState, changed, this, &StationDetailViewModel::update);
    }
}

void StationDetailViewModel::update() {
    station_ = content_ != nullptr ? content_->selectedStation() : std::nullopt;
    auto* appState = state();
    // Cleared first, so that nothing of the previous station's target survives when no station is
    // selected.
    target_ = {};
    if (station_ && appState != nullptr) {
        target_ = chooseStationTarget(*station_, appState->devices(),
                                      appState->confirmedTargetByStationID(),
                                      appState->resolutionByStationID(),
                                      appState->configurationDevice(*station_));
    } else if (station_) {
        // Without an application state there are no devices, confirmations or resolutions to
        // consult, so the choice rests on the station alone.
        target_ = chooseStationTarget(*station_, {}, {}, {}, std::nullopt);
    }

    // This runs on each state change, even one that only concerns RPC loading. As long as
    // editorIdentityKey() stays the same, setTarget() keeps what the user is typing.
    if (station_ && target_.device) {
        editor_->setTarget(*target_.device, qstring(station_->displayName),
                           target_.mode == StationTargetMode::confirmed,
                           qstring(target_.editorIdentityKey(*station_)));
    } else {
        // No editor is shown; the next one starts afresh.
        editor_->setTarget({}, {}, false, {});
    }
    if (content_ != nullptr) {
        // An unknown text leaves the editor's mode as it is. setMode() is used rather than
        // setModeText(), so no modeEdited goes back to the content.
        if (const auto mode =
                stationConfigurationModeFromString(content_->configurationMode().toStdString())) {
            editor_->setMode(*mode);
        }
    }
    if (appState != nullptr) {
        showApplicationOutcome(*editor_, *appState);
    }
    // Needs the new target_, so it follows the choice above. detailChanged comes last, when the
    // editor and the card already match the new station.
    updateRPCInventory();
    emit detailChanged();
}

void StationDetailViewModel::updateRPCInventory() {
    const auto* appState = state();
    // Both parts of the card are emptied, or it would keep showing the previous device's data.
    // Beyond this check the device is dereferenced by mode alone, so chooseStationTarget() has to
    // supply one with each confirmed target.
    if (target_.mode != StationTargetMode::confirmed || appState == nullptr) {
        rpcInventory_->setDevice({});
        rpcInventory_->setStored({});
        return;
    }
    // Everything the application keeps of the RPC reads is by device id.
    const auto id = target_.device->id();
    // A device without an entry in the maps is normal: nothing was read or no issue was kept, and
    // the member stays at its default.
    RPCInventoryCardModel::Stored stored;
    if (const auto found = appState->rpcInventoryByDeviceID().find(id);
        found != appState->rpcInventoryByDeviceID().end()) {
        stored.inventory = found->second;
    }
    if (const auto found = appState->rpcIssuesByDeviceID().find(id);
        found != appState->rpcIssuesByDeviceID().end()) {
        stored.issue = found->second;
    }
    stored.isLoading = appState->rpcLoadingDeviceIDs().contains(id);
    // isLoading concerns this device only, while isBusy is set by whatever action the application
    // is performing.
    stored.isBusy = appState->isPerformingAction();
    rpcInventory_->setDevice(*target_.device);
    rpcInventory_->setStored(std::move(stored));
}

StationRecord StationDetailViewModel::station() const {
    return station_ ? StationRecord(*station_) : StationRecord();
}

QString StationDetailViewModel::targetMode() const {
    return QString::fromUtf8(toString(target_.mode));
}

QString StationDetailViewModel::title() const {
    // No station and a station without a name both end in the fallback title.
    const auto name = station_ ? station_->stationName() : std::nullopt;
    return name ? qstring(*name) : QString("Unbenanntes Gerät");
}

QString StationDetailViewModel::confirmedTargetMAC() const {
    return target_.confirmedTargetMAC ? qstring(*target_.confirmedTargetMAC) : QString();
}

bool StationDetailViewModel::hasProductIdentity() const {
    return station_ && !deviceProductIdentityFacts(*station_).empty();
}

QVariantList StationDetailViewModel::productIdentityFacts() const {
    return station_ ? deviceProductIdentityFactList(*station_) : QVariantList();
}

QString StationDetailViewModel::actionSubtitle() const {
    // Undetermined leaves the switch and shares the last return with any value outside the
    // enumerators.
    switch (target_.mode) {
    case StationTargetMode::confirmed:
        return "Nur lesende Aktionen";
    case StationTargetMode::direct:
        return "Direkte Konfiguration verfügbar";
    case StationTargetMode::undetermined:
        break;
    }
    return "Ziel zunächst bestimmen";
}

QString StationDetailViewModel::confirmedActionHint() const {
    // The mode is tested before the text is built, because the text dereferences target_.device.
    // directActionHint() follows the same order for the direct mode.
    if (target_.mode != StationTargetMode::confirmed) {
        return {};
    }
    return "Die Aktionen verwenden ausschließlich die bestätigte DCP-MAC " +
           qstring(target_.device->macAddress) + ", nie eine Port-MAC.";
}

QString StationDetailViewModel::directActionHint() const {
    if (target_.mode != StationTargetMode::direct) {
        return {};
    }
    return "Direkte Konfiguration ist über die beobachtete MAC " +
           qstring(target_.device->macAddress) +
           " möglich. Eine DCP-Suche ist dafür nicht erforderlich.";
}

bool StationDetailViewModel::deviceActionsEnabled() const {
    const auto* appState = state();
    return appState != nullptr && !appState->isPerformingAction();
}

bool StationDetailViewModel::isResolving() const {
    const auto* appState = state();
    // Looked up by station id, not device id, since a search belongs to a station whose device is
    // still to be confirmed.
    return station_ && appState != nullptr && appState->resolvingStationIDs().contains(station_->id);
}

bool StationDetailViewModel::searchEnabled() const {
    // The search starts from the device observed for the station: without one (undetermined)
    // it would do nothing, so the button is disabled rather than a dead control.
    return target_.mode == StationTargetMode::direct && !isResolving();
}

QVariantList StationDetailViewModel::ports() const {
    QVariantList rows;
    if (!station_) {
        return rows;
    }
    for (const auto& port : station_->ports) {
        // A missing chassis ID and an empty one both give an empty "chassisID", so "hasChassisID"
        // is what tells them apart.
        rows.append(QVariantMap{
            {"id", qstring(port.id())},
            {"title", port.portID ? qstring(*port.portID) : QString("Unbekannter Port")},
            {"macAddress", qstring(port.macAddress)},
            {"chassisID", port.chassisID ? qstring(*port.chassisID) : QString()},
            {"hasChassisID", port.chassisID.has_value()},
        });
    }
    return rows;
}

bool StationDetailViewModel::showsCandidates() const {
    const auto* appState = state();
    // A station that already has an interface identity needs no candidates. The contains() test
    // also guarantees the entry that candidates() reads.
    return station_ && appState != nullptr && !station_->interfaceIdentity &&
           appState->resolutionByStationID().contains(station_->id);
}

QVariantList StationDetailViewModel::candidates() const {
    QVariantList rows;
    if (!showsCandidates()) {
        return rows;
    }
    // showsCandidates() has just ensured a station, a state and an entry for this id; at() would
    // throw without the entry.
    const auto& result = state()->resolutionByStationID().at(station_->id);
    for (const auto& candidate : result.candidates) {
        const QString type = candidate.device.deviceType ? qstring(*candidate.device.deviceType)
                                                         : QString("unbekannter Typ");
        // The cast selects one clear arg() overload for the score, so 85 gives "Bewertung 85 · ".
        // Label and type are filled in by a single call, so a "%3" inside the label is not taken
        // for a placeholder.
        rows.append(QVariantMap{
            {"id", qstring(candidate.id())},
            {"macAddress", qstring(candidate.device.macAddress)},
            {"detail", QString("Bewertung %1 · %2 · %3")
                           .arg(static_cast<qlonglong>(candidate.score))
                           .arg(confidenceLabel(candidate.confidence), type)},
            {"canConfirm", isTrusted(candidate.confidence)},
        });
    }
    return rows;
}

QVariantList StationDetailViewModel::evidence() const {
    QVariantList rows;
    if (!station_) {
        return rows;
    }
    for (const auto& entry : station_->evidence) {
        rows.append(QVariantMap{
            {"id", qstring(entry.id())},
            {"detail", qstring(entry.detail)},
            {"trusted", isTrusted(entry.confidence)},
        });
    }
    return rows;
}

// Confirmed and direct targets can both be configured; they differ in the flag sent with the
// write.
bool StationDetailViewModel::showsEditor() const {
    return target_.mode != StationTargetMode::undetermined;
}

void StationDetailViewModel::refresh() {
    // Reading again is offered for a confirmed target only; a direct one is merely observed.
    // signalDevice() keeps the same rule.
    if (auto* appState = state(); appState != nullptr && target_.mode == StationTargetMode::confirmed) {
        appState->refreshDevice(*target_.device);
    }
}

void StationDetailViewModel::signalDevice() {
    if (auto* appState = state(); appState != nullptr && target_.mode == StationTargetMode::confirmed) {
        appState->signalDevice(*target_.device);
    }
}

void StationDetailViewModel::searchTarget() {
    if (auto* appState = state(); appState != nullptr && station_) {
        // Takes the station, not target_.device. Found candidates come back through
        // resolutionByStationIDChanged, whose update() makes the views read candidates() again.
        appState->resolveTarget(*station_);
    }
}

void StationDetailViewModel::confirmCandidate(const QString& macAddress) {
    if (auto* appState = state(); appState != nullptr && station_) {
        // The address selects one of the candidates() rows. target_ is not touched here; it
        // changes when the state announces a new confirmation and update() chooses again.
        appState->confirmTarget(macAddress, *station_);
    }
}

} // namespace quillmont
