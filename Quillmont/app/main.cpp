/*
 * Starts the program: it prepares Qt, reads the command line, registers the application state,
 * loads the window and enters the event loop. With --interface, --start-discovery or --screenshot
 * it also creates a HeadlessRun, which works from inside that loop. The order of the locals
 * matters because they are destroyed in reverse: the run goes first, then the engine, and last the
 * runtime whose state the run refers to.
 */
#include "HeadlessRun.hpp"

#include "state/ProfinetAppStateRuntime.hpp"
#include "viewmodels/ApplicationStateRegistration.hpp"
#include "viewmodels/ContentViewModel.hpp"

#include <QApplication>
#include <QCommandLineParser>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include <cstring>
#include <memory>

Q_IMPORT_QML_PLUGIN(Quillmont_ViewModelsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmont_ViewsPlugin)

int main(int argc, char* argv[]) {
    // Without a display the window is drawn offscreen; the platform is chosen before the
    // application object exists.
    for (int index = 1; index < argc; ++index) {
        // The raw arguments are searched because the parser runs only after the application object
        // exists. A platform already set in the environment wins.
        if (std::strcmp(argv[index], "--headless") == 0 && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
    }

    // A QApplication rather than a QGuiApplication: the save and open dialogs are Qt Widgets'.
    QApplication application(argc, argv);
    QApplication::setApplicationName("Quillmont");
    QApplication::setOrganizationDomain("quillmont.org");
    QApplication::setOrganizationName("Quillmont");
    // The style has to be set before any QML is loaded; one chosen from outside is kept.
    if (QQuickStyle::name().isEmpty()) {
        QQuickStyle::setStyle("Fusion");
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Commissions and diagnoses PROFINET networks through the Vantorel service.");
    parser.addHelpOption();
    const QCommandLineOption headless("headless", "Draws the window offscreen.");
    const QCommandLineOption interface("interface", "Chooses this adapter once it is listed.",
                                       "name");
    const QCommandLineOption startDiscovery("start-discovery",
                                            "Starts discovery on the chosen adapter.");
    const QCommandLineOption screenshot(
        "screenshot", "Saves the main window to this file once stations show, then quits.",
        "file");
    const QCommandLineOption minimumStations(
        "min-stations", "Stations the list must show before the screenshot (default 1).", "count",
        "1");
    const QCommandLineOption timeout(
        "timeout", "Seconds to wait for the stations before giving up (default 60).", "seconds",
        "60");
    parser.addOptions({headless, interface, startDiscovery, screenshot, minimumStations, timeout});
    // Ends the program itself for --help or an unknown option, so nothing below runs then.
    parser.process(application);

    quillmont::ProfinetAppStateRuntime runtime;
    quillmont::registerApplicationState(runtime.state());

    QQmlApplicationEngine engine;
    // The views are compiled into the program; their modules lie under the resource root.
    engine.addImportPath("qrc:/");
    // Queued because load runs before exec, and an exit requested before the loop starts would be
    // lost.
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &application,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl("qrc:/Quillmont/Views/Main.qml"));

    std::unique_ptr<quillmont::HeadlessRun> run;
    const bool driven = parser.isSet(interface) || parser.isSet(startDiscovery) ||
                        parser.isSet(screenshot);
    // After a failed load there is no root object; control goes on to exec, where the queued exit
    // ends the program with 1.
    if (driven && !engine.rootObjects().isEmpty()) {
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        if (window == nullptr) {
            return 1;
        }
        // A view that is not found leaves content null, which HeadlessRun accepts: it then takes
        // no screenshot and runs into its time limit.
        auto* contentView = window->findChild<QObject*>("profinetMainView");
        auto* content = contentView != nullptr
                            ? contentView->property("content").value<quillmont::ContentViewModel*>()
                            : nullptr;
        quillmont::HeadlessRunOptions options;
        options.interfaceName = parser.value(interface);
        options.startDiscovery = parser.isSet(startDiscovery);
        options.screenshotPath = parser.value(screenshot);
        // toInt gives 0 for text that is no number, so "abc" and "-5" both become 1.
        options.minimumStations = std::max(1, parser.value(minimumStations).toInt());
        options.timeoutSeconds = std::max(1, parser.value(timeout).toInt());
        run = std::make_unique<quillmont::HeadlessRun>(options, runtime.state(), *window, content);
    }
    return QApplication::exec();
}
