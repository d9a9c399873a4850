#pragma once

// The device screens end to end: the application's own views (detail pane and direct
// configuration view) over the application state, the real Vantorel and a simulated plant,
// driven through their objectName-addressed items with real mouse clicks and key presses on an
// offscreen window.

#include "lab/AppStateLab.hpp"

#include "viewmodels/ContentViewModel.hpp"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <functional>
#include <memory>
#include <string>

namespace profinet::lab {

class DeviceScreensLab {
public:
    DeviceScreensLab(const std::string& plantName, LabPlantOptions options = {});
    ~DeviceScreensLab();

    /// Empty once the plant, the service, the state and the views are up; else what failed.
    std::string error() const;
    AppStateLab& lab() { return *lab_; }
    quillmont::ProfinetAppState& state() { return lab_->state(); }
    quillmont::ContentViewModel& content() { return *content_; }

    /// The first visible item with this objectName, or null.
    QQuickItem* item(const QString& objectName) const;
    /// Waits until the item exists and `ready` holds for it; null after `milliseconds`.
    QQuickItem* waitForItem(const QString& objectName,
                            const std::function<bool(QQuickItem&)>& ready = {},
                            int milliseconds = 15000) const;
    /// A left click in the middle of the item; false when it is hidden or disabled.
    bool click(QQuickItem* target);
    /// Replaces the text of a field as the user does: focus, select all, type.
    bool typeInto(QQuickItem* field, const QString& text);

private:
    void settleLayout();

    std::unique_ptr<AppStateLab> lab_;
    std::unique_ptr<QQmlApplicationEngine> engine_;
    QQuickWindow* window_ = nullptr;
    quillmont::ContentViewModel* content_ = nullptr;
    std::string error_;
};

} // namespace profinet::lab
