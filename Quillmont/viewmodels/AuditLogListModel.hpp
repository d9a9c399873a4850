#pragma once

#include "state/ProfinetNotification.hpp"

#include <QAbstractListModel>
#include <QDateTime>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace quillmont {

/// The audit log as rows, newest first. Roles: entryID, severity ("info", "warning", "error"),
/// severityLabel, symbol, tint (a colour name), timestampText, message.
class AuditLogListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    explicit AuditLogListModel(QObject* parent = nullptr);

    /// Takes the log as the state keeps it (oldest first). New entries at the end become rows
    /// at the top and entries dropped from the front leave at the bottom, so the rows on screen
    /// stay where they are.
    void setEntries(const QList<ProfinetAuditLogEntry>& entries);
    int count() const { return static_cast<int>(entries_.size()); }

    /// "Information", "Warnung", "Fehler".
    static QString severityLabel(ProfinetNotificationSeverity severity);
    static QString severitySymbol(ProfinetNotificationSeverity severity);
    /// The named colour: "blue", "orange", "red".
    static QString severityTint(ProfinetNotificationSeverity severity);
    /// A numeric date and the time with seconds, in the current locale and time zone.
    static QString timestampText(const QDateTime& timestamp);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();

private:
    /// Oldest first, as the state keeps them; row r shows entries_[count - 1 - r].
    QList<ProfinetAuditLogEntry> entries_;
};

} // namespace quillmont
