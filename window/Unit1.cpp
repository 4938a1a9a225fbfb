#include "window/Unit1.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <variant>

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSettings>
#include <QSignalBlocker>

#include <string_view>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>

#include "core/ExportName.h"
#include "window/FormParts.h"
#include "plot/qt/PlotWidget.h"
#include "core/Ratings.h"
#include "core/DesignRows.h"
#include "window/ClockingPage.h"
#include "window/ElementsPage.h"
#include "window/ExportPage.h"
#include "window/LogPage.h"
#include "window/RatingsPage.h"
#include "window/ShowPage.h"
#include "window/StartUpControls.h"
#include "window/TolerancePage.h"
#include "core/SIValue.h"
#include "engine/api.h"
#include "numeric/numberformat.h"


// The artwork is compiled into this static library; its registration must
// be asked for, or the linker drops it.
static void InitArtwork() { Q_INIT_RESOURCE(resources); }

void TForm1::ShowComputed(QLineEdit* edit, double value, int digits) {
    const QString shown = FromUtf8(TGraph2D::FormatSI(value, static_cast<std::uint8_t>(digits)));
    edit->setText(shown);
    edit->setCursorPosition(0);  // a narrow entry shows the figure's head
    edit->setProperty("shownText", shown);
    edit->setProperty("fullText", FromUtf8(FormatRoundTrip(value)));
}

QString TForm1::EntryText(const QLineEdit* edit) {
    const QVariant shown = edit->property("shownText");
    if (shown.isValid() && !edit->text().isEmpty() && shown.toString() == edit->text())
        return edit->property("fullText").toString();
    return edit->text();
}

TColor TForm1::EntryColor(const QLineEdit* edit) {
    const QVariant color = edit->property("entryColor");
    return color.isValid() ? color.toInt() : EditColor;
}

// The user's entries: the figure a run computes (in its last digits it
// depends on where the search started) is none of them.
static TSettings UsersEntries(TSettings entries) {
    (entries.CalcI ? entries.Vout : entries.Iout).clear();
    return entries;
}

// A path or text quoted in a message, made safe to show.
static QString Quoted(const std::string& text) { return FromUtf8(EscapedForMessage(text, 200)); }

TForm1::TForm1(const QStringList& arguments, QWidget* parent)
    : QMainWindow(parent), StartFolder(QDir::currentPath()), Arguments(arguments) {
    InitArtwork();
    setWindowTitle(AppTitle);
    setWindowIcon(QIcon(":/art/srccalc.svg"));
    LastFolder = QSettings().value("lastFolder").toString();

    ChooseOpenFile = [this] {
        return QFileDialog::getOpenFileName(this, "open", DialogFolder(), "Parameter (*.ini)");
    };
    ChooseSaveFile = [this] {
        return QFileDialog::getSaveFileName(this, "save as...", DialogFolder(), "Parameter (*.ini)", nullptr,
                                            QFileDialog::DontConfirmOverwrite);
    };
    ConfirmOverwrite = [this](const QString&) {
        return QMessageBox::question(this, AppTitle, "File exists. Overwrite?",
                                     QMessageBox::Yes | QMessageBox::Cancel) == QMessageBox::Yes;
    };
    // Not modal: a message at start-up must not hold up the window behind it.
    ShowError = [this](const QString& message) {
        auto* box = new QMessageBox(QMessageBox::Warning, AppTitle, message, QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    };
    ChooseExportFolder = [this](const QString& start) {
        return QFileDialog::getExistingDirectory(this, "export folder", start);
    };
    AskUnsaved = [this] {
        return QMessageBox::question(this, AppTitle, "The design has unsaved changes. Save them?",
                                     QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel);
    };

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
    // Selectable with the mouse, but never reached by Tab or by a focus that
    // moves on: that would select its text and scroll it to its end.
    EditErr->setFocusPolicy(Qt::ClickFocus);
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
    ElementsPage = new TElementsPage([this] { ParamChange(); }, [this](QObject* option) { CheckBoxChange(option); },
                                     [this] { TransformChange(); });
    ClockingPage = new TClockingPage([this] { ParamChange(); }, [this] { SolveTon(); });
    ShowPage = new TShowPage({.Changed = [this] { ParamChange(); },
                              .ViewChosen = [this](QObject* button) { ShowChange(button); },
                              .Rerun = [this](QObject* sender) { SetValues(sender); },
                              .LastPeriod = [this](bool last) { ShowLastPeriod(last); },
                              .Hold = [this] { HoldCurves(); },
                              .ClearHold = [this] { ClearHold(); },
                              .Cancel = [this] { CancelBackground(); },
                              .MapFigure = [this] { MapFigureChosen(); }});
    StartUp = ShowPage->StartUp;
    ExportPage = new TExportPage([this] { BrowseExportFolder(); }, [this] { DoExport(); });
    LogPage = new TLogPage;
    PageControl1->addTab(ElementsPage, "Elements");
    PageControl1->addTab(ClockingPage, "Clocking");
    // A page too short for its rows scrolls rather than cut the lowest off.
    auto* showScroll = new QScrollArea;
    showScroll->setObjectName("ScrollShow");
    showScroll->setFrameShape(QFrame::NoFrame);
    showScroll->setFocusPolicy(Qt::NoFocus);
    showScroll->setWidgetResizable(true);
    showScroll->setWidget(ShowPage);
    // The tab's own paper shows through, as on the other pages.
    showScroll->viewport()->setAutoFillBackground(false);
    ShowPage->setAutoFillBackground(false);
    PageControl1->addTab(showScroll, "Show");
    PageControl1->addTab(ExportPage, "Export");
    PageControl1->addTab(LogPage, "Log");
    RatingsPage = new TRatingsPage;
    PageControl1->addTab(RatingsPage, "Ratings");
    TolerancePage = new TTolerancePage;
    TolerancePage->setObjectName("TabSheetTolerances");
    PageControl1->addTab(TolerancePage, "Tolerances");
    // The design of the last good pass with the load and start values of the
    // steady view.
    TolerancePage->Design = [this](TToleranceRequest& request, std::string& error) {
        if (InputError) {
            error = "the entries on the Elements page have errors";
            return false;
        }
        request.Design = Calc.Design;
        if (const std::string problem = DesignProblem(Calc.Design); !problem.empty()) {
            error = problem;
            return false;
        }
        request.Load = ElementsPage->RadioButton1->isChecked() ? TLoad::OutputCurrent(IoutValue)
                                                               : TLoad::OutputVoltage(VoutValue);
        request.Start = EntryStart();
        return true;
    };
    EditTon = ClockingPage->EditTon;
    EditToff = ClockingPage->EditToff;
    LabelF = ClockingPage->LabelF;
    LabelHz = ClockingPage->LabelHz;
    ButtonSolve = ClockingPage->ButtonSolve;
    LabelSolve = ClockingPage->LabelSolve;
    SetUpBackground();
    EditExportPath = ExportPage->EditExportPath;
    EditExportName = ExportPage->EditExportName;
    SpinEditExportResolution = ExportPage->SpinEditExportResolution;
    CheckBoxAutoDel = ExportPage->CheckBoxAutoDel;
    ButtonExport = ExportPage->ButtonExport;
    LabelExported = ExportPage->LabelExported;
    CheckBoxPictureSize = ExportPage->CheckBoxPictureSize;
    SpinPictureWidth = ExportPage->SpinPictureWidth;
    SpinPictureHeight = ExportPage->SpinPictureHeight;
    CheckBox4 = LogPage->CheckBox4;
    MemoLog = LogPage->MemoLog;
    connect(CheckBox4, &QCheckBox::toggled, this, [this](bool on) { Calc.LogEnabled = on; });
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int index) {
        QWidget* page = PageControl1->widget(index);
        if (page == LogPage) ShowLog();
        // The ratings and the tolerance analysis need the room: either page
        // takes the plot's place while it is shown; the plot comes back with
        // the other pages, the divider where the user left it.
        const bool whole = page == RatingsPage || page == TolerancePage;
        if (whole == PairSplitterSide1->isHidden()) return;
        if (whole) {
            PlotSizes = PairSplitter1->sizes();
            PairSplitterSide1->hide();
        } else {
            PairSplitterSide1->show();
            if (!PlotSizes.isEmpty()) PairSplitter1->setSizes(PlotSizes);
        }
    });

    // Client area 1257 × 734 with the divider 408 px from the top, within
    // the screen's free area (a small screen, a large scale factor); below
    // 960 × 600 the schematic's entries would cover each other.
    const int menu = menuBar()->sizeHint().height();
    QSize size(1257, 734 + menu), smallest(960, 600);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // The frame takes some of the free area too.
        const QSize free = screen->availableGeometry().size() - QSize(16, 48);
        size = size.boundedTo(free);
        smallest = smallest.boundedTo(free);
    }
    setMinimumSize(smallest);
    resize(size);
    const int client = size.height() - menu;
    PairSplitter1->setSizes({client * 408 / 734, client - client * 408 / 734 - PairSplitter1->handleWidth()});

    FormCreate();
}

// A job on worker threads is stopped first.
TForm1::~TForm1() { CancelBackground(); }

void TForm1::FormCreate() {
    PlotWidget = new TPlotWidget(PairSplitterSide1);
    PlotWidget->setObjectName("Plot");
    static_cast<TPlotSide*>(PairSplitterSide1)->Plot = PlotWidget;
    SweepLines = SetUpPlot(PlotWidget->Graph());
    PlotWidget->CellReadout = [this](double x, double y) { return MapCellReading(x, y); };
    PlotWidget->CellClicked = [this](double x, double y) { return MapCellClicked(x, y); };
    EditErr->raise();
    BindSettingsKeys();
    for (QLineEdit* edit : findChildren<QLineEdit*>()) edit->installEventFilter(this);

    PageControl1->setCurrentWidget(ElementsPage);
    ApplyRoles();

    // The working folder stays the one the program was started in: a
    // relative path on the command line means what the user typed, and an
    // installed program's own folder is not writable.
    // A loaded file has had its one pass, as "open" gives it: a second one
    // would search the output voltage again from the first one's result.
    bool loaded = false;
    if (!Arguments.isEmpty()) {
        const QString path = QDir(StartFolder).absoluteFilePath(Arguments.first());
        loaded = LoadFile(ToUtf8(path));
        if (loaded) {
            SettingsFileName = ToUtf8(path);
            AddRecentFile(path);
        }
    }
    if (!loaded) SetValues(this);
    MarkSaved();
}

// Each pass whose entries differ from the last remembered is a step; the
// figures the runs compute are no entries of the user's.
void TForm1::Remember(TSettings entries) {
    entries = UsersEntries(std::move(entries));
    if (Restoring) return;
    if (!History.empty() && UpdateSettingsText("", History[HistoryAt]) == UpdateSettingsText("", entries)) return;
    if (!History.empty()) History.resize(HistoryAt + 1);
    History.push_back(std::move(entries));
    HistoryAt = History.size() - 1;
    MenuUndo->setEnabled(CanUndo());
    MenuRedo->setEnabled(CanRedo());
}

// Every text and option with their handlers quiet, the secondary-side twins
// from the values (they count in either display), then the roles and one
// pass: the entries give the same window whatever state it was in.
void TForm1::ShowEntries(const TSettings& entries) {
    {
        std::vector<std::unique_ptr<QSignalBlocker>> quiet;
        for (const TKeyWidget& w : KeyWidgets) {
            quiet.push_back(std::make_unique<QSignalBlocker>(w.Widget));
            if (w.Partner != nullptr) quiet.push_back(std::make_unique<QSignalBlocker>(w.Partner));
        }
        for (QLineEdit* twin :
             {ElementsPage->EditLs2U, ElementsPage->EditR2U, ElementsPage->EditVoutU, ElementsPage->EditIoutU})
            quiet.push_back(std::make_unique<QSignalBlocker>(twin));
        const TSecondaryTexts secondary = SecondaryTexts(entries);
        ElementsPage->EditLs2U->setText(FromUtf8(secondary.Ls2U));
        ElementsPage->EditR2U->setText(FromUtf8(secondary.R2U));
        ElementsPage->EditVoutU->setText(FromUtf8(secondary.VoutU));
        ElementsPage->EditIoutU->setText(FromUtf8(secondary.IoutU));
        ShowSettings(entries);
        // What was typed before is not these entries'.
        for (QLineEdit* figure :
             {ElementsPage->EditIout, ElementsPage->EditIoutU, ElementsPage->EditVout, ElementsPage->EditVoutU})
            figure->setProperty("typedText", QVariant());
    }
    ApplyRoles();
    TransformChange();
    SetValues(this);
}

void TForm1::Restore(const TSettings& entries) {
    Restoring = true;
    ShowEntries(entries);
    Restoring = false;
    MenuUndo->setEnabled(CanUndo());
    MenuRedo->setEnabled(CanRedo());
}

void TForm1::Undo() {
    if (!CanUndo()) return;
    --HistoryAt;
    Restore(History[HistoryAt]);
}

void TForm1::Redo() {
    if (!CanRedo()) return;
    ++HistoryAt;
    Restore(History[HistoryAt]);
}

// Ctrl+Z in an entry undoes the window's last step, not the entry's last
// keystroke: the entries' own undo would only half-undo a pass.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && qobject_cast<QLineEdit*>(watched) != nullptr) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
            QKeySequence(key->keyCombination()) == QKeySequence("Ctrl+Shift+Z"))
            return true;  // not taken by the entry: the window's action runs
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (!MaybeSave()) {
        event->ignore();
        return;
    }
    CancelBackground();
    SweepLines.Period.Clear();
    Calc.Engine.FreeStates();
    QMainWindow::closeEvent(event);
}

bool TForm1::IsModified() const { return UpdateSettingsText("", UsersEntries(CurrentSettings())) != SavedText; }

void TForm1::MarkSaved() {
    SavedText = UpdateSettingsText("", UsersEntries(CurrentSettings()));
    UpdateTitle();
}

void TForm1::UpdateTitle() {
    const bool modified = IsModified();
    QString title = AppTitle;
    if (!SettingsFileName.empty()) title = QFileInfo(FromUtf8(SettingsFileName)).fileName() + " - " + title;
    setWindowTitle(modified ? "*" + title : title);
}

bool TForm1::MaybeSave() {
    if (!IsModified()) return true;
    switch (AskUnsaved()) {
        case QMessageBox::Save:
            SaveFile(this);
            return !IsModified();  // saving failed or was cancelled
        case QMessageBox::Discard:
            return true;
        default:
            return false;
    }
}

QString TForm1::DialogFolder() const {
    if (!SettingsFileName.empty()) return QFileInfo(FromUtf8(SettingsFileName)).absolutePath();
    if (!LastFolder.isEmpty() && QFileInfo(LastFolder).isDir()) return LastFolder;
    return QDir::homePath();
}

QStringList TForm1::RecentFiles() const { return QSettings().value("recentFiles").toStringList(); }

void TForm1::AddRecentFile(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QStringList files = RecentFiles();
    files.removeAll(absolute);
    files.prepend(absolute);
    while (files.size() > 8) files.removeLast();
    QSettings settings;
    settings.setValue("recentFiles", files);
    LastFolder = QFileInfo(absolute).absolutePath();
    settings.setValue("lastFolder", LastFolder);
    FillRecentMenu();
}

void TForm1::FillRecentMenu() {
    if (RecentMenu == nullptr) return;
    RecentMenu->clear();
    const QStringList files = RecentFiles();
    for (const QString& file : files) {
        QAction* action = RecentMenu->addAction(QDir::toNativeSeparators(file));
        connect(action, &QAction::triggered, this, [this, file] {
            if (!MaybeSave()) return;
            if (LoadFile(ToUtf8(file))) {
                SettingsFileName = ToUtf8(file);
                AddRecentFile(file);
                MarkSaved();
            }
        });
    }
    RecentMenu->setEnabled(!files.isEmpty());
}

// Each entry's edit carries the entry's name.
QLineEdit* TForm1::Edit(TEntry entry) const { return findChild<QLineEdit*>(EntryName(entry)); }

// A failed entry turns light red; a converted one back to white, or silver
// when it is derived (read-only).
void TForm1::MarkEntry(QLineEdit* edit, bool converted) {
    if (!converted)
        SetEntryColor(edit, ErrorColor);
    else if (EntryColor(edit) == ErrorColor)
        SetEntryColor(edit, edit->isReadOnly() ? DerivedColor : EditColor);
}

void TForm1::ParamChange() {
    Timer1->stop();
    Timer1->start();
    UpdateTitle();
}

void TForm1::CheckBoxChange(QObject* sender) {
    ApplyRoles();
    SetValues(sender);
}

// A derived entry is read-only and silver; its colour is set here only, so
// a red that was corrected cannot turn it white.
void TForm1::ApplyRoles() {
    const auto setRole = [this](QLineEdit* edit, bool derived, bool figure = false) {
        // An entry that turns into a computed figure keeps what the user
        // typed, and gets it back when it turns into an entry again: the
        // figure a run computed is no entry of the user's.
        if (figure && derived && !edit->isReadOnly()) {
            edit->setProperty("typedText", EntryText(edit));
        } else if (figure && !derived && edit->isReadOnly()) {
            const QVariant typed = edit->property("typedText");
            if (typed.isValid()) {
                const QSignalBlocker quiet(edit);
                edit->setText(typed.toString());
                edit->setCursorPosition(0);
                edit->setProperty("shownText", QVariant());  // no figure's digits behind it
            }
            edit->setProperty("typedText", QVariant());
        }
        edit->setReadOnly(derived);
        edit->setFocusPolicy(derived ? Qt::ClickFocus : Qt::StrongFocus);  // Tab walks the entries only
        if (EntryColor(edit) != ErrorColor || derived) SetEntryColor(edit, derived ? DerivedColor : EditColor);
    };
    setRole(ElementsPage->EditLs2, ElementsPage->CheckBox1->isChecked());
    setRole(ElementsPage->EditLs2U, ElementsPage->CheckBox1->isChecked());
    setRole(ElementsPage->EditCres, ElementsPage->CheckBox2->isChecked());
    for (QWidget* w :
         std::initializer_list<QWidget*>{ElementsPage->Label16, ElementsPage->Label21, ElementsPage->TrackBar1})
        w->setVisible(ElementsPage->CheckBox2->isChecked());
    setRole(ElementsPage->EditCq2, ElementsPage->CheckBox3->isChecked());
    const bool currentGiven = ElementsPage->RadioButton1->isChecked();
    // A load resistor sets the current: I'out shows what it takes.
    bool resistor = false;
    for (const TElementsPage::TPlainEntry& plain : ElementsPage->PlainEntries)
        if (std::string_view(plain.Value->Name) == "Rload") {
            const TSIConversion r = ConvertSIValue(ToUtf8(plain.Edit->text()));
            resistor = r.Ok && r.Value > 0;
        }
    setRole(ElementsPage->EditIout, !currentGiven || resistor, true);
    setRole(ElementsPage->EditIoutU, !currentGiven || resistor, true);
    // (Loaded with their handlers quiet, the soft start's entries follow its box here.)
    StartUp->EditSoftTon->setEnabled(StartUp->CheckBoxSoftStart->isChecked());
    StartUp->EditSoftPeriods->setEnabled(StartUp->CheckBoxSoftStart->isChecked());
    setRole(ElementsPage->EditVout, currentGiven, true);
    setRole(ElementsPage->EditVoutU, currentGiven, true);
}

void TForm1::TransformChange() {
    ElementsPage->ShowTransformed(ElementsPage->CheckBoxTransform->isChecked());
    // The gain curves in the voltage of the side the entries show.
    if (ShownGainFamily && ShowPage->RadioButtonGain->isChecked()) ShowGainFamily(TGainFamily(*ShownGainFamily));
}

void TForm1::BindSettingsKeys() {
    // Texts in entries, yes/no in check and radio buttons, numbers in the
    // slider and the spin box.
    const TKeyWidget widgets[] = {
        {"Elements.Vin", ElementsPage->EditVin},
        {"Elements.Cq1", ElementsPage->EditCq1},
        {"Elements.Cq2", ElementsPage->EditCq2},
        {"Elements.Cres", ElementsPage->EditCres},
        {"Elements.Ls1", ElementsPage->EditLs1},
        {"Elements.u", ElementsPage->EditU},
        {"Elements.Lh", ElementsPage->EditLh},
        {"Elements.Ls2", ElementsPage->EditLs2},
        {"Elements.R2", ElementsPage->EditR2},
        {"Elements.Iout", ElementsPage->EditIout},
        {"Elements.Vout", ElementsPage->EditVout},
        {"Elements.Cq1Cq2", ElementsPage->CheckBox3},
        {"Elements.CresAuto", ElementsPage->CheckBox2},
        {"Elements.Ls1Ls2", ElementsPage->CheckBox1},
        {"Elements.ShowTransformed", ElementsPage->CheckBoxTransform},
        {"Elements.CalcI", ElementsPage->RadioButton1, ElementsPage->RadioButton2},
        {"Elements.Resonance", ElementsPage->TrackBar1},
        {"Clocking.Ton", EditTon},
        {"Clocking.Toff", EditToff},
        {"Show.Steps", ShowPage->EditSteps},
        {"Show.StartUpPeriods", StartUp->EditStartUpPeriods},
        {"Show.SoftStart", StartUp->CheckBoxSoftStart},
        {"Show.SoftStartTon", StartUp->EditSoftTon},
        {"Show.SoftStartPeriods", StartUp->EditSoftPeriods},
        {"Show.LoadStep", StartUp->EditLoadStep},
        {"Show.VinStep", StartUp->EditVinStep},
        {"Show.StartVout", StartUp->EditStartVout},
        {"Export.Path", EditExportPath},
        {"Export.Name", EditExportName},
        {"Export.Resolution", SpinEditExportResolution},
        {"Export.AutoDel", CheckBoxAutoDel},
        {"Gain.FMin", ShowPage->EditGainFMin},
        {"Gain.FMax", ShowPage->EditGainFMax},
        {"Gain.Points", ShowPage->EditGainPoints},
        {"Map.Vout", ShowPage->EditMapVout},
        {"Map.VinMin", ShowPage->EditMapVinMin},
        {"Map.VinMax", ShowPage->EditMapVinMax},
        {"Map.VinPoints", ShowPage->EditMapVinPoints},
        {"Map.IoutMin", ShowPage->EditMapIoutMin},
        {"Map.IoutMax", ShowPage->EditMapIoutMax},
        {"Map.IoutPoints", ShowPage->EditMapIoutPoints},
        {"Map.Secondary", ShowPage->CheckBoxMapSecondary},
        {"Map.Figure", ShowPage->ComboMapFigure},
        {"Loop.Gain", ShowPage->EditLoopGain},
        {"Loop.Crossover", ShowPage->EditLoopCrossover},
        {"Loop.Zero", ShowPage->EditLoopZero},
        {"Loop.Pole", ShowPage->EditLoopPole},
        {"Loop.Points", ShowPage->EditLoopPoints},
        {"Loop.Closed", StartUp->CheckBoxLoopClosed},
        {"Loop.Ramp", StartUp->EditLoopRamp},
    };
    KeyWidgets.assign(std::begin(widgets), std::end(widgets));
    // The plain design values' keys, where the file has them: after its own
    // keys of their section.
    const auto section = [](const char* key) { return std::string(key, std::strchr(key, '.')); };
    for (const TElementsPage::TPlainEntry& plain : ElementsPage->PlainEntries) {
        auto after = KeyWidgets.end();
        for (auto it = KeyWidgets.begin(); it != KeyWidgets.end(); ++it)
            if (section(it->Key) == section(plain.Value->Setting)) after = it + 1;
        KeyWidgets.insert(after, {plain.Value->Setting, plain.Edit});
        if (std::string_view(plain.Value->Name) == "Rload")
            connect(plain.Edit, &QLineEdit::textChanged, this, [this] { ApplyRoles(); });
    }
}

TSettings TForm1::CurrentSettings() const {
    TSettings s;
    for (const TKeyWidget& w : KeyWidgets) {
        const TSettingsKey* key = FindSettingsKey(w.Key);
        if (const auto* choice = qobject_cast<QComboBox*>(w.Widget))
            *TextField(s, *key) = ToUtf8(choice->currentData().toString());
        else if (std::string* text = TextField(s, *key))
            *text = ToUtf8(EntryText(static_cast<QLineEdit*>(w.Widget)));
        else if (bool* flag = FlagField(s, *key))
            *flag = static_cast<QAbstractButton*>(w.Widget)->isChecked();
        else if (const auto* slider = qobject_cast<QAbstractSlider*>(w.Widget))
            *NumberField(s, *key) = slider->value();
        else
            *NumberField(s, *key) = static_cast<QSpinBox*>(w.Widget)->value();
    }
    return s;
}

// A choice by its name; a name the list does not have (a file's mistake)
// is shown as it is, an item of its own, so that saving keeps it and the
// view can say what is wrong with it.
static void ShowChoice(QComboBox* choice, const QString& name) {
    for (int i = choice->count() - 1; i >= 0 && choice->itemData(i, Qt::UserRole + 1).toBool(); --i)
        choice->removeItem(i);
    int at = choice->findData(name);
    if (at < 0) {
        choice->addItem(name, name);
        at = choice->count() - 1;
        choice->setItemData(at, true, Qt::UserRole + 1);
    }
    choice->setCurrentIndex(at);
}

// In the order of the file's keys (the caller keeps the handlers quiet).
void TForm1::ShowSettings(const TSettings& s) {
    for (const TKeyWidget& w : KeyWidgets) {
        const TSettingsKey* key = FindSettingsKey(w.Key);
        if (auto* choice = qobject_cast<QComboBox*>(w.Widget)) {
            ShowChoice(choice, FromUtf8(*TextField(s, *key)));
        } else if (const std::string* text = TextField(s, *key)) {
            static_cast<QLineEdit*>(w.Widget)->setText(FromUtf8(*text));
        } else if (const bool* flag = FlagField(s, *key)) {
            static_cast<QAbstractButton*>(w.Widget)->setChecked(*flag);
            // A checked radio button is unchecked by checking its partner.
            if (w.Partner != nullptr) w.Partner->setChecked(!*flag);
        } else if (auto* slider = qobject_cast<QAbstractSlider*>(w.Widget)) {
            slider->setValue(*NumberField(s, *key));
        } else {
            static_cast<QSpinBox*>(w.Widget)->setValue(*NumberField(s, *key));
        }
    }
}

void TForm1::SetValues(QObject* sender) {
    ++PassCount;
    Timer1->stop();
    TSecondaryTexts secondary{ToUtf8(EntryText(ElementsPage->EditLs2U)), ToUtf8(EntryText(ElementsPage->EditR2U)),
                              ToUtf8(EntryText(ElementsPage->EditVoutU)), ToUtf8(EntryText(ElementsPage->EditIoutU))};
    TSettings entries = CurrentSettings();
    const TPassResult pass = DeriveParameters(entries, secondary);
    for (const auto& [entry, converted] : pass.Converted) MarkEntry(Edit(entry), converted);
    InputError = pass.InputError();
    for (const auto& [entry, text] : pass.Written) {
        QLineEdit* edit = Edit(entry);
        edit->setText(FromUtf8(text));
        if (!edit->hasFocus()) edit->setCursorPosition(0);
    }
    // No frequency without an on-time and a dead time (not "NaN").
    LabelF->setText(pass.HasFrequency ? FromUtf8(pass.FrequencyText) : QString());
    PlaceFrequencyUnit();

    UValue = pass.U;
    IoutValue = pass.IoutValue;
    VoutValue = pass.Vout;
    SweepSteps = pass.SweepSteps;
    Timer1->stop();  // the texts written above restarted it

    // Entries that do not convert, that the pass cannot compute with, or
    // whose values the engine would refuse (it would run on its defaults
    // instead): each is marked and named, nothing is simulated on values
    // that are not the design's, and the plot keeps the last good view
    // (the engine keeps the parameters it drew it with).
    const std::vector<TEntryProblem> problems = AllProblems(pass, entries, VoltageSearched(CurrentRequest()));
    // No figure derived from a refused on-time or dead time.
    for (const TEntryProblem& problem : problems)
        for (const TEntry entry : problem.Entries)
            if (entry == TEntry::Ton || entry == TEntry::Toff) LabelF->clear();
    PlaceFrequencyUnit();
    for (const TEntryProblem& problem : problems)
        if (problem.Quoted) MarkEntry(Edit(problem.Entries.front()), false);
    if (!problems.empty()) {
        QString message;
        for (const TEntryProblem& problem : problems) {
            const std::vector<std::string> shown{ToUtf8(Edit(problem.Entries.front())->text())};
            message += (message.isEmpty() ? "" : "; ") + FromUtf8(ProblemCaption(problem, shown));
        }
        InputError = true;
        PlotShowsEntries = false;
        ShowStale(message);
        ShowSteadyExtras(false, ToUtf8(message));
    } else {
        TakeOverParameters(pass, Calc);
        ShowChange(sender);
    }
    ElementsPage->LabelAlert->setVisible(LastRun.Status == TStatus::InvalidDesign && !InputError);
    MarkGainEntries();
    if (!ShowPage->RadioButtonMap->isChecked()) {
        // The map's run marks its entries with what its entries stand for;
        // the other views with the pass' figures.
        const TSettings settings = CurrentSettings();
        const TMapNominal nominal = PassNominal();
        ShowMapNominal(nominal);
        MarkMapEntries(ReadMapEntries(settings, ReadGainEntries(settings).Request, nominal));
    }
    UpdateTitle();
    Remember(CurrentSettings());  // with the texts the pass derived
}

TViewRequest TForm1::CurrentRequest() const {
    TViewRequest request;
    request.View = ShowPage->RadioButton3->isChecked()        ? TView::Transient
                   : StartUp->RadioButtonStartUp->isChecked() ? TView::StartUp
                   : ShowPage->RadioButton4->isChecked()      ? TView::Steady
                   : ShowPage->RadioButton5->isChecked()      ? TView::Sweep
                   : ShowPage->RadioButtonMap->isChecked()    ? TView::Map
                   : ShowPage->RadioButtonResponse->isChecked() ? TView::Response
                                                              : TView::Gain;
    request.CalcI = ElementsPage->RadioButton1->isChecked();
    request.IoutValue = IoutValue;
    request.VoutValue = VoutValue;
    request.SweepSteps = SweepSteps;
    std::string ignored;  // the view says why when it is chosen
    StartUp->ReadStartUpEntries(request, ignored);
    return request;
}

// The figures a run would compute are not the design's: they are emptied,
// and the error line says why.
void TForm1::ShowStale(const QString& message) {
    for (QLineEdit* computed :
         {ElementsPage->EditVout, ElementsPage->EditVoutU, ElementsPage->EditIout, ElementsPage->EditIoutU})
        if (computed->isReadOnly()) computed->clear();
    Timer1->stop();  // clearing restarted it
    ShowLine(message, TLineKind::Error);
}

// Errors in red, warnings (a switch turning on hard) in orange, what is
// merely going on in the text colour; a long message
// shows its start (its whole text in the tooltip, and it can be selected).
void TForm1::ShowLine(const QString& message, TLineKind kind) {
    EditErr->setText(WindowWords(message));
    EditErr->setCursorPosition(0);
    EditErr->setToolTip(EditErr->text());
    EditErr->setProperty("lineKind", kind == TLineKind::Error     ? "error"
                                     : kind == TLineKind::Warning ? "warning"
                                                                  : "info");
    QPalette palette = EditErr->palette();
    palette.setColor(QPalette::Text, kind == TLineKind::Error     ? ToQColor(0x0000FF)
                                     : kind == TLineKind::Warning ? ToQColor(0x0060C0)
                                                                  : palette.color(QPalette::WindowText));
    EditErr->setPalette(palette);
    EditErr->setVisible(!message.isEmpty());
    static_cast<TPlotSide*>(PairSplitterSide1)->Arrange();
}

// Messages shared with the batch tool name the settings keys; the window
// names the entries as it shows them.
QString TForm1::WindowWords(QString message) {
    const std::pair<const char*, const char*> captions[] = {
        {"Show.Steps", "steps"},      {"Gain.FMin", "f min"},          {"Gain.FMax", "f max"},
        {"Gain.Points", "points"},    {"Loop.Crossover", "crossover"}, {"Loop.Gain", "gain"},
        {"Loop.Zero", "zero"},        {"Loop.Pole", "pole"},           {"Loop.Points", "response points"},
        {"Loop.Ramp", "reference periods"}};
    for (const auto& [key, caption] : captions) message.replace(key, caption);
    return message;
}

// The unit follows the frequency's real width ("163.9344262K", "NaN").
void TForm1::PlaceFrequencyUnit() {
    LabelF->adjustSize();
    LabelHz->move(LabelF->x() + LabelF->fontMetrics().horizontalAdvance(LabelF->text()) + 1, LabelHz->y());
}

void TForm1::ShowChange(QObject* sender) {
    TViewRequest request = CurrentRequest();
    // The legend of the chosen view, whether or not it can run.
    const bool startUp = request.View == TView::StartUp;
    ShowPage->ShowLegends(request.View == TView::Sweep, request.View == TView::Gain,
                          startUp && !request.LastPeriodShown, request.View == TView::Map,
                          request.View == TView::Response);
    ShowPage->PlaceShowRows(startUp);
    if (!startUp) LastStartUpView = {};
    // Curves or a map still being computed belong to the entries before.
    if (GainRunning() || MapRunning()) CancelBackground();
    ShowPage->ButtonRunGain->hide();
    ShowPage->ButtonRunMap->hide();
    if (request.View == TView::Gain) {
        ShownMapData.reset();
        ShowSteadyExtras(false, "");
        StartGain(request, sender);
        return;
    }
    if (request.View == TView::Map) {
        ShownGainFamily.reset();
        ShowPage->LabelResonances->clear();
        StartMap(request, sender);
        return;
    }
    ShownGainFamily.reset();
    ShownMapData.reset();
    ShowPage->LabelResonances->clear();
    if (request.View == TView::Response) {
        ShowResponseView(request, sender);
        return;
    }
    std::string problem = ViewProblem(request, CurrentSettings(), Calc.Design);
    std::string loopWarning;
    if (startUp && problem.empty() && StartUp->CheckBoxLoopClosed->isChecked()) {
        const TSettings settings = CurrentSettings();
        const TLoad load = LoopLoad(request, Calc.Design);
        problem = ClosedLoopOf(settings, Calc.Design, load, ReadGainEntries(settings).Request, request.Loop,
                               loopWarning);
        request.LoopClosed = problem.empty();
        // The reference's ramp is the closed loop's soft start.
        request.SoftStart = {};
    }
    if (startUp) {
        // The plot keeps the last run it drew, and the line says why.
        TViewRequest read;
        std::string unread;
        if (!StartUp->ReadStartUpEntries(read, unread)) problem = unread;
        const bool soft = StartUp->CheckBoxSoftStart->isChecked();
        MarkEntry(StartUp->EditStartUpPeriods, ConvertIntValue(ToUtf8(StartUp->EditStartUpPeriods->text())).Ok);
        MarkEntry(StartUp->EditSoftTon, !soft || ConvertSIValue(ToUtf8(StartUp->EditSoftTon->text())).Ok);
        MarkEntry(StartUp->EditSoftPeriods, !soft || ConvertIntValue(ToUtf8(StartUp->EditSoftPeriods->text())).Ok);
        // Each step's entry by itself.
        TRunSteps steps;
        double vout0 = 0;
        const auto text = [](const QLineEdit* e) { return ToUtf8(e->text()); };
        MarkEntry(StartUp->EditLoadStep, ReadRunSteps(text(StartUp->EditLoadStep), "", "", steps, vout0).empty());
        MarkEntry(StartUp->EditVinStep, ReadRunSteps("", text(StartUp->EditVinStep), "", steps, vout0).empty());
        MarkEntry(StartUp->EditStartVout, ReadRunSteps("", "", text(StartUp->EditStartVout), steps, vout0).empty());
        if (!problem.empty()) {
            LastStartUpView = {};
            PlotShowsEntries = false;
            StartUp->LabelStartUp->clear();
            ShowSteadyExtras(false, problem);
            ShowLine(FromUtf8(problem), TLineKind::Error);
            return;
        }
    }
    TGraph2D& plot = PlotWidget->Graph();
    const std::vector<TAxisState> axes = AxesState(plot);  // as the user sees them
    const TViewResult result = RunView(request, SweepLines, Calc);
    if (result.RunMade) LastRun = result.Run;
    if (startUp)
        ShowStartUpResult(result);
    else
        ShowSteadyExtras(request.View == TView::Steady && result.Ran, result.Run.Message);
    if (!result.Ran) {  // a sweep without steps: nothing new to show, and why
        ShowStale(FromUtf8(problem.empty() ? "Show.Steps: no steps, nothing to show" : problem));
        return;
    }
    if (ViewFailed(result)) {
        // Nothing found: no figure in the computed entries, and the plot
        // keeps what it showed; a failed attempt is not drawn.
        if (LastGoodView) {
            ShowViewAgain(*LastGoodView, SweepLines, Calc);
            RestoreAxes(plot, axes);
            ShowPage->ShowLegends(LastGoodView->Sweep, LastGoodView->Gain, LastGoodView->Envelope);
        } else {
            SweepLines.Period.SetVisible(false);
            RestoreAxes(plot, axes);
        }
        plot.Redraw(sender);
        PlotShowsEntries = false;
        ShowStale(FromUtf8(result.Run.Message));
        return;
    }
    LastGoodView = std::make_unique<TViewResult>(result);
    PlotShowsEntries = true;
    if (result.VoltageFound) {
        VoutValue = result.Vout;
        ShowComputed(ElementsPage->EditVout, result.Vout);
        ShowComputed(ElementsPage->EditVoutU, result.Vout / UValue);
    }
    if (result.CurrentFound) {
        ShowComputed(ElementsPage->EditIout, result.Iout);
        ShowComputed(ElementsPage->EditIoutU, result.Iout * UValue);
    }
    Timer1->stop();

    if (ShowPage->CheckBoxAutoView->isChecked() && !IsUndefined(Calc.Design.Ton) && !IsUndefined(Calc.Design.Toff))
        AutoZoom(plot, result, sender);
    else
        plot.Redraw(sender);

    bool hard = false;
    const std::string switching = startUp ? StartUpSwitchingNote(result.StartUp, result.Run.Ratings, hard)
                                  : request.View == TView::Steady ? SwitchingNote(result.Run.Ratings, hard)
                                                                  : "";
    if (const std::string failed = result.Sweep ? SweepFailureText(result) : ""; !failed.empty())
        ShowLine(FromUtf8(failed), TLineKind::Warning);
    else if (!result.Run.Message.empty())
        ShowLine(FromUtf8(result.Run.Message), TLineKind::Error);
    else if (result.Sweep && result.Points.size() == 1)
        ShowLine("One sweep step: a single point (more steps draw a curve)", TLineKind::Info);
    else if (!loopWarning.empty())
        ShowLine(FromUtf8(loopWarning), TLineKind::Warning);
    else
        ShowLine(FromUtf8(switching), hard ? TLineKind::Warning : TLineKind::Info);
}

// The frequency response: computed at once (a few milliseconds), drawn
// with its curves' own axes; the margins, or why there is none, in the line.
void TForm1::ShowResponseView(const TViewRequest& request, QObject* sender) {
    ShowSteadyExtras(false, "");
    const TSettings settings = CurrentSettings();
    const TLoopEntries entries = ReadLoopEntries(settings);
    const std::pair<QLineEdit*, const char*> keyed[] = {
        {ShowPage->EditLoopCrossover, "Loop.Crossover"}, {ShowPage->EditLoopGain, "Loop.Gain"},
        {ShowPage->EditLoopZero, "Loop.Zero"},           {ShowPage->EditLoopPole, "Loop.Pole"},
        {ShowPage->EditLoopPoints, "Loop.Points"}};
    for (const auto& [edit, key] : keyed) {
        bool named = false;
        for (const std::string& p : entries.Problems) named = named || p.find(key) != std::string::npos;
        MarkEntry(edit, !named);
    }
    std::string problem = ResponseProblem(request, Calc.Design);
    if (problem.empty() && !entries.Problems.empty()) problem = entries.Problems.front();
    TGraph2D& plot = PlotWidget->Graph();
    if (!problem.empty()) {
        PlotShowsEntries = false;
        ShowStale(FromUtf8(problem));
        return;
    }
    RunView(request, SweepLines, Calc);  // the other views' curves hidden, the axes named
    const TLoad load = LoopLoad(request, Calc.Design);
    const TViewResult result = ShowResponse(LoopResponse(Calc.Design, load, entries.Loop), SweepLines);
    if (!result.Loop.Ok) {
        PlotShowsEntries = false;
        plot.Redraw(sender);
        ShowStale(FromUtf8(result.Loop.Message));
        return;
    }
    LastGoodView = std::make_unique<TViewResult>(result);
    PlotShowsEntries = true;
    ShowComputed(ElementsPage->EditVout, result.Loop.Vout);
    ShowComputed(ElementsPage->EditVoutU, result.Loop.Vout / UValue);
    Timer1->stop();
    if (ShowPage->CheckBoxAutoView->isChecked())
        AutoZoom(plot, result, sender);
    else
        plot.Redraw(sender);
    const std::string margins = MarginsText(result.Loop);
    ShowLine(FromUtf8(margins.empty() ? "Frequency response of the plant; a crossover or a gain adds the loop"
                                      : "Loop: " + margins),
             result.Loop.Compensated && !(result.Loop.SpectralRadius < 1) ? TLineKind::Warning : TLineKind::Info);
}

void TForm1::OpenFile(QObject* sender) {
    std::string path = SettingsFileName;
    if (sender != nullptr) {
        if (!MaybeSave()) return;
        const QString chosen = ChooseOpenFile();
        if (chosen.isEmpty()) return;
        path = ToUtf8(chosen);
    }
    if (!LoadFile(path)) return;
    SettingsFileName = path;
    AddRecentFile(FromUtf8(path));
    MarkSaved();
}

bool TForm1::LoadFile(const std::string& path) {
    TSettings s = TSettings::FileDefaults();
    TSettingsReport report;
    std::string error;
    if (!LoadSettings(path, s, report, error)) {
        ShowError("Cannot open " + Quoted(path) + ": " + FromUtf8(error));
        return false;
    }
    ShowEntries(s);
    if (!report.Ignored.empty()) {
        QString message = "Some lines of " + Quoted(path) + " were ignored:";
        for (const std::string& line : report.Ignored) message += "\n" + FromUtf8(line);
        ShowError(message);
    }
    return true;
}

void TForm1::SaveFile(QObject* sender) {
    if (SettingsFileName.empty()) {
        SaveFileAs(sender);
        return;
    }
    SaveTo(SettingsFileName);
}

bool TForm1::SaveTo(const std::string& path) {
    std::string error;
    if (!SaveSettings(path, CurrentSettings(), error)) {
        ShowError("Cannot save " + Quoted(path) + ": " + FromUtf8(error));
        return false;
    }
    AddRecentFile(FromUtf8(path));
    MarkSaved();
    return true;
}

// The window takes the new name only once the file is written: a failed
// "save as" leaves the title, and Ctrl+S, with the file that was open.
void TForm1::SaveFileAs(QObject*) {
    QString chosen = ChooseSaveFile();
    if (chosen.isEmpty()) return;
    if (QFileInfo(chosen).suffix().isEmpty()) chosen += ".ini";
    if (QFileInfo::exists(chosen) && !ConfirmOverwrite(chosen)) return;
    const std::string previous = SettingsFileName;
    SettingsFileName = ToUtf8(chosen);
    if (!SaveTo(SettingsFileName)) {
        SettingsFileName = previous;
        UpdateTitle();
    }
}

void TForm1::DoExport() {
    ButtonExport->setEnabled(false);
    ButtonExport->setText("Exporting...");
    TimerExport->start();

    TMemoryStream stream;
    std::string error;
    if (ShowPage->RadioButtonGain->isChecked()) {
        // The gain view's table: its points, not samples of the plot.
        if (!ShownGainFamily) {
            ShowError("The gain view has no curves to export yet");
            return;
        }
        stream.Write(GainTable(*ShownGainFamily));
    } else if (ShowPage->RadioButtonResponse->isChecked()) {
        // The response's table: its frequencies, every curve in dB and degrees.
        if (!LastGoodView || !LastGoodView->Response || !PlotShowsEntries) {
            ShowError("The frequency response has no curves of the entries as they stand to export yet");
            return;
        }
        stream.Write(ResponseTable(LastGoodView->Loop));
    } else if (ShowPage->RadioButtonMap->isChecked()) {
        // The map's table: a row per point with every figure.
        if (!ShownMapData || !PlotShowsEntries) {
            ShowError("The map view has no map of the entries as they stand to export yet");
            return;
        }
        stream.Write(MapTable(*ShownMapData));
    } else if (StartUp->RadioButtonStartUp->isChecked() && !StartUp->CheckBoxLastPeriod->isChecked()) {
        // The envelope's table: a row per period, not samples of the plot.
        if (LastStartUpView.StartUp.I1Peak.empty()) {
            ShowError("The start-up view has no run to export yet");
            return;
        }
        stream.Write(StartUpTable(LastStartUpView.StartUp));
    } else if (!PlotShowsEntries) {
        // Its curves are an earlier run's: named after these entries they would lie.
        ShowError("The plot does not show a run of the entries as they stand (the line under it says why): "
                  "nothing exported");
        return;
    } else if (!PlotWidget->Graph().ExportTable(stream, SpinEditExportResolution->value(), error)) {
        ShowError(FromUtf8(error));
        return;
    }
    std::size_t rows = 0;
    for (const char c : stream.Bytes()) rows += c == '\n';
    if (rows > 0) --rows;  // the header

    // The new table first (whole or not at all, into a folder made for it),
    // and only then the older ones go: a failed export keeps them.
    const std::string folder = ExportFolder(ToUtf8(EditExportPath->text()));
    const std::string base = ExportBase(SettingsFileName, ToUtf8(StartFolder));
    const std::string name = ToUtf8(EditExportName->text());
    const std::string path =
        ExportPath(base, ExportFileName(folder, name, ToUtf8(ElementsPage->EditVin->text()),
                                        ToUtf8(ElementsPage->EditIoutU->text()),
                                        ToUtf8(ElementsPage->EditVoutU->text()), ToUtf8(LabelF->text())));
    if (!MakeFolderOf(path, error) || !stream.SaveToFile(path, error)) {
        ShowError("Cannot write " + Quoted(path) + ": " + FromUtf8(error));
        return;
    }
    if (CheckBoxAutoDel->isChecked()) DeleteOlderExports(base, folder, name, path);
    LastExport = QString("wrote %1 (%2 rows)")
                     .arg(QDir::toNativeSeparators(QFileInfo(FromUtf8(path)).absoluteFilePath()))
                     .arg(rows);
    LabelExported->setText(LastExport);
    LabelExported->adjustSize();
}

// A folder inside the settings file's stays relative to it, as the entry
// says; one elsewhere is written out in full.
void TForm1::BrowseExportFolder() {
    const QDir base(FromUtf8(ExportBase(SettingsFileName, ToUtf8(StartFolder))));
    const QString typed = EditExportPath->text();
    const QString start = typed.isEmpty() ? base.absolutePath() : base.absoluteFilePath(typed);
    const QString chosen = ChooseExportFolder(QDir(start).exists() ? start : base.absolutePath());
    if (chosen.isEmpty()) return;
    const QString relative = base.relativeFilePath(chosen);
    EditExportPath->setText(relative.startsWith("..") || QDir::isAbsolutePath(relative)
                                ? QDir::cleanPath(chosen)
                                : relative == "." ? QString() : relative);
}

void TForm1::ExportFinish() {
    ButtonExport->setEnabled(true);
    ButtonExport->setText("Export");
    TimerExport->stop();
}

void TForm1::ShowLog() { LogPage->ShowLog(Calc.Log); }
