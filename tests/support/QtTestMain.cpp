#include <QApplication>
#include <gtest/gtest.h>

// Runs the GoogleTest cases inside a Qt application object, so widgets and event loops work.
int main(int argc, char** argv) {
    // CTest sets the offscreen platform for the cases, but not for listing them before they run.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
