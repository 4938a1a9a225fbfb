// The calculator's window: the plot above, the schematic with an entry at
// each component below, and the pages for clocking, views, export and log.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMainWindow>

#include "ParameterPass.h"
#include "SettingsRecord.h"
#include "Views.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTimer;
class TEngineHooks;
class TPicture;
class TPlotWidget;

// A control that keeps its place on the stretched schematic.
struct TRelPos {
    int Top;
    int Left;
    bool BottomAnchored;  // its bottom edge, not its top, keeps its relative height
    QWidget* Control;
};

// Entry colours (0x00BBGGRR).
constexpr TColor ErrorColor = 0x6060FF;  // light red: the text does not convert
constexpr TColor EditColor = clWhite;    // an entry that converted
constexpr TColor DerivedColor = clSilver;  // derived or computed, read-only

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
    void FrameResize();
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

    TPlotWidget* Plot() const { return PlotWidget; }
    std::string SettingsFileName;
    bool InputError = false;
    double IoutValue = 0;
    std::int32_t SweepSteps = 0;
    int PassCount = 0;  // parameter passes run so far

    static TColor EntryColor(const QLineEdit* edit);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void FormCreate();
    void BuildElementsPage(QWidget* page);
    void BuildClockingPage(QWidget* page);
    void BuildShowPage(QWidget* page);
    void BuildExportPage(QWidget* page);
    void BuildLogPage(QWidget* page);
    void BuildMenu();
    void LayoutAnchored();
    void ParamChange();
    void CheckBoxChange(QObject* sender);
    void TransformChange();
    TSettings CurrentSettings() const;
    QLineEdit* Edit(TEntry entry) const;
    void MarkEntry(QLineEdit* edit, bool converted);
    QLabel* UnitLabel(QLineEdit* edit) const;

    QStringList Arguments;
    std::vector<TRelPos> RelPos;
    int RefHeight = 0, RefWidth = 0;
    double UValue = 1;  // the turns ratio of the last pass (1 when it did not convert)

    // The upper side
    QSplitter* PairSplitter1 = nullptr;
    QWidget* PairSplitterSide1 = nullptr;
    TPlotWidget* PlotWidget = nullptr;
    QLineEdit* EditErr = nullptr;
    TSweepLines SweepLines;
    std::unique_ptr<TEngineHooks> EngineHooks;  // the engine draws into PlotWidget

    // The pages
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet5 = nullptr;
    TPicture* Circuit = nullptr;
    TPicture* CircuitU = nullptr;
    QLabel *Label1 = nullptr, *Label16 = nullptr, *Label21 = nullptr, *Label22 = nullptr;
    QLabel *LabelVout = nullptr, *LabelIout = nullptr, *LabelAlert = nullptr, *LabelF = nullptr;
    QLineEdit *EditVin = nullptr, *EditCq1 = nullptr, *EditCq2 = nullptr, *EditCres = nullptr, *EditLs1 = nullptr,
              *EditLs2 = nullptr, *EditLh = nullptr, *EditR2 = nullptr, *EditVout = nullptr, *EditIout = nullptr,
              *EditU = nullptr, *EditLs2U = nullptr, *EditR2U = nullptr, *EditVoutU = nullptr, *EditIoutU = nullptr,
              *EditTon = nullptr, *EditToff = nullptr, *EditSteps = nullptr;
    std::vector<std::pair<QLineEdit*, QLabel*>> Units;  // unit label of each edit
    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr, *CheckBoxTransform = nullptr;
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr;
    QSlider* TrackBar1 = nullptr;
    QRadioButton *RadioButton3 = nullptr, *RadioButton4 = nullptr, *RadioButton5 = nullptr;
    QCheckBox* CheckBoxAutoView = nullptr;
    TPicture *Image2 = nullptr, *Image3 = nullptr;
    QLineEdit *EditExportPath = nullptr, *EditExportName = nullptr;
    QSpinBox* SpinEditExportResolution = nullptr;
    QCheckBox* CheckBoxAutoDel = nullptr;
    QPushButton* ButtonExport = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QPlainTextEdit* MemoLog = nullptr;

    QTimer* Timer1 = nullptr;
    QTimer* TimerExport = nullptr;
};
