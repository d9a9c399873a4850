#pragma once

#include "viewmodels/StationConfigurationEditorModel.hpp"

#include "model/ProfinetDCPDevice.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace quillmont {

class ProfinetAppState;

/// The direct configuration window's rules: the typed MAC and whether it names a device, the
/// target device (the one read by DCP Get, else a placeholder with only adapter and MAC), the
/// lookup, the status box over the application's current message, and the configuration
/// editor, whose changes always go out without DCP-Info verification.
class DirectMACConfigurationViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(quillmont::ProfinetAppState* appState READ appState WRITE setAppState NOTIFY
                   appStateChanged)
    /// As typed; every change forgets the device read before.
    Q_PROPERTY(QString macAddress READ macAddress WRITE setMACAddress NOTIFY windowChanged)
    /// "ip" or "name"; kept while the window lives.
    Q_PROPERTY(QString mode READ mode WRITE setMode NOTIFY windowChanged)
    Q_PROPERTY(bool hasAttemptedLookup READ hasAttemptedLookup NOTIFY windowChanged)
    /// The typed text is not empty and names no MAC.
    Q_PROPERTY(bool showsMACError READ showsMACError NOTIFY windowChanged)
    /// "Adapter: " and the adapter's title, or "Kein Adapter gewählt".
    Q_PROPERTY(QString adapterSubtitle READ adapterSubtitle NOTIFY windowChanged)
    Q_PROPERTY(bool lookupEnabled READ lookupEnabled NOTIFY windowChanged)
    Q_PROPERTY(bool isInspecting READ isInspecting NOTIFY windowChanged)
    Q_PROPERTY(bool showsStatusBox READ showsStatusBox NOTIFY windowChanged)
    Q_PROPERTY(bool hasNotification READ hasNotification NOTIFY windowChanged)
    Q_PROPERTY(QString notificationText READ notificationText NOTIFY windowChanged)
    Q_PROPERTY(QString notificationSymbol READ notificationSymbol NOTIFY windowChanged)
    /// A named colour of the theme: "secondary", "orange" or "red".
    Q_PROPERTY(QString notificationColor READ notificationColor NOTIFY windowChanged)
    Q_PROPERTY(bool hasTarget READ hasTarget NOTIFY windowChanged)
    Q_PROPERTY(quillmont::StationConfigurationEditorModel* editor READ editor CONSTANT)

public:
    explicit DirectMACConfigurationViewModel(QObject* parent = nullptr);

    ProfinetAppState* appState() const { return appState_; }
    void setAppState(ProfinetAppState* state);

    QString macAddress() const { return macAddress_; }
    void setMACAddress(const QString& text);
    QString mode() const;
    void setMode(const QString& mode);
    bool hasAttemptedLookup() const { return hasAttemptedLookup_; }
    bool showsMACError() const;
    QString adapterSubtitle() const;
    bool lookupEnabled() const;
    bool isInspecting() const;
    bool showsStatusBox() const { return hasAttemptedLookup_ || isInspecting(); }
    bool hasNotification() const;
    QString notificationText() const;
    QString notificationSymbol() const;
    QString notificationColor() const;
    bool hasTarget() const { return targetDevice().has_value(); }
    StationConfigurationEditorModel* editor() const { return editor_; }

    /// The device the editor writes to: none without a valid MAC or adapter; the device read
    /// for that MAC (letter case ignored); else a placeholder with only adapter and MAC.
    std::optional<profinet::ProfinetDCPDevice> targetDevice() const;
    /// The editor's identity: the device's id, its DCP name and its address, so that a device
    /// read back with new values fills the form again.
    static QString editorIdentityKey(const profinet::ProfinetDCPDevice& device);
    static QString targetDisplayName(const profinet::ProfinetDCPDevice& device);

    /// Reads the typed MAC's configuration by DCP Get (button and Return in the field).
    Q_INVOKABLE void lookUpTarget();
    /// The window goes away: its own state starts afresh and the application forgets the
    /// device read here.
    Q_INVOKABLE void windowClosed();

signals:
    void appStateChanged();
    void windowChanged();

private:
    void update();

    QPointer<ProfinetAppState> appState_;
    QString macAddress_;
    StationConfigurationMode mode_ = StationConfigurationMode::ip;
    bool hasAttemptedLookup_ = false;
    StationConfigurationEditorModel* editor_;
};

} // namespace quillmont
