/*
 * Turns stations into ready-made display rows and serves them to a view through Qt's model
 * interface. StationListRow::make resolves the texts once, so data() merely picks a field by role.
 * setRows is where the rows change: it compares the new ids with the old ones and either patches
 * single rows or resets the whole model.
 */
#include "viewmodels/StationListModel.hpp"

#include "viewmodels/StationRecord.hpp"

#include "vendor/ProfinetVendorDirectory.hpp"

#include <algorithm>

namespace quillmont {

StationListRow StationListRow::make(const profinet::ProfinetStation& station,
                                    const std::optional<QString>& ipAddress) {
    const auto vendor = trimmedText(station.vendorName);
    // symbolName takes a view into this string, so it has to be a named local that outlives the
    // call below; a temporary made inside the conditional would leave the view dangling.
    const auto vendorText = vendor ? std::optional<std::string>(vendor->toStdString()) : std::nullopt;
    const auto name = station.stationName();
    return StationListRow{
        QString::fromStdString(station.id),
        name ? QString::fromStdString(*name) : QString(),
        vendor.value_or(QString()),
        trimmedText(station.deviceType).value_or(QString()),
        QString::fromStdString(profinet::ProfinetVendorDirectory::symbolName(
            vendorText ? std::optional<std::string_view>(*vendorText) : std::nullopt)),
        ipAddress.value_or(QString()),
        stationMACAddress(station).value_or(QString())};
}

StationListModel::StationListModel(QObject* parent) : QAbstractListModel(parent) {}

int StationListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is one of its rows, and rows have no children.
    return parent.isValid() ? 0 : count();
}

QVariant StationListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= count()) {
        return {};
    }
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
    case StationIDRole:
        return row.id;
    case Qt::DisplayRole:
    case StationNameRole:
        return row.stationName;
    case VendorNameRole:
        return row.vendorName;
    case DeviceTypeRole:
        return row.deviceType;
    case VendorSymbolRole:
        return row.vendorSymbol;
    case IPAddressRole:
        return row.ipAddress;
    case MACAddressRole:
        return row.macAddress;
    default:
        return {};
    }
}

QHash<int, QByteArray> StationListModel::roleNames() const {
    // These names are what QML delegates bind to. The base class's names are not merged in, so
    // Qt::DisplayRole is answered by data() but has no name here.
    return {{StationIDRole, "stationID"},       {StationNameRole, "stationName"},
            {VendorNameRole, "vendorName"},     {DeviceTypeRole, "deviceType"},
            {VendorSymbolRole, "vendorSymbol"}, {IPAddressRole, "ipAddress"},
            {MACAddressRole, "macAddress"}};
}

void StationListModel::setRows(std::vector<StationListRow> rows) {
    // The size check comes first because std::equal is given no end for rows_ and would read past
    // it if the new list were longer. The same ids in another order do not count as equal and lead
    // to a reset.
    const bool sameKeys = rows.size() == rows_.size() &&
                          std::equal(rows.begin(), rows.end(), rows_.begin(),
                                     [](const auto& a, const auto& b) { return a.id == b.id; });
    if (sameKeys) {
        for (std::size_t index = 0; index < rows.size(); ++index) {
            // Unchanged rows emit nothing, so a refresh that alters one IP address makes the view
            // update one row. The signal names no roles, which tells views that any of them may
            // have changed.
            if (rows[index] != rows_[index]) {
                rows_[index] = std::move(rows[index]);
                const auto modelIndex = this->index(static_cast<int>(index));
                emit dataChanged(modelIndex, modelIndex);
            }
        }
        return;
    }
    // Taken before the move, since count() reads rows_. A reset that swaps stations but keeps
    // their number does not emit countChanged.
    const int previousCount = count();
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
    if (count() != previousCount) {
        emit countChanged();
    }
}

// Linear search; if an id occurs twice, the first row is returned.
int StationListModel::indexOfStation(const QString& stationID) const {
    const auto found = std::find_if(rows_.begin(), rows_.end(),
                                    [&](const auto& row) { return row.id == stationID; });
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

} // namespace quillmont
