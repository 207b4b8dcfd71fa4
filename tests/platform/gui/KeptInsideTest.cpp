/*
 * Checks the arithmetic that fits a rectangle into a screen area, then checks on a real window
 * that this placing happens once, at show time. The window records its events, so the test can
 * also tell that none it looks for was swallowed.
 */
#include "KeepOnScreen.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QList>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

TEST(KeptInside, KeepsAFittingPlaceAndMovesOthersTheLeastWayIn) {
    const QRect area(0, 0, 640, 512);
    struct Case {
        const char* what;
        QRect outer;
        QPoint place;
    };
    // Third row: the right edge would be 367 + 425 = 792, so x drops to 640 - 425 = 215, and y to
    // 512 - 239 = 273. In the last row neither side can fit, and the area's top left corner wins.
    for (const Case& row : {
             Case{"fits", {367, 334, 200, 100}, {367, 334}},
             Case{"touches the bottom right corner", {440, 412, 200, 100}, {440, 412}},
             Case{"off the right and bottom", {367, 334, 425, 239}, {215, 273}},
             Case{"off the left and top", {-30, -5, 200, 100}, {0, 0}},
             Case{"wider and taller than the area", {100, 100, 700, 600}, {0, 0}},
         }) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(keptInside(row.outer, area), row.place);
    }
    EXPECT_EQ(keptInside({1300, 20, 200, 100}, {1280, 0, 1024, 768}), QPoint(1300, 20))
        << "a second screen to the right";
}

namespace {

// A window that remembers which events reached it.
class EventRecorder : public QWidget {
public:
    QList<QEvent::Type> received;

protected:
    // Records before handling, so an event stopped by a filter on the window would be missing from
    // the list.
    bool event(QEvent* event) override {
        received.append(event->type());
        return QWidget::event(event);
    }
};

} // namespace

// Placed once, as it is shown: where the user moves it later is the user's, and every other event
// reaches the window as before.
TEST(KeepOnScreen, PlacesTheWindowAsItIsShownOnlyAndTakesNoEventFromIt) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EventRecorder window;
    window.resize(200, 100);
    // Leaves 50 of the 200 pixels inside the area, so showing the window has to shift it left.
    window.move(area.x() + area.width() - 50, area.y() + 10);
    KeepOnScreen::install(window, window.size());
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.frameGeometry().right(), area.right()) << "moved just inside as it was shown";
    EXPECT_TRUE(area.contains(window.frameGeometry()));

    const QPoint usersPlace(area.x() + area.width() - 50, area.y() + 20);
    window.move(usersPlace);
    QTest::keyClick(&window, Qt::Key_A);
    // Gives a late correction the chance to run before the position is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.pos(), usersPlace) << "moved back after the user moved it";
    EXPECT_TRUE(window.received.contains(QEvent::Move));
    EXPECT_TRUE(window.received.contains(QEvent::KeyPress));
}
