// The state tests run under a QCoreApplication whose settings, of every format and scope, live
// in a temporary folder: no test ever reads or writes the user's real settings.

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QTemporaryDir settingsFolder;
    if (!settingsFolder.isValid()) {
        std::fprintf(stderr, "cannot create a temporary settings folder\n");
        return 1;
    }
    const QByteArray folder = settingsFolder.path().toUtf8();
    // The environment is set here, before anything starts a thread (a getenv beside a setenv
    // crashes), and never changed by a test: the settings folder; a folder at the head of PATH
    // where the installer's tests put their fake systemctl and pkexec; and a service socket of
    // the run's own, where nothing listens unless a test does.
    setenv("XDG_CONFIG_HOME", folder.constData(), 1);
    const char* path = std::getenv("PATH");
    setenv("PATH", (folder + "/fake-bin:" + (path != nullptr ? path : "")).constData(), 1);
    setenv("VANTOREL_SOCKET", (folder + "/vantorel.sock").constData(), 1);
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        for (const auto scope : {QSettings::UserScope, QSettings::SystemScope}) {
            QSettings::setPath(format, scope, settingsFolder.path());
        }
    }
    QCoreApplication::setOrganizationName("QuillmontTests");
    QCoreApplication::setApplicationName("QuillmontStateTests");
    QCoreApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
