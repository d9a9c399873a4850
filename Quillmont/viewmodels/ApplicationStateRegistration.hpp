#pragma once

namespace quillmont {

class ProfinetAppState;

/// Makes `state` the QML singleton `AppState` of the module Quillmont.ViewModels, so views and
/// view models created in QML bind to the one application state. Call once, before any view
/// loads; `state` must outlive every QML engine.
void registerApplicationState(ProfinetAppState& state);

} // namespace quillmont
