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
    setenv("XDG_CONFIG_HOME", folder.constData(), 1);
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
