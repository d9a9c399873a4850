#include "viewmodels/ApplicationStateRegistration.hpp"

#include "state/ProfinetAppState.hpp"

#include <QQmlEngine>

namespace quillmont {

void registerApplicationState(ProfinetAppState& state) {
    // Owned by C++: the QML engine must never delete the state when it goes.
    QQmlEngine::setObjectOwnership(&state, QQmlEngine::CppOwnership);
    qmlRegisterSingletonInstance("Quillmont.ViewModels", 1, 0, "AppState", &state);
}

} // namespace quillmont
