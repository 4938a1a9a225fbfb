/*
 * Checks the text TGraph2D::ExportTable writes: a heading of the axis caption and item names, then
 * rows of tab-separated values, each line ended by CR LF. The fixture starts every test with the
 * horizontal axis running from 0 to 1e-5 and a decimal point. Tests add items to the graph, then
 * call Run, which exports into a memory stream and returns its bytes, and compare these whole or
 * split by Lines. Refused exports call ExportTable directly, since Run expects success.
 */
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "plot/ColorMap.h"
#include "plot/Graph2D.h"
#include "numeric/numberformat.h"

namespace {

// Adapts a lambda to IFunction, so a test can state a curve in one line; MakeFn wraps it in the
// owning pointer that the function items are made from.
struct Fn : IFunction {
    std::function<double(double)> f;
    explicit Fn(std::function<double(double)> fn) : f(std::move(fn)) {}
    double Eval(double x) const override { return f(x); }
};

std::unique_ptr<IFunction> MakeFn(std::function<double(double)> f) { return std::make_unique<Fn>(std::move(f)); }

// Text after the last CR LF is not returned but fails the check below, so a missing final line end
// shows up even where a test reads only some lines. Empty input gives no lines and passes.
std::vector<std::string> Lines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    EXPECT_EQ(start, bytes.size()) << "text after the last line end";
    return lines;
}

class Export : public testing::Test {
protected:
    void SetUp() override {
        SetDecimalSeparator(".");
        g.XAxes[0]->Caption = "t";
        g.XAxes[0]->ViewMin = 0;
        g.XAxes[0]->ViewMax = 1e-5;
    }
    // The separator is not part of the graph and would outlast it; without this, the comma set in
    // DecimalComma would stay in force for later tests.
    void TearDown() override { SetDecimalSeparator("."); }

    // The count is of intervals, not rows: 2 gives x = 0, 5e-6 and 1e-5 below the heading. A
    // failed export is recorded without stopping the test, which then compares whatever was
    // written.
    std::string Run(int rows) {
        TMemoryStream stream;
        std::string error;
        EXPECT_TRUE(g.ExportTable(stream, rows, error)) << error;
        return stream.Bytes();
    }

    TGraph2D g{100, 50};
};

TEST_F(Export, PiecesOfOneNameJoinIntoOneColumn) {
    auto first = g.MakeItem<TFunction>(MakeFn([](double x) { return x <= 5e-6 ? 1 + x * 1e6 : Undefined; }));
    first->Name = "i_h";
    auto line = g.MakeItem<TLine>();
    line->Points = {{0, 1}, {1, 2}};
    auto vmid = g.MakeItem<TFunction>(MakeFn([](double x) { return 380 - x * 1e6; }));
    vmid->Name = "v_mid";
    auto second = g.MakeItem<TFunction>(MakeFn([](double x) { return x > 5e-6 ? -0.25 : Undefined; }));
    second->Name = "i_h";

    // The two i_h pieces share the column of the first, ahead of v_mid although the second piece
    // was made after it. Each row takes the piece that is defined there: 1 + 5 = 6 at 5e-6, -0.25
    // at 1e-5. The TLine adds no column.
    EXPECT_EQ(Run(2),
              "t\ti_h\tv_mid\r\n"
              "0\t1\t380\r\n"
              "5E-6\t6\t375\r\n"
              "0.00001\t-0.25\t370\r\n");
}

TEST_F(Export, UndefinedEverywhereGivesNan) {
    auto f = g.MakeItem<TFunction>(MakeFn([](double x) { return x < 5e-6 ? 2.5 : Undefined; }));
    f->Name = "i_1";
    const auto lines = Lines(Run(2));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "0\t2.5");
    // At the right end no piece has a value, so the cell reads Nan rather than being left empty.
    EXPECT_EQ(lines[3], "0.00001\tNan");
}

TEST_F(Export, UnnamedAndHiddenItemsAreColumnsToo) {
    auto a = g.MakeItem<TFunction>(MakeFn([](double) { return 1.0; }));
    auto b = g.MakeItem<TFunction>(MakeFn([](double) { return 2.0; }));
    b->Visible = false;
    const auto lines = Lines(Run(10));
    ASSERT_EQ(lines.size(), 12u);
    // Both names are empty and so equal, yet the items are not joined: each keeps its own column,
    // with nothing after its tab in the heading.
    EXPECT_EQ(lines[0], "t\t\t");
    EXPECT_EQ(lines[11], "0.00001\t1\t2");
}

// Without functions only the time column; fewer than one interval is one
// row at the left end.
TEST_F(Export, RowsOfTheTimeColumn) {
    const struct {
        int Rows;
        std::vector<std::string> Lines;
    } cases[] = {
        {2, {"t", "0", "5E-6", "0.00001"}},
        {0, {"t", "0"}},
        {-3, {"t", "0"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Lines(Run(c.Rows)), c.Lines) << c.Rows << " rows";
}

TEST_F(Export, TheLastRowLiesOnTheRangesEndWhereTheCurvesEnd) {
    // (4000 · w) / 4000 rounds one step above w for this end: a curve that
    // ends there (a period's last state) showed Nan in the last row.
    const double end = 1.1194869267489439e-05;
    // Guards the premise: if the product did not round above the end, the test would pass without
    // meeting the case it is for.
    ASSERT_GT((4000 * end) / 4000, end);
    g.XAxes[0]->ViewMax = end;
    auto f = g.MakeItem<TFunction>(MakeFn([end](double x) { return x <= end ? 1.0 : Undefined; }));
    f->Name = "i_1";
    const std::vector<std::string> lines = Lines(Run(4000));
    // The heading plus 4001 rows, as 4000 intervals have 4001 ends.
    ASSERT_EQ(lines.size(), 4002u);
    EXPECT_EQ(lines.back(), FormatGeneral(end, 15) + "\t1");
}

// Over a logarithmic axis the rows are spaced evenly in decades, as its
// columns are: a Bode table gets the same rows in every decade.
TEST_F(Export, RowsOverALogarithmicAxisAreGeometric) {
    TAxis& f = *g.XAxes[0];
    f.Caption = "f";
    f.Logarithmic = true;
    f.ViewMin = 100;
    f.ViewMax = 1e5;
    auto magnitude = g.MakeItem<TFunction>(MakeFn([](double x) { return -20 * std::log10(x / 100); }));
    magnitude->Name = "dB";
    // Three intervals over three decades put a row on each power of ten, and the curve falls by 20
    // per decade from 0 at 100.
    EXPECT_EQ(Lines(Run(3)), (std::vector<std::string>{"f\tdB", "100\t0", "1000\t-20", "10000\t-40", "100000\t-60"}));
    f.ViewMax = 5e4;
    const std::vector<std::string> lines = Lines(Run(27));
    ASSERT_EQ(lines.size(), 29u);
    std::vector<double> x;
    for (std::size_t i = 1; i < lines.size(); ++i) x.push_back(std::stod(lines[i].substr(0, lines[i].find('\t'))));
    EXPECT_EQ(x.front(), 100);
    EXPECT_EQ(x.back(), 5e4);
    // The range now spans a factor of 5e4 / 100 = 500, so 27 equal steps multiply x by 500^(1/27),
    // about 1.259, each. The ends are compared exactly, the steps between with a tolerance.
    const double ratio = std::pow(500, 1 / 27.0);
    for (std::size_t i = 1; i < x.size(); ++i) EXPECT_NEAR(x[i] / x[i - 1], ratio, 1e-12) << lines[i + 1];
    // A range not above 0 has no rows to space: nothing written.
    f.ViewMin = 0;
    TMemoryStream stream;
    std::string error;
    EXPECT_FALSE(g.ExportTable(stream, 10, error));
    EXPECT_NE(error.find("logarithmic"), std::string::npos) << error;
    EXPECT_EQ(stream.Size(), 0u);
}

TEST_F(Export, NamesAreComparedExactly) {
    auto a = g.MakeItem<TFunction>(MakeFn([](double) { return 1.0; }));
    a->Name = "i_1";
    auto b = g.MakeItem<TFunction>(MakeFn([](double) { return 2.0; }));
    b->Name = "I_1";
    // Names differing only in case stay two columns.
    EXPECT_EQ(Lines(Run(2))[0], "t\ti_1\tI_1");
}

TEST_F(Export, MoreThanOneHorizontalAxisWritesNothing) {
    g.AddAxis(0);
    TMemoryStream stream;
    std::string error;
    EXPECT_FALSE(g.ExportTable(stream, 10, error));
    EXPECT_EQ(error, "Export for more than one X-Axis not implemented!");
    // The refusal comes before any output, so not even a heading is left behind.
    EXPECT_EQ(stream.Size(), 0u);
}

TEST_F(Export, DecimalComma) {
    SetDecimalSeparator(",");
    auto f = g.MakeItem<TFunction>(MakeFn([](double) { return 2.5; }));
    f->Name = "v";
    EXPECT_EQ(Lines(Run(2))[2], "5E-6\t2,5");
}

// A plot holding a colour map: a row per cell, x running fastest, whatever
// the view or the rows asked for; its curves are not written.
TEST_F(Export, AColourMapWritesOneRowPerCell) {
    auto curve = g.MakeItem<TFunction>(MakeFn([](double) { return 1.0; }));
    curve->Name = "i_1";
    g.XAxes[0]->Caption = "Vin";
    g.YAxes[0]->Caption = "Iout";
    auto map = g.MakeItem<TColorMap>();
    map->Caption = "f_s";
    map->X = {300, 350.5};
    map->Y = {2e-6, 0.5, 1};
    // Values run along X first, so the index is row * 2 + column: the NaN at index 2 belongs to X
    // = 300, Y = 0.5.
    map->Values = {150e3, 140e3, std::nan(""), 120e3, 110e3, 100.25e3};
    map->Visible = false;  // as its curves are, whether shown or not
    const std::vector<std::string> expected = {
        "Vin\tIout\tf_s",    "300\t2E-6\t150000",  "350.5\t2E-6\t140000", "300\t0.5\tNan",
        "350.5\t0.5\t120000", "300\t1\t110000",     "350.5\t1\t100250",
    };
    EXPECT_EQ(Lines(Run(7)), expected);
    EXPECT_EQ(Lines(Run(0)), expected);
    // A grid that does not hold together writes nothing.
    map->Values.pop_back();
    // Five values remain for 2 * 3 cells.
    TMemoryStream stream;
    std::string error;
    EXPECT_FALSE(g.ExportTable(stream, 10, error));
    EXPECT_NE(error.find("grid"), std::string::npos) << error;
    EXPECT_EQ(stream.Size(), 0u);
    // Without it, the curves again.
    map.reset();
    // Resetting the handle is enough to take the map out of the export, so a test has to keep the
    // handle of every item it wants written.
    EXPECT_EQ(Lines(Run(1))[0], "Vin\ti_1");
}

TEST(MemoryStream, ReportsAFileThatCannotBeWritten) {
    TMemoryStream stream;
    stream.Write("x");
    std::string error;
    EXPECT_FALSE(stream.SaveToFile("/nonexistent-folder/out.table", error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
