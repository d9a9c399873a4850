/*
 * Holds the application state that the user interface observes and signals its changes. Nearly all
 * setters go through one helper that stores and signals only real differences. Construction loads
 * the saved scan settings and, if a discovery service is present, starts the background work;
 * destruction first cuts the link through which that work could reach this object, then cancels
 * it. Messages take two paths from one entry point: into the three notification texts, of which
 * the most severe is shown, and into a bounded audit log.
 */
#include "state/ProfinetAppState.hpp"

#include "state/NetworkInterfaceChangeMonitor.hpp"
#include "state/ProfinetAppStateTasks.hpp"

#include "json/Json.hpp"

#include <QSettings>
#include <QTimer>

#include <utility>

namespace quillmont {

namespace {

QString qstring(std::string_view text) {
    // A string_view need not end in a zero byte, so the length is passed along.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Missing, unreadable or incomplete stored settings fall back to the standard ones silently:
// the settings window shows what is in effect, and an old or damaged value is no error.
profinet::ProfinetScanSettings loadScanSettings() {
    const QByteArray stored = QSettings().value(ProfinetAppState::scanSettingsKey).toByteArray();
    if (stored.isEmpty())
        return profinet::ProfinetScanSettings::standard();
    auto decoded = profinet::json::decodeText<profinet::ProfinetScanSettings>(
        std::string_view(stored.constData(), static_cast<std::size_t>(stored.size())));
    if (!decoded)
        return profinet::ProfinetScanSettings::standard();
    // Gives loaded settings the same normalized form that saveScanSettings compares against and
    // stores.
    decoded->normalize();
    return *decoded;
}

} // namespace

ProfinetAppState::ProfinetAppState(QObject* parent)
    : ProfinetAppState(ProfinetAppStateServices{nullptr, {}, NetworkServiceInstaller{}, false},
                       parent) {}

ProfinetAppState::ProfinetAppState(ProfinetAppStateServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), link_(std::make_shared<MainThreadLink>()),
      interfaceRefreshTimer_(new QTimer(this)), scanSettings_(loadScanSettings()) {
    // The link is shared and can outlive this object, so it holds a plain pointer that the
    // destructor clears. It is set before any of the work below starts.
    link_->state = this;
    interfaceRefreshTimer_->setSingleShot(true);
    // Without a discovery service the constructor ends here: settings are loaded, but no monitor,
    // interface refresh or network service work begins.
    if (!services_.discovery)
        return;
    if (services_.watchInterfaceChanges)
        startInterfaceMonitor();
    scheduleInterfaceRefresh(true);
    refreshNetworkServiceStatus();
    startNetworkServiceUpdate();
}

ProfinetAppState::~ProfinetAppState() {
    {
        // Clearing the pointer under the mutex means that whoever locks the link sees either a
        // live state or null. The inner block releases the lock before the cancellations, so a
        // task that needs the mutex is not held up by them.
        std::lock_guard lock(link_->mutex);
        link_->state = nullptr;
    }
    cancelScanTask();
    cancelTopologyRebuild();
    cancelRoutedScanTask();
    // A restart still waiting for its polkit prompt outlives the state; it deletes itself.
    if (networkServiceUpdateThread_ && networkServiceUpdateThread_->isRunning()) {
        // A QObject deletes its children, and destroying a QThread that is still running aborts
        // the program, so the thread is detached from its parent first.
        networkServiceUpdateThread_->setParent(nullptr);
    }
}

template <class T>
void ProfinetAppState::assign(T& member, T value, void (ProfinetAppState::*changed)()) {
    // Equal values return without a signal, which keeps listeners from updating for nothing.
    // Otherwise the member is set before the signal, so a directly connected listener already
    // reads the new value.
    if (member == value)
        return;
    member = std::move(value);
    emit(this->*changed)();
}

void ProfinetAppState::setInterfaces(std::vector<profinet::ProfinetDCPNetworkInterface> value) {
    assign(interfaces_, std::move(value), &ProfinetAppState::interfacesChanged);
}
void ProfinetAppState::setSelectedInterfaceName(QString value) {
    assign(selectedInterfaceName_, std::move(value),
           &ProfinetAppState::selectedInterfaceNameChanged);
}
void ProfinetAppState::setDevices(std::vector<profinet::ProfinetDCPDevice> value) {
    assign(devices_, std::move(value), &ProfinetAppState::devicesChanged);
}
void ProfinetAppState::setLocalDevices(std::vector<profinet::ProfinetDCPDevice> value) {
    assign(localDevices_, std::move(value), &ProfinetAppState::localDevicesChanged);
}
void ProfinetAppState::setRoutedDevices(std::vector<profinet::ProfinetDCPDevice> value) {
    assign(routedDevices_, std::move(value), &ProfinetAppState::routedDevicesChanged);
}
void ProfinetAppState::setStations(std::vector<profinet::ProfinetStation> value) {
    // assign deduces a single type from the member and the value, so the vector is first converted
    // to the member's own type.
    assign(stations_, decltype(stations_)(std::move(value)), &ProfinetAppState::stationsChanged);
}
void ProfinetAppState::setStaleDeviceIDs(std::set<std::string> value) {
    assign(staleDeviceIDs_, std::move(value), &ProfinetAppState::staleDeviceIDsChanged);
}
void ProfinetAppState::setIsDiscoveryRunning(bool value) {
    assign(isDiscoveryRunning_, value, &ProfinetAppState::isDiscoveryRunningChanged);
}
void ProfinetAppState::setIsScanning(bool value) {
    assign(isScanning_, value, &ProfinetAppState::isScanningChanged);
}
void ProfinetAppState::setHasScanned(bool value) {
    assign(hasScanned_, value, &ProfinetAppState::hasScannedChanged);
}
void ProfinetAppState::setStatusText(QString value) {
    assign(statusText_, std::move(value), &ProfinetAppState::statusTextChanged);
}
void ProfinetAppState::setWarningText(QString value) {
    assign(warningText_, std::move(value), &ProfinetAppState::warningTextChanged);
}
void ProfinetAppState::setErrorText(QString value) {
    assign(errorText_, std::move(value), &ProfinetAppState::errorTextChanged);
}
void ProfinetAppState::setDiagnostics(QStringList value) {
    assign(diagnostics_, std::move(value), &ProfinetAppState::diagnosticsChanged);
}
void ProfinetAppState::setLocalDiagnostics(QStringList value) {
    assign(localDiagnostics_, std::move(value), &ProfinetAppState::localDiagnosticsChanged);
}
void ProfinetAppState::setRoutedDiagnostics(QStringList value) {
    assign(routedDiagnostics_, std::move(value), &ProfinetAppState::routedDiagnosticsChanged);
}
void ProfinetAppState::setDiscoveryPhase(profinet::ProfinetDiscoveryPhase value) {
    assign(discoveryPhase_, value, &ProfinetAppState::discoveryPhaseChanged);
}
void ProfinetAppState::setCapturedFrames(std::vector<profinet::ProfinetCapturedFrame> value) {
    assign(capturedFrames_, std::move(value), &ProfinetAppState::capturedFramesChanged);
}
void ProfinetAppState::setCapturedFrameBytes(qint64 value) {
    assign(capturedFrameBytes_, value, &ProfinetAppState::capturedFrameBytesChanged);
}
void ProfinetAppState::setNetworkServiceStatusText(QString value) {
    assign(networkServiceStatusText_, std::move(value),
           &ProfinetAppState::networkServiceStatusTextChanged);
}
void ProfinetAppState::setCanActivateNetworkService(bool value) {
    assign(canActivateNetworkService_, value, &ProfinetAppState::canActivateNetworkServiceChanged);
}
void ProfinetAppState::setIsRoutedScanning(bool value) {
    assign(isRoutedScanning_, value, &ProfinetAppState::isRoutedScanningChanged);
}
void ProfinetAppState::setManualIPAddressAssignments(
    std::map<QString, ManualIPAddressAssignment> value) {
    // Stored without a comparison, unlike the setters above, so listeners are notified even if the
    // map is the same.
    manualIPAddressAssignments_ = std::move(value);
    emit manualIPAddressAssignmentsChanged();
}

void ProfinetAppState::clearStatusTexts() {
    // Each text is cleared through its setter, so only those that were not already empty send a
    // signal.
    setStatusText({});
    setWarningText({});
    setErrorText({});
}

QString ProfinetAppState::discoveryPhaseText() const {
    return qstring(profinet::toString(discoveryPhase_));
}

std::optional<profinet::ProfinetDCPNetworkInterface> ProfinetAppState::selectedInterface() const {
    if (selectedInterfaceName_.isEmpty())
        return std::nullopt;
    // The name is looked up anew on each call and the adapter returned as a copy. If the selected
    // adapter has left the list, the result is nothing, although the name stays selected.
    const std::string name = selectedInterfaceName_.toStdString();
    for (const auto& adapter : interfaces_) {
        if (adapter.name == name)
            return adapter;
    }
    return std::nullopt;
}

void ProfinetAppState::saveScanSettings(profinet::ProfinetScanSettings settings) {
    // Normalizing comes before the comparison, so input that differs only in what normalize evens
    // out counts as unchanged and is neither signalled nor written.
    settings.normalize();
    if (settings == scanSettings_)
        return;
    scanSettings_ = std::move(settings);
    emit scanSettingsChanged();
    const std::string encoded = profinet::json::encodeText(scanSettings_);
    QSettings().setValue(scanSettingsKey,
                         QByteArray(encoded.data(), static_cast<qsizetype>(encoded.size())));
    // Comes last, when the member, the listeners and the stored value already have the new
    // settings.
    scanSettingsApplied();
}

void ProfinetAppState::reportStatus(const QString& message, ProfinetNotificationSeverity severity) {
    // A message of nothing but white space is dropped here and leaves the current texts and the
    // log untouched.
    const QString text = message.trimmed();
    if (text.isEmpty())
        return;
    // Sets the text of the given severity and empties the other two. Each setter signals on its
    // own, so when an info message follows an error, statusTextChanged arrives while the old error
    // text is still set.
    setStatusText(severity == ProfinetNotificationSeverity::info ? text : QString());
    setWarningText(severity == ProfinetNotificationSeverity::warning ? text : QString());
    setErrorText(severity == ProfinetNotificationSeverity::error ? text : QString());
    // Only the last entry is compared, so a repeated message is logged once while an
    // alternation (A, B, A) stays visible in the history.
    if (!auditLog_.isEmpty() && auditLog_.last().severity == severity &&
        auditLog_.last().message == text) {
        return;
    }
    auditLog_.append(
        ProfinetAuditLogEntry{QUuid::createUuid(), QDateTime::currentDateTime(), severity, text});
    // Removes the surplus from the front, where the oldest entries are; one entry over the limit
    // removes exactly one.
    if (auditLog_.size() > auditLogLimit)
        auditLog_.remove(0, auditLog_.size() - auditLogLimit);
    emit auditLogChanged();
}

std::optional<ProfinetNotificationMessage> ProfinetAppState::currentNotification() const {
    // The texts can also be set one by one, so several may be filled at once; the order of the
    // tests lets an error win over a warning and a warning over a status.
    if (!errorText_.isEmpty())
        return ProfinetNotificationMessage{ProfinetNotificationSeverity::error, errorText_};
    if (!warningText_.isEmpty()) {
        return ProfinetNotificationMessage{ProfinetNotificationSeverity::warning, warningText_};
    }
    if (!statusText_.isEmpty())
        return ProfinetNotificationMessage{ProfinetNotificationSeverity::info, statusText_};
    return std::nullopt;
}

void ProfinetAppState::clearAuditLog() {
    if (auditLog_.isEmpty())
        return;
    // Empties only the history, so the current notification stays visible. With no last entry to
    // compare with, a repeat of the latest message is logged again afterwards.
    auditLog_.clear();
    emit auditLogChanged();
}

} // namespace quillmont
