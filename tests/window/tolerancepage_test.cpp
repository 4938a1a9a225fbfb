// The window's tolerance analysis page on the offscreen platform: a run of
// the Elements page's design, its histograms and summary, refused entries,
// cancel.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "numeric/numberformat.h"
#include "tests/window/find_control.h"
#include "window/TolerancePage.h"
#include "window/Unit1.h"

class TolerancePageTest : public QObject {
    Q_OBJECT

private slots:
    void init() { SetDecimalSeparator("."); }

    void RunsTheWindowsDesignAndShowsItsSpread() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto& page = *Find<TTolerancePage>(form, "TabSheetTolerances");
        Find<QTabWidget>(form, "PageControl1")->setCurrentWidget(&page);
        page.SpinSamples->setValue(60);
        page.EditLimits->setText("Vout=150:,Soft=:1");
        QTest::mouseClick(page.ButtonRun, Qt::LeftButton);
        QVERIFY(page.Running() || page.Summary->rowCount() > 0);
        page.WaitForRun();
        QVERIFY(!page.Running());
        QVERIFY2(page.Note->text().startsWith("60 units (uniform), 60 with a steady state; 60 within the limits"),
                 qPrintable(page.Note->text()));
        QCOMPARE(page.Summary->rowCount(), static_cast<int>(ToleranceFigures().size()));
        QCOMPARE(page.Summary->item(0, 0)->text(), QString("Vout"));
        QVERIFY(page.Summary->item(0, 3)->text().endsWith("V"));  // the median of V'out, with its unit
        QVERIFY(!page.Histograms->pixmap().isNull());
        QVERIFY(page.ButtonRun->isEnabled());
        if (const QString folder = qEnvironmentVariable("SRCCALC_PICTURES"); !folder.isEmpty()) {
            QCoreApplication::processEvents();  // the page in the plot's place
            QVERIFY(form.grab().save(folder + "/tolerances.png"));
        }
        // The same units as the core's analysis of the window's design.
        TToleranceRequest r;
        std::string error;
        QVERIFY(page.Design(r, error));
        QVERIFY(ParseTolerances("Cres=5%,Ls1=10%", r.Tolerances, error));
        r.Samples = 60;
        const TToleranceResult core = ToleranceAnalysis(r, 1);
        QCOMPARE(page.Summary->item(0, 1)->text(),
                 QString::fromStdString(TGraph2D::FormatSI(core.Summary.Figures[0].Min, 5) + "V"));
    }

    void RefusesWhatItCannotRunAndCancels() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto& page = *Find<TTolerancePage>(form, "TabSheetTolerances");
        page.EditTolerances->setText("Cres=5");
        page.Start();
        QVERIFY(!page.Running());
        QVERIFY2(page.Note->text().contains("needs a percent sign"), qPrintable(page.Note->text()));
        page.EditTolerances->setText("Cres=5%");
        page.EditLimits->setText("Vout=200:100");
        page.Start();
        QVERIFY(page.Note->text().contains("crossed"));
        // An entry the Elements page refuses leaves nothing to analyse.
        page.EditLimits->clear();
        const auto enter = [&](const char* text) {
            const int before = form.PassCount;
            Find<QLineEdit>(form, "EditCq1")->setText(text);
            QTRY_VERIFY_WITH_TIMEOUT(form.PassCount > before, 3000);
        };
        enter("0");
        page.Start();
        QVERIFY2(page.Note->text().contains("Nothing ran"), qPrintable(page.Note->text()));
        enter("40p");
        // A long run is cancelled: nothing of it is shown.
        page.SpinSamples->setValue(100'000);
        page.Start();
        QVERIFY(page.Running());
        page.Cancel();
        QVERIFY(!page.Running());
        QCOMPARE(page.Note->text(), QString("Cancelled: nothing to show."));
        // Cancelled after a run that was shown, the page says whose results it keeps.
        page.SpinSamples->setValue(20);
        page.Start();
        page.WaitForRun();
        const int rows = page.Summary->rowCount();
        QVERIFY(rows > 0);
        page.SpinSamples->setValue(100'000);
        page.Start();
        page.Cancel();
        QCOMPARE(page.Note->text(), QString("Cancelled: the histograms and the table below are still those of the "
                                            "run before (20 units, seed 1)."));
        QCOMPARE(page.Summary->rowCount(), rows);
    }

    // The results need the room: the page takes the plot's place while it is
    // shown, the table shows every column, and the plot comes back after.
    void ThePageTakesThePlotsPlace() {
        TForm1 form;
        form.resize(960, 600);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto* pages = Find<QTabWidget>(form, "PageControl1");
        auto& page = *Find<TTolerancePage>(form, "TabSheetTolerances");
        QWidget* plot = Find<QWidget>(form, "PairSplitterSide1");
        pages->setCurrentWidget(&page);
        QVERIFY(plot->isHidden());
        page.SpinSamples->setValue(30);
        page.Start();
        page.WaitForRun();
        QCoreApplication::processEvents();
        const QTableWidget& table = *page.Summary;
        const int last = table.columnCount() - 1;
        QVERIFY(table.columnViewportPosition(last) + table.columnWidth(last) <= table.viewport()->width());
        QVERIFY(page.Histograms->pixmap().width() <= page.Histograms->width());
        if (const QString folder = qEnvironmentVariable("SRCCALC_PICTURES"); !folder.isEmpty())
            QVERIFY(form.grab().save(folder + "/tolerances-960.png"));
        pages->setCurrentIndex(0);
        QVERIFY(!plot->isHidden());
        QVERIFY(plot->height() > 100);
    }
};

QTEST_MAIN(TolerancePageTest)
#include "tolerancepage_test.moc"
