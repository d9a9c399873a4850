/*
 * Feeds the diagnostics section with status texts, the last configuration result, the audit log
 * and the exports. The application state is not held as a source of its own but reached through
 * the content view model, so connectState has to run again whenever the content or its state
 * changes. It moves the signal connections to the current state and copies the audit log and the
 * result, while most other values are read from the state on demand. Exports are turned into bytes
 * here and then passed to the content view model, which asks for the path and writes the file.
 */
#include "viewmodels/DiagnosticsViewModel.hpp"

#include "state/ProfinetAppState.hpp"
#include "viewmodels/ContentViewModel.hpp"
#include "viewmodels/SourceFollowing.hpp"

#include "capture/ProfinetPCAPExporter.hpp"
#include "inventory/ProfinetInventoryExporter.hpp"

namespace quillmont {
namespace {

// Copies the bytes, so the result stays valid after the vector is gone, which matters for the
// temporaries passed in below.
QByteArray bytes(const std::vector<uint8_t>& data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()),
                      static_cast<qsizetype>(data.size()));
}

} // namespace

DiagnosticsViewModel::DiagnosticsViewModel(QObject* parent) : QObject(parent) {
    // The log model is a member and also a child. Members are destroyed before the QObject base
    // deletes its children, so the model has left the child list by then and is not deleted twice.
    auditLog_.setParent(this);
}

void DiagnosticsViewModel::setContent(ContentViewModel* content) {
    if (!followSource(this, content_, content)) {
        return;
    }
    if (content_ != nullptr) {
        // Covers a later change of the content's state; the direct call below handles the state it
        // has now.
        connect(content_, &ContentViewModel::appStateChanged, this,
                &DiagnosticsViewModel::connectState);
    }
    connectState();
    emit contentChanged();
}

ProfinetAppState* DiagnosticsViewModel::appState() const {
    return content_ != nullptr ? content_->appState() : nullptr;
}

void DiagnosticsViewModel::connectState() {
    // appState() already returns the new state at this point, so the former one has to be
    // remembered separately. Without the disconnect its signals would go on updating this object.
    if (connectedState_ != nullptr) {
        disconnect(connectedState_, nullptr, this, nullptr);
    }
    connectedState_ = appState();
    if (connectedState_ != nullptr) {
        auto* state = connectedState_.data();
        connect(state, &ProfinetAppState::stationsChanged, this,
                &DiagnosticsViewModel::stationsChanged);
        connect(state, &ProfinetAppState::discoveryPhaseChanged, this,
                &DiagnosticsViewModel::phaseChanged);
        connect(state, &ProfinetAppState::capturedFramesChanged, this,
                &DiagnosticsViewModel::capturedFramesChanged);
        connect(state, &ProfinetAppState::auditLogChanged, this, [this, state] {
            // The entries are set before the signal, because the count text is read from this
            // model and not from the state.
            auditLog_.setEntries(state->auditLog());
            emit auditLogChanged();
        });
        connect(state, &ProfinetAppState::configurationResultChanged, this,
                [this, state] { setConfigurationResult(state->configurationResult()); });
        // The connections only report later changes, so the present log and result are fetched
        // once here.
        auditLog_.setEntries(state->auditLog());
        setConfigurationResult(state->configurationResult());
    } else {
        // Without a state, nothing of the previous one may stay visible.
        auditLog_.setEntries({});
        setConfigurationResult(std::nullopt);
    }
    // Sent in both cases, since the values behind these signals depend on which state is
    // connected.
    emit stationsChanged();
    emit phaseChanged();
    emit capturedFramesChanged();
    emit auditLogChanged();
}

QString DiagnosticsViewModel::discoveryPhaseLabel(profinet::ProfinetDiscoveryPhase phase) {
    using Phase = profinet::ProfinetDiscoveryPhase;
    switch (phase) {
    case Phase::starting:
        return QStringLiteral("Wird gestartet");
    case Phase::listening:
        return QStringLiteral("Wird überwacht");
    case Phase::identifying:
        return QStringLiteral("DCP-Identifikation");
    case Phase::arp:
        return QStringLiteral("ARP-Erkennung");
    case Phase::resolvingTarget:
        return QStringLiteral("DCP-Zielsuche");
    case Phase::refreshing:
        return QStringLiteral("Wird aktualisiert");
    case Phase::paused:
        return QStringLiteral("Pausiert");
    case Phase::stopped:
        return QStringLiteral("Gestoppt");
    }
    // Reached only by a value outside the cases above, which is shown as empty text.
    return QString();
}

QString
DiagnosticsViewModel::configurationStatusLabel(profinet::ProfinetConfigurationStatus status) {
    using Status = profinet::ProfinetConfigurationStatus;
    switch (status) {
    case Status::verified:
        return QStringLiteral("Verifiziert");
    case Status::acceptedUnverified:
        return QStringLiteral("Akzeptiert, nicht verifiziert");
    case Status::rejected:
        return QStringLiteral("Abgelehnt");
    case Status::timedOut:
        return QStringLiteral("Zeitüberschreitung");
    case Status::preflightFailed:
        return QStringLiteral("Vorprüfung fehlgeschlagen");
    }
    return QString();
}

QString DiagnosticsViewModel::xidText(const std::optional<uint32_t>& xid) {
    if (!xid) {
        return QStringLiteral("—");
    }
    // Pads to eight hex digits. Only the digits are upper-cased, as the prefix is added
    // separately: 0x1a2b becomes "0x00001A2B".
    return QStringLiteral("0x") + QStringLiteral("%1").arg(*xid, 8, 16, QChar(u'0')).toUpper();
}

// Always two decimals: 1.5 gives "1.50 s".
QString DiagnosticsViewModel::durationText(double seconds) {
    // QString::number always writes a decimal point, whatever the user's locale.
    return QString::number(seconds, 'f', 2) + QStringLiteral(" s");
}

QString DiagnosticsViewModel::stationCountText() const {
    const auto* state = appState();
    return QString::number(state != nullptr ? state->stations().size() : 0);
}

// Without a state the phase reads as stopped, not as empty text.
QString DiagnosticsViewModel::phaseLabel() const {
    const auto* state = appState();
    return discoveryPhaseLabel(state != nullptr ? state->discoveryPhase()
                                                : profinet::ProfinetDiscoveryPhase::stopped);
}

// Setting an equal result again emits nothing, so reconnecting to a state with the same result
// does not disturb the view.
void DiagnosticsViewModel::setConfigurationResult(
    std::optional<profinet::ProfinetConfigurationResult> result) {
    if (result == configurationResult_) {
        return;
    }
    configurationResult_ = std::move(result);
    emit configurationResultChanged();
}

QString DiagnosticsViewModel::configurationTarget() const {
    return configurationResult_ ? QString::fromStdString(configurationResult_->request.targetMAC)
                                : QString();
}

QString DiagnosticsViewModel::configurationStatusLabel() const {
    return configurationResult_ ? configurationStatusLabel(configurationResult_->status)
                                : QString();
}

bool DiagnosticsViewModel::configurationSucceeded() const {
    return configurationResult_ && configurationResult_->isSuccess();
}

// Empty text means there is no result at all; a result without an xid shows the dash from xidText.
QString DiagnosticsViewModel::configurationXID() const {
    return configurationResult_ ? xidText(configurationResult_->xid) : QString();
}

QString DiagnosticsViewModel::configurationDuration() const {
    return configurationResult_ ? durationText(configurationResult_->duration()) : QString();
}

QString DiagnosticsViewModel::configurationMessage() const {
    return configurationResult_ ? QString::fromStdString(configurationResult_->message) : QString();
}

bool DiagnosticsViewModel::canExportCapturedFrames() const {
    const auto* state = appState();
    return state != nullptr && !state->capturedFrames().empty();
}

QString DiagnosticsViewModel::auditLogCountText() const {
    return QStringLiteral("%1 Meldungen").arg(auditLog_.count());
}

// Without a state the exporter still runs, on an empty station list, so the caller gets its output
// for zero stations.
QByteArray DiagnosticsViewModel::inventoryCSV() const {
    const auto* state = appState();
    const auto text = profinet::ProfinetInventoryExporter::csv(
        state != nullptr ? state->stations() : std::vector<profinet::ProfinetStation>{});
    return QByteArray::fromStdString(text);
}

QByteArray DiagnosticsViewModel::inventoryJSON() const {
    const auto* state = appState();
    if (state == nullptr) {
        // With no state there is no topology either, which is passed as nullopt next to the empty
        // station list.
        return bytes(profinet::ProfinetInventoryExporter::json({}, std::nullopt));
    }
    return bytes(profinet::ProfinetInventoryExporter::json(state->stations(), state->topology()));
}

QByteArray DiagnosticsViewModel::capturedFramesPCAP() const {
    const auto* state = appState();
    return bytes(profinet::ProfinetPCAPExporter::data(
        state != nullptr ? state->capturedFrames()
                         : std::vector<profinet::ProfinetCapturedFrame>{}));
}

// Does nothing without a content view model, which owns the save dialog and the export error.
void DiagnosticsViewModel::save(const QByteArray& data, const char* fileName,
                                const char* contentType) {
    if (content_ != nullptr) {
        content_->saveData(data, QString::fromUtf8(fileName), QString::fromUtf8(contentType));
    }
}

void DiagnosticsViewModel::exportInventoryCSV() {
    // The argument is computed before the dialog opens, so the file holds the stations as they
    // were when the export was requested, even if discovery goes on meanwhile. The other exports
    // work the same way.
    save(inventoryCSV(), csvFileName, csvContentType);
}

void DiagnosticsViewModel::exportInventoryJSON() {
    save(inventoryJSON(), jsonFileName, jsonContentType);
}

void DiagnosticsViewModel::exportCapturedFrames() {
    // No empty capture file: the button is disabled then, and a stray call writes nothing.
    if (!canExportCapturedFrames()) {
        return;
    }
    save(capturedFramesPCAP(), pcapFileName, pcapContentType);
}

// Clears the state's log only; the model here follows through the auditLogChanged connection.
void DiagnosticsViewModel::clearAuditLog() {
    if (auto* state = appState()) {
        state->clearAuditLog();
    }
}

void DiagnosticsViewModel::activateNetworkService() {
    if (auto* state = appState()) {
        state->activateNetworkService();
    }
}

} // namespace quillmont
