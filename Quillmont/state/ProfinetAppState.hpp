#pragma once

#include "state/ProfinetAppStateServices.hpp"
#include "state/ProfinetNotification.hpp"
#include "state/SharedValue.hpp"

#include "configuration/ProfinetConfigurationResult.hpp"
#include "configuration/ProfinetTargetResolutionResult.hpp"
#include "model/ProfinetCapturedFrame.hpp"
#include "model/ProfinetDCPDiscoveryResult.hpp"
#include "model/ProfinetDCPRequests.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "model/ProfinetDCPNetworkInterface.hpp"
#include "session/ProfinetDiscoveryEvent.hpp"
#include "session/ProfinetDiscoveryPhase.hpp"
#include "protocol/ProfinetNetworkInterfaceIPv4.hpp"
#include "settings/ProfinetScanSettings.hpp"
#include "rpc/ProfinetRPCInventorySnapshot.hpp"
#include "station/ProfinetStation.hpp"
#include "topology/ProfinetTopologyBuilder.hpp"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QUuid>
#include <QVariantList>
#include <QVariantMap>

#include <tl/expected.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <system_error>
#include <vector>

class QThreadPool;
class QTimer;

namespace quillmont {

class NetworkInterfaceChangeMonitor;
struct MainThreadLink;
struct DiscoveryRun;
struct TopologyRebuildRun;
struct RoutedScanRun;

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
    Q_PROPERTY(bool isInspectingDirectConfigurationTarget READ
                   isInspectingDirectConfigurationTarget NOTIFY
                       isInspectingDirectConfigurationTargetChanged)
    Q_PROPERTY(QStringList resolvingStationIDs READ resolvingStationIDList NOTIFY
                   resolvingStationIDsChanged)
    Q_PROPERTY(QVariantMap confirmedTargetByStationID READ confirmedTargetMap NOTIFY
                   confirmedTargetByStationIDChanged)
    Q_PROPERTY(bool hasTopology READ hasTopology NOTIFY topologyChanged)
    Q_PROPERTY(int topologyDifferenceCount READ topologyDifferenceCount NOTIFY
                   topologyDifferencesChanged)
    Q_PROPERTY(QStringList rpcLoadingDeviceIDs READ rpcLoadingDeviceIDList NOTIFY
                   rpcLoadingDeviceIDsChanged)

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

    // ---- Device actions: DCP reads and Signal, DCP writes, target search and confirmation,
    // station lookups and the computer's own IPv4 settings. One busy flag (`isPerformingAction`)
    // lets only one of them run at a time and drops a request made meanwhile; a target search
    // is gated per station instead. Every write reports its true outcome.
public:
    /// A target search always asks this many MACs either side of the observed one.
    static constexpr std::int64_t targetResolutionWindow = 12;
    /// Reported as a warning for a write whose answer never came: the device or adapter may
    /// have taken the new value.
    static constexpr const char* outcomeUnknownMessage =
        "Keine Antwort vom Netzwerkdienst – die Änderung wurde möglicherweise bereits "
        "übernommen. Lies die aktuellen Einstellungen erneut aus.";

    const std::optional<profinet::ProfinetDCPDevice>& directConfigurationDevice() const {
        return directConfigurationDevice_;
    }
    bool isInspectingDirectConfigurationTarget() const {
        return isInspectingDirectConfigurationTarget_;
    }
    const std::optional<profinet::ProfinetConfigurationResult>& configurationResult() const {
        return configurationResult_;
    }
    const std::map<std::string, profinet::ProfinetTargetResolutionResult>&
    resolutionByStationID() const {
        return resolutionByStationID_;
    }
    /// Station id to the DCP target MAC the user confirmed, in lower case.
    const std::map<std::string, std::string>& confirmedTargetByStationID() const {
        return confirmedTargetByStationID_;
    }
    const std::set<std::string>& resolvingStationIDs() const { return resolvingStationIDs_; }
    QStringList resolvingStationIDList() const;
    QVariantMap confirmedTargetMap() const;

    /// DCP Get of the device; the answer joins the device list. Dropped while busy.
    void refreshDevice(const profinet::ProfinetDCPDevice& device);
    /// DCP Signal: the device flashes its LED. Dropped while busy.
    void signalDevice(const profinet::ProfinetDCPDevice& device);
    /// DCP Get of a typed MAC on the selected adapter; the answer becomes the direct device.
    /// Does nothing without adapter, for a text that is no MAC, or while busy.
    Q_INVOKABLE void inspectDirectConfigurationTarget(const QString& macText);
    /// Forgets the direct device; a direct read still running then applies nothing.
    Q_INVOKABLE void resetDirectConfiguration();
    /// Folds devices read outside the discovery stream into the adapter's devices.
    void applyDiscoveryResult(const profinet::ProfinetDCPDiscoveryResult& result);

    /// DCP Set-IP as one configuration job; `verify` adds the preflight read and read-back.
    void setIP(const profinet::ProfinetDCPIPAssignmentRequest& request, bool verify);
    /// DCP Set-Name as one configuration job; `verify` adds the preflight read and read-back.
    void setName(const profinet::ProfinetDCPNameAssignmentRequest& request, bool verify);
    /// Searches the MAC that answers DCP around the station's device; once per station at a
    /// time.
    void resolveTarget(const profinet::ProfinetStation& station);
    /// Confirms one candidate of the station's last search as its DCP target.
    void confirmTarget(const QString& candidateMAC, const profinet::ProfinetStation& station);
    /// The shown device that DCP actions on the station address: by identity MAC, then port
    /// MACs, then the first observation's source MAC.
    std::optional<profinet::ProfinetDCPDevice>
    configurationDevice(const profinet::ProfinetStation& station) const;

    /// Remembers the address of an unverified Set-IP until discovery reports it.
    void recordManualIPAddress(const profinet::ProfinetDCPIPAssignmentRequest& request);
    /// The address to show for the station: the newest remembered Set-IP of one of its MACs,
    /// else its primary address.
    std::optional<std::string> manualIPAddress(const profinet::ProfinetStation& station) const;
    /// The station on `interfaceName` a MAC belongs to: by its MACs, by a confirmed target,
    /// else by the one PROFINET station within 12 addresses.
    std::optional<std::string> stationIDMatchingMAC(const QString& macText,
                                                    const QString& interfaceName) const;
    /// The station's identity, port and observation MACs in lower case.
    static std::set<std::string> stationMACAddresses(const profinet::ProfinetStation& station);

    /// Changes the IPv4 settings of one of the computer's own adapters through the service.
    /// `done` gets true when the settings were applied or already in place, false when the
    /// request was dropped (busy) or failed; `localIPv4ConfigurationFinished` says the same.
    void applyLocalIPv4Configuration(
        const QString& interfaceName, profinet::ProfinetNetworkInterfaceIPv4Mode mode,
        const QString& ipAddress, const QString& subnetMask, const QString& gateway,
        std::vector<profinet::ProfinetIPv4AddressConfiguration> aliases,
        std::function<void(bool)> done = {});

    // The same operations for the views, by device or station id.
    Q_INVOKABLE void refreshDeviceWithID(const QString& deviceID);
    Q_INVOKABLE void signalDeviceWithID(const QString& deviceID);
    /// `vlanID` below 0 sends untagged frames.
    Q_INVOKABLE void setIPAddress(const QString& interfaceName, const QString& targetMAC,
                                  int vlanID, const QString& ipAddress,
                                  const QString& subnetMask, const QString& gateway,
                                  bool storePermanent, bool verify);
    Q_INVOKABLE void setStationName(const QString& interfaceName, const QString& targetMAC,
                                    int vlanID, const QString& currentName,
                                    const QString& newName, bool storePermanent, bool verify);
    Q_INVOKABLE void resolveTargetForStation(const QString& stationID);
    Q_INVOKABLE void confirmTargetForStation(const QString& candidateMAC,
                                             const QString& stationID);
    /// Empty when the station is unknown or shows no address.
    Q_INVOKABLE QString manualIPAddressForStation(const QString& stationID) const;
    /// The id of the station's configuration device; empty when it has none.
    Q_INVOKABLE QString configurationDeviceIDForStation(const QString& stationID) const;
    /// `mode` "dhcp" or "staticIPv4"; `aliases` a list of {ipAddress, subnetMask} maps.
    Q_INVOKABLE void applyLocalIPv4ConfigurationFromView(const QString& interfaceName,
                                                         const QString& mode,
                                                         const QString& ipAddress,
                                                         const QString& subnetMask,
                                                         const QString& gateway,
                                                         const QVariantList& aliases);

signals:
    void directConfigurationDeviceChanged();
    void isInspectingDirectConfigurationTargetChanged();
    void configurationResultChanged();
    void resolutionByStationIDChanged();
    void confirmedTargetByStationIDChanged();
    void resolvingStationIDsChanged();
    void localIPv4ConfigurationFinished(bool applied);

protected:
    void setIsPerformingAction(bool value);
    void setDirectConfigurationDevice(std::optional<profinet::ProfinetDCPDevice> value);
    void setIsInspectingDirectConfigurationTarget(bool value);
    void setConfigurationResult(std::optional<profinet::ProfinetConfigurationResult> value);
    void setResolutionByStationID(
        std::map<std::string, profinet::ProfinetTargetResolutionResult> value);
    void setConfirmedTargetByStationID(std::map<std::string, std::string> value);
    void setResolvingStationIDs(std::set<std::string> value);
    /// Forgets the searches and confirmations (restart, change of adapter); `adapterChanged`
    /// also forgets the direct device and drops the results of actions still running.
    void resetDeviceActionData(bool adapterChanged);

private:
    /// Takes the busy flag; false (and nothing changes) when an action holds it.
    bool beginAction();
    void finishConfiguration(const GatewayResult<profinet::ProfinetConfigurationResult>& outcome,
                             bool isIPChange, bool verify,
                             const std::optional<profinet::ProfinetDCPIPAssignmentRequest>& ip,
                             const QUuid& adapterGeneration);
    void updateDirectConfigurationDevice(const profinet::ProfinetDCPDevice& device);
    const profinet::ProfinetStation* stationWithID(const QString& stationID) const;
    const profinet::ProfinetDCPDevice* deviceWithID(const QString& deviceID) const;

    std::optional<profinet::ProfinetDCPDevice> directConfigurationDevice_;
    bool isInspectingDirectConfigurationTarget_ = false;
    std::optional<profinet::ProfinetConfigurationResult> configurationResult_;
    std::map<std::string, profinet::ProfinetTargetResolutionResult> resolutionByStationID_;
    std::map<std::string, std::string> confirmedTargetByStationID_;
    std::set<std::string> resolvingStationIDs_;
    /// The search each station's mark belongs to; a search whose token was replaced (restart,
    /// change of adapter) applies nothing.
    std::map<std::string, quint64> resolutionTokens_;
    quint64 nextResolutionToken_ = 0;
    /// Renewed by a change of adapter: results of actions started before it touch no device,
    /// assignment or discovery of the new adapter.
    QUuid deviceActionAdapterGeneration_ = QUuid::createUuid();
    // ---- Topology rebuild, routed scan and RPC inventory --------------------------------------
public:
    /// The RPC inventories read, by device id.
    using RPCInventoryMap = std::map<std::string, profinet::ProfinetRPCInventorySnapshot>;

    const std::optional<profinet::ProfinetTopologySnapshot>& topology() const { return topology_; }
    bool hasTopology() const { return topology_.has_value(); }
    const std::optional<profinet::ProfinetTopologySnapshot>& topologyReference() const {
        return topologyReference_;
    }
    const std::vector<profinet::ProfinetTopologyDifference>& topologyDifferences() const {
        return topologyDifferences_;
    }
    int topologyDifferenceCount() const { return static_cast<int>(topologyDifferences_.size()); }
    std::optional<std::int64_t> lastTopologyInputSignature() const {
        return lastTopologyInputSignature_;
    }
    const RPCInventoryMap& rpcInventoryByDeviceID() const { return rpcInventoryByDeviceID_; }
    /// The last RPC problem per device id, shown as an issue card.
    using RPCIssueMap = std::map<std::string, profinet::ProfinetRPCIssue>;
    const RPCIssueMap& rpcIssuesByDeviceID() const { return rpcIssuesByDeviceID_; }
    /// Devices whose inventory is being read.
    const std::set<std::string>& rpcLoadingDeviceIDs() const { return rpcLoadingDeviceIDs_; }

    /// Reads the device's inventory over PROFINET RPC in the background: an addressing problem
    /// becomes its issue at once; the snapshot or the issue of the read replaces the device's
    /// earlier one and is reported. Dropped while a device action runs or the device is read.
    void loadRPCInventory(const profinet::ProfinetDCPDevice& device);
    /// The same for the shown device with this id; nothing when there is none.
    Q_INVOKABLE void loadRPCInventoryWithID(const QString& deviceID);

    /// The reference the topology view loaded (none: removed); the view then schedules a
    /// rebuild so that the differences follow.
    void setTopologyReference(std::optional<profinet::ProfinetTopologySnapshot> value);
    /// The differences to the reference; the view empties them when it removes the reference.
    void setTopologyDifferences(std::vector<profinet::ProfinetTopologyDifference> value);
    /// The current topology as a reference file; fails with "no such file" without a topology.
    tl::expected<QByteArray, std::error_code> topologyReferenceData() const;

    /// Rebuilds the topology of the selected adapter in the background when the stations, the
    /// RPC inventories or the reference changed since the last rebuild; the result is applied
    /// only if no newer rebuild started meanwhile. Does nothing without a selected adapter.
    Q_INVOKABLE void scheduleTopologyRebuild();
    /// A hash of everything the graph and the comparison depend on: the adapter's name, MAC and
    /// first address; per station (by id) its identity, name, type and its ports' identity,
    /// chassis, management address and VLAN; the RPC port records; the reference. Times,
    /// observations and the devices leave it unchanged. Meaningful within one run only.
    static std::int64_t
    topologyInputSignature(const profinet::ProfinetDCPNetworkInterface& adapter,
                           const std::vector<profinet::ProfinetStation>& stations,
                           const RPCInventoryMap& inventories,
                           const std::optional<profinet::ProfinetTopologySnapshot>& reference);
    /// The RPC port records by the station each inventory's device belongs to (same adapter,
    /// identity or port MAC equal ignoring case); inventories without such a device or station
    /// add nothing. Stops adding once `cancelled` holds.
    static profinet::ProfinetRPCPortRecordsByStation
    rpcPortRecordsByStation(const RPCInventoryMap& inventories,
                            const std::vector<profinet::ProfinetDCPDevice>& devices,
                            const std::vector<profinet::ProfinetStation>& stations,
                            const std::function<bool()>& cancelled = {});

signals:
    void topologyChanged();
    void topologyReferenceChanged();
    void topologyDifferencesChanged();
    void rpcInventoryByDeviceIDChanged();
    void rpcIssuesByDeviceIDChanged();
    void rpcLoadingDeviceIDsChanged();

protected:
    void setTopology(std::optional<profinet::ProfinetTopologySnapshot> value);
    /// Notifies on every set: a re-read inventory equal to the old one is still news.
    void setRPCInventoryByDeviceID(RPCInventoryMap value);

private:
    QStringList rpcLoadingDeviceIDList() const;
    void setRPCIssuesByDeviceID(RPCIssueMap value);
    void setRPCLoadingDeviceIDs(std::set<std::string> value);
    /// Stores the device's issue, or removes it for none.
    void storeRPCIssue(const std::string& deviceID,
                       std::optional<profinet::ProfinetRPCIssue> issue);
    void applyRPCInventoryOutcome(const std::string& deviceID, const QUuid& generation,
                                  const tl::expected<profinet::ProfinetRPCInventorySnapshot,
                                                     profinet::ProfinetRPCServiceError>& outcome);
    /// Copies the I&M0 identity into the shown device; discovery's next merge starts again
    /// from its own records.
    void applyRPCIdentity(const std::string& deviceID, const profinet::ProfinetRPCIdentity& identity);
    /// Forgets the adapter's topology and RPC inventories: cancels a running rebuild, renews
    /// the generation, and lets the next schedule rebuild whatever the inputs.
    void resetTopologyAndInventories();
    void cancelTopologyRebuild();
    /// Cancels the running routed scan, which ends at its next batch boundary.
    void cancelRoutedScanTask();
    void applyRoutedScanOutcome(
        const tl::expected<profinet::ProfinetRoutedDiscoveryResult,
                           profinet::ProfinetRoutedDiscoveryError>& outcome,
        const std::shared_ptr<RoutedScanRun>& run, const QUuid& routedGeneration,
        const QUuid& discoveryGeneration, const QString& interfaceName);
    /// Clears the routed scan's flags unless a newer start or a stop owns them.
    void finishRoutedScan(const QUuid& routedGeneration);

    std::optional<profinet::ProfinetTopologySnapshot> topology_;
    std::optional<profinet::ProfinetTopologySnapshot> topologyReference_;
    std::vector<profinet::ProfinetTopologyDifference> topologyDifferences_;
    std::optional<std::int64_t> lastTopologyInputSignature_;
    std::shared_ptr<TopologyRebuildRun> topologyRebuildTask_;
    std::shared_ptr<RoutedScanRun> routedScanTask_;
    QThreadPool* backgroundPool_ = nullptr;
    SharedValue<RPCInventoryMap> rpcInventoryByDeviceID_;
    std::set<std::string> rpcLoadingDeviceIDs_;
    RPCIssueMap rpcIssuesByDeviceID_;
    /// Renewed with the adapter's data; a read started before applies nothing.
    QUuid rpcGeneration_ = QUuid::createUuid();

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
    /// Empties what discovery found on the adapter: devices, stations, status texts, diagnostics.
    void clearDiscoveryResults();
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
    // Shared with the background topology rebuild, which therefore copies nothing.
    SharedValue<std::vector<profinet::ProfinetStation>> stations_;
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
