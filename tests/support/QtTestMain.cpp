#include <QApplication>
#include <gtest/gtest.h>

// Runs the GoogleTest cases inside a Qt application object, so widgets and event loops work.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
