// Contour lines by marching squares, their levels, and the labelled plot
// line that shows one level over a colour map.
#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "plot/ColorMap.h"
#include "plot/Contour.h"
#include "plot/Readout.h"
#include "numeric/numberformat.h"
#include "tests/plot/label_recorder.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

struct TGridField {
    std::vector<double> X, Y, Values;
};

TGridField Sample(std::vector<double> x, std::vector<double> y, const std::function<double(double, double)>& f) {
    TGridField grid{std::move(x), std::move(y), {}};
    for (double yy : grid.Y)
        for (double xx : grid.X) grid.Values.push_back(f(xx, yy));
    return grid;
}

const std::vector<double> Five = {0, 1, 2, 3, 4};

double MinOf(const TFunctionBuff& line, double TFloatPoint::*c) {
    double m = INFINITY;
    for (const TFloatPoint& p : line) m = std::min(m, p.*c);
    return m;
}
double MaxOf(const TFunctionBuff& line, double TFloatPoint::*c) {
    double m = -INFINITY;
    for (const TFloatPoint& p : line) m = std::max(m, p.*c);
    return m;
}

// Of a linear field the contour is one straight line across the whole grid,
// where the field equals the level: unbroken, from border to border.
TEST(ContourLines, OfALinearFieldAreStraightLinesAtTheLevel) {
    struct TCase {
        const char* Name;
        std::function<double(double, double)> F;
        double Level;
    };
    const TCase cases[] = {
        {"v = x, between columns", [](double x, double) { return x; }, 1.5},
        {"v = x, on a column", [](double x, double) { return x; }, 2},
        {"v = y / 2", [](double, double y) { return y / 2; }, 0.75},
        {"v = x + 2y", [](double x, double y) { return x + 2 * y; }, 5.5},
        {"v = -x", [](double x, double) { return -x; }, -2.5},
    };
    for (const TCase& c : cases) {
        const TGridField grid = Sample(Five, Five, c.F);
        const auto lines = ContourLines(grid.X, grid.Y, grid.Values, c.Level);
        ASSERT_EQ(lines.size(), 1u) << c.Name;
        const TFunctionBuff& line = lines[0];
        EXPECT_GE(line.size(), 3u) << c.Name;
        for (const TFloatPoint& p : line) EXPECT_NEAR(c.F(p.X, p.Y), c.Level, 1e-12) << c.Name;
        // Its ends on the grid's border, and no point twice.
        for (const TFloatPoint& end : {line.front(), line.back()})
            EXPECT_TRUE(end.X == 0 || end.X == 4 || end.Y == 0 || end.Y == 4) << c.Name;
        for (std::size_t i = 1; i < line.size(); ++i)
            EXPECT_FALSE(line[i].X == line[i - 1].X && line[i].Y == line[i - 1].Y) << c.Name;
    }
    // v = x at 1.5: the vertical line x = 1.5 through all rows.
    const TGridField grid = Sample(Five, Five, [](double x, double) { return x; });
    const auto lines = ContourLines(grid.X, grid.Y, grid.Values, 1.5);
    EXPECT_EQ(MinOf(lines[0], &TFloatPoint::Y), 0);
    EXPECT_EQ(MaxOf(lines[0], &TFloatPoint::Y), 4);
    EXPECT_EQ(MinOf(lines[0], &TFloatPoint::X), 1.5);
    EXPECT_EQ(MaxOf(lines[0], &TFloatPoint::X), 1.5);
}

TEST(ContourLines, AHoleBreaksTheLineAroundIt) {
    // v = x with no value at (2, 2): the four squares around it are left
    // out, so x = 1.5 runs from y = 0 to 1 and again from 3 to 4.
    TGridField grid = Sample(Five, Five, [](double x, double) { return x; });
    grid.Values[2 * 5 + 2] = NaN;
    auto lines = ContourLines(grid.X, grid.Y, grid.Values, 1.5);
    ASSERT_EQ(lines.size(), 2u);
    std::sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a[0].Y < b[0].Y; });
    EXPECT_EQ(MinOf(lines[0], &TFloatPoint::Y), 0);
    EXPECT_EQ(MaxOf(lines[0], &TFloatPoint::Y), 1);
    EXPECT_EQ(MinOf(lines[1], &TFloatPoint::Y), 3);
    EXPECT_EQ(MaxOf(lines[1], &TFloatPoint::Y), 4);
    // An infinity is no value either; a level away from the hole is whole.
    grid.Values[2 * 5 + 2] = INFINITY;
    EXPECT_EQ(ContourLines(grid.X, grid.Y, grid.Values, 1.5).size(), 2u);
    EXPECT_EQ(ContourLines(grid.X, grid.Y, grid.Values, 3.5).size(), 1u);
}

TEST(ContourLines, ARingAroundAMinimumClosesOnItself) {
    const TGridField grid = Sample(Five, Five, [](double x, double y) { return (x - 2) * (x - 2) + (y - 2) * (y - 2); });
    const auto lines = ContourLines(grid.X, grid.Y, grid.Values, 1.5);
    ASSERT_EQ(lines.size(), 1u);
    const TFunctionBuff& ring = lines[0];
    // Each of the four points next to the minimum has three edges out of the
    // ring: twelve crossings, the first again at the end.
    EXPECT_EQ(ring.size(), 13u);
    EXPECT_EQ(ring.front().X, ring.back().X);
    EXPECT_EQ(ring.front().Y, ring.back().Y);
    for (const TFloatPoint& p : ring) {
        const double r = std::hypot(p.X - 2, p.Y - 2);
        EXPECT_GT(r, 1.1);
        EXPECT_LT(r, std::sqrt(1.5) + 0.1);
    }
}

// One square, v = x·y on corners ±1 (lower left and upper right +1): the
// square's mean (0) decides which corners the lines cut off.
TEST(ContourLines, SaddlesFollowTheSquaresMean) {
    const TGridField grid = Sample({-1, 1}, {-1, 1}, [](double x, double y) { return x * y; });
    struct TCase {
        double Level;
        std::vector<std::pair<double, double>> Corners;  // the corners cut off
    };
    const TCase cases[] = {
        {0.5, {{-1, -1}, {1, 1}}},   // the mean is below: the high corners apart
        {-0.5, {{1, -1}, {-1, 1}}},  // the mean is above: the low corners apart
    };
    for (const TCase& c : cases) {
        const auto lines = ContourLines(grid.X, grid.Y, grid.Values, c.Level);
        ASSERT_EQ(lines.size(), 2u) << c.Level;
        for (const TFunctionBuff& line : lines) {
            ASSERT_EQ(line.size(), 2u);
            // Both ends on the two edges that meet at one of the corners.
            bool cuts = false;
            for (const auto& [cx, cy] : c.Corners)
                cuts = cuts || ((line[0].X == cx || line[0].Y == cy) && (line[1].X == cx || line[1].Y == cy) &&
                                !(line[0].X == line[1].X) && !(line[0].Y == line[1].Y));
            EXPECT_TRUE(cuts) << c.Level;
        }
    }
}

TEST(ContourLines, NoLinesWhereTheGridDoesNotFit) {
    const std::vector<double> two = {0, 1};
    EXPECT_TRUE(ContourLines({0}, two, {0, 1}, 0.5).empty());              // one column: no square
    EXPECT_TRUE(ContourLines(two, two, {0, 1, 0}, 0.5).empty());          // a value short
    EXPECT_TRUE(ContourLines({1, 0}, two, {0, 1, 0, 1}, 0.5).empty());    // decreasing
    EXPECT_TRUE(ContourLines(two, two, {0, 1, 0, 1}, NaN).empty());
    EXPECT_TRUE(ContourLines(two, two, {0, 1, 0, 1}, 2).empty());          // beyond the field
}

TEST(ContourLevels, RoundStepsStrictlyInsideTheRange) {
    struct TCase {
        std::vector<double> Values;
        std::uint16_t Max;
        std::vector<double> Levels;
    };
    const TCase cases[] = {
        {{0, 1, NaN}, 5, {0.2, 0.4, 0.6, 0.8}},
        {{-1, 0.3, 1}, 4, {-0.5, 0, 0.5}},  // zero itself, not 1e-17
        {{83e3, 212e3}, 7, {100e3, 120e3, 140e3, 160e3, 180e3, 200e3}},
        {{83e3, 212e3}, 6, {100e3, 150e3, 200e3}},
        {{2, 2}, 5, {}},
        {{NaN}, 5, {}},
        {{0, 1}, 0, {}},
    };
    for (const TCase& c : cases) {
        const std::vector<double> levels = ContourLevels(c.Values, c.Max);
        ASSERT_EQ(levels.size(), c.Levels.size()) << c.Values.front();
        for (std::size_t i = 0; i < levels.size(); ++i) EXPECT_NEAR(levels[i], c.Levels[i], 1e-9 * (1 + std::fabs(c.Levels[i])));
    }
    EXPECT_EQ(ContourLevels({-1, 0.3, 1}, 4)[1], 0.0);
}


// A map of v = x over 0 … 4 × 0 … 4 filling a 300 × 200 plot, the switching
// frequency over the same grid as a second field.
class Contours : public testing::Test {
protected:
    void SetUp() override {
        SetDecimalSeparator(".");
        g.TextPainter = std::make_unique<TRecorder>(&labels);
        g.XAxes[0]->Position = -1e10;
        g.YAxes[0]->Position = -1e10;
        map = g.MakeItem<TColorMap>();
        const TGridField grid = Sample(Five, Five, [](double x, double) { return x; });
        map->X = grid.X;
        map->Y = grid.Y;
        map->Values = grid.Values;
        frequency = Sample(Five, Five, [](double x, double y) { return 100e3 + 10e3 * y + 0 * x; }).Values;
        for (auto& axes : {&g.XAxes, &g.YAxes}) {
            (*axes)[0]->ViewMin = -0.5;
            (*axes)[0]->ViewMax = 4.5;
        }
    }
    std::vector<Label> Labelled(const std::string& text) const {
        std::vector<Label> found;
        for (const Label& l : labels)
            if (l.Text == text) found.push_back(l);
        return found;
    }
    TGraph2D g{300, 200};
    std::vector<Label> labels;
    TItemPtr<TColorMap> map;
    std::vector<double> frequency;
};

TEST_F(Contours, OneLabelledLinePerLevelDrawnOverTheMap) {
    const auto lines = MakeContours(*map, frequency, {115e3, 125e3}, clWhite, "Hz");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->Label, "115KHz");
    EXPECT_EQ(lines[1]->Level, 125e3);
    EXPECT_EQ(lines[0]->XAxis, map->XAxis);
    g.Redraw(nullptr);
    // y = 1.5 and 2.5: white across the map, over its colours.
    const TAxis& x = *g.XAxes[0];
    const TAxis& y = *g.YAxes[0];
    for (double at : {0.2, 2.0, 3.8}) {
        EXPECT_EQ(g.Bitmap.PixelAt(x.ValueToPixel(at), y.ValueToPixel(1.5)), ColorToPixel(clWhite)) << at;
        EXPECT_EQ(g.Bitmap.PixelAt(x.ValueToPixel(at), y.ValueToPixel(1.5) + 2),
                  ColorToPixel(map->CellColor(static_cast<std::size_t>(std::lround(at)) + 5)))
            << at;
    }
    // Each level labelled once, at the middle of the line, on it.
    const auto label = Labelled("115KHz");
    ASSERT_EQ(label.size(), 1u);
    const int width = TRecorder(nullptr).TextWidth("115KHz");
    EXPECT_NEAR(label[0].X + width / 2, x.ValueToPixel(2), 1);
    EXPECT_EQ(label[0].Y + 8, y.ValueToPixel(1.5));
    EXPECT_EQ(Labelled("125KHz").size(), 1u);
    // Left out of the readout: a contour is no curve over x.
    EXPECT_TRUE(CurveValuesAt(g, 2).empty());
}

TEST_F(Contours, LabelsFollowWhatIsOnScreen) {
    // The hole breaks y = 1.5 into two stretches: each is labelled.
    frequency[1 * 5 + 2] = NaN;
    const auto lines = MakeContours(*map, frequency, {115e3}, clBlack, "Hz");
    EXPECT_EQ(std::count_if(lines[0]->Points.begin(), lines[0]->Points.end(),
                            [](const TFloatPoint& p) { return std::isnan(p.X); }),
              1);
    g.SetSize(1200, 200);
    g.Redraw(nullptr);
    EXPECT_EQ(Labelled("115KHz").size(), 2u);
    // Zoomed out so far that each stretch is shorter than three labels: none.
    labels.clear();
    g.SetSize(300, 200);
    g.XAxes[0]->ViewMax = 20;
    g.Redraw(nullptr);
    EXPECT_TRUE(Labelled("115KHz").empty());
    // Off screen altogether, or unlabelled: none either.
    g.XAxes[0]->ViewMin = 10;
    g.XAxes[0]->ViewMax = 20;
    g.Redraw(nullptr);
    EXPECT_TRUE(Labelled("115KHz").empty());
    const auto plain = MakeContours(*map, frequency, {125e3}, clBlack, "Hz", false);
    EXPECT_TRUE(plain[0]->Label.empty());
}

}  // namespace
