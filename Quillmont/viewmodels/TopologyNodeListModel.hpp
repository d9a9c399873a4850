#pragma once

#include "core/topology/TopologyGeometry.hpp"
#include "core/topology/TopologyNodeTrust.hpp"
#include "model/ProfinetDCPDevice.hpp"
#include "station/ProfinetStation.hpp"
#include "topology/ProfinetTopologySnapshot.hpp"

#include <QAbstractListModel>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <vector>

namespace quillmont {

/// One visible node as its card shows it: the node, its station and the two devices its DCP
/// actions address, its trust, and where it lies on the canvas.
struct TopologyNodeRow {
    profinet::ProfinetTopologyNode node;
    std::optional<profinet::ProfinetStation> station;
    std::optional<profinet::ProfinetDCPDevice> representativeDevice;
    std::optional<profinet::ProfinetDCPDevice> configurationDevice;
    TopologyNodeTrust trust = TopologyNodeTrust::unknown;
    /// The card's centre in canvas coordinates.
    TopologyPoint position;

    bool operator==(const TopologyNodeRow&) const = default;
};

/// The node cards of the topology canvas, one row per visible node in drawing order. Every
/// text a card or the inspector shows is made here, so the views only bind.
class TopologyNodeListModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The topology graph's view model owns its node list.")
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        nodeIDRole = Qt::UserRole + 1,
        nameRole,
        canvasXRole,
        canvasYRole,
        isHostRole,
        symbolNameRole,
        symbolLigatureRole,
        symbolColorRole,
        vendorTextRole,
        trustLabelRole,
        trustColorRole,
        ipAddressRole,
        macLinesRole,
        hasNoMACRole,
        moreMACTextRole,
        addressTextRole,
        isSelectedRole,
        hasStationRole,
        menuNoteRole,
        hasRepresentativeDeviceRole,
        hasConfigurationDeviceRole,
    };

    explicit TopologyNodeListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const std::vector<TopologyNodeRow>& rows() const { return rows_; }
    /// The row of a node id, or -1.
    int rowOf(const QString& nodeID) const;
    /// Every role of a row as a map keyed by role name (the inspector's input); empty for -1.
    QVariantMap rowValues(int row) const;

    /// Replaces the rows. The same node ids in the same order only refresh the rows' values, so
    /// the cards stay; otherwise (or with `recreate`) the model is reset and every card is made
    /// anew.
    void setRows(std::vector<TopologyNodeRow> rows, const QString& selectedNodeID, bool recreate);
    /// Moves one node's card.
    void setPosition(int row, TopologyPoint position);
    void setSelectedNodeID(const QString& selectedNodeID);

signals:
    void countChanged();

private:
    std::vector<TopologyNodeRow> rows_;
    QString selectedNodeID_;
};

} // namespace quillmont
