/*
 * Turns the typed MAC text and the application state into one editor target and the texts around
 * it. Setters that change something and the followed state signals lead to update(), which works
 * out the target, hands it to the editor with the mode and the application's outcome, and emits
 * windowChanged so that bindings read again. Commits run the other way, from the editor's
 * callbacks to the application state. The getters cache nothing derived: they compute from the
 * typed text, the mode and the state on each call.
 */
#include "viewmodels/DirectMACConfigurationViewModel.hpp"

#include "state/ProfinetAppState.hpp"
#include "station/ProfinetMACAddress.hpp"
#include "text/Text.hpp"
#include "viewmodels/SourceFollowing.hpp"

namespace quillmont {
namespace {

QString qstring(const std::string& text) { return QString::fromStdString(text); }

// The error hint, the lookup and the target all validate through this function, so they agree on
// what counts as a MAC; an empty optional means the text names none.
std::optional<std::string> normalizedMAC(const QString& text) {
    return profinet::ProfinetMACAddress::normalized(text.toStdString());
}

} // namespace

// The editor is created as a child of this object, which therefore owns it; no delete is needed
// for the raw pointer.
DirectMACConfigurationViewModel::DirectMACConfigurationViewModel(QObject* parent)
    : QObject(parent), editor_(new StationConfigurationEditorModel(this)) {
    // Changes from this window always go straight to the MAC, without DCP-Info verification.
    editor_->onIPCommit = [this](const profinet::ProfinetDCPIPAssignmentRequest& request) {
        // A commit counts as an attempt, so the status box shows its outcome even if no lookup
        // came before. Only this flag has changed, so windowChanged is emitted directly and the
        // editor's target is not set again.
        hasAttemptedLookup_ = true;
        emit windowChanged();
        if (appState_ != nullptr) {
            appState_->setIP(request, false);
        }
    };
    editor_->onNameCommit = [this](const profinet::ProfinetDCPNameAssignmentRequest& request) {
        hasAttemptedLookup_ = true;
        emit windowChanged();
        if (appState_ != nullptr) {
            appState_->setName(request, false);
        }
    };
    // A mode chosen in the editor is stored here and pushed back by update(); the equality check
    // in setMode() ends the round trip.
    connect(editor_, &StationConfigurationEditorModel::modeEdited, this,
            &DirectMACConfigurationViewModel::setMode);
    // No state is set yet, so this gives the editor its empty target from the start.
    update();
}

void DirectMACConfigurationViewModel::setAppState(ProfinetAppState* state) {
    if (!followSource(this, appState_, state)) {
        return;
    }
    // A null state gets this far too: nothing is connected, but update() below still withdraws the
    // former target.
    if (appState_ != nullptr) {
        // The getters and the target read what these signals announce, so a value without its
        // signal here would go stale on screen. The braced list needs entries of one type; a
        // signal with other parameters needs its own connect.
        for (auto changed : {&ProfinetAppState::selectedInterfaceNameChanged,
                             &ProfinetAppState::interfacesChanged,
                             &ProfinetAppState::isPerformingActionChanged,
                             &ProfinetAppState::configurationResultChanged,
                             &ProfinetAppState::directConfigurationDeviceChanged,
                             &ProfinetAppState::isInspectingDirectConfigurationTargetChanged,
                             &ProfinetAppState::statusTextChanged,
                             &ProfinetAppState::warningTextChanged,
                             &ProfinetAppState::errorTextChanged}) {
            connect(appState_, changed, this, &DirectMACConfigurationViewModel::update);
        }
    }
    emit appStateChanged();
    update();
}

void DirectMACConfigurationViewModel::setMACAddress(const QString& text) {
    // Writing back the same text must not discard the device already read for it.
    if (text == macAddress_) {
        return;
    }
    macAddress_ = text;
    hasAttemptedLookup_ = false;
    // A read still under way for the old text must not fill the form of the new one.
    if (appState_ != nullptr) {
        appState_->resetDirectConfiguration();
    }
    // Needed without a state as well, where no signal would make the error hint follow the text.
    update();
}

QString DirectMACConfigurationViewModel::mode() const { return QString::fromUtf8(toString(mode_)); }

void DirectMACConfigurationViewModel::setMode(const QString& mode) {
    // An unknown word leaves the mode as it is and emits nothing.
    const auto parsed = stationConfigurationModeFromString(mode.toStdString());
    if (!parsed || *parsed == mode_) {
        return;
    }
    mode_ = *parsed;
    update();
}

bool DirectMACConfigurationViewModel::showsMACError() const {
    return !macAddress_.isEmpty() && !normalizedMAC(macAddress_);
}

QString DirectMACConfigurationViewModel::adapterSubtitle() const {
    const auto adapter = appState_ != nullptr ? appState_->selectedInterface() : std::nullopt;
    return adapter ? "Adapter: " + qstring(adapter->displayTitle())
                   : QString("Kein Adapter gewählt");
}

// Stricter than lookUpTarget(), which does not check for an adapter, so a call that bypasses the
// button can still get through without one.
bool DirectMACConfigurationViewModel::lookupEnabled() const {
    return appState_ != nullptr && normalizedMAC(macAddress_) &&
           !appState_->selectedInterfaceName().isEmpty() && !appState_->isPerformingAction();
}

bool DirectMACConfigurationViewModel::isInspecting() const {
    return appState_ != nullptr && appState_->isInspectingDirectConfigurationTarget();
}

bool DirectMACConfigurationViewModel::hasNotification() const {
    return appState_ != nullptr && appState_->currentNotification().has_value();
}

QString DirectMACConfigurationViewModel::notificationText() const {
    const auto notification =
        appState_ != nullptr ? appState_->currentNotification() : std::nullopt;
    return notification ? notification->message : QString();
}

QString DirectMACConfigurationViewModel::notificationSymbol() const {
    const auto notification =
        appState_ != nullptr ? appState_->currentNotification() : std::nullopt;
    if (!notification) {
        return {};
    }
    // The state can be used without a null check below, because a notification exists only if
    // there is a state.
    switch (notification->severity) {
    case ProfinetNotificationSeverity::info:
        return appState_->isPerformingAction() ? "arrow.triangle.2.circlepath"
                                               : "info.circle.fill";
    case ProfinetNotificationSeverity::warning:
        return "exclamationmark.triangle.fill";
    case ProfinetNotificationSeverity::error:
        break;
    }
    return "xmark.octagon.fill";
}

QString DirectMACConfigurationViewModel::notificationColor() const {
    const auto notification =
        appState_ != nullptr ? appState_->currentNotification() : std::nullopt;
    if (!notification) {
        return "secondary";
    }
    switch (notification->severity) {
    case ProfinetNotificationSeverity::info:
        return "secondary";
    case ProfinetNotificationSeverity::warning:
        return "orange";
    case ProfinetNotificationSeverity::error:
        break;
    }
    return "red";
}

std::optional<profinet::ProfinetDCPDevice> DirectMACConfigurationViewModel::targetDevice() const {
    const auto mac = normalizedMAC(macAddress_);
    if (!mac || appState_ == nullptr || appState_->selectedInterfaceName().isEmpty()) {
        return std::nullopt;
    }
    // Only the read address is lowercased, so the match relies on normalized() yielding lower
    // case: a read "1B" then equals a typed "1b".
    const auto& read = appState_->directConfigurationDevice();
    // The read device's adapter is not compared: it was read on the adapter selected then.
    if (read && profinet::text::asciiLowercased(read->macAddress) == *mac) {
        return read;
    }
    // Allows writing to a MAC that was never read. Name and type stay unset, so the title falls
    // back to the fixed text in targetDisplayName().
    profinet::ProfinetDCPDevice placeholder;
    placeholder.macAddress = *mac;
    placeholder.interfaceName = appState_->selectedInterfaceName().toStdString();
    return placeholder;
}

QString DirectMACConfigurationViewModel::editorIdentityKey(const profinet::ProfinetDCPDevice& device) {
    return qstring(device.id()) + "-" + qstring(device.dcpDeviceName.value_or("")) + "-" +
           qstring(device.ipAddress.value_or(""));
}

// The DCP name wins over the device type. A name that is present but empty is still returned as it
// is.
QString DirectMACConfigurationViewModel::targetDisplayName(const profinet::ProfinetDCPDevice& device) {
    if (device.dcpDeviceName) {
        return qstring(*device.dcpDeviceName);
    }
    if (device.deviceType) {
        return qstring(*device.deviceType);
    }
    return "Direktes MAC-Ziel";
}

void DirectMACConfigurationViewModel::lookUpTarget() {
    // Both early returns come before the flag is set, so a refused lookup does not open the status
    // box.
    if (!normalizedMAC(macAddress_)) {
        return;
    }
    if (appState_ == nullptr || appState_->isPerformingAction()) {
        return;
    }
    hasAttemptedLookup_ = true;
    // Without an adapter the application ignores the read; the status box still shows why
    // nothing happens (its current message).
    appState_->inspectDirectConfigurationTarget(macAddress_);
    // Publishes the flag even if the application ignored the read and sent no signal.
    update();
}

// The fields are assigned directly because setMACAddress() returns early on text that is already
// empty and would then skip the reset of the application; it also leaves a single update() at the
// end.
void DirectMACConfigurationViewModel::windowClosed() {
    // The window's own state ends with it: a reopened window starts empty, in the IP mode.
    macAddress_.clear();
    hasAttemptedLookup_ = false;
    mode_ = StationConfigurationMode::ip;
    if (appState_ != nullptr) {
        appState_->resetDirectConfiguration();
    }
    update();
}

// Runs after each followed signal, often for an unchanged device; the identity key is what tells
// the editor whether the target is a different one.
void DirectMACConfigurationViewModel::update() {
    if (const auto device = targetDevice()) {
        editor_->setTarget(*device, targetDisplayName(*device), false, editorIdentityKey(*device));
    } else {
        // Without a valid MAC or adapter, an empty device and key replace the former target
        // instead of leaving it in the editor.
        editor_->setTarget({}, {}, false, {});
    }
    editor_->setMode(mode_);
    if (appState_ != nullptr) {
        showApplicationOutcome(*editor_, *appState_);
    }
    emit windowChanged();
}

} // namespace quillmont
