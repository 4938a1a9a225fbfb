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

// Logarithmic axes: 100 Hz … 100 kHz across 300 columns and 1 … 1000 up
// 300 rows, a decade every 100 pixels, both drawn against the first
// (logarithmic) axis of their direction, the second vertical one linear.
class LogInteraction : public Interaction {
protected:
    void MakeLog() {
        Make(300, 300);
        for (TAxis* axis : {g->XAxes[0].get(), g->YAxes[0].get()}) axis->Logarithmic = true;
        Set(*g->XAxes[0], 100, 1e5);
        Set(*g->YAxes[0], 1, 1000);
    }
    static void Set(TAxis& axis, double lo, double hi) {
        axis.ViewMin = lo;
        axis.ViewMax = hi;
    }
    static void ExpectRange(const TAxis& axis, double lo, double hi) {
        EXPECT_NEAR(axis.ViewMin / lo, 1, 1e-12) << axis.ViewMin;
        EXPECT_NEAR(axis.ViewMax / hi, 1, 1e-12) << axis.ViewMax;
    }
    static double Decades(const TAxis& axis) { return std::log10(axis.ViewMax / axis.ViewMin); }
};

// Dragging and the arrow keys move a logarithmic range by a factor: each end
// by the same one, a decade per decade's pixels; the linear axis beside it
// moves by its own span as ever.
TEST_F(LogInteraction, DragAndArrowKeysMoveBothEndsByOneFactor) {
    struct Case { int dx, dy; double xFactor, yFactor; };
    for (const Case& c : {Case{-100, 0, 10, 1}, Case{50, 0, 1 / std::sqrt(10), 1}, Case{0, 200, 1, 100},
                          Case{-30, -30, std::pow(10, 0.3), std::pow(10, -0.3)}}) {
        MakeLog();
        g->GraphMouseDown(150, 150);
        g->GraphMouseMove(150 + c.dx / 2, 150 + c.dy / 2, g.get());  // the drag's ends count, not its way
        g->GraphMouseMove(150 + c.dx, 150 + c.dy, g.get());
        ExpectRange(*g->XAxes[0], 100 * c.xFactor, 1e5 * c.xFactor);
        ExpectRange(*g->YAxes[0], c.yFactor, 1000 * c.yFactor);
        const double shift = 10.0 * c.dy / 300;
        EXPECT_NEAR(g->YAxes[1]->ViewMin, shift, 1e-12);
        EXPECT_NEAR(g->YAxes[1]->ViewMax, 10 + shift, 1e-12);
    }
    MakeLog();
    g->GraphKeyDown(VK_RIGHT, 0);
    g->GraphKeyDown(VK_UP, 0);
    g->KeyTimerTick(&g->Timer());  // 10 pixels: a tenth of a decade
    ExpectRange(*g->XAxes[0], 100 * std::pow(10, 0.1), 1e5 * std::pow(10, 0.1));
    ExpectRange(*g->YAxes[0], std::pow(10, 0.1), 1000 * std::pow(10, 0.1));
}

// The wheel takes 12 % off the decades (adds them, outwards), the value
// under the mouse staying under it (36 pixels split without rounding at
// these positions).
TEST_F(LogInteraction, WheelZoomsInDecadesAboutTheMouse) {
    struct Case { int delta, mouse; double decades; };
    for (const Case& c : {Case{120, 150, 3 * 0.88}, Case{120, 0, 3 * 0.88}, Case{120, 275, 3 * 0.88},
                          Case{-120, 50, 3 * 1.12}, Case{-120, 300, 3 * 1.12}}) {
        MakeLog();
        const double x = g->XAxes[0]->PixelToValue(c.mouse), y = g->YAxes[0]->PixelToValue(c.mouse);
        g->GraphMouseWheel(c.delta, c.mouse, c.mouse, g.get());
        EXPECT_NEAR(g->XAxes[0]->PixelToValue(c.mouse) / x, 1, 1e-12) << c.delta << " at " << c.mouse;
        EXPECT_NEAR(g->YAxes[0]->PixelToValue(c.mouse) / y, 1, 1e-12) << c.delta << " at " << c.mouse;
        EXPECT_NEAR(Decades(*g->XAxes[0]), c.decades, 1e-12);
        EXPECT_NEAR(Decades(*g->YAxes[0]), c.decades, 1e-12);
    }
}

// However far it is dragged or zoomed, a logarithmic range stays above 0,
// finite and the right way round; zoomed in as far as it goes it still
// resolves, and zooms out again.
TEST_F(LogInteraction, RangesStayAboveZeroFiniteAndResolved) {
    const auto expectValid = [this](const char* what) {
        for (TAxis* axis : {g->XAxes[0].get(), g->YAxes[0].get()}) {
            EXPECT_GT(axis->ViewMin, 0) << what;
            EXPECT_LT(axis->ViewMin, axis->ViewMax) << what;
            EXPECT_TRUE(std::isfinite(axis->ViewMax)) << what;
        }
    };
    MakeLog();
    g->GraphMouseDown(0, 0);
    g->GraphMouseMove(40000, -40000, g.get());  // 400 decades down: below the doubles
    expectValid("dragged far down");
    g->GraphMouseMove(-40000, 40000, g.get());
    expectValid("dragged far up");
    g->GraphMouseUp();
    MakeLog();
    for (int i = 0; i < 300; ++i) g->GraphMouseWheel(-120, 100, 100, g.get());
    expectValid("zoomed out");
    g->GraphKeyDown(VK_LEFT, ssCtrl);
    g->GraphKeyDown(VK_RIGHT, ssCtrl);
    for (int i = 0; i < 300; ++i) g->KeyTimerTick(&g->Timer());
    expectValid("keys zoomed out");
    MakeLog();
    for (int i = 0; i < 800; ++i) g->GraphMouseWheel(120, 117, 117, g.get());
    expectValid("zoomed in");
    const TAxis& x = *g->XAxes[0];
    EXPECT_GE(x.ViewMax - x.ViewMin, 1000 * (std::nextafter(x.ViewMax, HUGE_VAL) - x.ViewMax));
    EXPECT_GT(x.PixelToValue(300), x.PixelToValue(0));
    for (int i = 0; i < 800; ++i) g->GraphMouseWheel(-120, 117, 117, g.get());
    EXPECT_GT(Decades(x), 1);
}

// Fitting a logarithmic axis adds a tenth of the data's decades at each end;
// its data are the values above 0 drawn against it.
TEST_F(LogInteraction, FitToDataFitsThePositiveDataInDecades) {
    MakeLog();
    TAxis& axis = *g->YAxes[0];
    struct Case { double dataMin, dataMax, lo, hi; };
    const Case cases[] = {
        {100, 1e5, std::pow(10, 1.7), std::pow(10, 5.3)},
        {2, 2e10, 0.2, 2e11},
        {1e24, -1e24, 1, 1000},  // nothing drawn
        {-5, 100, 1, 1000},      // not from items: a colour map's grid
        {7, 7, 1, 1000},         // a single value
    };
    for (const Case& c : cases) {
        Set(axis, 1, 1000);
        axis.DataMin = c.dataMin;
        axis.DataMax = c.dataMax;
        axis.FitToData();
        ExpectRange(axis, c.lo, c.hi);
    }
    // Nearly constant: the narrowest range it takes, around the value.
    axis.DataMin = 1000;
    axis.DataMax = std::nextafter(1000.0, 2000.0);
    axis.FitToData();
    EXPECT_LT(axis.ViewMin, 1000);
    EXPECT_GT(axis.ViewMax, axis.DataMax);
    EXPECT_LT(Decades(axis), 1e-9);
    // From a redraw: a curve's points at and below 0 are no data of it.
    auto line = g->MakeItem<TLine>();
    line->AutoRange = true;
    line->Points = {{100, -3}, {200, 0}, {300, 2}, {400, 50}, {1e6, 5000}};  // the last beyond the view
    g->Redraw(g.get());
    EXPECT_EQ(axis.DataMin, 2);
    EXPECT_EQ(axis.DataMax, 50);
    axis.FitToData();
    ExpectRange(axis, 2 / std::pow(25, 0.1), 50 * std::pow(25, 0.1));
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
