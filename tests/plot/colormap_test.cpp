// The colour map item: its scale, where its cells land on the bitmap as the
// view moves, marks and markers, reading a cell, and the bar that narrows the
// data area.
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "plot/ColorMap.h"
#include "numeric/numberformat.h"
#include "tests/plot/label_recorder.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

std::uint32_t Px(TColor color) { return ColorToPixel(color); }


TEST(ColorScale, EndsAreViridisEndsAndLightnessRisesAllTheWay) {
    EXPECT_EQ(ScaleColor(0), 0x540144);  // #440154
    EXPECT_EQ(ScaleColor(1), 0x25E7FD);  // #FDE725
    EXPECT_EQ(ScaleColor(-3), ScaleColor(0));
    EXPECT_EQ(ScaleColor(7), ScaleColor(1));
    EXPECT_EQ(ScaleColor(NaN), ScaleColor(0));
    // A sequential scale: each step up is lighter (luma), so that order
    // reads without the bar, in grey too.
    const auto luma = [](TColor c) { return 0.299 * (c & 0xFF) + 0.587 * ((c >> 8) & 0xFF) + 0.114 * (c >> 16); };
    for (int i = 1; i <= 100; ++i) EXPECT_LT(luma(ScaleColor((i - 1) / 100.0)), luma(ScaleColor(i / 100.0))) << i;
}

TEST(ColorMapModel, ScaleRangeFromValuesOrAsGiven) {
    struct TCase {
        const char* Name;
        std::vector<double> Values;
        std::optional<double> Min, Max;
        double Lo, Hi;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const TCase cases[] = {
        {"finite values only", {3, 1, NaN, 5, inf}, {}, {}, 1, 5},
        {"given ends", {1, 2, 3}, 0, 10, 0, 10},
        {"one end given", {1, 2, 3}, {}, 2.5, 1, 2.5},
        {"given inverted", {1, 2, 3}, 10, 0, 0, 10},
        {"flat field", {2, 2}, {}, {}, 1.8, 2.2},
        {"flat at zero", {0, 0}, {}, {}, -1, 1},
        {"no values", {NaN, NaN}, {}, {}, 0, 1},
        {"no values, one end given", {NaN, NaN}, {}, 4, 3.6, 4.4},
    };
    TGraph2D g(10, 10);
    for (const TCase& c : cases) {
        auto map = g.MakeItem<TColorMap>();
        map->Values = c.Values;
        map->ScaleMin = c.Min;
        map->ScaleMax = c.Max;
        const auto [lo, hi] = map->Scale();
        EXPECT_DOUBLE_EQ(lo, c.Lo) << c.Name;
        EXPECT_DOUBLE_EQ(hi, c.Hi) << c.Name;
    }
}

TEST(ColorMapModel, GridsThatDoNotHoldTogether) {
    TGraph2D g(10, 10);
    auto map = g.MakeItem<TColorMap>();
    const auto reset = [&] {
        map->X = {0, 1};
        map->Y = {0, 1, 2};
        map->Values.assign(6, 1.0);
        map->Marks.clear();
        map->Markers.clear();
    };
    reset();
    EXPECT_TRUE(map->Valid());
    const std::pair<const char*, std::function<void()>> breaks[] = {
        {"a value short", [&] { map->Values.pop_back(); }},
        {"centres not increasing", [&] { map->X = {1, 0}; }},
        {"equal centres", [&] { map->Y = {0, 1, 1}; }},
        {"a centre not a number", [&] { map->Y[1] = NaN; }},
        {"no columns",
         [&] {
             map->X.clear();
             map->Values.clear();
         }},
        {"marks for some cells", [&] { map->Marks.assign(5, clWhite); }},
        {"markers for too many", [&] { map->Markers.assign(7, cmDot); }},
    };
    for (const auto& [name, breakIt] : breaks) {
        reset();
        breakIt();
        EXPECT_FALSE(map->Valid()) << name;
        EXPECT_FALSE(map->CellAt(0, 0)) << name;
    }
}

// Centres 0, 1, 3 give edges -0.5, 0.5, 2, 4; centres 10, 20 give 5, 15, 25.
TEST(ColorMapModel, CellAtBelongsAPositionOnABoundaryToTheUpperCell) {
    TGraph2D g(10, 10);
    auto map = g.MakeItem<TColorMap>();
    map->X = {0, 1, 3};
    map->Y = {10, 20};
    map->Values.assign(6, 0.0);
    EXPECT_EQ(TColorMap::Edges(map->X), (std::vector<double>{-0.5, 0.5, 2, 4}));
    struct TCase {
        double X, Y;
        std::optional<std::size_t> Cell;
    };
    const TCase cases[] = {
        {0, 10, 0},         {0.5, 10, 1},       {std::nextafter(0.5, 0.0), 10, 0},
        {2, 15, 5},         {1.9, 14.9, 1},     {-0.5, 5, 0},  // the grid's own outer edges
        {4, 25, 5},         {4.0001, 20, {}},   {-0.6, 10, {}},
        {1, 25.0001, {}},   {NaN, 10, {}},      {1, NaN, {}},
    };
    for (const TCase& c : cases) EXPECT_EQ(map->CellAt(c.X, c.Y), c.Cell) << c.X << ", " << c.Y;
    // A lone column spans a tenth of its value each way.
    map->X = {100};
    map->Values.assign(2, 0.0);
    EXPECT_EQ(map->CellAt(109.9, 10), 0u);
    EXPECT_FALSE(map->CellAt(110.1, 10));
}

// A 300 × 200 plot with a 4 × 3 map over its first axes, the axes' lines
// along the bottom and left edges.
class ColorMapRender : public testing::Test {
protected:
    void SetUp() override {
        SetDecimalSeparator(".");
        g.XAxes[0]->Position = -1e10;
        g.YAxes[0]->Position = -1e10;
        map = g.MakeItem<TColorMap>();
        map->X = {0, 1, 2, 4};
        map->Y = {0, 10, 20};
        map->Values = {0, 1, 2, 3,  //
                       4, 5, 6, 7,  //
                       8, 9, 10, 11};
        View(-0.5, 5, -5, 25);
    }
    void View(double x0, double x1, double y0, double y1) {
        g.XAxes[0]->ViewMin = x0;
        g.XAxes[0]->ViewMax = x1;
        g.YAxes[0]->ViewMin = y0;
        g.YAxes[0]->ViewMax = y1;
    }
    // Every cell fills the pixels from its edges' columns and rows, as its
    // axes place them, in its colour (the axis lines' first columns and last
    // rows left out).
    void ExpectCellsWhereTheAxesPutThem(const std::string& what) {
        const TAxis& x = *g.XAxes[0];
        const TAxis& y = *g.YAxes[0];
        const std::vector<double> ex = TColorMap::Edges(map->X), ey = TColorMap::Edges(map->Y);
        int checked = 0;
        for (std::size_t iy = 0; iy < map->Y.size(); ++iy)
            for (std::size_t ix = 0; ix < map->X.size(); ++ix) {
                const int left = std::max(x.ValueToPixel(ex[ix]), 3);
                const int right = std::min(x.ValueToPixel(ex[ix + 1]), g.PlotWidth());
                const int top = std::max(y.ValueToPixel(ey[iy + 1]), 0);
                const int bottom = std::min(y.ValueToPixel(ey[iy]), 198);
                for (int py : {top, bottom - 1})
                    for (int px : {left, right - 1})
                        if (left < right && top < bottom) {
                            ++checked;
                            EXPECT_EQ(g.Bitmap.PixelAt(px, py), Px(map->CellColor(iy * 4 + ix)))
                                << what << ": cell " << ix << "," << iy << " at " << px << "," << py;
                        }
            }
        EXPECT_GT(checked, 8) << what;
    }
    TGraph2D g{300, 200};
    TItemPtr<TColorMap> map;
};

TEST_F(ColorMapRender, CellsFollowTheirAxesThroughPanAndZoom) {
    g.Redraw(nullptr);
    ExpectCellsWhereTheAxesPutThem("as set");
    // The value under the mouse stays under it: a drag moves the cells with
    // it, pixel for pixel, in the narrower data area.
    const double underX = g.XAxes[0]->PixelToValue(100), underY = g.YAxes[0]->PixelToValue(80);
    const std::uint32_t before = g.Bitmap.PixelAt(100, 80);
    g.GraphMouseDown(100, 80);
    g.GraphMouseMove(130, 60, &g);
    g.GraphMouseUp();
    EXPECT_NEAR(g.XAxes[0]->PixelToValue(130), underX, 1e-12);
    EXPECT_NEAR(g.YAxes[0]->PixelToValue(60), underY, 1e-12);
    EXPECT_EQ(g.Bitmap.PixelAt(130, 60), before);
    ExpectCellsWhereTheAxesPutThem("dragged");
    // Three notches in about a point: it stays where it is, to the pixel.
    const double atX = g.XAxes[0]->PixelToValue(150);
    for (int i = 0; i < 3; ++i) g.GraphMouseWheel(120, 150, 100, &g);
    const double pixel = (g.XAxes[0]->ViewMax - g.XAxes[0]->ViewMin) / g.PlotWidth();
    EXPECT_NEAR(g.XAxes[0]->PixelToValue(150), atX, pixel);
    ExpectCellsWhereTheAxesPutThem("zoomed in");
    // Zoomed into one cell: it fills the whole data area.
    View(1.6, 2.4, 6, 14);
    g.Redraw(nullptr);
    for (int px : {3, g.PlotWidth() / 2, g.PlotWidth() - 1})
        for (int py : {0, 100, 197}) EXPECT_EQ(g.Bitmap.PixelAt(px, py), Px(map->CellColor(6))) << px << "," << py;
}

TEST_F(ColorMapRender, ScaleEndsGiveTheEndColoursAndCellsBeyondThemKeepThem) {
    const auto colourAt = [&](std::size_t cell) {
        const int px = g.XAxes[0]->ValueToPixel(map->X[cell % 4]), py = g.YAxes[0]->ValueToPixel(map->Y[cell / 4]);
        return g.Bitmap.PixelAt(px, py);
    };
    g.Redraw(nullptr);
    EXPECT_EQ(colourAt(0), Px(ScaleColor(0)));
    EXPECT_EQ(colourAt(11), Px(ScaleColor(1)));
    EXPECT_EQ(colourAt(5), Px(ScaleColor(5.0 / 11)));
    map->ScaleMin = 2;
    map->ScaleMax = 6;
    g.Redraw(nullptr);
    for (std::size_t cell : {0, 1, 2}) EXPECT_EQ(colourAt(cell), Px(ScaleColor(0))) << cell;
    EXPECT_EQ(colourAt(4), Px(ScaleColor(0.5)));
    for (std::size_t cell : {6, 7, 11}) EXPECT_EQ(colourAt(cell), Px(ScaleColor(1))) << cell;
}

TEST_F(ColorMapRender, CellsWithoutAValueTakeTheirMark) {
    const auto colourAt = [&](std::size_t cell) {
        const int px = g.XAxes[0]->ValueToPixel(map->X[cell % 4]), py = g.YAxes[0]->ValueToPixel(map->Y[cell / 4]);
        return g.Bitmap.PixelAt(px, py);
    };
    map->Values[1] = NaN;
    map->Values[6] = NaN;
    g.Redraw(nullptr);
    EXPECT_EQ(colourAt(1), Px(clMarkGrey));
    EXPECT_EQ(colourAt(6), Px(clMarkGrey));
    // Marks by reason; a mark on a cell with a value does not show.
    map->Marks.assign(12, 0x0000FF);
    map->Marks[6] = 0x00FFFF;
    g.Redraw(nullptr);
    EXPECT_EQ(colourAt(1), Px(0x0000FF));
    EXPECT_EQ(colourAt(6), Px(0x00FFFF));
    EXPECT_EQ(colourAt(0), Px(ScaleColor(0)));
    // The scale ignores them: 11 still ends it.
    EXPECT_EQ(colourAt(11), Px(ScaleColor(1)));
}

TEST_F(ColorMapRender, MarkersStandOutFromTheirCellAndStayInsideIt) {
    // Cell 0 is dark (scale's low end), cell 11 light (its high end).
    map->Markers.assign(12, cmNone);
    map->Markers[0] = cmDot;
    map->Markers[11] = cmHatch;
    map->Markers[5] = cmCross;
    g.Redraw(nullptr);
    const TAxis& x = *g.XAxes[0];
    const TAxis& y = *g.YAxes[0];
    const int cx = x.ValueToPixel(0), cy = y.ValueToPixel(0);
    for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy) EXPECT_EQ(g.Bitmap.PixelAt(cx + dx, cy + dy), Px(clWhite));
    EXPECT_EQ(g.Bitmap.PixelAt(cx + 2, cy), Px(ScaleColor(0)));
    // The cross on cell 5: its diagonals, its middle's neighbours across free.
    const int kx = x.ValueToPixel(1), ky = y.ValueToPixel(10);
    const std::uint32_t ink5 = g.Bitmap.PixelAt(kx, ky);
    EXPECT_NE(ink5, Px(map->CellColor(5)));
    for (int d : {-3, -1, 1, 3}) {
        EXPECT_EQ(g.Bitmap.PixelAt(kx + d, ky + d), ink5) << d;
        EXPECT_EQ(g.Bitmap.PixelAt(kx + d, ky - d), ink5) << d;
    }
    EXPECT_EQ(g.Bitmap.PixelAt(kx + 1, ky), Px(map->CellColor(5)));
    // The hatch: black rising diagonals over all of cell 11, nothing beyond it.
    const std::vector<double> ex = TColorMap::Edges(map->X), ey = TColorMap::Edges(map->Y);
    const int left = x.ValueToPixel(ex[3]), right = std::min(x.ValueToPixel(ex[4]), g.PlotWidth());
    const int top = std::max(y.ValueToPixel(ey[3]), 0), bottom = y.ValueToPixel(ey[2]);
    int ink = 0, cells = 0;
    for (int py = top; py < bottom; ++py)
        for (int px = left; px < right; ++px) {
            const bool line = (px + py) % 4 == 0;
            EXPECT_EQ(g.Bitmap.PixelAt(px, py), Px(line ? clBlack : ScaleColor(1))) << px << "," << py;
            ink += line;
            ++cells;
        }
    EXPECT_GT(ink, cells / 5);
    EXPECT_EQ(g.Bitmap.PixelAt(left - 1, (top + bottom) / 2), Px(map->CellColor(10)));
    // A colour of their own; cells two or three columns wide get no dot or
    // cross, but still their hatch.
    map->MarkerColor = 0x00FF00;
    g.YAxes[0]->Position = 1e10;  // the vertical axis out of the narrow cells' way
    View(-0.5, 100, -5, 25);
    g.Redraw(nullptr);
    EXPECT_EQ(g.Bitmap.PixelAt(x.ValueToPixel(0), y.ValueToPixel(0)), Px(ScaleColor(0)));
    int green = 0;
    for (int py = 0; py < 200; ++py)
        for (int px = 0; px < g.PlotWidth(); ++px)
            if (g.Bitmap.PixelAt(px, py) == Px(0x00FF00)) {
                ++green;
                EXPECT_EQ((px + py) % 4, 0) << px << "," << py;
                EXPECT_GE(px, x.ValueToPixel(ex[3])) << "beyond cell 11";
                EXPECT_LT(py, y.ValueToPixel(ey[2])) << "beyond cell 11";
            }
    EXPECT_GT(green, 10);
}

TEST_F(ColorMapRender, FitToDataCoversTheWholeGrid) {
    View(100, 200, 100, 200);
    g.Redraw(nullptr);
    EXPECT_EQ(g.XAxes[0]->DataMin, -0.5);
    EXPECT_EQ(g.XAxes[0]->DataMax, 5);
    EXPECT_EQ(g.YAxes[0]->DataMin, -5);
    EXPECT_EQ(g.YAxes[0]->DataMax, 25);
    for (auto* axes : {&g.XAxes, &g.YAxes}) (*axes)[0]->FitToData();
    EXPECT_LT(g.XAxes[0]->ViewMin, -0.5);
    EXPECT_GT(g.XAxes[0]->ViewMax, 5);
    EXPECT_LT(g.YAxes[0]->ViewMin, -5);
    EXPECT_GT(g.YAxes[0]->ViewMax, 25);
    // A hidden map, or one whose grid does not hold, reports nothing.
    map->Visible = false;
    g.Redraw(nullptr);
    EXPECT_GT(g.XAxes[0]->DataMin, g.XAxes[0]->DataMax);
    map->Visible = true;
    map->Values.pop_back();
    g.Redraw(nullptr);
    EXPECT_GT(g.YAxes[0]->DataMin, g.YAxes[0]->DataMax);
}

// A map need not read on logarithmic axes, but a grid point at 0 there (its
// pixel saturated far off the plot) must not upset the painting: the cells
// show as far as they reach into the view, the markers of those whose point
// lies off it are left out.
TEST_F(ColorMapRender, CellsAtZeroOnLogarithmicAxesPaintWhatTheyCan) {
    map->X = {0, 4};  // edges -2, 2, 6
    map->Y = {0, 20};  // edges -10, 10, 30
    map->Values = {0, 1, 2, 3};
    map->Markers.assign(4, cmCross);
    g.XAxes[0]->Logarithmic = g.YAxes[0]->Logarithmic = true;
    View(0.5, 5, 1, 25);
    g.Redraw(nullptr);
    const int x2 = g.XAxes[0]->ValueToPixel(2), y10 = g.YAxes[0]->ValueToPixel(10);
    ASSERT_LT(x2 + 2, g.PlotWidth());
    EXPECT_EQ(g.Bitmap.PixelAt(x2 / 2, y10 + 5), Px(map->CellColor(0)));
    EXPECT_EQ(g.Bitmap.PixelAt(x2 + 2, 2), Px(map->CellColor(3)));
    g.YAxes[0]->FitToData();  // its data reaches below 0: no range to fit
    EXPECT_EQ(g.YAxes[0]->ViewMin, 1);
    EXPECT_EQ(g.YAxes[0]->ViewMax, 25);
}

// The bar: only while a map is shown does it take its band, the data area
// giving up those columns; the picture without a map is the one before.
TEST_F(ColorMapRender, TheBarNarrowsTheDataAreaOnlyWhileAMapIsShown) {
    // A line far beyond the view's right end: the band covers it.
    auto line = g.MakeItem<TLine>();
    line->Color = 0x00FF00;
    line->Points = {{0, 0}, {50, 30}};
    map->Visible = false;
    g.Redraw(nullptr);
    EXPECT_EQ(g.PlotWidth(), 300);
    const std::vector<std::uint32_t> without(g.Bitmap.Pixels(), g.Bitmap.Pixels() + 300 * 200);
    const double x100 = g.XAxes[0]->PixelToValue(100);

    map->Visible = true;
    g.Redraw(nullptr);
    const int w = g.PlotWidth();
    EXPECT_LT(w, 300);
    EXPECT_GT(w, 200);
    EXPECT_NE(g.XAxes[0]->PixelToValue(100), x100);  // the same range over fewer columns
    EXPECT_EQ(g.XAxes[0]->ValueToPixel(g.XAxes[0]->ViewMax), w);
    // In the band: the scale, high end on top; no cell and no curve.
    int topRow = -1, bottomRow = -1;
    for (int py = 0; py < 200; ++py)
        for (int px = w; px < 300; ++px) {
            const std::uint32_t p = g.Bitmap.PixelAt(px, py);
            EXPECT_NE(p, Px(0x00FF00)) << "line at " << px << "," << py;
            if (p == Px(ScaleColor(1)) && topRow < 0) topRow = py;
            if (p == Px(ScaleColor(0))) bottomRow = py;
        }
    EXPECT_GE(topRow, 0);
    EXPECT_GT(bottomRow, topRow + 100);

    map->Visible = false;
    g.Redraw(nullptr);
    EXPECT_EQ(g.PlotWidth(), 300);
    EXPECT_TRUE(std::equal(without.begin(), without.end(), g.Bitmap.Pixels()));
    map->Visible = true;
    map.reset();
    g.Redraw(nullptr);
    EXPECT_TRUE(std::equal(without.begin(), without.end(), g.Bitmap.Pixels()));
}

TEST_F(ColorMapRender, BarLabelsItsTicksAndTitleInsideTheBand) {
    std::vector<Label> labels;
    g.TextPainter = std::make_unique<TRecorder>(&labels);
    map->Caption = "\u03B7";
    map->Unit = "%";
    map->Values = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 0.95, 0.97, 1.0};
    const auto barLabels = [&] {
        std::vector<Label> band;
        for (const Label& l : labels)
            if (l.X >= g.PlotWidth()) band.push_back(l);
        return band;
    };
    g.Redraw(nullptr);
    std::vector<Label> band = barLabels();
    ASSERT_GE(band.size(), 3u);
    EXPECT_EQ(band.back().Text, "\u03B7 [%]");
    // 0.1 … 1 over 148 rows, at most three ticks: every 0.5, higher values
    // further up, each label whole inside the bitmap.
    std::vector<std::string> texts;
    for (std::size_t i = 0; i + 1 < band.size(); ++i) {
        texts.push_back(band[i].Text);
        if (i > 0) {
            EXPECT_LT(band[i].Y, band[i - 1].Y);
        }
        EXPECT_LE(band[i].X + TRecorder(nullptr).TextWidth(band[i].Text), 300) << band[i].Text;
    }
    EXPECT_EQ(texts, (std::vector<std::string>{"500m", "1"}));
    labels.clear();
    map->PlainNumbers = true;
    g.Redraw(nullptr);
    band = barLabels();
    ASSERT_GE(band.size(), 2u);
    EXPECT_EQ(band[0].Text, "0.5");
}

// A plot too low for a bar shows the map without one.
TEST(ColorMapSmall, NoBarWhereThereIsNoRoomForIt) {
    TGraph2D g(300, 40);
    auto map = g.MakeItem<TColorMap>();
    map->X = {0, 1};
    map->Y = {0};
    map->Values = {1, 2};
    g.Redraw(nullptr);
    EXPECT_EQ(g.PlotWidth(), 300);
}

}  // namespace
