// The main of the lab tests that show the application's views: one offscreen QApplication (as
// in the program; QtTest's mouse helpers, built with Qt Widgets, expect one) for the whole run,
// drawn by the software scene graph as on a machine without a GPU, then the same root and
// namespace checks as the other lab tests (skipped with exit code 77 where they cannot run).

#include <QApplication>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/QQmlExtensionPlugin>

#include "lab/LabAvailability.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

Q_IMPORT_QML_PLUGIN(Quillmont_ViewModelsPlugin)
Q_IMPORT_QML_PLUGIN(Quillmont_ViewsPlugin)

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();
    if (const auto exitCode = profinet::lab::labPreconditionExitCode())
        return *exitCode;
    const profinet::lab::TemporaryConfigurationHome configurationHome;
    // No display is needed: the views render offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication application(argc, argv);
    QQuickStyle::setStyle("Fusion");
    return RUN_ALL_TESTS();
}
