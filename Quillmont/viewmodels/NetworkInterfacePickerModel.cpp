/*
 * Presents the application state's adapters to a picker and passes the user's choice back. Nothing
 * is cached: the getters read the state on every call, and the single `changed` signal tells the
 * bindings to read again. Without a state they fall back on an empty record or an empty list.
 */
#include "viewmodels/NetworkInterfacePickerModel.hpp"

#include "viewmodels/SourceFollowing.hpp"

#include <QVariantMap>

namespace quillmont {

NetworkInterfacePickerModel::NetworkInterfacePickerModel(QObject* parent) : QObject(parent) {}

void NetworkInterfacePickerModel::setAppState(ProfinetAppState* state) {
    if (!followSource(this, appState_, state)) {
        return;
    }
    if (appState_ != nullptr) {
        // All three signals feed the same `changed`, because the list, the selection and the
        // running action each influence at least one property.
        for (const auto signal :
             {&ProfinetAppState::interfacesChanged, &ProfinetAppState::selectedInterfaceNameChanged,
              &ProfinetAppState::isPerformingActionChanged}) {
            connect(appState_, signal, this, &NetworkInterfacePickerModel::changed);
        }
    }
    emit appStateChanged();
    emit changed();
}

NetworkInterfaceRecord NetworkInterfacePickerModel::selectedInterface() const {
    if (appState_ == nullptr) {
        return {};
    }
    const auto adapter = appState_->selectedInterface();
    return adapter ? NetworkInterfaceRecord(*adapter) : NetworkInterfaceRecord();
}

QString NetworkInterfacePickerModel::title() const {
    const auto adapter = selectedInterface();
    return adapter.isValid() ? adapter.pickerTitle() : QStringLiteral("Kein Adapter gewählt");
}

QString NetworkInterfacePickerModel::symbol() const { return selectedInterface().symbol(); }

bool NetworkInterfacePickerModel::hasInterfaces() const {
    return appState_ != nullptr && !appState_->interfaces().empty();
}

bool NetworkInterfacePickerModel::configurationEnabled() const {
    const auto adapter = selectedInterface();
    // The order matters: a valid adapter can only come from an existing state, so `appState_` is
    // not null when it is dereferenced.
    return adapter.isValid() && adapter.isConfiguredService() && !appState_->isPerformingAction();
}

void NetworkInterfacePickerModel::choose(const QString& name) {
    // Choosing the selected adapter again must not restart discovery.
    if (appState_ == nullptr || name == appState_->selectedInterfaceName()) {
        return;
    }
    appState_->selectInterface(name, true);
}

QVariantList NetworkInterfacePickerModel::rows(bool recommended) const {
    QVariantList result;
    if (appState_ == nullptr) {
        return result;
    }
    const auto selectedName = appState_->selectedInterfaceName();
    for (const auto& adapter : appState_->interfaces()) {
        // Each adapter passes this test for exactly one value of `recommended`, so the two lists
        // never overlap and together hold every adapter.
        if (adapter.isRecommendedForProfinetDCP() != recommended) {
            continue;
        }
        const NetworkInterfaceRecord record(adapter);
        result.append(QVariantMap{{"id", record.id()},
                                  {"name", record.name()},
                                  {"title", record.pickerTitle()},
                                  {"symbol", record.symbol()},
                                  {"isSelected", record.name() == selectedName}});
    }
    return result;
}

} // namespace quillmont
