// What engineers reach for in the window: the plot as a picture (saved and
// copied), a held reference under the next runs, undo and redo of entry
// changes, and a picture of the window from the command line.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

#include "plot/Readout.h"
#include "picture/PlotPicture.h"
#include "plot/qt/PlotWidget.h"
#include "window/Unit1.h"
#include "tests/window/find_control.h"
#include "engine/functions.h"
#include "numeric/numberformat.h"

class FeaturesTest : public QObject {
    Q_OBJECT

    static std::size_t VisibleLines(TForm1& form) {
        std::size_t n = 0;
        for (const TRenderObj* item : form.Plot()->Graph().Items)
            if (dynamic_cast<const TLine*>(item) != nullptr && item->Visible) ++n;
        return n;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { SetDecimalSeparator("."); }

    // "save plot as" writes what the batch tool writes: the plot with its
    // legend inside, as PNG or SVG by the name; "copy plot" the same image.
    void ThePlotGoesOutAsAPictureWithItsLegend() {
        QTemporaryDir folder;
        TForm1 form;
        form.resize(1000, 700);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QString chosen;
        form.ChoosePlotFile = [&](const QString&) { return chosen; };
        chosen = folder.filePath("plot");  // no suffix: PNG
        form.SavePlotAs();
        QImage png(folder.filePath("plot.png"));
        QVERIFY(!png.isNull());
        const TGraph2D& plot = form.Plot()->Graph();
        QCOMPARE(png.size(), QSize(plot.Width(), plot.Height()));
        // The legend box is painted over the plot's top right.
        QVERIFY(png != WrapBitmap(form.Plot()->Graph().Bitmap).copy().convertToFormat(png.format()));
        chosen = folder.filePath("plot.svg");
        form.SavePlotAs();
        QFile svg(chosen);
        QVERIFY(svg.open(QIODevice::ReadOnly));
        const QByteArray text = svg.readAll();
        QVERIFY(text.contains("<svg") && text.contains("v_mid"));
        QApplication::clipboard()->clear();
        form.CopyPlot();
        QCOMPARE(QApplication::clipboard()->image().size(), png.size());
        // At a size of its own (the Export page), the plot in the window kept.
        Find<QCheckBox>(form, "CheckBoxPictureSize")->setChecked(true);
        Find<QSpinBox>(form, "SpinPictureWidth")->setValue(1600);
        Find<QSpinBox>(form, "SpinPictureHeight")->setValue(640);
        chosen = folder.filePath("large.png");
        form.SavePlotAs();
        QCOMPARE(QImage(chosen).size(), QSize(1600, 640));
        form.CopyPlot();
        QCOMPARE(QApplication::clipboard()->image().size(), QSize(1600, 640));
        QCOMPARE(QSize(plot.Width(), plot.Height()), png.size());
        QCOMPARE(plot.Bitmap.Width(), png.width());
        Find<QCheckBox>(form, "CheckBoxPictureSize")->setChecked(false);
    }

    // Each legend sample is drawn as the plot draws its curve: the same runs
    // of pixels on and off for every line style (i_sec's dash-dot too).
    void EveryLegendSampleIsDrawnAsItsCurve() {
        const auto runs = [](const std::vector<bool>& on) {
            std::set<std::pair<bool, int>> found;  // (on?, length) of every whole run inside
            std::size_t k = 0;
            while (k < on.size() && on[k] == on.front()) ++k;  // the first run may be cut
            while (k < on.size()) {
                std::size_t end = k;
                while (end < on.size() && on[end] == on[k]) ++end;
                if (end < on.size()) found.insert({on[k], static_cast<int>(end - k)});
                k = end;
            }
            return found;
        };
        for (const std::int32_t style : {StyleSolid, StyleDashed, StyleDotted, StyleDashDot}) {
            TGraph2D g(60, 10);
            g.Bitmap.FillRect(0, 0, 60, 10, clWhite);
            g.PenColor = clBlack;
            g.MoveTo(0, 5);
            g.LineTo(60, 5, style);
            QImage legend(60, 10, QImage::Format_RGB32);
            legend.fill(Qt::white);
            {
                QPainter painter(&legend);
                painter.setPen(CurvePen(clBlack, style));
                painter.drawLine(QPointF(0, 5.5), QPointF(60, 5.5));
            }
            std::vector<bool> plotted, drawn;
            for (int x = 0; x < 60; ++x) {
                plotted.push_back(g.Bitmap.PixelAt(x, 5) != ColorToPixel(clWhite));
                drawn.push_back(qGray(legend.pixel(x, 5)) < 128);
            }
            QCOMPARE(runs(drawn), runs(plotted));
        }
    }

    // A held reference stays, faded and unchanged, under the next runs, in
    // the legend and the readout by its name; "clear hold" drops it.
    void AHeldReferenceStaysUnderTheNextRuns() {
        TForm1 form;
        const std::size_t lines = VisibleLines(form);
        Find<QLineEdit>(form, "EditHoldName")->setText("before");
        Find<QPushButton>(form, "ButtonHold")->click();
        const std::size_t held = form.HeldCurves();
        QVERIFY(held >= 7);  // every curve of the period
        QCOMPARE(VisibleLines(form), lines + held);
        const TLine* first = dynamic_cast<const TLine*>(form.Plot()->Graph().Items.front());
        QVERIFY(first != nullptr);  // drawn first, under the rest
        const TFunctionBuff before = first->Points;
        Find<QLineEdit>(form, "EditTon")->setText("4u");
        form.SetValues(&form);
        QCOMPARE(form.HeldCurves(), held);
        QCOMPARE(first->Points.size(), before.size());
        for (std::size_t k = 0; k < before.size(); ++k)
            QVERIFY(first->Points[k].Y == before[k].Y || (std::isnan(first->Points[k].Y) && std::isnan(before[k].Y)));
        TViewLines none;
        bool named = false;
        for (const TLegendEntry& e : LegendEntries(form.Plot()->Graph(), none)) named = named || e.Name == "before: i_1";
        QVERIFY(named);
        const std::vector<TCurveValue> readings = CurveValuesAt(form.Plot()->Graph(), 1e-6);
        QVERIFY(std::any_of(readings.begin(), readings.end(), [](const TCurveValue& r) { return r.Name == "before: i_1"; }));
        QVERIFY(Find<QLabel>(form, "LabelHeld")->text().contains("before"));
        // Without a name, the time it was held.
        Find<QPushButton>(form, "ButtonHold")->click();
        QVERIFY(Find<QLabel>(form, "LabelHeld")->text().contains(QRegularExpression("before;  \\d\\d:\\d\\d:\\d\\d")));
        QVERIFY(Find<QPushButton>(form, "ButtonClearHold")->isEnabled());
        Find<QPushButton>(form, "ButtonClearHold")->click();
        QCOMPARE(form.HeldCurves(), std::size_t{0});
        QCOMPARE(VisibleLines(form), lines);
        QVERIFY(Find<QLabel>(form, "LabelHeld")->text().isEmpty());
    }

    // One step per pass: back and forth through the entries, also with
    // Ctrl+Z typed into an entry.
    void UndoAndRedoOfEntryChanges() {
        TForm1 form;
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));  // shortcuts reach the active window
        QLineEdit* vin = Find<QLineEdit>(form, "EditVin");
        QLineEdit* ton = Find<QLineEdit>(form, "EditTon");
        QVERIFY(!form.CanUndo());
        vin->setText("300");
        form.SetValues(&form);
        ton->setText("4u");
        form.SetValues(&form);
        form.SetValues(&form);  // nothing changed: no step
        form.Undo();
        QCOMPARE(ton->text(), QString("3u"));
        QCOMPARE(vin->text(), QString("300"));
        QCOMPARE(form.Calc.Engine.Ton, 3e-6);
        form.Undo();
        QCOMPARE(vin->text(), QString("380"));
        QCOMPARE(form.Calc.Engine.Vin, 380.0);
        QVERIFY(!form.CanUndo());
        form.Redo();
        QCOMPARE(vin->text(), QString("300"));
        // A new change drops what could be redone.
        vin->setText("250");
        form.SetValues(&form);
        QVERIFY(!form.CanRedo());
        // Ctrl+Z in an entry is the window's undo.
        vin->setFocus();
        QTest::keyClick(vin, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(vin->text(), QString("300"));
        QTest::keyClick(vin, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(vin->text(), QString("250"));
    }

    // srccalc --screenshot: the window after its run, offscreen, in a file.
    void APictureOfTheWindowFromTheCommandLine() {
        QTemporaryDir folder;
        const QString picture = folder.filePath("gain.png");
        QProcess app;
        app.start(SRCCALC_APP, {"--screenshot", picture, "--view", "gain", "--page", "show", "--size", "900x600"});
        QVERIFY(app.waitForFinished(60000));
        QCOMPARE(app.exitCode(), 0);
        QVERIFY(app.readAllStandardOutput().contains("picture of the window written to"));
        const QImage image(picture);
        QCOMPARE(image.size(), QSize(900, 600));
        // A usage error says so, with status 2.
        app.start(SRCCALC_APP, {"--screenshot", picture, "--view", "nope"});
        QVERIFY(app.waitForFinished(60000));
        QCOMPARE(app.exitCode(), 2);
        QVERIFY(app.readAllStandardError().contains("--view needs"));
    }

    // --help and --version answer without a window (and without a display);
    // an option the program does not know is no file to open.
    void HelpAndVersionFromTheCommandLine() {
        QProcess app;
        QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) noDisplay.remove(name);
        app.setProcessEnvironment(noDisplay);
        app.start(SRCCALC_APP, {"--help"});
        QVERIFY(app.waitForFinished(60000));
        QCOMPARE(app.exitCode(), 0);
        const QByteArray help = app.readAllStandardOutput();
        QVERIFY(help.startsWith("usage: srccalc [SETTINGS.ini]"));
        QVERIFY(help.contains("--screenshot FILE"));
        app.start(SRCCALC_APP, {"--version"});
        QVERIFY(app.waitForFinished(60000));
        QCOMPARE(app.exitCode(), 0);
        QCOMPARE(app.readAllStandardOutput(), QByteArray("srccalc " SRCCALC_VERSION "\n"));
        app.start(SRCCALC_APP, {"--frobnicate"});
        QVERIFY(app.waitForFinished(60000));
        QCOMPARE(app.exitCode(), 2);
        QVERIFY(app.readAllStandardError().contains("unknown option --frobnicate"));
    }
};

QTEST_MAIN(FeaturesTest)
#include "features_test.moc"
