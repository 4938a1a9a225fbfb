// The window's start-up view: chosen beside the other views, it runs the
// value API's start-up run and shows its envelope, settled period, extremes
// and ratings; the plot turns to the last period and back.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <future>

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

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    void init() { SetDecimalSeparator("."); }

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

        const QString shown = Find<QLabel>(form, "LabelStartUp")->text();
        QVERIFY2(shown.contains(QString("settled from period %1;").arg(expected.Settled + 1)), qPrintable(shown));
        const double largest = *std::max_element(expected.I1Peak.begin(), expected.I1Peak.end());
        QVERIFY2(shown.contains(QString::fromStdString(TGraph2D::FormatSI(largest, 4) + "A")), qPrintable(shown));
        // The ratings page: the run's largest values first, then the last period's.
        const auto& table = *Find<QTableWidget>(form, "TableRatings");
        QVERIFY(table.rowCount() > 3);
        QVERIFY(table.item(0, 0)->text().startsWith("i_1 peak of the run (period "));
        QCOMPARE(table.item(0, 1)->text().toStdString() + table.item(0, 2)->text().toStdString(),
                 TGraph2D::FormatSI(largest, 5) + "A");
        QCOMPARE(table.item(3, 0)->text(), QString("i_1 RMS"));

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
};

QTEST_MAIN(StartUpViewTest)
#include "startupview_test.moc"
