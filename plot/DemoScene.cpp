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
    constexpr double Period = 6.1e-6;
    constexpr double Pi = std::numbers::pi;
    plot.XAxes[0]->ViewMin = 0;
    plot.XAxes[0]->ViewMax = 1e-5;
    plot.XAxes[0]->Caption = "t";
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
    for (int i = 0; i <= 20; ++i) {
        const double t = i * 0.5e-6;
        scene.Polyline->Points.push_back({t, 190 + 150 * std::sin(2 * Pi * t / Period + 1)});
    }
    scene.Marker = plot.MakeItem<TBar>(1);
    scene.Marker->Value = Period / 2;
    return scene;
}

void ShowFitted(TGraph2D& plot, const void* sender) {
    plot.Redraw(sender);
    for (auto& axis : plot.YAxes) axis->FitToData();
    plot.Redraw(sender);
}
