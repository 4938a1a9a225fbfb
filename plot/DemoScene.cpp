/*
 * Builds two demonstration scenes on a plot and redraws a plot fitted to its data. Each builder
 * sets up the plot's axes, makes the items through the plot and returns them in a struct that owns
 * them. Curves given as formulas reach the plot through a small adapter from a callable to
 * IFunction.
 */
#include "plot/DemoScene.h"

#include <cmath>
#include <functional>
#include <numbers>

namespace {

class TLambdaFunction : public IFunction {
public:
    explicit TLambdaFunction(std::function<double(double)> f) : F(std::move(f)) {}
    double Eval(double x) const override { return F(x); }

private:
    std::function<double(double)> F;
};

}  // namespace

TDemoScene BuildDemoScene(TGraph2D& plot) {
    // Compile-time constants: the curves use their values without holding references to these
    // locals, and so can outlive this call.
    constexpr double Period = 6.1e-6;
    constexpr double Pi = std::numbers::pi;
    plot.XAxes[0]->ViewMin = 0;
    plot.XAxes[0]->ViewMax = 1e-5;
    plot.XAxes[0]->Caption = "t";
    // Added only when missing, so that YAxes[1] exists for the polyline below; a second axis
    // already there keeps its settings.
    if (plot.YAxes.size() < 2) {
        TAxis* volts = plot.AddAxis(1);
        volts->Color = clBlue;
        volts->Position = 1e10;
        volts->ViewMin = 0;
        volts->ViewMax = 400;
    }

    TDemoScene scene;
    const auto curve = [&](std::function<double(double)> f, const char* name, std::int32_t style) {
        auto item = plot.MakeItem<TFunction>(std::make_unique<TLambdaFunction>(std::move(f)));
        item->Name = name;
        item->Style = style;
        scene.Curves.push_back(std::move(item));
    };
    // A sine with a gap where it has no value.
    curve([&](double t) { return t > 4e-6 && t < 5e-6 ? Undefined : 1.2 * std::sin(2 * Pi * t / Period); }, "i_1",
          StyleSolid);
    curve([&](double t) { return 0.8 * std::cos(2 * Pi * t / Period); }, "i_h", StyleDashed);
    curve([&](double t) { return 0.4 * std::sin(4 * Pi * t / Period) * std::exp(-t / 8e-6); }, "i_2*", StyleDotted);

    scene.Polyline = plot.MakeItem<TLine>();
    scene.Polyline->YAxis = plot.YAxes[1].get();
    scene.Polyline->AutoRange = true;
    // 21 points, 0.5 µs apart, cover 0 … 10 µs; 190 ± 150 stays within the added axis' 0 … 400.
    for (int i = 0; i <= 20; ++i) {
        const double t = i * 0.5e-6;
        scene.Polyline->Points.push_back({t, 190 + 150 * std::sin(2 * Pi * t / Period + 1)});
    }
    scene.Marker = plot.MakeItem<TBar>(1);
    scene.Marker->Value = Period / 2;
    return scene;
}

TColorMapScene BuildColorMapScene(TGraph2D& plot) {
    plot.XAxes[0]->Caption = "Vin";
    plot.XAxes[0]->Unit = "V";
    plot.YAxes[0]->Caption = "Iout";
    plot.YAxes[0]->Unit = "A";
    // The axis lines along the bottom and left edges, clear of the cells.
    plot.XAxes[0]->Position = -1e10;
    plot.YAxes[0]->Position = -1e10;

    TColorMapScene scene;
    scene.Map = plot.MakeItem<TColorMap>();
    TColorMap& map = *scene.Map;
    map.Caption = "\u03B7";
    map.Unit = "%";
    for (int i = 0; i <= 24; ++i) map.X.push_back(300 + 5 * i);
    for (int i = 1; i <= 20; ++i) map.Y.push_back(i);
    constexpr TColor OverCurrent = 0x9090F0;  // light red
    std::vector<double> frequency;
    // Rows outside, columns inside: cell iy · 25 + ix lands where the map and MakeContours look
    // for it. The frequency is computed for failing cells too, so the contours run through them
    // unbroken.
    for (double iout : map.Y)
        for (double vin : map.X) {
            const double u = (vin - 380) / 80;
            // Highest at 380 V and 9 A: 97.8 - 0 - 0.6 - 0.54 = 96.66.
            const double efficiency = 97.8 - 3.5 * u * u - 6 / (iout + 1) - 0.06 * iout;
            frequency.push_back(100e3 * std::pow(vin / 380, 1.6) * (1 - 0.004 * iout));
            const bool noRegulation = vin > 400 && iout < 3;
            const bool overCurrent = vin < 312 && iout > 16;
            map.Values.push_back(noRegulation || overCurrent ? Undefined : efficiency);
            map.Marks.push_back(overCurrent ? OverCurrent : clMarkGrey);
            map.Markers.push_back(!noRegulation && vin > 390 && iout > 13 ? cmHatch : cmNone);
        }
    // The frequencies run from about 63.0 to 116.9 kHz, which gives a 10 kHz step and lines at 70,
    // 80, 90, 100 and 110 kHz.
    scene.Contours = MakeContours(map, frequency, ContourLevels(frequency, 6), clBlack, "Hz");
    return scene;
}

// The order matters: the first drawing lets a colour map report its extent to the axes, FitToData
// works from that, and the second drawing shows the fitted ranges.
void ShowFitted(TGraph2D& plot, const void* sender) {
    plot.Redraw(sender);
    for (auto& axis : plot.XAxes) axis->FitToData();
    for (auto& axis : plot.YAxes) axis->FitToData();
    plot.Redraw(sender);
}
