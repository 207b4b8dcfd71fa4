#include "HandlerBoundary.h"
#include "ModalBoxCatcher.h"
#include "PlatformErrors.h"

#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

constexpr int Clicks = 20;

// An exception that unwinds through Qt's mouse event and signal code skips Qt's clean-up there:
// the event's points, a string and more, some 270 bytes a click. In the AddressSanitizer build,
// LeakSanitizer's check at the end of the process, which runs this case alone, fails it when any
// of that is lost.
TEST(HandlerBoundary, AThrowingClickHandlerShowsItsBoxEachTimeAndLeaksNothing) {
    ModalBoxCatcher catcher;
    QPushButton button;
    button.show();
    int clicks = 0;
    QObject::connect(&button, &QPushButton::clicked, &button, HandlerBoundary::guarded([&clicks] {
        ++clicks;
        throw Exception("click failed");
    }));
    for (int n = 0; n < Clicks; ++n)
        QTest::mouseClick(&button, Qt::LeftButton);

    EXPECT_EQ(clicks, Clicks);
    ASSERT_EQ(catcher.boxes().size(), static_cast<std::size_t>(Clicks));
    for (const CaughtBox& box : catcher.boxes())
        EXPECT_EQ(box.text, QStringLiteral("click failed."));
}

} // namespace
