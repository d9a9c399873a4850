/*
 * Keeps a list of editable text rows and finds them by a generated id, so an edit reaches its row
 * even after others were added or removed. Each row stores its values in the order of the field
 * names, and the role numbers follow that order, with extra roles computed from the row's position
 * after them. Changes are announced to views first, then by countChanged where rows came or went,
 * and by rowsEdited last.
 */
#include "viewmodels/DraftRowListModel.hpp"

#include <algorithm>

namespace quillmont {

DraftRowListModel::DraftRowListModel(QStringList fieldNames, QObject* parent)
    : QAbstractListModel(parent), fieldNames_(std::move(fieldNames)) {}

// The two lists must grow together, since one index serves both the name and the function. Add
// roles before a view takes the model, because views read roleNames() at that point.
void DraftRowListModel::addExtraRole(const QByteArray& name, ExtraRole role) {
    extraRoleNames_.append(name);
    extraRoles_.append(std::move(role));
}

QStringList DraftRowListModel::column(const QString& field) const {
    const auto index = fieldNames_.indexOf(field);
    QStringList values;
    // An unknown field gives an empty list, not one blank per row.
    if (index < 0) {
        return values;
    }
    for (const auto& row : rows_) {
        // value() returns an empty string past the end of a short row, so the result still has one
        // entry per row.
        values.append(row.values.value(index));
    }
    return values;
}

// Counts from 1 so that 0 can mean "not found": the second row gives 2, and setValue() turns a
// missing row into -1.
int DraftRowListModel::position(const QUuid& id) const {
    for (qsizetype index = 0; index < rows_.size(); ++index) {
        if (rows_[index].id == id) {
            return static_cast<int>(index) + 1;
        }
    }
    return 0;
}

void DraftRowListModel::reset(const QList<QStringList>& values) {
    beginResetModel();
    rows_.clear();
    for (const auto& row : values) {
        // Rows get new ids even for equal values, so ids kept from before a reset no longer find a
        // row.
        rows_.append(Row{QUuid::createUuid(), row});
    }
    endResetModel();
    emit countChanged();
    emit rowsEdited();
}

QUuid DraftRowListModel::append(const QStringList& values) {
    const auto id = QUuid::createUuid();
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    rows_.append(Row{id, values});
    endInsertRows();
    // The former last row is no longer last. This must follow endInsertRows(), when the new row is
    // part of the model.
    refreshDerivedRoles();
    emit countChanged();
    emit rowsEdited();
    return id;
}

void DraftRowListModel::remove(const QUuid& id) {
    bool removed = false;
    // Runs backwards so that a removal does not shift the rows still to be checked.
    for (int row = count() - 1; row >= 0; --row) {
        if (rows_[row].id == id) {
            beginRemoveRows(QModelIndex(), row, row);
            rows_.removeAt(row);
            endRemoveRows();
            removed = true;
        }
    }
    if (removed) {
        // Later rows move up: after removing the second of three, the third has position 2.
        refreshDerivedRoles();
        emit countChanged();
        emit rowsEdited();
    }
}

bool DraftRowListModel::setValue(const QUuid& id, const QString& field, const QString& value) {
    const auto fieldIndex = fieldNames_.indexOf(field);
    const int row = position(id) - 1;
    if (fieldIndex < 0 || row < 0) {
        return false;
    }
    auto& values = rows_[row].values;
    // Fills up short rows first: with one value and field index 2, two blanks are added and the
    // second is then overwritten.
    while (values.size() <= fieldIndex) {
        values.append(QString());
    }
    // An equal value emits nothing but still returns true, which means that row and field exist,
    // not that something changed.
    if (values[fieldIndex] != value) {
        values[fieldIndex] = value;
        const auto cell = index(row);
        emit dataChanged(cell, cell, {firstFieldRole + static_cast<int>(fieldIndex)});
        emit rowsEdited();
    }
    return true;
}

int DraftRowListModel::rowCount(const QModelIndex& parent) const {
    // A flat list: rows have no children, so a valid parent has none to report.
    return parent.isValid() ? 0 : count();
}

QVariant DraftRowListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count()) {
        return {};
    }
    const auto& row = rows_[index.row()];
    const int position = index.row() + 1;
    switch (role) {
    case rowIDRole:
        return row.id.toString(QUuid::WithoutBraces);
    case positionRole:
        return position;
    case isLastRole:
        return position == count();
    default:
        break;
    }
    if (role >= firstFieldRole && role < firstExtraRole()) {
        return row.values.value(role - firstFieldRole);
    }
    const int extra = role - firstExtraRole();
    if (extra >= 0 && extra < extraRoles_.size()) {
        // Extra roles receive the position counted from 1, not the row's values.
        return extraRoles_[extra](position);
    }
    return {};
}

QHash<int, QByteArray> DraftRowListModel::roleNames() const {
    QHash<int, QByteArray> names{
        {rowIDRole, "rowID"}, {positionRole, "position"}, {isLastRole, "isLast"}};
    for (qsizetype field = 0; field < fieldNames_.size(); ++field) {
        names.insert(firstFieldRole + static_cast<int>(field), fieldNames_[field].toUtf8());
    }
    for (qsizetype extra = 0; extra < extraRoleNames_.size(); ++extra) {
        names.insert(firstExtraRole() + static_cast<int>(extra), extraRoleNames_[extra]);
    }
    return names;
}

void DraftRowListModel::refreshDerivedRoles() {
    // Without rows, index(0) and index(-1) would be invalid and dataChanged would have no range.
    if (rows_.isEmpty()) {
        return;
    }
    // Field roles are left out because a row's stored values do not depend on its position.
    QList<int> roles{positionRole, isLastRole};
    for (qsizetype extra = 0; extra < extraRoleNames_.size(); ++extra) {
        roles.append(firstExtraRole() + static_cast<int>(extra));
    }
    emit dataChanged(index(0), index(count() - 1), roles);
}

} // namespace quillmont
