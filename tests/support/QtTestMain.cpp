#include <QApplication>
#include <gtest/gtest.h>

// Runs the GoogleTest cases inside a Qt application object, so widgets and event loops work.
// Offscreen unless told otherwise: CTest's test discovery runs this without CTest's environment.
int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
