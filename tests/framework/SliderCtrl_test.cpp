// The trackbar: its range, page step and tick frequency, and which moves it reports.
#include "framework/SliderCtrl.h"

#include <gtest/gtest.h>

#include <QTest>
#include <vector>

#include "framework/ControlForm.h"

namespace {

// Drives a CSliderCtrl through its setters, then through key clicks. The page step follows the
// range, and the scroll handler stays silent for SetPos and SetRange but gets TB_ENDTRACK for a
// key that moves the position.
TEST(SliderCtrl, StartsFromZeroToAHundredAndPagesAFifthOfItsRange) {
    CSliderCtrl slider;
    EXPECT_EQ(slider.GetRangeMin(), 0);
    EXPECT_EQ(slider.GetRangeMax(), 100);
    EXPECT_EQ(slider.pageStep(), 20);
    EXPECT_EQ(slider.orientation(), Qt::Horizontal);

    // The page is a fifth of the span, rounded down but at least 1: 1..50 spans 49 and gives 9,
    // while 0..3 and the empty range 5..5 both come to 0 and are raised to 1.
    const struct { int min, max, page; } ranges[] = {{0, 20, 4}, {1, 50, 9}, {0, 3, 1}, {5, 5, 1}};
    for (const auto& r : ranges) {
        slider.SetRange(r.min, r.max, true);
        EXPECT_EQ(slider.GetRangeMin(), r.min);
        EXPECT_EQ(slider.GetRangeMax(), r.max);
        EXPECT_EQ(slider.pageStep(), r.page) << r.min << ".." << r.max;
    }
    slider.SetTicFreq(5);
    EXPECT_EQ(slider.GetTicFreq(), 5);
}

TEST(SliderCtrl, ReportsTheUsersMovesOnlyAndStaysInItsRange) {
    CSliderCtrl slider;
    std::vector<unsigned> codes;
    slider.SetScrollHandler([&](unsigned code) { codes.push_back(code); });
    slider.SetRange(0, 20);
    slider.SetPos(7);
    EXPECT_EQ(slider.GetPos(), 7);
    slider.SetPos(50);
    EXPECT_EQ(slider.GetPos(), 20);
    slider.SetRange(0, 10);  // pulls the position in
    EXPECT_EQ(slider.GetPos(), 10);
    EXPECT_TRUE(codes.empty());

    QTest::keyClick(&slider, Qt::Key_Left);
    EXPECT_EQ(slider.GetPos(), 9);
    // The range 0..10 has a page of 2, and Page Down goes towards the minimum: 9 becomes 7.
    QTest::keyClick(&slider, Qt::Key_PageDown);
    EXPECT_EQ(slider.GetPos(), 7);
    QTest::keyClick(&slider, Qt::Key_End);
    EXPECT_EQ(slider.GetPos(), 10);
    QTest::keyClick(&slider, Qt::Key_Right);  // already at the end: no move, no report
    EXPECT_EQ(codes, (std::vector<unsigned>{TB_ENDTRACK, TB_ENDTRACK, TB_ENDTRACK}));
}

}  // namespace
