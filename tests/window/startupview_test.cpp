// The window's start-up view: chosen beside the other views, it runs the
// value API's start-up run and shows its envelope, settled period, extremes
// and ratings; the plot turns to the last period and back.
#include <QCheckBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <future>
#include <string_view>
#include <utility>

#include "core/DesignRows.h"
#include "plot/qt/PlotWidget.h"
#include "tests/window/find_control.h"
#include "window/Unit1.h"
#include "numeric/numberformat.h"

class StartUpViewTest : public QObject {
    Q_OBJECT

    // On a thread of its own: this thread's engine draws into the window's plot.
    static TStartUpRun ApiRun(const TForm1& form, std::int32_t periods, TSoftStart soft = {}) {
        return std::async(std::launch::async, [&] {
            return StartUpRun(form.ShownDesign(), form.VoutValue, periods, soft);
        }).get();
    }

    static const TLine* Line(TForm1& form, const std::string& name) {
        for (const TRenderObj* item : form.Plot()->Graph().Items)
            if (const auto* line = dynamic_cast<const TLine*>(item); line && line->Name == name) return line;
        return nullptr;
    }

    // The batch tool's JSON document of a settings file; its status too.
    static QJsonObject Batch(const QString& file, const QStringList& options, int& status) {
        QProcess cli;
        cli.start(SRCCALC_CLI, QStringList{file} + options + QStringList{"--json"});
        cli.waitForFinished(60000);
        status = cli.exitCode();
        return QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    }

    static void Type(TForm1& form, const char* edit, const QString& text) {
        Find<QLineEdit>(form, edit)->setText(text);
        form.SetValues(&form);
    }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { SetDecimalSeparator("."); }

    // With the current given, the run from rest goes into the voltage the
    // steady state of the entries as they stand gives, whatever was typed
    // before: an input voltage changed and typed back (through an empty
    // entry) gives the same run; the file saved then is one the batch tool
    // reads, and it gives the same run there, bit for bit.
    void AfterAnEditTheRunGoesIntoTheSteadyStatesVoltage() {
        QTemporaryDir folder;
        const QString file = folder.filePath("llc48.ini");
        {
            QFile ini(file);
            QVERIFY(ini.open(QIODevice::WriteOnly));
            ini.write("[Elements]\nVin=400\nCq1=200p\nCres=42n\nLs1=60u\nu=4.2\nLh=300u\nLs2=3u\nR2=0.5\n"
                      "Iout=2.48\nVout=201.6\nCq1Cq2=1\nLs1Ls2=0\nCalcI=1\nR1=100m\nVf=0.5\n"
                      "[Clocking]\nTon=5.2278597u\nToff=150n\n[Show]\nStartUpPeriods=500\n");
        }
        TForm1 form({file});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Find<QRadioButton>(form, "RadioButtonStartUp")->click();
        const TStartUpRun first = form.ShownStartUp();
        QVERIFY2(first.Last.Ok(), first.Last.Message.c_str());
        QCOMPARE(first.I1Peak.size(), std::size_t{500});

        // The run the value API gives into the steady state's voltage.
        TRunOptions options;
        options.Start = EntryStart();
        options.StartOfDesign = false;
        const TDesign design = form.ShownDesign();
        const TResult steady = std::async(std::launch::async, [&] {
            return FindSteadyState(design, TLoad::OutputCurrent(2.48), options);
        }).get();
        QVERIFY(steady.Ok());
        const TStartUpRun expected = std::async(std::launch::async, [&] {
            return StartUpRun(design, steady.Figures.Vout, 500);
        }).get();
        QCOMPARE(first.I1Peak, expected.I1Peak);
        QCOMPARE(first.Last.Figures.Vout, steady.Figures.Vout);
        QCOMPARE(Find<QLineEdit>(form, "EditVout")->text(),
                 QString::fromStdString(TGraph2D::FormatSI(steady.Figures.Vout, 4)));
        // Soft: the peak is the steady state's, not the 100 A of a run into 0 V.
        QVERIFY(*std::max_element(first.I1Peak.begin(), first.I1Peak.end()) < 10);

        for (const char* vin : {"", "39", "390", "", "4", "400"}) Type(form, "EditVin", vin);
        QCOMPARE(form.ShownStartUp().I1Peak, first.I1Peak);
        QCOMPARE(form.ShownStartUp().Settled, first.Settled);
        QVERIFY(!Find<QLineEdit>(form, "EditVout")->text().isEmpty());

        // Saved after an entry error emptied the computed V'out: the file
        // is one both the batch tool and the window read.
        Type(form, "EditVin", "abc");
        QVERIFY(Find<QLineEdit>(form, "EditVout")->text().isEmpty());
        Find<QLineEdit>(form, "EditVin")->setText("400");
        const QString blank = folder.filePath("blank.ini");
        form.ChooseSaveFile = [&] { return blank; };
        form.SaveFileAs(&form);
        {
            QFile saved(blank);
            QVERIFY(saved.open(QIODevice::ReadOnly));
            bool empty = false;
            for (const QByteArray& line : saved.readAll().split('\n')) empty = empty || line.trimmed() == "Vout=";
            QVERIFY(empty);
        }
        int status = -1;
        QJsonObject json = Batch(blank, {"--view", "startup"}, status);
        QCOMPARE(status, 0);
        const QJsonArray peaks = json["startup"].toObject()["envelope"].toObject()["I1Peak"].toArray();
        QCOMPARE(peaks.size(), qsizetype{500});
        for (qsizetype k = 0; k < peaks.size(); ++k) QCOMPARE(peaks[k].toDouble(), first.I1Peak[std::size_t(k)]);
        TForm1 reopened({blank});
        QVERIFY(!reopened.InputError);

        // After the pass, the file holds the figure, and the same figures.
        form.SetValues(&form);
        const QString full = folder.filePath("full.ini");
        form.ChooseSaveFile = [&] { return full; };
        form.SaveFileAs(&form);
        json = Batch(full, {"--view", "startup"}, status);
        QCOMPARE(status, 0);
        QCOMPARE(json["startup"].toObject()["largest"].toObject()["I1Peak"].toDouble(),
                 *std::max_element(first.I1Peak.begin(), first.I1Peak.end()));
    }

    // The start-up's row is a widget of its own on the page: choosing any
    // view still unchecks every other, and the run is the one checked.
    void EachViewChoiceUnchecksTheOthers() {
        TForm1 form;
        Find<QLineEdit>(form, "EditStartUpPeriods")->setText("20");
        Find<QLineEdit>(form, "EditGainPoints")->setText("6");
        const char* const buttons[] = {"RadioButton3", "RadioButtonStartUp", "RadioButton4", "RadioButton5",
                                       "RadioButtonGain"};
        const std::pair<const char*, TView> choices[] = {
            {"RadioButtonStartUp", TView::StartUp}, {"RadioButton3", TView::Transient},
            {"RadioButtonGain", TView::Gain},       {"RadioButtonStartUp", TView::StartUp},
            {"RadioButton5", TView::Sweep},         {"RadioButton4", TView::Steady}};
        for (const auto& [chosen, view] : choices) {
            Find<QRadioButton>(form, chosen)->click();
            form.WaitForBackground();
            for (const char* button : buttons)
                QVERIFY2(Find<QRadioButton>(form, button)->isChecked() == (std::string_view(button) == chosen),
                         qPrintable(QString(chosen) + " chosen, " + button));
            QVERIFY2(form.CurrentRequest().View == view, chosen);
        }
    }

    void EnvelopeSettledPeriodAndRatingsReachTheDisplay() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Find<QLineEdit>(form, "EditStartUpPeriods")->setText("300");
        Find<QRadioButton>(form, "RadioButtonStartUp")->click();
        QVERIFY(form.ShownStartUp().I1Peak.size() == 300);

        const TStartUpRun expected = ApiRun(form, 300);
        QVERIFY(expected.Last.Ok());
        QCOMPARE(form.ShownStartUp().I1Peak, expected.I1Peak);
        QCOMPARE(form.ShownStartUp().Settled, expected.Settled);
        QVERIFY(expected.Settled >= 0);
        const TLine* peak = Line(form, "|i_1| peak");
        const TLine* charge = Line(form, "Q_out / T");
        QVERIFY(peak != nullptr && peak->Visible && charge != nullptr && charge->Visible);
        QCOMPARE(peak->Points.size(), std::size_t{300});
        QCOMPARE(peak->Points.front().X, 1.0);
        QCOMPARE(peak->Points[7].Y, expected.I1Peak[7]);
        QCOMPARE(charge->Points[7].Y, expected.Charge[7] / form.ShownDesign().Period());
        const TGraph2D& plot = form.Plot()->Graph();
        QCOMPARE(plot.XAxes[0]->Caption, std::string("period"));
        QCOMPARE(plot.XAxes[0]->ViewMin, 1.0);
        QCOMPARE(plot.XAxes[0]->ViewMax, 300.0);
        QVERIFY(!Find<QLabel>(form, "ImageEnvelope")->isHidden());

        // Whole in the tooltip; the line itself ends before the legend.
        const QLabel& line = *Find<QLabel>(form, "LabelStartUp");
        const QString shown = line.toolTip();
        QVERIFY(shown.startsWith(line.text().remove(QChar(0x2026))));
        const QWidget& legend = *Find<QWidget>(form, "ImageEnvelope");
        QVERIFY(line.x() + line.width() <= line.parentWidget()->width() - 8 - legend.width());
        QVERIFY2(shown.contains(QString("settled from period %1;").arg(expected.Settled + 1)), qPrintable(shown));
        const double largest = *std::max_element(expected.I1Peak.begin(), expected.I1Peak.end());
        QVERIFY2(shown.contains(QString::fromStdString(TGraph2D::FormatSI(largest, 4) + "A")), qPrintable(shown));
        // The ratings page: the run's largest values first, then the last period's.
        const auto& table = *Find<QTableWidget>(form, "TableRatings");
        QVERIFY(table.rowCount() > 3);
        QVERIFY(table.item(0, 0)->text().startsWith("i_1 peak of the run (period "));
        QCOMPARE(table.item(0, 1)->text().toStdString() + table.item(0, 2)->text().toStdString(),
                 TGraph2D::FormatSI(largest, 5) + "A");
        // (the start values' switches turn on hard throughout: its first
        // period and their count come before the last period's)
        QVERIFY(HardPeriods(expected).Count > 0);
        QVERIFY(table.item(3, 0)->text().startsWith("first hard turn-on of the run"));
        QCOMPARE(table.item(5, 0)->text(), QString("i_1 RMS"));

        // The last period's waveforms against time, and back: the run stays.
        auto* last = Find<QCheckBox>(form, "CheckBoxLastPeriod");
        QVERIFY(!last->isHidden());
        last->click();
        QVERIFY(!peak->Visible);
        QCOMPARE(plot.XAxes[0]->Unit, std::string("s"));
        QCOMPARE(plot.XAxes[0]->ViewMax, form.ShownDesign().Period());
        QVERIFY(!Find<QWidget>(form, "Image2")->isHidden());
        last->click();
        QVERIFY(peak->Visible);
        QCOMPARE(plot.XAxes[0]->ViewMax, 300.0);

        // Another view leaves the envelope and its line of results.
        Find<QRadioButton>(form, "RadioButton4")->click();
        QVERIFY(!peak->Visible);
        QVERIFY(last->isHidden());
        QVERIFY(form.ShownStartUp().I1Peak.empty());
    }

    void SoftStartAndEntriesTheRunCannotTake() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Find<QLineEdit>(form, "EditStartUpPeriods")->setText("200");
        Find<QRadioButton>(form, "RadioButtonStartUp")->click();
        Find<QCheckBox>(form, "CheckBoxSoftStart")->click();
        Find<QLineEdit>(form, "EditSoftTon")->setText("1u");
        Find<QLineEdit>(form, "EditSoftPeriods")->setText("40");
        form.SetValues(&form);
        const TStartUpRun expected = ApiRun(form, 200, {1e-6, 40});
        QCOMPARE(form.ShownStartUp().I1Peak, expected.I1Peak);

        struct Case { const char* edit; const char* text; const char* message; };
        const Case cases[] = {
            {"EditSoftPeriods", "200", "the soft start takes 1 to 199 periods"},
            {"EditSoftTon", "9u", "at most Ton = 3\u00B5s"},
            {"EditSoftTon", "x", "soft start Ton \"x\" is not a number"},
            {"EditStartUpPeriods", "0", "the start-up run takes 1 to 10000 periods, not 0"},
            {"EditStartUpPeriods", "many", "start-up periods \"many\" is not a whole number"},
        };
        auto* line = Find<QLineEdit>(form, "EditErr");
        for (const Case& c : cases) {
            auto* edit = Find<QLineEdit>(form, c.edit);
            const QString before = edit->text();
            edit->setText(QString::fromUtf8(c.text));
            form.SetValues(&form);
            QVERIFY2(line->text().contains(QString::fromUtf8(c.message)), qPrintable(line->text()));
            QCOMPARE(Find<QTableWidget>(form, "TableRatings")->rowCount(), 0);
            QVERIFY(form.ShownStartUp().I1Peak.empty());
            edit->setText(before);
        }
        // An entry that does not convert is marked; corrected, the run comes back.
        Find<QLineEdit>(form, "EditSoftTon")->setText("x");
        form.SetValues(&form);
        QCOMPARE(TForm1::EntryColor(Find<QLineEdit>(form, "EditSoftTon")), ErrorColor);
        Find<QLineEdit>(form, "EditSoftTon")->setText("1u");
        form.SetValues(&form);
        QCOMPARE(TForm1::EntryColor(Find<QLineEdit>(form, "EditSoftTon")), EditColor);
        QCOMPARE(form.ShownStartUp().I1Peak, expected.I1Peak);
    }

    // With the output capacitor and a resistor typed on the Elements page the
    // run starts from an empty output and takes the steps entered under the
    // view: the value API's run bit for bit, v_out in the envelope, the
    // hard turn-ons on the message line, the steps' answers among the
    // ratings; a step that does not convert is marked and says why.
    void OutputCapacitorAndSteps() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Find<QLineEdit>(form, "EditStartUpPeriods")->setText("400");
        Find<QLineEdit>(form, "EditCout")->setText("100u");
        Find<QLineEdit>(form, "EditRload")->setText("2");
        Find<QLineEdit>(form, "EditLoadStep")->setText("150:1");
        Find<QLineEdit>(form, "EditVinStep")->setText("300:400");
        form.SetValues(&form);
        Find<QRadioButton>(form, "RadioButtonStartUp")->click();
        const TDesign d = form.ShownDesign();
        QCOMPARE(d.Cout, 100e-6);
        QCOMPARE(d.Rload, 2.0);
        TRunSteps steps;
        steps.LoadPeriod = 150, steps.Load = 1, steps.VinPeriod = 300, steps.Vin = 400;
        const TStartUpRun expected = std::async(std::launch::async, [&] {
                                         TEngine engine;
                                         return StartUpRun(engine, d, TLoad::OutputCurrent(form.IoutValue), 400, {},
                                                           {}, steps);
                                     }).get();
        QVERIFY(expected.Last.Ok());
        QCOMPARE(form.ShownStartUp().VoutEnd, expected.VoutEnd);
        QCOMPARE(form.ShownStartUp().Responses.size(), std::size_t{3});
        const TLine* vout = Line(form, "v_out");
        QVERIFY(vout != nullptr && vout->Visible);
        QCOMPARE(vout->Points[9].Y, expected.VoutEnd[9]);
        QVERIFY(Find<QLabel>(form, "ImageEnvelope")->text().contains("out</sub> at each period's end"));
        const QString message = Find<QLineEdit>(form, "EditErr")->text();
        if (HardPeriods(expected).Count > 0)
            QVERIFY2(message.contains("of the start-up"), qPrintable(message));
        const auto& table = *Find<QTableWidget>(form, "TableRatings");
        bool stepRow = false;
        for (int r = 0; r < table.rowCount(); ++r)
            stepRow = stepRow || table.item(r, 0)->text().startsWith("V_out undershoot after the load step (period 150)");
        QVERIFY(stepRow);

        Find<QLineEdit>(form, "EditLoadStep")->setText("150");
        form.SetValues(&form);
        QVERIFY2(Find<QLineEdit>(form, "EditErr")->text().contains("needs PERIOD:VALUE"),
                 qPrintable(Find<QLineEdit>(form, "EditErr")->text()));
        QCOMPARE(TForm1::EntryColor(Find<QLineEdit>(form, "EditLoadStep")), ErrorColor);
        // Held (no capacitor), a load step has nothing to step.
        Find<QLineEdit>(form, "EditLoadStep")->setText("150:1");
        Find<QLineEdit>(form, "EditCout")->setText("0");
        form.SetValues(&form);
        QVERIFY2(Find<QLineEdit>(form, "EditErr")->text().contains("a load step needs the output capacitor"),
                 qPrintable(Find<QLineEdit>(form, "EditErr")->text()));
    }
};

QTEST_MAIN(StartUpViewTest)
#include "startupview_test.moc"
