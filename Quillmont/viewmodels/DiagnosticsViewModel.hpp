#pragma once

#include "viewmodels/AuditLogListModel.hpp"

#include "configuration/ProfinetConfigurationResult.hpp"
#include "session/ProfinetDiscoveryPhase.hpp"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quillmont {

class ContentViewModel;
class ProfinetAppState;

/// The texts of the diagnostics section that depend on the application state: the station
/// count and phase, the last configuration job, the export buttons and the audit log. The
/// exports compute their bytes here and hand them to the window's `saveData`.
class DiagnosticsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    /// The window's state; the application state is its `appState`.
    Q_PROPERTY(
        quillmont::ContentViewModel* content READ content WRITE setContent NOTIFY contentChanged)

    Q_PROPERTY(QString stationCountText READ stationCountText NOTIFY stationsChanged)
    Q_PROPERTY(QString phaseLabel READ phaseLabel NOTIFY phaseChanged)

    Q_PROPERTY(
        bool hasConfigurationResult READ hasConfigurationResult NOTIFY configurationResultChanged)
    Q_PROPERTY(
        QString configurationTarget READ configurationTarget NOTIFY configurationResultChanged)
    Q_PROPERTY(QString configurationStatusLabel READ configurationStatusLabel NOTIFY
                   configurationResultChanged)
    /// Green for a verified or accepted job, red otherwise.
    Q_PROPERTY(
        bool configurationSucceeded READ configurationSucceeded NOTIFY configurationResultChanged)
    Q_PROPERTY(QString configurationXID READ configurationXID NOTIFY configurationResultChanged)
    Q_PROPERTY(
        QString configurationDuration READ configurationDuration NOTIFY configurationResultChanged)
    Q_PROPERTY(
        QString configurationMessage READ configurationMessage NOTIFY configurationResultChanged)

    Q_PROPERTY(
        bool canExportCapturedFrames READ canExportCapturedFrames NOTIFY capturedFramesChanged)

    Q_PROPERTY(QString auditLogCountText READ auditLogCountText NOTIFY auditLogChanged)
    Q_PROPERTY(bool hasAuditLogEntries READ hasAuditLogEntries NOTIFY auditLogChanged)
    Q_PROPERTY(quillmont::AuditLogListModel* auditLog READ auditLog CONSTANT)

public:
    explicit DiagnosticsViewModel(QObject* parent = nullptr);

    ContentViewModel* content() const { return content_; }
    void setContent(ContentViewModel* content);
    ProfinetAppState* appState() const;

    /// One German label per phase ("Gestoppt", "Wird überwacht", ...).
    static QString discoveryPhaseLabel(profinet::ProfinetDiscoveryPhase phase);
    /// One German label per status ("Verifiziert", ...).
    static QString configurationStatusLabel(profinet::ProfinetConfigurationStatus status);
    /// "0x%08X", or "—" without a transaction ID.
    static QString xidText(const std::optional<uint32_t>& xid);
    /// Seconds with two decimals and a decimal point in every locale, then " s".
    static QString durationText(double seconds);

    QString stationCountText() const;
    QString phaseLabel() const;

    /// The job the configuration card shows; none until the first one ends.
    const std::optional<profinet::ProfinetConfigurationResult>& configurationResult() const {
        return configurationResult_;
    }
    /// Shows this job; follows the application state's last one.
    void setConfigurationResult(std::optional<profinet::ProfinetConfigurationResult> result);
    bool hasConfigurationResult() const { return configurationResult_.has_value(); }
    QString configurationTarget() const;
    QString configurationStatusLabel() const;
    bool configurationSucceeded() const;
    QString configurationXID() const;
    QString configurationDuration() const;
    QString configurationMessage() const;

    bool canExportCapturedFrames() const;
    /// "3 Meldungen".
    QString auditLogCountText() const;
    bool hasAuditLogEntries() const { return auditLog_.count() > 0; }
    AuditLogListModel* auditLog() { return &auditLog_; }

    /// The bytes of the three exports, from the application state as it is now.
    QByteArray inventoryCSV() const;
    QByteArray inventoryJSON() const;
    QByteArray capturedFramesPCAP() const;

    /// The file names and the file dialog's filters of the exports.
    static constexpr const char* csvFileName = "profinet-inventory.csv";
    static constexpr const char* jsonFileName = "profinet-inventory.json";
    static constexpr const char* pcapFileName = "profinet-diagnostics.pcap";
    static constexpr const char* csvContentType = "CSV (*.csv)";
    static constexpr const char* jsonContentType = "JSON (*.json)";
    static constexpr const char* pcapContentType = "PCAP (*.pcap)";

    /// "CSV": every station of the application state, not the filtered list.
    Q_INVOKABLE void exportInventoryCSV();
    /// "JSON": every station and the current topology.
    Q_INVOKABLE void exportInventoryJSON();
    /// "PCAP": every frame the application still holds, in the order it keeps them.
    Q_INVOKABLE void exportCapturedFrames();
    /// "Log leeren".
    Q_INVOKABLE void clearAuditLog();
    /// "Aktivieren…".
    Q_INVOKABLE void activateNetworkService();

signals:
    void contentChanged();
    void stationsChanged();
    void phaseChanged();
    void configurationResultChanged();
    void capturedFramesChanged();
    void auditLogChanged();

private:
    void connectState();
    void save(const QByteArray& data, const char* fileName, const char* contentType);

    QPointer<ContentViewModel> content_;
    QPointer<ProfinetAppState> connectedState_;
    std::optional<profinet::ProfinetConfigurationResult> configurationResult_;
    AuditLogListModel auditLog_;
};

} // namespace quillmont
