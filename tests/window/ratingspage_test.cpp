// The window's ratings page and SPICE export on the offscreen platform.
#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "plot/qt/PlotWidget.h"
#include "window/RatingsPage.h"
#include "core/SpiceNetlist.h"
#include "window/Unit1.h"
#include "tests/window/find_control.h"
#include "numeric/numberformat.h"

// Drives the real main window in-process: each test builds its own TForm1, finds controls by
// object name, edits or clicks them, and calls SetValues where a pass has to follow. What the
// window then shows, copies or writes is compared with rows and netlists computed straight from
// the core functions for the same run. The ratings table and the export action are checked
// together, since both need a steady state. Dialogs are replaced through the form's callbacks, so
// an export runs without user input.
class RatingsPageTest : public QObject {
    Q_OBJECT

    static QString Cell(QTableWidget& table, const QString& name, int column) {
        for (int r = 0; r < table.rowCount(); ++r)
            if (table.item(r, 0)->text() == name) return table.item(r, column)->text();
        return {};
    }
    static QString Value(QTableWidget& table, const QString& name) { return Cell(table, name, 1); }
    static QString Unit(QTableWidget& table, const QString& name) { return Cell(table, name, 2); }

private slots:
    // Qt Test calls this before each test function, so expected texts such as "163.93" do not
    // depend on the system's locale.
    void init() { SetDecimalSeparator("."); }

    void StartValuesAreRatedAndCopyable() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto& tabs = *Find<QTabWidget>(form, "PageControl1");
        // Counted from the end, so tabs added in front do not disturb the check.
        QCOMPARE(tabs.tabText(tabs.count() - 1), QString("Tolerances"));
        QCOMPARE(tabs.tabText(tabs.count() - 2), QString("Ratings"));
        QCOMPARE(tabs.tabText(tabs.count() - 3), QString("Log"));

        auto& table = *Find<QTableWidget>(form, "TableRatings");
        // Rated afresh from the form's own engine, so the table is checked against the figures and
        // not against itself.
        const std::vector<TRatingRow> rows = RatingRows(RatePeriod(form.Calc.Engine));
        QCOMPARE(table.rowCount(), static_cast<int>(rows.size()));
        QVERIFY(rows.size() > 20);
        // A number a spreadsheet reads, its unit beside it; ratios plain,
        // the efficiency in percent.
        QCOMPARE(Value(table, "switching frequency"), QString("163.93"));
        QCOMPARE(Unit(table, "switching frequency"), QString("KHz"));
        QCOMPARE(Unit(table, "i_1 RMS"), QString("A"));
        QCOMPARE(Unit(table, "efficiency"), QString("%"));
        // The range also tells percent from a plain ratio: 0.95 would fail, 95 passes.
        QVERIFY(Value(table, "efficiency").toDouble() > 90 && Value(table, "efficiency").toDouble() < 100);
        QCOMPARE(Unit(table, "voltage gain M"), QString());
        // An absent row would also give the empty unit accepted above; here it would read as 0 and
        // fail.
        QVERIFY(Value(table, "voltage gain M").toDouble() > 0.9);
        QVERIFY(table.editTriggers() == QAbstractItemView::NoEditTriggers);

        // Two rows selected, Ctrl+C: name, number and unit per line, the
        // number with all its digits in its plain unit (the table shows
        // "593.15 mA", the spreadsheet gets 0.59315… A).
        table.setRangeSelected(QTableWidgetSelectionRange(0, 0, 1, 2), true);
        // Emptied first, so that text left from an earlier copy cannot pass for this one.
        QApplication::clipboard()->clear();
        QTest::keyClick(&table, Qt::Key_C, Qt::ControlModifier);
        const auto line = [&](int row) {
            const TRatingRow& r = rows[static_cast<std::size_t>(row)];
            return QString::fromStdString(r.Name + "\t" + FormatRoundTrip(r.Value) + "\t" + r.Unit + "\n");
        };
        QCOMPARE(QApplication::clipboard()->text(), line(0) + line(1));
        // Only the value column of one row: the number alone, reading back as the figure.
        table.clearSelection();
        // The range is top, left, bottom, right: row 2, column 1 alone. setRangeSelected adds to
        // the selection, hence the clearing before it.
        table.setRangeSelected(QTableWidgetSelectionRange(2, 1, 2, 1), true);
        const QString copied = Find<TRatingsPage>(form, "TabSheetRatings")->SelectedText();
        QCOMPARE(copied, QString::fromStdString(FormatRoundTrip(rows[2].Value) + "\n"));
        // QCOMPARE allows doubles a small relative tolerance; the exact digits are held by the
        // text comparison above.
        QCOMPARE(copied.trimmed().toDouble(), rows[2].Value);
        const auto [shownNumber, shownUnit] = TRatingsPage::ValueAndUnit(rows[2]);
        QCOMPARE(table.item(2, 1)->text(), QString::fromStdString(shownNumber));  // shown with its prefix

        // The plot's readout with two pinned cursors and the mouse between them.
        table.clearSelection();
        // Each click pins a cursor, at x = 250 and x = 700; the move to x = 450 then puts the
        // mouse between them.
        QTest::mouseClick(form.Plot(), Qt::LeftButton, {}, QPoint(250, 150));
        QTest::mouseClick(form.Plot(), Qt::LeftButton, {}, QPoint(700, 150));
        QTest::mouseMove(form.Plot(), QPoint(450, 150));
        // Polled, since the readout may follow the mouse only after further events.
        QTRY_VERIFY(form.Plot()->StatusText().contains(QString::fromUtf8("\u0394t = ")));
        // The picture for README: the ratings page, which takes the plot's
        // place while it is shown.
        tabs.setCurrentWidget(Find<TRatingsPage>(form, "TabSheetRatings"));
        QVERIFY(form.Plot()->isHidden() || !form.Plot()->isVisible());
        // Gives the event loop time to lay out and paint the page before it is grabbed.
        QTest::qWait(50);
        const QString folder = qEnvironmentVariable("SRCCALC_PICTURES", QDir::currentPath());
        QDir().mkpath(folder);
        QVERIFY(form.grab().save(folder + "/ratings.png"));
        tabs.setCurrentIndex(0);
        QVERIFY(form.Plot()->isVisible());

        // The transient view has no period to rate: empty, with a note; and
        // nothing to export.
        Find<QRadioButton>(form, "RadioButton3")->setChecked(true);
        // Run by hand, so the checks below see the new view's result without waiting for the event
        // loop.
        form.SetValues(&form);
        QCOMPARE(table.rowCount(), 0);
        QVERIFY(!Find<QLabel>(form, "LabelRatingsNote")->text().isEmpty());
        QVERIFY(!Find<QAction>(form, "MenuExportSpice")->isEnabled());
        Find<QRadioButton>(form, "RadioButton4")->setChecked(true);
        form.SetValues(&form);
        // Back in the steady state the same number of rows returns, so the emptying was not
        // lasting.
        QCOMPARE(table.rowCount(), static_cast<int>(rows.size()));
        QVERIFY(Find<QAction>(form, "MenuExportSpice")->isEnabled());
    }

    // A held design's ratings stand beside the shown one's: its value and
    // the difference, each row matched by its key, copied as numbers.
    void HeldDesignsAreComparedRowByRow() {
        TForm1 form;
        auto& table = *Find<QTableWidget>(form, "TableRatings");
        // Kept as a copy from before the edit; the form's own run changes with the new on-time.
        const std::vector<TRatingRow> before = RatingRows(form.ShownRun().Ratings);
        Find<QLineEdit>(form, "EditHoldName")->setText("3u");
        Find<QPushButton>(form, "ButtonHold")->click();
        Find<QLineEdit>(form, "EditTon")->setText("3.2u");
        form.SetValues(&form);
        const std::vector<TRatingRow> after = RatingRows(form.ShownRun().Ratings);
        // Three columns for the shown design and two for the held one: its value and the
        // difference.
        QCOMPARE(table.columnCount(), 5);
        QCOMPARE(table.horizontalHeaderItem(3)->text(), QString("3u"));
        QCOMPARE(table.horizontalHeaderItem(4)->text(), QString::fromUtf8("\u0394 3u"));
        for (int row = 0; row < table.rowCount(); ++row) {
            const TRatingRow& now = after[static_cast<std::size_t>(row)];
            // Matched by key as the page does, so the check does not rest on both lists having the
            // same order.
            const auto held = std::find_if(before.begin(), before.end(), [&](const TRatingRow& r) { return r.Key == now.Key; });
            QVERIFY(held != before.end());
            // The user role holds the plain number that is copied, not the prefixed text in the
            // cell.
            QCOMPARE(table.item(row, 3)->data(Qt::UserRole).toString().toStdString(),
                     TRatingsPage::CopiedValueAndUnit(*held).first);
            // The difference is shown minus held: 0.6 now against 0.5 held gives 0.1, positive
            // when the figure has grown.
            if (now.Key == "I1Rms")
                QCOMPARE(table.item(row, 4)->data(Qt::UserRole).toString().toDouble(), now.Value - held->Value);
        }
        // Taken only on request, and before the held design is cleared, while its columns are
        // still there.
        if (const QString folder = qEnvironmentVariable("SRCCALC_PICTURES"); !folder.isEmpty()) {
            form.resize(1257, 760);
            form.show();
            Find<QTabWidget>(form, "PageControl1")->setCurrentWidget(Find<TRatingsPage>(form, "TabSheetRatings"));
            QTest::qWait(50);
            QVERIFY(form.grab().save(folder + "/ratings-compare.png"));
        }
        Find<QPushButton>(form, "ButtonClearHold")->click();
        QCOMPARE(table.columnCount(), 3);
    }

    // On-time and off-time both 0 leave no period to rate; the rows of the start values must go,
    // not stay behind as stale figures.
    void RefusedEntriesEmptyThePage() {
        TForm1 form;
        Find<QLineEdit>(form, "EditTon")->setText("0");
        Find<QLineEdit>(form, "EditToff")->setText("0");
        form.SetValues(&form);
        QCOMPARE(Find<QTableWidget>(form, "TableRatings")->rowCount(), 0);
        QVERIFY(!Find<QAction>(form, "MenuExportSpice")->isEnabled());
    }

    void SpiceExportWritesTheDeckOfTheSteadyState() {
        QTemporaryDir folder;
        const QString settings = folder.filePath("design.ini");
        QFile file(settings);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The section sets no entry; the file is there to give the form a path from which the
        // deck's name is derived.
        file.write("[Elements]\n");
        file.close();
        TForm1 form({settings});
        QString suggested, message;
        const QString deck = folder.filePath("out.cir");
        // Stands in for the file dialog: the returned path is where the deck goes, an empty one
        // means cancelled.
        form.ChooseSpiceFile = [&](const QString& name) {
            suggested = name;
            return deck;
        };
        form.ShowMessage = [&](const QString& text) { message = text; };
        // QFAIL marks the test as failed but returns only from this lambda, so the test function
        // itself runs on.
        form.ShowError = [](const QString& text) { QFAIL(qPrintable(text)); };
        Find<QAction>(form, "MenuExportSpice")->trigger();
        QCOMPARE(suggested, folder.filePath("design.cir"));
        QVERIFY(message.contains(deck));

        TSpiceOptions options;
        // These must equal what the window passes for the export; the data file takes the deck's
        // base name without its folder, out.cir giving out.data.
        options.Periods = 5;
        options.DataFile = "out.data";
        QFile written(deck);
        // Opened without text mode, so line ends are compared as written.
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray bytes = written.readAll();
        QCOMPARE(bytes, QByteArray::fromStdString(SpiceNetlist(SpiceDesignOf(form.ShownRun()), options)));
        QVERIFY(bytes.contains("wrdata out.data"));
        QVERIFY(bytes.contains(".tran"));
        // Values as the entries mean them: "100n" is written 1e-07.
        QVERIFY2(bytes.contains("Cres=1e-07"), bytes.constData());

        // Cancelled: nothing written, nothing said.
        QFile::remove(deck);
        // The message and the deck of the first export are removed, so either one present
        // afterwards would come from the cancelled one.
        message.clear();
        form.ChooseSpiceFile = [](const QString&) { return QString(); };
        Find<QAction>(form, "MenuExportSpice")->trigger();
        QVERIFY(!QFile::exists(deck));
        QVERIFY(message.isEmpty());

        // Without a settings file the name is the program's own.
        TForm1 bare;
        // Records the suggestion and cancels, so no srccalc.cir is left in the working directory.
        bare.ChooseSpiceFile = [&](const QString& name) {
            suggested = name;
            return QString();
        };
        Find<QAction>(bare, "MenuExportSpice")->trigger();
        QCOMPARE(suggested, QString("srccalc.cir"));
    }
};

QTEST_MAIN(RatingsPageTest)
#include "ratingspage_test.moc"
