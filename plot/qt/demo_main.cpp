// Shows the plot with a few curves (or, with --map, an operating map): pan
// with the mouse, zoom with the wheel, click and use the arrow keys (both
// keys of a direction zoom, with Ctrl out).
#include <QApplication>

#include "plot/DemoScene.h"
#include "plot/qt/PlotWidget.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TPlotWidget widget;
    widget.setWindowTitle("srccalc plot demo");
    widget.resize(900, 500);
    const bool map = app.arguments().contains("--map");
    const TDemoScene scene = map ? TDemoScene{} : BuildDemoScene(widget.Graph());
    const TColorMapScene mapScene = map ? BuildColorMapScene(widget.Graph()) : TColorMapScene{};
    widget.show();
    ShowFitted(widget.Graph(), &app);
    return app.exec();
}
