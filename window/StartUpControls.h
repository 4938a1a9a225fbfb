// The start-up view's controls on the "Show" page: its choice with the
// periods and the soft start on one row and, while the view is chosen, a
// row of its results under it (the last period's waveforms in place of the
// envelope, the settled period and the run's extremes); the envelope's
// legend stands with the page's other legends.
#pragma once

#include <functional>
#include <string>

#include <QWidget>

#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;
struct TStartUpRun;
struct TViewRequest;

class TStartUpControls : public QWidget {
public:
    // Made on `page` at `top`, across its width. `changed` follows each edit
    // of an entry; `rerun` the soft start's switch, and `lastPeriod` the
    // choice of the last period's waveforms, while the view is chosen.
    TStartUpControls(std::function<void()> changed, std::function<void(QObject* sender)> rerun,
                     std::function<void(bool last)> lastPeriod, QWidget* page, int top);

    // The periods and the soft start as the entries give them, and what
    // the plot shows of the run; false, with why, where an entry does not convert.
    bool ReadStartUpEntries(TViewRequest& request, std::string& problem) const;
    static constexpr int Row = 28;         // px: a row of the controls
    // While the view is chosen its results' row and its steps' row stand
    // under it: the page's rows below move down by this.
    static constexpr int ShownRows = 2 * Row;
    void ShowResultsRow(bool shown);       // the results' row under the view's
    void ShowResult(const TStartUpRun& run);  // the settled period and the run's extremes
    void ClearResult();
    void FitStartUpLine();

    QRadioButton* RadioButtonStartUp = nullptr;  // "Start-up over" N "periods"
    QLineEdit* EditStartUpPeriods = nullptr;
    QCheckBox* CheckBoxSoftStart = nullptr;      // "soft start from Ton =" T0 "s over" M "periods"
    QLineEdit *EditSoftTon = nullptr, *EditSoftPeriods = nullptr;
    QCheckBox* CheckBoxLastPeriod = nullptr;  // the plot shows the last period's waveforms, not the envelope
    QLabel* LabelStartUp = nullptr;           // the settled period and the run's extremes
    // The steps' row: a load step and an input step ("PERIOD:VALUE") and the
    // output capacitor's voltage at switching on.
    QLineEdit *EditLoadStep = nullptr, *EditVinStep = nullptr, *EditStartVout = nullptr;
    // "closed loop, reference over" Ramp "periods": the compensator of the
    // frequency response's row sets each period's on-time.
    QCheckBox* CheckBoxLoopClosed = nullptr;
    QLineEdit* EditLoopRamp = nullptr;
    QWidget* StepsRow = nullptr;
    QLabel* ImageEnvelope = nullptr;          // legend of the envelope, on the page
    const QWidget* OtherLegend = nullptr;     // the page's legend shown in place of the envelope's

private:
    void Span();
};
