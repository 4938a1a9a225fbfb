// The calculator's window: the plot above, the schematic with an entry at
// each component below, and the pages for clocking, views, export and log.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QMainWindow>

#include "core/ParameterPass.h"
#include "core/SettingsRecord.h"
#include "core/Views.h"
#include "picture/PlotPicture.h"
#include "window/FormParts.h"
#include "window/RatingsPage.h"

class QAbstractButton;
class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTimer;
class TPlotWidget;
class TClockingPage;
class TElementsPage;
class TExportPage;
class TLogPage;
class TRatingsPage;
class TShowPage;
class TStartUpControls;
class TTolerancePage;

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // `arguments`: the program's arguments after its name; the first, if it
    // names an existing file, is loaded as the settings file.
    explicit TForm1(const QStringList& arguments = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // Parameter pass and view run (public for the program's own tests).
    void SetValues(QObject* sender);
    void ShowChange(QObject* sender);
    void ShowResponseView(const TViewRequest& request, QObject* sender);
    TViewRequest CurrentRequest() const;  // the view and load the options and entries ask for
    void OpenFile(QObject* sender);
    void SaveFile(QObject* sender);
    void SaveFileAs(QObject* sender);
    void DoExport();
    void ExportFinish();
    void ShowLog();

    // File choices and questions, replaceable so the dialogs can be tested.
    std::function<QString()> ChooseOpenFile;
    std::function<QString()> ChooseSaveFile;
    std::function<bool(const QString&)> ConfirmOverwrite;
    std::function<void(const QString&)> ShowError;
    // The export folder's choice (the folder shown in the entry as a start).
    std::function<QString(const QString&)> ChooseExportFolder;
    void BrowseExportFolder();
    // The SPICE export's file choice (given the default name) and its report.
    std::function<QString(const QString&)> ChooseSpiceFile;
    std::function<void(const QString&)> ShowMessage;
    void ExportSpice();  // the deck of the last steady state (SpiceExport.cpp)
    // The plot as the batch tool draws it, with its legend: into a PNG or SVG
    // file (by the name's suffix; none: PNG), or onto the clipboard.
    std::function<QString(const QString&)> ChoosePlotFile;
    void SavePlotAs();
    void CopyPlot();
    // "hold" keeps the curves shown now, faded, under the next runs (added to
    // any held before); "clear hold" drops them.
    void HoldCurves();
    void ClearHold();
    // Undo and redo of entry changes, one step per pass the entries ran
    // (Ctrl+Z, Ctrl+Shift+Z, also while an entry has the focus).
    void Undo();
    void Redo();
    bool CanUndo() const { return HistoryAt > 0; }
    bool CanRedo() const { return HistoryAt + 1 < History.size(); }
    std::size_t HeldCurves() const { return Held.size(); }
    // The wanted output voltage and current of "solve Ton": texts with SI
    // prefixes, primary-referred or on the secondary side (as typed behind
    // the transformer), given the entries' as a start; false: cancelled.
    struct TSolveTarget {
        QString Vout, Iout;
        bool Secondary = false;
    };
    std::function<bool(TSolveTarget& target)> AskSolveTarget;

    // The design curves and the on-time solve run on worker threads
    // (DesignWork.cpp); the window stays live and shows their progress.
    void SolveTon();
    void CancelBackground();       // stops a running gain family or solve
    bool BackgroundRunning() const;
    bool GainRunning() const;      // a gain family is being computed
    bool MapRunning() const;       // an operating map is being computed
    void WaitForBackground();      // until a running job has finished and shown its result
    const TGainFamily* ShownGain() const { return ShownGainFamily.get(); }
    const TOperatingMap* ShownMap() const { return ShownMapData.get(); }  // the map the map view shows
    const TResult& ShownRun() const { return LastRun; }     // the period the last view left
    const TStartUpRun& ShownStartUp() const { return LastStartUpView.StartUp; }  // the start-up view's last run
    const TDesign& ShownDesign() const { return Calc.Design; }  // the design of the last good pass
    // Unsaved changes before closing or opening another file:
    // QMessageBox::Save, Discard or Cancel.
    std::function<int()> AskUnsaved;

    bool IsModified() const;          // the entries differ from the file's (or the start's)
    QString DialogFolder() const;     // where the file dialogs start
    QStringList RecentFiles() const;  // most recent first
    QString StartFolder;              // the working folder the program was started in
    QString LastExport;               // "wrote <path> (<n> rows)" after an export

    TPlotWidget* Plot() const { return PlotWidget; }
    std::string SettingsFileName;
    bool InputError = false;
    double IoutValue = 0;
    // The output voltage the views take as given: the entry's at the last
    // pass, or the steady state's voltage the entry then shows.
    double VoutValue = 0;
    TCalculation Calc;  // the design of the last good pass and where the next search starts
    TResult LastRun;    // the period the last view left
    TViewResult LastStartUpView;  // the start-up view's last run (empty after the other views)
    std::unique_ptr<TViewResult> LastGoodView;  // the last view that found what it showed
    // The plot shows the run of the entries as they stand (not the last good
    // view kept after entry errors or a run that found nothing).
    bool PlotShowsEntries = true;
    std::int32_t SweepSteps = 0;
    int PassCount = 0;  // parameter passes run so far

    static TColor EntryColor(const QLineEdit* edit);
    // A computed figure shows 4 digits; while its text stays as shown, it
    // reads back (turned into an entry, or saved) with all of them.
    static void ShowComputed(QLineEdit* edit, double value, int digits = 4);
    static QString EntryText(const QLineEdit* edit);
    static QString AboutText();  // the "about" box: name and project version

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

public:
    static constexpr const char* AppTitle = "SRC / LLC calculator";

private:
    void FormCreate();
    void BuildMenu();
    void ShowSteadyExtras(bool steady, const std::string& error);  // ratings page and SPICE item after a run
    void ShowStartUpResult(const TViewResult& result);  // the settled period, the extremes, the ratings
    void ShowLastPeriod(bool last);  // the start-up run's last period, or its envelope again
    void SetUpBackground();  // the jobs' progress and the solve's question
    void StartGain(const TViewRequest& request, const void* sender);
    struct TBackgroundJob;
    void StartBackground(std::shared_ptr<TBackgroundJob> job);
    void BackgroundFinished(const std::shared_ptr<TBackgroundJob>& job);
    void ShowGainFamily(const TGainFamily& family);
    // The operating map: computed on worker threads like the gain curves
    // (DesignWork.cpp), drawn with the figure chosen, read and clicked point
    // by point (MapView.cpp).
    void StartMap(const TViewRequest& request, const void* sender);
    void ShowOperatingMap(TOperatingMap map);
    void ShowMapRatings(const TOperatingMap& map, const QString& note);
    void MapFigureChosen();
    void MarkMapEntries(const TMapEntries& entries);
    void ShowMapNominal(const TMapNominal& nominal);  // what the empty entries stand for
    TMapNominal PassNominal() const;                  // the same from the last pass' figures, without a run
    std::optional<std::string> MapCellReading(double x, double y) const;
    bool MapCellClicked(double x, double y);
    void OpenMapPoint(std::size_t point);  // its steady state, in one step to undo
    void ShowSolution(const TBackgroundJob& job);
    void MarkGainEntries();
    void ParamChange();
    void CheckBoxChange(QObject* sender);
    void TransformChange();
    void ApplyRoles();          // read-only entries follow the options
    bool LoadFile(const std::string& path);  // false: the file was refused, nothing changed
    bool MaybeSave();           // false: the user cancelled
    bool SaveTo(const std::string& path);  // false (reported): not written
    void MarkSaved();           // the entries as they stand are the file's
    void UpdateTitle();
    void AddRecentFile(const QString& path);
    void FillRecentMenu();
    void PlaceFrequencyUnit();
    void ShowStale(const QString& message);
    enum class TLineKind { Error, Warning, Info };
    void ShowLine(const QString& message, TLineKind kind);  // the line over the plot's bottom; hidden when empty
    static QString WindowWords(QString message);
    void BindSettingsKeys();
    TSettings CurrentSettings() const;   // the saved keys as the widgets show them
    void ShowSettings(const TSettings& settings);
    QLineEdit* Edit(TEntry entry) const;
    void MarkEntry(QLineEdit* edit, bool converted);

    // The widget of each saved key ("Section.Key"), in the file's key order.
    struct TKeyWidget {
        const char* Key;
        QWidget* Widget;
        QAbstractButton* Partner = nullptr;  // a radio button checked when Widget is not
    };
    std::vector<TKeyWidget> KeyWidgets;

    QStringList Arguments;
    std::string SavedText;          // the settings text at the last load or save
    QString LastFolder;             // of the last file chosen in a dialog
    QMenu* RecentMenu = nullptr;
    QLabel* LabelHz = nullptr;
    QLabel* LabelExported = nullptr;  // the last export's file and rows
    double UValue = 1;  // the turns ratio of the last pass (1 when it did not convert)

    // The upper side
    QSplitter* PairSplitter1 = nullptr;      // plot above, pages below
    QList<int> PlotSizes;                    // the divider while a page takes the plot's place
    QWidget* PairSplitterSide1 = nullptr;    // holds the plot and the error line
    TPlotWidget* PlotWidget = nullptr;
    QLineEdit* EditErr = nullptr;            // the engine's or the pass's error, over the plot's bottom
    TViewLines SweepLines;

    // The pages
    QTabWidget* PageControl1 = nullptr;
    TElementsPage* ElementsPage = nullptr;   // "Elements": the schematic with its entries
    TClockingPage* ClockingPage = nullptr;   // "Clocking"
    TShowPage* ShowPage = nullptr;           // "Show": the views, the reference curves and the legends
    TStartUpControls* StartUp = nullptr;     // the start-up view's row there
    TExportPage* ExportPage = nullptr;       // "Export"
    TLogPage* LogPage = nullptr;             // "Log"
    QLabel* LabelF = nullptr;                // the switching frequency, Hz ("Clocking")
    QLineEdit *EditTon = nullptr, *EditToff = nullptr;
    std::vector<TItemPtr<TLine>> Held;       // the reference curves
    QStringList HeldNames;                   // each held set's name, in the order held
    std::vector<TRatingsPage::TReference> HeldRatings;  // the held sets that were rated
    std::vector<TSettings> History;          // the entries of each pass, computed figures left out
    std::size_t HistoryAt = 0;
    bool Restoring = false;                  // an undo or redo is putting entries back
    QAction *MenuUndo = nullptr, *MenuRedo = nullptr;
    void Remember(TSettings entries);
    void Restore(const TSettings& entries);
    void ShowEntries(const TSettings& entries);
    QLineEdit *EditExportPath = nullptr, *EditExportName = nullptr;
    QSpinBox* SpinEditExportResolution = nullptr;  // "Resolution: " intervals of the table
    QCheckBox* CheckBoxAutoDel = nullptr;    // "Automatically delete all other files beginning with the export name ..."
    QPushButton* ButtonExport = nullptr;     // "Export" ("Exporting..." for a second after)
    QCheckBox* CheckBoxPictureSize = nullptr;  // the plot's pictures at a size of their own
    QSpinBox *SpinPictureWidth = nullptr, *SpinPictureHeight = nullptr;
    TPlotPicture ChosenPicture();            // the plot as a picture, at the size chosen
    QCheckBox* CheckBox4 = nullptr;          // "Log Enabled"
    QPlainTextEdit* MemoLog = nullptr;       // the run log's last 100 lines
    TRatingsPage* RatingsPage = nullptr;     // "Ratings" of the last steady state
    TTolerancePage* TolerancePage = nullptr; // "Tolerances": the design's units drawn within tolerances
    QAction* MenuSpice = nullptr;            // "export SPICE netlist …", only with a steady state to export

    // The gain view ("Show") and the on-time solve ("Clocking").
    QPushButton* ButtonSolve = nullptr;      // "solve Ton"
    QLabel* LabelSolve = nullptr;            // the solve's result or why there is none
    std::shared_ptr<TBackgroundJob> Job;     // the running job, if any
    std::unique_ptr<TGainFamily> ShownGainFamily;  // the curves the gain view shows
    std::unique_ptr<TOperatingMap> ShownMapData;   // the map the map view shows
    QTimer* TimerProgress = nullptr;         // updates the progress bar while a job runs

    QTimer* Timer1 = nullptr;                // the pass half a second after the last change
    QTimer* TimerExport = nullptr;           // gives the export button back
};
