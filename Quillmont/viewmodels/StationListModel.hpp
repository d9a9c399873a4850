#pragma once

#include "station/ProfinetStation.hpp"

#include <QAbstractListModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace quillmont {

/// What one row of the station list shows, computed once when the rows are replaced.
struct StationListRow {
    QString id;
    /// The station name, empty when it has none.
    QString stationName;
    /// Trimmed; empty for no vendor (then no vendor line and a secondary-coloured icon).
    QString vendorName;
    /// Trimmed; empty for none.
    QString deviceType;
    /// Material Icons ligature of the vendor.
    QString vendorSymbol;
    /// Empty for none ("—").
    QString ipAddress;
    /// Empty for none ("—").
    QString macAddress;

    static StationListRow make(const profinet::ProfinetStation& station,
                               const std::optional<QString>& ipAddress);
    bool operator==(const StationListRow&) const = default;
};

/// The rows of the station list, in the order given: the list does not sort. Replacing the
/// rows with the same ids in the same order updates them in place, so the view keeps its
/// scroll position while discovery refreshes the stations.
class StationListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The main window's state owns the station list.")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        StationIDRole = Qt::UserRole + 1,
        StationNameRole,
        VendorNameRole,
        DeviceTypeRole,
        VendorSymbolRole,
        IPAddressRole,
        MACAddressRole,
    };

    explicit StationListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(rows_.size()); }
    const std::vector<StationListRow>& rows() const { return rows_; }
    void setRows(std::vector<StationListRow> rows);

    /// The row of the station id, or -1.
    Q_INVOKABLE int indexOfStation(const QString& stationID) const;

signals:
    void countChanged();

private:
    std::vector<StationListRow> rows_;
};

} // namespace quillmont
