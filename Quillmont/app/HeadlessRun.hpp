#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

class QQuickWindow;

namespace quillmont {

class ProfinetAppState;
class ContentViewModel;

/// What the command line asks the program to do by itself (the demonstration and the
/// end-to-end test): choose an adapter, start discovery, and save a picture of the main window
/// once the station list shows stations, within a time limit.
struct HeadlessRunOptions {
    QString interfaceName;
    bool startDiscovery = false;
    QString screenshotPath;
    int minimumStations = 1;
    int timeoutSeconds = 60;
};

/// Drives one run of those options; ends the application with 0 when the screenshot was saved,
/// 1 when it could not be, and 2 when the time ran out first.
class HeadlessRun : public QObject {
    Q_OBJECT
public:
    HeadlessRun(HeadlessRunOptions options, ProfinetAppState& state, QQuickWindow& window,
                ContentViewModel* content, QObject* parent = nullptr);

private:
    void step();
    void finish(int status, const QString& message);

    HeadlessRunOptions options_;
    ProfinetAppState& state_;
    QPointer<QQuickWindow> window_;
    QPointer<ContentViewModel> content_;
    QTimer poll_;
    QElapsedTimer elapsed_;
    bool adapterChosen_ = false;
    qint64 stationsShownAt_ = -1;
    bool finished_ = false;
};

} // namespace quillmont
