#pragma once

#include "Unit1.h"
#include "Unit2.h"

#include <gtest/gtest.h>

// Both windows as the program creates them, stored in the globals the tool code uses.
class FormsFixture : public testing::Test {
protected:
    void SetUp() override {
        Form1 = &mainWindow;
        LogForm = &logWindow;
    }
    void TearDown() override {
        LogForm = nullptr;
        Form1 = nullptr;
    }

    TForm1 mainWindow;
    TLogForm logWindow;
};
