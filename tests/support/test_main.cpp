// The main of every test program: an offscreen QApplication, and a temporary folder and
// settings store of its own so that no test reaches the user's real files.
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/support/TempFolder.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty()
                                   ? QByteArray("offscreen")
                                   : qgetenv("QT_QPA_PLATFORM"));
    ::testing::InitGoogleTest(&argc, argv);
    test::IsolatedEnvironment isolated;
    test::ScopedEnv config("XDG_CONFIG_HOME", (isolated.Root() / "config").string());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
