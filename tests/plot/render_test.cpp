#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "plot/Graph2D.h"
#include "numeric/numberformat.h"
#include "tests/plot/label_recorder.h"

namespace {

using Pixel = std::pair<int, int>;

// Pixels that are not the background colour.
std::set<Pixel> Drawn(const TBitmap& bitmap, TColor background) {
    std::set<Pixel> drawn;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            if (bitmap.PixelAt(x, y) != ColorToPixel(background)) drawn.insert({x, y});
    return drawn;
}

std::set<Pixel> Row(int y, int from, int to) {
    std::set<Pixel> row;
    for (int x = from; x < to; ++x) row.insert({x, y});
    return row;
}


struct Fn : IFunction {
    std::function<double(double)> F;
    explicit Fn(std::function<double(double)> f) : F(std::move(f)) {}
    double Eval(double x) const override { return F(x); }
};

// A bare canvas for the rasteriser: white, pen black.
class Raster : public testing::Test {
protected:
    void SetUp() override {
        g.Bitmap.SetSize(20, 20);
        g.Bitmap.FillRect(0, 0, 20, 20, clWhite);
        g.PenColor = clBlack;
    }
    std::set<Pixel> Plotted() const { return Drawn(g.Bitmap, clWhite); }
    TGraph2D g{20, 20};
};

// Solid lines: one pixel per step along the major axis, the minor
// coordinate truncated, the end point left out, the pen left there.
TEST_F(Raster, SolidLinesTakeOnePixelPerMajorStepAndLeaveOutTheirEnd) {
    struct TCase {
        const char* Name;
        int X0, Y0, X1, Y1;
        std::set<Pixel> Pixels;
    };
    const TCase cases[] = {
        {"horizontal", 0, 0, 10, 0, Row(0, 0, 10)},
        {"zero length", 5, 5, 5, 5, {}},
        {"x-major: y = x·3/5 truncated", 0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {"y-major, leftwards: x = (y − 3)·(−2)/5 + 3 truncated", 3, 3, 2, 7, {{3, 3}, {2, 4}, {2, 5}, {1, 6}}},
    };
    for (const TCase& c : cases) {
        SetUp();
        g.MoveTo(c.X0, c.Y0);
        g.LineTo(c.X1, c.Y1, StyleSolid);
        EXPECT_EQ(Plotted(), c.Pixels) << c.Name;
        EXPECT_EQ(g.PenX, c.X1) << c.Name;
        EXPECT_EQ(g.PenY, c.Y1) << c.Name;
    }
}

TEST_F(Raster, SegmentOutsideOnlyMovesThePen) {
    g.DashCounter = 7;
    g.MoveTo(-20, 3);
    g.LineTo(-5, 8, StyleDashed);
    EXPECT_TRUE(Plotted().empty());
    EXPECT_EQ(g.PenX, -5);
    EXPECT_EQ(g.PenY, 8);
    EXPECT_EQ(g.DashCounter, 7);
}

TEST_F(Raster, DashesRunOnAcrossVertices) {
    g.MoveTo(0, 2);
    for (int x = 2; x <= 16; x += 2) g.LineTo(x, 2, StyleDashed);
    std::set<Pixel> expected;
    for (int x = 0; x < 16; ++x)
        if ((x / 3) % 2 == 0) expected.insert({x, 2});
    EXPECT_EQ(Plotted(), expected);
    EXPECT_EQ(g.DashCounter, 16);
}

TEST_F(Raster, DottedDashDotAndUnknownPatterns) {
    g.MoveTo(0, 1);
    g.LineTo(6, 1, StyleDotted);
    g.MoveTo(0, 4);
    g.LineTo(6, 4, 7);  // no such pattern: nothing, but the counter runs
    EXPECT_EQ(Plotted(), (std::set<Pixel>{{0, 1}, {2, 1}, {4, 1}}));
    EXPECT_EQ(g.DashCounter, 12);
    SetUp();
    g.DashCounter = 0;
    g.MoveTo(0, 2);
    g.LineTo(20, 2, StyleDashDot);  // six on, one off, one on, two off
    std::set<Pixel> dashDot = Row(2, 0, 6);
    for (const Pixel& p : Row(2, 10, 16)) dashDot.insert(p);
    dashDot.insert({8, 2});
    dashDot.insert({18, 2});
    EXPECT_EQ(Plotted(), dashDot);
}

TEST_F(Raster, FarEndPointsAreClippedBeforeTheLoop) {
    // Would take billions of steps unclipped.
    g.MoveTo(-2147483647, 5);
    g.LineTo(2147483647, 5, StyleSolid);
    EXPECT_EQ(Plotted(), Row(5, 0, 20));
    SetUp();
    g.MoveTo(-2147483647, -2147483647);
    g.LineTo(2147483647, 2147483647, StyleSolid);
    EXPECT_EQ(Plotted().size(), 20u);
}

class Render : public testing::Test {
protected:
    void SetUp() override {
        SetDecimalSeparator(".");
        g.TextPainter = std::make_unique<TRecorder>(&labels);
    }
    TGraph2D g{100, 100};
    std::vector<Label> labels;
};

TEST_F(Render, ValuesToPixelsAndBack) {
    TAxis& x = *g.XAxes[0];
    TAxis& y = *g.YAxes[0];
    x.ViewMin = y.ViewMin = 0;
    x.ViewMax = y.ViewMax = 1;
    EXPECT_EQ(x.ValueToPixel(0.5), 50);
    EXPECT_EQ(x.ValueToPixel(0.125), 12);  // 12.5 to even
    EXPECT_EQ(y.ValueToPixel(0.75), 25);
    EXPECT_EQ(y.ValueToPixel(0), 100);
    EXPECT_EQ(x.PixelToValue(25), 0.25);
    EXPECT_EQ(y.PixelToValue(25), 0.75);
    TGraph2D empty(0, 10);
    EXPECT_EQ(empty.XAxes[0]->PixelToValue(5), 0.0);
}

TEST_F(Render, DataRangesComeFromTheVisibleItems) {
    TAxis* second = g.AddAxis(1);
    TAxis* third = g.AddAxis(1);
    auto single = g.MakeItem<TLine>();
    single->AutoRange = true;
    single->YAxis = second;
    single->Points = {{0, 5}};  // a lone point counts like a line's
    auto curve = g.MakeItem<TFunction>(std::make_unique<Fn>([](double x) { return 3 * x; }));
    g.Redraw(nullptr);
    EXPECT_EQ(second->DataMin, 5);
    EXPECT_EQ(second->DataMax, 5);
    EXPECT_EQ(third->DataMin, 1e24);
    EXPECT_EQ(third->DataMax, -1e24);
    EXPECT_DOUBLE_EQ(g.YAxes[0]->DataMin, -3);
    EXPECT_DOUBLE_EQ(g.YAxes[0]->DataMax, 3 * g.XAxes[0]->PixelToValue(99));
    curve->Visible = false;
    g.Redraw(nullptr);
    EXPECT_EQ(g.YAxes[0]->DataMin, 1e24);
}

// A one-step sweep is a single point: it must not vanish.
TEST_F(Render, ALonePointOfALineIsMarked) {
    g.XAxes[0]->ViewMin = g.YAxes[0]->ViewMin = 0;
    g.XAxes[0]->ViewMax = g.YAxes[0]->ViewMax = 100;
    g.YAxes[0]->Position = 1e10;  // axis lines out of the way
    g.XAxes[0]->Position = -1e10;
    auto line = g.MakeItem<TLine>();
    line->Points = {{20, 50}, {Undefined, 0}, {60, 50}, {70, 60}};  // lone, then a segment
    g.Redraw(nullptr);
    const std::set<Pixel> drawn = Drawn(g.Bitmap, clInfoBk);
    for (const Pixel& p : {Pixel{17, 50}, Pixel{23, 50}, Pixel{20, 47}, Pixel{20, 53}}) EXPECT_TRUE(drawn.count(p)) << p.first << "," << p.second;
    EXPECT_FALSE(drawn.count({60, 47}));  // a point with a neighbour gets no mark
}

TEST_F(Render, UndefinedValuesLeaveGaps) {
    // Defined on columns 0..39, 41 and 60..99 (x is the column number): the
    // lone column draws nothing.
    g.XAxes[0]->ViewMin = 0;
    g.XAxes[0]->ViewMax = 100;
    g.YAxes[0]->ViewMin = -1;
    g.YAxes[0]->ViewMax = 1;
    g.YAxes[0]->Position = 1e10;  // axis lines out of the way: the last column,
    g.XAxes[0]->Position = -1e10;  // the bottom row
    auto curve = g.MakeItem<TFunction>(std::make_unique<Fn>(
        [](double x) { return (x < 39.5 || (x > 40.5 && x < 41.5) || x > 59.5) ? 0.5 : Undefined; }));
    g.Redraw(nullptr);
    const std::set<Pixel> drawn = Drawn(g.Bitmap, clInfoBk);
    for (int x = 40; x < 60; ++x) EXPECT_EQ(drawn.count({x, 25}), 0u) << x;
    EXPECT_EQ(drawn.count({10, 25}), 1u);
    EXPECT_EQ(drawn.count({70, 25}), 1u);
}

TEST_F(Render, SamplesAreReusedOnlyForTheControlItself) {
    int evaluations = 0;
    auto curve = g.MakeItem<TFunction>(std::make_unique<Fn>([&](double x) {
        ++evaluations;
        return x;
    }));
    g.Redraw(nullptr);
    EXPECT_EQ(evaluations, 100);
    g.Redraw(&g);  // a repaint: every column keeps its x
    EXPECT_EQ(evaluations, 100);
    g.YAxes[0]->ViewMin = -5;  // a vertical change needs no new samples
    g.Redraw(&g);
    EXPECT_EQ(evaluations, 100);
    g.XAxes[0]->ViewMax = 2;  // new x values: all columns but the first
    g.Redraw(&g);
    EXPECT_EQ(evaluations, 199);
    g.Redraw(this);  // a view run forces all
    EXPECT_EQ(evaluations, 299);
}

TEST_F(Render, VerticalAxisFarRightIsDrawnOnTheLastColumnWithRightAlignedLabels) {
    TAxis* volts = g.AddAxis(1);
    volts->Position = 1e10;
    volts->Color = clBlue;
    volts->ViewMin = 0;
    volts->ViewMax = 400;
    volts->Caption = "V";
    g.XAxes[0]->ViewMin = 0;
    g.XAxes[0]->ViewMax = 1e-5;
    g.Redraw(nullptr);
    for (int y = 0; y < 100; ++y) EXPECT_EQ(g.Bitmap.PixelAt(99, y), ColorToPixel(clBlue)) << y;
    // Two ticks (100 px / 50) of 200 V: "0" and "200", right-aligned at 10 px
    // per character, ending 4 px left of the line: its tick marks (2 px) do
    // not cover their last digit.
    std::vector<std::tuple<int, int, std::string>> found;
    for (const Label& l : labels)
        found.push_back({l.X, l.Y, l.Text});
    EXPECT_NE(std::find(found.begin(), found.end(), std::make_tuple(95 - 10, 100 - 1, std::string("0"))), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), std::make_tuple(95 - 30, 50 - 1, std::string("200"))), found.end());
    EXPECT_NE(std::find(found.begin(), found.end(), std::make_tuple(95 - 10, 0, std::string("V"))), found.end());
}

// Labels of the horizontal axis that would run into the one before them or
// off the plot are left out; a ratio's axis reads without prefix.
TEST_F(Render, TickLabelsNeitherCollideNorLeaveThePlotAndRatiosReadPlain) {
    g.SetSize(260, 200);
    g.XAxes[0]->ViewMin = 9.5e-6;
    g.XAxes[0]->ViewMax = 1.2e-5;  // ticks every 500n: "9.5µ", "10µ", "10.5µ" … at 10 px a character
    g.YAxes[0]->ViewMin = -1;  // the horizontal axis in the middle, its labels at row 101
    g.YAxes[0]->ViewMax = 1;
    g.YAxes[0]->PlainNumbers = true;
    g.Redraw(nullptr);
    std::vector<Label> below, left;
    for (const Label& l : labels) (l.Y == 101 ? below : left).push_back(l);
    ASSERT_FALSE(below.empty());
    for (std::size_t k = 0; k < below.size(); ++k) {
        const int end = below[k].X + TRecorder(nullptr).TextWidth(below[k].Text);
        EXPECT_LE(end, 258) << below[k].Text;
        if (k + 1 < below.size()) {
            EXPECT_LT(end, below[k + 1].X) << below[k].Text << " " << below[k + 1].Text;
        }
    }
    bool half = false;
    for (const Label& l : left) half = half || l.Text == "0.5";
    EXPECT_TRUE(half);
}

TEST_F(Render, TickLabelsUseSIPrefixesAndZero) {
    g.XAxes[0]->ViewMin = 0;
    g.XAxes[0]->ViewMax = 3e-5;
    g.Redraw(nullptr);
    std::vector<std::string> xLabels;
    for (const Label& l : labels)
        if (l.Y == 51) xLabels.push_back(l.Text);  // below the axis at row 50
    EXPECT_EQ(xLabels, (std::vector<std::string>{"0", "20\u00B5"}));
}

TEST_F(Render, HorizontalAxisNearTheBottomPutsItsLabelsAboveIt) {
    g.YAxes[0]->ViewMin = 0;
    g.YAxes[0]->ViewMax = 1;
    g.XAxes[0]->Position = 0.1;  // row 90: no room for labels below
    g.Redraw(nullptr);
    bool found = false;
    for (const Label& l : labels) found |= l.Y == 100 - 18;
    EXPECT_TRUE(found);
}

// A logarithmic axis: pixels linear in log10 of the value, the decades
// evenly apart, and the way back to the value.
TEST_F(Render, LogarithmicAxesMapDecadesEvenlyAndBack) {
    g.SetSize(300, 300);
    TAxis& x = *g.XAxes[0];
    TAxis& y = *g.YAxes[0];
    x.Logarithmic = y.Logarithmic = true;
    x.ViewMin = 100;
    x.ViewMax = 1e5;
    y.ViewMin = 1e-3;
    y.ViewMax = 1;
    struct Case { const TAxis* Axis; double Value; int Pixel; };
    const Case cases[] = {
        {&x, 100, 0}, {&x, 1000, 100}, {&x, 1e4, 200}, {&x, 1e5, 300}, {&x, std::sqrt(10) * 100, 50},
        {&y, 1e-3, 300}, {&y, 1e-2, 200}, {&y, 0.1, 100}, {&y, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.Axis->ValueToPixel(c.Value), c.Pixel) << c.Value;
        EXPECT_NEAR(c.Axis->PixelToValue(c.Pixel) / c.Value, 1, 1e-12) << c.Value;
    }
}

// 0 and below have no place on a logarithmic axis: they lie beyond its low
// end, break lines and curves, and count for no data range; a logarithmic
// axis still at the default range -1 … 1 draws nothing much but must not
// fail either.
TEST_F(Render, NonPositiveValuesOnALogarithmicAxisLieFarOffAndBreakLines) {
    g.SetSize(300, 100);
    TAxis& x = *g.XAxes[0];
    TAxis& y = *g.YAxes[0];
    x.Logarithmic = y.Logarithmic = true;
    x.ViewMin = y.ViewMin = 1;
    x.ViewMax = y.ViewMax = 1000;
    for (double v : {0.0, -0.0, -5.0, -HUGE_VAL}) {
        EXPECT_EQ(x.ValueToPixel(v), -2147483647) << v;
        EXPECT_EQ(y.ValueToPixel(v), 2147483647) << v;
    }
    y.Position = 1e10;  // axis lines out of the way: the last column,
    x.Position = 1e-10;  // the bottom row
    auto line = g.MakeItem<TLine>();
    line->AutoRange = true;
    line->Points = {{10, 10}, {0, 10}, {100, 10}, {200, 10}, {300, -1}, {400, 100}, {500, 100}};
    auto curve = g.MakeItem<TFunction>(std::make_unique<Fn>([](double f) { return f < 30 ? -1 : 5; }));
    auto bar = g.MakeItem<TBar>(1);  // at 0: off the plot
    g.Redraw(nullptr);
    const std::set<Pixel> drawn = Drawn(g.Bitmap, clInfoBk);
    struct Case { int Column; std::set<int> Rows; };
    // y = 10 on row 67, 100 on row 33, 5 (the curve from 30 on, column 148)
    // on row 77. The point at 10 has no neighbour left: its cross; the line
    // stops before -1 and goes on at 400. A point taken for far off would
    // have pulled strokes across columns 0…100 and 230…260.
    const Case cases[] = {
        {0, {}},
        {50, {}},
        {100, {64, 65, 66, 67, 68, 69, 70}},
        {140, {}},
        {150, {77}},
        {220, {67, 77}},
        {240, {77}},
        {265, {33, 77}},
    };
    for (const Case& c : cases) {
        std::set<int> rows;
        for (const Pixel& p : drawn)
            if (p.first == c.Column && p.second < 95) rows.insert(p.second);
        EXPECT_EQ(rows, c.Rows) << "column " << c.Column;
    }
    EXPECT_EQ(y.DataMin, 5);
    EXPECT_EQ(y.DataMax, 100);
    for (TAxis* axis : {&x, &y}) {
        axis->ViewMin = -1;
        axis->ViewMax = 1;
    }
    g.Redraw(nullptr);
}

// A first-order roll-off in dB is straight against the frequency's decades:
// the points of 20·log10 f, far apart, draw one straight line.
TEST_F(Render, DecibelsOverALogarithmicFrequencyAxisDrawAStraightLine) {
    g.SetSize(400, 100);
    TAxis& f = *g.XAxes[0];
    f.Logarithmic = true;
    f.ViewMin = 10;  // 100 columns a decade
    f.ViewMax = 1e5;
    g.YAxes[0]->ViewMin = 0;  // a row per dB
    g.YAxes[0]->ViewMax = 100;
    g.YAxes[0]->Position = 1e10;  // axis lines out of the way: the last column,
    f.Position = -1e10;  // the bottom row
    auto line = g.MakeItem<TLine>();
    const double points[] = {10, 30, 100, 700, 5000, 1e5};
    for (double hz : points) line->Points.push_back({hz, 20 * std::log10(hz)});
    g.Redraw(nullptr);
    // Row 100 - 20·log10 f at column 100·(log10 f - 1): row 80 - x/5, one
    // pixel a column. The rasteriser steps a segment's rows over one more
    // than lie between its ends, which takes a pixel up to 2 rows off.
    std::map<int, std::vector<int>> rows;
    for (const Pixel& p : Drawn(g.Bitmap, clInfoBk))
        if (p.first < 395 && p.second < 95) rows[p.first].push_back(p.second);
    EXPECT_EQ(rows.size(), 395u);
    for (const auto& [x, ys] : rows) {
        ASSERT_EQ(ys.size(), 1u) << x;
        EXPECT_NEAR(ys[0], 80 - x / 5.0, 2) << x;
    }
    // Each segment starts on its point's own pixel.
    for (double hz : points)
        if (const int x = TGraph2D::SafeRound(100 * (std::log10(hz) - 1)); x < 395) {
            EXPECT_EQ(rows[x], (std::vector<int>{TGraph2D::SafeRound(100 - 20 * std::log10(hz))})) << hz;
        }
}

// Decades labelled as linear ticks are, 2 and 5 × 10^k as well where a label
// has room for them, every other decade (or fewer) over many; under a decade
// 1-2-5 steps. A label that would not fit is left out as on a linear axis.
TEST_F(Render, LogarithmicAxisLabelsItsDecadesAndWhereThereIsRoomTwoAndFive) {
    struct Case {
        const char* Name;
        bool Vertical;
        int Length;
        double Min, Max;
        std::vector<std::string> Labels;
    };
    const Case cases[] = {
        {"2.7 decades in 500 px", false, 500, 100, 5e4, {"100", "200", "500", "1K", "2K", "5K", "10K", "20K"}},
        {"2.7 decades in 300 px", false, 300, 100, 5e4, {"100", "1K", "10K"}},
        {"12 decades in 300 px", false, 300, 1, 1e12, {"1", "100", "10K", "1M", "100M", "10G"}},
        {"under a decade", false, 500, 200, 800, {"200", "400", "600"}},
        {"vertical, 3 decades in 300 px", true, 300, 1e-3, 1, {"1m", "10m", "100m", "1"}},
        {"vertical, 1.5 decades in 500 px", true, 500, 0.1, 3, {"100m", "200m", "500m", "1", "2"}},
    };
    for (const Case& c : cases) {
        labels.clear();
        g.SetSize(c.Vertical ? 100 : c.Length, c.Vertical ? c.Length : 100);
        TAxis& axis = c.Vertical ? *g.YAxes[0] : *g.XAxes[0];
        TAxis& other = c.Vertical ? *g.XAxes[0] : *g.YAxes[0];
        axis.Logarithmic = true;
        axis.ViewMin = c.Min;
        axis.ViewMax = c.Max;
        axis.Visible = true;
        other.Logarithmic = false;
        other.ViewMin = -1;
        other.ViewMax = 1;
        other.Visible = false;  // its labels are not looked for here
        g.Redraw(nullptr);
        std::vector<std::string> found;
        for (const Label& l : labels) found.push_back(l.Text);
        EXPECT_EQ(found, c.Labels) << c.Name;
        // Each label at a full tick: right of it, or just above it (the
        // tick of the lowest row lies just below the bitmap).
        for (const Label& l : labels) {
            const int x = c.Vertical ? 49 : l.X - 1, y = c.Vertical ? l.Y + 1 : 49;
            if (y < g.Height()) {
                EXPECT_EQ(g.Bitmap.PixelAt(x, y), ColorToPixel(clBlack)) << c.Name << " " << l.Text;
            }
        }
        // Vertical labels as far apart as a linear axis' (50 rows).
        for (std::size_t k = 0; c.Vertical && k + 1 < labels.size(); ++k)
            EXPECT_GE(labels[k].Y - labels[k + 1].Y, 50) << c.Name << " " << labels[k].Text;
    }
    // Unlabelled ticks between the labels are short: 3K on 2.7 decades in
    // 300 px reaches below the axis (row 50) only.
    g.SetSize(300, 100);
    g.XAxes[0]->Logarithmic = g.XAxes[0]->Visible = true;
    g.XAxes[0]->ViewMin = 100;
    g.XAxes[0]->ViewMax = 5e4;
    g.YAxes[0]->Logarithmic = false;
    g.YAxes[0]->ViewMin = -1;
    g.YAxes[0]->ViewMax = 1;
    g.Redraw(nullptr);
    const int at = g.XAxes[0]->ValueToPixel(3000);
    EXPECT_EQ(g.Bitmap.PixelAt(at, 51), ColorToPixel(clBlack));
    EXPECT_EQ(g.Bitmap.PixelAt(at, 49), ColorToPixel(clInfoBk));
}

TEST_F(Render, HorizontalBarCrossesTheWholeWidth) {
    g.YAxes[0]->Position = 1e10;
    auto bar = g.MakeItem<TBar>(0);
    bar->Value = 0;
    g.XAxes[0]->Position = 0.9;  // the x axis elsewhere
    g.Redraw(nullptr);
    for (int x = 0; x < 99; ++x) EXPECT_NE(g.Bitmap.PixelAt(x, 50), ColorToPixel(clInfoBk)) << x;
}

TEST_F(Render, FocusFrameWhenTheCatcherHasTheFocus) {
    struct Focused : TKeyCatcher {
        bool HasFocus() const override { return true; }
    };
    g.SetKeyCatcher(std::make_unique<Focused>());
    int presented = 0;
    g.OnPresent = [&] { ++presented; };
    g.Redraw(nullptr);
    EXPECT_EQ(g.Bitmap.PixelAt(0, 0), ColorToPixel(clBlue));
    EXPECT_EQ(g.Bitmap.PixelAt(99, 37), ColorToPixel(clBlue));
    EXPECT_EQ(presented, 1);
}

}  // namespace
