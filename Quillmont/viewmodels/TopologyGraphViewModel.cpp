/*
 * Turns the topology graph model into what a pannable, zoomable canvas draws, and turns pointer
 * gestures, menu choices and card actions back into changes of that model's view state. Inputs and
 * filter changes run through rebuild(), which asks the model for the visible graph, lays it out,
 * fills the node list and then derives the edge lines from the rows of that list. Pan and zoom
 * leave nodes and edges alone: they go through setTransform(), which changes scale and offset and
 * emits the matching signals. The view state is shared by all these paths, and saving and loading
 * copy it to and from a store keyed by the workspace id. appear() has to run before a changed
 * workspace id loads its saved view.
 */
#include "viewmodels/TopologyGraphViewModel.hpp"

#include "state/TopologyWorkspaceSettingsStore.hpp"

#include <QList>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace quillmont {

namespace Constants = TopologyGraphConstants;

namespace {

/// The background grid's spacing in canvas units.
constexpr double gridSpacing = 80;
/// Below this many view points the grid would turn into a grey wash.
constexpr double minimumGridStep = 20;
/// A mouse reports one wheel notch as an angle delta of 120 (eighths of a degree); it counts as
/// 24 points of scrolling, the delta beyond which one event zooms no further, so a notch is one
/// full zoom step.
constexpr double angleDeltaPerScrollPoint = 5;
// Deltas are cut off here in both directions, so a fast wheel or touchpad fling cannot jump
// through the whole zoom range in one event.
constexpr double largestScrollDelta = 24;
// Exponent per scroll point. A delta of 10 scales by exp(0.08), about 1.083, and the largest one
// by exp(0.192), about 1.21; because the rate is an exponent, equal steps in and out cancel each
// other.
constexpr double scrollZoomRate = 0.008;

// Menu texts in the order of `stationStatusValues`: the menu index picks the value by position, so
// an entry added or moved here must be added or moved there too.
const QStringList stationStatusTexts{"Alle Status", "DCP bestätigt", "Ungeklärt"};
// Runs parallel to `evidenceValues` and must keep the same order and length.
const QStringList evidenceTexts{"Alle Nachweise", "Nur LLDP", "Nur RPC",
                                "Nur unsichere Verbindungen"};
// Position equals menu index, in both directions: chooseStationStatus() reads by index and
// stationStatusIndex() searches for the value.
constexpr std::array stationStatusValues{TopologyStationStatusFilter::all,
                                         TopologyStationStatusFilter::verified,
                                         TopologyStationStatusFilter::unresolved};
// Position equals menu index, as with the station status values.
constexpr std::array evidenceValues{TopologyEvidenceFilter::all, TopologyEvidenceFilter::lldp,
                                    TopologyEvidenceFilter::rpc, TopologyEvidenceFilter::uncertain};

// Linear search that gives -1 for a missing value. Callers whose menus have fixed leading entries
// must test for -1 before they add their offset, otherwise a missing value would land on one of
// those entries.
template <class Values, class Value> int indexOf(const Values& values, Value value) {
    const auto found = std::find(values.begin(), values.end(), value);
    return found == values.end() ? -1 : int(found - values.begin());
}

QString text(std::string_view value) {
    // The length is passed along because a string_view need not end in a null character.
    return QString::fromUtf8(value.data(), qsizetype(value.size()));
}

// Relies on the declaration order of the confidence enum: `probable` and whatever is declared
// after it count as certain.
bool isCertain(profinet::ProfinetIdentityConfidence confidence) {
    return confidence >= profinet::ProfinetIdentityConfidence::probable;
}

/// The scale factor of one scroll event: at most exp(±0.192), whatever the delta.
double scrollZoomFactor(double deltaY) {
    // NaN needs its own test because each comparison with it is false. It would otherwise pass
    // through std::min and exp and end up as the canvas scale; here it counts as the largest step
    // outwards, about 0.825.
    if (std::isnan(deltaY) || deltaY < -largestScrollDelta) {
        return std::exp(-largestScrollDelta * scrollZoomRate);
    }
    return std::exp(std::min(deltaY, largestScrollDelta) * scrollZoomRate);
}

/// Drag points stay where a whole card fits on the canvas.
TopologyPoint clampedToCanvas(TopologyPoint point) {
    // Node positions are card centres, so half a card is the margin to keep on each side.
    const double halfWidth = Constants::nodeSize.width / 2;
    const double halfHeight = Constants::nodeSize.height / 2;
    return {std::min(std::max(point.x, halfWidth), Constants::canvasSize.width - halfWidth),
            std::min(std::max(point.y, halfHeight), Constants::canvasSize.height - halfHeight)};
}

/// The filters the saved view holds, for telling which of them a change touched.
struct FilterValues {
    TopologyVisibility visibility;
    std::optional<std::string> manufacturer;
    TopologyStationStatusFilter stationStatus;
    TopologyEvidenceFilter evidence;
    std::optional<uint16_t> vlan;

    // Copies the values, since the change that follows is made to the very state passed in and a
    // reference would compare the state with itself.
    explicit FilterValues(const TopologyGraphViewState& state)
        : visibility(state.visibility), manufacturer(state.manufacturerFilter),
          stationStatus(state.stationStatusFilter), evidence(state.evidenceFilter),
          vlan(state.vlanFilter) {}

    // Counts the filters that differ, from 0 to 5. A filter added to the struct must be added here
    // as well, or changing it alone would count as no change and neither rebuild nor save.
    int differencesTo(const FilterValues& other) const {
        return int(visibility != other.visibility) + int(manufacturer != other.manufacturer) +
               int(stationStatus != other.stationStatus) + int(evidence != other.evidence) +
               int(vlan != other.vlan);
    }
};

} // namespace

TopologyGraphViewModel::TopologyGraphViewModel(QObject* parent)
    : QObject(parent), nodes_(this) {
    // Typed empty lists, so that a view reading the edges before the first rebuild gets a list and
    // not an invalid variant.
    certainEdgeLines_ = QVariant::fromValue(QList<QPolygonF>());
    uncertainEdgeLines_ = QVariant::fromValue(QList<QPolygonF>());
}

// ---- Inputs

void TopologyGraphViewModel::setSnapshot(profinet::ProfinetTopologySnapshot snapshot) {
    // An equal snapshot ends here, which spares the layout and the signals when the same data is
    // delivered again.
    if (snapshot == model_.snapshot()) {
        return;
    }
    model_.setSnapshot(std::move(snapshot));
    // Must come before the signal: hiddenFindsText() is read on choicesChanged and uses the
    // connected ids that rebuild() stores.
    rebuild();
    emit choicesChanged();
}

void TopologyGraphViewModel::setStations(std::vector<profinet::ProfinetStation> stations) {
    if (stations == model_.stations()) {
        return;
    }
    model_.setStations(std::move(stations));
    rebuild();
    emit choicesChanged();
}

void TopologyGraphViewModel::setDevices(std::vector<profinet::ProfinetDCPDevice> devices) {
    if (devices == model_.devices()) {
        return;
    }
    model_.setDevices(std::move(devices));
    rebuild();
}

QString TopologyGraphViewModel::workspaceID() const {
    return QString::fromStdString(model_.workspaceID());
}

// Before the canvas is on screen this merely records the id; appear() does the loading later.
// While it is shown, the saved view of the new workspace replaces the present one at once.
void TopologyGraphViewModel::setWorkspaceID(const QString& workspaceID) {
    const auto id = workspaceID.toStdString();
    if (id == model_.workspaceID()) {
        return;
    }
    model_.setWorkspaceID(id);
    emit workspaceIDChanged();
    // Without a saved view of the new workspace the present picture stays, and the next save
    // stores it under the new id.
    if (shown_) {
        loadWorkspaceSettings();
    }
}

void TopologyGraphViewModel::setIsPerformingAction(bool value) {
    if (value == model_.isPerformingAction()) {
        return;
    }
    model_.setIsPerformingAction(value);
    emit isPerformingActionChanged();
}

// ---- View and transform

void TopologyGraphViewModel::setViewWidth(double width) {
    if (width == viewWidth_) {
        return;
    }
    viewWidth_ = width;
    emit viewSizeChanged();
    // The view's centre is part of each canvas-to-view conversion, so a new size moves the canvas
    // origin although scale and offset stay the same.
    emit transformChanged();
    emit gridLinesChanged();
}

void TopologyGraphViewModel::setViewHeight(double height) {
    if (height == viewHeight_) {
        return;
    }
    viewHeight_ = height;
    emit viewSizeChanged();
    emit transformChanged();
    emit gridLinesChanged();
}

double TopologyGraphViewModel::canvasWidth() const { return Constants::canvasSize.width; }
double TopologyGraphViewModel::canvasHeight() const { return Constants::canvasSize.height; }
double TopologyGraphViewModel::nodeWidth() const { return Constants::nodeSize.width; }
double TopologyGraphViewModel::nodeHeight() const { return Constants::nodeSize.height; }

// The canvas point (0, 0) in view points. It moves with zoom, pan and view size, all of which emit
// transformChanged.
double TopologyGraphViewModel::canvasOriginX() const {
    return viewPoint(0, 0).x();
}

double TopologyGraphViewModel::canvasOriginY() const {
    return viewPoint(0, 0).y();
}

QString TopologyGraphViewModel::zoomText() const {
    // std::llround rounds halves away from zero.
    return QStringLiteral("%1 %").arg(qlonglong(std::llround(canvasScale() * 100)));
}

// Computes the lines afresh on each read from view size, scale and offset. One line in each
// direction is aligned with the canvas centre, which is shown at half the view size plus the
// offset, and the rest follow at equal steps.
QVariant TopologyGraphViewModel::gridLines() const {
    QList<QPolygonF> lines;
    const double width = viewWidth_;
    const double height = viewHeight_;
    // Covers the time before the view has been given a size.
    if (width <= 0 || height <= 0) {
        return QVariant::fromValue(lines);
    }
    // At scale 1 the step is 80 points. A scale of 0.2 would give 16, so the step stays at 20 and
    // no longer matches 80 canvas units.
    const double step = std::max(canvasScale() * gridSpacing, minimumGridStep);
    // fmod keeps the dividend's sign: a negative start lies outside the view, which is harmless.
    const double x0 = std::fmod(width / 2 + offsetX(), step);
    // With a height of 1000, an offset of 30 and a step of 80 this is fmod(530, 80) = 50, so the
    // lines lie at 50, 130 and so on up to 930.
    const double y0 = std::fmod(height / 2 + offsetY(), step);
    // Positions by multiplication, so that rounding does not add up along the lines.
    for (int index = 0;; ++index) {
        const double x = x0 + index * step;
        if (x > width) {
            break;
        }
        lines.append(QPolygonF({QPointF(x, 0), QPointF(x, height)}));
    }
    for (int index = 0;; ++index) {
        const double y = y0 + index * step;
        if (y > height) {
            break;
        }
        lines.append(QPolygonF({QPointF(0, y), QPointF(width, y)}));
    }
    return QVariant::fromValue(lines);
}

double TopologyGraphViewModel::edgeStrokeWidth() const {
    // The edges lie on the scaled canvas: a width of w canvas units shows as w × scale points.
    return std::max(2.5 * canvasScale(), 1.25) / canvasScale();
}

// The pattern is divided by the shown line width because Qt measures dashes in pen widths. At
// scale 1 this gives 7 / 2.5 = 2.8 and 5 / 2.5 = 2. The width must be computed as in
// edgeStrokeWidth(), or the dashes get the wrong length.
QList<qreal> TopologyGraphViewModel::edgeDashPattern() const {
    const double lineWidth = std::max(2.5 * canvasScale(), 1.25);
    return {7 * canvasScale() / lineWidth, 5 * canvasScale() / lineWidth};
}

// Measures from the canvas centre, so with a zero offset the centre of the canvas shows in the
// centre of the view at any scale. zoomByScroll() solves this same formula for the offset, so the
// two must change together.
QPointF TopologyGraphViewModel::viewPoint(double canvasX, double canvasY) const {
    return {(canvasX - Constants::canvasCenter.x) * canvasScale() + viewWidth_ / 2 + offsetX(),
            (canvasY - Constants::canvasCenter.y) * canvasScale() + viewHeight_ / 2 + offsetY()};
}

QPointF TopologyGraphViewModel::nodePosition(const QString& nodeID) const {
    const auto position = model_.position(nodeID.toStdString(), layout_);
    return {position.x, position.y};
}

// The one place where scale and offset change together with their signals, apart from appear(),
// which replaces the whole state. The animation flag is updated even if the transform turns out to
// be unchanged.
void TopologyGraphViewModel::setTransform(double scale, TopologySize offset, bool animated) {
    // Said before the values change, so that the view knows how to show them.
    if (animated != animatesTransform_) {
        animatesTransform_ = animated;
        emit animatesTransformChanged();
    }
    auto& state = model_.viewState;
    if (scale == state.canvasScale && offset == state.canvasOffset) {
        return;
    }
    // Has to be noted before the scale is overwritten. A pure pan then emits no scaleChanged, so
    // zoom text and edge style are not computed again for each pointer move.
    const bool scaled = scale != state.canvasScale;
    state.canvasScale = scale;
    state.canvasOffset = offset;
    emit transformChanged();
    if (scaled) {
        emit scaleChanged();
    }
    emit gridLinesChanged();
}

// ---- Filters and choices

bool TopologyGraphViewModel::showsAll() const {
    return model_.viewState.visibility == TopologyVisibility::all;
}

// The display switch counts as a filter: changing it also clears the selection and saves the view.
void TopologyGraphViewModel::setShowsAll(bool showsAll) {
    changeFilters([&](TopologyGraphViewState& state) {
        state.visibility = showsAll ? TopologyVisibility::all : TopologyVisibility::connected;
    });
}

QString TopologyGraphViewModel::allNodesLabel() const {
    return QStringLiteral("Alle (%1)").arg(qlonglong(model_.snapshot().nodes.size()));
}

QStringList TopologyGraphViewModel::manufacturerEntries() const {
    QStringList entries{QStringLiteral("Alle Hersteller")};
    for (const auto& name : model_.manufacturers()) {
        entries.append(QString::fromStdString(name));
    }
    return entries;
}

// Entry 0 means no filter, so the names start at 1. A filter can name a manufacturer that the
// current data lacks, for example after a restored view; it stays in force and the index is -1.
int TopologyGraphViewModel::manufacturerIndex() const {
    const auto& filter = model_.viewState.manufacturerFilter;
    if (!filter) {
        return 0;
    }
    const auto names = model_.manufacturers();
    const int index = indexOf(names, *filter);
    return index < 0 ? -1 : index + 1;
}

QStringList TopologyGraphViewModel::stationStatusEntries() const { return stationStatusTexts; }

int TopologyGraphViewModel::stationStatusIndex() const {
    return indexOf(stationStatusValues, model_.viewState.stationStatusFilter);
}

QStringList TopologyGraphViewModel::evidenceEntries() const { return evidenceTexts; }

int TopologyGraphViewModel::evidenceIndex() const {
    return indexOf(evidenceValues, model_.viewState.evidenceFilter);
}

QStringList TopologyGraphViewModel::vlanEntries() const {
    QStringList entries{QStringLiteral("Alle VLANs"), QStringLiteral("Ohne VLAN")};
    for (const auto vlanID : model_.vlanIDs()) {
        entries.append(QStringLiteral("VLAN %1").arg(uint(vlanID)));
    }
    return entries;
}

// Two fixed entries come first, so the VLAN ids start at 2. "Ohne VLAN" is stored as a special
// value in the same field and must be tested before the search; an id that the data lacks gives
// -1.
int TopologyGraphViewModel::vlanIndex() const {
    const auto& filter = model_.viewState.vlanFilter;
    if (!filter) {
        return 0;
    }
    if (*filter == topologyEdgesWithoutVLAN) {
        return 1;
    }
    const auto vlanIDs = model_.vlanIDs();
    const int index = indexOf(vlanIDs, *filter);
    return index < 0 ? -1 : index + 2;
}

QVariantList TopologyGraphViewModel::legend() const {
    QVariantList items;
    for (const auto trust : {TopologyNodeTrust::dcpVerified, TopologyNodeTrust::lldpConnected,
                             TopologyNodeTrust::discovered}) {
        items.append(QVariantMap{{"label", text(label(trust))},
                                 {"color", text(toString(color(trust)))}});
    }
    return items;
}

QString TopologyGraphViewModel::hiddenFindsText() const {
    const auto nodeCount = model_.snapshot().nodes.size();
    // The size test also keeps the unsigned subtraction below from wrapping round. With 12 nodes
    // of which 7 are connected the text names 5.
    if (showsAll() || connectedNodeIDs_.size() >= nodeCount) {
        return {};
    }
    return QStringLiteral("%1 weitere Netzwerkfunde ausgeblendet")
        .arg(qlonglong(nodeCount - connectedNodeIDs_.size()));
}

// The path for filter changes. It compares the filters before and after `change`, so setting a
// filter to its present value does nothing. The rebuild comes before the signals, so that
// listeners read the new graph. `change` may touch several filters at once; viewStateSaved is then
// emitted once for each of them.
template <class Change> void TopologyGraphViewModel::changeFilters(Change change) {
    const FilterValues before(model_.viewState);
    change(model_.viewState);
    const int changed = FilterValues(model_.viewState).differencesTo(before);
    if (changed == 0) {
        return;
    }
    rebuild();
    emit filtersChanged();
    emit choicesChanged();
    // One handling per changed filter, as each filter is watched on its own.
    for (int handled = 0; handled < changed; ++handled) {
        setSelectedNodeID(std::nullopt);
        saveWorkspaceSettings();
    }
}

void TopologyGraphViewModel::chooseManufacturer(int index) {
    const auto names = model_.manufacturers();
    // An index equal to the number of names is valid, because entry 0 is the one without a filter:
    // three names allow 0 to 3.
    if (index < 0 || index > int(names.size())) {
        return;
    }
    changeFilters([&](TopologyGraphViewState& state) {
        state.manufacturerFilter =
            index == 0 ? std::nullopt : std::optional(names[std::size_t(index - 1)]);
    });
}

void TopologyGraphViewModel::chooseStationStatus(int index) {
    // A menu without a current entry reports -1, which is ignored here.
    if (index < 0 || index >= int(stationStatusValues.size())) {
        return;
    }
    changeFilters([&](TopologyGraphViewState& state) {
        state.stationStatusFilter = stationStatusValues[std::size_t(index)];
    });
}

void TopologyGraphViewModel::chooseEvidence(int index) {
    if (index < 0 || index >= int(evidenceValues.size())) {
        return;
    }
    changeFilters([&](TopologyGraphViewState& state) {
        state.evidenceFilter = evidenceValues[std::size_t(index)];
    });
}

void TopologyGraphViewModel::chooseVLAN(int index) {
    const auto vlanIDs = model_.vlanIDs();
    // Counts the two fixed entries: with three VLAN ids the valid indexes are 0 to 4, and index 2
    // is the first id.
    if (index < 0 || index >= int(vlanIDs.size()) + 2) {
        return;
    }
    changeFilters([&](TopologyGraphViewState& state) {
        if (index == 0) {
            state.vlanFilter = std::nullopt;
        } else if (index == 1) {
            state.vlanFilter = topologyEdgesWithoutVLAN;
        } else {
            state.vlanFilter = vlanIDs[std::size_t(index - 2)];
        }
    });
}

// Leaves the display switch as it is, unlike deleteSavedView(), which also sets it back to
// connected nodes.
void TopologyGraphViewModel::resetFilters() {
    changeFilters([](TopologyGraphViewState& state) {
        state.manufacturerFilter = std::nullopt;
        state.stationStatusFilter = TopologyStationStatusFilter::all;
        state.evidenceFilter = TopologyEvidenceFilter::all;
        state.vlanFilter = std::nullopt;
    });
}

// ---- View commands

void TopologyGraphViewModel::arrangeAutomatically() {
    auto& state = model_.viewState;
    // Without custom positions the model falls back to the automatic layout. The drag origins go
    // too, since they hold places from the old arrangement.
    state.customPositions.clear();
    state.dragOrigins.clear();
    ++state.layoutRevision;
    rebuild(true);
    saveWorkspaceSettings();
}

void TopologyGraphViewModel::resetView() {
    // Forgets a pan in progress. Its next move then starts from the reset offset instead of
    // pulling the canvas back to where the pan began.
    model_.viewState.canvasDragOrigin.reset();
    setTransform(1.0, {}, true);
    saveWorkspaceSettings();
}

void TopologyGraphViewModel::deleteSavedView() {
    TopologyWorkspaceSettingsStore::remove(model_.workspaceID());
    auto& state = model_.viewState;
    state.customPositions.clear();
    state.dragOrigins.clear();
    setTransform(1.0, {});
    ++state.layoutRevision;
    rebuild(true);
    changeFilters([](TopologyGraphViewState& changed) {
        changed.visibility = TopologyVisibility::connected;
        changed.manufacturerFilter = std::nullopt;
        changed.stationStatusFilter = TopologyStationStatusFilter::all;
        changed.evidenceFilter = TopologyEvidenceFilter::all;
        changed.vlanFilter = std::nullopt;
    });
}

// ---- Saved view

void TopologyGraphViewModel::saveWorkspaceSettings() {
    const auto& state = model_.viewState;
    TopologyWorkspaceSettings record;
    record.positions = state.customPositions;
    record.scale = state.canvasScale;
    record.offsetX = state.canvasOffset.width;
    record.offsetY = state.canvasOffset.height;
    record.visibility = std::string(toString(state.visibility));
    record.manufacturer = state.manufacturerFilter;
    record.stationStatus = std::string(toString(state.stationStatusFilter));
    record.evidence = std::string(toString(state.evidenceFilter));
    record.vlanID = state.vlanFilter;
    TopologyWorkspaceSettingsStore::save(record, model_.workspaceID());
    emit viewStateSaved();
}

void TopologyGraphViewModel::loadWorkspaceSettings() {
    const auto stored = TopologyWorkspaceSettingsStore::load(model_.workspaceID());
    if (!stored) {
        return;
    }
    auto& state = model_.viewState;
    state.customPositions = stored->positions;
    // Positions and transform are restored before the filters, because changeFilters() saves the
    // whole view state; in the other order it could overwrite the stored ones with the present
    // values. The scale is clamped because the stored number may lie outside the zoom range.
    setTransform(
        std::clamp(stored->scale, Constants::minimumCanvasScale, Constants::maximumCanvasScale),
        {stored->offsetX, stored->offsetY});
    // Needed even though changeFilters() rebuilds as well: if the stored filters equal the present
    // ones it returns early, and the restored positions would not reach the cards.
    rebuild();
    changeFilters([&](TopologyGraphViewState& changed) {
        // Any text other than "all" means connected nodes; unknown status and evidence texts fall
        // back to showing everything.
        changed.visibility = stored->visibility == "all" ? TopologyVisibility::all
                                                         : TopologyVisibility::connected;
        changed.manufacturerFilter = stored->manufacturer;
        changed.stationStatusFilter = topologyStationStatusFilter(stored->stationStatus)
                                          .value_or(TopologyStationStatusFilter::all);
        changed.evidenceFilter =
            topologyEvidenceFilter(stored->evidence).value_or(TopologyEvidenceFilter::all);
        changed.vlanFilter = stored->vlanID;
    });
}

void TopologyGraphViewModel::appear() {
    // A canvas coming on screen starts from the defaults, as a newly made view does.
    const auto before = model_.viewState;
    model_.viewState = TopologyGraphViewState{};
    // The revision goes on from its old value and does not restart with the rest of the state, so
    // it differs from the one before.
    model_.viewState.layoutRevision = before.layoutRevision + 1;
    shown_ = true;
    if (animatesTransform_) {
        animatesTransform_ = false;
        emit animatesTransformChanged();
    }
    rebuild(true);
    // The state was replaced as a whole, past the setters that normally emit these signals, so
    // they are emitted here without comparing. The saved view is loaded last, on top of the
    // defaults.
    emit transformChanged();
    emit scaleChanged();
    emit gridLinesChanged();
    emit filtersChanged();
    emit choicesChanged();
    emit selectionChanged();
    loadWorkspaceSettings();
}

void TopologyGraphViewModel::disappear() {
    // Without this, a canvas that was never shown, or a second call, would write its present state
    // over the saved view.
    if (!shown_) {
        return;
    }
    shown_ = false;
    saveWorkspaceSettings();
}

// ---- Gestures

void TopologyGraphViewModel::panCanvas(double translationX, double translationY) {
    auto& state = model_.viewState;
    const auto origin = state.canvasDragOrigin.value_or(state.canvasOffset);
    state.canvasDragOrigin = origin;
    setTransform(state.canvasScale,
                 {origin.width + translationX, origin.height + translationY});
}

void TopologyGraphViewModel::endPan() {
    model_.viewState.canvasDragOrigin.reset();
    saveWorkspaceSettings();
}

// Works from the position at the start of the drag plus the total translation, as panCanvas()
// does. Because clamping does not touch that origin, a pointer that went past the canvas edge must
// come back to it before the card moves again.
void TopologyGraphViewModel::dragNode(const QString& nodeID, double translationX,
                                      double translationY) {
    const auto id = nodeID.toStdString();
    auto& state = model_.viewState;
    TopologyPoint origin;
    if (const auto entry = state.dragOrigins.find(id); entry != state.dragOrigins.end()) {
        origin = entry->second;
    } else {
        origin = model_.position(id, layout_);
    }
    state.dragOrigins[id] = origin;
    // The pointer moves in view points but positions are canvas points, hence the division: at
    // scale 0.5, 40 points of movement shift the card by 80 canvas units.
    const auto position = clampedToCanvas({origin.x + translationX / state.canvasScale,
                                           origin.y + translationY / state.canvasScale});
    state.customPositions[id] = position;
    // Updates the one row instead of rebuilding, so the layout is not computed on each move. The
    // edges are redrawn afterwards because they take their ends from the rows.
    nodes_.setPosition(nodes_.rowOf(nodeID), position);
    rebuildEdges();
}

void TopologyGraphViewModel::endNodeDrag(const QString& nodeID) {
    model_.viewState.dragOrigins.erase(nodeID.toStdString());
    saveWorkspaceSettings();
}

// Multiplies the scale by the step factor, keeps it within the zoom range and then picks the
// offset that holds the anchor in place. At a zoom limit nothing changes and nothing is saved.
void TopologyGraphViewModel::zoomByScroll(double deltaY, double locationX, double locationY) {
    const auto& state = model_.viewState;
    const double oldScale = state.canvasScale;
    const double newScale =
        std::min(std::max(Constants::minimumCanvasScale, scrollZoomFactor(deltaY) * oldScale),
                 Constants::maximumCanvasScale);
    if (newScale == oldScale) {
        return;
    }
    // The canvas point under the pointer, relative to the canvas centre, stays under it.
    const double anchorX = (locationX - viewWidth_ / 2 - state.canvasOffset.width) / oldScale;
    const double anchorY = (locationY - viewHeight_ / 2 - state.canvasOffset.height) / oldScale;
    // In a view 800 wide with offset 0 and the pointer at 600, the anchor is 200 at scale 1. At
    // scale 1.2 the offset becomes 600 - 400 - 240 = -40, and the anchor shows at 240 + 400 - 40 =
    // 600 again.
    setTransform(newScale, {locationX - viewWidth_ / 2 - anchorX * newScale,
                            locationY - viewHeight_ / 2 - anchorY * newScale});
    saveWorkspaceSettings();
}

void TopologyGraphViewModel::zoomByWheel(double angleDeltaY, double pixelDeltaY,
                                         double locationX, double locationY) {
    // A pixel delta is used as scroll points directly; an angle delta of 120 becomes 120 / 5 = 24.
    const double deltaY = pixelDeltaY != 0 ? pixelDeltaY : angleDeltaY / angleDeltaPerScrollPoint;
    zoomByScroll(deltaY, locationX, locationY);
}

void TopologyGraphViewModel::backgroundPointerMoved(double translationX, double translationY) {
    // The stored drag origin marks a pan as begun. From then on the minimum distance no longer
    // applies, so moving back close to the start keeps panning instead of freezing the canvas.
    if (!model_.viewState.canvasDragOrigin &&
        std::hypot(translationX, translationY) < panMinimumDistance()) {
        return;
    }
    panCanvas(translationX, translationY);
}

void TopologyGraphViewModel::backgroundPointerReleased() {
    // A release without a pan, such as a plain click on the background, saves nothing.
    if (model_.viewState.canvasDragOrigin) {
        endPan();
    }
}

void TopologyGraphViewModel::nodePointerMoved(const QString& nodeID, double translationX,
                                              double translationY) {
    // The node's own drag origin marks its drag as begun, and the minimum distance counts only
    // until then.
    if (!model_.viewState.dragOrigins.contains(nodeID.toStdString()) &&
        std::hypot(translationX, translationY) < nodeDragMinimumDistance()) {
        return;
    }
    dragNode(nodeID, translationX, translationY);
}

void TopologyGraphViewModel::nodePointerReleased(const QString& nodeID) {
    // An existing drag origin means the release ends a drag, so the card is not selected as well.
    if (model_.viewState.dragOrigins.contains(nodeID.toStdString())) {
        endNodeDrag(nodeID);
        return;
    }
    // A card does not react to clicks while a device action runs.
    if (!isPerformingAction()) {
        selectNode(nodeID);
    }
}

// ---- Selection

QString TopologyGraphViewModel::selectedNodeID() const {
    return QString::fromStdString(model_.viewState.selectedNodeID.value_or(std::string()));
}

bool TopologyGraphViewModel::hasInspector() const {
    // A selection can outlive its card when new data hides the node, so the row must exist too.
    // The second test matters because selectedNodeID() turns a missing selection into an empty
    // string.
    return nodes_.rowOf(selectedNodeID()) >= 0 && model_.viewState.selectedNodeID.has_value();
}

QVariantMap TopologyGraphViewModel::inspector() const {
    if (!hasInspector()) {
        return {};
    }
    return nodes_.rowValues(nodes_.rowOf(selectedNodeID()));
}

void TopologyGraphViewModel::setSelectedNodeID(std::optional<std::string> nodeID) {
    if (nodeID == model_.viewState.selectedNodeID) {
        return;
    }
    // Stored first, since the next line reads it back through selectedNodeID() to mark the card.
    model_.viewState.selectedNodeID = std::move(nodeID);
    nodes_.setSelectedNodeID(selectedNodeID());
    emit selectionChanged();
}

void TopologyGraphViewModel::selectNode(const QString& nodeID) {
    // An empty id stands for no selection in selectedNodeID(), so it must not be stored as one;
    // dismissSelection() does the clearing.
    if (nodeID.isEmpty()) {
        return;
    }
    setSelectedNodeID(nodeID.toStdString());
}

void TopologyGraphViewModel::dismissSelection() {
    setSelectedNodeID(std::nullopt);
}

// ---- Node actions

void TopologyGraphViewModel::triggerNodeAction(const QString& nodeID, const QString& action) {
    if (isPerformingAction()) {
        return;
    }
    const int row = nodes_.rowOf(nodeID);
    if (row < 0) {
        return;
    }
    const auto& entry = nodes_.rows()[std::size_t(row)];
    if (!entry.station) {
        return;
    }
    const auto& station = *entry.station;
    const auto stationID = QString::fromStdString(station.id);
    const auto& representative = entry.representativeDevice;
    const auto& configuration = entry.configurationDevice;
    // The signal goes out before the host's callback and also when the host has set none, so
    // listeners learn of each accepted action.
    const auto announce = [&](const std::optional<profinet::ProfinetDCPDevice>& device) {
        emit nodeActionTriggered(action, stationID,
                                 device ? QString::fromStdString(device->macAddress) : QString());
    };
    if (action == u"showDetails") {
        announce(std::nullopt);
        if (actions.onShowDetails) {
            actions.onShowDetails(station);
        }
    } else if (action == u"resolveTarget") {
        // Resolving is for stations that have no configuration device yet, the exact opposite of
        // the condition for setting an IP or a name.
        if (configuration) {
            return;
        }
        announce(std::nullopt);
        if (actions.onResolveTarget) {
            actions.onResolveTarget(station);
        }
    } else if (action == u"refresh" || action == u"signal" || action == u"loadRPCInventory") {
        if (!representative) {
            return;
        }
        announce(representative);
        const auto& callback = action == u"refresh"  ? actions.onRefresh
                               : action == u"signal" ? actions.onSignal
                                                     : actions.onLoadRPCInventory;
        if (callback) {
            callback(*representative);
        }
    } else if (action == u"setIP" || action == u"setName") {
        if (!configuration) {
            return;
        }
        announce(configuration);
        const auto& callback = action == u"setIP" ? actions.onSetIP : actions.onSetName;
        if (callback) {
            callback(station, *configuration);
        }
    }
}

void TopologyGraphViewModel::showSelectedDetails() {
    if (hasInspector()) {
        triggerNodeAction(selectedNodeID(), QStringLiteral("showDetails"));
    }
}

// ---- Derived drawing

void TopologyGraphViewModel::rebuild(bool recreate) {
    const auto graph = model_.visibleGraph();
    layout_ = topologyAutomaticLayout(graph.visibleNodes, graph.visibleEdges);
    connectedNodeIDs_ = graph.connectedNodeIDs;
    visibleEdges_ = graph.visibleEdges;
    std::vector<TopologyNodeRow> rows;
    rows.reserve(graph.visibleNodes.size());
    for (const auto& node : graph.visibleNodes) {
        TopologyNodeRow row;
        row.node = node;
        // A node without a station keeps these fields empty, and triggerNodeAction() then ignores
        // its actions.
        if (const auto* station = model_.stationOf(node)) {
            row.station = *station;
            row.representativeDevice = model_.findRepresentativeDevice(*station);
            row.configurationDevice = model_.findConfigurationDevice(*station);
        }
        row.trust = model_.trust(node);
        row.position = model_.position(node.id, layout_);
        rows.push_back(std::move(row));
    }
    // Must be asked before the rows are replaced, as the answer depends on them. The signal is
    // sent if there was an inspector before or is one now, because its values may have changed
    // although the selected id did not.
    const bool hadInspector = hasInspector();
    nodes_.setRows(std::move(rows), selectedNodeID(), recreate);
    rebuildEdges();
    if (hadInspector || hasInspector()) {
        emit selectionChanged();
    }
}

// Joins the visible edges to the card positions by node id. The lines are in canvas points, so
// zooming and panning do not require this to run again, while moving a card does.
void TopologyGraphViewModel::rebuildEdges() {
    std::unordered_map<std::string, TopologyPoint> positions;
    for (const auto& row : nodes_.rows()) {
        positions.emplace(row.node.id, row.position);
    }
    QList<QPolygonF> certain;
    QList<QPolygonF> uncertain;
    for (const auto& edge : visibleEdges_) {
        const auto first = positions.find(edge.first.nodeID);
        const auto second = positions.find(edge.second.nodeID);
        // An edge with an end that has no card is left out, as there is no point to draw it to.
        if (first == positions.end() || second == positions.end()) {
            continue;
        }
        QPolygonF line({QPointF(first->second.x, first->second.y),
                        QPointF(second->second.x, second->second.y)});
        (isCertain(edge.confidence) ? certain : uncertain).append(std::move(line));
    }
    certainEdgeLines_ = QVariant::fromValue(certain);
    uncertainEdgeLines_ = QVariant::fromValue(uncertain);
    emit edgesChanged();
}

} // namespace quillmont
