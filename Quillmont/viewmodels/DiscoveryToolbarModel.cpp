/*
 * Derives the toolbar's titles, symbols, colours and enabled flags from the application state
 * whenever they are read, and stores nothing but the pointer to that state. setAppState() forwards
 * the state's signals to changed, which makes the bindings read again. The feedback label, symbol
 * and colours all branch on the word from feedbackKind(). startOrStop() sends the command to the
 * state, and its effect comes back through the same signals.
 */
#include "viewmodels/DiscoveryToolbarModel.hpp"

#include "viewmodels/SourceFollowing.hpp"

namespace quillmont {

DiscoveryToolbarModel::DiscoveryToolbarModel(QObject* parent) : QObject(parent) {}

void DiscoveryToolbarModel::setAppState(ProfinetAppState* state) {
    if (!followSource(this, appState_, state)) {
        return;
    }
    if (appState_ != nullptr) {
        // Each signal is chained straight to changed. A getter that reads further state needs its
        // signal in this list, or bindings keep the old value.
        for (const auto signal :
             {&ProfinetAppState::isDiscoveryRunningChanged,
              &ProfinetAppState::selectedInterfaceNameChanged,
              &ProfinetAppState::isPerformingActionChanged, &ProfinetAppState::statusTextChanged,
              &ProfinetAppState::warningTextChanged, &ProfinetAppState::errorTextChanged}) {
            connect(appState_, signal, this, &DiscoveryToolbarModel::changed);
        }
    }
    // Both are also emitted when the state becomes null, so bindings fall back to the values for
    // no state.
    emit appStateChanged();
    emit changed();
}

bool DiscoveryToolbarModel::hasAdapter() const {
    return appState_ != nullptr && !appState_->selectedInterfaceName().isEmpty();
}

// Empty without a state as well as without a message, so callers treat the two alike.
std::optional<ProfinetNotificationMessage> DiscoveryToolbarModel::notification() const {
    return appState_ != nullptr ? appState_->currentNotification() : std::nullopt;
}

bool DiscoveryToolbarModel::isDiscoveryRunning() const {
    return appState_ != nullptr && appState_->isDiscoveryRunning();
}

QString DiscoveryToolbarModel::startStopTitle() const {
    return isDiscoveryRunning() ? QStringLiteral("Stoppen") : QStringLiteral("Scan starten");
}

QString DiscoveryToolbarModel::startStopSymbol() const {
    return isDiscoveryRunning() ? QStringLiteral("stop.fill")
                                : QStringLiteral("dot.radiowaves.left.and.right");
}

bool DiscoveryToolbarModel::startStopEnabled() const {
    // Running comes first, so discovery can still be stopped after the adapter choice is gone.
    return isDiscoveryRunning() || hasAdapter();
}

bool DiscoveryToolbarModel::restartEnabled() const {
    // hasAdapter() is false without a state, and && then stops before the pointer is used; keep
    // this order.
    return hasAdapter() && !appState_->isPerformingAction();
}

QString DiscoveryToolbarModel::feedbackKind() const {
    const auto message = notification();
    if (!message) {
        return QStringLiteral("none");
    }
    // The getters below compare this word with "error" and "warning". Another spelling from
    // toString() would fall through to their information branch.
    return QString::fromUtf8(toString(message->severity));
}

QString DiscoveryToolbarModel::feedbackText() const {
    const auto message = notification();
    return message ? message->message : QStringLiteral("Keine Meldungen");
}

QString DiscoveryToolbarModel::feedbackAccessibleLabel() const {
    const auto kind = feedbackKind();
    if (kind == QLatin1String("error")) {
        return QStringLiteral("Fehler");
    }
    if (kind == QLatin1String("warning")) {
        return QStringLiteral("Warnung");
    }
    // Reached for "info" and also for "none", so an empty box is announced as information.
    return QStringLiteral("Information");
}

QString DiscoveryToolbarModel::feedbackSymbol() const {
    const auto kind = feedbackKind();
    if (kind == QLatin1String("error")) {
        return QStringLiteral("xmark.octagon.fill");
    }
    if (kind == QLatin1String("warning")) {
        return QStringLiteral("exclamationmark.triangle.fill");
    }
    return QStringLiteral("info.circle.fill");
}

QString DiscoveryToolbarModel::feedbackSymbolColor() const {
    const auto kind = feedbackKind();
    if (kind == QLatin1String("error")) {
        return QStringLiteral("red");
    }
    if (kind == QLatin1String("warning")) {
        return QStringLiteral("orange");
    }
    return QStringLiteral("blue");
}

QString DiscoveryToolbarModel::feedbackTone() const {
    const auto kind = feedbackKind();
    if (kind == QLatin1String("error")) {
        return QStringLiteral("red");
    }
    if (kind == QLatin1String("warning")) {
        return QStringLiteral("orange");
    }
    // The one difference from feedbackSymbolColor(): without a warning or error the symbol is
    // blue, while text and box stay neutral.
    return QStringLiteral("secondary");
}

void DiscoveryToolbarModel::startOrStop() {
    if (appState_ == nullptr) {
        return;
    }
    // Decided by the state at the time of the call, not by the title last shown. When discovery is
    // stopped and no adapter is chosen, nothing happens.
    if (appState_->isDiscoveryRunning()) {
        appState_->stopDiscovery(true);
    } else if (hasAdapter()) {
        appState_->startDiscovery();
    }
}

} // namespace quillmont
