#pragma once

#include "state/ProfinetAppState.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quillmont {

/// The discovery toolbar's rules: which start/stop button shows and when it and the restart
/// button are enabled, and what the feedback box says about the state's current message.
class DiscoveryToolbarModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillmont::ProfinetAppState* appState READ appState WRITE setAppState NOTIFY
                   appStateChanged)
    Q_PROPERTY(bool isDiscoveryRunning READ isDiscoveryRunning NOTIFY changed)
    /// "Stoppen" while discovery runs, else "Scan starten".
    Q_PROPERTY(QString startStopTitle READ startStopTitle NOTIFY changed)
    Q_PROPERTY(QString startStopSymbol READ startStopSymbol NOTIFY changed)
    /// "Stoppen" always; "Scan starten" only with an adapter chosen.
    Q_PROPERTY(bool startStopEnabled READ startStopEnabled NOTIFY changed)
    /// With an adapter chosen and no device action running.
    Q_PROPERTY(bool restartEnabled READ restartEnabled NOTIFY changed)
    /// "none", "info", "warning" or "error".
    Q_PROPERTY(QString feedbackKind READ feedbackKind NOTIFY changed)
    /// The message, or "Keine Meldungen".
    Q_PROPERTY(QString feedbackText READ feedbackText NOTIFY changed)
    /// "Fehler", "Warnung" or "Information".
    Q_PROPERTY(QString feedbackAccessibleLabel READ feedbackAccessibleLabel NOTIFY changed)
    Q_PROPERTY(QString feedbackSymbol READ feedbackSymbol NOTIFY changed)
    /// The semantic colour of the symbol ("blue", "orange", "red") and of the text and box
    /// ("secondary", "orange", "red").
    Q_PROPERTY(QString feedbackSymbolColor READ feedbackSymbolColor NOTIFY changed)
    Q_PROPERTY(QString feedbackTone READ feedbackTone NOTIFY changed)

public:
    explicit DiscoveryToolbarModel(QObject* parent = nullptr);

    ProfinetAppState* appState() const { return appState_; }
    void setAppState(ProfinetAppState* state);

    bool isDiscoveryRunning() const;
    QString startStopTitle() const;
    QString startStopSymbol() const;
    bool startStopEnabled() const;
    bool restartEnabled() const;
    QString feedbackKind() const;
    QString feedbackText() const;
    QString feedbackAccessibleLabel() const;
    QString feedbackSymbol() const;
    QString feedbackSymbolColor() const;
    QString feedbackTone() const;

    /// "Stoppen" stops discovery (and says so); "Scan starten" starts it.
    Q_INVOKABLE void startOrStop();

signals:
    void appStateChanged();
    void changed();

private:
    bool hasAdapter() const;
    std::optional<ProfinetNotificationMessage> notification() const;

    QPointer<ProfinetAppState> appState_;
};

} // namespace quillmont
