// The window's gain view and on-time solve: curves computed on worker
// threads, drawn when done, cancelled on demand; the solve's on-time put
// into its entry.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "core/Ratings.h"
#include "plot/qt/PlotWidget.h"
#include "core/SIValue.h"
#include "window/Unit1.h"
#include "tests/window/find_control.h"
#include "engine/functions.h"
#include "numeric/numberformat.h"

class GainViewTest : public QObject {
    Q_OBJECT

    static void SetText(TForm1& form, const char* edit, const QString& text) {
        Find<QLineEdit>(form, edit)->setText(text);
    }
    // The visible named lines of the plot, by name.
    static std::vector<const TLine*> NamedLines(TForm1& form) {
        std::vector<const TLine*> lines;
        for (const TRenderObj* item : form.Plot()->Graph().Items)
            if (const auto* line = dynamic_cast<const TLine*>(item); line && line->Visible && !line->Name.empty())
                lines.push_back(line);
        return lines;
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { SetDecimalSeparator("."); }

    // The curves drawn are the family of the entries, point for point, and
    // the other views come back as they were.
    void GainViewDrawsTheFamilyOfTheEntries() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const QString vout = Find<QLineEdit>(form, "EditVout")->text();
        SetText(form, "EditGainFMin", "60k");
        SetText(form, "EditGainFMax", "250k");
        SetText(form, "EditGainPoints", "12");
        form.SetValues(&form);
        Find<QRadioButton>(form, "RadioButtonGain")->click();
        form.WaitForBackground();
        QVERIFY(!form.BackgroundRunning());
        QVERIFY(form.ShownGain() != nullptr);

        TGainRequest request;
        request.FMin = 60e3;
        request.FMax = 250e3;
        request.Points = 12;
        request.Loads = GainLoads(1);
        const TGainFamily expected = GainFamily(form.ShownDesign(), request, 1);
        const std::vector<const TLine*> lines = NamedLines(form);
        QCOMPARE(lines.size(), std::size_t{8});
        for (std::size_t c = 0; c < 4; ++c) {
            const TGainSeries series = AlignedSeries(expected, c);
            const TLine* exact = nullptr;
            for (const TLine* line : lines)
                if (line->Name == GainLineName(true, expected.Curves[c].Iout)) exact = line;
            QVERIFY(exact != nullptr);
            QCOMPARE(exact->Points.size(), std::size_t{12});
            for (std::size_t k = 0; k < 12; ++k) {
                QCOMPARE(exact->Points[k].X, expected.Frequencies[k]);
                QCOMPARE(exact->Points[k].Y, series.Exact[k]);
            }
        }
        const TGraph2D& plot = form.Plot()->Graph();
        QCOMPARE(plot.XAxes[0]->Unit, std::string("Hz"));
        QCOMPARE(plot.XAxes[0]->ViewMin, 60e3);
        QCOMPARE(plot.XAxes[0]->ViewMax, 250e3);
        // The left axis reads the gain of the volts axis' lines.
        QCOMPARE(plot.YAxes[0]->ViewMax * 190, plot.YAxes[1]->ViewMax);
        QVERIFY(!Find<QLabel>(form, "ImageGain")->isHidden());
        QVERIFY(Find<QLabel>(form, "LabelResonances")->text().contains("f_r1 = 159.2KHz"));
        QVERIFY(Find<QLineEdit>(form, "EditErr")->isHidden());

        // Behind the transformer (ü = 10) the lines hold the secondary
        // voltage against the secondary load; the left axis still reads M.
        Find<QCheckBox>(form, "CheckBoxTransform")->setChecked(false);
        const TGainSeries full = AlignedSeries(expected, 3);
        const TLine* secondary = nullptr;
        for (const TLine* line : NamedLines(form))
            if (line->Name == GainLineName(true, 10 * expected.Curves[3].Iout, true)) secondary = line;
        QVERIFY(secondary != nullptr);
        QCOMPARE(secondary->Name, std::string("Vout 10A"));
        for (std::size_t k = 0; k < 12; ++k) QCOMPARE(secondary->Points[k].Y, full.Exact[k] / 10);
        QCOMPARE(plot.YAxes[0]->ViewMax * 19, plot.YAxes[1]->ViewMax);
        Find<QCheckBox>(form, "CheckBoxTransform")->setChecked(true);
        QCOMPARE(plot.YAxes[0]->ViewMax * 190, plot.YAxes[1]->ViewMax);

        Find<QRadioButton>(form, "RadioButton4")->click();
        QVERIFY(NamedLines(form).empty());
        QCOMPARE(plot.XAxes[0]->Unit, std::string("s"));
        QCOMPARE(plot.YAxes[0]->Unit, std::string("A"));
        QCOMPARE(Find<QLineEdit>(form, "EditVout")->text(), vout);
    }

    // The picture for README: an LLC tank (Lh = 5 Ls1) whose curves peak
    // below resonance, with the gain view's page open.
    void PictureOfAnLlcDesign() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (const auto& [edit, text] : {std::pair{"EditVin", "400"}, std::pair{"EditCres", "24n"},
                                         std::pair{"EditLs1", "60u"}, std::pair{"EditLs2", "3u"},
                                         std::pair{"EditLh", "300u"}, std::pair{"EditR2", "500m"},
                                         std::pair{"EditIout", "1.5"}, std::pair{"EditU", "4"},
                                         std::pair{"EditTon", "3.5u"}, std::pair{"EditToff", "100n"},
                                         std::pair{"EditGainFMin", "60k"}, std::pair{"EditGainFMax", "250k"},
                                         std::pair{"EditGainPoints", "120"}})
            SetText(form, edit, text);
        form.SetValues(&form);
        Find<QRadioButton>(form, "RadioButtonGain")->click();
        form.WaitForBackground();
        QVERIFY(form.ShownGain() != nullptr);
        QCOMPARE(form.ShownGain()->Failed(), 0);
        form.findChild<QTabWidget*>("PageControl1")->setCurrentIndex(2);
        const QString folder = qEnvironmentVariable("SRCCALC_PICTURES", QDir::currentPath());
        QDir().mkpath(folder);
        QTest::qWait(50);
        QVERIFY(form.grab().save(folder + "/gain.png"));
    }

    // A gain entry that does not convert is red and stops the gain view
    // alone; the file keeps the section.
    // With the output voltage given, the loads are 0, 25, 50 and 100 % of
    // the current the steady state passes at that voltage, whatever was
    // typed before: a bad entry in between once left only a no-load curve.
    void WithTheVoltageGivenTheLoadsFollowFromTheSteadyState() {
        TForm1 form;
        Find<QRadioButton>(form, "RadioButton2")->click();  // the voltage given
        SetText(form, "EditVout", "185");
        SetText(form, "EditGainPoints", "6");
        form.SetValues(&form);
        const double current = form.Calc.Engine.Qout / SwitchingPeriod(form.Calc.Engine.Ton, form.Calc.Engine.Toff);
        QVERIFY(current > 0);
        const auto loads = [&] {
            std::vector<double> shown;
            for (const TGainCurve& c : form.ShownGain()->Curves) shown.push_back(c.Iout);
            return shown;
        };
        Find<QRadioButton>(form, "RadioButtonGain")->click();
        form.WaitForBackground();
        QVERIFY(form.ShownGain() != nullptr);
        const std::vector<double> first = loads();
        QCOMPARE(first.size(), std::size_t{4});
        QVERIFY(std::fabs(first[3] - current) <= 1e-9 * current);
        SetText(form, "EditVin", "abc");
        form.SetValues(&form);
        SetText(form, "EditVin", "380");
        form.SetValues(&form);
        form.WaitForBackground();
        QVERIFY(form.ShownGain() != nullptr);
        QCOMPARE(loads(), first);
    }

    void GainEntriesTheirErrorsAndTheirFile() {
        QTemporaryDir folder;
        TForm1 form;
        form.show();
        SetText(form, "EditGainFMin", "abc");
        form.SetValues(&form);
        QCOMPARE(TForm1::EntryColor(Find<QLineEdit>(form, "EditGainFMin")), ErrorColor);
        QVERIFY(Find<QLineEdit>(form, "EditErr")->property("lineKind").toString() != "error");  // the steady view runs
        Find<QRadioButton>(form, "RadioButtonGain")->click();
        QVERIFY(!form.BackgroundRunning());
        // Named as the window shows the entry, not by its key in the file.
        QVERIFY(Find<QLineEdit>(form, "EditErr")->text().startsWith("f min = \"abc\" is not a number"));
        SetText(form, "EditGainFMin", "300k");  // above FMax
        form.SetValues(&form);
        QCOMPARE(TForm1::EntryColor(Find<QLineEdit>(form, "EditGainFMin")), EditColor);
        QVERIFY(Find<QLineEdit>(form, "EditErr")->text().contains("must be greater than f min"));

        const QString saved = folder.filePath("g.ini");
        SetText(form, "EditGainFMin", "20k");
        SetText(form, "EditGainPoints", "40");
        form.ChooseSaveFile = [&] { return saved; };
        form.SaveFileAs(&form);
        form.CancelBackground();
        QFile file(saved);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        QVERIFY(text.contains("[Gain]"));
        QVERIFY(text.contains("FMin=20k"));
        QVERIFY(text.contains("Points=40"));

        // A file from before the gain view: its defaults.
        const QString old = folder.filePath("old.ini");
        QFile oldFile(old);
        QVERIFY(oldFile.open(QIODevice::WriteOnly));
        oldFile.write("[Elements]\nVin=400\n");
        oldFile.close();
        TForm1 second(QStringList{old});
        QCOMPARE(Find<QLineEdit>(second, "EditVin")->text(), QString("400"));
        QCOMPARE(Find<QLineEdit>(second, "EditGainFMin")->text(), QString("50k"));
        QCOMPARE(Find<QLineEdit>(second, "EditGainPoints")->text(), QString("100"));
        QVERIFY(!second.IsModified());
    }

    // Cancel stops a long family at once and says so; a change of the
    // entries replaces the running family by a new one.
    void CancelAndReplace() {
        TForm1 form;
        form.show();
        SetText(form, "EditGainPoints", "10000");
        form.SetValues(&form);
        Find<QRadioButton>(form, "RadioButtonGain")->click();
        QVERIFY(form.BackgroundRunning());
        QVERIFY(!Find<QPushButton>(form, "ButtonCancel")->isHidden());
        Find<QPushButton>(form, "ButtonCancel")->click();
        QVERIFY(!form.BackgroundRunning());
        QVERIFY(Find<QPushButton>(form, "ButtonCancel")->isHidden());
        QVERIFY(Find<QLineEdit>(form, "EditErr")->text().contains("cancelled"));
        QVERIFY(form.ShownGain() == nullptr);
        // "run" asks for the curves again without an edit.
        auto* run = Find<QPushButton>(form, "ButtonRunGain");
        QVERIFY(!run->isHidden());
        SetText(form, "EditGainPoints", "7");
        form.SetValues(&form);
        form.WaitForBackground();
        QCOMPARE(form.ShownGain()->Frequencies.size(), std::size_t{7});
        QVERIFY(run->isHidden());
        SetText(form, "EditGainPoints", "10000");
        form.SetValues(&form);
        Find<QPushButton>(form, "ButtonCancel")->click();
        run->click();
        QVERIFY(form.BackgroundRunning());
        QVERIFY(run->isHidden());
        form.CancelBackground();

        form.SetValues(&form);  // starts the long family again
        QVERIFY(form.BackgroundRunning());
        SetText(form, "EditGainPoints", "5");
        form.SetValues(&form);
        form.WaitForBackground();
        QVERIFY(form.ShownGain() != nullptr);
        QCOMPARE(form.ShownGain()->Frequencies.size(), std::size_t{5});
        // Closing while a family runs stops it.
        SetText(form, "EditGainPoints", "10000");
        form.SetValues(&form);
        QVERIFY(form.BackgroundRunning());
    }

    // The solved on-time goes into its entry and the steady state there
    // gives the wanted voltage; a target out of reach changes nothing.
    void SolveTonPutsTheOnTimeIntoItsEntry() {
        TForm1 form;
        form.show();
        QString wanted = "185", offered;
        form.AskSolveTarget = [&](TForm1::TSolveTarget& target) {
            offered = target.Iout;  // the load entered
            target.Vout = wanted;
            return true;
        };
        const QString ton = Find<QLineEdit>(form, "EditTon")->text();
        Find<QPushButton>(form, "ButtonSolve")->click();
        form.WaitForBackground();
        QCOMPARE(offered, QString("1"));
        QVERIFY2(Find<QLabel>(form, "LabelSolve")->text().contains("gives V'out = 185V"),
                 qPrintable(Find<QLabel>(form, "LabelSolve")->text()));
        QLineEdit* tonEntry = Find<QLineEdit>(form, "EditTon");
        QVERIFY(tonEntry->text() != ton);
        QVERIFY(tonEntry->fontMetrics().horizontalAdvance(tonEntry->text()) < tonEntry->width());  // it fits
        QCOMPARE(Find<QLineEdit>(form, "EditVout")->text(), QString("185"));
        QVERIFY(std::abs(form.Calc.Engine.Vout - 185) < 1e-7 * 185);  // the on-time kept all its digits

        // Saved and opened again, the file gives the figures the window
        // shows, to the last bit: the on-time the run used, the same start.
        QTemporaryDir folder;
        const QString file = folder.filePath("solved.ini");
        form.ChooseSaveFile = [&] { return file; };
        form.SaveFileAs(&form);
        TForm1 reopened({file});
        const TResult& before = form.ShownRun();
        const TResult& after = reopened.ShownRun();
        QVERIFY(before.Ok() && after.Ok());
        QCOMPARE(after.Design.Ton, before.Design.Ton);
        for (const auto field : {&TPeriodFigures::Vout, &TPeriodFigures::Qout, &TPeriodFigures::IOnMax,
                                 &TPeriodFigures::IOffMax, &TPeriodFigures::VOnMax, &TPeriodFigures::IntIh})
            QCOMPARE(after.Figures.*field, before.Figures.*field);
        QCOMPARE(after.Start.VCres, before.Start.VCres);
        QCOMPARE(after.Start.I2, before.Start.I2);
        const std::vector<TRatingRow> rowsBefore = RatingRows(before.Ratings), rowsAfter = RatingRows(after.Ratings);
        QCOMPARE(rowsAfter.size(), rowsBefore.size());
        for (std::size_t k = 0; k < rowsBefore.size(); ++k) QCOMPARE(rowsAfter[k].Value, rowsBefore[k].Value);

        const QString solved = Find<QLineEdit>(form, "EditTon")->text();
        wanted = "900";
        Find<QPushButton>(form, "ButtonSolve")->click();
        form.WaitForBackground();
        QVERIFY(Find<QLabel>(form, "LabelSolve")->text().startsWith("Target out of reach"));
        QCOMPARE(Find<QLineEdit>(form, "EditTon")->text(), solved);
        wanted = "abc";
        Find<QPushButton>(form, "ButtonSolve")->click();
        QVERIFY(!form.BackgroundRunning());
        QVERIFY(Find<QLabel>(form, "LabelSolve")->text().contains("V'out \"abc\" is not a number"));
    }

    // A target typed on the secondary side, as a designer states it (48 V
    // at 10.4 A behind a 4.2:1 transformer), is solved for its primary-
    // referred twin and goes into the entries as typed.
    void SolveTonForASecondaryTarget() {
        TForm1 form;
        form.show();
        Find<QCheckBox>(form, "CheckBoxTransform")->setChecked(false);
        SetText(form, "EditU", "4.2");
        form.SetValues(&form);
        QString offered;
        bool asked = false;
        form.AskSolveTarget = [&](TForm1::TSolveTarget& target) {
            asked = target.Secondary;  // the side the entries show
            offered = target.Iout;
            target.Vout = "45";
            target.Iout = "4.2";
            return true;
        };
        Find<QPushButton>(form, "ButtonSolve")->click();
        form.WaitForBackground();
        QVERIFY(asked);
        QCOMPARE(offered, QString("10"));  // the secondary entry as it stands
        const QString said = Find<QLabel>(form, "LabelSolve")->text();
        QVERIFY2(said.contains("gives Vout = 45V at Iout = 4.2A (V'out = 189V at I'out = 1A)"), qPrintable(said));
        QCOMPARE(Find<QLineEdit>(form, "EditIoutU")->text(), QString("4.2"));
        QVERIFY(std::abs(form.Calc.Engine.Vout - 189) < 1e-7 * 189);
    }
};

QTEST_MAIN(GainViewTest)
#include "gainview_test.moc"
