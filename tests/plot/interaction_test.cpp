#include <cmath>

#include <gtest/gtest.h>

#include "plot/Graph2D.h"

namespace {

// A plot with both ranges 0 … 10 that counts its redraws.
class Interaction : public testing::Test {
protected:
    void Make(int w, int h) {
        g = std::make_unique<TGraph2D>(w, h);
        g->AddAxis(1);
        for (auto* axes : {&g->XAxes, &g->YAxes})
            for (auto& axis : *axes) {
                axis->ViewMin = 0;
                axis->ViewMax = 10;
            }
        g->OnPresent = [this] { ++Redraws; };
    }
    void ExpectRanges(const std::vector<std::unique_ptr<TAxis>>& axes, double lo, double hi) {
        for (auto& axis : axes) {
            EXPECT_NEAR(axis->ViewMin, lo, 1e-12);
            EXPECT_NEAR(axis->ViewMax, hi, 1e-12);
        }
    }
    std::unique_ptr<TGraph2D> g;
    int Redraws = 0;
};

TEST_F(Interaction, DragMovesTheCurvesWithTheMouse) {
    Make(500, 500);
    g->GraphMouseMove(50, 50, g.get());  // no button: nothing
    EXPECT_EQ(Redraws, 0);
    g->GraphMouseDown(0, 0);
    g->GraphMouseMove(50, 50, g.get());
    ExpectRanges(g->XAxes, -1, 9);
    ExpectRanges(g->YAxes, 1, 11);
    EXPECT_EQ(Redraws, 1);
    g->GraphMouseUp();
    g->GraphMouseMove(0, 0, g.get());
    ExpectRanges(g->XAxes, -1, 9);
}

TEST_F(Interaction, WheelZoomsAboutTheMouse) {
    struct Case { int delta; double lo, hi; };
    for (const Case& c : {Case{120, 0.6, 9.4}, Case{-120, -0.6, 10.6}}) {
        Make(1000, 500);
        g->GraphMouseWheel(c.delta, 500, 250, g.get());
        ExpectRanges(g->XAxes, c.lo, c.hi);
        ExpectRanges(g->YAxes, c.lo, c.hi);
    }
    // About a corner: the value under the mouse stays.
    Make(1000, 500);
    g->GraphMouseWheel(120, 0, 500, g.get());
    ExpectRanges(g->XAxes, 0, 8.8);
    ExpectRanges(g->YAxes, 0, 8.8);
}

TEST_F(Interaction, WheelThatWouldInvertARangeLeavesIt) {
    Make(1000, 500);
    g->GraphMouseWheel(1200, 500, 250, g.get());  // would zoom to nothing and beyond
    ExpectRanges(g->XAxes, 0, 10);
    ExpectRanges(g->YAxes, 0, 10);
    g->GraphMouseWheel(-2147483647, 500, 250, g.get());
    for (auto& axis : g->XAxes) EXPECT_LT(axis->ViewMin, axis->ViewMax);
}

// Hundreds of notches in would shrink a range to a few ulps, where every
// tick reads alike and a notch out rounds back to the same range.
TEST_F(Interaction, WheelZoomStopsWhereTheAxisStillResolvesAndZoomsOutAgain) {
    Make(1000, 500);
    for (auto& axis : g->XAxes) {
        axis->ViewMin = 1.939072848e-6;
        axis->ViewMax = 1.939072848e-6 + 1e-6;
    }
    for (int i = 0; i < 400; ++i) g->GraphMouseWheel(120, 317, 250, g.get());
    const TAxis& x = *g->XAxes[0];
    const double ulp = std::nextafter(x.ViewMax, 1.0) - x.ViewMax;
    EXPECT_GE(x.ViewMax - x.ViewMin, 1000 * ulp);
    EXPECT_LT(x.ViewMax - x.ViewMin, 2000 * ulp);  // it did zoom as far as it may
    for (int i = 0; i < 400; ++i) g->GraphMouseWheel(-120, 317, 250, g.get());
    EXPECT_GT(x.ViewMax - x.ViewMin, 1e-6);
    for (auto& axis : g->YAxes) EXPECT_GT(axis->ViewMax - axis->ViewMin, 0);
}

TEST_F(Interaction, ArrowKeysPanAndZoomPerTick) {
    struct Case { std::vector<int> keys; TShiftState shift; double xlo, xhi, ylo, yhi; };
    const Case cases[] = {
        {{VK_RIGHT}, 0, 0.2, 10.2, 0, 10},
        {{VK_LEFT}, 0, -0.2, 9.8, 0, 10},
        {{VK_LEFT, VK_RIGHT}, 0, 0.2, 9.8, 0, 10},
        {{VK_LEFT, VK_RIGHT}, ssCtrl, -0.2, 10.2, 0, 10},
        {{VK_UP}, 0, 0, 10, 0.2, 10.2},
        {{VK_DOWN}, 0, 0, 10, -0.2, 9.8},
        {{VK_UP, VK_DOWN}, ssCtrl, 0, 10, -0.2, 10.2},
    };
    for (const Case& c : cases) {
        Make(500, 500);
        for (int key : c.keys) g->GraphKeyDown(key, c.shift);
        EXPECT_TRUE(g->Timer().Enabled());
        g->KeyTimerTick(&g->Timer());
        ExpectRanges(g->XAxes, c.xlo, c.xhi);
        ExpectRanges(g->YAxes, c.ylo, c.yhi);
        for (int key : c.keys) g->GraphKeyUp(key, 0);
        g->KeyTimerTick(&g->Timer());  // nothing held: the timer stops itself
        EXPECT_FALSE(g->Timer().Enabled());
        EXPECT_EQ(Redraws, 1);
        Redraws = 0;
    }
}

TEST_F(Interaction, NonArrowKeyStartsTheTimerWhichStopsWithoutRedrawing) {
    Make(500, 500);
    g->GraphKeyDown(65, ssShift);
    EXPECT_TRUE(g->Timer().Enabled());
    EXPECT_EQ(g->KeyShift, ssShift);
    g->KeyTimerTick(&g->Timer());
    EXPECT_FALSE(g->Timer().Enabled());
    EXPECT_EQ(Redraws, 0);
}

TEST_F(Interaction, KeyZoomOnATinyPlotKeepsTheRangeValid) {
    Make(15, 15);
    g->GraphKeyDown(VK_LEFT, 0);
    g->GraphKeyDown(VK_RIGHT, 0);
    g->KeyTimerTick(&g->Timer());  // 10 px in from each end of 15 px
    ExpectRanges(g->XAxes, 0, 10);
}

TEST_F(Interaction, FitToDataAddsATenthAtEachEnd) {
    Make(100, 100);
    TAxis& axis = *g->YAxes[0];
    struct Case { double dataMin, dataMax, lo, hi; };
    const Case cases[] = {
        {2, 4, 1.8, 4.2},
        {1e24, -1e24, 0, 10},  // nothing drawn
        {3, 3, 0, 10},         // a single value
        {-HUGE_VAL, 1, 0, 10}, // not a usable range
    };
    for (const Case& c : cases) {
        axis.ViewMin = 0;
        axis.ViewMax = 10;
        axis.DataMin = c.dataMin;
        axis.DataMax = c.dataMax;
        axis.FitToData();
        EXPECT_NEAR(axis.ViewMin, c.lo, 1e-12);
        EXPECT_NEAR(axis.ViewMax, c.hi, 1e-12);
    }
}

TEST_F(Interaction, PressTakesTheFocusAndRecordsTheDragOrigin) {
    Make(100, 100);
    struct Catcher : TKeyCatcher {
        int* Calls;
        explicit Catcher(int* calls) : Calls(calls) {}
        void SetFocus() override { ++*Calls; }
    };
    int focusCalls = 0;
    g->SetKeyCatcher(std::make_unique<Catcher>(&focusCalls));
    g->XAxes[0]->ViewMin = 3;
    g->GraphMouseDown(10, 20);
    EXPECT_EQ(focusCalls, 1);
    EXPECT_TRUE(g->Dragging);
    EXPECT_EQ(g->DragStartX, 10);
    EXPECT_EQ(g->DragStartY, 20);
    EXPECT_EQ(g->XAxes[0]->DragOrigin, 3);
    EXPECT_EQ(Redraws, 0);  // the press itself does not redraw
}

}  // namespace
