/*
 * Connects the topology graph to the application state. Snapshot, stations, devices and the busy
 * flag flow from the state into the graph, while the graph's card actions flow back to the state
 * or to the content view model. setContent() leads to connectState(), which subscribes to the
 * state's signals and then runs the same updates once by hand. The state is looked up through
 * appState() and may be null, so its users check it first. The remaining methods set, save and
 * load the reference topology, and their failures go through reportError().
 */
#include "viewmodels/TopologyWorkspaceViewModel.hpp"

#include "state/ProfinetAppState.hpp"
#include "topology/ProfinetTopologyBuilder.hpp"
#include "viewmodels/SourceFollowing.hpp"

#include <QFile>
#include <QFileDialog>

#include <charconv>
#include <span>

namespace quillmont {
namespace {

// Initial value of the replaceable chooseOpenLocation. A cancelled dialog returns an empty string,
// which loadTopologyReference() treats as no choice.
QString defaultOpenLocation() {
    return QFileDialog::getOpenFileName(nullptr, QString(), QString(),
                                        QStringLiteral("JSON (*.json)"));
}

/// Seconds since 1970 in the shortest fixed form that reads back to the same double, with a
/// fraction always ("1700000000.0", "1700000000.25").
QString captureTimeText(double seconds) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                      std::chars_format::fixed);
    // std::to_chars writes no terminating null, so the length comes from the end pointer.
    QString text = QString::fromLatin1(buffer.data(), qsizetype(result.ptr - buffer.data()));
    // A whole number such as 1700000000 is written without a point, so the fraction is added here.
    if (!text.contains('.')) {
        text += QStringLiteral(".0");
    }
    return text;
}

} // namespace

TopologyWorkspaceViewModel::TopologyWorkspaceViewModel(QObject* parent)
    : QObject(parent), chooseOpenLocation(defaultOpenLocation), graph_(this) {
    // The handlers capture this and look up content or state on each call. They are therefore
    // installed once and keep working after either is exchanged.
    graph_.actions.onShowDetails = [this](const profinet::ProfinetStation& station) {
        if (content_ == nullptr) {
            return;
        }
        content_->showStationDetails(QString::fromStdString(station.id));
    };
    graph_.actions.onRefresh = [this](const profinet::ProfinetDCPDevice& device) {
        if (auto* state = appState()) {
            state->refreshDevice(device);
        }
    };
    graph_.actions.onSignal = [this](const profinet::ProfinetDCPDevice& device) {
        if (auto* state = appState()) {
            state->signalDevice(device);
        }
    };
    graph_.actions.onLoadRPCInventory = [this](const profinet::ProfinetDCPDevice& device) {
        if (auto* state = appState()) {
            state->loadRPCInventory(device);
        }
    };
    graph_.actions.onResolveTarget = [this](const profinet::ProfinetStation& station) {
        if (auto* state = appState()) {
            state->resolveTarget(station);
        }
    };
    // The device the card found is not used: the detail pane picks the device to configure.
    graph_.actions.onSetIP = [this](const profinet::ProfinetStation& station,
                                    const profinet::ProfinetDCPDevice&) {
        openStationEditor(station, QStringLiteral("ip"));
    };
    graph_.actions.onSetName = [this](const profinet::ProfinetStation& station,
                                      const profinet::ProfinetDCPDevice&) {
        openStationEditor(station, QStringLiteral("name"));
    };
    // Gives the graph a workspace id, "none|live", before any content is set.
    updateWorkspaceID();
}

// Derived from content_ on each call rather than read from connectedState_, which serves to track
// the subscriptions.
ProfinetAppState* TopologyWorkspaceViewModel::appState() const {
    return content_ != nullptr ? content_->appState() : nullptr;
}

void TopologyWorkspaceViewModel::setContent(ContentViewModel* content) {
    // Comes first because the code below already reads content_ as the new source.
    if (!followSource(this, content_, content)) {
        return;
    }
    if (content_ != nullptr) {
        // The content can exchange its state later; connectState() then moves the subscriptions to
        // the new one.
        connect(content_, &ContentViewModel::appStateChanged, this,
                &TopologyWorkspaceViewModel::connectState);
    }
    emit contentChanged();
    // Also runs when the content is null, so that the old state is let go and the views are told
    // to reread.
    connectState();
}

// Subscribes to the current state and then catches up by hand, since changes made before the
// connection sent no signal here. With a null state the closing signals still go out, so bindings
// reread hasTopology() and hasReference() as false.
void TopologyWorkspaceViewModel::connectState() {
    auto* state = appState();
    if (!followSource(this, connectedState_, state)) {
        return;
    }
    if (state != nullptr) {
        // The graph receives the new snapshot before the signal is passed on, so listeners find it
        // up to date.
        connect(state, &ProfinetAppState::topologyChanged, this, [this] {
            updateGraphInputs();
            emit topologyChanged();
        });
        connect(state, &ProfinetAppState::stationsChanged, this,
                &TopologyWorkspaceViewModel::updateGraphInputs);
        connect(state, &ProfinetAppState::devicesChanged, this,
                &TopologyWorkspaceViewModel::updateGraphInputs);
        connect(state, &ProfinetAppState::isPerformingActionChanged, this,
                &TopologyWorkspaceViewModel::updateGraphInputs);
        connect(state, &ProfinetAppState::selectedInterfaceNameChanged, this,
                &TopologyWorkspaceViewModel::updateWorkspaceID);
        // The reference's capture time is part of the workspace id, so the id is renewed before
        // the views hear of the change.
        connect(state, &ProfinetAppState::topologyReferenceChanged, this, [this] {
            updateWorkspaceID();
            emit referenceChanged();
        });
        connect(state, &ProfinetAppState::topologyDifferencesChanged, this,
                &TopologyWorkspaceViewModel::differencesChanged);
    }
    updateGraphInputs();
    updateWorkspaceID();
    emit topologyChanged();
    emit referenceChanged();
    emit differencesChanged();
}

// Hands over all inputs whichever of them changed, so one method serves several signals. A
// snapshot is passed on only when the state has one; hasTopology() tells whether it does.
void TopologyWorkspaceViewModel::updateGraphInputs() {
    const auto* state = appState();
    if (state == nullptr) {
        return;
    }
    if (state->topology()) {
        graph_.setSnapshot(*state->topology());
    }
    graph_.setStations(state->stations());
    graph_.setDevices(state->devices());
    graph_.setIsPerformingAction(state->isPerformingAction());
}

// Joins interface and reference into one key: interface "en0" with a reference captured at
// 1700000000.25 gives "en0|1700000000.25", and without a reference "en0|live". The fraction keeps
// two captures within the same second apart.
void TopologyWorkspaceViewModel::updateWorkspaceID() {
    const auto* state = appState();
    QString id = state != nullptr && !state->selectedInterfaceName().isEmpty()
                     ? state->selectedInterfaceName()
                     : QStringLiteral("none");
    id += '|';
    if (state != nullptr && state->topologyReference()) {
        id += captureTimeText(profinet::secondsSince1970(state->topologyReference()->capturedAt));
    } else {
        id += QStringLiteral("live");
    }
    // The graph gets the id on each call, and before workspaceIDChanged, so a listener never sees
    // the graph behind the property.
    graph_.setWorkspaceID(id);
    if (id != workspaceID_) {
        workspaceID_ = id;
        emit workspaceIDChanged();
    }
}

bool TopologyWorkspaceViewModel::hasTopology() const {
    const auto* state = appState();
    return state != nullptr && state->topology().has_value();
}

bool TopologyWorkspaceViewModel::hasReference() const {
    const auto* state = appState();
    return state != nullptr && state->topologyReference().has_value();
}

// Three differences give "3 Abweichungen"; none, or no state, gives an empty text.
QString TopologyWorkspaceViewModel::differenceCountText() const {
    const auto* state = appState();
    if (state == nullptr || state->topologyDifferences().empty()) {
        return {};
    }
    return QStringLiteral("%1 Abweichungen").arg(qlonglong(state->topologyDifferences().size()));
}

QVariantList TopologyWorkspaceViewModel::differences() const {
    QVariantList rows;
    const auto* state = appState();
    if (state == nullptr) {
        return rows;
    }
    // Each difference becomes a map that QML reads by key. The symbol separates certain
    // differences from uncertain ones.
    for (const auto& difference : state->topologyDifferences()) {
        rows.append(QVariantMap{
            {"id", QString::fromStdString(difference.id())},
            {"message", QString::fromStdString(difference.message)},
            {"symbol", difference.certain ? QStringLiteral("exclamationmark.triangle.fill")
                                          : QStringLiteral("questionmark.circle")},
        });
    }
    return rows;
}

QString TopologyWorkspaceViewModel::workspaceID() const { return workspaceID_; }

void TopologyWorkspaceViewModel::useTopologyAsReference() {
    auto* state = appState();
    if (state == nullptr || !state->topology()) {
        return;
    }
    // The next rebuild of the application state compares against the new reference.
    state->setTopologyReference(*state->topology());
    // The listed differences belong to the former reference, so they are cleared at once. No
    // rebuild is scheduled here, unlike after loading a reference from a file.
    state->setTopologyDifferences({});
}

void TopologyWorkspaceViewModel::saveTopologyReference() {
    auto* state = appState();
    if (state == nullptr || content_ == nullptr) {
        return;
    }
    // Yields either the bytes to save or an error; on an error nothing is offered for saving.
    const auto data = state->topologyReferenceData();
    if (!data) {
        reportError(QString::fromStdString(data.error().message()));
        return;
    }
    content_->saveData(*data, QStringLiteral("profinet-topology-reference.json"),
                       QStringLiteral("JSON (*.json)"));
}

void TopologyWorkspaceViewModel::loadTopologyReference() {
    // An unset callback counts as a cancelled choice instead of being called, which would throw.
    const QString path = chooseOpenLocation ? chooseOpenLocation() : QString();
    if (path.isEmpty()) {
        return;
    }
    loadTopologyReferenceFrom(path);
}

// The state is left untouched until the file has been opened, read and decoded, so a failure at
// any of these steps keeps the previous reference.
void TopologyWorkspaceViewModel::loadTopologyReferenceFrom(const QString& path) {
    auto* state = appState();
    if (state == nullptr) {
        return;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        reportError(file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    // readAll() has no error result of its own: it may return an empty or partial array. Without
    // this check a read error would surface as a confusing decoding error.
    if (file.error() != QFileDevice::NoError) {
        reportError(file.errorString());
        return;
    }
    // The span views the bytes without copying them, so the array must stay alive and unchanged
    // while it is decoded.
    const auto decoded = profinet::ProfinetTopologyBuilder::decodeReference(std::span(
        reinterpret_cast<const uint8_t*>(bytes.constData()), std::size_t(bytes.size())));
    if (!decoded) {
        reportError(QString::fromStdString(decoded.error().errorDescription()));
        return;
    }
    // The old differences stay shown until the rebuild replaces them.
    state->setTopologyReference(*decoded);
    // Scheduled after the reference is set, so that the rebuild compares against the new one.
    state->scheduleTopologyRebuild();
}

// The mode is handed through unchanged; the card actions pass "ip" or "name".
void TopologyWorkspaceViewModel::openStationEditor(const profinet::ProfinetStation& station,
                                                   const QString& mode) {
    if (content_ != nullptr) {
        content_->openStationEditor(station, mode);
    }
}

// Load failures share the content's export error with save failures. Without content the message
// is dropped.
void TopologyWorkspaceViewModel::reportError(const QString& message) {
    if (content_ != nullptr) {
        content_->setExportError(message);
    }
}

} // namespace quillmont
