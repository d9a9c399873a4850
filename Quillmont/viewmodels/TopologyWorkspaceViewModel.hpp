#pragma once

#include "viewmodels/ContentViewModel.hpp"
#include "viewmodels/TopologyGraphViewModel.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace quillmont {

/// The topology section of the main window: the reference bar (take the current topology as
/// reference, save it to a file, load a reference from a file), the list of differences to the
/// reference, the key under which the canvas keeps its view, and the canvas's station actions
/// turned into calls of the application state or a change of the window's selection.
class TopologyWorkspaceViewModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(quillmont::ContentViewModel* content READ content WRITE setContent NOTIFY
                   contentChanged)
    Q_PROPERTY(quillmont::TopologyGraphViewModel* graph READ graph CONSTANT)
    /// A topology is present: the canvas is shown, else the placeholder.
    Q_PROPERTY(bool hasTopology READ hasTopology NOTIFY topologyChanged)
    /// "Referenz geladen" is shown.
    Q_PROPERTY(bool hasReference READ hasReference NOTIFY referenceChanged)
    /// "3 Abweichungen"; empty without differences.
    Q_PROPERTY(QString differenceCountText READ differenceCountText NOTIFY differencesChanged)
    /// One {id, message, symbol} per difference, in the application state's order.
    Q_PROPERTY(QVariantList differences READ differences NOTIFY differencesChanged)
    Q_PROPERTY(QString workspaceID READ workspaceID NOTIFY workspaceIDChanged)

public:
    explicit TopologyWorkspaceViewModel(QObject* parent = nullptr);

    ContentViewModel* content() const { return content_; }
    void setContent(ContentViewModel* content);
    TopologyGraphViewModel* graph() { return &graph_; }

    bool hasTopology() const;
    bool hasReference() const;
    QString differenceCountText() const;
    QVariantList differences() const;
    /// The adapter's name ("none" without one), "|", and the reference's capture time in
    /// seconds since 1970 (shortest round-trip form, always with a fraction) or "live".
    QString workspaceID() const;

    /// Makes a copy of the current topology the reference and empties the differences.
    Q_INVOKABLE void useTopologyAsReference();
    /// Offers the current topology's reference file for saving.
    Q_INVOKABLE void saveTopologyReference();
    /// Asks for a reference file and loads it.
    Q_INVOKABLE void loadTopologyReference();
    /// Loads the reference file at `path`: a file that cannot be read or is no reference sets
    /// the window's export error and leaves reference and differences as they are; otherwise
    /// the reference is replaced and a rebuild compares the topology with it.
    Q_INVOKABLE void loadTopologyReferenceFrom(const QString& path);

    /// Shows the station in the devices section with its editor in `mode` ("ip" or "name").
    void openStationEditor(const profinet::ProfinetStation& station, const QString& mode);

    /// The open dialog: the chosen JSON file, or empty when cancelled. Qt Widgets' file dialog
    /// by default; tests replace it.
    std::function<QString()> chooseOpenLocation;

signals:
    void contentChanged();
    void topologyChanged();
    void referenceChanged();
    void differencesChanged();
    void workspaceIDChanged();

private:
    ProfinetAppState* appState() const;
    void connectState();
    void updateGraphInputs();
    void updateWorkspaceID();
    void reportError(const QString& message);

    QPointer<ContentViewModel> content_;
    QPointer<ProfinetAppState> connectedState_;
    TopologyGraphViewModel graph_;
    QString workspaceID_;
};

} // namespace quillmont
