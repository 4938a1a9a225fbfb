// The window's design curves, operating map and on-time solve: each runs on
// worker threads while the window stays live, shows its progress and can be
// cancelled.
#include <cmath>
#include <memory>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "window/ElementsPage.h"
#include "window/FormParts.h"
#include "window/RatingsPage.h"
#include "window/ShowPage.h"
#include "window/WorkerJob.h"
#include "plot/qt/PlotWidget.h"
#include "core/SIValue.h"
#include "window/Unit1.h"
#include "engine/api.h"
#include "numeric/numberformat.h"


struct TForm1::TBackgroundJob : TWorkerJob {
    enum { Gain, Solve, Map } Kind = Gain;
    TDesign Parameters;  // taken from the window's engine on its own thread
    TGainRequest Request;          // the family, or the solve's frequency range
    TMapRequest MapRequest;
    double Vout = 0, Iout = 0;     // the solve's target, primary-referred
    TSolveTarget Target;           // as the user gave it
    // Results, read once the thread has finished.
    TGainFamily Family;
    TTonSolution Solution;
    TOperatingMap OperatingMap;
};

namespace {

// The default question for the solve's target: both values in one dialog,
// on either side of the transformer (the values typed go across with ü).
bool AskTarget(QWidget* parent, TForm1::TSolveTarget& target, double u) {
    QDialog dialog(parent);
    dialog.setWindowTitle("solve Ton");
    auto* form = new QFormLayout(&dialog);
    form->addRow(new QLabel("The on-time (Toff kept) at which the steady state gives"));
    auto* editVout = new QLineEdit(target.Vout);
    auto* editIout = new QLineEdit(target.Iout);
    auto* labelVout = new QLabel;
    auto* labelIout = new QLabel;
    auto* secondary = new QCheckBox("on the secondary side (behind the transformer, ü = " +
                                    FromUtf8(TGraph2D::FormatSI(u, 6)) + ")");
    secondary->setChecked(target.Secondary);
    const auto name = [=](bool behind) {
        labelVout->setText(behind ? "Vout [V] (secondary)" : "V'out [V] (primary-referred)");
        labelIout->setText(behind ? "at Iout [A] (secondary)" : "at I'out [A] (primary-referred)");
    };
    name(target.Secondary);
    form->addRow(labelVout, editVout);
    form->addRow(labelIout, editIout);
    form->addRow(secondary);
    QObject::connect(secondary, &QCheckBox::toggled, &dialog, [=](bool behind) {
        const auto across = [](QLineEdit* edit, double factor) {
            const TSIConversion c = ConvertSIValue(ToUtf8(edit->text()));
            if (c.Ok) edit->setText(FromUtf8(FormatRoundTrip(c.Value * factor)));
        };
        across(editVout, behind ? 1 / u : u);
        across(editIout, behind ? u : 1 / u);
        name(behind);
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted) return false;
    target.Vout = editVout->text();
    target.Iout = editIout->text();
    target.Secondary = secondary->isChecked();
    return true;
}

}  // namespace

void TForm1::SetUpBackground() {
    TimerProgress = new QTimer(this);
    TimerProgress->setInterval(100);
    connect(TimerProgress, &QTimer::timeout, this, [this] {
        if (!Job) return;
        const auto total = static_cast<int>(Job->Total.load());
        QProgressBar* bar = Job->Kind == TBackgroundJob::Map ? ShowPage->ProgressMap : ShowPage->ProgressBackground;
        if (total > 0) {
            bar->setRange(0, total);
            bar->setValue(static_cast<int>(Job->Done.load()));
        }
    });
    AskSolveTarget = [this](TSolveTarget& target) { return AskTarget(this, target, UValue); };
}

// Red where a text does not convert; the view itself names the problem.
void TForm1::MarkGainEntries() {
    const TGainEntries entries = ReadGainEntries(CurrentSettings());
    for (auto [edit, key] : {std::pair{ShowPage->EditGainFMin, "Gain.FMin"},
                             std::pair{ShowPage->EditGainFMax, "Gain.FMax"},
                             std::pair{ShowPage->EditGainPoints, "Gain.Points"}}) {
        bool failed = false;
        for (const std::string& k : entries.Failed) failed = failed || k == key;
        MarkEntry(edit, !failed);
    }
}

bool TForm1::BackgroundRunning() const { return Job != nullptr; }
bool TForm1::GainRunning() const { return Job != nullptr && Job->Kind == TBackgroundJob::Gain; }
bool TForm1::MapRunning() const { return Job != nullptr && Job->Kind == TBackgroundJob::Map; }

void TForm1::CancelBackground() {
    if (!Job) return;
    const std::shared_ptr<TBackgroundJob> job = Job;
    job->Cancel = true;
    job->Wait();
    BackgroundFinished(job);
}

void TForm1::WaitForBackground() {
    if (!Job) return;
    const std::shared_ptr<TBackgroundJob> job = Job;
    job->Wait();
    BackgroundFinished(job);
}

void TForm1::StartBackground(std::shared_ptr<TBackgroundJob> job) {
    CancelBackground();
    ShowPage->ButtonRunGain->hide();
    ShowPage->ButtonRunMap->hide();
    Job = job;
    // The map's progress in its own row, the others' in the gain row.
    const bool map = job->Kind == TBackgroundJob::Map;
    QProgressBar* bar = map ? ShowPage->ProgressMap : ShowPage->ProgressBackground;
    bar->setRange(0, job->Kind == TBackgroundJob::Solve ? 0 : 1);  // a solve has no count
    bar->setValue(0);
    bar->show();
    (map ? ShowPage->ButtonCancelMap : ShowPage->ButtonCancel)->show();
    if (ButtonSolve != nullptr) ButtonSolve->setEnabled(false);
    TimerProgress->start();
    TWorkerJob::Start(
        job, this,
        [job = job.get()] {
            const TProgress progress = [job](int done, int total) {
                job->Done = done;
                job->Total = total;
            };
            if (job->Kind == TBackgroundJob::Gain)
                job->Family = GainFamily(job->Parameters, job->Request, 0, &job->Cancel, progress);
            else if (job->Kind == TBackgroundJob::Map)
                job->OperatingMap = ::OperatingMap(job->Parameters, job->MapRequest, 0, &job->Cancel,
                                                   [job](std::int64_t done, std::int64_t all) {
                                                       job->Done = done;
                                                       job->Total = all;
                                                   });
            else
                job->Solution = ::SolveTon(job->Parameters, job->Vout, job->Iout, job->Request.FMin,
                                           job->Request.FMax, 0, &job->Cancel);
        },
        [this](const std::shared_ptr<TWorkerJob>& finished) {
            BackgroundFinished(std::static_pointer_cast<TBackgroundJob>(finished));
        });
}

void TForm1::BackgroundFinished(const std::shared_ptr<TBackgroundJob>& job) {
    if (job != Job) return;
    Job.reset();
    TimerProgress->stop();
    ShowPage->ProgressBackground->hide();
    ShowPage->ButtonCancel->hide();
    ShowPage->ProgressMap->hide();
    ShowPage->ButtonCancelMap->hide();
    if (ButtonSolve != nullptr) ButtonSolve->setEnabled(true);
    if (job->Kind == TBackgroundJob::Map) {
        if (job->OperatingMap.Cancelled) {
            ShowLine(ShownMapData ? "Operating map cancelled: the plot keeps the map shown before (\"run\" computes "
                                    "the map of these entries)"
                                  : "Operating map cancelled: the plot shows no map of these entries (\"run\" "
                                    "computes it)",
                     TLineKind::Info);
            if (ShownMapData)
                ShowMapRatings(*ShownMapData,
                               "Worst cases of the map shown before, not of these entries (its run "
                               "was cancelled).");
            else
                RatingsPage->ShowNote("The operating map was cancelled: no worst cases.");
            ShowPage->ButtonRunMap->setVisible(ShowPage->RadioButtonMap->isChecked());
            return;
        }
        ShowOperatingMap(std::move(job->OperatingMap));
    } else if (job->Kind == TBackgroundJob::Gain) {
        if (job->Family.Cancelled) {
            ShowLine("Gain curves cancelled: the plot shows no curves of these entries (\"run\" computes them)",
                     TLineKind::Info);
            ShowPage->ButtonRunGain->setVisible(ShowPage->RadioButtonGain->isChecked());
            return;
        }
        ShowGainFamily(job->Family);
    } else {
        ShowSolution(*job);
    }
}

// The gain view: the plot made ready at once, the curves computed on worker
// threads and drawn when they are done.
void TForm1::StartGain(const TViewRequest& request, const void* sender) {
    CancelBackground();
    ShownGainFamily.reset();
    const TSettings settings = CurrentSettings();
    const TGainEntries entries = ReadGainEntries(settings);
    std::string problems = ViewProblem(request, settings, Calc.Design);
    for (const std::string& p : entries.Problems) problems += (problems.empty() ? "" : "; ") + p;
    // With the output voltage given, the loads follow from the steady state
    // at that voltage, computed afresh: the same entries give the same curves.
    std::string loadError;
    const double fullLoad = problems.empty() ? GainFullLoad(request, Calc, loadError) : NAN;
    // With the current given, the curves hold one output voltage per
    // frequency: the steady view's single figure would not belong to them.
    if (request.CalcI) {
        for (QLineEdit* computed : {ElementsPage->EditVout, ElementsPage->EditVoutU}) computed->clear();
        Timer1->stop();  // clearing is no change of the user's
    }
    if (problems.empty() && !request.CalcI) {
        if (std::isnan(fullLoad)) {
            problems = "No load for the gain curves: " + loadError;
        } else {
            ShowComputed(ElementsPage->EditIout, fullLoad);
            ShowComputed(ElementsPage->EditIoutU, fullLoad * UValue);
            Timer1->stop();  // a computed figure is no change of the user's
        }
    }
    RunView(request, SweepLines, Calc);
    PlotWidget->Graph().Redraw(sender);
    ShowPage->LabelResonances->clear();
    if (!problems.empty()) {
        ShowLine(FromUtf8(problems), TLineKind::Error);
        return;
    }
    ShowLine("computing the gain curves \u2026", TLineKind::Info);
    auto job = std::make_shared<TBackgroundJob>();
    job->Kind = TBackgroundJob::Gain;
    job->Parameters = Calc.Design;
    job->Request = entries.Request;
    job->Request.Loads = GainLoads(fullLoad);
    StartBackground(job);
}

// The map view: its request read as the batch tool reads it (the same
// numbers to the last bit), the plot made ready at once, the map computed on
// worker threads and drawn when it is done. The map shown stays while the
// next one is computed.
void TForm1::StartMap(const TViewRequest& request, const void* sender) {
    CancelBackground();
    PlotShowsEntries = false;
    const TSettings settings = CurrentSettings();
    const TGainEntries gain = ReadGainEntries(settings);
    std::string problems;
    for (const std::string& p : gain.Problems) problems += (problems.empty() ? "" : "; ") + p;
    // The empty entries stand for the entries' own output and load, which
    // the steady state at their load (or voltage) gives; the Elements page
    // shows that figure as the steady view would.
    const TMapNominal nominal = MapNominal(request, Calc);
    ShowMapNominal(nominal);
    const double figure = request.CalcI ? nominal.Vout : nominal.Iout;
    QLineEdit* primary = request.CalcI ? ElementsPage->EditVout : ElementsPage->EditIout;
    QLineEdit* secondary = request.CalcI ? ElementsPage->EditVoutU : ElementsPage->EditIoutU;
    if (std::isnan(figure)) {
        primary->clear();
        secondary->clear();
    } else {
        ShowComputed(primary, figure);
        ShowComputed(secondary, request.CalcI ? figure / UValue : figure * UValue);
        if (request.CalcI) VoutValue = figure;
    }
    Timer1->stop();  // a computed figure is no change of the user's
    TMapEntries entries = ReadMapEntries(settings, gain.Request, nominal);
    MarkMapEntries(entries);
    for (const std::string& p : entries.Problems) problems += (problems.empty() ? "" : "; ") + p;
    // With the output capacitor and a compensator, each point rates its loop.
    if (problems.empty()) {
        const TLoad load = LoopLoad(request, Calc.Design);
        problems = MapLoopOf(settings, Calc.Design, load, entries.Request);
    }

    RunView(request, SweepLines, Calc);
    if (ShownMapData) ShowMap(*ShownMapData, ShowPage->ComboMapFigure->currentIndex(), SweepLines);
    ShowPage->ShowMapLegend(SweepLines);
    PlotWidget->Graph().Redraw(sender);
    MenuSpice->setEnabled(false);
    if (!problems.empty()) {
        RatingsPage->ShowNote("No operating map: " + FromUtf8(problems));
        ShowLine(FromUtf8(problems), TLineKind::Error);
        return;
    }
    if (!ShownMapData) RatingsPage->ShowNote(QString::fromUtf8("The operating map is being computed \u2026"));
    ShowLine(QString::fromUtf8("computing the operating map \u2026"), TLineKind::Info);
    auto job = std::make_shared<TBackgroundJob>();
    job->Kind = TBackgroundJob::Map;
    job->Parameters = Calc.Design;
    job->MapRequest = entries.Request;
    StartBackground(job);
}

void TForm1::ShowGainFamily(const TGainFamily& family) {
    ShownGainFamily = std::make_unique<TGainFamily>(family);
    const bool secondary = !ElementsPage->CheckBoxTransform->isChecked();
    const TViewResult result = ShowGain(family, SweepLines, secondary);
    TGraph2D& plot = PlotWidget->Graph();
    if (ShowPage->CheckBoxAutoView->isChecked()) {
        AutoZoom(plot, result, this);
    } else {
        MatchGainAxis(plot, result.GainScale);
        plot.Redraw(this);
    }
    ShowPage->LabelResonances->setText(
        FromUtf8("f_r1 = " + TGraph2D::FormatSI(family.SeriesResonance, 4) + "Hz,  f_r2 = " +
                 TGraph2D::FormatSI(family.MagnetisingResonance, 4) + "Hz;  right axis: " +
                 (secondary ? "Vout (secondary)" : "V'out") + ";  left axis: gain M = V'out / " +
                 TGraph2D::FormatSI(family.Parameters.Vin / 2, 4) + "V"));
    ShowPage->LabelResonances->adjustSize();
    const QString failed = FromUtf8(GainFailureText(family));
    ShowLine(failed, TLineKind::Info);
}

void TForm1::SolveTon() {
    // The entries' figures as a start, on the side the entries show.
    TSolveTarget target;
    target.Secondary = !ElementsPage->CheckBoxTransform->isChecked();
    target.Vout = (target.Secondary ? ElementsPage->EditVoutU : ElementsPage->EditVout)->text();
    target.Iout = (target.Secondary ? ElementsPage->EditIoutU : ElementsPage->EditIout)->text();
    if (!AskSolveTarget(target)) return;
    const TSIConversion v = ConvertSIValue(ToUtf8(target.Vout)), i = ConvertSIValue(ToUtf8(target.Iout));
    const QString vName = target.Secondary ? "Vout" : "V'out", iName = target.Secondary ? "Iout" : "I'out";
    QString problem;
    if (InputError) problem = "the entries have errors (see the red entries)";
    else if (!v.Ok) problem = vName + " \"" + FromUtf8(EscapedForMessage(ToUtf8(target.Vout))) + "\" " + FromUtf8(SIFailureText(v.Failure));
    else if (!i.Ok) problem = iName + " \"" + FromUtf8(EscapedForMessage(ToUtf8(target.Iout))) + "\" " + FromUtf8(SIFailureText(i.Failure));
    else if (!(v.Value > 0) || !(i.Value >= 0)) problem = vName + " must be greater than 0 and " + iName + " at least 0";
    const TGainEntries entries = ReadGainEntries(CurrentSettings());
    if (problem.isEmpty() && !entries.Problems.empty()) problem = FromUtf8(entries.Problems.front());
    if (!problem.isEmpty()) {
        LabelSolve->setText("solve Ton: " + problem);
        LabelSolve->adjustSize();
        return;
    }
    auto job = std::make_shared<TBackgroundJob>();
    job->Kind = TBackgroundJob::Solve;
    job->Parameters = Calc.Design;
    job->Request = entries.Request;
    // The engine's side: primary-referred through ü.
    job->Vout = target.Secondary ? v.Value * UValue : v.Value;
    job->Iout = target.Secondary ? i.Value / UValue : i.Value;
    job->Target = target;
    LabelSolve->setText(QString::fromUtf8("solving \u2026"));
    LabelSolve->adjustSize();
    StartBackground(job);
}

// A found on-time goes into its entry with the target, and the views run
// on it; otherwise the label says why there is none.
void TForm1::ShowSolution(const TBackgroundJob& job) {
    const TTonSolution& s = job.Solution;
    if (!s.Found) {
        LabelSolve->setText(FromUtf8(s.Error));
        LabelSolve->adjustSize();
        return;
    }
    const bool secondaryShown = !ElementsPage->CheckBoxTransform->isChecked();
    const bool typedThere = job.Target.Secondary == secondaryShown;
    // The given load into the entry that shows it: as typed where the target
    // was typed on the side the entries show, else carried across with ü.
    const auto put = [&](QLineEdit* primary, QLineEdit* secondary, const QString& typed, double value, double factor) {
        QLineEdit* edit = secondaryShown ? secondary : primary;
        if (typedThere) edit->setText(typed);
        else edit->setText(FromUtf8(FormatRoundTrip(secondaryShown ? value * factor : value)));
    };
    // Its digits kept, seven of them shown: the entry is narrow.
    ShowComputed(EditTon, s.Ton, 7);
    if (ElementsPage->RadioButton1->isChecked())
        put(ElementsPage->EditIout, ElementsPage->EditIoutU, job.Target.Iout, job.Iout, UValue);
    else
        put(ElementsPage->EditVout, ElementsPage->EditVoutU, job.Target.Vout, job.Vout, 1 / UValue);
    const auto si = [](double value, const char* unit) { return TGraph2D::FormatSI(value, 6) + unit; };
    std::string gives = "V'out = " + si(job.Vout, "V") + " at I'out = " + si(job.Iout, "A");
    if (job.Target.Secondary)
        gives = "Vout = " + si(job.Vout / UValue, "V") + " at Iout = " + si(job.Iout * UValue, "A") + " (" + gives + ")";
    LabelSolve->setText(FromUtf8("Ton = " + TGraph2D::FormatSI(s.Ton, 6) + "s (f = " +
                                 TGraph2D::FormatSI(s.Frequency, 6) + "Hz) gives " + gives));
    LabelSolve->adjustSize();
    SetValues(ButtonSolve);
}
