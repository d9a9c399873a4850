#pragma once

#include "viewmodels/DraftRowListModel.hpp"

#include "settings/ProfinetScanSettings.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillmont {

class ProfinetAppState;

/// The scan settings window's rules: a working copy of the settings in effect, the VLAN text
/// and the subnet rows as typed, the controls' enabled states and value texts, and "Übernehmen",
/// which parses and checks everything and hands the result to the application state only when
/// nothing fails. Nothing reaches the application before that.
class ScanSettingsViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillmont::ProfinetAppState* appState READ appState WRITE setAppState NOTIFY
                   appStateChanged)

    // The working copy; every field notifies draftChanged.
    Q_PROPERTY(bool includeDCP READ includeDCP WRITE setIncludeDCP NOTIFY draftChanged)
    /// "broadcast", "multicast" or "both".
    Q_PROPERTY(
        QString dcpDestination READ dcpDestination WRITE setDCPDestination NOTIFY draftChanged)
    Q_PROPERTY(bool includeLLDP READ includeLLDP WRITE setIncludeLLDP NOTIFY draftChanged)
    Q_PROPERTY(bool includeARP READ includeARP WRITE setIncludeARP NOTIFY draftChanged)
    Q_PROPERTY(bool includeAutomaticDCPDetails READ includeAutomaticDCPDetails WRITE
                   setIncludeAutomaticDCPDetails NOTIFY draftChanged)
    Q_PROPERTY(bool captureFrames READ captureFrames WRITE setCaptureFrames NOTIFY draftChanged)
    Q_PROPERTY(int macCandidateWindow READ macCandidateWindow NOTIFY draftChanged)
    Q_PROPERTY(bool includeRoutedScan READ includeRoutedScan WRITE setIncludeRoutedScan NOTIFY
                   draftChanged)
    Q_PROPERTY(bool includeSNMP READ includeSNMP WRITE setIncludeSNMP NOTIFY draftChanged)
    Q_PROPERTY(QString snmpCommunity READ snmpCommunity WRITE setSNMPCommunity NOTIFY draftChanged)
    Q_PROPERTY(bool includeReverseDNS READ includeReverseDNS WRITE setIncludeReverseDNS NOTIFY
                   draftChanged)
    Q_PROPERTY(int routedTimeoutMilliseconds READ routedTimeoutMilliseconds NOTIFY draftChanged)
    Q_PROPERTY(int routedMaximumHosts READ routedMaximumHosts NOTIFY draftChanged)
    Q_PROPERTY(int routedConcurrency READ routedConcurrency NOTIFY draftChanged)

    // Enabled states and value texts.
    Q_PROPERTY(bool dcpOptionsEnabled READ includeDCP NOTIFY draftChanged)
    Q_PROPERTY(bool routedOptionsEnabled READ includeRoutedScan NOTIFY draftChanged)
    Q_PROPERTY(bool snmpCommunityEnabled READ snmpCommunityEnabled NOTIFY draftChanged)
    Q_PROPERTY(QString macCandidateWindowText READ macCandidateWindowText NOTIFY draftChanged)
    Q_PROPERTY(QString routedTimeoutText READ routedTimeoutText NOTIFY draftChanged)
    Q_PROPERTY(QString routedMaximumHostsText READ routedMaximumHostsText NOTIFY draftChanged)
    Q_PROPERTY(QString routedConcurrencyText READ routedConcurrencyText NOTIFY draftChanged)
    /// [{value, text}] in the order of the destination choice.
    Q_PROPERTY(QVariantList destinationChoices READ destinationChoices CONSTANT)
    Q_PROPERTY(int dcpDestinationIndex READ dcpDestinationIndex WRITE setDCPDestinationIndex NOTIFY
                   draftChanged)

    Q_PROPERTY(QString vlanText READ vlanText WRITE setVLANText NOTIFY vlanTextChanged)
    /// Roles rowID, position, isLast, cidr.
    Q_PROPERTY(quillmont::DraftRowListModel* subnets READ subnets CONSTANT)
    /// The message of the last failed "Übernehmen"; empty for none.
    Q_PROPERTY(QString validationError READ validationError NOTIFY validationErrorChanged)

public:
    explicit ScanSettingsViewModel(QObject* parent = nullptr);

    ProfinetAppState* appState() const { return appState_; }
    /// Takes the settings in effect as the working copy (read once).
    void setAppState(ProfinetAppState* state);

    const profinet::ProfinetScanSettings& draft() const { return draft_; }
    /// Starts over from `settings`: working copy, VLAN text and rows.
    void load(const profinet::ProfinetScanSettings& settings);
    /// Starts over from the settings in effect (each time the window opens).
    Q_INVOKABLE void reload();

    bool includeDCP() const { return draft_.includeDCP; }
    void setIncludeDCP(bool value);
    QString dcpDestination() const;
    /// An unknown raw value changes nothing.
    void setDCPDestination(const QString& value);
    int dcpDestinationIndex() const;
    void setDCPDestinationIndex(int index);
    bool includeLLDP() const { return draft_.includeLLDP; }
    void setIncludeLLDP(bool value);
    bool includeARP() const { return draft_.includeARP; }
    void setIncludeARP(bool value);
    bool includeAutomaticDCPDetails() const { return draft_.includeAutomaticDCPDetails; }
    void setIncludeAutomaticDCPDetails(bool value);
    bool captureFrames() const { return draft_.captureFrames; }
    void setCaptureFrames(bool value);
    int macCandidateWindow() const { return static_cast<int>(draft_.macCandidateWindow); }
    bool includeRoutedScan() const { return draft_.includeRoutedScan; }
    void setIncludeRoutedScan(bool value);
    bool includeSNMP() const { return draft_.includeSNMP; }
    void setIncludeSNMP(bool value);
    QString snmpCommunity() const { return QString::fromStdString(draft_.snmpCommunity); }
    void setSNMPCommunity(const QString& value);
    bool includeReverseDNS() const { return draft_.includeReverseDNS; }
    void setIncludeReverseDNS(bool value);
    int routedTimeoutMilliseconds() const {
        return static_cast<int>(draft_.routedTimeoutMilliseconds);
    }
    int routedMaximumHosts() const { return static_cast<int>(draft_.routedMaximumHosts); }
    int routedConcurrency() const { return static_cast<int>(draft_.routedConcurrency); }

    bool snmpCommunityEnabled() const { return draft_.includeRoutedScan && draft_.includeSNMP; }
    /// "±12".
    QString macCandidateWindowText() const;
    /// "500ms".
    QString routedTimeoutText() const;
    QString routedMaximumHostsText() const;
    QString routedConcurrencyText() const;
    QVariantList destinationChoices() const;

    QString vlanText() const { return vlanText_; }
    void setVLANText(const QString& text);
    DraftRowListModel* subnets() { return &subnets_; }
    const DraftRowListModel* subnets() const { return &subnets_; }
    QString validationError() const { return validationError_; }

    // The steppers: one step up (+1) or down (-1), never leaving the field's range.
    /// 0 to 64, step 1.
    Q_INVOKABLE void stepMacCandidateWindow(int direction);
    /// 100 to 5000 ms, step 100.
    Q_INVOKABLE void stepRoutedTimeout(int direction);
    /// 1 to 65536, step 128.
    Q_INVOKABLE void stepRoutedMaximumHosts(int direction);
    /// 1 to 128, step 1.
    Q_INVOKABLE void stepRoutedConcurrency(int direction);

    /// "Hinzufügen": a new empty row at the end.
    Q_INVOKABLE void addSubnet();
    /// A row's delete button.
    Q_INVOKABLE void removeSubnet(const QString& rowID);
    Q_INVOKABLE void setSubnetText(const QString& rowID, const QString& text);
    /// "Auf Standard zurücksetzen": the standard settings, no VLANs, no rows, no error; nothing
    /// is saved.
    Q_INVOKABLE void resetToStandard();
    /// "Übernehmen": parses the VLAN text, takes the rows as typed, normalises, checks the
    /// subnets, saves. True when saved (the window closes); false with `validationError` set.
    Q_INVOKABLE bool apply();

signals:
    void appStateChanged();
    void draftChanged();
    void vlanTextChanged();
    void validationErrorChanged();

private:
    template <class T> void change(T& field, T value);
    void setValidationError(const QString& message);

    QPointer<ProfinetAppState> appState_;
    profinet::ProfinetScanSettings draft_;
    QString vlanText_;
    DraftRowListModel subnets_{{"cidr"}};
    QString validationError_;
};

} // namespace quillmont
