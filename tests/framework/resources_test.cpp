// Dialog units turned into pixels by the template's font.
#include "framework/resources.h"

#include <gtest/gtest.h>

#include <QRect>
#include <QSize>

namespace {

// Checks that dialog units scale with the template's font and that neighbouring controls share an
// edge in pixels, with neither gap nor overlap.
const DialogTemplate kDialog{1, 200, 100, "Sans Serif", 8};

TEST(DialogUnits, ControlsThatMeetInDialogUnitsMeetOnScreen) {
    const QSize cell = DialogSizeInPixels({2, 4, 8, "Sans Serif", 8});  // one character
    for (int x = 0; x < 40; ++x) {
        for (int width = 1; width < 12; ++width) {
            const QRect left = DialogUnitsToPixels(kDialog, x, x, width, width);
            const QRect right = DialogUnitsToPixels(kDialog, x + width, x + width, 5, 5);
            // QRect::right() is the last pixel inside, hence the + 1. Edges have to be converted,
            // not widths: with a cell 6 wide, units 1 and 2 fall at pixels 1 and 3, but a width of
            // 1 rounded by itself would end at 2.
            EXPECT_EQ(left.right() + 1, right.left()) << x << " " << width;
            EXPECT_EQ(left.bottom() + 1, right.top()) << x << " " << width;
            EXPECT_EQ(left.left(), x * cell.width() / 4);
            EXPECT_EQ(left.top(), x * cell.height() / 8);
        }
    }
    EXPECT_EQ(DialogUnitsToPixels(kDialog, 0, 0, 4, 8).size(), cell);
}

TEST(DialogUnits, ALargerFontMakesLargerUnits) {
    const QSize small = DialogSizeInPixels(kDialog);
    const QSize large = DialogSizeInPixels({1, 200, 100, "Sans Serif", 16});
    EXPECT_GT(large.width(), small.width());
    EXPECT_GT(large.height(), small.height());
}

}  // namespace
