#include "Application.h"

#include <gtest/gtest.h>

// Runs the GoogleTest cases inside the tool's application object, so widgets and event loops work
// and an exception escaping a handler meets the same last-chance error box as in the program.
// Widgets run offscreen also when CTest lists the cases, which it does without the test
// environment.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
