#pragma once

#include "state/ProfinetAppState.hpp"

#include <QAbstractListModel>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace quillmont {

/// The application state's audit log as a list model, oldest first, for the views that list
/// it. Follows the state's log as it grows, drops its oldest entries or is cleared.
class AuditLogModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillmont::ProfinetAppState* appState READ appState WRITE setAppState NOTIFY
                   appStateChanged)
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role { IDRole = Qt::UserRole + 1, TimestampRole, SeverityRole, MessageRole };

    explicit AuditLogModel(QObject* parent = nullptr);

    ProfinetAppState* appState() const { return appState_; }
    void setAppState(ProfinetAppState* state);
    int count() const { return rowCount(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void appStateChanged();
    void countChanged();

private:
    void reload();

    QPointer<ProfinetAppState> appState_;
    qsizetype shownCount_ = 0;
};

} // namespace quillmont
