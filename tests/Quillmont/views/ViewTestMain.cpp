// Runs the QML view tests (tst_*.qml) against the views compiled into this program, with one
// application state that has no service behind it. Any QML warning (a binding loop, an
// undefined property, a missing import) fails the run even when every test case passed. The
// views are drawn by the software scene graph, as on a machine without a GPU, whatever the
// platform offers: its clipping is the one that needs care.

#include "Quillmont/views/DeviceViewFixture.hpp"
#include "Quillmont/views/DiagnosticsFixture.hpp"
#include "Quillmont/views/StationFixture.hpp"
#include "Quillmont/views/TopologyViewFixture.hpp"
#include "state/ProfinetAppState.hpp"
#include "viewmodels/ApplicationStateRegistration.hpp"

#include <QQmlEngine>
#include <QQmlError>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest/quicktest.h>

#include <atomic>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(Quillmont_ViewModelsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmont_ViewsPlugin)

namespace {

std::atomic<qsizetype> qmlWarnings{0};

class ViewTestSetup : public QObject {
    Q_OBJECT
public slots:
    void qmlEngineAvailable(QQmlEngine* engine) {
        engine->addImportPath("qrc:/");
        // Qt Quick Test installs its own message handler, so the engine's warnings are counted
        // at their source.
        QObject::connect(engine, &QQmlEngine::warnings, this,
                         [](const QList<QQmlError>& warnings) { qmlWarnings += warnings.size(); });
        if (state_ == nullptr) {
            state_ = new quillmont::testing::ViewTestAppState(this);
            quillmont::registerApplicationState(*state_);
            stationFixture_ = new quillmont::testing::StationFixture(*state_, this);
            qmlRegisterSingletonInstance("Quillmont.ViewTests", 1, 0, "ViewTestFixture",
                                         stationFixture_);
            qmlRegisterSingletonInstance("Quillmont.DeviceViewTests", 1, 0, "DeviceViewFixture",
                                         new quillmont::testing::DeviceViewFixture(this));
            qmlRegisterSingletonInstance("Quillmont.TopologyViewTests", 1, 0, "TopologyFixture",
                                         new TopologyViewFixture(*state_, this));
            qmlRegisterSingletonInstance("Quillmont.ViewTests", 1, 0, "DiagnosticsFixture",
                                         new quillmont::testing::DiagnosticsFixture(*state_,
                                                                                    this));
        }
    }

private:
    quillmont::testing::ViewTestAppState* state_ = nullptr;
    quillmont::testing::StationFixture* stationFixture_ = nullptr;
};

} // namespace

int main(int argc, char** argv) {
    QTEST_SET_MAIN_SOURCE_PATH
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    ViewTestSetup setup;
    int result = quick_test_main_with_setup(argc, argv, "QuillmontViews", nullptr, &setup);
    if (qmlWarnings > 0) {
        std::fprintf(stderr, "FAIL: %lld QML warning(s) during the view tests\n", static_cast<long long>(qmlWarnings.load()));
        result = result != 0 ? result : 1;
    }
    return result;
}

#include "ViewTestMain.moc"
