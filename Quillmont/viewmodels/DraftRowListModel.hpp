#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quillmont {

/// Rows of text fields as the user types them (subnet rows, alias rows), each with an identity
/// of its own. A text edit changes one cell and never rebuilds the rows, so a field keeps its
/// focus while its neighbours renumber. Roles: "rowID", "position" (1-based), "isLast", one
/// role per field name, and the extra roles the owner computes.
class DraftRowListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    struct Row {
        QUuid id;
        QStringList values;
    };
    /// Computes an extra role of a row from its 1-based position.
    using ExtraRole = std::function<QVariant(int position)>;

    DraftRowListModel(QStringList fieldNames, QObject* parent = nullptr);

    /// A role the owner computes from the row's position (accessibility labels).
    void addExtraRole(const QByteArray& name, ExtraRole role);

    int count() const { return static_cast<int>(rows_.size()); }
    const QList<Row>& rows() const { return rows_; }
    /// The text of `field` in every row, in row order.
    QStringList column(const QString& field) const;
    /// The 1-based position of the row, or 0 when no row has that id.
    int position(const QUuid& id) const;

    /// Replaces every row (each gets a new id).
    void reset(const QList<QStringList>& values);
    /// Appends a row with a new id; returns it.
    QUuid append(const QStringList& values);
    /// Removes every row with that id, keeping the order of the others.
    void remove(const QUuid& id);
    /// Sets one field of one row; false when the row or the field is unknown.
    bool setValue(const QUuid& id, const QString& field, const QString& value);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void countChanged();
    /// Any change of the rows or their texts.
    void rowsEdited();

private:
    enum BaseRole { rowIDRole = Qt::UserRole + 1, positionRole, isLastRole, firstFieldRole };
    int firstExtraRole() const { return firstFieldRole + static_cast<int>(fieldNames_.size()); }
    /// Positions, "isLast" and extra roles of every row follow the new order.
    void refreshDerivedRoles();

    QStringList fieldNames_;
    QList<QByteArray> extraRoleNames_;
    QList<ExtraRole> extraRoles_;
    QList<Row> rows_;
};

} // namespace quillmont
