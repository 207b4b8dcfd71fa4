/*
 * Checks where keptInside puts a window's outer rectangle within a screen area.
 */
#include "KeepOnScreen.h"

#include <gtest/gtest.h>

TEST(KeptInside, KeepsAFittingPlaceAndMovesOthersTheLeastWayIn) {
    const QRect area(0, 0, 640, 512);
    struct Case {
        const char* what;
        QRect outer;
        QPoint place;
    };
    for (const Case& row : {
             // Off the right and bottom, the largest fitting place is 640 - 425 = 215 and 512 -
             // 239 = 273; a rectangle larger than the area gets the area's top left corner.
             Case{"fits", {367, 334, 200, 100}, {367, 334}},
             Case{"touches the bottom right corner", {440, 412, 200, 100}, {440, 412}},
             Case{"off the right and bottom", {367, 334, 425, 239}, {215, 273}},
             Case{"off the left and top", {-30, -5, 200, 100}, {0, 0}},
             Case{"wider and taller than the area", {100, 100, 700, 600}, {0, 0}},
         }) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(keptInside(row.outer, area), row.place);
    }
    // This area starts at x = 1280, so 1300 already fits.
    EXPECT_EQ(keptInside({1300, 20, 200, 100}, {1280, 0, 1024, 768}), QPoint(1300, 20))
        << "a second screen to the right";
}
