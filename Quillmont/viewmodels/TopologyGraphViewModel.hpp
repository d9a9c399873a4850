#pragma once

#include "core/topology/ProfinetTopologyGraphModel.hpp"
#include "viewmodels/TopologyNodeListModel.hpp"

#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quillmont {

/// What the host does with a node card's actions. Each callback gets the node's station and,
/// where the action addresses a device, the device the card found for it.
struct TopologyGraphActions {
    std::function<void(const profinet::ProfinetStation&)> onShowDetails;
    std::function<void(const profinet::ProfinetDCPDevice&)> onRefresh;
    std::function<void(const profinet::ProfinetDCPDevice&)> onSignal;
    std::function<void(const profinet::ProfinetStation&)> onResolveTarget;
    std::function<void(const profinet::ProfinetDCPDevice&)> onLoadRPCInventory;
    std::function<void(const profinet::ProfinetStation&, const profinet::ProfinetDCPDevice&)>
        onSetIP;
    std::function<void(const profinet::ProfinetStation&, const profinet::ProfinetDCPDevice&)>
        onSetName;
};

/// The topology canvas's state for the views: the visible nodes as cards at their canvas
/// positions, the edges and the grid as line lists, zoom and pan, the filter menus, the hint
/// panel's texts and the inspector of the selected node. Every gesture is a method, so tests
/// drive the canvas without a pointer; the view state is saved per workspace at the end of a
/// gesture, at each zoom step and filter change, after the view commands and when the canvas
/// leaves the screen, never during a drag.
///
/// Coordinates: canvas points span the fixed canvas (its centre in the middle); view points
/// are the canvas view's own, origin top-left. A canvas point c is shown at
/// (c − centre) × scale + view size ÷ 2 + offset.
class TopologyGraphViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString workspaceID READ workspaceID WRITE setWorkspaceID NOTIFY workspaceIDChanged)
    Q_PROPERTY(bool isPerformingAction READ isPerformingAction WRITE setIsPerformingAction NOTIFY
                   isPerformingActionChanged)
    Q_PROPERTY(quillmont::TopologyNodeListModel* nodes READ nodes CONSTANT)

    // The canvas view and its transform.
    Q_PROPERTY(double viewWidth READ viewWidth WRITE setViewWidth NOTIFY viewSizeChanged)
    Q_PROPERTY(double viewHeight READ viewHeight WRITE setViewHeight NOTIFY viewSizeChanged)
    Q_PROPERTY(double canvasWidth READ canvasWidth CONSTANT)
    Q_PROPERTY(double canvasHeight READ canvasHeight CONSTANT)
    Q_PROPERTY(double nodeWidth READ nodeWidth CONSTANT)
    Q_PROPERTY(double nodeHeight READ nodeHeight CONSTANT)
    Q_PROPERTY(double canvasScale READ canvasScale NOTIFY scaleChanged)
    Q_PROPERTY(double offsetX READ offsetX NOTIFY transformChanged)
    Q_PROPERTY(double offsetY READ offsetY NOTIFY transformChanged)
    /// Where the canvas's top-left corner lies in the view (the canvas is drawn scaled by
    /// `canvasScale` from there).
    Q_PROPERTY(double canvasOriginX READ canvasOriginX NOTIFY transformChanged)
    Q_PROPERTY(double canvasOriginY READ canvasOriginY NOTIFY transformChanged)
    /// "100 %".
    Q_PROPERTY(QString zoomText READ zoomText NOTIFY scaleChanged)
    /// The last transform change is to be shown animated ("Ansicht zurücksetzen"); every other
    /// change (gestures, zoom steps, restored views) shows at once.
    Q_PROPERTY(bool animatesTransform READ animatesTransform NOTIFY animatesTransformChanged)
    /// The background grid in view points: a list of two-point lines.
    Q_PROPERTY(QVariant gridLines READ gridLines NOTIFY gridLinesChanged)
    /// The edges in canvas points, probable and confirmed ones (solid green) apart from
    /// unresolved and possible ones (dashed orange); lists of two-point lines.
    Q_PROPERTY(QVariant certainEdgeLines READ certainEdgeLines NOTIFY edgesChanged)
    Q_PROPERTY(QVariant uncertainEdgeLines READ uncertainEdgeLines NOTIFY edgesChanged)
    /// The edge line width in canvas units, so that it shows max(2.5 × scale, 1.25) points.
    Q_PROPERTY(double edgeStrokeWidth READ edgeStrokeWidth NOTIFY scaleChanged)
    /// Dash 7 × scale, gap 5 × scale points, in units of the line width.
    Q_PROPERTY(QList<qreal> edgeDashPattern READ edgeDashPattern NOTIFY scaleChanged)
    /// Minimum pointer movements before a node drag or a background pan starts.
    Q_PROPERTY(double nodeDragMinimumDistance READ nodeDragMinimumDistance CONSTANT)
    Q_PROPERTY(double panMinimumDistance READ panMinimumDistance CONSTANT)

    // Display switch and filter menus (the entries' texts in menu order, the current entry).
    Q_PROPERTY(bool showsAll READ showsAll WRITE setShowsAll NOTIFY filtersChanged)
    /// "Alle (12)": all nodes of the snapshot, not only the shown ones.
    Q_PROPERTY(QString allNodesLabel READ allNodesLabel NOTIFY choicesChanged)
    Q_PROPERTY(QStringList manufacturerEntries READ manufacturerEntries NOTIFY choicesChanged)
    Q_PROPERTY(int manufacturerIndex READ manufacturerIndex NOTIFY filtersChanged)
    Q_PROPERTY(QStringList stationStatusEntries READ stationStatusEntries CONSTANT)
    Q_PROPERTY(int stationStatusIndex READ stationStatusIndex NOTIFY filtersChanged)
    Q_PROPERTY(QStringList evidenceEntries READ evidenceEntries CONSTANT)
    Q_PROPERTY(int evidenceIndex READ evidenceIndex NOTIFY filtersChanged)
    Q_PROPERTY(QStringList vlanEntries READ vlanEntries NOTIFY choicesChanged)
    Q_PROPERTY(int vlanIndex READ vlanIndex NOTIFY filtersChanged)

    // Hint panel.
    /// The three trusts of the legend, each {label, color}.
    Q_PROPERTY(QVariantList legend READ legend CONSTANT)
    /// "5 weitere Netzwerkfunde ausgeblendet"; empty when nothing is hidden or all are shown.
    Q_PROPERTY(QString hiddenFindsText READ hiddenFindsText NOTIFY choicesChanged)

    // Selection and inspector.
    Q_PROPERTY(QString selectedNodeID READ selectedNodeID NOTIFY selectionChanged)
    /// A node is selected and visible.
    Q_PROPERTY(bool hasInspector READ hasInspector NOTIFY selectionChanged)
    /// The selected node's card values (the node list's role names); empty without inspector.
    Q_PROPERTY(QVariantMap inspector READ inspector NOTIFY selectionChanged)

public:
    explicit TopologyGraphViewModel(QObject* parent = nullptr);

    // Inputs.
    void setSnapshot(profinet::ProfinetTopologySnapshot snapshot);
    void setStations(std::vector<profinet::ProfinetStation> stations);
    void setDevices(std::vector<profinet::ProfinetDCPDevice> devices);
    const ProfinetTopologyGraphModel& model() const { return model_; }
    const TopologyGraphViewState& viewState() const { return model_.viewState; }
    QString workspaceID() const;
    void setWorkspaceID(const QString& workspaceID);
    bool isPerformingAction() const { return model_.isPerformingAction(); }
    void setIsPerformingAction(bool value);
    /// Set by the host; the node cards' actions call them.
    TopologyGraphActions actions;

    TopologyNodeListModel* nodes() { return &nodes_; }

    double viewWidth() const { return viewWidth_; }
    double viewHeight() const { return viewHeight_; }
    void setViewWidth(double width);
    void setViewHeight(double height);
    double canvasWidth() const;
    double canvasHeight() const;
    double nodeWidth() const;
    double nodeHeight() const;
    double canvasScale() const { return model_.viewState.canvasScale; }
    double offsetX() const { return model_.viewState.canvasOffset.width; }
    double offsetY() const { return model_.viewState.canvasOffset.height; }
    double canvasOriginX() const;
    double canvasOriginY() const;
    QString zoomText() const;
    bool animatesTransform() const { return animatesTransform_; }
    QVariant gridLines() const;
    QVariant certainEdgeLines() const { return certainEdgeLines_; }
    QVariant uncertainEdgeLines() const { return uncertainEdgeLines_; }
    double edgeStrokeWidth() const;
    QList<qreal> edgeDashPattern() const;
    double nodeDragMinimumDistance() const { return 10; }
    double panMinimumDistance() const { return 2; }

    bool showsAll() const;
    void setShowsAll(bool showsAll);
    QString allNodesLabel() const;
    QStringList manufacturerEntries() const;
    int manufacturerIndex() const;
    QStringList stationStatusEntries() const;
    int stationStatusIndex() const;
    QStringList evidenceEntries() const;
    int evidenceIndex() const;
    QStringList vlanEntries() const;
    int vlanIndex() const;
    QVariantList legend() const;
    QString hiddenFindsText() const;

    QString selectedNodeID() const;
    bool hasInspector() const;
    QVariantMap inspector() const;

    /// Where a canvas point is shown in the view.
    Q_INVOKABLE QPointF viewPoint(double canvasX, double canvasY) const;
    /// Where a node's card centre lies on the canvas (its custom position, else its automatic
    /// one); the canvas centre for a node that is not visible.
    Q_INVOKABLE QPointF nodePosition(const QString& nodeID) const;

    // Life on screen.
    /// The canvas came on screen: the view state starts afresh and the saved view of the
    /// workspace is restored over it.
    Q_INVOKABLE void appear();
    /// The canvas left the screen: the view state is saved.
    Q_INVOKABLE void disappear();
    bool isShown() const { return shown_; }

    // Gestures. The pointer methods apply the minimum distances and tell a click from a drag;
    // the others are the gestures themselves, once recognised.
    Q_INVOKABLE void panCanvas(double translationX, double translationY);
    Q_INVOKABLE void endPan();
    Q_INVOKABLE void dragNode(const QString& nodeID, double translationX, double translationY);
    Q_INVOKABLE void endNodeDrag(const QString& nodeID);
    /// One scroll-wheel event: a positive deltaY zooms in around `location` (view points).
    Q_INVOKABLE void zoomByScroll(double deltaY, double locationX, double locationY);
    /// A wheel event as Qt reports it: the pixel delta where the device gives one (touchpads),
    /// else the angle delta, one notch (120) being the largest zoom step.
    Q_INVOKABLE void zoomByWheel(double angleDeltaY, double pixelDeltaY, double locationX,
                                 double locationY);
    Q_INVOKABLE void backgroundPointerMoved(double translationX, double translationY);
    Q_INVOKABLE void backgroundPointerReleased();
    Q_INVOKABLE void nodePointerMoved(const QString& nodeID, double translationX,
                                      double translationY);
    /// Ends a node drag, or selects the node when the pointer did not move far enough.
    Q_INVOKABLE void nodePointerReleased(const QString& nodeID);

    // Selection.
    Q_INVOKABLE void selectNode(const QString& nodeID);
    Q_INVOKABLE void dismissSelection();

    // View commands and filters.
    Q_INVOKABLE void arrangeAutomatically();
    Q_INVOKABLE void resetView();
    Q_INVOKABLE void deleteSavedView();
    Q_INVOKABLE void resetFilters();
    Q_INVOKABLE void chooseManufacturer(int index);
    Q_INVOKABLE void chooseStationStatus(int index);
    Q_INVOKABLE void chooseEvidence(int index);
    Q_INVOKABLE void chooseVLAN(int index);

    /// A node card's action: "showDetails", "refresh", "signal", "loadRPCInventory",
    /// "resolveTarget", "setIP" or "setName". Ignored while an action runs, for a node without
    /// station, and for an action the card does not offer.
    Q_INVOKABLE void triggerNodeAction(const QString& nodeID, const QString& action);
    /// The inspector's "Vollständige Details".
    Q_INVOKABLE void showSelectedDetails();

    /// Stores the view state under the workspace.
    void saveWorkspaceSettings();
    /// Restores the workspace's saved view; without one nothing changes.
    void loadWorkspaceSettings();

signals:
    void workspaceIDChanged();
    void isPerformingActionChanged();
    void viewSizeChanged();
    /// The offset or the scale changed.
    void transformChanged();
    /// The scale changed (the zoom text and the edges' line style follow it).
    void scaleChanged();
    void gridLinesChanged();
    void edgesChanged();
    void filtersChanged();
    void choicesChanged();
    void selectionChanged();
    void animatesTransformChanged();
    /// The view state was written to the store.
    void viewStateSaved();
    /// A node card's action went to the host: the action's name, the station's id and the MAC
    /// of the device it addresses (empty for station actions).
    void nodeActionTriggered(const QString& action, const QString& stationID,
                             const QString& deviceMAC);

private:
    /// Recomputes the visible nodes, their layout and the edges; `recreate` makes every card
    /// anew.
    void rebuild(bool recreate = false);
    void rebuildEdges();
    void setTransform(double scale, TopologySize offset, bool animated = false);
    /// Runs `change` on the view state, then the filter-change rule once per filter that
    /// changed: the selection is cleared and the view state saved.
    template <class Change> void changeFilters(Change change);
    void setSelectedNodeID(std::optional<std::string> nodeID);

    ProfinetTopologyGraphModel model_;
    TopologyNodeListModel nodes_;
    TopologyLayout layout_;
    std::unordered_set<std::string> connectedNodeIDs_;
    std::vector<profinet::ProfinetTopologyEdge> visibleEdges_;
    QVariant certainEdgeLines_;
    QVariant uncertainEdgeLines_;
    double viewWidth_ = 0;
    double viewHeight_ = 0;
    bool shown_ = false;
    bool animatesTransform_ = false;
};

} // namespace quillmont
