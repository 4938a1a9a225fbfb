// The plot's Qt shell on the offscreen platform: real mouse and wheel events
// reach the plot, and what the plot draws is what the widget shows.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>

#include "plot/DemoScene.h"
#include "plot/qt/PlotWidget.h"

class PlotWidgetTest : public QObject {
    Q_OBJECT

private slots:
    void DragAndWheelChangeTheRanges() {
        TPlotWidget widget;
        widget.resize(500, 500);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        TAxis& x = *widget.Graph().XAxes[0];
        TAxis& y = *widget.Graph().YAxes[0];
        x.ViewMin = y.ViewMin = 0;
        x.ViewMax = y.ViewMax = 10;

        QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseMove(&widget, QPoint(150, 150));
        QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(150, 150));
        QCOMPARE(x.ViewMin, -1.0);
        QCOMPARE(x.ViewMax, 9.0);
        QCOMPARE(y.ViewMin, 1.0);
        QCOMPARE(y.ViewMax, 11.0);

        x.ViewMin = y.ViewMin = 0;
        x.ViewMax = y.ViewMax = 10;
        QWheelEvent wheel(QPointF(250, 250), widget.mapToGlobal(QPointF(250, 250)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&widget, &wheel);
        QVERIFY(qAbs(x.ViewMin - 0.6) < 1e-12);
        QVERIFY(qAbs(x.ViewMax - 9.4) < 1e-12);
    }

    void ArrowKeysReachThePlotThroughItsCatcher() {
        TPlotWidget widget;
        widget.resize(500, 300);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        TAxis& x = *widget.Graph().XAxes[0];
        x.ViewMin = 0;
        x.ViewMax = 10;
        QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(10, 10));  // the catcher takes the focus
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused != nullptr);
        QTest::keyPress(focused, Qt::Key_Right);
        QVERIFY(widget.Graph().Timer().Enabled());
        QTRY_VERIFY(x.ViewMin > 0);  // the 40 ms timer moved the view
        QTest::keyRelease(focused, Qt::Key_Right);
        QTRY_VERIFY(!widget.Graph().Timer().Enabled());
    }

    // Moving over the plot reads the curves at the column under the mouse;
    // two clicks pin cursors and show the differences, a drag pins nothing,
    // Esc clears them.
    void ReadoutFollowsTheMouseAndPinsCursors() {
        TPlotWidget widget;
        widget.resize(500, 300);
        const TDemoScene scene = BuildDemoScene(widget.Graph());
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        ShowFitted(widget.Graph(), this);
        TGraph2D& g = widget.Graph();
        const auto expectedAt = [&](int column) {
            return QString::fromStdString(TReadout().Text(g, g.XAxes[0]->PixelToValue(column)));
        };

        QTest::mouseMove(&widget, QPoint(100, 150));
        QTRY_COMPARE(widget.StatusText(), expectedAt(100));
        QVERIFY(widget.StatusText().startsWith("t = "));
        QVERIFY(widget.StatusText().contains(QString::fromStdString(scene.Curves[0]->Name) + " = "));
        QVERIFY(widget.findChild<QLabel*>("PlotReadout")->isVisible());

        const TAxis& x = *g.XAxes[0];
        const double min = x.ViewMin;
        QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(100, 150));
        QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(300, 150));
        QCOMPARE(widget.Readout().Pinned().size(), std::size_t(2));
        QCOMPARE(x.ViewMin, min);  // a click does not pan
        QVERIFY(widget.StatusText().contains(QString::fromUtf8("\u0394t = ")));

        // A drag pans and pins nothing.
        QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(200, 150));
        QTest::mouseMove(&widget, QPoint(250, 150));
        QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(250, 150));
        QVERIFY(x.ViewMin != min);
        QCOMPARE(widget.Readout().Pinned().size(), std::size_t(2));

        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused != nullptr);
        QTest::keyClick(focused, Qt::Key_Escape);
        QVERIFY(widget.Readout().Pinned().empty());
    }

    // Over a cell its owner's reading replaces the curves', read at the
    // values under the mouse; a click the owner takes pins no cursor, one it
    // leaves pins one as ever.
    void CellsAreReadAndClickedThroughTheirOwner() {
        TPlotWidget widget;
        widget.resize(500, 300);
        const TDemoScene scene = BuildDemoScene(widget.Graph());
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        ShowFitted(widget.Graph(), this);
        TGraph2D& g = widget.Graph();
        // Cells over the left half of the view only.
        const double half = (g.XAxes[0]->ViewMin + g.XAxes[0]->ViewMax) / 2;
        std::vector<std::pair<double, double>> clicked;
        widget.CellReadout = [&](double x, double y) -> std::optional<std::string> {
            if (x >= half) return std::nullopt;
            return "cell " + std::to_string(x) + " " + std::to_string(y);
        };
        widget.CellClicked = [&](double x, double y) {
            clicked.push_back({x, y});
            return x < half;
        };
        const QPoint inside(100, 120), outside(400, 120);
        QTest::mouseMove(&widget, inside);
        QTRY_COMPARE(widget.StatusText(),
                     QString::fromStdString("cell " + std::to_string(g.XAxes[0]->PixelToValue(inside.x())) + " " +
                                            std::to_string(g.YAxes[0]->PixelToValue(inside.y()))));
        QTest::mouseMove(&widget, outside);
        QTRY_VERIFY(widget.StatusText().startsWith("t = "));

        QTest::mouseClick(&widget, Qt::LeftButton, {}, inside);
        QVERIFY(widget.Readout().Pinned().empty());
        QTest::mouseClick(&widget, Qt::LeftButton, {}, outside);
        QCOMPARE(widget.Readout().Pinned().size(), std::size_t(1));
        QCOMPARE(clicked.size(), std::size_t(2));
        QCOMPARE(clicked[0].second, g.YAxes[0]->PixelToValue(inside.y()));
    }

    // The demo picture, drawn by the widget and grabbed from the screen: its
    // curves are there, and the picture is kept as a PNG to look at.
    void DemoPictureShowsItsCurves() {
        TPlotWidget widget;
        widget.resize(900, 500);
        const TDemoScene scene = BuildDemoScene(widget.Graph());
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        ShowFitted(widget.Graph(), this);
        const QImage grabbed = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(grabbed.size(), QSize(900, 500));

        // The sine's column at t = 1 µs: a black pixel where the plot says it is.
        TGraph2D& g = widget.Graph();
        const int column = g.XAxes[0]->ValueToPixel(1e-6);
        const int row = g.YAxes[0]->ValueToPixel(scene.Curves[0]->Fn->Eval(g.XAxes[0]->PixelToValue(column)));
        QCOMPARE(grabbed.pixel(column, row) & 0xFFFFFF, 0x000000u);
        // The blue axis on the last column, the tooltip yellow elsewhere.
        QCOMPARE(grabbed.pixel(899, 250) & 0xFFFFFF, 0x0000FFu);
        QCOMPARE(grabbed.pixel(450, 5) & 0xFFFFFF, 0xFFFFE1u);
        // Labels were drawn: some dark pixels below the horizontal axis line.
        int labelPixels = 0;
        const int axisRow = g.YAxes[0]->ValueToPixel(0);
        for (int yy = axisRow + 2; yy < axisRow + 14; ++yy)
            for (int xx = 60; xx < 140; ++xx) labelPixels += (grabbed.pixel(xx, yy) & 0xFF) < 0x80;
        QVERIFY(labelPixels > 5);

        const QString folder = qEnvironmentVariable("SRCCALC_PICTURES", QDir::currentPath());
        QDir().mkpath(folder);
        QVERIFY(grabbed.save(folder + "/plot_demo.png"));
    }

    // The operating map as the widget shows it: cells where the plot puts
    // them, the bar with its labels right of the data, the contours over the
    // colours; kept as a PNG to look at.
    void ColorMapPictureShowsCellsBarAndContours() {
        TPlotWidget widget;
        widget.resize(900, 500);
        const TColorMapScene scene = BuildColorMapScene(widget.Graph());
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        ShowFitted(widget.Graph(), this);
        const QImage grabbed = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
        TGraph2D& g = widget.Graph();
        const TColorMap& map = *scene.Map;
        const int w = g.PlotWidth();
        QVERIFY(w < 900 - 40);

        // The cell at 340 V, 10 A, at its grid point.
        const std::size_t cell = *map.CellAt(340, 10);
        const QRgb expected = ColorToPixel(map.CellColor(cell));
        QCOMPARE(grabbed.pixel(g.XAxes[0]->ValueToPixel(340), g.YAxes[0]->ValueToPixel(10)), expected);
        // The bar: both ends of the scale, and dark label pixels right of it.
        bool low = false, high = false;
        int labelPixels = 0;
        for (int y = 0; y < 500; ++y)
            for (int x = w; x < 900; ++x) {
                const QRgb p = grabbed.pixel(x, y);
                low = low || p == ColorToPixel(ScaleColor(0));
                high = high || p == ColorToPixel(ScaleColor(1));
                labelPixels += x > w + 35 && (p & 0xFF) < 0x60 && ((p >> 8) & 0xFF) < 0x60;
            }
        QVERIFY(low && high);
        QVERIFY(labelPixels > 50);
        // The contours cross the cells in black.
        int black = 0;
        const int top = g.YAxes[0]->ValueToPixel(map.Y.back()), bottom = g.YAxes[0]->ValueToPixel(map.Y.front());
        for (int y = top; y < bottom; ++y)
            for (int x = g.XAxes[0]->ValueToPixel(map.X.front()); x < g.XAxes[0]->ValueToPixel(map.X.back()); ++x)
                black += (grabbed.pixel(x, y) & 0xFFFFFF) == 0 && map.CellAt(g.XAxes[0]->PixelToValue(x), g.YAxes[0]->PixelToValue(y)) &&
                         !map.Markers[*map.CellAt(g.XAxes[0]->PixelToValue(x), g.YAxes[0]->PixelToValue(y))];
        QVERIFY(black > 4 * (bottom - top));

        const QString folder = qEnvironmentVariable("SRCCALC_PICTURES", QDir::currentPath());
        QDir().mkpath(folder);
        QVERIFY(grabbed.save(folder + "/plot_colormap.png"));
    }
};

QTEST_MAIN(PlotWidgetTest)
#include "plotwidget_test.moc"
