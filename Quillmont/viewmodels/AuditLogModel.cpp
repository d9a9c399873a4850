/*
 * Shows the application state's audit log to Qt views in the order the state keeps it. The entries
 * are not copied: data() reads them from the state, while the model holds only the row count it
 * last announced. A change signal or a new state leads to reload(), which brings that count up to
 * date.
 */
#include "viewmodels/AuditLogModel.hpp"

#include "state/ProfinetAppState.hpp"

namespace quillmont {

AuditLogModel::AuditLogModel(QObject* parent) : QAbstractListModel(parent) {}

void AuditLogModel::setAppState(ProfinetAppState* state) {
    if (state == appState_) {
        return;
    }
    // Without this, the former state's changes would still trigger reload().
    if (appState_ != nullptr) {
        disconnect(appState_, nullptr, this, nullptr);
    }
    appState_ = state;
    if (appState_ != nullptr) {
        connect(appState_, &ProfinetAppState::auditLogChanged, this, &AuditLogModel::reload);
    }
    // Rows are replaced before the signal, so its listeners already see the new state's entries.
    reload();
    emit appStateChanged();
}

int AuditLogModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shownCount_);
}

QVariant AuditLogModel::data(const QModelIndex& index, int role) const {
    if (appState_ == nullptr || !index.isValid() || index.row() >= shownCount_) {
        return {};
    }
    const auto& log = appState_->auditLog();
    // The log may have become shorter than the announced count before reload() runs.
    if (index.row() >= log.size()) {
        return {};
    }
    const auto& entry = log[index.row()];
    switch (role) {
    case IDRole:
        return entry.idText();
    case TimestampRole:
        return entry.timestamp;
    case SeverityRole:
        return entry.severityText();
    case Qt::DisplayRole:
    case MessageRole:
        return entry.message;
    default:
        return {};
    }
}

QHash<int, QByteArray> AuditLogModel::roleNames() const {
    return {{IDRole, "entryID"},
            {TimestampRole, "timestamp"},
            {SeverityRole, "severity"},
            {MessageRole, "message"}};
}

void AuditLogModel::reload() {
    // The log changes by whole replacement (append, drop of the oldest, clear); a reset is
    // cheap at its bound of 500 entries.
    const auto previous = shownCount_;
    // The count changes only between begin and end, as Qt requires for a reset.
    beginResetModel();
    shownCount_ = appState_ != nullptr ? appState_->auditLog().size() : 0;
    endResetModel();
    if (shownCount_ != previous) {
        emit countChanged();
    }
}

} // namespace quillmont
