#include "Unit1.h"

#include <cmath>
#include <filesystem>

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
#include "Picture.h"
#include "PlotWidget.h"
#include "functions.h"

namespace {

using E = TSRCValues;

constexpr int EditHeight = 28;



void SetEntryColor(QLineEdit* edit, TColor color) {
    edit->setProperty("entryColor", color);
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, ToQColor(color));
    edit->setPalette(palette);
}

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string ToUtf8(const QString& text) { return text.toUtf8().toStdString(); }

// The upper side of the splitter: the plot fills it, the error line lies
// over its bottom edge.
class TPlotSide : public QWidget {
public:
    using QWidget::QWidget;
    QWidget* Plot = nullptr;
    QWidget* ErrorLine = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override {
        if (Plot != nullptr) Plot->setGeometry(rect());
        if (ErrorLine != nullptr) ErrorLine->setGeometry(0, height() - 26, width(), 26);
        QWidget::resizeEvent(event);
    }
};

// A page whose children are laid out by the window on every resize.
class TResizingPage : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> OnResize;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        if (OnResize) OnResize();
    }
};

}  // namespace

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

void TForm1::BuildMenu() {
    QMenu* file = menuBar()->addMenu("file");
    file->setObjectName("MenuFile");
    QAction* open = file->addAction("open");
    open->setObjectName("MenuOpen");
    connect(open, &QAction::triggered, this, [this] { OpenFile(this); });
    QAction* save = file->addAction("save...");
    save->setObjectName("MenuSave");
    connect(save, &QAction::triggered, this, [this] { SaveFile(this); });
    QAction* saveAs = file->addAction("save as...");
    saveAs->setObjectName("MenuSaveAs");
    connect(saveAs, &QAction::triggered, this, [this] { SaveFileAs(this); });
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
    EditCq2 = edit("EditCq2", "40p", "F", 112, 192);
    CheckBox3 = check("CheckBox3", "= Cq1", true);
    EditLs1 = edit("EditLs1", "5u", "H", 272, 64);
    EditLs2 = edit("EditLs2", "5u", "H", 480, 64);
    CheckBox1 = check("CheckBox1", "=L\u03C31", false);
    EditLh = edit("EditLh", "700u", "H", 400, 200);
    EditR2 = edit("EditR2", "2", "\u03A9", 600, 64);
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

    connect(TrackBar1, &QSlider::valueChanged, this, &TForm1::ParamChange);
    for (QCheckBox* box : {CheckBox1, CheckBox2, CheckBox3})
        connect(box, &QCheckBox::toggled, this, [this, box] { CheckBoxChange(box); });
    connect(RadioButton1, &QRadioButton::toggled, this, [this] { CheckBoxChange(RadioButton1); });
    connect(CheckBoxTransform, &QCheckBox::toggled, this, &TForm1::TransformChange);
    LayoutAnchored();
}

void TForm1::BuildClockingPage(QWidget* page) {
    int x = 16;
    const int y = 16;
    const auto label = [&](const char* name, const QString& caption) {
        auto* l = new QLabel(caption, page);
        l->setObjectName(name);
        l->adjustSize();
        l->move(x, y + (EditHeight - l->height()) / 2);
        x += l->width() + 4;
        return l;
    };
    const auto edit = [&](const char* name, const char* text) {
        auto* e = new QLineEdit(text, page);
        e->setObjectName(name);
        e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        e->setGeometry(x, y, 80, EditHeight);
        SetEntryColor(e, EditColor);
        connect(e, &QLineEdit::textChanged, this, &TForm1::ParamChange);
        x += 84;
        return e;
    };
    label("LabelTon", "Ton =");
    EditTon = edit("EditTon", "3u");
    label("LabelToff", "s    Toff=");
    EditToff = edit("EditToff", "50n");
    label("LabelBrace", "s   } \u2259 ");
    LabelF = label("LabelF", "0");
    LabelF->setMinimumWidth(110);
    x += 110 - LabelF->width();
    label("LabelHz", "Hz");
}

void TForm1::BuildShowPage(QWidget* page) {
    RadioButton3 = new QRadioButton("Transient startup", page);
    RadioButton3->setObjectName("RadioButton3");
    RadioButton3->move(16, 12);
    RadioButton4 = new QRadioButton("Steady state period", page);
    RadioButton4->setObjectName("RadioButton4");
    RadioButton4->move(16, 40);
    RadioButton4->setChecked(true);
    RadioButton5 = new QRadioButton("Switching losses       from I = 0 .. Iout in", page);
    RadioButton5->setObjectName("RadioButton5");
    RadioButton5->move(16, 68);
    for (QRadioButton* b : {RadioButton3, RadioButton4, RadioButton5}) b->adjustSize();
    EditSteps = new QLineEdit("20", page);
    EditSteps->setObjectName("EditSteps");
    EditSteps->setAlignment(Qt::AlignCenter);
    EditSteps->setGeometry(RadioButton5->x() + RadioButton5->width() + 4, 66, 50, EditHeight - 4);
    SetEntryColor(EditSteps, EditColor);
    auto* steps = new QLabel(" steps", page);
    steps->setObjectName("LabelSteps");
    steps->adjustSize();
    steps->move(EditSteps->x() + EditSteps->width(), 70);
    CheckBoxAutoView = new QCheckBox("auto zoom", page);
    CheckBoxAutoView->setObjectName("CheckBoxAutoView");
    CheckBoxAutoView->setChecked(true);
    CheckBoxAutoView->adjustSize();
    CheckBoxAutoView->move(16, 108);
    Image2 = new TPicture(":/art/legend_waveforms.svg", page);
    Image2->setObjectName("Image2");
    Image3 = new TPicture(":/art/legend_sweep.svg", page);
    Image3->setObjectName("Image3");
    Image3->hide();
    static_cast<TResizingPage*>(page)->OnResize = [this, page] {
        Image2->move(page->width() - Image2->width() - 8, 8);
        Image3->move(page->width() - Image3->width() - 8, 8);
    };

    connect(EditSteps, &QLineEdit::textChanged, this, &TForm1::ParamChange);
    // A click moves the choice from one button to another; the view runs
    // once, for the button that became checked.
    for (QRadioButton* b : {RadioButton3, RadioButton4, RadioButton5})
        connect(b, &QRadioButton::toggled, this, [this, b](bool checked) {
            if (checked) ShowChange(b);
        });
    connect(CheckBoxAutoView, &QCheckBox::toggled, this, [this] { SetValues(CheckBoxAutoView); });
}

void TForm1::BuildExportPage(QWidget* page) {
    auto* label9 = new QLabel("Export file path (Relative to settings path):", page);
    label9->setObjectName("Label9");
    label9->adjustSize();
    label9->move(5, 8);
    EditExportPath = new QLineEdit(page);
    EditExportPath->setObjectName("EditExportPath");
    auto* label23 = new QLabel("Export name:", page);
    label23->setObjectName("Label23");
    label23->adjustSize();
    EditExportName = new QLineEdit("analysis", page);
    EditExportName->setObjectName("EditExportName");
    auto* label24 = new QLabel("_Vin_Iout_Vout_Freq", page);
    label24->setObjectName("Label24");
    label24->adjustSize();
    auto* label17 = new QLabel("Resulution: ", page);
    label17->setObjectName("Label17");
    label17->adjustSize();
    label17->move(5, 72);
    SpinEditExportResolution = new QSpinBox(page);
    SpinEditExportResolution->setObjectName("SpinEditExportResolution");
    SpinEditExportResolution->setRange(10, 10000);
    SpinEditExportResolution->setValue(4000);
    SpinEditExportResolution->setGeometry(label17->x() + label17->width() + 4, 68, 90, EditHeight);
    CheckBoxAutoDel = new QCheckBox(
        "Automatically delete all other files beginning with the export name in this folder", page);
    CheckBoxAutoDel->setObjectName("CheckBoxAutoDel");
    CheckBoxAutoDel->adjustSize();
    CheckBoxAutoDel->move(5, 104);
    ButtonExport = new QPushButton("Export", page);
    ButtonExport->setObjectName("ButtonExport");
    ButtonExport->setGeometry(5, 136, 120, 30);
    connect(ButtonExport, &QPushButton::clicked, this, &TForm1::DoExport);

    // The path stretches with the page; the name is anchored to the right.
    static_cast<TResizingPage*>(page)->OnResize = [this, page, label23, label24] {
        const int w = page->width();
        label24->move(w - label24->width() - 10, 34);
        EditExportName->setGeometry(label24->x() - 160, 30, 160, EditHeight);
        label23->move(EditExportName->x(), 8);
        EditExportPath->setGeometry(5, 30, std::max(60, EditExportName->x() - 30 - 5), EditHeight);
    };
}

void TForm1::BuildLogPage(QWidget* page) {
    CheckBox4 = new QCheckBox("Log Enabled", page);
    CheckBox4->setObjectName("CheckBox4");
    CheckBox4->adjustSize();
    CheckBox4->move(5, 5);
    MemoLog = new QPlainTextEdit(page);
    MemoLog->setObjectName("MemoLog");
    MemoLog->setReadOnly(true);
    MemoLog->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    MemoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    static_cast<TResizingPage*>(page)->OnResize = [this, page] {
        const int top = CheckBox4->y() + CheckBox4->height() + 5;
        MemoLog->setGeometry(0, top, page->width(), page->height() - top);
    };
    connect(CheckBox4, &QCheckBox::toggled, this, [](bool on) { E::LogEnabled = on; });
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
    rightOf(CheckBoxTransform, EditU, 5);
    for (const auto& [edit, unit] : Units) rightOf(unit, edit, 2);
    rightOf(CheckBox2, UnitLabel(EditCres), 4);
    rightOf(CheckBox3, UnitLabel(EditCq2), 4);
    CheckBox1->move(EditLs2->x(), EditLs2->y() - CheckBox1->height());
    for (const auto& [twin, primary] : {std::pair{EditLs2U, EditLs2}, std::pair{EditR2U, EditR2},
                                        std::pair{EditVoutU, EditVout}, std::pair{EditIoutU, EditIout}})
        twin->setGeometry(primary->geometry());
}

void TForm1::FormCreate() {
    PlotWidget = new TPlotWidget(PairSplitterSide1);
    PlotWidget->setObjectName("Plot");
    static_cast<TPlotSide*>(PairSplitterSide1)->Plot = PlotWidget;
    SweepLines = SetUpPlot(PlotWidget->Graph());
    EngineHooks = std::make_unique<TEngineHooks>(PlotWidget->Graph(), [this](const std::string& message) {
        QMessageBox::information(this, windowTitle(), FromUtf8(message));
    });
    EditErr->raise();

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

void TForm1::FrameResize() {
    if (RefHeight == 0 || RefWidth == 0) return;  // before the window's creation is done
    const int h = TabSheet1->height(), w = TabSheet1->width();
    Circuit->setGeometry(0, 0, w, h);
    CircuitU->setGeometry(0, 0, w, h);
    for (const TRelPos& p : RelPos) {
        const int ch = p.Control->height();
        const int top = p.BottomAnchored ? static_cast<int>(std::trunc(h * static_cast<double>(p.Top + ch) / RefHeight)) - ch
                                         : static_cast<int>(std::trunc(h * static_cast<double>(p.Top) / RefHeight));
        const int left = static_cast<int>(std::trunc(w * static_cast<double>(p.Left) / RefWidth));
        p.Control->move(left, top);
    }
    LayoutAnchored();
}

void TForm1::closeEvent(QCloseEvent* event) {
    E::FreeStates();
    QMainWindow::closeEvent(event);
}

QLineEdit* TForm1::Edit(TEntry entry) const {
    switch (entry) {
    case TEntry::Vin: return EditVin;
    case TEntry::Cq1: return EditCq1;
    case TEntry::Cq2: return EditCq2;
    case TEntry::Cres: return EditCres;
    case TEntry::Ls1: return EditLs1;
    case TEntry::Ls2: return EditLs2;
    case TEntry::Lh: return EditLh;
    case TEntry::R2: return EditR2;
    case TEntry::Vout: return EditVout;
    case TEntry::Iout: return EditIout;
    case TEntry::U: return EditU;
    case TEntry::Ls2U: return EditLs2U;
    case TEntry::R2U: return EditR2U;
    case TEntry::VoutU: return EditVoutU;
    case TEntry::IoutU: return EditIoutU;
    case TEntry::Ton: return EditTon;
    case TEntry::Toff: return EditToff;
    case TEntry::Steps: return EditSteps;
    }
    return nullptr;
}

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

TSettings TForm1::CurrentSettings() const {
    TSettings s;
    s.Vin = ToUtf8(EditVin->text());
    s.Cq1 = ToUtf8(EditCq1->text());
    s.Cq2 = ToUtf8(EditCq2->text());
    s.Cres = ToUtf8(EditCres->text());
    s.Ls1 = ToUtf8(EditLs1->text());
    s.U = ToUtf8(EditU->text());
    s.Lh = ToUtf8(EditLh->text());
    s.Ls2 = ToUtf8(EditLs2->text());
    s.R2 = ToUtf8(EditR2->text());
    s.Iout = ToUtf8(EditIout->text());
    s.Vout = ToUtf8(EditVout->text());
    s.Cq1Cq2 = CheckBox3->isChecked();
    s.CresAuto = CheckBox2->isChecked();
    s.Ls1Ls2 = CheckBox1->isChecked();
    s.ShowTransformed = CheckBoxTransform->isChecked();
    s.CalcI = RadioButton1->isChecked();
    s.Resonance = TrackBar1->value();
    s.Ton = ToUtf8(EditTon->text());
    s.Toff = ToUtf8(EditToff->text());
    s.Steps = ToUtf8(EditSteps->text());
    s.ExportPath = ToUtf8(EditExportPath->text());
    s.ExportName = ToUtf8(EditExportName->text());
    s.ExportResolution = SpinEditExportResolution->value();
    s.AutoDel = CheckBoxAutoDel->isChecked();
    return s;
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
    // In the order of the file's keys; the secondary-side entries right after
    // the texts of "Elements", so the loaded values count in either display.
    EditVin->setText(FromUtf8(s.Vin));
    EditCq1->setText(FromUtf8(s.Cq1));
    EditCq2->setText(FromUtf8(s.Cq2));
    EditCres->setText(FromUtf8(s.Cres));
    EditLs1->setText(FromUtf8(s.Ls1));
    EditU->setText(FromUtf8(s.U));
    EditLh->setText(FromUtf8(s.Lh));
    EditLs2->setText(FromUtf8(s.Ls2));
    EditR2->setText(FromUtf8(s.R2));
    EditIout->setText(FromUtf8(s.Iout));
    EditVout->setText(FromUtf8(s.Vout));
    const TSecondaryTexts secondary = SecondaryTexts(s);
    EditLs2U->setText(FromUtf8(secondary.Ls2U));
    EditR2U->setText(FromUtf8(secondary.R2U));
    EditVoutU->setText(FromUtf8(secondary.VoutU));
    EditIoutU->setText(FromUtf8(secondary.IoutU));
    CheckBox3->setChecked(s.Cq1Cq2);
    CheckBox2->setChecked(s.CresAuto);
    CheckBox1->setChecked(s.Ls1Ls2);
    CheckBoxTransform->setChecked(s.ShowTransformed);
    RadioButton1->setChecked(s.CalcI);
    RadioButton2->setChecked(!s.CalcI);
    TrackBar1->setValue(s.Resonance);
    EditTon->setText(FromUtf8(s.Ton));
    EditToff->setText(FromUtf8(s.Toff));
    EditSteps->setText(FromUtf8(s.Steps));
    EditExportPath->setText(FromUtf8(s.ExportPath));
    EditExportName->setText(FromUtf8(s.ExportName));
    SpinEditExportResolution->setValue(s.ExportResolution);
    CheckBoxAutoDel->setChecked(s.AutoDel);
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

    namespace fs = std::filesystem;
    const std::string folder = ExportFolder(ToUtf8(EditExportPath->text()));
    const fs::path base = SettingsFileName.empty()
                              ? fs::path(ToUtf8(QCoreApplication::applicationDirPath()))
                              : fs::path(SettingsFileName).parent_path();
    const std::string name = ToUtf8(EditExportName->text());

    if (CheckBoxAutoDel->isChecked()) {
        // Older exports of this name: files in the export folder whose names
        // begin with name + "_", exactly; folders and other files stay. A file
        // that cannot be deleted does not stop the export.
        std::error_code ec;
        const fs::path exportFolder = base / (folder.empty() ? std::string(".") : folder);
        const std::string prefix = name + "_";
        for (fs::directory_iterator it(exportFolder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeError;
            if (it->is_directory(typeError)) continue;
            const std::string entry = it->path().filename().string();
            if (entry.compare(0, prefix.size(), prefix) == 0) fs::remove(it->path(), typeError);
        }
    }

    TMemoryStream stream;
    std::string error;
    if (!PlotWidget->Graph().ExportTable(stream, SpinEditExportResolution->value(), error)) {
        ShowError(FromUtf8(error));
        return;
    }
    QDir::setCurrent(FromUtf8(base.string()));
    const std::string file = ExportFileName(folder, name, ToUtf8(EditVin->text()), ToUtf8(EditIoutU->text()),
                                            ToUtf8(EditVoutU->text()), ToUtf8(LabelF->text()));
    const fs::path path = fs::path(file).is_absolute() ? fs::path(file) : base / file;
    if (!stream.SaveToFile(path.string(), error))
        ShowError("Cannot write " + FromUtf8(path.string()) + ": " + FromUtf8(error));
}

void TForm1::ExportFinish() {
    ButtonExport->setEnabled(true);
    ButtonExport->setText("Export");
    TimerExport->stop();
}

void TForm1::ShowLog() {
    MemoLog->clear();
    const auto& log = E::RunLog;
    const long n = static_cast<long>(log.size());
    long first = n - 100;
    QStringList lines;
    if (first > 0) lines << "[...]";
    if (first < 0) first = 0;
    for (long i = first; i < n; ++i) lines << FromUtf8(log[static_cast<std::size_t>(i)]);
    MemoLog->setPlainText(lines.join('\n'));
}
