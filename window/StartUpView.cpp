// The window's start-up view: the converter run from rest over N periods
// with an optional soft start, its envelope or last period in the plot, and
// the settled period, the run's extremes and its ratings shown.
#include <QCheckBox>

#include "plot/qt/PlotWidget.h"
#include "window/RatingsPage.h"
#include "window/ShowPage.h"
#include "window/StartUpControls.h"
#include "window/Unit1.h"

// The run stays: only what the plot shows of it changes.
void TForm1::ShowLastPeriod(bool last) {
    if (LastStartUpView.StartUp.I1Peak.empty()) return;
    ShowStartUpPart(SweepLines, LastStartUpView, last);
    ShowPage->ShowLegends(false, false, !last);
    // Time and period numbers share no range: the new one is fitted.
    AutoZoom(PlotWidget->Graph(), LastStartUpView, StartUp->CheckBoxLastPeriod);
}

void TForm1::ShowStartUpResult(const TViewResult& result) {
    const bool shown = result.Run.Ok() && !result.StartUp.I1Peak.empty();
    LastStartUpView = shown ? result : TViewResult();
    ShowPage->ShowLegends(false, false, result.Envelope);
    if (!shown) {
        StartUp->ClearResult();
        ShowSteadyExtras(false, result.Run.Message);
        return;
    }
    const TStartUpRun& run = result.StartUp;
    StartUp->ShowResult(run);
    MenuSpice->setEnabled(false);
    if (result.Run.Ratings.Valid)
        RatingsPage->ShowRows(StartUpRatingRows(run, result.Run.Ratings),
                              "The start-up run's largest values, then its last period's ratings "
                              "(Ctrl+C copies the selection).");
    else
        RatingsPage->ShowNote("The start-up run's last period has no complete period to rate.");
}
