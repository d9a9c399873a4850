/*
 * Turns topology rows into the strings, colours and flags that the node cards bind to. The free
 * functions derive a display value from a row when it is asked for, so no formatted text is
 * stored; data() picks the function for a role, and rowValues() gathers a whole row through
 * roleNames() and data(). The selection is kept as a node id, not a row number, so it survives a
 * change in row order. setRows() chooses between refreshing values and resetting the model, while
 * setPosition() and setSelectedNodeID() announce just the roles they touch.
 */
#include "viewmodels/TopologyNodeListModel.hpp"

#include "vendor/ProfinetVendorDirectory.hpp"

#include <QString>

namespace quillmont {
namespace {

/// A card shows at most this many MAC addresses; the rest are counted.
constexpr std::size_t shownMACAddressCount = 2;

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

QString colorName(SemanticColor color) {
    const auto name = toString(color);
    return QString::fromLatin1(name.data(), qsizetype(name.size()));
}

// Callers dereference station->vendorName once this returns true, so both optionals are tested,
// the station first.
bool hasVendorName(const TopologyNodeRow& row) {
    return row.station && row.station->vendorName;
}

// Being the host wins over the vendor: a host is blue even when its station has a vendor name.
QString symbolColor(const TopologyNodeRow& row) {
    if (row.node.isHost) {
        return colorName(SemanticColor::blue);
    }
    return colorName(hasVendorName(row) ? SemanticColor::accent : SemanticColor::secondary);
}

QString vendorText(const TopologyNodeRow& row) {
    if (row.node.isHost) {
        return {};
    }
    return hasVendorName(row) ? text(*row.station->vendorName)
                              : QStringLiteral("Hersteller unbekannt");
}

// Hosts get no ligature because symbolNameRole supplies their symbol; for other nodes that role is
// empty and this one is used.
QString symbolLigature(const TopologyNodeRow& row) {
    if (row.node.isHost) {
        return {};
    }
    // Stays empty without a vendor name, and the directory is then still asked. When set, it views
    // the row's own string, which outlives the lookup.
    std::optional<std::string_view> vendor;
    if (hasVendorName(row)) {
        vendor = *row.station->vendorName;
    }
    return text(profinet::ProfinetVendorDirectory::symbolName(vendor));
}

QStringList macLines(const TopologyNodeRow& row) {
    const auto& addresses = row.node.macAddresses;
    // The list is never empty: a node without addresses gets one placeholder line, so hasNoMACRole
    // is what tells the two cases apart.
    if (addresses.empty()) {
        return {QStringLiteral("MAC: —")};
    }
    QStringList lines;
    for (std::size_t index = 0; index < addresses.size() && index < shownMACAddressCount;
         ++index) {
        lines.append(QStringLiteral("MAC: ") + text(addresses[index]));
    }
    return lines;
}

// With five addresses macLines() shows two and this gives "+ 3 weitere MAC-Adresse(n)". The early
// return also keeps the unsigned subtraction from wrapping for nodes with fewer than two.
QString moreMACText(const TopologyNodeRow& row) {
    const auto count = row.node.macAddresses.size();
    if (count <= shownMACAddressCount) {
        return {};
    }
    return QStringLiteral("+ %1 weitere MAC-Adresse(n)").arg(qlonglong(count - shownMACAddressCount));
}

// One line in order of preference: the IP address, then the first MAC address, then a fixed
// sentence.
QString addressText(const TopologyNodeRow& row) {
    if (row.node.ipAddress) {
        return text(*row.node.ipAddress);
    }
    if (!row.node.macAddresses.empty()) {
        return text(row.node.macAddresses.front());
    }
    return QStringLiteral("Keine IP- oder MAC-Adresse erfasst");
}

// Stands in for the station actions, so it is empty as soon as a station exists, even for the
// host.
QString menuNote(const TopologyNodeRow& row) {
    if (row.station) {
        return {};
    }
    return row.node.isHost ? QStringLiteral("Lokaler Netzwerkadapter")
                           : QStringLiteral("Keine DCP-Aktion für diesen Peer verfügbar");
}

} // namespace

TopologyNodeListModel::TopologyNodeListModel(QObject* parent) : QAbstractListModel(parent) {}

int TopologyNodeListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is itself a row and has no children.
    return parent.isValid() ? 0 : int(rows_.size());
}

// Out-of-range indexes and unknown roles yield an invalid QVariant. That includes Qt::DisplayRole,
// since the model's own roles start above Qt::UserRole.
QVariant TopologyNodeListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || index.row() >= int(rows_.size())) {
        return {};
    }
    const auto& row = rows_[std::size_t(index.row())];
    switch (role) {
    case nodeIDRole:
        return text(row.node.id);
    case nameRole:
        return text(row.node.name);
    case canvasXRole:
        return row.position.x;
    case canvasYRole:
        return row.position.y;
    case isHostRole:
        return row.node.isHost;
    case symbolNameRole:
        return row.node.isHost ? QStringLiteral("laptopcomputer") : QString();
    case symbolLigatureRole:
        return symbolLigature(row);
    case symbolColorRole:
        return symbolColor(row);
    case vendorTextRole:
        return vendorText(row);
    case trustLabelRole: {
        const auto trustLabel = label(row.trust);
        // Decoded as UTF-8, unlike the Latin-1 colour names, so a label may contain umlauts.
        return QString::fromUtf8(trustLabel.data(), qsizetype(trustLabel.size()));
    }
    case trustColorRole:
        return colorName(color(row.trust));
    case ipAddressRole:
        return row.node.ipAddress ? text(*row.node.ipAddress) : QString();
    case macLinesRole:
        return macLines(row);
    case hasNoMACRole:
        return row.node.macAddresses.empty();
    case moreMACTextRole:
        return moreMACText(row);
    case addressTextRole:
        return addressText(row);
    case isSelectedRole:
        // An empty selection id means that nothing is selected; without the first test a node with
        // an empty id would show as selected.
        return !selectedNodeID_.isEmpty() && text(row.node.id) == selectedNodeID_;
    case hasStationRole:
        return row.station.has_value();
    case menuNoteRole:
        return menuNote(row);
    case hasRepresentativeDeviceRole:
        return row.representativeDevice.has_value();
    case hasConfigurationDeviceRole:
        return row.configurationDevice.has_value();
    default:
        return {};
    }
}

QHash<int, QByteArray> TopologyNodeListModel::roleNames() const {
    return {
        {nodeIDRole, "nodeID"},
        {nameRole, "name"},
        {canvasXRole, "canvasX"},
        {canvasYRole, "canvasY"},
        {isHostRole, "isHost"},
        {symbolNameRole, "symbolName"},
        {symbolLigatureRole, "symbolLigature"},
        {symbolColorRole, "symbolColor"},
        {vendorTextRole, "vendorText"},
        {trustLabelRole, "trustLabel"},
        {trustColorRole, "trustColor"},
        {ipAddressRole, "ipAddress"},
        {macLinesRole, "macLines"},
        {hasNoMACRole, "hasNoMAC"},
        {moreMACTextRole, "moreMACText"},
        {addressTextRole, "addressText"},
        {isSelectedRole, "isSelected"},
        {hasStationRole, "hasStation"},
        {menuNoteRole, "menuNote"},
        {hasRepresentativeDeviceRole, "hasRepresentativeDevice"},
        {hasConfigurationDeviceRole, "hasConfigurationDevice"},
    };
}

// Linear search where the first match wins. The id is converted once up front rather than for each
// row.
int TopologyNodeListModel::rowOf(const QString& nodeID) const {
    const auto id = nodeID.toStdString();
    for (std::size_t index = 0; index < rows_.size(); ++index) {
        if (rows_[index].node.id == id) {
            return int(index);
        }
    }
    return -1;
}

QVariantMap TopologyNodeListModel::rowValues(int row) const {
    QVariantMap values;
    if (row < 0 || row >= int(rows_.size())) {
        return values;
    }
    const auto modelIndex = index(row);
    const auto names = roleNames();
    // A new role reaches this map through its entry in roleNames(); one handled in data() alone
    // would be missing here.
    for (auto entry = names.cbegin(); entry != names.cend(); ++entry) {
        values.insert(QString::fromLatin1(entry.value()), data(modelIndex, entry.key()));
    }
    return values;
}

void TopologyNodeListModel::setRows(std::vector<TopologyNodeRow> rows,
                                    const QString& selectedNodeID, bool recreate) {
    // Ids A, B against A, B refresh in place, whereas B, A resets the model. The sizes are
    // compared first because std::equal reads rows_ as far as the new rows reach and would run
    // past its end if it were shorter.
    const bool sameNodes =
        !recreate && rows.size() == rows_.size() &&
        std::equal(rows.begin(), rows.end(), rows_.begin(), [](const auto& left, const auto& right) {
            return left.node.id == right.node.id;
        });
    if (sameNodes) {
        const bool selectionChanged = selectedNodeID != selectedNodeID_;
        selectedNodeID_ = selectedNodeID;
        // Compares whole rows, positions included, so a call that changes nothing emits nothing.
        if (rows == rows_ && !selectionChanged) {
            return;
        }
        rows_ = std::move(rows);
        // No roles are named, which tells the views to reread all of them. An empty list has no
        // first or last index to report.
        if (!rows_.empty()) {
            emit dataChanged(index(0), index(int(rows_.size()) - 1));
        }
        return;
    }
    // Taken before the move replaces the rows. The signal follows endResetModel(), so a listener
    // already reads the new count; the refresh branch needs none because its sizes are equal.
    const auto previousCount = rows_.size();
    beginResetModel();
    rows_ = std::move(rows);
    selectedNodeID_ = selectedNodeID;
    endResetModel();
    if (previousCount != rows_.size()) {
        emit countChanged();
    }
}

void TopologyNodeListModel::setPosition(int row, TopologyPoint position) {
    if (row < 0 || row >= int(rows_.size()) || rows_[std::size_t(row)].position == position) {
        return;
    }
    rows_[std::size_t(row)].position = position;
    emit dataChanged(index(row), index(row), {canvasXRole, canvasYRole});
}

void TopologyNodeListModel::setSelectedNodeID(const QString& selectedNodeID) {
    if (selectedNodeID == selectedNodeID_) {
        return;
    }
    // The old row has to be found before the id is overwritten. Both rows are announced only
    // afterwards, so data() already answers with the new selection for each.
    const int previous = rowOf(selectedNodeID_);
    selectedNodeID_ = selectedNodeID;
    const int current = rowOf(selectedNodeID_);
    for (const int row : {previous, current}) {
        // -1 means no selection or a node that has no row.
        if (row >= 0) {
            emit dataChanged(index(row), index(row), {isSelectedRole});
        }
    }
}

} // namespace quillmont
