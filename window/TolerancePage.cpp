/*
 * Runs a tolerance analysis of the window's design off the GUI thread and shows its histograms,
 * summary table and yield. Start collects the request from the Design callback and the page's
 * entries, checks it and hands a TRun to a worker. Job holds that run until Ended takes it back,
 * and Shown holds the last run that was not cancelled, which the histograms and table are drawn
 * from. Normal completion, Cancel and WaitForRun meet in Ended, which acts once per run. A refused
 * start and an ended run both emit Finished.
 */
#include "window/TolerancePage.h"


#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QSplitter>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "numeric/numberformat.h"
#include "plot/qt/TextPainter.h"
#include "window/WorkerJob.h"
#include "picture/PlotPicture.h"

// One analysis with its input and output together. The GUI thread fills Request before the start,
// the worker writes Result, and the page reads Result once the run has ended, so neither needs a
// lock.
struct TTolerancePage::TRun : TWorkerJob {
    TToleranceRequest Request;
    TToleranceResult Result;
};

namespace {

// A figure as the entries show it; a ratio plain (0.98586, not 985.86m),
// the efficiency in percent.
QString Number(double v, const std::string& figure) {
    // The efficiency is stored as a fraction: 0.95 is shown as 95 %.
    if (figure == "Efficiency") return QString::fromStdString(FormatGeneral(100 * v, 5) + " %");
    const std::string unit = FigureUnit(figure);
    if (unit.empty()) return QString::fromStdString(FormatGeneral(v, 5));
    return QString::fromStdString(TGraph2D::FormatSI(v, 5) + unit);
}

}  // namespace

// Builds the page from top to bottom: a row of entries, the note, then histograms and table side
// by side. Cancel button and progress bar start hidden and are shown while a run is going.
TTolerancePage::TTolerancePage(QWidget* parent) : QWidget(parent) {
    auto* entries = new QHBoxLayout;
    const auto label = [&](const char* text) {
        auto* l = new QLabel(text, this);
        entries->addWidget(l);
        return l;
    };
    label("tolerances");
    EditTolerances = new QLineEdit("Cres=5%,Ls1=10%", this);
    EditTolerances->setObjectName("EditTolerances");
    EditTolerances->setToolTip(
        QString::fromUtf8("each part with its tolerance: " + TolerancePartNames() + ", e.g. Cres=5%,Ls1=10%"));
    EditTolerances->setMinimumWidth(140);
    entries->addWidget(EditTolerances, 2);
    ComboDistribution = new QComboBox(this);
    ComboDistribution->setObjectName("ComboDistribution");
    ComboDistribution->addItems({"uniform", "normal (3σ)"});
    entries->addWidget(ComboDistribution);
    label("units");
    SpinSamples = new QSpinBox(this);
    SpinSamples->setObjectName("SpinSamples");
    SpinSamples->setRange(1, 1'000'000);
    SpinSamples->setValue(1000);
    entries->addWidget(SpinSamples);
    label("seed");
    SpinSeed = new QSpinBox(this);
    SpinSeed->setObjectName("SpinSeed");
    // The spin box holds an int, so the upper end has to stay below 2,147,483,647.
    SpinSeed->setRange(0, 2'000'000'000);
    SpinSeed->setValue(1);
    entries->addWidget(SpinSeed);
    label("limits");
    EditLimits = new QLineEdit(this);
    EditLimits->setObjectName("EditLimits");
    EditLimits->setPlaceholderText("Vout=180:200,IOffMax=:1,Soft=1:");
    EditLimits->setToolTip("accepted ranges of figures for the yield, either end open");
    EditLimits->setMinimumWidth(140);
    entries->addWidget(EditLimits, 2);
    ButtonRun = new QPushButton("run", this);
    ButtonRun->setObjectName("ButtonRunTolerance");
    entries->addWidget(ButtonRun);
    ButtonCancel = new QPushButton("cancel", this);
    ButtonCancel->setObjectName("ButtonCancelTolerance");
    ButtonCancel->hide();
    entries->addWidget(ButtonCancel);
    Progress = new QProgressBar(this);
    Progress->setObjectName("ProgressTolerance");
    Progress->setMaximumWidth(160);
    Progress->hide();
    entries->addWidget(Progress);

    Note = new QLabel("The steady state of the design on the Elements page, many times, each part drawn within its "
                      "tolerance.", this);
    Note->setObjectName("LabelToleranceNote");
    Note->setWordWrap(true);
    Note->setTextInteractionFlags(Qt::TextSelectableByMouse);

    Histograms = new QLabel(this);
    Histograms->setObjectName("ImageHistograms");
    Histograms->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Histograms->setMinimumSize(200, 120);
    Histograms->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);  // the pixmap follows the label, not back
    Summary = new QTableWidget(0, 7, this);
    Summary->setObjectName("TableToleranceSummary");
    Summary->setHorizontalHeaderLabels({"figure", "min", "0.1 %", "median", "99.9 %", "max", "mean"});
    Summary->verticalHeader()->hide();
    Summary->verticalHeader()->setDefaultSectionSize(Summary->fontMetrics().height() + 8);
    Summary->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The label is a plain QLabel, so the page watches its resize events from outside to redraw
    // the histograms at the new size.
    Histograms->installEventFilter(this);
    // The table takes the width its columns need; the histograms the rest
    // (the divider moves either way).
    auto* results = new QSplitter(Qt::Horizontal, this);
    results->setObjectName("SplitterToleranceResults");
    results->setChildrenCollapsible(false);
    results->addWidget(Histograms);
    results->addWidget(Summary);
    results->setStretchFactor(0, 1);
    results->setStretchFactor(1, 1);

    auto* page = new QVBoxLayout(this);
    page->addLayout(entries);
    page->addWidget(Note);
    page->addWidget(results, 1);

    Timer = new QTimer(this);
    Timer->setInterval(100);
    // The bar polls the worker's counter ten times a second: widgets may be touched on the GUI
    // thread only, so the worker just stores its count. The timer runs from Start to Ended.
    connect(Timer, &QTimer::timeout, this, [this] {
        if (Job) Progress->setValue(static_cast<int>(Job->Done.load()));
    });
    connect(ButtonRun, &QPushButton::clicked, this, &TTolerancePage::Start);
    connect(ButtonCancel, &QPushButton::clicked, this, &TTolerancePage::Cancel);
}

TTolerancePage::~TTolerancePage() {
    // Only the flag is raised. Cancel() would also go through Ended, which changes widgets and
    // emits Finished in the middle of destruction.
    if (Job) Job->Cancel = true;
}

// Stays true until Ended has taken the run back, so also for the moment between the worker's end
// and its notice reaching the page.
bool TTolerancePage::Running() const { return Job != nullptr; }

// A run still going is cancelled first, and its Finished comes before anything of the new one. Job
// is set after all checks have passed, so a refused start leaves no run behind, and the results
// shown before stay.
void TTolerancePage::Start() {
    Cancel();
    const auto refuse = [this](const std::string& why) {
        Note->setText(QString::fromStdString("Nothing ran: " + why));
        Note->setStyleSheet("color: #C00000");
        emit Finished();
    };
    auto run = std::make_shared<TRun>();
    TToleranceRequest& r = run->Request;
    std::string error;
    // Without a callback, or when it fails without a reason, the error is still empty and the note
    // says "no design".
    if (!Design || !Design(r, error)) return refuse(error.empty() ? "no design" : error);
    if (!ParseTolerances(EditTolerances->text().toStdString(), r.Tolerances, error)) return refuse(error);
    // Blank limits are allowed: the list stays empty, and Show then leaves the yield out of the
    // note.
    if (!EditLimits->text().trimmed().isEmpty() && !ParseLimits(EditLimits->text().toStdString(), r.Limits, error))
        return refuse(error);
    // Relies on the order of the combo box's items: index 1 is the normal distribution.
    r.Distribution = ComboDistribution->currentIndex() == 1 ? TDistribution::Normal : TDistribution::Uniform;
    r.Samples = SpinSamples->value();
    r.Seed = static_cast<std::uint64_t>(SpinSeed->value());
    // Checked last, when the request is complete.
    if (const std::string problem = ToleranceProblem(r); !problem.empty()) return refuse(problem);

    // Has to be set before the worker starts: Ended ignores a run that is not the current Job, and
    // the result would be dropped.
    Job = run;
    Note->setStyleSheet("");
    Note->setText(QString("Running %1 units…").arg(r.Samples));
    Progress->setRange(0, static_cast<int>(r.Samples));
    Progress->setValue(0);
    Progress->show();
    ButtonCancel->show();
    ButtonRun->setEnabled(false);
    Timer->start();
    // The first function is the work and borrows the run by a raw pointer; the second gets the
    // ended run back as the base type, and the cast restores what was passed in.
    TWorkerJob::Start(
        run, this,
        [job = run.get()] {
            job->Result =
                ToleranceAnalysis(job->Request, 0, &job->Cancel, [job](std::int64_t done) { job->Done = done; });
        },
        [this](const std::shared_ptr<TWorkerJob>& ended) { Ended(std::static_pointer_cast<TRun>(ended)); });
}

// Blocks the calling thread until the worker has stopped, then finishes the run at once, without
// waiting for its notice. A notice that still arrives later is ignored by Ended.
void TTolerancePage::Cancel() {
    if (!Job) return;
    // A copy is needed: Ended takes its argument by reference and resets Job, so passing Job
    // itself would leave it reading a null pointer.
    const std::shared_ptr<TRun> run = Job;
    run->Cancel = true;
    run->Wait();
    Ended(run);
}

// As Cancel, but the flag is not raised, so the run goes to its end and its result is shown.
void TTolerancePage::WaitForRun() {
    if (!Job) return;
    const std::shared_ptr<TRun> run = Job;
    run->Wait();
    Ended(run);
}

void TTolerancePage::Ended(const std::shared_ptr<TRun>& run) {
    // Lets each run through once: after Cancel or WaitForRun, Job is empty or already a newer run,
    // and the late notice of the old one must not disturb it.
    if (run != Job) return;
    Job.reset();
    Timer->stop();
    Progress->hide();
    ButtonCancel->hide();
    ButtonRun->setEnabled(true);
    // The result decides, not the flag: a run that was complete before it noticed the flag is
    // shown like any other.
    if (run->Result.Cancelled) {
        Note->setStyleSheet("color: #C06000");
        Note->setText(Shown ? QString("Cancelled: the histograms and the table below are still those of the run before "
                                      "(%1 units, seed %2).")
                                  .arg(Shown->Request.Samples)
                                  .arg(Shown->Request.Seed)
                            : QString("Cancelled: nothing to show."));
    } else {
        // Set before Show, because DrawHistograms, called at its end, reads Shown and not the
        // argument.
        Shown = run;
        Show(*run);
    }
    // Emitted last, with Job empty and the buttons reset, so a handler sees Running() as false and
    // may start the next run.
    emit Finished();
}

// Writes the note, fills the table, divides the width between table and histograms, and draws the
// histograms last.
void TTolerancePage::Show(const TRun& run) {
    const TToleranceSummary& s = run.Result.Summary;
    QString note = QString("%1 units (%2), %3 with a steady state")
                       .arg(s.Samples)
                       .arg(DistributionName(run.Request.Distribution))
                       .arg(s.Found);
    if (!run.Result.Nominal.Ok())
        note += QString::fromStdString("; the nominal design has none: " + run.Result.Nominal.Message);
    if (!s.Limits.empty()) {
        note += QString("; %1 within the limits (yield %2 %)").arg(s.Within).arg(100 * s.Yield, 0, 'g', 4);
        for (const TLimitOutcome& l : s.Limits)
            note += QString::fromStdString("; " + l.Limit.Figure + ": ") + QString("%1 outside").arg(l.Outside);
    }
    // Orange as soon as one unit has no steady state, for example 999 found of 1000.
    Note->setStyleSheet(s.Found < s.Samples ? "color: #C06000" : "");
    Note->setText(note + ".");

    Summary->setRowCount(static_cast<int>(s.Figures.size()));
    for (int row = 0; row < static_cast<int>(s.Figures.size()); ++row) {
        const TFigureSummary& f = s.Figures[static_cast<std::size_t>(row)];
        // In the order of the headings after "figure": quantiles 0, 2 and 4 are the 0.1 %, median
        // and 99.9 % columns. Cell c goes to column c + 1, so the mean, cell 5, lands in column 6.
        const double cells[] = {f.Min, f.Quantiles[0], f.Quantiles[2], f.Quantiles[4], f.Max, f.Mean};
        Summary->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(f.Name)));
        for (int c = 0; c < 6; ++c) {
            // A figure with no values has no meaningful minimum or mean, so its cells show a dash.
            auto* item = new QTableWidgetItem(f.Count > 0 ? Number(cells[c], f.Name) : QString("–"));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            Summary->setItem(row, c + 1, item);
        }
    }
    Summary->resizeColumnsToContents();
    // The width that shows all columns without scrolling sideways: both frame edges, room for the
    // vertical scroll bar, and the columns as just fitted to their contents.
    int columns = Summary->frameWidth() * 2 + Summary->verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < Summary->columnCount(); ++c) columns += Summary->columnWidth(c);
    // Capped at half the page so that a wide table cannot squeeze the histograms out. On a page
    // and splitter 1000 px wide, columns of 420 give a minimum of 420 and a split of 580 to 420.
    Summary->setMinimumWidth(std::min(columns, width() / 2));
    if (auto* split = qobject_cast<QSplitter*>(Summary->parentWidget()))
        split->setSizes({std::max(split->width() - columns, 1), columns});
    // Called directly because the split may leave the label's size as it was, and then no resize
    // event would draw the new run.
    DrawHistograms();
}

// Four histograms, two to a row, filling the label.
void TTolerancePage::DrawHistograms() {
    if (!Shown) return;
    // The lower limits match the label's minimum size and keep the panels' sizes positive before
    // the page has been laid out.
    const int width = std::max(Histograms->width(), 200), height = std::max(Histograms->height(), 120);
    // Two rows share the height, and 24 px of each half are kept free of the panel: a label of 800
    // × 500 gives panels of 400 × 226.
    const int panelHeight = std::max(height / 2 - 24, 60);
    const THistogramPanels panels = HistogramPanels(Shown->Result.Samples, width / 2, panelHeight,
                                                    [] { return std::make_unique<TQtTextPainter>(); });
    Histograms->setPixmap(QPixmap::fromImage(PanelsImage(panels.Views(), panels.Titles)));
}

bool TTolerancePage::eventFilter(QObject* watched, QEvent* event) {
    // The event is passed on and not consumed, so the label still handles its own resize.
    if (watched == Histograms && event->type() == QEvent::Resize && Shown) DrawHistograms();
    return QWidget::eventFilter(watched, event);
}
