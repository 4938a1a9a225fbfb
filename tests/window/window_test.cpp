// The calculator's window on the offscreen platform: what the user sees
// and what happens when they type, click and load files.
#include <QApplication>
#include <QCheckBox>
#include <QTabBar>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QMessageBox>
#include <QStandardPaths>
#include <algorithm>
#include <functional>
#include <tuple>
#include <optional>

#include "core/Views.h"
#include "plot/qt/PlotWidget.h"
#include "window/ElementsPage.h"
#include "window/Unit1.h"
#include "tests/window/find_control.h"
#include "engine/functions.h"
#include "numeric/numberformat.h"

class WindowTest : public QObject {
    Q_OBJECT

    static QString Text(TForm1& form, const char* edit) { return Find<QLineEdit>(form, edit)->text(); }

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }  // recent files away from the user's
    void init() { SetDecimalSeparator("."); }

    void StartShowsTheSteadyStateOfTheInitialValues() {
        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.windowTitle(), QString("SRC / LLC calculator"));
        QCOMPARE(Text(form, "EditVout"), QString("188.7"));
        QCOMPARE(Text(form, "EditVoutU"), QString("18.87"));
        QCOMPARE(Find<QLabel>(form, "LabelF")->text(), QString("163.9344K"));
        const TAxis& x = *form.Plot()->Graph().XAxes[0];
        QCOMPARE(x.ViewMin, 0.0);
        QCOMPARE(x.ViewMax, 2 * (3 * 1e-6 + 50 * 1e-9));
        // No error: the line says how the switches turn on.
        QCOMPARE(Find<QLineEdit>(form, "EditErr")->property("lineKind").toString(), QString("warning"));
        QVERIFY(!Find<QLabel>(form, "LabelAlert")->isVisible());
        QCOMPARE(TForm1::EntryColor(Find<QLineEdit>(form, "EditVout")), DerivedColor);

        // The picture for README.
        QTest::qWait(50);
        const QString folder = qEnvironmentVariable("SRCCALC_PICTURES", QDir::currentPath());
        QDir().mkpath(folder);
        QVERIFY(form.grab().save(folder + "/window.png"));
    }

    void BurstOfKeystrokesRunsOnePassAfterTheLast() {
        TForm1 form;
        form.show();
        QLineEdit* ton = Find<QLineEdit>(form, "EditTon");
        const int before = form.PassCount;
        ton->selectAll();
        QTest::keyClicks(ton, "4u", Qt::NoModifier, 60);
        QTest::qWait(300);
        QCOMPARE(form.PassCount, before);  // still typing, as far as the timer knows
        QTRY_COMPARE_WITH_TIMEOUT(form.PassCount, before + 1, 1000);
        QTest::qWait(700);
        QCOMPARE(form.PassCount, before + 1);
        QCOMPARE(form.Calc.Engine.Ton, 4 * 1e-6);
        QCOMPARE(Find<QLabel>(form, "LabelF")->text(), QString("123.4568K"));
    }

    void EntriesThatDoNotConvertTurnLightRed() {
        TForm1 form;
        QLineEdit* lh = Find<QLineEdit>(form, "EditLh");
        for (const char* text : {"abc", "nan", "1e3V"}) {
            lh->setText(text);
            form.SetValues(&form);
            QCOMPARE(TForm1::EntryColor(lh), ErrorColor);
            QVERIFY(form.InputError);
            QVERIFY(Find<QLabel>(form, "LabelAlert")->isHidden());  // a red entry, not the alert
        }
        lh->setText("700u");
        form.SetValues(&form);
        QCOMPARE(TForm1::EntryColor(lh), EditColor);
        QCOMPARE(TForm1::EntryColor(Find<QLineEdit>(form, "EditCq2")), DerivedColor);  // converts, stays silver
    }

    // A value the engine would refuse (and replace, with all the others, by
    // its defaults) is an entry error like a text that does not convert: the
    // entry turns red, the error line names it and its rule, nothing runs,
    // no figure is shown, the plot keeps its last good view.
    void ValuesTheEngineWouldRefuseAreEntryErrors() {
        struct Case {
            const char* Edit;
            const char* Text;
            const char* Message;
        };
        const Case cases[] = {
            {"EditCq1", "0", "Cq1 = \"0\" is out of range: it must be greater than 0"},
            {"EditCres", "-1", "Cres = \"-1\" is out of range: it must be greater than 0"},
            {"EditLs1", "0", "L\u03C31 = \"0\" is out of range: it must be greater than 0"},
            {"EditLs2", "-1", "L\u03C32 = \"-1\" is out of range: it must be greater than 0"},
            {"EditLh", "0", "Lh = \"0\" is out of range"},
            {"EditR2", "-0.1", "R2 = \"-0.1\" is out of range: it must not be negative"},
            {"EditVin", "-1", "Vin = \"-1\" is out of range: it must not be negative"},
            {"EditTon", "0", "Ton = \"0\" is out of range: it must be greater than 0"},
            {"EditTon", "-1", "Ton = \"-1\" is out of range"},
            {"EditIout", "-1", "I'out = \"-1\" is out of range: it must not be negative"},
        };
        TForm1 form;
        form.show();
        const TAxis& x = *form.Plot()->Graph().XAxes[0];
        const std::pair<double, double> view{x.ViewMin, x.ViewMax};
        const QString frequency = Find<QLabel>(form, "LabelF")->text();
        for (const Case& c : cases) {
            QLineEdit* edit = Find<QLineEdit>(form, c.Edit);
            const QString good = edit->text();
            const double periods = form.Calc.Engine.PeriodsSimulated;
            edit->setText(c.Text);
            form.SetValues(&form);
            QVERIFY2(Text(form, "EditErr").startsWith(QString::fromUtf8(c.Message)), qPrintable(Text(form, "EditErr")));
            QCOMPARE(TForm1::EntryColor(edit), ErrorColor);
            QCOMPARE(form.Calc.Engine.PeriodsSimulated, periods);
            QCOMPARE(Text(form, "EditVout"), QString());
            QCOMPARE((std::pair{x.ViewMin, x.ViewMax}), view);
            QVERIFY(Find<QLabel>(form, "LabelAlert")->isHidden());
            edit->setText(good);
            form.SetValues(&form);
            QCOMPARE(TForm1::EntryColor(edit), EditColor);
            QCOMPARE(Text(form, "EditVout"), QString("188.7"));
            QCOMPARE(Find<QLabel>(form, "LabelF")->text(), frequency);
            QVERIFY(Find<QLineEdit>(form, "EditErr")->property("lineKind").toString() != "error");
        }
    }

    void AutomaticCapacitorAndCoupledEntries() {
        TForm1 form;
        Find<QCheckBox>(form, "CheckBox2")->setChecked(true);  // "auto": a pass at once
        QVERIFY(Find<QLineEdit>(form, "EditCres")->isReadOnly());
        QVERIFY(!Find<QSlider>(form, "TrackBar1")->isHidden());
        for (const auto& [position, text] : {std::pair{0, "23.56n"}, std::pair{50, "147.3n"}, std::pair{100, "377n"}}) {
            Find<QSlider>(form, "TrackBar1")->setValue(position);
            form.SetValues(&form);
            QCOMPARE(Text(form, "EditCres"), QString(text));
        }
        Find<QLineEdit>(form, "EditCq1")->setText("47p");
        form.SetValues(&form);
        QCOMPARE(Text(form, "EditCq2"), QString("47p"));
    }

    void SecondarySideEntries() {
        TForm1 form;
        form.show();
        QCOMPARE(Text(form, "EditLs2U"), QString("50n"));
        QCOMPARE(Text(form, "EditR2U"), QString("20m"));
        QCOMPARE(Text(form, "EditIoutU"), QString("10"));
        QVERIFY(Find<QLineEdit>(form, "EditR2U")->isHidden());
        Find<QCheckBox>(form, "CheckBoxTransform")->setChecked(false);
        QVERIFY(!Find<QLineEdit>(form, "EditR2U")->isHidden());
        QCOMPARE(Find<QLineEdit>(form, "EditR2U")->geometry(), Find<QLineEdit>(form, "EditR2")->geometry());
        QCOMPARE(Find<QLabel>(form, "LabelVout")->text(), QString("Vout = "));
        // Entered on the secondary side, referred to the primary.
        Find<QLineEdit>(form, "EditR2U")->setText("30m");
        form.SetValues(&form);
        QCOMPARE(Text(form, "EditR2"), QString("3"));
        QCOMPARE(form.Calc.Engine.R2, 3.0);
        Find<QCheckBox>(form, "CheckBoxTransform")->setChecked(true);
        QCOMPARE(Find<QLabel>(form, "LabelVout")->text(), QString("V'out = "));
    }

    void TransientSweepAndTheErrorLine() {
        TForm1 form;
        form.show();
        Find<QRadioButton>(form, "RadioButton3")->setChecked(true);
        QCOMPARE(form.Calc.Engine.StateChain[0]->Vcres0, 190.0);  // Vin/2 from rest
        QCOMPARE(form.Plot()->Graph().XAxes[0]->ViewMax, 2 * (3 * 1e-6 + 50 * 1e-9));

        Find<QRadioButton>(form, "RadioButton5")->setChecked(true);  // 20 steps up to 1 A
        QCOMPARE(form.Plot()->Graph().XAxes[0]->ViewMax, 1.0);
        QVERIFY(!Find<QWidget>(form, "Image3")->isHidden());
        QVERIFY(Find<QWidget>(form, "Image2")->isHidden());
        for (const TRenderObj* item : form.Plot()->Graph().Items)  // the states' curves are hidden
            if (dynamic_cast<const TFunction*>(item) != nullptr) QVERIFY(!item->Visible);

        TGraph2D& plot = form.Plot()->Graph();
        int redraws = 0;
        const auto present = plot.OnPresent;
        plot.OnPresent = [&] {
            ++redraws;
            present();
        };
        Find<QLineEdit>(form, "EditSteps")->setText("0");
        form.SetValues(&form);
        QVERIFY(form.Calc.Engine.StateChain.empty());
        for (const TRenderObj* item : plot.Items)  // only the views' own lines, no state's curves
            QVERIFY(dynamic_cast<const TFunction*>(item) == nullptr);
        QCOMPARE(redraws, 0);
        plot.OnPresent = present;

        Find<QRadioButton>(form, "RadioButton4")->setChecked(true);
        Find<QLineEdit>(form, "EditIout")->setText("100");  // more than the tank can deliver
        form.SetValues(&form);
        QLineEdit* error = Find<QLineEdit>(form, "EditErr");
        QVERIFY(!error->isHidden());
        QVERIFY(error->text().contains("Load beyond reach"));
        Find<QLineEdit>(form, "EditIout")->setText("1");
        form.SetValues(&form);
        QVERIFY(error->property("lineKind").toString() != "error");
    }

    // Every wrong entry is named at once, and nothing is derived from a
    // refused on-time.
    void EveryWrongEntryIsNamedAtOnce() {
        TForm1 form;
        Find<QLineEdit>(form, "EditVin")->setText("abc");
        Find<QLineEdit>(form, "EditCres")->setText("-5n");
        Find<QLineEdit>(form, "EditTon")->setText("1e999");
        form.SetValues(&form);
        const QString line = Find<QLineEdit>(form, "EditErr")->text();
        for (const char* said : {"Vin = \"abc\"", "Cres = \"-5n\" is out of range", "Ton = \"1e999\""})
            QVERIFY2(line.contains(said), qPrintable(line));
        for (const char* edit : {"EditVin", "EditCres", "EditTon"})
            QCOMPARE(TForm1::EntryColor(Find<QLineEdit>(form, edit)), ErrorColor);
        for (const char* ton : {"-1", "0"}) {
            Find<QLineEdit>(form, "EditVin")->setText("380");
            Find<QLineEdit>(form, "EditCres")->setText("100n");
            Find<QLineEdit>(form, "EditTon")->setText(ton);
            form.SetValues(&form);
            QCOMPARE(Find<QLabel>(form, "LabelF")->text(), QString());
        }
    }

    // A run that finds nothing draws nothing: no figure in the computed
    // entry, the plot keeps the last period it showed (and its axes), and
    // the export refuses to name that period after the new entries.
    void ARunThatFindsNothingDrawsNothingNew() {
        TForm1 form;
        form.show();
        const TGraph2D& plot = form.Plot()->Graph();
        const auto sample = [&] {  // every curve over the period as drawn, by name
            std::vector<std::tuple<std::string, int, double>> values;
            for (const TRenderObj* item : plot.Items)
                if (const auto* f = dynamic_cast<const TFunction*>(item); f && f->Visible && f->Fn)
                    for (int k = 0; k <= 50; ++k)
                        if (const double v = f->Fn->Eval(plot.XAxes[0]->ViewMax * k / 50); !std::isnan(v))
                            values.emplace_back(f->Name, k, v);  // each state draws on its own interval only
            std::sort(values.begin(), values.end());
            return values;
        };
        const auto good = sample();
        const auto axes = AxesState(plot);
        QVERIFY(!good.empty());
        for (const char* iout : {"100", "1e9"}) {
            Find<QLineEdit>(form, "EditIout")->setText(iout);
            form.SetValues(&form);
            QVERIFY(Find<QLineEdit>(form, "EditErr")->text().contains("Load beyond reach"));
            QCOMPARE(Text(form, "EditVout"), QString());
            QCOMPARE(Text(form, "EditVoutU"), QString());
            QVERIFY(sample() == good);
            for (std::size_t k = 0; k < axes.size(); ++k) {
                QCOMPARE(AxesState(plot)[k].ViewMin, axes[k].ViewMin);
                QCOMPARE(AxesState(plot)[k].ViewMax, axes[k].ViewMax);
            }
        }
        QString refused;
        form.ShowError = [&](const QString& message) { refused = message; };
        form.DoExport();
        QVERIFY2(refused.contains("nothing exported"), qPrintable(refused));
        // No input voltage and no load: a flat waveform at 0, not its noise.
        Find<QLineEdit>(form, "EditVin")->setText("0");
        Find<QLineEdit>(form, "EditIout")->setText("0");
        form.SetValues(&form);
        QCOMPARE(Find<QLineEdit>(form, "EditErr")->property("lineKind").toString() == "error", false);
        for (const auto& axis : plot.YAxes) QVERIFY(axis->ViewMax - axis->ViewMin >= 1e-9);
        // Each sweep point without a steady state is left out and counted.
        Find<QLineEdit>(form, "EditVin")->setText("380");
        Find<QLineEdit>(form, "EditIout")->setText("100");
        Find<QLineEdit>(form, "EditSteps")->setText("5");
        Find<QRadioButton>(form, "RadioButton5")->setChecked(true);
        form.SetValues(&form);
        QVERIFY2(Find<QLineEdit>(form, "EditErr")->text().contains("sweep points have no steady state"),
                 qPrintable(Find<QLineEdit>(form, "EditErr")->text()));
    }

    void EntriesKeepTheirPlaceOnTheStretchedSchematic() {
        TForm1 form;
        auto* page = Find<TElementsPage>(form, "TabSheet1");
        page->resize(1249, 288);
        page->FrameResize();
        QCOMPARE(Find<QLineEdit>(form, "EditLs1")->pos(), QPoint(353, 69));
        QCOMPARE(Find<QLineEdit>(form, "EditLh")->pos(), QPoint(519, 212));
        QCOMPARE(Find<QWidget>(form, "Circuit")->size(), QSize(1249, 288));
    }

    // On a page smaller than the artwork (a small window, a large scale
    // factor) the entries shrink with it: none covers another control, and
    // the C_Q2 entry stays below its label (at y = 190 of the artwork's 271).
    void SmallPagesKeepTheEntriesApart() {
        TForm1 form;
        auto* page = Find<TElementsPage>(form, "TabSheet1");
        for (const QSize size : {QSize(1249, 288), QSize(956, 230), QSize(906, 190)}) {
            page->resize(size);
            page->FrameResize();
            std::vector<QWidget*> controls;
            for (QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                if (!w->isHidden() && !QStringList{"Circuit", "CircuitU"}.contains(w->objectName()))
                    controls.push_back(w);
            for (std::size_t a = 0; a < controls.size(); ++a)
                for (std::size_t b = a + 1; b < controls.size(); ++b)
                    QVERIFY2(!controls[a]->geometry().intersects(controls[b]->geometry()),
                             qPrintable(controls[a]->objectName() + " and " + controls[b]->objectName()));
            QVERIFY(Find<QLineEdit>(form, "EditCq2")->y() >= 190.0 * size.height() / 271);
        }
    }

    void DivisionsByZeroAreRefused() {
        TForm1 form;
        const double before = form.Calc.Engine.PeriodsSimulated;
        Find<QLineEdit>(form, "EditU")->setText("0");
        form.SetValues(&form);
        QLineEdit* error = Find<QLineEdit>(form, "EditErr");
        QVERIFY(!error->isHidden());
        QVERIFY(error->text().contains("must not be 0"));
        QCOMPARE(TForm1::EntryColor(Find<QLineEdit>(form, "EditU")), ErrorColor);
        QCOMPARE(form.Calc.Engine.PeriodsSimulated, before);

        Find<QLineEdit>(form, "EditU")->setText("10");
        Find<QLineEdit>(form, "EditToff")->setText("-3u");
        form.SetValues(&form);
        QVERIFY(error->text().contains("Ton + Toff is 0"));
        QCOMPARE(form.Calc.Engine.PeriodsSimulated, before);
        QCOMPARE(Find<QLabel>(form, "LabelF")->text(), QString());  // no frequency, and no "NaN"
    }

    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray ReadFile(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
    }

    void OpeningASettingsFile() {
        QTemporaryDir folder;
        const QString path = folder.filePath("design.ini");
        WriteFile(path, "[Elements]\nVin=230\n");
        TForm1 form;
        form.ChooseOpenFile = [&] { return path; };
        form.OpenFile(&form);
        QCOMPARE(Text(form, "EditVin"), QString("230"));
        QCOMPARE(Text(form, "EditR2"), QString("100m"));  // the file's default
        QVERIFY(Find<QCheckBox>(form, "CheckBox3")->isChecked());
        QVERIFY(Find<QCheckBox>(form, "CheckBox1")->isChecked());
        QVERIFY(!Find<QCheckBox>(form, "CheckBox2")->isChecked());
        QCOMPARE(Find<QSlider>(form, "TrackBar1")->value(), 50);
        QCOMPARE(Text(form, "EditExportName"), QString("analysis"));
        QCOMPARE(Find<QSpinBox>(form, "SpinEditExportResolution")->value(), 4000);
        QCOMPARE(form.SettingsFileName, path.toStdString());

        WriteFile(path, "[Elements]\nCalcI=0\nShowTransformed=1\n[Export]\nAutoDel=yes\nResolution=abc\n");
        form.OpenFile(&form);
        QVERIFY(Find<QRadioButton>(form, "RadioButton2")->isChecked());
        QVERIFY(!Find<QLineEdit>(form, "EditVout")->isReadOnly());
        QVERIFY(Find<QLineEdit>(form, "EditIout")->isReadOnly());
        QVERIFY(!Find<QCheckBox>(form, "CheckBoxAutoDel")->isChecked());
        QCOMPARE(Find<QSpinBox>(form, "SpinEditExportResolution")->value(), 4000);
        QCOMPARE(Text(form, "EditR1"), QString("0"));  // a file from before the losses: none
        QCOMPARE(Text(form, "EditVf"), QString("0"));

        // The losses reach the engine; the start-up run's entries come back as saved.
        WriteFile(path, "[Elements]\nR1=0.2\nVf=0.7\n[Show]\nStartUpPeriods=1200\nSoftStart=1\nSoftStartTon=2u\n");
        form.OpenFile(&form);
        QCOMPARE(Text(form, "EditR1"), QString("0.2"));
        QCOMPARE(Text(form, "EditStartUpPeriods"), QString("1200"));
        QVERIFY(Find<QCheckBox>(form, "CheckBoxSoftStart")->isChecked());
        QCOMPARE(Text(form, "EditSoftTon"), QString("2u"));
        form.SetValues(&form);
        QCOMPARE(form.Calc.Engine.R1, 0.2);
        QCOMPARE(form.Calc.Engine.Vf, 0.7);

        // Every plain design value has its place on the schematic, an entry
        // Tab reaches, and its key: a typed value is saved and read back.
        for (const TParameter* value : PlainDesignValues()) {
            const QString name = QString::fromUtf8(value->Name);
            QCOMPARE(QString::fromUtf8(TElementsPage::PlacementOf(*value).Name), name);
            QLineEdit* entry = Find<QLineEdit>(form, ("Edit" + name).toUtf8().constData());
            QVERIFY(entry->focusPolicy() & Qt::TabFocus);
            QVERIFY(form.findChild<QLabel*>("Label" + name)->geometry().right() < entry->x() + 1);
            entry->setText("3m");
        }
        form.SaveFile(&form);
        for (const TParameter* value : PlainDesignValues()) {
            const QString key = QString::fromUtf8(value->Setting).section('.', 1);
            QVERIFY(ReadFile(path).contains((key + "=3m").toUtf8()));
            Find<QLineEdit>(form, (std::string("Edit") + value->Name).c_str())->setText("0");
        }
        form.AskUnsaved = [] { return int(QMessageBox::Discard); };
        form.OpenFile(&form);
        for (const TParameter* value : PlainDesignValues())
            QCOMPARE(Text(form, (std::string("Edit") + value->Name).c_str()), QString("3m"));
    }

    void FilesWhileTheSecondarySideIsShown() {
        QTemporaryDir folder;
        TForm1 form;
        Find<QCheckBox>(form, "CheckBoxTransform")->setChecked(false);
        // Saving stores the primary-referred texts the last pass wrote.
        Find<QLineEdit>(form, "EditR2U")->setText("30m");
        form.SetValues(&form);
        const QString saved = folder.filePath("saved.ini");
        form.ChooseSaveFile = [&] { return saved; };
        form.SaveFileAs(&form);
        QVERIFY(ReadFile(saved).contains("\nR2=3\n"));
        // Loading converts the file's values to the secondary side.
        const QString loaded = folder.filePath("loaded.ini");
        WriteFile(loaded, "[Elements]\nR2=5\nShowTransformed=0\n");
        form.ChooseOpenFile = [&] { return loaded; };
        form.OpenFile(&form);
        QCOMPARE(Text(form, "EditR2U"), QString("50m"));
        form.SetValues(&form);
        QCOMPARE(form.Calc.Engine.R2, 5.0);
    }

    static QStringList Entries(TForm1& form) {
        QStringList texts;
        for (const QLineEdit* edit : form.findChildren<QLineEdit*>())
            if (edit->objectName().startsWith("Edit") && !edit->objectName().startsWith("EditExport") &&
                edit->objectName() != "EditErr")
                texts << edit->objectName() + "=" + edit->text() + (edit->isReadOnly() ? " ro" : "");
        texts.sort();
        return texts;
    }

    // Every option of a file takes effect before the one pass that follows,
    // so the window it gives does not depend on the state it was loaded into.
    void DesignsComeBackFromTheirFilesInAnyWindowState() {
        QTemporaryDir folder;
        const QString path = folder.filePath("design.ini");
        const std::pair<const char*, const char*> designs[] = {
            {"[Elements]\nu=10\nVout=150\nCalcI=0\nShowTransformed=0\n", "EditVoutU=15"},  // voltage given, secondary side
            {"[Elements]\nLs2=80n\nIout=8\nLs1Ls2=0\n", "EditLs2=80n"},                       // uncoupled
            {"[Elements]\nVout=170\nCq2=60p\nCq1Cq2=0\nCresAuto=1\nCalcI=0\nResonance=30\n", "EditVout=170"},  // auto
        };
        const std::function<void(TForm1&)> states[] = {
            [](TForm1&) {},
            [](TForm1& f) {
                Find<QCheckBox>(f, "CheckBoxTransform")->setChecked(false);
                Find<QRadioButton>(f, "RadioButton2")->setChecked(true);
            },
            [](TForm1& f) {
                Find<QCheckBox>(f, "CheckBox2")->setChecked(true);
                Find<QCheckBox>(f, "CheckBox1")->setChecked(false);
                Find<QCheckBox>(f, "CheckBox3")->setChecked(false);
                Find<QLineEdit>(f, "EditLs1")->setText("5uu");
                f.SetValues(&f);
            },
        };
        for (const auto& [design, expected] : designs) {
            WriteFile(path, design);
            TForm1 started({path});
            const QStringList first = Entries(started);
            QVERIFY2(first.contains(expected), qPrintable(first.join(", ")));
            for (const auto& state : states) {
                TForm1 form;
                state(form);
                form.AskUnsaved = [] { return int(QMessageBox::Discard); };
                form.ChooseOpenFile = [&] { return path; };
                form.OpenFile(&form);
                // Every entry matches, the computed figures too: the steady
                // state does not depend on the engine's earlier runs.
                QCOMPARE(Entries(form), first);
                QVERIFY(!form.IsModified());
            }
        }
    }

    // The command line's path is the user's, taken from the folder the
    // program was started in; a file that cannot be read says so.
    void RelativePathOnTheCommandLine() {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath("proj"));
        WriteFile(folder.filePath("proj/design.ini"), "[Elements]\nVin=250\n");
        const QString before = QDir::currentPath();
        QDir::setCurrent(folder.path());
        TForm1 form({"proj/design.ini"});
        TForm1 missing({"proj/missing.ini"});
        QDir::setCurrent(before);
        QCOMPARE(Text(form, "EditVin"), QString("250"));
        QCOMPARE(QString::fromStdString(form.SettingsFileName), QDir(folder.path()).absoluteFilePath("proj/design.ini"));
        QCOMPARE(form.windowTitle(), QString("design.ini - SRC / LLC calculator"));
        const QMessageBox* box = missing.findChild<QMessageBox*>();
        QVERIFY(box != nullptr);
        QVERIFY2(box->text().contains("Cannot open") && box->text().contains("missing.ini"), qPrintable(box->text()));
        QVERIFY(missing.SettingsFileName.empty());
    }

    // The unit follows the frequency's real width.
    void FrequencyAndItsUnitDoNotOverlap() {
        TForm1 form;
        form.show();
        QLabel* f = Find<QLabel>(form, "LabelF");
        QLabel* hz = Find<QLabel>(form, "LabelHz");
        for (const char* toff : {"50n", "-3u", "1p"}) {
            Find<QLineEdit>(form, "EditToff")->setText(toff);
            Find<QLineEdit>(form, "EditTon")->setText("1p");
            form.SetValues(&form);
            QVERIFY2(hz->x() >= f->x() + f->fontMetrics().horizontalAdvance(f->text()), qPrintable(f->text()));
        }
    }

    // An entry that does not convert: no run on values that are not the
    // design's, no figures shown as its, the plot keeps its last good view,
    // and the error line names the entry.
    void AnEntryThatDoesNotConvertShowsNoFigures() {
        TForm1 form;
        form.show();
        const TAxis& x = *form.Plot()->Graph().XAxes[0];
        const std::pair<double, double> view{x.ViewMin, x.ViewMax};
        const std::pair<const char*, const char*> cases[] = {{"EditTon", "Ton = \"5uu\" is not a number"},
                                                             {"EditLs1", "L\u03C31 = \"5uu\""}};
        for (const auto& [edit, named] : cases) {
            const QString good = Text(form, edit);
            Find<QLineEdit>(form, edit)->setText("5uu");
            form.SetValues(&form);
            QCOMPARE(Text(form, "EditVout"), QString());
            QCOMPARE(Text(form, "EditVoutU"), QString());
            QVERIFY2(Text(form, "EditErr").contains(QString::fromUtf8(named)), qPrintable(Text(form, "EditErr")));
            QVERIFY(Find<QLineEdit>(form, "EditErr")->isVisible());
            QCOMPARE((std::pair{x.ViewMin, x.ViewMax}), view);
            for (const auto& axis : form.Plot()->Graph().YAxes) QVERIFY(std::isfinite(axis->ViewMin) && std::isfinite(axis->ViewMax));
            Find<QLineEdit>(form, edit)->setText(good);
            form.SetValues(&form);
            QCOMPARE(Text(form, "EditVout"), QString("188.7"));
            QVERIFY(Find<QLineEdit>(form, "EditErr")->property("lineKind").toString() != "error");
        }
    }

    // A computed figure shows four digits but keeps all of them: turned
    // into an entry by the other radio button, or saved, it gives the same
    // operating point (it moved from 1 A to 1.006 A, and files kept 8.79).
    void ComputedFiguresKeepTheirDigits() {
        QTemporaryDir folder;
        TForm1 form;
        const double vout = form.Calc.Engine.Vout;
        QCOMPARE(Text(form, "EditVout"), QString("188.7"));
        Find<QRadioButton>(form, "RadioButton2")->click();  // now the voltage is given
        QCOMPARE(form.Calc.Engine.Vout, vout);
        QVERIFY(std::fabs(form.Calc.Engine.Qout / SwitchingPeriod(form.Calc.Engine.Ton, form.Calc.Engine.Toff) - 1) < 1e-9);
        Find<QRadioButton>(form, "RadioButton1")->click();  // and the current again
        QVERIFY(std::fabs(form.Calc.Engine.Vout - vout) < 1e-9 * vout);
        const double shown = form.Calc.Engine.Vout;
        // Saved, the computed voltage has its digits.
        const QString path = folder.filePath("a.ini");
        form.ChooseSaveFile = [&] { return path; };
        form.SaveFileAs(&form);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        const qsizetype at = text.indexOf("Vout=");
        QVERIFY(at >= 0);
        const double saved = text.mid(at + 5, text.indexOf('\n', at) - at - 5).trimmed().toDouble();
        QVERIFY2(std::fabs(saved - shown) < 1e-14 * shown, qPrintable(text));
    }

    // What the user typed stays what they typed: the current turned into a
    // computed figure and back is the typed text again, on either side of
    // the transformer, and a computed figure shows its head.
    void ATypedLoadSurvivesTheOtherOneBeingGiven() {
        TForm1 form;
        for (const bool primary : {true, false}) {
            Find<QCheckBox>(form, "CheckBoxTransform")->setChecked(primary);
            const char* current = primary ? "EditIout" : "EditIoutU";
            Find<QLineEdit>(form, current)->setText(primary ? "1.24" : "2.48");
            form.SetValues(&form);
            Find<QRadioButton>(form, "RadioButton2")->click();
            QVERIFY(TForm1::EntryText(Find<QLineEdit>(form, current)) != (primary ? "1.24" : "2.48"));  // computed
            QCOMPARE(Find<QLineEdit>(form, current)->cursorPosition(), 0);
            Find<QRadioButton>(form, "RadioButton1")->click();
            QCOMPARE(TForm1::EntryText(Find<QLineEdit>(form, current)), QString(primary ? "1.24" : "2.48"));
        }
        QVERIFY(std::fabs(form.IoutValue - 2.48 / 10) < 1e-15);
        // Typed while the voltage was given, the voltage stays as typed too.
        Find<QRadioButton>(form, "RadioButton2")->click();
        Find<QLineEdit>(form, "EditVoutU")->setText("18.5");
        form.SetValues(&form);
        Find<QRadioButton>(form, "RadioButton1")->click();
        QCOMPARE(Text(form, "EditIoutU"), QString("2.48"));
        Find<QRadioButton>(form, "RadioButton2")->click();
        QCOMPARE(Text(form, "EditVoutU"), QString("18.5"));
    }

    // Rough edges a new user met: a long message shows its start and only
    // errors are red; the window fits the screen and has a smallest size;
    // Tab walks the schematic in order.
    void TheWindowReadsAsANewUserExpects() {
        TForm1 form;
        form.show();
        QLineEdit* line = Find<QLineEdit>(form, "EditErr");
        Find<QLineEdit>(form, "EditR2")->setText("-5");
        form.SetValues(&form);
        QCOMPARE(line->cursorPosition(), 0);
        QCOMPARE(line->property("lineKind").toString(), QString("error"));
        QCOMPARE(line->toolTip(), line->text());
        // Neither a tab click nor a button that gives up the focus selects it
        // or scrolls it to its end.
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        auto* pages = Find<QTabWidget>(form, "PageControl1");
        for (int page : {2, 3, 0}) {
            QTest::mouseClick(pages->tabBar(), Qt::LeftButton, {}, pages->tabBar()->tabRect(page).center());
            QWidget* focused = QApplication::focusWidget();
            if (focused != nullptr) QTest::keyClick(focused, Qt::Key_Tab);
            QVERIFY(!line->hasSelectedText());
            QCOMPARE(line->cursorPosition(), 0);
        }
        Find<QLineEdit>(form, "EditR2")->setText("2");
        Find<QLineEdit>(form, "EditSteps")->setText("1");
        Find<QRadioButton>(form, "RadioButton5")->click();
        QCOMPARE(line->property("lineKind").toString(), QString("info"));
        QVERIFY(line->palette().color(QPalette::Text) != ToQColor(0x0000FF));

        const QSize free = QGuiApplication::primaryScreen()->availableGeometry().size();
        QVERIFY(form.width() <= free.width() && form.height() <= free.height());
        QVERIFY(form.minimumWidth() > 0 && form.minimumHeight() > 0);

        QWidget* at = Find<QLineEdit>(form, "EditVin");
        QStringList walk;
        for (int i = 0; i < 6; ++i) {
            at = at->nextInFocusChain();
            while (!(at->focusPolicy() & Qt::TabFocus) || at->isHidden()) at = at->nextInFocusChain();
            walk << at->objectName();
        }
        // Read-only figures are skipped.
        QCOMPARE(walk, (QStringList{"EditCq1", "CheckBox3", "EditCres", "CheckBox2", "EditLs1", "EditLh"}));
    }

    // How the switches turn on is said next to the plot after every steady
    // state: hard in the warning colour, with the voltage and why; soft
    // plainly, with the dead time to spare.
    void HardOrSoftSwitchingIsSaidAloud() {
        struct Case {
            const char *Ton, *Lh, *Iout, *Said, *Kind;
        };
        const Case cases[] = {
            {"3u", "700u", "1", "Q1 and Q2 turn on hard at 92.29V: the swing is incomplete", "warning"},
            {"5u", "700u", "1", "soft switching, 4.35ns of the dead time left after the swing", "info"},
            {"6u", "30u", "5", "Q1 and Q2 turn on hard at 380V: capacitive mode", "warning"},
        };
        TForm1 form;
        for (const Case& c : cases) {
            Find<QLineEdit>(form, "EditTon")->setText(c.Ton);
            Find<QLineEdit>(form, "EditLh")->setText(c.Lh);
            Find<QLineEdit>(form, "EditIout")->setText(c.Iout);
            form.SetValues(&form);
            QLineEdit* line = Find<QLineEdit>(form, "EditErr");
            QCOMPARE(line->text(), QString(c.Said));
            QCOMPARE(line->property("lineKind").toString(), QString(c.Kind));
        }
    }

    // A read-only entry always looks read-only.
    void DerivedEntriesStayReadOnlyAndSilver() {
        TForm1 form;
        Find<QLineEdit>(form, "EditVin")->setText("x");
        form.SetValues(&form);
        Find<QLineEdit>(form, "EditVin")->setText("380");
        form.SetValues(&form);
        QCOMPARE(TForm1::EntryColor(Find<QLineEdit>(form, "EditVout")), DerivedColor);
        QVERIFY(Find<QLineEdit>(form, "EditVout")->isReadOnly());
        Find<QCheckBox>(form, "CheckBoxTransform")->setChecked(false);
        Find<QCheckBox>(form, "CheckBox1")->setChecked(true);
        QVERIFY(Find<QLineEdit>(form, "EditLs2U")->isReadOnly());
        QCOMPARE(TForm1::EntryColor(Find<QLineEdit>(form, "EditLs2U")), DerivedColor);
        Find<QCheckBox>(form, "CheckBox1")->setChecked(false);
        QVERIFY(!Find<QLineEdit>(form, "EditLs2U")->isReadOnly());
        QCOMPARE(TForm1::EntryColor(Find<QLineEdit>(form, "EditLs2U")), EditColor);
    }

    // One step is a visible point and a note; none keeps the sweep's legend
    // and says why nothing is drawn.
    void SweepOfOneOrNoSteps() {
        TForm1 form;
        form.show();
        Find<QRadioButton>(form, "RadioButton5")->setChecked(true);
        QLineEdit* error = Find<QLineEdit>(form, "EditErr");
        Find<QLineEdit>(form, "EditSteps")->setText("1");
        form.SetValues(&form);
        QVERIFY2(error->isVisible() && error->text().contains("single point"), qPrintable(error->text()));
        Find<QLineEdit>(form, "EditSteps")->setText("0");
        form.SetValues(&form);
        QVERIFY(error->isVisible());
        QVERIFY2(error->text().startsWith("steps = \"0\""), qPrintable(error->text()));
        QVERIFY(!Find<QWidget>(form, "Image3")->isHidden());
        QVERIFY(Find<QWidget>(form, "Image2")->isHidden());
    }

    // The title names the file and marks changes; closing or opening with
    // unsaved changes asks, and cancelling keeps everything.
    void UnsavedChangesAreMarkedAndAskedAbout() {
        QTemporaryDir folder;
        const QString path = folder.filePath("a.ini");
        WriteFile(path, "[Elements]\nVin=300\n");
        TForm1 form({path});
        form.show();
        QCOMPARE(form.windowTitle(), QString("a.ini - SRC / LLC calculator"));
        // Runs that compute the output voltage again (from other start
        // values, so perhaps in other last digits) change no entry.
        Find<QRadioButton>(form, "RadioButton3")->click();
        Find<QRadioButton>(form, "RadioButton4")->click();
        QVERIFY(!form.IsModified());
        Find<QLineEdit>(form, "EditVin")->setText("310");
        QCOMPARE(form.windowTitle(), QString("*a.ini - SRC / LLC calculator"));
        int asked = 0;
        int answer = QMessageBox::Cancel;
        form.AskUnsaved = [&] {
            ++asked;
            return answer;
        };
        QVERIFY(!form.close());
        form.ChooseOpenFile = [] { return QString("never.ini"); };
        form.OpenFile(&form);
        QCOMPARE(asked, 2);
        QCOMPARE(Text(form, "EditVin"), QString("310"));
        answer = QMessageBox::Save;
        QVERIFY(form.close());
        QVERIFY(ReadFile(path).contains("Vin=310"));
        QCOMPARE(form.windowTitle(), QString("a.ini - SRC / LLC calculator"));
        QCOMPARE(form.RecentFiles().first(), path);

        // "save as" without a suffix adds ".ini"; the dialogs then start there.
        form.ChooseSaveFile = [&] { return folder.filePath("b"); };
        form.SaveFileAs(&form);
        QVERIFY(QFile::exists(folder.filePath("b.ini")));
        QCOMPARE(form.DialogFolder(), QDir(folder.path()).absolutePath());
        QCOMPARE(form.RecentFiles().first(), folder.filePath("b.ini"));
        for (const char* name : {"MenuOpen", "MenuSave", "MenuSaveAs", "MenuQuit"})
            QVERIFY(!Find<QAction>(form, name)->shortcut().isEmpty());
        QCOMPARE(Find<QAction>(form, "MenuSaveAs")->shortcut(), QKeySequence("Ctrl+Shift+S"));
    }

    // A refused file changes no entry and says why; ignored lines are listed.
    void RefusedAndPartlyIgnoredFiles() {
        QTemporaryDir folder;
        TForm1 form;
        QStringList shown;
        form.ShowError = [&](const QString& message) { shown << message; };
        const QStringList before = Entries(form);
        const QString binary = folder.filePath("binary.ini");
        WriteFile(binary, QByteArray("\x89PNG\r\n\x1a\n\0\0", 10));
        form.ChooseOpenFile = [&] { return binary; };
        form.OpenFile(&form);
        QCOMPARE(Entries(form), before);
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown.first().startsWith("Cannot open "));
        QVERIFY(form.SettingsFileName.empty());

        const QString partly = folder.filePath("partly.ini");
        WriteFile(partly, "[Elements]\nVin=200\nWhat=1\n");
        form.ChooseOpenFile = [&] { return partly; };
        form.OpenFile(&form);
        QCOMPARE(Text(form, "EditVin"), QString("200"));
        QCOMPARE(shown.size(), 2);
        QVERIFY2(shown.last().contains("line 3"), qPrintable(shown.last()));
    }

    void SaveAsOntoAnExistingFileCanBeCancelled() {
        QTemporaryDir folder;
        const QString existing = folder.filePath("keep.ini");
        WriteFile(existing, "mine\n");
        TForm1 form;
        form.SettingsFileName = "before.ini";
        QString asked;
        form.ChooseSaveFile = [&] { return existing; };
        form.ConfirmOverwrite = [&](const QString& file) {
            asked = file;
            return false;  // Cancel
        };
        form.SaveFileAs(&form);
        QCOMPARE(asked, existing);
        QCOMPARE(ReadFile(existing), QByteArray("mine\n"));
        QCOMPARE(form.SettingsFileName, std::string("before.ini"));
    }

    // A "save as" that cannot write keeps the file that was open: the title
    // and Ctrl+S still name it, and Ctrl+S saves it.
    void AFailedSaveAsKeepsTheOpenFile() {
        QTemporaryDir folder;
        const QString open = folder.filePath("vg.ini");
        WriteFile(open, "[Elements]\nVin=300\n");
        WriteFile(folder.filePath("plain-file"), "x");
        TForm1 form({open});
        QString shown;
        form.ShowError = [&](const QString& message) { shown = message; };
        Find<QLineEdit>(form, "EditVin")->setText("310");
        form.ChooseSaveFile = [&] { return folder.filePath("plain-file/new.ini"); };
        form.SaveFileAs(&form);
        QVERIFY2(shown.startsWith("Cannot save "), qPrintable(shown));
        QCOMPARE(form.SettingsFileName, open.toStdString());
        QCOMPARE(form.windowTitle(), QString("*vg.ini - SRC / LLC calculator"));
        form.SaveFile(&form);
        QVERIFY(ReadFile(open).contains("Vin=310"));
        QCOMPARE(form.windowTitle(), QString("vg.ini - SRC / LLC calculator"));
    }

    void SettingsFileNamedAtStart() {
        QTemporaryDir folder;
        const QString path = folder.filePath("start.ini");
        WriteFile(path, "; my notes\n[Elements]\nVin=300\n");
        TForm1 form({path});
        QCOMPARE(Text(form, "EditVin"), QString("300"));
        QCOMPARE(form.Calc.Engine.Vin, 300.0);
        Find<QLineEdit>(form, "EditVin")->setText("320");
        form.ChooseSaveFile = [] { return QString(); };  // must not be asked
        form.SaveFile(&form);
        const QByteArray text = ReadFile(path);
        QVERIFY(text.startsWith("; my notes\n[Elements]\nVin=320\n"));
        // A name that is not a file is ignored.
        TForm1 plain({folder.filePath("nothing.ini")});
        QCOMPARE(Text(plain, "EditVin"), QString("380"));
        QVERIFY(plain.SettingsFileName.empty());
    }

    void ExportWritesTheTableNamedAfterTheOperatingPoint() {
        QTemporaryDir folder;
        QDir(folder.path()).mkpath("out/analysis_data");
        const QString settings = folder.filePath("design.ini");
        WriteFile(settings, "[Elements]\n");
        for (const char* name : {"out/analysis_old.table", "out/analysis_x.txt", "out/analysis.table", "out/Analysis_1.table"})
            WriteFile(folder.filePath(name), "old");
        const QString workingFolder = QDir::currentPath();
        TForm1 form({settings});
        Find<QLineEdit>(form, "EditExportPath")->setText("out");
        Find<QCheckBox>(form, "CheckBoxAutoDel")->setChecked(true);
        Find<QSpinBox>(form, "SpinEditExportResolution")->setValue(10);
        Find<QLineEdit>(form, "EditVoutU")->setText("17.23");
        form.DoExport();
        QVERIFY(!Find<QPushButton>(form, "ButtonExport")->isEnabled());
        QCOMPARE(Find<QPushButton>(form, "ButtonExport")->text(), QString("Exporting..."));
        const QString exported = folder.filePath("out/analysis_380#V_10#A_17.23#V_164kHz.table");
        QVERIFY(QFile::exists(exported));
        TMemoryStream stream;
        std::string error;
        QVERIFY(form.Plot()->Graph().ExportTable(stream, 10, error));
        QCOMPARE(ReadFile(exported), QByteArray::fromStdString(stream.Bytes()));
        QVERIFY(!QFile::exists(folder.filePath("out/analysis_old.table")));
        QVERIFY(!QFile::exists(folder.filePath("out/analysis_x.txt")));
        QVERIFY(QFile::exists(folder.filePath("out/analysis.table")));
        QVERIFY(QFile::exists(folder.filePath("out/Analysis_1.table")));
        QVERIFY(QDir(folder.filePath("out/analysis_data")).exists());
        QCOMPARE(QDir::currentPath(), workingFolder);  // the export leaves it alone
        form.ExportFinish();
        QVERIFY(Find<QPushButton>(form, "ButtonExport")->isEnabled());
        QCOMPARE(Find<QPushButton>(form, "ButtonExport")->text(), QString("Export"));

        // A folder ending in "/" gets no other separator; halves of a kHz round to even.
        Find<QLineEdit>(form, "EditExportPath")->setText("out/");
        Find<QLabel>(form, "LabelF")->setText("162.5K");
        Find<QCheckBox>(form, "CheckBoxAutoDel")->setChecked(false);
        form.DoExport();
        QVERIFY(QFile::exists(folder.filePath("out/analysis_380#V_10#A_17.23#V_162kHz.table")));
    }

    // Not the program's folder, which an installed program cannot write;
    // the window says where the table went and how long it is.
    void ExportWithoutSettingsFileGoesToTheStartFolder() {
        QTemporaryDir folder;
        const QString before = QDir::currentPath();
        QDir::setCurrent(folder.path());
        TForm1 form;
        QDir::setCurrent(before);
        QVERIFY(QDir(folder.path()).mkpath("sub"));
        Find<QLineEdit>(form, "EditExportPath")->setText("sub");
        Find<QSpinBox>(form, "SpinEditExportResolution")->setValue(10);
        form.DoExport();
        const QStringList files = QDir(folder.filePath("sub")).entryList(QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY(files.first().startsWith("analysis_380#V_10#A_18.87#V_164kHz"));
        const QString full = QDir::toNativeSeparators(QDir(folder.filePath("sub")).absoluteFilePath(files.first()));
        QCOMPARE(Find<QLabel>(form, "LabelExported")->text(), "wrote " + full + " (11 rows)");
        QDir::setCurrent(before);  // the export made the folder the working one
    }

    // A folder that is not there is made; one that cannot be made is an
    // error that leaves the older exports where they were.
    void ExportIntoAFolderThatIsNotThere() {
        QTemporaryDir folder;
        const QString settings = folder.filePath("design.ini");
        WriteFile(settings, "[Elements]\n");
        WriteFile(folder.filePath("plain-file"), "x");
        WriteFile(folder.filePath("analysis_old.table"), "old");
        TForm1 form({settings});
        QString shown;
        form.ShowError = [&](const QString& message) { shown = message; };
        Find<QCheckBox>(form, "CheckBoxAutoDel")->setChecked(true);
        Find<QSpinBox>(form, "SpinEditExportResolution")->setValue(10);

        Find<QLineEdit>(form, "EditExportPath")->setText("plain-file/tables");
        form.DoExport();
        QVERIFY2(shown.startsWith("Cannot write ") && shown.contains("plain-file/tables/analysis_380#V_"),
                 qPrintable(shown));
        QCOMPARE(ReadFile(folder.filePath("analysis_old.table")), QByteArray("old"));
        form.ExportFinish();
        QVERIFY(Find<QPushButton>(form, "ButtonExport")->isEnabled());

        shown.clear();
        Find<QLineEdit>(form, "EditExportPath")->setText("new/tables");
        form.DoExport();
        QCOMPARE(shown, QString());
        QCOMPARE(QDir(folder.filePath("new/tables")).entryList(QDir::Files).size(), 1);
    }

    // "browse…" writes a folder inside the settings file's relative to it,
    // any other in full.
    void BrowsingForTheExportFolder() {
        QTemporaryDir folder;
        const QString settings = folder.filePath("design.ini");
        WriteFile(settings, "[Elements]\n");
        QVERIFY(QDir(folder.path()).mkpath("out/tables"));
        TForm1 form({settings});
        QString start;
        QString answer = folder.filePath("out/tables");
        form.ChooseExportFolder = [&](const QString& from) {
            start = from;
            return answer;
        };
        Find<QPushButton>(form, "ButtonBrowseExport")->click();
        QCOMPARE(start, QDir(folder.path()).absolutePath());
        QCOMPARE(Text(form, "EditExportPath"), QString("out/tables"));
        QTemporaryDir elsewhere;
        answer = elsewhere.path();
        Find<QPushButton>(form, "ButtonBrowseExport")->click();
        QCOMPARE(start, folder.filePath("out/tables"));
        QCOMPARE(Text(form, "EditExportPath"), QDir::cleanPath(elsewhere.path()));
        answer.clear();  // cancelled
        Find<QPushButton>(form, "ButtonBrowseExport")->click();
        QCOMPARE(Text(form, "EditExportPath"), QDir::cleanPath(elsewhere.path()));
    }

    void AboutShowsTheVersion() {
        QVERIFY(TForm1::AboutText().startsWith("srccalc " SRCCALC_VERSION "\n"));
        TForm1 form;
        QVERIFY(form.findChild<QAction*>("MenuAbout") != nullptr);
    }

    // The log page shows the run log's last hundred lines, and only runs made
    // with the log switched on write to it.
    void LogPageShowsTheRunsLastLines() {
        TForm1 form;
        const auto shown = [&form] {
            form.ShowLog();
            return Find<QPlainTextEdit>(form, "MemoLog")->toPlainText();
        };
        form.SetValues(&form);
        QCOMPARE(shown(), QString());
        Find<QCheckBox>(form, "CheckBox4")->setChecked(true);
        form.SetValues(&form);
        const QString logged = shown();
        const QStringList lines = logged.split('\n');
        QVERIFY(logged.contains("goto steady state") || lines.first() == "[...]");
        QVERIFY(lines.size() <= 101);
        if (lines.size() == 101) QCOMPARE(lines.first(), QString("[...]"));
        Find<QCheckBox>(form, "CheckBox4")->setChecked(false);
        form.SetValues(&form);
        QCOMPARE(shown(), logged);
        Find<QTabWidget>(form, "PageControl1")->setCurrentIndex(4);  // showing the page fills it
        QCOMPARE(Find<QPlainTextEdit>(form, "MemoLog")->toPlainText(), logged);
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
