#include "viewmodels/AuditLogListModel.hpp"

#include <QLocale>
#include <QRegularExpression>

namespace quillmont {
namespace {

enum Role {
    entryIDRole = Qt::UserRole + 1,
    severityRole,
    severityLabelRole,
    symbolRole,
    tintRole,
    timestampTextRole,
    messageRole,
};

/// Whether `next` starts with what remains of `previous` after its first `dropped` entries.
bool continues(const QList<ProfinetAuditLogEntry>& previous,
               const QList<ProfinetAuditLogEntry>& next, qsizetype dropped) {
    const qsizetype kept = previous.size() - dropped;
    if (kept < 0 || kept > next.size()) {
        return false;
    }
    for (qsizetype index = 0; index < kept; ++index) {
        if (previous[dropped + index].id != next[index].id) {
            return false;
        }
    }
    return true;
}

} // namespace

AuditLogListModel::AuditLogListModel(QObject* parent) : QAbstractListModel(parent) {}

void AuditLogListModel::setEntries(const QList<ProfinetAuditLogEntry>& entries) {
    if (entries == entries_) {
        return;
    }
    // The usual change: a few entries appended and, at the limit, as many dropped from the
    // front. Find how many were dropped by the first entry that remains.
    qsizetype dropped = -1;
    if (!entries_.isEmpty() && !entries.isEmpty()) {
        for (qsizetype index = 0; index < entries_.size(); ++index) {
            if (entries_[index].id == entries.front().id) {
                dropped = index;
                break;
            }
        }
    }
    if (dropped < 0 || !continues(entries_, entries, dropped)) {
        beginResetModel();
        entries_ = entries;
        endResetModel();
        emit countChanged();
        return;
    }
    if (dropped > 0) {
        // The oldest entries are the last rows.
        beginRemoveRows(QModelIndex(), count() - static_cast<int>(dropped), count() - 1);
        entries_.remove(0, dropped);
        endRemoveRows();
    }
    const qsizetype added = entries.size() - entries_.size();
    if (added > 0) {
        beginInsertRows(QModelIndex(), 0, static_cast<int>(added) - 1);
        entries_ = entries;
        endInsertRows();
    }
    emit countChanged();
}

QString AuditLogListModel::severityLabel(ProfinetNotificationSeverity severity) {
    switch (severity) {
    case ProfinetNotificationSeverity::info:
        return QStringLiteral("Information");
    case ProfinetNotificationSeverity::warning:
        return QStringLiteral("Warnung");
    case ProfinetNotificationSeverity::error:
        return QStringLiteral("Fehler");
    }
    return QString();
}

QString AuditLogListModel::severitySymbol(ProfinetNotificationSeverity severity) {
    switch (severity) {
    case ProfinetNotificationSeverity::info:
        return QStringLiteral("info.circle.fill");
    case ProfinetNotificationSeverity::warning:
        return QStringLiteral("exclamationmark.triangle.fill");
    case ProfinetNotificationSeverity::error:
        return QStringLiteral("xmark.octagon.fill");
    }
    return QString();
}

QString AuditLogListModel::severityTint(ProfinetNotificationSeverity severity) {
    switch (severity) {
    case ProfinetNotificationSeverity::info:
        return QStringLiteral("blue");
    case ProfinetNotificationSeverity::warning:
        return QStringLiteral("orange");
    case ProfinetNotificationSeverity::error:
        return QStringLiteral("red");
    }
    return QString();
}

QString AuditLogListModel::timestampText(const QDateTime& timestamp) {
    const QLocale locale;
    const QDateTime local = timestamp.toLocalTime();
    // The C locale's short date ("d MMM yyyy") reads as three bare numbers once made numeric;
    // ISO 8601 is the one numeric form that reads as a date without a language.
    if (locale.language() == QLocale::C) {
        return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    // The locale's short formats, made numeric where they name the month, and the time with
    // seconds where it leaves them out.
    QString dateFormat = locale.dateFormat(QLocale::ShortFormat);
    dateFormat.replace(QRegularExpression(QStringLiteral("M{3,}")), QStringLiteral("MM"));
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    if (!timeFormat.contains(u's')) {
        timeFormat.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    }
    return locale.toString(local.date(), dateFormat) + QStringLiteral(", ") +
           locale.toString(local.time(), timeFormat);
}

int AuditLogListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count();
}

QVariant AuditLogListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) {
        return {};
    }
    const auto& entry = entries_[entries_.size() - 1 - index.row()];
    switch (role) {
    case entryIDRole:
        return entry.idText();
    case severityRole:
        return entry.severityText();
    case severityLabelRole:
        return severityLabel(entry.severity);
    case symbolRole:
        return severitySymbol(entry.severity);
    case tintRole:
        return severityTint(entry.severity);
    case timestampTextRole:
        return timestampText(entry.timestamp);
    case messageRole:
        return entry.message;
    default:
        return {};
    }
}

QHash<int, QByteArray> AuditLogListModel::roleNames() const {
    return {
        {entryIDRole, "entryID"}, {severityRole, "severity"}, {severityLabelRole, "severityLabel"},
        {symbolRole, "symbol"},   {tintRole, "tint"},         {timestampTextRole, "timestampText"},
        {messageRole, "message"}};
}

} // namespace quillmont
