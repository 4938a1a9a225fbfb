// The window's frequency response: the curves the core computes, drawn
// over a logarithmic frequency axis (linear again in the other views), the
// margins in the message line, the compensator's entries saved and
// checked; and the start-up run with the loop closed.
#include <cmath>

#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include "core/LoopResponse.h"
#include "plot/qt/PlotWidget.h"
#include "tests/window/find_control.h"
#include "window/Unit1.h"

namespace {

// The README's LLC tank with an output capacitor into its resistor, and a
// compensator set for its crossover.
const char* const Llc =
    "[Elements]\nVin=400\nCres=24n\nLs1=60u\nLs2=3u\nLh=300u\nR2=500m\nIout=1.5\nu=4\n"
    "Cq1=100p\nCq1Cq2=1\nLs1Ls2=0\nCalcI=1\nCout=20u\nRload=40\n[Clocking]\nTon=3.5u\nToff=100n\n"
    "[Gain]\nFMin=60k\nFMax=250k\n[Loop]\nCrossover=278\nZero=834\nPole=35k\nPoints=150\n";

}  // namespace

// The slots share one temporary folder, so each writes a settings file of its own name and opens a
// fresh TForm1 on it. Controls are found by object name, and typed text is put through SetValues
// before results are read.
class ResponseViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir Folder;

    // The file closes as the function returns, so its text is on disk before a form opens the
    // path. qFatal stands in for QVERIFY, which returns without a value and cannot be used in a
    // function that has a result.
    QString Write(const QString& name, const QByteArray& text) {
        const QString path = Folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
        file.write(text);
        return path;
    }
    // EditErr carries both the error messages and, when the pass succeeds in the response view,
    // the margins.
    static QString ErrorLine(TForm1& form) { return Find<QLineEdit>(form, "EditErr")->text(); }
    // A hidden line counts as absent: nullptr means either that the graph has no such line or that
    // it is not shown. The check after leaving the view depends on this. The graph keeps ownership
    // of the line.
    static const TLine* Line(TForm1& form, const std::string& name) {
        for (const TRenderObj* item : form.Plot()->Graph().Items)
            if (const auto* line = dynamic_cast<const TLine*>(item); line && line->Visible && line->Name == name)
                return line;
        return nullptr;
    }

private slots:
    void ShowsTheCoresResponseOverALogarithmicAxis() {
        TForm1 form(QStringList{Write("llc.ini", Llc)});
        Find<QRadioButton>(form, "RadioButtonResponse")->click();
        TGraph2D& plot = form.Plot()->Graph();
        QVERIFY(plot.XAxes[0]->Logarithmic);
        TSettings s = TSettings::FileDefaults();
        s.LoopCrossover = "278", s.LoopZero = "834", s.LoopPole = "35k", s.LoopPoints = "150";
        // The figures of Llc in SI units, 24n as 24e-9 and 3.5u as 3.5e-6. They must follow that
        // text: a change there alone makes the curves differ.
        TDesign d{400, 100e-12, 100e-12, 24e-9, 60e-6, 3e-6, 300e-6, 0.5, 3.5e-6, 100e-9, 4, 0, 0};
        d.Cout = 20e-6, d.Rload = 40;
        // The current load is 0 although the file says Iout=1.5, because Rload is what draws the
        // output current here.
        const TLoopResponse r = LoopResponse(d, TLoad::OutputCurrent(0), ReadLoopEntries(s).Loop);
        QVERIFY(r.Ok);
        const TLine* loop = Line(form, "loop dB");
        QVERIFY(loop != nullptr);
        QCOMPARE(loop->Points.size(), std::size_t(150));
        // Steps of 37 over 150 points compare the indices 0, 37, 74, 111 and 148, from one end of
        // the axis nearly to the other.
        for (std::size_t k = 0; k < r.F.size(); k += 37) {
            QCOMPARE(loop->Points[k].X, r.F[k]);
            // Decibels of a magnitude: 10 gives 20 dB, and 1, the crossover, gives 0 dB.
            QCOMPARE(loop->Points[k].Y, 20 * std::log10(std::abs(r.Loop[k])));
        }
        QVERIFY(Line(form, "plant phase") != nullptr && Line(form, "compensator dB") != nullptr);
        QCOMPARE(ErrorLine(form), QString::fromStdString("Loop: " + MarginsText(r)));
        // Another view draws against a linear axis again.
        Find<QRadioButton>(form, "RadioButton4")->click();
        // The reference taken before the switch still names the same graph, so this sees the axis
        // being set back.
        QVERIFY(!plot.XAxes[0]->Logarithmic);
        QVERIFY(Line(form, "loop dB") == nullptr);
    }

    void EntriesAreSavedAndChecked() {
        const QString path = Write("entries.ini", Llc);
        {
            // The block destroys this form before the second one opens the file, so what the
            // second shows can only have come from disk.
            TForm1 form(QStringList{path});
            Find<QRadioButton>(form, "RadioButtonResponse")->click();
            auto* zero = Find<QLineEdit>(form, "EditLoopZero");
            zero->setText("x");
            form.SetValues(&form);
            QVERIFY2(ErrorLine(form).contains("zero = \"x\""), qPrintable(ErrorLine(form)));
            QCOMPARE(TForm1::EntryColor(zero), ErrorColor);
            zero->setText("500");
            // The compensator is now set by its gain, with no crossover asked for; the message
            // must still begin with the crossover that results.
            Find<QLineEdit>(form, "EditLoopCrossover")->setText("");
            Find<QLineEdit>(form, "EditLoopGain")->setText("20u");
            form.SetValues(&form);
            // (The error cleared I'out, the resistor's figure: the pass takes it empty.)
            QVERIFY2(TForm1::EntryColor(zero) != ErrorColor, qPrintable(ErrorLine(form)));
            QVERIFY2(ErrorLine(form).startsWith("Loop: crossover"), qPrintable(ErrorLine(form)));
            // No path is chosen here: the save goes back to the file the form was opened with.
            form.SaveFile(&form);
        }
        TForm1 again(QStringList{path});
        QCOMPARE(Find<QLineEdit>(again, "EditLoopGain")->text(), QString("20u"));
        QCOMPARE(Find<QLineEdit>(again, "EditLoopZero")->text(), QString("500"));
        // An entry emptied on purpose stays empty after reloading; the 278 the file first held
        // must not return.
        QCOMPARE(Find<QLineEdit>(again, "EditLoopCrossover")->text(), QString(""));
        // Without the output capacitor there is no plant to show, and the line says so.
        Find<QRadioButton>(again, "RadioButtonResponse")->click();
        Find<QLineEdit>(again, "EditCout")->setText("0");
        again.SetValues(&again);
        QVERIFY2(ErrorLine(again).contains("output capacitor"), qPrintable(ErrorLine(again)));
    }

    void StartUpClosesTheLoop() {
        TForm1 form(QStringList{Write("closed.ini", QByteArray(Llc) + "[Show]\nStartUpPeriods=3000\n")});
        Find<QRadioButton>(form, "RadioButtonStartUp")->click();
        // With the loop open the run records no on-times, so the list filled below comes from
        // closing it.
        QVERIFY(form.ShownStartUp().Ton.empty());
        Find<QCheckBox>(form, "CheckBoxLoopClosed")->click();
        form.SetValues(&form);
        const TStartUpRun& run = form.ShownStartUp();
        QCOMPARE(run.Ton.size(), std::size_t(3000));
        // The last mean, index 2999, against the one 99 periods earlier: a relative drift below
        // 1e-6, or 0.1 mV in 100 V, counts as settled.
        QVERIFY2(std::fabs(run.VoutMean.back() / run.VoutMean[2900] - 1) < 1e-6, qPrintable(ErrorLine(form)));
    }
};

// The class has Q_OBJECT inside a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(ResponseViewTest)
#include "responseview_test.moc"
