// Test programs run on a real QApplication: the offscreen platform unless the
// caller chose one (test discovery runs them without the test environment).
#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own settings (the file dialogs' last folder and history) kept per
    // run: tests running side by side would otherwise read and write one file.
    QTemporaryDir Settings;
    if (Settings.isValid())
        qputenv("XDG_CONFIG_HOME", Settings.path().toLocal8Bit());
    QApplication App(argc, argv);
    return RUN_ALL_TESTS();
}
