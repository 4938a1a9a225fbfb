// The window's menu, and the "Show" page's widgets.
#include <QButtonGroup>
#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include "window/FormParts.h"
#include "window/Picture.h"
#include "window/StartUpControls.h"
#include "window/Unit1.h"

void TForm1::BuildMenu() {
    QMenu* file = menuBar()->addMenu("file");
    file->setObjectName("MenuFile");
    QAction* open = file->addAction("open");
    open->setObjectName("MenuOpen");
    open->setShortcut(QKeySequence::Open);
    connect(open, &QAction::triggered, this, [this] { OpenFile(this); });
    QAction* save = file->addAction("save...");
    save->setObjectName("MenuSave");
    save->setShortcut(QKeySequence("Ctrl+S"));
    connect(save, &QAction::triggered, this, [this] { SaveFile(this); });
    QAction* saveAs = file->addAction("save as...");
    saveAs->setObjectName("MenuSaveAs");
    saveAs->setShortcut(QKeySequence("Ctrl+Shift+S"));
    connect(saveAs, &QAction::triggered, this, [this] { SaveFileAs(this); });
    QAction* savePlot = file->addAction(QString::fromUtf8("save plot as \u2026"));
    savePlot->setObjectName("MenuSavePlot");
    connect(savePlot, &QAction::triggered, this, [this] { SavePlotAs(); });
    QAction* copyPlot = file->addAction("copy plot");
    copyPlot->setObjectName("MenuCopyPlot");
    copyPlot->setShortcut(QKeySequence("Ctrl+Shift+C"));
    connect(copyPlot, &QAction::triggered, this, [this] { CopyPlot(); });
    MenuSpice = file->addAction(QString::fromUtf8("export SPICE netlist \u2026"));
    MenuSpice->setObjectName("MenuExportSpice");
    connect(MenuSpice, &QAction::triggered, this, [this] { ExportSpice(); });
    RecentMenu = file->addMenu("recent files");
    RecentMenu->setObjectName("MenuRecent");
    FillRecentMenu();
    file->addSeparator();
    QAction* about = file->addAction("about");
    about->setObjectName("MenuAbout");
    connect(about, &QAction::triggered, this, [this] { QMessageBox::about(this, AppTitle, AboutText()); });
    QAction* quit = file->addAction("quit");
    quit->setObjectName("MenuQuit");
    quit->setShortcut(QKeySequence("Ctrl+Q"));
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu* edit = menuBar()->addMenu("edit");
    edit->setObjectName("MenuEdit");
    MenuUndo = edit->addAction("undo");
    MenuUndo->setObjectName("MenuUndo");
    MenuUndo->setShortcut(QKeySequence::Undo);
    MenuUndo->setEnabled(false);
    connect(MenuUndo, &QAction::triggered, this, &TForm1::Undo);
    MenuRedo = edit->addAction("redo");
    MenuRedo->setObjectName("MenuRedo");
    MenuRedo->setShortcut(QKeySequence("Ctrl+Shift+Z"));
    MenuRedo->setEnabled(false);
    connect(MenuRedo, &QAction::triggered, this, &TForm1::Redo);
}

QString TForm1::AboutText() {
    return "srccalc " SRCCALC_VERSION "\nA calculator for half-bridge series-resonant and LLC converters.";
}

void TForm1::BuildShowPage(QWidget* page) {
    RadioButton3 = new QRadioButton("Transient startup", page);
    RadioButton3->setObjectName("RadioButton3");
    RadioButton3->move(16, 12);
    StartUp = new TStartUpControls([this] { ParamChange(); }, [this](QObject* sender) { SetValues(sender); },
                                   [this](bool last) { ShowLastPeriod(last); }, page, 38);
    RadioButton4 = new QRadioButton("Steady state period", page);
    RadioButton4->setObjectName("RadioButton4");
    RadioButton4->move(16, 68);
    RadioButton4->setChecked(true);
    RadioButton5 = new QRadioButton("Switching losses       from I = 0 .. Iout in", page);
    RadioButton5->setObjectName("RadioButton5");
    RadioButton5->move(16, 96);
    RadioButton5->setToolTip("The switching stresses over the load current: the largest switch voltage and current "
                             "at turn-on, the largest current at turn-off and the output voltage, each at the "
                             "steady state of its load");
    for (QRadioButton* b : {RadioButton3, RadioButton4, RadioButton5}) b->adjustSize();
    EditSteps = new QLineEdit("20", page);
    EditSteps->setObjectName("EditSteps");
    EditSteps->setAlignment(Qt::AlignCenter);
    EditSteps->setGeometry(RadioButton5->x() + RadioButton5->width() + 4, 94, 50, EditHeight - 4);
    SetEntryColor(EditSteps, EditColor);
    auto* steps = new QLabel(" steps", page);
    steps->setObjectName("LabelSteps");
    steps->adjustSize();
    steps->move(EditSteps->x() + EditSteps->width(), 98);
    BuildGainControls(page, 124);
    // The rows below the start-up's move down under its results while the
    // start-up view is chosen (PlaceShowRows): each view's results sit
    // under its own row.
    for (QWidget* w : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->y() >= RadioButton4->y() - 4 && w->y() < 150) ShiftedRows.push_back({w, w->y()});
    CheckBoxAutoView = new QCheckBox("auto zoom", page);
    CheckBoxAutoView->setObjectName("CheckBoxAutoView");
    CheckBoxAutoView->setChecked(true);
    CheckBoxAutoView->adjustSize();
    CheckBoxAutoView->move(16, 184);
    // A reference: the curves as they stand, faded, under the runs to come.
    ButtonHold = new QPushButton("hold", page);
    ButtonHold->setObjectName("ButtonHold");
    ButtonHold->setToolTip("Keep the present curves, faded, under the next runs to compare designs");
    ButtonHold->setGeometry(CheckBoxAutoView->x() + CheckBoxAutoView->width() + 24, 180, 90, EditHeight);
    connect(ButtonHold, &QPushButton::clicked, this, [this] { HoldCurves(); });
    ButtonClearHold = new QPushButton("clear hold", page);
    ButtonClearHold->setObjectName("ButtonClearHold");
    ButtonClearHold->setGeometry(ButtonHold->x() + ButtonHold->width() + 6, 180, 90, EditHeight);
    ButtonClearHold->setEnabled(false);
    connect(ButtonClearHold, &QPushButton::clicked, this, [this] { ClearHold(); });
    EditHoldName = new QLineEdit(page);
    EditHoldName->setObjectName("EditHoldName");
    EditHoldName->setPlaceholderText("name (else the time)");
    EditHoldName->setToolTip("The name the held curves carry in the legend and the readout");
    EditHoldName->setGeometry(ButtonClearHold->x() + ButtonClearHold->width() + 6, 181, 150, EditHeight - 2);
    connect(EditHoldName, &QLineEdit::returnPressed, this, [this] { HoldCurves(); });
    LabelHeld = new QLabel(page);
    LabelHeld->setObjectName("LabelHeld");
    LabelHeld->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelHeld->move(EditHoldName->x() + EditHoldName->width() + 10, 186);
    Image2 = new TPicture(":/art/legend_waveforms.svg", page);
    Image2->setObjectName("Image2");
    Image3 = new TPicture(":/art/legend_sweep.svg", page);
    Image3->setObjectName("Image3");
    Image3->hide();
    StartUp->OtherLegend = Image2;
    static_cast<TResizingPage*>(page)->OnResize = [this, page] {
        for (QWidget* legend : std::initializer_list<QWidget*>{Image2, Image3, ImageGain, StartUp->ImageEnvelope})
            legend->move(page->width() - legend->width() - 8, 8);
        StartUp->FitStartUpLine();
    };

    connect(EditSteps, &QLineEdit::textChanged, this, &TForm1::ParamChange);
    // One choice of view: Qt makes radio buttons exclusive only among one
    // widget's children, and the start-up's is on a widget of its own.
    auto* views = new QButtonGroup(page);
    // A click moves the choice from one button to another; the view runs
    // once, for the button that became checked.
    for (QRadioButton* b : {RadioButton3, StartUp->RadioButtonStartUp, RadioButton4, RadioButton5, RadioButtonGain}) {
        views->addButton(b);
        connect(b, &QRadioButton::toggled, this, [this, b](bool checked) {
            if (checked) ShowChange(b);
        });
    }
    connect(CheckBoxAutoView, &QCheckBox::toggled, this, [this] { SetValues(CheckBoxAutoView); });
}

void TForm1::PlaceShowRows(bool startUp) {
    for (const auto& [widget, y] : ShiftedRows) widget->move(widget->x(), y + (startUp ? TStartUpControls::Row : 0));
    StartUp->ShowResultsRow(startUp);
}
