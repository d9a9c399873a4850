#pragma once

#include "state/ProfinetAppState.hpp"
#include "viewmodels/NetworkInterfaceRecord.hpp"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace quillmont {

/// The adapter picker's rules: the chosen adapter's title and symbol, the adapters split into
/// recommended ones and the rest (each keeping the state's order, each row saying whether it is
/// the chosen one), and when the IPv4 configuration button is enabled. Choosing an adapter
/// selects it in the state and starts discovery on it.
class NetworkInterfacePickerModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillmont::ProfinetAppState* appState READ appState WRITE setAppState NOTIFY
                   appStateChanged)
    /// The chosen adapter, when it is among the state's adapters (isValid false otherwise).
    Q_PROPERTY(quillmont::NetworkInterfaceRecord selectedInterface READ selectedInterface NOTIFY
                   changed)
    /// Its picker title, or "Kein Adapter gewählt".
    Q_PROPERTY(QString title READ title NOTIFY changed)
    /// Its transport's symbol, or "network".
    Q_PROPERTY(QString symbol READ symbol NOTIFY changed)
    Q_PROPERTY(bool hasInterfaces READ hasInterfaces NOTIFY changed)
    /// Rows of the popover: maps with id, name, title, symbol and isSelected.
    Q_PROPERTY(QVariantList recommendedInterfaces READ recommendedInterfaces NOTIFY changed)
    Q_PROPERTY(QVariantList otherInterfaces READ otherInterfaces NOTIFY changed)
    /// A chosen adapter that is a configured network service, and no device action running.
    Q_PROPERTY(bool configurationEnabled READ configurationEnabled NOTIFY changed)

public:
    explicit NetworkInterfacePickerModel(QObject* parent = nullptr);

    ProfinetAppState* appState() const { return appState_; }
    void setAppState(ProfinetAppState* state);

    NetworkInterfaceRecord selectedInterface() const;
    QString title() const;
    QString symbol() const;
    bool hasInterfaces() const;
    QVariantList recommendedInterfaces() const { return rows(true); }
    QVariantList otherInterfaces() const { return rows(false); }
    bool configurationEnabled() const;

    /// Selects the adapter and starts discovery on it; the adapter already chosen changes
    /// nothing.
    Q_INVOKABLE void choose(const QString& name);

signals:
    void appStateChanged();
    void changed();

private:
    QVariantList rows(bool recommended) const;

    QPointer<ProfinetAppState> appState_;
};

} // namespace quillmont
