#pragma once

#include <QQuickItem>
#include <QString>

namespace profinet::lab {

/// The first visible item named `name` at or below `root` (depth first), or null.
QQuickItem* findVisible(QQuickItem* root, const QString& name);

} // namespace profinet::lab
