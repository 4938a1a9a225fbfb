#include "Unit1.h"

#include <cmath>
#include <iterator>
#include <type_traits>
#include <variant>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>

#include "ExportName.h"
#include "FormParts.h"
#include "Picture.h"
#include "PlotWidget.h"
#include "RatingsPage.h"
#include "functions.h"

using E = TSRCValues;

// The artwork is compiled into this static library; its registration must
// be asked for, or the linker drops it.
static void InitArtwork() { Q_INIT_RESOURCE(resources); }

TColor TForm1::EntryColor(const QLineEdit* edit) {
    const QVariant color = edit->property("entryColor");
    return color.isValid() ? color.toInt() : EditColor;
}

TForm1::TForm1(const QStringList& arguments, QWidget* parent) : QMainWindow(parent), Arguments(arguments) {
    InitArtwork();
    setWindowTitle("SRC / LLC calculator");
    setWindowIcon(QIcon(":/art/srccalc.svg"));

    ChooseOpenFile = [this] { return QFileDialog::getOpenFileName(this, "open", QString(), "Parameter (*.ini)"); };
    ChooseSaveFile = [this] {
        return QFileDialog::getSaveFileName(this, "save as...", QString(), "Parameter (*.ini)", nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    ConfirmOverwrite = [this](const QString&) {
        return QMessageBox::question(this, windowTitle(), "File exists. Overwrite?",
                                     QMessageBox::Yes | QMessageBox::Abort) == QMessageBox::Yes;
    };
    ShowError = [this](const QString& message) { QMessageBox::warning(this, windowTitle(), message); };

    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    Timer1->setSingleShot(false);
    connect(Timer1, &QTimer::timeout, this, [this] { SetValues(Timer1); });
    TimerExport = new QTimer(this);
    TimerExport->setInterval(1000);
    connect(TimerExport, &QTimer::timeout, this, &TForm1::ExportFinish);

    BuildMenu();
    PairSplitter1 = new QSplitter(Qt::Vertical, this);
    PairSplitter1->setObjectName("PairSplitter1");
    PairSplitter1->setChildrenCollapsible(false);
    setCentralWidget(PairSplitter1);

    auto* side1 = new TPlotSide(PairSplitter1);
    side1->setObjectName("PairSplitterSide1");
    PairSplitterSide1 = side1;
    EditErr = new QLineEdit("EditErr", side1);
    EditErr->setObjectName("EditErr");
    EditErr->setReadOnly(true);
    QFont errorFont("Lucida Console");
    errorFont.setStyleHint(QFont::Monospace);
    errorFont.setFixedPitch(true);
    errorFont.setPixelSize(18);
    EditErr->setFont(errorFont);
    QPalette errorPalette = EditErr->palette();
    errorPalette.setColor(QPalette::Text, ToQColor(0x0000FF));
    EditErr->setPalette(errorPalette);
    EditErr->hide();
    side1->ErrorLine = EditErr;

    PageControl1 = new QTabWidget(PairSplitter1);
    PageControl1->setObjectName("PageControl1");
    TabSheet1 = new TResizingPage;
    TabSheet1->setObjectName("TabSheet1");
    auto* tab2 = new QWidget;
    tab2->setObjectName("TabSheet2");
    auto* tab3 = new TResizingPage;
    tab3->setObjectName("TabSheet3");
    auto* tab6 = new TResizingPage;
    tab6->setObjectName("TabSheet6");
    TabSheet5 = new TResizingPage;
    TabSheet5->setObjectName("TabSheet5");
    PageControl1->addTab(TabSheet1, "Elements");
    PageControl1->addTab(tab2, "Clocking");
    PageControl1->addTab(tab3, "Show");
    PageControl1->addTab(tab6, "Export");
    PageControl1->addTab(TabSheet5, "Log");
    RatingsPage = new TRatingsPage;
    PageControl1->addTab(RatingsPage, "Ratings");
    BuildElementsPage(TabSheet1);
    BuildClockingPage(tab2);
    BuildShowPage(tab3);
    BuildExportPage(tab6);
    BuildLogPage(TabSheet5);
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        if (PageControl1->widget(index) == TabSheet5) ShowLog();
    });

    // Client area 1257 × 734 with the divider 408 px from the top.
    resize(1257, 734 + menuBar()->sizeHint().height());
    PairSplitter1->setSizes({408, 734 - 408 - PairSplitter1->handleWidth()});

    FormCreate();
}

// The engine's states draw into this window's plot: EngineHooks lets them go
// before the plot does.
TForm1::~TForm1() = default;

void TForm1::FormCreate() {
    PlotWidget = new TPlotWidget(PairSplitterSide1);
    PlotWidget->setObjectName("Plot");
    static_cast<TPlotSide*>(PairSplitterSide1)->Plot = PlotWidget;
    SweepLines = SetUpPlot(PlotWidget->Graph());
    EngineHooks = std::make_unique<TEngineHooks>(PlotWidget->Graph(), [this](const std::string& message) {
        QMessageBox::information(this, windowTitle(), FromUtf8(message));
    });
    EditErr->raise();
    BindSettingsKeys();

    RefHeight = Circuit->height();
    RefWidth = Circuit->width();
    for (const auto& [control, bottom] : std::initializer_list<std::pair<QWidget*, bool>>{
             {Label1, false}, {Label16, false}, {EditCres, false}, {EditCq1, true}, {EditCq2, true},
             {EditLs1, true}, {EditLs2, true}, {EditLh, false}, {EditR2, true}, {LabelVout, true},
             {Label22, false}, {LabelAlert, true}})
        RelPos.push_back({control->y(), control->x(), bottom, control});
    PageControl1->setCurrentWidget(TabSheet1);

    // Relative paths are taken from the program's folder.
    QDir::setCurrent(QCoreApplication::applicationDirPath());
    if (!Arguments.isEmpty() && QFileInfo(Arguments.first()).isFile()) {
        SettingsFileName = ToUtf8(QFileInfo(Arguments.first()).absoluteFilePath());
        OpenFile(nullptr);
    }
    SetValues(this);
}

void TForm1::closeEvent(QCloseEvent* event) {
    E::FreeStates();
    QMainWindow::closeEvent(event);
}

// Each entry's edit carries the entry's name.
QLineEdit* TForm1::Edit(TEntry entry) const { return findChild<QLineEdit*>(EntryName(entry)); }

// A failed entry turns light red; a converted one white if it was red, any
// other colour (silver of a derived entry) stays.
void TForm1::MarkEntry(QLineEdit* edit, bool converted) {
    if (!converted)
        SetEntryColor(edit, ErrorColor);
    else if (EntryColor(edit) == ErrorColor)
        SetEntryColor(edit, EditColor);
}

void TForm1::ParamChange() {
    Timer1->stop();
    Timer1->start();
}

void TForm1::CheckBoxChange(QObject* sender) {
    const auto setRole = [this](QLineEdit* edit, bool derived) {
        edit->setReadOnly(derived);
        SetEntryColor(edit, derived ? DerivedColor : EditColor);
    };
    setRole(EditLs2, CheckBox1->isChecked());
    setRole(EditCres, CheckBox2->isChecked());
    for (QWidget* w : std::initializer_list<QWidget*>{Label16, Label21, TrackBar1}) w->setVisible(CheckBox2->isChecked());
    setRole(EditCq2, CheckBox3->isChecked());
    const bool currentGiven = RadioButton1->isChecked();
    setRole(EditIout, !currentGiven);
    setRole(EditIoutU, !currentGiven);
    setRole(EditVout, currentGiven);
    setRole(EditVoutU, currentGiven);
    SetValues(sender);
}

void TForm1::TransformChange() {
    const bool primary = CheckBoxTransform->isChecked();
    for (QLineEdit* twin : {EditLs2U, EditR2U, EditVoutU, EditIoutU}) twin->setVisible(!primary);
    Circuit->setVisible(primary);
    CircuitU->setVisible(!primary);
    LabelIout->setText(primary ? "I'out = " : "Iout = ");
    LabelVout->setText(primary ? "V'out = " : "Vout = ");
    LabelIout->adjustSize();
    LabelVout->adjustSize();
    LayoutAnchored();
}

void TForm1::BindSettingsKeys() {
    // Texts in entries, yes/no in check and radio buttons, numbers in the
    // slider and the spin box.
    const TKeyWidget widgets[] = {
        {"Elements.Vin", EditVin},
        {"Elements.Cq1", EditCq1},
        {"Elements.Cq2", EditCq2},
        {"Elements.Cres", EditCres},
        {"Elements.Ls1", EditLs1},
        {"Elements.u", EditU},
        {"Elements.Lh", EditLh},
        {"Elements.Ls2", EditLs2},
        {"Elements.R2", EditR2},
        {"Elements.Iout", EditIout},
        {"Elements.Vout", EditVout},
        {"Elements.Cq1Cq2", CheckBox3},
        {"Elements.CresAuto", CheckBox2},
        {"Elements.Ls1Ls2", CheckBox1},
        {"Elements.ShowTransformed", CheckBoxTransform},
        {"Elements.CalcI", RadioButton1, RadioButton2},
        {"Elements.Resonance", TrackBar1},
        {"Clocking.Ton", EditTon},
        {"Clocking.Toff", EditToff},
        {"Show.Steps", EditSteps},
        {"Export.Path", EditExportPath},
        {"Export.Name", EditExportName},
        {"Export.Resolution", SpinEditExportResolution},
        {"Export.AutoDel", CheckBoxAutoDel},
    };
    KeyWidgets.assign(std::begin(widgets), std::end(widgets));
}

TSettings TForm1::CurrentSettings() const {
    TSettings s;
    for (const TKeyWidget& w : KeyWidgets) {
        const TSettingsKey* key = FindSettingsKey(w.Key);
        std::visit(
            [&](auto field) {
                using T = std::remove_cvref_t<decltype(s.*field)>;
                if constexpr (std::is_same_v<T, std::string>)
                    s.*field = ToUtf8(static_cast<QLineEdit*>(w.Widget)->text());
                else if constexpr (std::is_same_v<T, bool>)
                    s.*field = static_cast<QAbstractButton*>(w.Widget)->isChecked();
                else if (const auto* slider = qobject_cast<QAbstractSlider*>(w.Widget))
                    s.*field = slider->value();
                else
                    s.*field = static_cast<QSpinBox*>(w.Widget)->value();
            },
            key->Field);
    }
    return s;
}

// In the order of the file's keys, so that an option's change runs its pass
// on the texts already loaded.
void TForm1::ShowSettings(const TSettings& s) {
    for (const TKeyWidget& w : KeyWidgets) {
        const TSettingsKey* key = FindSettingsKey(w.Key);
        std::visit(
            [&](auto field) {
                using T = std::remove_cvref_t<decltype(s.*field)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    static_cast<QLineEdit*>(w.Widget)->setText(FromUtf8(s.*field));
                } else if constexpr (std::is_same_v<T, bool>) {
                    static_cast<QAbstractButton*>(w.Widget)->setChecked(s.*field);
                    // A checked radio button is unchecked by checking its partner.
                    if (w.Partner != nullptr) w.Partner->setChecked(!(s.*field));
                } else if (auto* slider = qobject_cast<QAbstractSlider*>(w.Widget)) {
                    slider->setValue(s.*field);
                } else {
                    static_cast<QSpinBox*>(w.Widget)->setValue(s.*field);
                }
            },
            key->Field);
    }
}

void TForm1::SetValues(QObject* sender) {
    ++PassCount;
    Timer1->stop();
    const TSecondaryTexts secondary{ToUtf8(EditLs2U->text()), ToUtf8(EditR2U->text()), ToUtf8(EditVoutU->text()),
                                    ToUtf8(EditIoutU->text())};
    const TPassResult pass = DeriveParameters(CurrentSettings(), secondary);
    for (const auto& [entry, converted] : pass.Converted) MarkEntry(Edit(entry), converted);
    InputError = pass.InputError();
    for (const auto& [entry, text] : pass.Written) Edit(entry)->setText(FromUtf8(text));
    LabelF->setText(FromUtf8(pass.FrequencyText));

    UValue = pass.U;
    IoutValue = pass.IoutValue;
    SweepSteps = pass.SweepSteps;
    Timer1->stop();  // the texts written above restarted it

    TakeOverParameters(pass);
    if (!pass.Problems.empty()) {
        // A division the pass refused: the entries are marked, nothing is
        // simulated on values that make no sense.
        QString message;
        for (const std::string& problem : pass.Problems) message += (message.isEmpty() ? "" : "; ") + FromUtf8(problem);
        EditErr->setText(message);
        EditErr->show();
        ShowSteadyExtras(false, ToUtf8(message));
    } else {
        ShowChange(sender);
    }
    LabelAlert->setVisible(E::ValuesReset && !InputError);
}

void TForm1::ShowChange(QObject* sender) {
    Image2->show();
    Image3->hide();
    TViewRequest request;
    request.View = RadioButton3->isChecked()   ? TView::Transient
                   : RadioButton4->isChecked() ? TView::Steady
                                               : TView::Sweep;
    request.CalcI = RadioButton1->isChecked();
    request.IoutValue = IoutValue;
    request.SweepSteps = SweepSteps;
    const TViewResult result = RunView(request, SweepLines);
    ShowSteadyExtras(request.View == TView::Steady && result.Ran, E::LastError);
    if (!result.Ran) return;  // a sweep without steps: nothing new to show
    if (result.VoltageFound) {
        EditVout->setText(FromUtf8(TGraph2D::FormatSI(result.Vout, 4)));
        EditVoutU->setText(FromUtf8(TGraph2D::FormatSI(result.Vout / UValue, 4)));
    }
    if (result.CurrentFound) {
        EditIout->setText(FromUtf8(TGraph2D::FormatSI(result.Iout, 4)));
        EditIoutU->setText(FromUtf8(TGraph2D::FormatSI(result.Iout * UValue, 4)));
    }
    if (result.Sweep) {
        Image2->hide();
        Image3->show();
    }
    Timer1->stop();

    TGraph2D& plot = PlotWidget->Graph();
    if (CheckBoxAutoView->isChecked() && !IsUndefined(E::Ton) && !IsUndefined(E::Toff))
        AutoZoom(plot, result.XMax, sender);
    else
        plot.Redraw(sender);

    if (E::LastError.empty()) {
        EditErr->hide();
    } else {
        EditErr->setText(FromUtf8(E::LastError));
        EditErr->show();
    }
}

void TForm1::OpenFile(QObject* sender) {
    if (sender != nullptr) {
        const QString chosen = ChooseOpenFile();
        if (chosen.isEmpty()) return;
        SettingsFileName = ToUtf8(chosen);
    }
    TSettings s = TSettings::FileDefaults();
    std::string error;
    if (!LoadSettings(SettingsFileName, s, error)) {
        ShowError("Cannot open " + FromUtf8(SettingsFileName) + ": " + FromUtf8(error));
        return;
    }
    // The secondary-side entries first: the loaded values count in either
    // display. (A text's change only restarts the pass timer.)
    const TSecondaryTexts secondary = SecondaryTexts(s);
    EditLs2U->setText(FromUtf8(secondary.Ls2U));
    EditR2U->setText(FromUtf8(secondary.R2U));
    EditVoutU->setText(FromUtf8(secondary.VoutU));
    EditIoutU->setText(FromUtf8(secondary.IoutU));
    ShowSettings(s);
}

void TForm1::SaveFile(QObject* sender) {
    if (SettingsFileName.empty()) {
        SaveFileAs(sender);
        return;
    }
    std::string error;
    if (!SaveSettings(SettingsFileName, CurrentSettings(), error))
        ShowError("Cannot save " + FromUtf8(SettingsFileName) + ": " + FromUtf8(error));
}

void TForm1::SaveFileAs(QObject* sender) {
    const QString chosen = ChooseSaveFile();
    if (chosen.isEmpty()) return;
    if (QFileInfo::exists(chosen) && !ConfirmOverwrite(chosen)) return;
    SettingsFileName = ToUtf8(chosen);
    SaveFile(sender);
}

void TForm1::DoExport() {
    ButtonExport->setEnabled(false);
    ButtonExport->setText("Exporting...");
    TimerExport->start();

    const std::string folder = ExportFolder(ToUtf8(EditExportPath->text()));
    const std::string base = ExportBase(SettingsFileName, ToUtf8(QCoreApplication::applicationDirPath()));
    const std::string name = ToUtf8(EditExportName->text());
    if (CheckBoxAutoDel->isChecked()) DeleteOlderExports(base, folder, name);

    TMemoryStream stream;
    std::string error;
    if (!PlotWidget->Graph().ExportTable(stream, SpinEditExportResolution->value(), error)) {
        ShowError(FromUtf8(error));
        return;
    }
    QDir::setCurrent(FromUtf8(base));
    const std::string path = ExportPath(base, ExportFileName(folder, name, ToUtf8(EditVin->text()),
                                                             ToUtf8(EditIoutU->text()), ToUtf8(EditVoutU->text()),
                                                             ToUtf8(LabelF->text())));
    if (!stream.SaveToFile(path, error)) ShowError("Cannot write " + FromUtf8(path) + ": " + FromUtf8(error));
}

void TForm1::ExportFinish() {
    ButtonExport->setEnabled(true);
    ButtonExport->setText("Export");
    TimerExport->stop();
}

void TForm1::ShowLog() { MemoLog->setPlainText(FromUtf8(LogTail(E::RunLog, 100))); }
