#include "state/ProfinetAppStateRuntime.hpp"
#include "viewmodels/ApplicationStateRegistration.hpp"

#include <QApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Quillmont_ViewModelsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmont_ViewsPlugin)

int main(int argc, char* argv[]) {
    // A QApplication rather than a QGuiApplication: the save and open dialogs are Qt Widgets'.
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quillmont");
    QApplication::setOrganizationDomain("quillmont.org");
    QApplication::setOrganizationName("Quillmont");
    if (QQuickStyle::name().isEmpty()) {
        QQuickStyle::setStyle("Fusion");
    }

    quillmont::ProfinetAppStateRuntime runtime;
    quillmont::registerApplicationState(runtime.state());

    QQmlApplicationEngine engine;
    // The views are compiled into the program; their modules lie under the resource root.
    engine.addImportPath("qrc:/");
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &application,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl("qrc:/Quillmont/Views/Main.qml"));
    return QApplication::exec();
}
