// Shows the plot with a few curves: pan with the mouse, zoom with the wheel,
// click and use the arrow keys (both keys of a direction zoom, with Ctrl out).
#include <QApplication>

#include "plot/DemoScene.h"
#include "plot/qt/PlotWidget.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    TPlotWidget widget;
    widget.setWindowTitle("srccalc plot demo");
    widget.resize(900, 500);
    const TDemoScene scene = BuildDemoScene(widget.Graph());
    widget.show();
    ShowFitted(widget.Graph(), &app);
    return app.exec();
}
