#include <QApplication>
#include <gtest/gtest.h>

// Runs the GoogleTest cases inside a Qt application object, so widgets and event loops work.
// Widgets run offscreen unless the caller chose a platform: CTest also starts the executable
// without its test environment to list the cases.
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
