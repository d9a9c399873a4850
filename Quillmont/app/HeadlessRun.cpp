/*
 * Steers the application from a timer: every 100 ms one step looks at the state and does what is
 * due next, so the event loop never blocks on a wait. A step checks the time limit, then chooses
 * the adapter and starts discovery, then waits for enough stations, then takes the screenshot.
 * Progress between ticks is kept in adapterChosen_, stationsShownAt_ and finished_. Success, a
 * failed save and the time-out all leave through finish.
 */
#include "HeadlessRun.hpp"

#include "state/ProfinetAppState.hpp"
#include "viewmodels/ContentViewModel.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>

namespace quillmont {
namespace {

// The list keeps filling for a moment after the first rows; a short settle shows the plant as
// a user would see it and lets the scene graph draw the last change.
constexpr qint64 settleMilliseconds = 1500;

void say(const QString& text) {
    std::fprintf(stderr, "Quillmont: %s\n", qPrintable(text));
}

} // namespace

HeadlessRun::HeadlessRun(HeadlessRunOptions options, ProfinetAppState& state,
                         QQuickWindow& window, ContentViewModel* content, QObject* parent)
    : QObject(parent), options_(std::move(options)), state_(state), window_(&window),
      content_(content) {
    elapsed_.start();
    poll_.setInterval(100);
    connect(&poll_, &QTimer::timeout, this, &HeadlessRun::step);
    poll_.start();
}

void HeadlessRun::step() {
    if (finished_) {
        return;
    }
    // Comes before the other checks, so the limit also covers the wait for an adapter. The seconds
    // are widened first: 3,000,000 s is 3,000,000,000 ms, more than a 32-bit int holds.
    if (elapsed_.elapsed() > qint64(options_.timeoutSeconds) * 1000) {
        const int shown = content_ != nullptr ? content_->visibleStationCount() : 0;
        finish(2, QStringLiteral("gave up after %1 s: %2 of %3 stations shown; %4")
                      .arg(options_.timeoutSeconds)
                      .arg(shown)
                      .arg(options_.minimumStations)
                      .arg(state_.errorText().isEmpty() ? state_.statusText()
                                                        : state_.errorText()));
        return;
    }
    if (!adapterChosen_) {
        if (!options_.interfaceName.isEmpty()) {
            const auto& adapters = state_.interfaces();
            const auto name = options_.interfaceName.toStdString();
            // The adapter may not be listed yet, so the next tick looks again. The name must match
            // exactly.
            if (std::none_of(adapters.begin(), adapters.end(),
                             [&](const auto& adapter) { return adapter.name == name; })) {
                return;
            }
            state_.selectInterface(options_.interfaceName, options_.startDiscovery);
        } else if (state_.selectedInterfaceName().isEmpty()) {
            return;
        }
        adapterChosen_ = true;
        // Already the chosen adapter: choosing it again starts nothing.
        if (options_.startDiscovery && !state_.isDiscoveryRunning()) {
            state_.startDiscovery();
        }
        say(QStringLiteral("adapter %1, discovery %2")
                .arg(state_.selectedInterfaceName(),
                     state_.isDiscoveryRunning() ? QStringLiteral("running")
                                                 : QStringLiteral("stopped")));
    }
    if (options_.screenshotPath.isEmpty() || content_ == nullptr || window_ == nullptr) {
        return;
    }
    if (content_->visibleStationCount() < options_.minimumStations) {
        // Falling below the minimum restarts the settle time. Rows shown at 4000 ms, lost at 4800
        // and back at 5000 give a picture no earlier than 6500 ms.
        stationsShownAt_ = -1;
        return;
    }
    if (stationsShownAt_ < 0) {
        stationsShownAt_ = elapsed_.elapsed();
        return;
    }
    if (elapsed_.elapsed() - stationsShownAt_ < settleMilliseconds) {
        return;
    }
    const QImage image = window_->grabWindow();
    if (image.isNull() || !image.save(options_.screenshotPath)) {
        finish(1, QStringLiteral("could not save the window to %1").arg(options_.screenshotPath));
        return;
    }
    finish(0, QStringLiteral("saved the main window (%1 × %2, %3 stations shown) to %4")
                  .arg(image.width())
                  .arg(image.height())
                  .arg(content_->visibleStationCount())
                  .arg(options_.screenshotPath));
}

// The flag and the timer come first, so a tick delivered while the window closes cannot finish the
// run a second time.
void HeadlessRun::finish(int status, const QString& message) {
    finished_ = true;
    poll_.stop();
    say(message);
    // Closing the window stops discovery the way a user's close does.
    if (window_ != nullptr) {
        window_->close();
    }
    QCoreApplication::exit(status);
}

} // namespace quillmont
