// The window's widgets: the menu, the five pages and the schematic's
// entries, placed in pixels as the artwork needs them.
#include <algorithm>
#include <cmath>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QKeySequence>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>

#include "window/FormParts.h"
#include "window/Picture.h"
#include "window/Unit1.h"
#include "engine/api.h"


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

namespace {

// The schematic's places of the plain design values. The losses are not
// drawn: R1 follows the Cres row, so that it never runs into "auto"; Vf sits
// under the rectifier.
const TForm1::TPlacement Placements[] = {
    {"R1", 250, 150, 48, "CheckBox2", 6, "EditLh"},
    {"Vf", 600, 196, 64, nullptr, 0, "EditR2U"},
};

// A unit as the schematic writes it.
QString UnitText(const char* unit) {
    return std::string_view(unit) == "Ohm" ? QString("\u03A9") : QString::fromUtf8(unit);
}

}  // namespace

const TForm1::TPlacement& TForm1::PlacementOf(const TParameter& value) {
    for (const TPlacement& p : Placements)
        if (std::string_view(p.Name) == value.Name) return p;
    // A design value without a place on the schematic is a mistake of the
    // table's, which the window's tests catch; until then it sits at the top left.
    static const TPlacement nowhere{"", 0, 0, 80, nullptr, 0, "EditVin"};
    return nowhere;
}

void TForm1::BuildElementsPage(QWidget* page) {
    static_cast<TResizingPage*>(page)->OnResize = [this] { FrameResize(); };
    Circuit = new TPicture(":/art/circuit.svg", page);
    Circuit->setObjectName("Circuit");
    CircuitU = new TPicture(":/art/circuit_transformer.svg", page);
    CircuitU->setObjectName("CircuitU");
    CircuitU->hide();

    const auto label = [page](const char* name, const QString& caption, int left, int top) {
        auto* l = new QLabel(caption, page);
        l->setObjectName(name);
        l->adjustSize();
        l->move(left, top);
        return l;
    };
    const auto edit = [this, page](const char* name, const char* text, const QString& unit, int left, int top,
                                   int width = 80) {
        auto* e = new QLineEdit(QString::fromUtf8(text), page);
        e->setObjectName(name);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setGeometry(left, top, width, EditHeight);
        EntryWidths.push_back({e, width});
        SetEntryColor(e, EditColor);
        connect(e, &QLineEdit::textChanged, this, &TForm1::ParamChange);
        if (!unit.isEmpty()) {
            auto* u = new QLabel(unit, page);
            u->setObjectName(QString(name) + "Unit");
            u->adjustSize();
            Units.push_back({e, u});
        }
        return e;
    };
    const auto check = [this, page](const char* name, const QString& caption, bool checked) {
        auto* c = new QCheckBox(caption, page);
        c->setObjectName(name);
        c->setChecked(checked);
        c->adjustSize();
        return c;
    };

    Label1 = label("Label1", "Vin = ", 104, 16);
    EditVin = edit("EditVin", "380", "V", 0, 0);
    Label16 = label("Label16", "LC-Freq:   [under resonance]", 272, 11);
    TrackBar1 = new QSlider(Qt::Horizontal, page);
    TrackBar1->setObjectName("TrackBar1");
    TrackBar1->setRange(0, 100);
    TrackBar1->setValue(50);
    TrackBar1->resize(150, 24);
    Label21 = label("Label21", "[over resonance]", 0, 0);
    for (QWidget* w : std::initializer_list<QWidget*>{Label16, TrackBar1, Label21}) w->hide();
    EditCres = edit("EditCres", "100n", "F", 129, 144);
    CheckBox2 = check("CheckBox2", "auto", false);
    EditCq1 = edit("EditCq1", "40p", "F", 112, 56);
    EditCq2 = edit("EditCq2", "40p", "F", 112, 194);  // its top just below the C_Q2 label
    CheckBox3 = check("CheckBox3", "= Cq1", true);
    EditLs1 = edit("EditLs1", "5u", "H", 272, 64);
    EditLs2 = edit("EditLs2", "5u", "H", 480, 64);
    CheckBox1 = check("CheckBox1", "=L\u03C31", false);
    EditLh = edit("EditLh", "700u", "H", 400, 200);
    EditR2 = edit("EditR2", "2", "\u03A9", 600, 64);
    const TSettings initial = TSettings::WindowInitial();
    for (const TParameter* value : PlainDesignValues()) {
        const TPlacement& place = PlacementOf(*value);
        const std::string name = value->Name;
        QLabel* caption = label(("Label" + name).c_str(), QString::fromUtf8(value->Name) + " = ", place.Left, place.Top);
        QLineEdit* entry = edit(("Edit" + name).c_str(), initial.Plain.at(name).c_str(), UnitText(value->Unit), 0, 0,
                                place.Width);
        caption->setToolTip(QString::fromUtf8(value->Meaning));
        entry->setToolTip(caption->toolTip());
        PlainEntries.push_back({value, caption, entry});
    }
    LabelVout = label("LabelVout", "V'out = ", 797, 80);
    EditVout = edit("EditVout", "180", "V", 0, 0);
    EditIout = edit("EditIout", "1", "A", 0, 0);
    LabelIout = label("LabelIout", "I'out = ", 0, 0);
    RadioButton2 = new QRadioButton(page);
    RadioButton2->setObjectName("RadioButton2");
    RadioButton2->adjustSize();
    RadioButton1 = new QRadioButton(page);
    RadioButton1->setObjectName("RadioButton1");
    RadioButton1->adjustSize();
    RadioButton1->setChecked(true);
    Label22 = label("Label22", "\u00FC = ", 432, 163);
    EditU = edit("EditU", "10", "", 0, 0, 60);
    EditU->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    CheckBoxTransform = check("CheckBoxTransform", "show transformed", true);
    LabelAlert = label("LabelAlert", "Ein eingegebener Wert liegt nicht im erlaubten Bereich!", 224, 240);
    QFont bold = LabelAlert->font();
    bold.setBold(true);
    LabelAlert->setFont(bold);
    QPalette alertPalette = LabelAlert->palette();
    alertPalette.setColor(QPalette::WindowText, ToQColor(0x0000FF));
    LabelAlert->setPalette(alertPalette);
    LabelAlert->adjustSize();
    LabelAlert->hide();

    // The secondary-side twins, each covering its primary-referred entry.
    EditLs2U = edit("EditLs2U", "EditLs2U", "", 0, 0);
    EditR2U = edit("EditR2U", "EditR2U", "", 0, 0);
    EditVoutU = edit("EditVoutU", "EditVoutU", "", 0, 0);
    EditIoutU = edit("EditIoutU", "EditIoutU", "", 0, 0);
    for (QLineEdit* twin : {EditLs2U, EditR2U, EditVoutU, EditIoutU}) twin->hide();

    // Derived entries at start: Cq2 follows Cq1, the voltage is computed.
    for (QLineEdit* derived : {EditCq2, EditVout, EditVoutU}) {
        derived->setReadOnly(true);
        SetEntryColor(derived, DerivedColor);
    }

    // Tab walks the schematic from the source to the load, each entry
    // followed by its option (hidden twins are skipped by Qt).
    std::vector<QWidget*> order = {
        EditVin, EditCq1, EditCq2, CheckBox3, EditCres, CheckBox2, TrackBar1, EditLs1, EditLh,
        EditLs2, EditLs2U, CheckBox1, EditR2, EditR2U, EditU, CheckBoxTransform, RadioButton1,
        EditIout, EditIoutU, RadioButton2, EditVout, EditVoutU};
    for (const TPlainEntry& plain : PlainEntries) {
        const auto from = std::find_if(order.begin(), order.end(), [&](const QWidget* w) {
            return w->objectName() == PlacementOf(*plain.Value).TabAfter;
        });
        order.insert(from == order.end() ? from : from + 1, plain.Edit);
    }
    for (auto it = order.begin(); it + 1 != order.end(); ++it) QWidget::setTabOrder(*it, *(it + 1));

    connect(TrackBar1, &QSlider::valueChanged, this, &TForm1::ParamChange);
    for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3})
        connect(box, &QCheckBox::toggled, this, [this, box] { CheckBoxChange(box); });
    connect(RadioButton1, &QRadioButton::toggled, this, [this] { CheckBoxChange(RadioButton1); });
    connect(CheckBoxTransform, &QCheckBox::toggled, this, &TForm1::TransformChange);
    LayoutAnchored();
}

void TForm1::BuildShowPage(QWidget* page) {
    RadioButton3 = new QRadioButton("Transient startup", page);
    RadioButton3->setObjectName("RadioButton3");
    RadioButton3->move(16, 12);
    BuildStartUpControls(page, 38);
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
    static_cast<TResizingPage*>(page)->OnResize = [this, page] {
        for (QWidget* legend : std::initializer_list<QWidget*>{Image2, Image3, ImageGain, ImageEnvelope})
            legend->move(page->width() - legend->width() - 8, 8);
        FitStartUpLine();
    };

    connect(EditSteps, &QLineEdit::textChanged, this, &TForm1::ParamChange);
    // A click moves the choice from one button to another; the view runs
    // once, for the button that became checked.
    for (QRadioButton* b : {RadioButton3, RadioButtonStartUp, RadioButton4, RadioButton5, RadioButtonGain})
        connect(b, &QRadioButton::toggled, this, [this, b](bool checked) {
            if (checked) ShowChange(b);
        });
    connect(CheckBoxAutoView, &QCheckBox::toggled, this, [this] { SetValues(CheckBoxAutoView); });
}

void TForm1::PlaceShowRows(bool startUp) {
    constexpr int Row = 28;
    for (const auto& [widget, y] : ShiftedRows) widget->move(widget->x(), y + (startUp ? Row : 0));
    CheckBoxLastPeriod->move(40, RadioButtonStartUp->y() + Row);
    LabelStartUp->move(CheckBoxLastPeriod->x() + CheckBoxLastPeriod->width() + 16,
                       CheckBoxLastPeriod->y() + (CheckBoxLastPeriod->height() - LabelStartUp->height()) / 2);
    FitStartUpLine();
}

QLabel* TForm1::UnitLabel(QLineEdit* edit) const {
    for (const auto& [e, label] : Units)
        if (e == edit) return label;
    return nullptr;
}

// The controls that are not registered follow the ones that are.
void TForm1::LayoutAnchored() {
    const auto rightOf = [](QWidget* w, const QWidget* anchor, int spacing = 0) {
        w->move(anchor->x() + anchor->width() + spacing, anchor->y() + (anchor->height() - w->height()) / 2);
    };
    rightOf(EditVin, Label1);
    rightOf(TrackBar1, Label16, 4);
    rightOf(Label21, TrackBar1, 4);
    rightOf(EditVout, LabelVout);
    EditIout->move(EditVout->x(), EditVout->y() - EditIout->height());
    LabelIout->move(EditIout->x() - LabelIout->width(), EditIout->y() + (EditIout->height() - LabelIout->height()) / 2);
    RadioButton2->move(LabelVout->x() - RadioButton2->width(),
                       LabelVout->y() + (LabelVout->height() - RadioButton2->height()) / 2);
    RadioButton1->move(RadioButton2->x(), RadioButton2->y() - RadioButton1->height());
    rightOf(EditU, Label22);
    for (const TPlainEntry& plain : PlainEntries) rightOf(plain.Edit, plain.Caption);
    rightOf(CheckBoxTransform, EditU, 5);
    for (const auto& [edit, unit] : Units) rightOf(unit, edit, 2);
    rightOf(CheckBox2, UnitLabel(EditCres), 4);
    // Captions that follow a control, placed now that it stands.
    for (const TPlainEntry& plain : PlainEntries) {
        const TPlacement& place = PlacementOf(*plain.Value);
        if (place.After == nullptr) continue;
        rightOf(plain.Caption, findChild<QWidget*>(place.After), place.Gap);
        rightOf(plain.Edit, plain.Caption);
        if (QLabel* unit = UnitLabel(plain.Edit)) rightOf(unit, plain.Edit, 2);
    }
    rightOf(CheckBox3, UnitLabel(EditCq2), 4);
    CheckBox1->move(EditLs2->x(), EditLs2->y() - CheckBox1->height());
    for (const auto& [twin, primary] : {std::pair{EditLs2U, EditLs2}, std::pair{EditR2U, EditR2},
                                        std::pair{EditVoutU, EditVout}, std::pair{EditIoutU, EditIout}})
        twin->setGeometry(primary->geometry());
}


void TForm1::FrameResize() {
    if (RefHeight == 0 || RefWidth == 0) return;  // before the window's creation is done
    const int h = TabSheet1->height(), w = TabSheet1->width();
    Circuit->setGeometry(0, 0, w, h);
    CircuitU->setGeometry(0, 0, w, h);
    // Below the artwork's own size (a small window, a large scale factor)
    // the entries shrink with it, so that they keep off the schematic's
    // labels; above it they keep their size.
    const double scale = std::min({1.0, static_cast<double>(h) / RefHeight, static_cast<double>(w) / RefWidth});
    for (const auto& [edit, width] : EntryWidths)
        edit->resize(std::max(40, static_cast<int>(width * scale)), std::max(20, static_cast<int>(EditHeight * scale)));
    for (const TRelPos& p : RelPos) {
        const int ch = p.Control->height();
        const int top = p.BottomAnchored ? static_cast<int>(std::trunc(h * static_cast<double>(p.Top + ch) / RefHeight)) - ch
                                         : static_cast<int>(std::trunc(h * static_cast<double>(p.Top) / RefHeight));
        const int left = static_cast<int>(std::trunc(w * static_cast<double>(p.Left) / RefWidth));
        p.Control->move(left, top);
    }
    LayoutAnchored();
}

