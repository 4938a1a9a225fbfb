// The "Show" page: the views to choose from, each with its settings (the
// start-up's a widget of its own), the gain row's progress of its curves,
// auto zoom, the held reference curves, and the legend of what the plot
// shows.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "core/Views.h"
#include "window/FormParts.h"

class QCheckBox;
class QComboBox;
class QProgressBar;
class QPushButton;
class QRadioButton;
class TPicture;
class TStartUpControls;

class TShowPage : public TResizingPage {
public:
    // What the page reports to the window.
    struct THandlers {
        std::function<void()> Changed;                     // an entry's text
        std::function<void(QObject* sender)> ViewChosen;   // a view's button became checked, or the gain's "run"
        std::function<void(QObject* sender)> Rerun;        // "auto zoom", the soft start while the start-up is chosen
        std::function<void(bool last)> LastPeriod;         // the start-up's last period's waveforms, or its envelope
        std::function<void()> Hold, ClearHold;             // the reference curves ("hold", Return in the name)
        std::function<void()> Cancel;                      // stops the running job
        std::function<void()> MapFigure;                   // the map's figure was chosen
    };
    explicit TShowPage(const THandlers& handlers, QWidget* parent = nullptr);

    // The legend of the waveforms where the plot shows none of the others.
    void ShowLegends(bool sweep, bool gain, bool envelope, bool map = false, bool response = false);
    // The map's legend: the figure its colours show, then what else it marks
    // (the keys ShowMap names).
    void ShowMapLegend(const TViewLines& lines);
    // The map's entries name the side their values are on; empty ones show
    // what they stand for (NaN: nothing known).
    void NameMapSide(bool secondary);
    void ShowMapPlaceholders(double vout, double vinMin, double vinMax, double ioutMax);
    // The start-up's results under its row while it is chosen, the rows
    // below moved down under them: each view's results sit under its own row.
    void PlaceShowRows(bool startUp);

    QRadioButton* RadioButton3 = nullptr;    // "Transient startup"
    TStartUpControls* StartUp = nullptr;     // "Start-up over" N "periods" …
    QRadioButton* RadioButton4 = nullptr;    // "Steady state period"
    QRadioButton* RadioButton5 = nullptr;    // "Switching losses       from I = 0 .. Iout in" (EditSteps) steps
    QLineEdit* EditSteps = nullptr;
    QRadioButton* RadioButtonGain = nullptr; // "Gain over frequency   from" FMin "Hz to" FMax "Hz in" Points "points"
    QLineEdit *EditGainFMin = nullptr, *EditGainFMax = nullptr, *EditGainPoints = nullptr;
    QProgressBar* ProgressBackground = nullptr;  // a gain family's or the solve's progress
    QPushButton* ButtonCancel = nullptr;     // "cancel" while a job runs
    QPushButton* ButtonRunGain = nullptr;    // "run": the gain curves again after a cancel
    QLabel* LabelResonances = nullptr;       // f_r1, f_r2 and the gain's scale after a gain run
    // "Operating map    Vin from" VinMin "V to" VinMax "V in" points "points,  I'out from" … and, under it,
    // "regulated to V'out =" Vout "V", the secondary side, the figure, the map's progress.
    // "Frequency response   compensator: crossover" … "Hz or gain" … "zero" … "pole" … "Hz, in" … "points"
    QRadioButton* RadioButtonResponse = nullptr;
    QLineEdit *EditLoopCrossover = nullptr, *EditLoopGain = nullptr, *EditLoopZero = nullptr, *EditLoopPole = nullptr,
              *EditLoopPoints = nullptr;
    QRadioButton* RadioButtonMap = nullptr;
    QLineEdit *EditMapVinMin = nullptr, *EditMapVinMax = nullptr, *EditMapVinPoints = nullptr;
    QLineEdit *EditMapIoutMin = nullptr, *EditMapIoutMax = nullptr, *EditMapIoutPoints = nullptr;
    QLineEdit* EditMapVout = nullptr;
    QCheckBox* CheckBoxMapSecondary = nullptr;  // V'out and the loads typed behind the transformer
    QComboBox* ComboMapFigure = nullptr;        // the figure the colours show, by its caption (its name as data)
    QProgressBar* ProgressMap = nullptr;        // the map's progress
    QPushButton* ButtonCancelMap = nullptr;     // "cancel" while the map runs
    QPushButton* ButtonRunMap = nullptr;        // "run": the map again after a cancel
    QLabel* ImageMap = nullptr;                 // legend of the map
    QLabel* ImageResponse = nullptr;            // legend of the frequency response
    QCheckBox* CheckBoxAutoView = nullptr;   // "auto zoom"
    QPushButton *ButtonHold = nullptr, *ButtonClearHold = nullptr;
    QLineEdit* EditHoldName = nullptr;       // the next held set's name
    QLabel* LabelHeld = nullptr;             // the held sets, as the legend of their faded curves
    TPicture* Image2 = nullptr;              // legend of the waveforms
    TPicture* Image3 = nullptr;              // legend of the sweep
    QLabel* ImageGain = nullptr;             // legend of the gain view

private:
    QLabel *LabelMapIout = nullptr, *LabelMapVout = nullptr;  // name the side
    // The rows under the start-up's with their own places and how far they
    // move while it is chosen.
    struct TShiftedRow {
        QWidget* Widget;
        int Y, Shift;
    };
    std::vector<TShiftedRow> ShiftedRows;
    int BaseHeight = 0;  // the page's least height with the start-up's rows hidden
};
