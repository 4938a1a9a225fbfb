// Reading values off the plot: which piece of a curve answers at a
// position, and the text of the hover and pinned cursors.
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "plot/Readout.h"
#include "numeric/numberformat.h"

namespace {

struct Fn : IFunction {
    std::function<double(double)> f;
    explicit Fn(std::function<double(double)> fn) : f(std::move(fn)) {}
    double Eval(double x) const override { return f(x); }
};

// Two states' pieces of "i_1" (the boundary at 5 µs belongs to both), a
// voltage on a second axis, a hidden curve and a polyline that is no curve.
class Readout : public testing::Test {
protected:
    void SetUp() override {
        SetDecimalSeparator(".");
        g.XAxes[0]->Caption = "t";
        g.XAxes[0]->Unit = "s";
        g.YAxes[0]->Unit = "A";
        TAxis* volts = g.AddAxis(1);
        volts->Unit = "V";
        first = Add("i_1", [](double x) { return x <= 5e-6 ? 1 + x * 1e6 : Undefined; });
        vmid = Add("v_mid", [](double x) { return 380 - x * 1e6; });
        vmid->YAxis = volts;
        hidden = Add("i_h", [](double) { return 7.0; });
        hidden->Visible = false;
        line = g.MakeItem<TLine>();
        line->Points = {{0, 1}, {1e-5, 2}};
        second = Add("i_1", [](double x) { return x >= 5e-6 ? -0.25 : Undefined; });
    }
    void TearDown() override { SetDecimalSeparator("."); }

    TItemPtr<TFunction> Add(const char* name, std::function<double(double)> f) {
        auto item = g.MakeItem<TFunction>(std::make_unique<Fn>(std::move(f)));
        item->Name = name;
        return item;
    }

    TGraph2D g{100, 50};
    TItemPtr<TFunction> first, vmid, hidden, second;
    TItemPtr<TLine> line;
};

TEST_F(Readout, OneValuePerVisibleCurveTheEarlierPieceWinningAtItsBoundary) {
    struct Case { double x; double i1; };
    for (const Case c : {Case{2e-6, 3}, Case{5e-6, 6}, Case{8e-6, -0.25}}) {
        const std::vector<TCurveValue> values = CurveValuesAt(g, c.x);
        ASSERT_EQ(values.size(), 2u) << c.x;
        EXPECT_EQ(values[0].Name, "i_1");
        EXPECT_EQ(values[0].Unit, "A");
        EXPECT_DOUBLE_EQ(values[0].Value, c.i1) << c.x;
        EXPECT_EQ(values[1].Name, "v_mid");
        EXPECT_EQ(values[1].Unit, "V");
        EXPECT_DOUBLE_EQ(values[1].Value, 380 - c.x * 1e6);
    }
    // Outside every piece: the curve is listed without a value and left out of the text.
    second->Visible = false;
    const std::vector<TCurveValue> values = CurveValuesAt(g, 8e-6);
    EXPECT_TRUE(IsUndefined(values[0].Value));
    EXPECT_EQ(ReadingLine("t", "s", 8e-6, values), "t = 8\u00B5s   v_mid = 372V");
}

// A named polyline (a design curve) reads between its points, and not across
// a point left out (a frequency without a steady state) or beyond its ends.
TEST(ReadoutLines, NamedLinesInterpolateAndStopAtGaps) {
    TGraph2D g{100, 50};
    auto line = g.MakeItem<TLine>();
    line->Name = "V'out 0A";
    line->Points = {{1, 10}, {2, 20}, {3, NAN}, {4, 40}, {5, 30}};
    struct Case { double x; double value; };
    for (const Case c : {Case{1.5, 15}, Case{2, 20}, Case{4.5, 35}, Case{2.5, Undefined}, Case{0.5, Undefined},
                         Case{5.5, Undefined}}) {
        const std::vector<TCurveValue> values = CurveValuesAt(g, c.x);
        ASSERT_EQ(values.size(), 1u);
        if (IsUndefined(c.value))
            EXPECT_TRUE(IsUndefined(values[0].Value)) << c.x;
        else
            EXPECT_DOUBLE_EQ(values[0].Value, c.value) << c.x;
    }
}

// On logarithmic axes a line reads what is drawn between its points: a
// straight line in decades (a Bode magnitude falling 20 dB a decade reads
// 20 dB at the middle decade, not 36), and 0 or below breaks it there.
TEST(ReadoutLines, NamedLinesReadAsDrawnOnLogarithmicAxes) {
    struct Case {
        const char* Name;
        bool XLog, YLog;
        TFunctionBuff Points;
        double X, Value;
    };
    const Case cases[] = {
        {"dB over Hz", true, false, {{100, 40}, {1e4, 0}}, 1000, 20},
        {"dB over Hz, half a decade in", true, false, {{100, 40}, {1e4, 0}}, 100 * std::pow(10, 0.5), 30},
        {"linear for comparison", false, false, {{100, 40}, {1e4, 0}}, 1000, 40 - 40 * 900 / 9900.0},
        {"gain over Hz", true, true, {{100, 1}, {1e4, 100}}, 1000, 10},
        {"gain over a linear axis", false, true, {{0, 1}, {2, 100}}, 1, 10},
        {"a point at 0 Hz", true, false, {{0, 5}, {100, 40}, {1e4, 0}}, 50, Undefined},
        {"a gain of 0", true, true, {{100, 0}, {1e4, 100}}, 1000, Undefined},
    };
    for (const Case& c : cases) {
        TGraph2D g{100, 50};
        g.XAxes[0]->Logarithmic = c.XLog;
        g.YAxes[0]->Logarithmic = c.YLog;
        auto line = g.MakeItem<TLine>();
        line->Name = "H";
        line->Points = c.Points;
        const std::vector<TCurveValue> values = CurveValuesAt(g, c.X);
        ASSERT_EQ(values.size(), 1u);
        if (IsUndefined(c.Value))
            EXPECT_TRUE(IsUndefined(values[0].Value)) << c.Name << ": " << values[0].Value;
        else
            EXPECT_NEAR(values[0].Value, c.Value, 1e-12 * std::fabs(c.Value)) << c.Name;
    }
}

TEST_F(Readout, TextOfHoverPinAndDifferences) {
    TReadout r;
    EXPECT_EQ(r.Text(g, std::nullopt), "");
    EXPECT_EQ(r.Text(g, 2e-6), "t = 2\u00B5s   i_1 = 3A   v_mid = 378V");
    r.Click(2e-6);
    EXPECT_EQ(r.Text(g, std::nullopt), "cursor: t = 2\u00B5s   i_1 = 3A   v_mid = 378V");
    r.Click(8e-6);
    EXPECT_EQ(r.Text(g, 5e-6),
              "t = 5\u00B5s   i_1 = 6A   v_mid = 375V\n"
              "\u0394t = 6\u00B5s   \u0394i_1 = -3.25A   \u0394v_mid = -6V");
    r.Click(1e-6);  // the third click clears
    EXPECT_TRUE(r.Pinned().empty());
    EXPECT_EQ(r.Text(g, std::nullopt), "");
}

TEST(ReadoutFormat, ValuesWithPrefixAndUnitOrADash) {
    SetDecimalSeparator(".");
    EXPECT_EQ(FormatReading(163934.4262, "Hz"), "163.93KHz");
    EXPECT_EQ(FormatReading(-0.00125, "A"), "-1.25mA");
    EXPECT_EQ(FormatReading(Undefined, "V"), "-");
    EXPECT_EQ(FormatReading(std::numeric_limits<double>::infinity(), "V"), "-");
    // A difference only for curves with a value at both cursors.
    const std::vector<TCurveValue> a{{"i_1", "A", 1}, {"v", "V", Undefined}};
    const std::vector<TCurveValue> b{{"i_1", "A", 0.5}, {"v", "V", 3}};
    EXPECT_EQ(DifferenceLine("t", "s", 1e-6, a, 3e-6, b), "\u0394t = 2\u00B5s   \u0394i_1 = -500mA");
}

TEST(ReadoutClick, ADragIsNoClick) {
    EXPECT_TRUE(TReadout::IsClick(10, 10, 10, 10));
    EXPECT_TRUE(TReadout::IsClick(10, 10, 13, 7));
    EXPECT_FALSE(TReadout::IsClick(10, 10, 14, 10));
    EXPECT_FALSE(TReadout::IsClick(10, 10, 10, 30));
}

TEST(ReadoutEmpty, NoAxisNoText) {
    TGraph2D g;
    g.XAxes.clear();
    EXPECT_EQ(TReadout().Text(g, 1.0), "");
    EXPECT_TRUE(CurveValuesAt(g, 1.0).empty());
}

}  // namespace
