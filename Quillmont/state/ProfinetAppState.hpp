#pragma once

#include "state/ProfinetAppStateServices.hpp"
#include "state/ProfinetNotification.hpp"

#include "model/ProfinetCapturedFrame.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "model/ProfinetDCPNetworkInterface.hpp"
#include "session/ProfinetDiscoveryEvent.hpp"
#include "session/ProfinetDiscoveryPhase.hpp"
#include "settings/ProfinetScanSettings.hpp"
#include "station/ProfinetStation.hpp"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUuid>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QTimer;

namespace quillmont {

class NetworkInterfaceChangeMonitor;
struct MainThreadLink;
struct DiscoveryRun;

/// An IPv4 address set by a direct Set-IP that discovery has not reported yet.
struct ManualIPAddressAssignment {
    QString interfaceName;
    QString targetMAC;
    QString ipAddress;
    QDateTime assignedAt;
    bool operator==(const ManualIPAddressAssignment&) const = default;
};

/// The one controller of the application: everything the views show and every operation they
/// trigger. Lives on the main thread; each observed member notifies only when a new value
/// differs from the stored one, so QML bindings redraw exactly on real changes.
class ProfinetAppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedInterfaceName READ selectedInterfaceName NOTIFY
                   selectedInterfaceNameChanged)
    Q_PROPERTY(bool isDiscoveryRunning READ isDiscoveryRunning NOTIFY isDiscoveryRunningChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    Q_PROPERTY(bool hasScanned READ hasScanned NOTIFY hasScannedChanged)
    Q_PROPERTY(bool isPerformingAction READ isPerformingAction NOTIFY isPerformingActionChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusTextChanged)
    Q_PROPERTY(QString warningText READ warningText NOTIFY warningTextChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)
    Q_PROPERTY(
        QList<quillmont::ProfinetAuditLogEntry> auditLog READ auditLog NOTIFY auditLogChanged)
    Q_PROPERTY(QStringList diagnostics READ diagnostics NOTIFY diagnosticsChanged)
    Q_PROPERTY(QString discoveryPhase READ discoveryPhaseText NOTIFY discoveryPhaseChanged)
    Q_PROPERTY(qint64 capturedFrameBytes READ capturedFrameBytes NOTIFY capturedFrameBytesChanged)
    Q_PROPERTY(QString networkServiceStatusText READ networkServiceStatusText NOTIFY
                   networkServiceStatusTextChanged)
    Q_PROPERTY(bool canActivateNetworkService READ canActivateNetworkService NOTIFY
                   canActivateNetworkServiceChanged)
    Q_PROPERTY(bool isRoutedScanning READ isRoutedScanning NOTIFY isRoutedScanningChanged)

public:
    /// Captured frames are bounded to this many bytes; the oldest go first.
    static constexpr std::int64_t capturedFrameByteLimit = 10'485'760;
    /// The audit log keeps the newest this many entries.
    static constexpr qsizetype auditLogLimit = 500;

    static constexpr const char* scanSettingsKey = "quillmont.scanSettings.v1";
    static constexpr const char* selectedInterfaceKey = "quillmont.selectedInterface";
    static constexpr const char* selectedInterfaceMACKey = "quillmont.selectedInterfaceMAC";

    /// The rtnetlink notifications of one burst are folded into one adapter refresh this long
    /// after the last of them.
    static constexpr int interfaceRefreshDelayMilliseconds = 250;

    /// Loads the saved scan settings (the standard ones when none or unreadable); starts nothing
    /// and has no service to talk to.
    explicit ProfinetAppState(QObject* parent = nullptr);
    /// Loads the saved scan settings, then starts the adapter monitor, lists the adapters at
    /// once, shows the service's status and starts its update. Discovery does not start.
    explicit ProfinetAppState(ProfinetAppStateServices services, QObject* parent = nullptr);
    ~ProfinetAppState() override;

    // Observed members.
    const std::vector<profinet::ProfinetDCPNetworkInterface>& interfaces() const {
        return interfaces_;
    }
    QString selectedInterfaceName() const { return selectedInterfaceName_; }
    const profinet::ProfinetScanSettings& scanSettings() const { return scanSettings_; }
    const std::vector<profinet::ProfinetDCPDevice>& devices() const { return devices_; }
    const std::vector<profinet::ProfinetDCPDevice>& localDevices() const { return localDevices_; }
    const std::vector<profinet::ProfinetDCPDevice>& routedDevices() const { return routedDevices_; }
    const std::vector<profinet::ProfinetStation>& stations() const { return stations_; }
    const std::set<std::string>& staleDeviceIDs() const { return staleDeviceIDs_; }
    bool isDiscoveryRunning() const { return isDiscoveryRunning_; }
    bool isScanning() const { return isScanning_; }
    bool hasScanned() const { return hasScanned_; }
    bool isPerformingAction() const { return isPerformingAction_; }
    QString statusText() const { return statusText_; }
    QString warningText() const { return warningText_; }
    QString errorText() const { return errorText_; }
    const QList<ProfinetAuditLogEntry>& auditLog() const { return auditLog_; }
    QStringList diagnostics() const { return diagnostics_; }
    QStringList localDiagnostics() const { return localDiagnostics_; }
    QStringList routedDiagnostics() const { return routedDiagnostics_; }
    profinet::ProfinetDiscoveryPhase discoveryPhase() const { return discoveryPhase_; }
    QString discoveryPhaseText() const;
    const std::vector<profinet::ProfinetCapturedFrame>& capturedFrames() const {
        return capturedFrames_;
    }
    qint64 capturedFrameBytes() const { return capturedFrameBytes_; }
    QString networkServiceStatusText() const { return networkServiceStatusText_; }
    bool canActivateNetworkService() const { return canActivateNetworkService_; }
    bool isRoutedScanning() const { return isRoutedScanning_; }
    const std::map<QString, ManualIPAddressAssignment>& manualIPAddressAssignments() const {
        return manualIPAddressAssignments_;
    }

    /// The entry of `interfaces` named `selectedInterfaceName`, or nothing.
    std::optional<profinet::ProfinetDCPNetworkInterface> selectedInterface() const;

    /// Normalises and, when that differs from the settings in effect, stores and applies them
    /// (restarting discovery on a selected adapter).
    void saveScanSettings(profinet::ProfinetScanSettings settings);

    // Status reporting.
    /// Makes the trimmed text the one current message and logs it, unless it repeats the last
    /// entry; blank text changes nothing.
    Q_INVOKABLE void reportStatus(const QString& message,
                                  quillmont::ProfinetNotificationSeverity severity);
    /// The error, else the warning, else the information; nothing when none is set.
    std::optional<ProfinetNotificationMessage> currentNotification() const;
    Q_INVOKABLE void clearAuditLog();

    // Adapters.
    /// Replaces the adapter monitor by a new, started one.
    void startInterfaceMonitor();
    /// Re-lists the adapters, at once or 250 ms after the last of a burst of requests; a new
    /// request supersedes a pending or running one.
    Q_INVOKABLE void scheduleInterfaceRefresh(bool immediate);
    /// Chooses the adapter (blank: none), remembers it and forgets the previous adapter's data.
    Q_INVOKABLE void selectInterface(const QString& name, bool startDiscovery);

    // Discovery.
    Q_INVOKABLE void startDiscovery();
    Q_INVOKABLE void stopDiscovery(bool report);
    Q_INVOKABLE void clearAndRestartDiscovery();
    Q_INVOKABLE void requestRefresh();
    void handleDiscoveryEvent(const profinet::ProfinetDiscoveryEvent& event);
    /// Joins the adapter's devices with the routed ones and correlates the stations again.
    void mergeDevices();

    // The service.
    Q_INVOKABLE void refreshNetworkServiceStatus();
    void startNetworkServiceUpdate();
    Q_INVOKABLE void activateNetworkService();
    /// Runs `then` on the main thread once the start-up update finished (at once when none runs).
    void afterNetworkServiceUpdate(std::function<void()> then);

signals:
    void interfacesChanged();
    void selectedInterfaceNameChanged();
    void scanSettingsChanged();
    void devicesChanged();
    void localDevicesChanged();
    void routedDevicesChanged();
    void stationsChanged();
    void staleDeviceIDsChanged();
    void isDiscoveryRunningChanged();
    void isScanningChanged();
    void hasScannedChanged();
    void isPerformingActionChanged();
    void statusTextChanged();
    void warningTextChanged();
    void errorTextChanged();
    void auditLogChanged();
    void diagnosticsChanged();
    void localDiagnosticsChanged();
    void routedDiagnosticsChanged();
    void discoveryPhaseChanged();
    void capturedFramesChanged();
    void capturedFrameBytesChanged();
    void networkServiceStatusTextChanged();
    void canActivateNetworkServiceChanged();
    void isRoutedScanningChanged();
    void manualIPAddressAssignmentsChanged();

protected:
    // Observed setters: store, and notify only when the value differs (the manual assignments
    // notify on every set).
    void setInterfaces(std::vector<profinet::ProfinetDCPNetworkInterface> value);
    void setSelectedInterfaceName(QString value);
    void setDevices(std::vector<profinet::ProfinetDCPDevice> value);
    void setLocalDevices(std::vector<profinet::ProfinetDCPDevice> value);
    void setRoutedDevices(std::vector<profinet::ProfinetDCPDevice> value);
    void setStations(std::vector<profinet::ProfinetStation> value);
    void setStaleDeviceIDs(std::set<std::string> value);
    void setIsDiscoveryRunning(bool value);
    void setIsScanning(bool value);
    void setHasScanned(bool value);
    void setStatusText(QString value);
    void setWarningText(QString value);
    void setErrorText(QString value);
    void setDiagnostics(QStringList value);
    void setLocalDiagnostics(QStringList value);
    void setRoutedDiagnostics(QStringList value);
    void setDiscoveryPhase(profinet::ProfinetDiscoveryPhase value);
    void setCapturedFrames(std::vector<profinet::ProfinetCapturedFrame> value);
    void setCapturedFrameBytes(qint64 value);
    void setNetworkServiceStatusText(QString value);
    void setCanActivateNetworkService(bool value);
    void setIsRoutedScanning(bool value);
    void setManualIPAddressAssignments(std::map<QString, ManualIPAddressAssignment> value);
    /// Sets the three message texts to none without an audit entry.
    void clearStatusTexts();

private:
    /// Puts newly saved scan settings into effect.
    void scanSettingsApplied();
    void chooseInterfaceAfterRefresh();
    void resetAdapterData();
    void runDiscovery(QUuid generation, QString interfaceName);
    void discoveryEnded(const QUuid& generation);
    void startRoutedScan(const QString& interfaceName, const QUuid& generation);
    void cancelScanTask();
    template <class Work> void spawn(Work work);

    ProfinetAppStateServices services_;
    std::shared_ptr<MainThreadLink> link_;
    std::unique_ptr<NetworkInterfaceChangeMonitor> interfaceMonitor_;
    QTimer* interfaceRefreshTimer_ = nullptr;
    quint64 interfaceRefreshToken_ = 0;
    std::shared_ptr<DiscoveryRun> scanTask_;
    bool networkServiceUpdateRunning_ = false;
    QPointer<QThread> networkServiceUpdateThread_;
    std::vector<std::function<void()>> afterNetworkServiceUpdate_;
    template <class T> void assign(T& member, T value, void (ProfinetAppState::*changed)());

    std::vector<profinet::ProfinetDCPNetworkInterface> interfaces_;
    QString selectedInterfaceName_;
    profinet::ProfinetScanSettings scanSettings_;
    std::vector<profinet::ProfinetDCPDevice> devices_;
    std::vector<profinet::ProfinetStation> stations_;
    std::set<std::string> staleDeviceIDs_;
    bool isDiscoveryRunning_ = false;
    bool isScanning_ = false;
    bool hasScanned_ = false;
    bool isPerformingAction_ = false;
    QString statusText_;
    QString warningText_;
    QString errorText_;
    QList<ProfinetAuditLogEntry> auditLog_;
    QStringList diagnostics_;
    profinet::ProfinetDiscoveryPhase discoveryPhase_ = profinet::ProfinetDiscoveryPhase::stopped;
    std::vector<profinet::ProfinetCapturedFrame> capturedFrames_;
    qint64 capturedFrameBytes_ = 0;
    QString networkServiceStatusText_ = QStringLiteral("Wird geprüft…");
    bool canActivateNetworkService_ = false;
    bool isRoutedScanning_ = false;
    std::map<QString, ManualIPAddressAssignment> manualIPAddressAssignments_;
    std::vector<profinet::ProfinetDCPDevice> localDevices_;
    std::vector<profinet::ProfinetDCPDevice> routedDevices_;
    QStringList localDiagnostics_;
    QStringList routedDiagnostics_;

protected:
    QUuid scanGeneration_ = QUuid::createUuid();
    QUuid routedScanGeneration_ = QUuid::createUuid();
    QUuid topologyGeneration_ = QUuid::createUuid();
    QUuid directConfigurationGeneration_ = QUuid::createUuid();
};

} // namespace quillmont
