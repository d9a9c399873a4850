/*
 * Keeps the typed entries for one device, derives validation, feedback and requests from them, and
 * hands a finished request to a host callback. The host pushes the device, busy flag and last
 * outcome in through setters, while the user's edits arrive through the property writers and the
 * gateway calls. Derived values are computed afresh on each read, so a change to any stored member
 * they depend on has to emit editorChanged. lastCommit_ links a write handed over by apply() to a
 * later message that no answer came, so that outcome has to reach the same editor.
 */
#include "viewmodels/StationConfigurationEditorModel.hpp"

#include "state/ProfinetAppState.hpp"

#include "codec/ProfinetDCPParser.hpp"
#include "station/ProfinetIPv4Validation.hpp"
#include "text/Text.hpp"

namespace quillmont {
namespace {

using profinet::ProfinetConfigurationStatus;

QString qstring(const std::string& text) { return QString::fromStdString(text); }

/// A current value is shown as stored, but only when there is more than white space to show.
QString shownValue(const std::optional<std::string>& value) {
    // The optional is tested first because dereferencing an empty one is undefined. A stored "  "
    // gives an empty text, just as a missing value does.
    if (!value || profinet::text::isBlank(*value)) {
        return {};
    }
    return qstring(*value);
}

// Letter case carries no meaning in a MAC, so "0A:1B" and "0a:1b" have to count as the same
// device.
bool sameMAC(const std::string& left, const std::string& right) {
    return profinet::text::asciiLowercased(left) == profinet::text::asciiLowercased(right);
}

// A change tells its kind by which accessor returns a pointer; null means it is of the other kind.
bool changeMatches(const profinet::ProfinetConfigurationChange& change,
                   StationConfigurationMode mode) {
    return mode == StationConfigurationMode::name ? change.asName() != nullptr
                                                  : change.asIP() != nullptr;
}

// The switch has no default, so a compiler can warn when a new status is not handled. The three
// failing statuses leave it through the break and share the red text at the end.
StationConfigurationEditorModel::Feedback statusFeedback(ProfinetConfigurationStatus status,
                                                         const std::string& message) {
    switch (status) {
    case ProfinetConfigurationStatus::verified:
        return {"Änderung verifiziert", qstring(message), "checkmark.circle.fill", "green"};
    case ProfinetConfigurationStatus::acceptedUnverified:
        return {"Änderung angenommen, aber nicht verifiziert", qstring(message),
                "exclamationmark.triangle.fill", "orange"};
    case ProfinetConfigurationStatus::rejected:
    case ProfinetConfigurationStatus::timedOut:
    case ProfinetConfigurationStatus::preflightFailed:
        break;
    }
    return {"Änderung fehlgeschlagen", qstring(message), "xmark.octagon.fill", "red"};
}

} // namespace

StationConfigurationEditorModel::StationConfigurationEditorModel(QObject* parent)
    : QObject(parent) {
    // Gives the mask and gateway fields their fallbacks before the first setTarget(). No signal is
    // needed, as nothing can be connected yet.
    resetEntries();
}

// Stores and emits only on a real difference, because hosts call the setters again on each of
// their own updates. T is deduced from both arguments, so the member and the value need exactly
// the same type, and that type needs operator==.
template <class T> void StationConfigurationEditorModel::assign(T& member, T value) {
    if (member == value) {
        return;
    }
    member = std::move(value);
    emit editorChanged();
}

// Copies the stored values unfiltered, unlike shownValue(), and fills a missing mask or gateway
// with a fallback. It emits nothing, so the caller has to. The mode and the last result are left
// alone, as they belong to the host.
void StationConfigurationEditorModel::resetEntries() {
    ipAddress_ = device_.ipAddress ? qstring(*device_.ipAddress) : QString();
    subnetMask_ = device_.subnetMask ? qstring(*device_.subnetMask) : QString("255.255.255.0");
    gateway_ = device_.gateway ? qstring(*device_.gateway) : QString("0.0.0.0");
    gatewayWasManuallyEdited_ = false;
    name_ = device_.dcpDeviceName ? qstring(*device_.dcpDeviceName) : QString();
    permanent_ = false;
    // Without this, a restarted form could still claim an unanswered write made before the
    // restart, if MAC and mode happened to match.
    lastCommit_.reset();
}

void StationConfigurationEditorModel::setTarget(const profinet::ProfinetDCPDevice& device,
                                                const QString& targetDisplayName,
                                                bool usesDCPInfoVerification,
                                                const QString& identityKey) {
    // Compared before identityKey_ is overwritten below; afterwards the two would always be equal
    // and the entries would never restart.
    const bool renewed = identityKey != identityKey_;
    if (!renewed && device == device_ && targetDisplayName == targetDisplayName_ &&
        usesDCPInfoVerification == usesDCPInfoVerification_) {
        return;
    }
    device_ = device;
    targetDisplayName_ = targetDisplayName;
    usesDCPInfoVerification_ = usesDCPInfoVerification;
    identityKey_ = identityKey;
    if (renewed) {
        resetEntries();
    }
    emit editorChanged();
}

void StationConfigurationEditorModel::setIsSending(bool sending) { assign(isSending_, sending); }

void StationConfigurationEditorModel::setConfigurationResult(
    const std::optional<profinet::ProfinetConfigurationResult>& result) {
    // Stored without a check of the device it is for; feedback() compares MAC and kind on each
    // read, so a result can become visible again when the mode is switched back.
    assign(configurationResult_, result);
}

void StationConfigurationEditorModel::setOutcomeUnknownMessage(const QString& message) {
    assign(outcomeUnknownMessage_, message);
}

// The host's way to set the mode. It does not emit modeEdited, which would send the host's own
// value back to it.
void StationConfigurationEditorModel::setMode(StationConfigurationMode mode) {
    assign(mode_, mode);
}

QString StationConfigurationEditorModel::modeText() const {
    return QString::fromUtf8(toString(mode_));
}

void StationConfigurationEditorModel::setModeText(const QString& mode) {
    const auto parsed = stationConfigurationModeFromString(mode.toStdString());
    if (!parsed || *parsed == mode_) {
        return;
    }
    // Stored before modeEdited goes out, so a host that answers at once with setMode() finds the
    // same value and the exchange ends there.
    mode_ = *parsed;
    emit editorChanged();
    emit modeEdited(modeText());
}

QString StationConfigurationEditorModel::macAddress() const {
    return qstring(device_.macAddress);
}

QString StationConfigurationEditorModel::subtitle() const { return "MAC: " + macAddress(); }

QString StationConfigurationEditorModel::confirmedTargetText() const {
    return targetDisplayName_ + " · " + macAddress();
}

QString StationConfigurationEditorModel::hintText() const {
    return usesDCPInfoVerification_
               ? QString("Temporär ist der sichere Standard. Vor und nach jeder Änderung wird "
                         "das Ergebnis per DCP-Get geprüft.")
               : QString("Das DCP-Set wird ohne vorherige oder anschließende DCP-Info-Abfrage "
                         "direkt an diese MAC-Adresse gesendet.");
}

void StationConfigurationEditorModel::setIPAddress(const QString& text) {
    if (text == ipAddress_) {
        return;
    }
    ipAddress_ = text;
    // A text that yields no suggestion, as a half-typed address may, leaves the last gateway
    // standing instead of clearing it. The single signal below covers both fields.
    if (!gatewayWasManuallyEdited_) {
        const auto suggestion = profinet::ProfinetIPv4Validation::defaultGateway(text.toStdString());
        if (suggestion) {
            gateway_ = qstring(*suggestion);
        }
    }
    emit editorChanged();
}

void StationConfigurationEditorModel::setSubnetMask(const QString& text) {
    assign(subnetMask_, text);
}

void StationConfigurationEditorModel::editGateway(const QString& text) {
    // Worked out before the assignments. Typing exactly the suggested text still counts as a
    // change, because gatewayWasManuallyEdited turns true.
    const bool changed = !gatewayWasManuallyEdited_ || text != gateway_;
    gatewayWasManuallyEdited_ = true;
    gateway_ = text;
    if (changed) {
        emit editorChanged();
    }
}

void StationConfigurationEditorModel::applyGatewaySuggestion() {
    const auto suggestion =
        profinet::ProfinetIPv4Validation::defaultGateway(ipAddress_.toStdString());
    // Leaving before the flag is cleared keeps a hand-typed gateway protected when the address
    // yields nothing.
    if (!suggestion) {
        return;
    }
    gatewayWasManuallyEdited_ = false;
    gateway_ = qstring(*suggestion);
    emit editorChanged();
}

void StationConfigurationEditorModel::setName(const QString& text) { assign(name_, text); }

void StationConfigurationEditorModel::setPermanent(bool value) { assign(permanent_, value); }

// This and the next three getters read device_, not the entries, so they follow each setTarget()
// even while typed text is kept.
QString StationConfigurationEditorModel::currentIPAddress() const {
    return shownValue(device_.ipAddress);
}

QString StationConfigurationEditorModel::currentSubnetMask() const {
    return shownValue(device_.subnetMask);
}

QString StationConfigurationEditorModel::currentGateway() const {
    return shownValue(device_.gateway);
}

QString StationConfigurationEditorModel::currentName() const {
    return shownValue(device_.dcpDeviceName);
}

QString StationConfigurationEditorModel::ipValidationMessage() const {
    // validate() returns a text only when there is a problem. The empty string stands for valid
    // entries, and canApply() relies on that.
    const auto message = profinet::ProfinetIPv4Validation::validate(
        ipAddress_.toStdString(), subnetMask_.toStdString(), gateway_.toStdString());
    return message ? qstring(*message) : QString();
}

bool StationConfigurationEditorModel::showsNameRule() const {
    return !profinet::ProfinetDCPParser::normalizedStationName(name_.toStdString());
}

bool StationConfigurationEditorModel::canSuggestGateway() const {
    return profinet::ProfinetIPv4Validation::defaultGateway(ipAddress_.toStdString()).has_value();
}

bool StationConfigurationEditorModel::canApply() const {
    // The IPv4 entries only have to be valid; they are not compared with the device's values, so
    // the same address can be written again. A name also has to differ: an entry normalized to
    // "pump-1" cannot be applied if the device reports "pump-1", but can if it reports "Pump-1".
    if (mode_ == StationConfigurationMode::ip) {
        return ipValidationMessage().isEmpty();
    }
    const auto normalized = profinet::ProfinetDCPParser::normalizedStationName(name_.toStdString());
    // The stored name is compared as it is: a device that reports no name always differs.
    return normalized && (!device_.dcpDeviceName || *normalized != *device_.dcpDeviceName);
}

QString StationConfigurationEditorModel::applyTitle() const {
    return permanent_ ? QString("Dauerhaft anwenden") : QString("Temporär anwenden");
}

std::optional<StationConfigurationEditorModel::Feedback>
StationConfigurationEditorModel::feedback() const {
    // While a write runs, the stored result may still be that of the previous one, so nothing is
    // shown.
    if (isSending_) {
        return std::nullopt;
    }
    if (!configurationResult_) {
        // A write of this editor that never got an answer: the device may hold the new value.
        if (!outcomeUnknownMessage_.isEmpty() && lastCommit_ && lastCommit_->mode == mode_ &&
            sameMAC(lastCommit_->targetMAC, device_.macAddress)) {
            // The message belongs to the whole application, so it counts only if this editor's own
            // last write had the shown MAC and mode. After an unanswered name write, switching to
            // "ip" hides the box and switching back shows it again.
            return Feedback{"Änderung möglicherweise übernommen", outcomeUnknownMessage_,
                            "exclamationmark.triangle.fill", "orange"};
        }
        return std::nullopt;
    }
    const auto& result = *configurationResult_;
    // The last result may concern another device or the other kind of change. An address result
    // for this very MAC stays hidden while the editor is in name mode.
    if (!sameMAC(result.request.targetMAC, device_.macAddress) ||
        !changeMatches(result.request.change, mode_)) {
        return std::nullopt;
    }
    return statusFeedback(result.status, result.message);
}

// This and the next three getters each call feedback() again; they agree because they read the
// same members, and all are empty when there is nothing to show.
QString StationConfigurationEditorModel::feedbackTitle() const {
    const auto shown = feedback();
    return shown ? shown->title : QString();
}

QString StationConfigurationEditorModel::feedbackMessage() const {
    const auto shown = feedback();
    return shown ? shown->message : QString();
}

QString StationConfigurationEditorModel::feedbackSymbol() const {
    const auto shown = feedback();
    return shown ? shown->symbol : QString();
}

QString StationConfigurationEditorModel::feedbackColor() const {
    const auto shown = feedback();
    return shown ? shown->color : QString();
}

profinet::ProfinetDCPIPAssignmentRequest
StationConfigurationEditorModel::ipAssignmentRequest() const {
    // The values are passed by position, and address, mask and gateway are neighbouring strings,
    // so swapping two would still compile. Nothing is validated here; apply() does that first.
    return {device_.interfaceName, device_.macAddress, device_.vlanID, ipAddress_.toStdString(),
            subnetMask_.toStdString(), gateway_.toStdString(), permanent_};
}

std::optional<profinet::ProfinetDCPNameAssignmentRequest>
StationConfigurationEditorModel::nameAssignmentRequest() const {
    auto normalized = profinet::ProfinetDCPParser::normalizedStationName(name_.toStdString());
    if (!normalized) {
        return std::nullopt;
    }
    // Carries the normalized name, not the typed one, together with the name the device reported,
    // or "" if it reported none.
    return profinet::ProfinetDCPNameAssignmentRequest{
        device_.interfaceName, device_.macAddress,         device_.vlanID,
        device_.dcpDeviceName.value_or(""), std::move(*normalized), permanent_};
}

void StationConfigurationEditorModel::apply() {
    // The button is disabled in these cases; the check keeps an invalid value from ever
    // reaching a device through any other path.
    if (!applyEnabled()) {
        return;
    }
    // Recorded before the callback, since a host may report an outcome while the callback is still
    // running and feedback() needs the commit to accept it.
    lastCommit_ = Commit{device_.macAddress, mode_};
    if (mode_ == StationConfigurationMode::name) {
        // canApply() has already required a valid name, so the request is filled here. The
        // callback is tested because calling an empty std::function throws.
        const auto request = nameAssignmentRequest();
        if (request && onNameCommit) {
            onNameCommit(*request);
        }
    } else if (onIPCommit) {
        onIPCommit(ipAssignmentRequest());
    }
    // No entry changed, but feedback() depends on lastCommit_, so its readers have to be told.
    emit editorChanged();
}

void showApplicationOutcome(StationConfigurationEditorModel& editor, const ProfinetAppState& state) {
    editor.setIsSending(state.isPerformingAction());
    editor.setConfigurationResult(state.configurationResult());
    // An unanswered write leaves no result behind, only this warning.
    const QString unknown = QString::fromUtf8(ProfinetAppState::outcomeUnknownMessage);
    // The warning text can hold other messages as well, so only the exact one counts, and an
    // existing result takes precedence. Otherwise the empty text passed below clears an earlier
    // message.
    const bool unanswered = !state.configurationResult() && state.warningText() == unknown;
    editor.setOutcomeUnknownMessage(unanswered ? unknown : QString());
}

} // namespace quillmont
