// Redrawing the plot as the window does: 1600 × 600 pixels, ten circuit
// states' worth of curves (70 functions, each defined on its state's
// interval) and their markers, labels drawn with Qt. Forced: every sample
// evaluated afresh (a view run); cached: a repaint by the control itself.
#include <cmath>
#include <cstdlib>

#include <QApplication>
#include <benchmark/benchmark.h>

#include "plot/ColorMap.h"
#include "plot/Contour.h"
#include "plot/Graph2D.h"
#include "plot/qt/PlotWidget.h"

namespace {

// A conducting state's kind of signal: an exponential mode and a damped
// sinusoid, undefined outside [t0, t1].
class TSegment : public IFunction {
public:
    TSegment(double t0, double t1, double scale) : T0(t0), T1(t1), Scale(scale) {}
    double Eval(double x) const override {
        if (x < T0 || x > T1) return Undefined;
        const double t = x - T0;
        return Scale * (0.3 * std::exp(-2e5 * t) + std::exp(-1e4 * t) * (std::sin(1e6 * t) + 0.5 * std::cos(1e6 * t)));
    }

private:
    double T0, T1, Scale;
};

struct Scene {
    TGraph2D Plot{1600, 600};
    std::vector<TItemPtr<TFunction>> Curves;
    std::vector<TItemPtr<TBar>> Markers;

    Scene() {
        Plot.TextPainter = std::make_unique<TQtTextPainter>();
        TAxis* volts = Plot.AddAxis(1);
        volts->Color = clBlue;
        volts->Position = 1e10;
        volts->ViewMin = 0;
        volts->ViewMax = 400;
        Plot.XAxes[0]->ViewMin = 0;
        Plot.XAxes[0]->ViewMax = 6.1e-6;
        for (int state = 0; state < 10; ++state) {
            const double t0 = state * 0.61e-6, t1 = t0 + 0.61e-6;
            for (int curve = 0; curve < 7; ++curve) {
                auto item = Plot.MakeItem<TFunction>(std::make_unique<TSegment>(t0, t1, curve < 4 ? 1.0 : 190.0));
                if (curve >= 4) item->YAxis = volts;
                item->Style = curve % 3;
                Curves.push_back(std::move(item));
            }
            Markers.push_back(Plot.MakeItem<TBar>(1));
            Markers.back()->Value = t1;
        }
        Plot.Redraw(nullptr);
        for (auto& axis : Plot.YAxes) axis->FitToData();
    }
};

void RedrawForced(benchmark::State& state) {
    Scene scene;
    int sender = 0;
    for (auto _ : state) scene.Plot.Redraw(&sender);
}
BENCHMARK(RedrawForced)->Unit(benchmark::kMillisecond);

void RedrawCached(benchmark::State& state) {
    Scene scene;
    scene.Plot.Redraw(&scene.Plot);
    for (auto _ : state) scene.Plot.Redraw(&scene.Plot);
}
BENCHMARK(RedrawCached)->Unit(benchmark::kMillisecond);

// An operating map as a pan redraws it: 100 × 80 cells with marks and
// markers on part of them, eight labelled contour levels over them.
struct MapScene {
    TGraph2D Plot{1600, 600};
    TItemPtr<TColorMap> Map;
    std::vector<TItemPtr<TContour>> Contours;

    MapScene() {
        Plot.TextPainter = std::make_unique<TQtTextPainter>();
        Map = Plot.MakeItem<TColorMap>();
        Map->Caption = "efficiency";
        Map->Unit = "%";
        for (int i = 0; i < 100; ++i) Map->X.push_back(300 + i);
        for (int i = 0; i < 80; ++i) Map->Y.push_back(0.25 * (i + 1));
        std::vector<double> frequency;
        for (double iout : Map->Y)
            for (double vin : Map->X) {
                const bool fails = vin > 390 && iout < 2;
                Map->Values.push_back(fails ? Undefined : 97 - 3 * std::pow((vin - 350) / 50, 2) - 5 / (iout + 1));
                Map->Markers.push_back(iout > 15 && vin > 380 ? cmHatch : cmNone);
                frequency.push_back(1e5 * std::pow(vin / 350, 1.6) * (1 - 0.004 * iout));
            }
        Contours = MakeContours(*Map, frequency, ContourLevels(frequency, 8), clBlack, "Hz");
        Plot.Redraw(nullptr);
        for (auto* axes : {&Plot.XAxes, &Plot.YAxes})
            for (auto& axis : *axes) axis->FitToData();
    }
};

void RedrawColorMap(benchmark::State& state) {
    MapScene scene;
    scene.Plot.Redraw(&scene.Plot);
    for (auto _ : state) scene.Plot.Redraw(&scene.Plot);
}
BENCHMARK(RedrawColorMap)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);  // fonts for the labels
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
