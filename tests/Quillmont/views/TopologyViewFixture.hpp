#pragma once

// Fills topology view models for the QML view tests: the small sample plant of the view-model
// tests, and forgets the saved topology views between tests.

#include "Quillmont/viewmodels/TopologySample.hpp"

#include "state/TopologyWorkspaceSettingsStore.hpp"
#include "viewmodels/TopologyGraphViewModel.hpp"

#include <QObject>
#include <QSettings>

class TopologyViewFixture : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    /// Gives the graph the sample plant (five nodes, three edges).
    Q_INVOKABLE void fillSample(QObject* graph) {
        auto* model = qobject_cast<quillmont::TopologyGraphViewModel*>(graph);
        if (model == nullptr) {
            return;
        }
        const auto sample = quillmont::testing_support::topologySample();
        model->setSnapshot(sample.snapshot);
        model->setStations(sample.stations);
        model->setDevices(sample.devices);
    }

    Q_INVOKABLE void clearSavedViews() {
        const auto key = quillmont::TopologyWorkspaceSettingsStore::key;
        QSettings().remove(QString::fromLatin1(key.data(), qsizetype(key.size())));
    }

    /// Whether a view is saved for the workspace.
    Q_INVOKABLE bool hasSavedView(const QString& workspaceID) const {
        return quillmont::TopologyWorkspaceSettingsStore::load(workspaceID.toStdString())
            .has_value();
    }
};
