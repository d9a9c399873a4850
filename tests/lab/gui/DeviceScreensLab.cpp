#include "DeviceScreensLab.hpp"
#include "lab/gui/QuickItemSearch.hpp"

#include <QQmlContext>
#include <QSignalSpy>
#include <QTest>

namespace profinet::lab {
namespace {

// The views side by side in one tall window, so that every item can be clicked without
// scrolling. The state comes as a context property: each test has a state of its own.
constexpr const char* hostDocument = R"(
import QtQuick
import QtQuick.Controls
import Quillmont.ViewModels
import Quillmont.Views

ApplicationWindow {
    id: root
    width: 1400
    height: 3200
    visible: true
    readonly property ContentViewModel content: ContentViewModel { appState: labState }
    Row {
        spacing: 10
        StationDetailView { width: 760; content: root.content }
        DirectMACConfigurationView { width: 620; height: 3000; appState: labState }
    }
}
)";

} // namespace

DeviceScreensLab::DeviceScreensLab(const std::string& plantName, LabPlantOptions options)
    : lab_(std::make_unique<AppStateLab>(plantName, std::move(options))) {
    if (!lab_->error().empty()) {
        return;
    }
    engine_ = std::make_unique<QQmlApplicationEngine>();
    engine_->addImportPath("qrc:/");
    engine_->rootContext()->setContextProperty("labState", &lab_->state());
    engine_->loadData(hostDocument);
    if (engine_->rootObjects().isEmpty()) {
        error_ = "the views did not load";
        return;
    }
    window_ = qobject_cast<QQuickWindow*>(engine_->rootObjects().first());
    content_ = window_ != nullptr
                   ? window_->property("content").value<quillmont::ContentViewModel*>()
                   : nullptr;
    if (window_ == nullptr || content_ == nullptr || !QTest::qWaitForWindowExposed(window_)) {
        error_ = "the views' window did not show";
    }
}

DeviceScreensLab::~DeviceScreensLab() {
    // The views go before the state they show.
    engine_.reset();
}

std::string DeviceScreensLab::error() const { return lab_->error().empty() ? error_ : lab_->error(); }

QQuickItem* DeviceScreensLab::item(const QString& objectName) const {
    return window_ != nullptr ? findVisible(window_->contentItem(), objectName) : nullptr;
}

QQuickItem* DeviceScreensLab::waitForItem(const QString& objectName,
                                          const std::function<bool(QQuickItem&)>& ready,
                                          int milliseconds) const {
    QQuickItem* found = nullptr;
    waitFor(
        [&] {
            found = item(objectName);
            return found != nullptr && (!ready || ready(*found));
        },
        milliseconds);
    return found != nullptr && (!ready || ready(*found)) ? found : nullptr;
}

void DeviceScreensLab::settleLayout() {
    // Layouts place their items when the next frame is prepared: only after a rendered frame
    // does an item's position say where a click lands.
    for (int frame = 0; frame < 2; ++frame) {
        QSignalSpy swapped(window_, &QQuickWindow::frameSwapped);
        window_->requestUpdate();
        swapped.wait(1000);
    }
}

bool DeviceScreensLab::click(QQuickItem* target) {
    if (target == nullptr || !target->isVisible() || !target->isEnabled()) {
        return false;
    }
    settleLayout();
    if (!target->isVisible() || !target->isEnabled()) {
        return false;
    }
    const QPointF centre(target->width() / 2, target->height() / 2);
    QTest::mouseClick(window_, Qt::LeftButton, {}, target->mapToScene(centre).toPoint());
    waitFor([] { return false; }, 20);
    return true;
}

bool DeviceScreensLab::typeInto(QQuickItem* field, const QString& text) {
    if (field == nullptr || !field->isVisible() || !field->isEnabled()) {
        return false;
    }
    if (!click(field)) {
        return false;
    }
    QTest::keyClick(window_, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window_, Qt::Key_Backspace);
    // QTest types whole texts into widgets only; a window gets one key at a time.
    for (const QChar character : text) {
        QTest::keyClick(window_, character.toLatin1());
    }
    waitFor([] { return false; }, 20);
    return true;
}

} // namespace profinet::lab
