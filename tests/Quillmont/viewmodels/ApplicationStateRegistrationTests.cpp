// The views reach the one application state as the QML singleton AppState, and the QML engine
// never takes ownership of it.

#include "state/ProfinetAppState.hpp"
#include "viewmodels/ApplicationStateRegistration.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QtQml/QQmlExtensionPlugin>
#include <QtTest/QtTest>

#include <memory>

Q_IMPORT_QML_PLUGIN(Quillmont_ViewModelsPlugin)

class ApplicationStateRegistrationTests : public QObject {
    Q_OBJECT

private slots:
    void singletonIsTheRegisteredStateAndOutlivesTheEngine() {
        quillmont::ProfinetAppState state;
        quillmont::registerApplicationState(state);
        state.reportStatus("Erkennung läuft", quillmont::ProfinetNotificationSeverity::info);
        {
            QQmlEngine engine;
            engine.addImportPath("qrc:/");
            QQmlComponent component(&engine);
            component.setData("import QtQml\nimport Quillmont.ViewModels\n"
                              "QtObject { property string status: AppState.statusText }",
                              QUrl());
            std::unique_ptr<QObject> object(component.create());
            QVERIFY2(object != nullptr, qPrintable(component.errorString()));
            QCOMPARE(object->property("status").toString(), QString("Erkennung läuft"));
        }
        // The engine is gone and the state is still whole.
        QCOMPARE(state.statusText(), QString("Erkennung läuft"));
    }
};

QTEST_GUILESS_MAIN(ApplicationStateRegistrationTests)
#include "ApplicationStateRegistrationTests.moc"
