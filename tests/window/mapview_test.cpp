// The window's operating map: the batch tool's map to the last bit, its
// entries saved and checked, computed on worker threads and cancelled, its
// figure chosen without a run, read and opened point by point, and its
// worst cases on the Ratings page.
#include <cmath>
#include <cstring>
#include <tuple>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include "core/Figures.h"
#include "core/MapText.h"
#include "numeric/numberformat.h"
#include "plot/ColorMap.h"
#include "plot/qt/PlotWidget.h"
#include "tests/window/find_control.h"
#include "window/RatingsPage.h"
#include "window/Unit1.h"

namespace {

// The README's LLC tank on a small grid: 360 .. 440 V in 5 points, no load
// to 1.5 A in 4; at 440 V without load even f_max gives too much.
const char* const Llc =
    "[Elements]\nVin=400\nCres=24n\nLs1=60u\nLs2=3u\nLh=300u\nR2=500m\nIout=1.5\nu=4\n"
    "Cq1=100p\nCq1Cq2=1\nLs1Ls2=0\nCalcI=1\n[Clocking]\nTon=3.5u\nToff=100n\n"
    "[Gain]\nFMin=60k\nFMax=250k\nPoints=120\n";
const char* const SmallGrid = "[Map]\nVinPoints=5\nIoutPoints=4\n";

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

class MapViewTest : public QObject {
    Q_OBJECT

    QTemporaryDir Folder;

    QString Write(const QString& name, const QByteArray& text) {
        const QString path = Folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
        file.write(text);
        return path;
    }
    static QByteArray Read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void ChooseMap(TForm1& form) {
        Find<QRadioButton>(form, "RadioButtonMap")->click();
        form.WaitForBackground();
    }
    static const TColorMap* ShownCells(TForm1& form) {
        for (const TRenderObj* item : form.Plot()->Graph().Items)
            if (const auto* map = dynamic_cast<const TColorMap*>(item); map && map->Visible) return map;
        return nullptr;
    }
    // Where a point's cell lies on the plot widget.
    static QPoint PixelOf(TForm1& form, const TMapPoint& p) {
        const TGraph2D& plot = form.Plot()->Graph();
        return {plot.XAxes[0]->ValueToPixel(p.Vin), plot.YAxes[0]->ValueToPixel(p.Iout)};
    }
    static QString ErrorLine(TForm1& form) { return Find<QLineEdit>(form, "EditErr")->text(); }
    // The readout as it reads (a figure's own spaces keep it on one line).
    static QString Reading(TForm1& form) { return form.Plot()->StatusText().replace(QChar(0xA0), ' '); }

private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(Folder.isValid());
    }
    void init() { SetDecimalSeparator("."); }

    // The same file gives the window's map and the batch tool's, every
    // figure of every point to the last bit: with the empty entries taking
    // the design's own output and load, typed behind the transformer, and
    // with the output voltage given.
    void TheMapIsTheBatchToolsToTheLastBit() {
        const QByteArray variants[] = {
            QByteArray(Llc) + SmallGrid,
            QByteArray(Llc) + SmallGrid + "Secondary=1\nVout=47.5\nVinMin=370\nIoutMin=1\nIoutMax=5.5\n",
            QByteArray(Llc).replace("CalcI=1", "CalcI=0\nVout=190") + SmallGrid,
        };
        for (const QByteArray& text : variants) {
            const QString path = Write("same.ini", text);
            TForm1 form(QStringList{path});
            ChooseMap(form);
            const TOperatingMap* map = form.ShownMap();
            QVERIFY(map != nullptr);

            QProcess cli;
            cli.start(SRCCALC_CLI, {path, "--view", "map", "--json"});
            QVERIFY(cli.waitForFinished(60000));
            const QJsonObject json = QJsonDocument::fromJson(cli.readAllStandardOutput()).object()["map"].toObject();
            QVERIFY(!json.isEmpty());
            QVERIFY(SameBits(map->Request.Vout, json["Vout"].toDouble()));
            const QJsonArray vin = json["Vin"].toArray(), iout = json["Iout"].toArray();
            QCOMPARE(map->Vin.size(), std::size_t(vin.size()));
            QCOMPARE(map->Iout.size(), std::size_t(iout.size()));
            for (qsizetype k = 0; k < vin.size(); ++k) QVERIFY(SameBits(map->Vin[std::size_t(k)], vin[k].toDouble()));
            for (qsizetype k = 0; k < iout.size(); ++k)
                QVERIFY(SameBits(map->Iout[std::size_t(k)], iout[k].toDouble()));
            const QJsonObject figures = json["figures"].toObject();
            for (std::size_t ii = 0; ii < map->Iout.size(); ++ii)
                for (std::size_t iv = 0; iv < map->Vin.size(); ++iv) {
                    const TMapPoint& p = map->At(iv, ii);
                    const auto q = [&](const QJsonObject& grid) {
                        return grid["values"].toArray()[qsizetype(ii)].toArray()[qsizetype(iv)];
                    };
                    QCOMPARE(QString(MapReasonName(p.Reason)),
                             json["reason"].toArray()[qsizetype(ii)].toArray()[qsizetype(iv)].toString());
                    for (const TMapFigure& f : MapFigures()) {
                        const QJsonValue expected = q(figures[f.Name].toObject());
                        const double value = f.Of(p);
                        QVERIFY2(expected.isNull() ? std::isnan(value) : SameBits(value, expected.toDouble()), f.Name);
                    }
                }
        }
    }

    // The [Map] keys come back from their file as they were and go out
    // again unchanged, a figure the list does not know among them; an
    // edit of them is a step to undo.
    void MapKeysSurviveOpenAndSave() {
        const QByteArray keys =
            "[Map]\nVout=47.5\nVinMin=350\nVinMax=450\nVinPoints=7\nIoutMin=0.5\nIoutMax=6\n"
            "IoutPoints=3\nSecondary=1\nFigure=I1Rms\n";
        const QString path = Write("keys.ini", QByteArray(Llc) + keys);
        TForm1 form(QStringList{path});
        QCOMPARE(Find<QLineEdit>(form, "EditMapVinMax")->text(), QString("450"));
        QVERIFY(Find<QCheckBox>(form, "CheckBoxMapSecondary")->isChecked());
        QCOMPARE(Find<QComboBox>(form, "ComboMapFigure")->currentText(), QString("i_1 RMS"));
        QVERIFY(!form.IsModified());
        form.SaveFile(&form);
        QVERIFY(Read(path).contains(keys));

        Find<QLineEdit>(form, "EditMapVinPoints")->setText("9");
        form.SetValues(&form);
        QVERIFY(form.IsModified());
        form.Undo();
        QCOMPARE(Find<QLineEdit>(form, "EditMapVinPoints")->text(), QString("7"));
        QVERIFY(!form.IsModified());

        const QString unknown = Write("unknown.ini", QByteArray(Llc) + "[Map]\nFigure=Bogus\n");
        TForm1 other(QStringList{unknown});
        other.SaveFile(&other);
        QVERIFY(Read(unknown).contains("Figure=Bogus"));
        ChooseMap(other);
        QVERIFY2(ErrorLine(other).contains("Map.Figure = \"Bogus\" is no figure of the map"),
                 qPrintable(ErrorLine(other)));
        QVERIFY(other.ShownMap() == nullptr);
    }

    // An entry that does not convert or is out of range is red and named by
    // its key; no map runs until it is right.
    void EntryErrorsNameTheKey() {
        TForm1 form(QStringList{Write("errors.ini", QByteArray(Llc) + SmallGrid)});
        ChooseMap(form);
        const std::tuple<const char*, const char*, const char*> cases[] = {
            {"EditMapVinMin", "abc", "Map.VinMin = \"abc\""},
            {"EditMapIoutPoints", "0", "Map.IoutPoints = \"0\" is out of range"},
            {"EditMapVinMax", "300", "Map.VinMax = \"300\" is out of range"},
        };
        for (const auto& [name, text, message] : cases) {
            QLineEdit* edit = Find<QLineEdit>(form, name);
            const QString good = edit->text();
            edit->setText(text);
            form.SetValues(&form);
            QVERIFY(!form.BackgroundRunning());
            QVERIFY2(ErrorLine(form).contains(message), qPrintable(ErrorLine(form)));
            QCOMPARE(TForm1::EntryColor(edit), ErrorColor);
            edit->setText(good);
            form.SetValues(&form);
            form.WaitForBackground();
            QVERIFY(TForm1::EntryColor(edit) != ErrorColor);
            QVERIFY2(ErrorLine(form).contains("points regulated"), qPrintable(ErrorLine(form)));
        }
    }

    // A cancelled run leaves the map shown before in the plot and says so;
    // "run" computes it after all.
    void CancelKeepsTheMapShownBefore() {
        TForm1 form(QStringList{Write("cancel.ini", QByteArray(Llc) + SmallGrid)});
        ChooseMap(form);
        const TOperatingMap* before = form.ShownMap();
        QVERIFY(before != nullptr);
        Find<QLineEdit>(form, "EditMapVinPoints")->setText("300");
        Find<QLineEdit>(form, "EditMapIoutPoints")->setText("300");
        form.SetValues(&form);
        QVERIFY(form.MapRunning());
        QVERIFY(!Find<QProgressBar>(form, "ProgressMap")->isHidden());
        Find<QPushButton>(form, "ButtonCancelMap")->click();
        QVERIFY(!form.BackgroundRunning());
        QCOMPARE(form.ShownMap(), before);
        QCOMPARE(ShownCells(form)->X, before->Vin);
        QVERIFY2(ErrorLine(form).contains("cancelled"), qPrintable(ErrorLine(form)));
        QVERIFY(!Find<QPushButton>(form, "ButtonRunMap")->isHidden());

        Find<QLineEdit>(form, "EditMapVinPoints")->setText("3");
        Find<QLineEdit>(form, "EditMapIoutPoints")->setText("2");
        Find<QPushButton>(form, "ButtonRunMap")->click();
        form.WaitForBackground();
        QCOMPARE(form.ShownMap()->Points.size(), std::size_t(6));
    }

    // Another figure redraws the points computed: no run, the colours the
    // figure's values, the legend its name; the choice is the file's.
    void TheFigureChooserRedrawsWithoutARun() {
        TForm1 form(QStringList{Write("figure.ini", QByteArray(Llc) + SmallGrid)});
        ChooseMap(form);
        const TOperatingMap* map = form.ShownMap();
        const int passes = form.PassCount;
        const int rms = MapFigureIndex("I1Rms");
        Find<QComboBox>(form, "ComboMapFigure")->setCurrentIndex(rms);
        QVERIFY(!form.BackgroundRunning());
        QCOMPARE(form.ShownMap(), map);
        const TColorMap* cells = ShownCells(form);
        QCOMPARE(cells->Caption, std::string("i_1 RMS"));
        for (std::size_t k = 0; k < map->Points.size(); ++k) {
            const double value = MapFigures()[std::size_t(rms)].Of(map->Points[k]);
            QVERIFY(std::isnan(value) ? std::isnan(cells->Values[k]) : SameBits(value, cells->Values[k]));
        }
        QVERIFY(Find<QLabel>(form, "ImageMap")->text().contains("i_1 RMS [A]"));
        QTest::qWait(700);  // longer than a pass waits for the last edit
        QCOMPARE(form.PassCount, passes);
        QVERIFY(form.IsModified());
    }

    // Under the mouse the readout gives the point's own figures, or why it
    // has none; over the colour bar no cell is read.
    void TheReadoutReadsTheCellUnderTheMouse() {
        TForm1 form(QStringList{Write("readout.ini", QByteArray(Llc) + SmallGrid)});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        ChooseMap(form);
        const TOperatingMap& map = *form.ShownMap();
        // Transposed axes would read (380 V, 1.5 A) there.
        const TMapPoint& p = map.At(3, 1);
        QCOMPARE(p.Vin, 420.0);
        QCOMPARE(p.Iout, 0.5);
        QTest::mouseMove(form.Plot(), PixelOf(form, p));
        const QString reading = Reading(form);
        QVERIFY2(reading.startsWith("Vin = 420V   I'out = 500mA   ok   switching frequency = " +
                                    QString::fromStdString(TGraph2D::FormatSI(p.State.Figures.Frequency, 4)) + "Hz"),
                 qPrintable(reading));
        QVERIFY(reading.contains(QString::fromUtf8("i_1 RMS = ") +
                                 QString::fromStdString(TGraph2D::FormatSI(p.State.Ratings.I1Rms, 4)) + "A"));

        const TMapPoint& failed = map.At(4, 0);
        QCOMPARE(failed.Reason, TMapReason::AboveFMax);
        QTest::mouseMove(form.Plot(), PixelOf(form, failed) + QPoint(-2, -2));
        QVERIFY2(Reading(form).startsWith("Vin = 440V   I'out = 0A   above f_max: Target out of reach"),
                 qPrintable(Reading(form)));
        QTest::mouseMove(form.Plot(), QPoint(form.Plot()->width() - 5, 100));  // over the colour bar
        QVERIFY2(!Reading(form).contains("I'out ="), qPrintable(Reading(form)));
    }

    // A click on a regulated point sets its input voltage, on-time and load
    // (on the side the entries show) and opens its steady state, which gives
    // the point's output; one undo takes the entries back.
    void AClickOpensThePointsSteadyState() {
        TForm1 form(QStringList{Write("click.ini", QByteArray(Llc) + SmallGrid)});
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        Find<QCheckBox>(form, "CheckBoxTransform")->setChecked(false);  // the secondary side shown
        ChooseMap(form);
        const TOperatingMap map = *form.ShownMap();
        const TDesign before = form.ShownDesign();

        // A point that cannot be regulated opens nothing.
        QTest::mouseClick(form.Plot(), Qt::LeftButton, {}, PixelOf(form, map.At(4, 0)));
        QVERIFY(Find<QRadioButton>(form, "RadioButtonMap")->isChecked());
        QVERIFY(form.Plot()->Readout().Pinned().empty());

        const TMapPoint& p = map.At(1, 2);
        QVERIFY(p.Ok());
        QTest::mouseClick(form.Plot(), Qt::LeftButton, {}, PixelOf(form, p));
        QVERIFY(Find<QRadioButton>(form, "RadioButton4")->isChecked());
        QVERIFY(Find<QRadioButton>(form, "RadioButton1")->isChecked());
        QVERIFY(form.Plot()->Readout().Pinned().empty());
        const TDesign& design = form.ShownDesign();
        QVERIFY(SameBits(design.Vin, p.Vin));
        QVERIFY(SameBits(design.Ton, p.Ton));
        QVERIFY(SameBits(design.Toff, before.Toff));
        QVERIFY(std::fabs(form.IoutValue - p.Iout) <= 1e-15 * p.Iout);
        QVERIFY(form.ShownRun().Ok());
        const double vout = form.ShownRun().Figures.Vout;
        QVERIFY2(std::fabs(vout - p.State.Figures.Vout) <= 1e-9 * vout,
                 qPrintable(QString::number(vout - p.State.Figures.Vout)));
        QVERIFY(std::fabs(vout - map.Request.Vout) <= 1e-9 * vout);

        form.Undo();
        QVERIFY(SameBits(form.ShownDesign().Vin, before.Vin));
        QVERIFY(SameBits(form.ShownDesign().Ton, before.Ton));
        QCOMPARE(form.IoutValue, 1.5);
    }

    // One row per worst case with where it lies, as the batch tool words
    // them, copied with the places; the frequency range in the note.
    void WorstCasesOnTheRatingsPage() {
        TForm1 form(QStringList{Write("worst.ini", QByteArray(Llc) + SmallGrid)});
        ChooseMap(form);
        const TOperatingMap& map = *form.ShownMap();
        auto* page = Find<TRatingsPage>(form, "TabSheetRatings");
        QTableWidget& table = *page->Table;
        const std::vector<std::string> lines = MapWorstLines(map);
        QCOMPARE(table.rowCount(), int(lines.size()));
        QCOMPARE(table.horizontalHeaderItem(3)->text(), QString("Where"));
        for (int r = 0; r < table.rowCount(); ++r) {
            // "i_1 RMS, largest" | "1.992" | "A" | "at Vin = …" against "i_1 RMS: largest 1.992A at Vin = …"
            const QString name = table.item(r, 0)->text();
            const QString caption = name.section(", ", 0, -2), side = name.section(", ", -1);
            const QString line = caption + ": " + side + " " + table.item(r, 1)->text() + table.item(r, 2)->text() +
                                 " " + table.item(r, 3)->text();
            QCOMPARE(line, QString::fromStdString(lines[std::size_t(r)]));
        }
        QVERIFY(page->SelectedText().contains("\tat Vin = 360V, I'out = 1.5A"));
        QVERIFY2(page->Note->text().contains(QString::fromStdString(MapSummaryLine(map))),
                 qPrintable(page->Note->text()));
        QVERIFY(page->Note->text().contains("KHz .. "));
    }
};

QTEST_MAIN(MapViewTest)
#include "mapview_test.moc"
