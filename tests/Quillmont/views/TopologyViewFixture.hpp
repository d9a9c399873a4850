#pragma once

// Fills topology view models and the view tests' application state for the QML view tests:
// the small sample plant of the view-model tests, its differences to a reference, and forgets
// the saved topology views between tests (QML singleton TopologyFixture, module
// Quillmont.TopologyViewTests).

#include "Quillmont/viewmodels/TopologySample.hpp"
#include "Quillmont/views/StationFixture.hpp"

#include "state/TopologyWorkspaceSettingsStore.hpp"
#include "viewmodels/TopologyGraphViewModel.hpp"

#include <QObject>
#include <QSettings>

class TopologyViewFixture : public QObject {
    Q_OBJECT

public:
    TopologyViewFixture(quillmont::testing::ViewTestAppState& state, QObject* parent)
        : QObject(parent), state_(state) {}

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

    /// The application state's stations, devices and topology become the sample plant's.
    Q_INVOKABLE void showSampleTopology() {
        const auto sample = quillmont::testing_support::topologySample();
        state_.setStations(sample.stations);
        state_.setDevices(sample.devices);
        state_.setTopology(sample.snapshot);
    }

    /// `count` differences, every third one uncertain.
    Q_INVOKABLE void showDifferences(int count) {
        std::vector<profinet::ProfinetTopologyDifference> differences;
        for (int index = 0; index < count; ++index) {
            profinet::ProfinetTopologyDifference difference;
            difference.subjectID = "node-" + std::to_string(index);
            difference.message = "Knoten fehlt: node-" + std::to_string(index);
            difference.certain = index % 3 != 2;
            differences.push_back(difference);
        }
        state_.setTopologyDifferences(std::move(differences));
    }

    /// No topology, reference, differences, stations or devices.
    Q_INVOKABLE void clearTopology() {
        state_.setTopology(std::nullopt);
        state_.setTopologyReference(std::nullopt);
        state_.setTopologyDifferences({});
        state_.setStations({});
        state_.setDevices({});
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

private:
    quillmont::testing::ViewTestAppState& state_;
};
