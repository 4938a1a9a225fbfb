/*
 * Lays out the start-up view's entries, turns their texts into a run request and shows a finished
 * run's figures. The constructor builds the controls once at fixed positions and passes edits and
 * switches to the owner through callbacks. ReadStartUpEntries goes the other way, from texts to a
 * TViewRequest, and stops at the first entry that does not convert. The results line has its full
 * text in the tooltip of LabelStartUp: ShowResult writes it there, and FitStartUpLine cuts the
 * visible text from it. Showing or hiding rows, or changing the line, therefore ends in
 * FitStartUpLine, which also resizes the widget through Span.
 */
#include "window/StartUpControls.h"

#include <algorithm>
#include <utility>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "core/Requests.h"
#include "core/SIValue.h"
#include "core/Views.h"
#include "window/FormParts.h"

namespace {

// The envelope's lines as the plot draws them.
// (v_out only where the output is the capacitor's.)
QString EnvelopeLegendHtml(bool vout = false, bool hard = false) {
    const QString black = ToQColor(clBlack).name(), blue = ToQColor(clBlue).name(),
                  green = ToQColor(EnvelopeChargeColor).name(), orange = ToQColor(EnvelopeVoutColor).name();
    // The markers are numbered by colour, not by line: %3 stands in both v_Cres lines, so one blue
    // argument fills the solid maximum and the dashed minimum.
    return QString("<font color='%1'>━━━</font>&nbsp;&nbsp;|i<sub>1</sub>| peak per period<br>"
                   "<font color='%2'>━━━</font>&nbsp;&nbsp;Q<sub>out</sub> / T: charge per period<br>"
                   "<font color='%3'>━━━</font>&nbsp;&nbsp;v<sub>Cres</sub> max<br>"
                   "<font color='%3'>┄┄┄</font>&nbsp;&nbsp;v<sub>Cres</sub> min<br>")
               .arg(black, green, blue) +
           (vout ? QString("<font color='%1'>━━━</font>&nbsp;&nbsp;v'<sub>out</sub> at each period's end<br>")
                       .arg(orange)
                 : QString()) +
           (hard ? QString("<font color='%1'>━━━</font>&nbsp;&nbsp;hard turn-on in the period<br>")
                       .arg(ToQColor(EnvelopeHardColor).name())
                 : QString()) +
           "horizontal: period from switching on";
}

// The output's answer to the start and each step (secondary side).
std::string Responses(const TStartUpRun& run) {
    // Each piece begins with its own separator, so the result can be appended to the tooltip as it
    // is, and a run without responses adds nothing.
    std::string text;
    // A ratio that is not positive is replaced by 1, so ResponseText gets a usable ratio in every
    // case.
    const double u = run.Last.Design.U > 0 ? run.Last.Design.U : 1;
    for (const TOutputResponse& r : run.Responses) text += ";  V_out " + ResponseText(r, u);
    return text;
}

}  // namespace

// Builds the controls from left to right. OtherLegend is not set here: the owner has to set it
// before the first FitStartUpLine, which reads its width while the envelope's legend is hidden.
TStartUpControls::TStartUpControls(std::function<void()> changed, std::function<void(QObject* sender)> rerun,
                                   std::function<void(bool last)> lastPeriod, QWidget* page, int top)
    : QWidget(page) {
    setObjectName("StartUpControls");
    move(0, top);  // from the page's left edge: its x are the page's
    // The callback is moved into the row, so `changed` is spent from here on; later code takes it
    // from row.Changed.
    TControlRow row{this, 0, std::move(changed), EditColor};
    // A reference, not a copy: the widgets placed by hand and those made through the row share one
    // running position. With a copy they would overlap.
    int& x = row.X;
    const auto label = [&row](const char* name, const QString& caption) { return row.Label(name, caption); };
    const auto edit = [&row](const char* name, const QString& text, int width) { return row.Edit(name, text, width); };
    RadioButtonStartUp = new QRadioButton("Start-up over", this);
    RadioButtonStartUp->setObjectName("RadioButtonStartUp");
    RadioButtonStartUp->setToolTip("The converter switched on from rest into V'out and run period after period: "
                                   "the envelope, the period from which it has settled and the last period");
    RadioButtonStartUp->adjustSize();
    RadioButtonStartUp->move(x, 2);
    x += RadioButtonStartUp->width() + 4;
    EditStartUpPeriods = edit("EditStartUpPeriods", QString::number(DefaultStartUpPeriods), 60);
    EditStartUpPeriods->setToolTip(FromUtf8(RangeText(TQuantity::StartUpPeriods) + " periods"));
    label("LabelStartUpPeriods", "periods");
    x += 20;
    CheckBoxSoftStart = new QCheckBox("soft start from Ton =", this);
    CheckBoxSoftStart->setObjectName("CheckBoxSoftStart");
    CheckBoxSoftStart->setToolTip("The on-time rises linearly from this value in the first period to Ton in the "
                                  "period after the rise, the dead time kept");
    CheckBoxSoftStart->adjustSize();
    // Centres the box in a band of EditHeight - 4 pixels that starts at y = 2; a box 6 px lower
    // than the band starts at y = 5.
    CheckBoxSoftStart->move(x, 2 + (EditHeight - 4 - CheckBoxSoftStart->height()) / 2);
    x += CheckBoxSoftStart->width() + 4;
    EditSoftTon = edit("EditSoftTon", "1u", 60);
    label("LabelSoftTon", "s  over");
    EditSoftPeriods = edit("EditSoftPeriods", "50", 50);
    label("LabelSoftPeriods", "periods");
    // A new check box is off and sends no toggled signal for that state, so its two entries are
    // disabled by hand to match it.
    for (QLineEdit* e : {EditSoftTon, EditSoftPeriods}) e->setEnabled(false);
    // The entries follow the box in any view, but a rerun is asked for only while the start-up
    // view is chosen. The callback is captured by copy because the constructor's parameter is gone
    // when the signal arrives.
    connect(CheckBoxSoftStart, &QCheckBox::toggled, this, [this, rerun](bool on) {
        EditSoftTon->setEnabled(on);
        EditSoftPeriods->setEnabled(on);
        if (RadioButtonStartUp->isChecked()) rerun(CheckBoxSoftStart);
    });

    CheckBoxLastPeriod = new QCheckBox("last period's waveforms", this);
    CheckBoxLastPeriod->setObjectName("CheckBoxLastPeriod");
    CheckBoxLastPeriod->setToolTip("The plot shows the last period's waveforms instead of the envelope");
    CheckBoxLastPeriod->adjustSize();
    CheckBoxLastPeriod->hide();
    LabelStartUp = new QLabel(this);
    LabelStartUp->setObjectName("LabelStartUp");
    LabelStartUp->setTextInteractionFlags(Qt::TextSelectableByMouse);
    LabelStartUp->hide();
    // The legend is a child of the page, not of this widget: it stands outside these rows and
    // would be clipped by them. Span does not count it for the same reason.
    ImageEnvelope = new QLabel(EnvelopeLegendHtml(), page);
    ImageEnvelope->setObjectName("ImageEnvelope");
    ImageEnvelope->setAutoFillBackground(true);
    ImageEnvelope->adjustSize();
    ImageEnvelope->hide();
    // The steps' row, under the results' row.
    StepsRow = new QWidget(this);
    // A widget of its own, so that one call shows, hides or moves the whole row; the positions
    // inside it start again from 0.
    StepsRow->setObjectName("StartUpStepsRow");
    {
        TControlRow steps{StepsRow, 0, row.Changed, EditColor};
        // The same indent as the last period's box gets in ShowResultsRow, so the two lower rows
        // line up.
        steps.X = 40;
        steps.Label("LabelLoadStep", "load step at");
        EditLoadStep = steps.Edit("EditLoadStep", "", 96);
        EditLoadStep->setPlaceholderText("period:value");
        EditLoadStep->setToolTip("With the output capacitor Cout and the current given: from this period on the "
                                 "load is the value, the resistor's \u03A9 where Rload is set, else I'out in A "
                                 "(e.g. 800:20); empty: no step");
        steps.X += 12;
        steps.Label("LabelVinStep", "Vin step at");
        EditVinStep = steps.Edit("EditVinStep", "", 96);
        EditVinStep->setPlaceholderText("period:value");
        EditVinStep->setToolTip("From this period on the input voltage is the value in V (e.g. 1500:360); "
                                "empty: no step");
        steps.X += 12;
        steps.Label("LabelStartVout", "V'out at switching on");
        EditStartVout = steps.Edit("EditStartVout", "", 56);
        EditStartVout->setPlaceholderText("0");
        EditStartVout->setToolTip("With the output capacitor Cout: its voltage (primary-referred) when the "
                                  "converter switches on; empty: 0 V, an empty output");
        steps.Label("LabelStartVoutUnit", "V");
        steps.X += 16;
        CheckBoxLoopClosed = new QCheckBox("closed loop, reference over", StepsRow);
        CheckBoxLoopClosed->setObjectName("CheckBoxLoopClosed");
        CheckBoxLoopClosed->setToolTip(
            "With the output capacitor Cout: the compensator of the frequency response's row sets each "
            "period's on-time (within the gain row's f min .. f max) from the mean output's error against the "
            "steady state's V'out, the reference rising from 0 over the periods given (0: at once)");
        CheckBoxLoopClosed->adjustSize();
        CheckBoxLoopClosed->move(steps.X, 2 + (EditHeight - 4 - CheckBoxLoopClosed->height()) / 2);
        steps.X += CheckBoxLoopClosed->width() + 4;
        // The signal brings a bool that `changed` does not take, hence the wrapper. Unlike the
        // soft start's box, this one goes the way of an edited entry and not through `rerun`.
        connect(CheckBoxLoopClosed, &QCheckBox::toggled, this, [changed = row.Changed] { changed(); });
        EditLoopRamp = steps.Edit("EditLoopRamp", FromUtf8(TSettings::WindowInitial().LoopRamp), 50);
        steps.Label("LabelLoopRamp", "periods");
        // No layout manages this row, so it does not grow with its children; without the resize
        // they would be clipped.
        StepsRow->resize(steps.X, EditHeight);
    }
    StepsRow->hide();
    connect(CheckBoxLastPeriod, &QCheckBox::toggled, this, [this, lastPeriod](bool last) {
        if (RadioButtonStartUp->isChecked()) lastPeriod(last);
    });
    // Gives the widget its first size. childrenRect() leaves hidden children out, so only the top
    // row counts here. Its bottom() is the last pixel inside, hence the + 1 in Span: a rectangle
    // from y = 0 with height 30 has bottom 29.
    Span();
}

// As wide as the page, as deep as the rows shown: the page's rows below
// are not covered.
void TStartUpControls::Span() { resize(parentWidget()->width(), childrenRect().bottom() + 1); }

// The request's start-up fields are set to defined values before the first check, because a caller
// may ignore the result, as TForm1::CurrentRequest does. The checks run in order: periods, then
// steps and start voltage, then the soft start.
bool TStartUpControls::ReadStartUpEntries(TViewRequest& request, std::string& problem) const {
    const TIntConversion periods = ConvertIntValue(ToUtf8(EditStartUpPeriods->text()));
    request.StartUpPeriods = periods.Ok ? periods.Value : 0;
    request.SoftStart = {};
    request.LastPeriodShown = CheckBoxLastPeriod->isChecked();
    request.Steps = {};
    request.StartVout = 0;
    if (!periods.Ok) {
        problem = "start-up periods \"" + EscapedForMessage(ToUtf8(EditStartUpPeriods->text())) +
                  "\" is not a whole number";
        return false;
    }
    // Assigned on success too, so a message left in `problem` by the caller is cleared here.
    problem = ReadRunSteps(ToUtf8(EditLoadStep->text()), ToUtf8(EditVinStep->text()), ToUtf8(EditStartVout->text()),
                           request.Steps, request.StartVout);
    if (!problem.empty()) return false;
    // With the box off its two entries are not converted: text left in a disabled entry cannot
    // refuse the run, and SoftStart stays as it was reset above.
    if (!CheckBoxSoftStart->isChecked()) return true;
    const TSIConversion ton = ConvertSIValue(ToUtf8(EditSoftTon->text()));
    const TIntConversion soft = ConvertIntValue(ToUtf8(EditSoftPeriods->text()));
    if (!ton.Ok) {
        problem = "soft start Ton \"" + EscapedForMessage(ToUtf8(EditSoftTon->text())) + "\" " +
                  SIFailureText(ton.Failure);
        return false;
    }
    if (!soft.Ok) {
        problem = "soft start periods \"" + EscapedForMessage(ToUtf8(EditSoftPeriods->text())) +
                  "\" is not a whole number";
        return false;
    }
    // Reached with both entries converted, so SoftStart is filled as a pair or not at all; the
    // constructor's texts give an on-time of 1u and 50 periods.
    request.SoftStart = {ton.Value, soft.Value};
    return true;
}

// The rows are placed from the radio button's y of 2 with Row = 28: the results at 30, the steps
// at 58. Visibility has to be set before FitStartUpLine, as the height found there leaves hidden
// rows out.
void TStartUpControls::ShowResultsRow(bool shown) {
    CheckBoxLastPeriod->setVisible(shown);
    LabelStartUp->setVisible(shown);
    StepsRow->setVisible(shown);
    StepsRow->move(0, RadioButtonStartUp->y() + 2 * Row);
    CheckBoxLastPeriod->move(40, RadioButtonStartUp->y() + Row);
    LabelStartUp->move(CheckBoxLastPeriod->x() + CheckBoxLastPeriod->width() + 16,
                       CheckBoxLastPeriod->y() + (CheckBoxLastPeriod->height() - LabelStartUp->height()) / 2);
    FitStartUpLine();
}

// The legend is set first because its lines depend on the run and so may its width, which
// FitStartUpLine subtracts from the room for the results line.
void TStartUpControls::ShowResult(const TStartUpRun& run) {
    ImageEnvelope->setText(EnvelopeLegendHtml(run.OutputFilter, HardPeriods(run).Count > 0));
    ImageEnvelope->adjustSize();
    const TStartUpExtremes e = StartUpExtremes(run);
    const auto si = [](double v, const char* unit) { return TGraph2D::FormatSI(v, 4) + unit; };
    // A negative Settled means that the run did not settle. The text goes into the tooltip only;
    // the call below derives the visible text from it.
    LabelStartUp->setToolTip(FromUtf8(
        (run.Settled >= 0 ? "settled from " + SettledText(run) : "not settled within the run") +
        ";  largest |i_1| peak " + si(e.I1Peak, "A") + " (period " + std::to_string(e.I1PeakPeriod) +
        ");  v_Cres " + si(e.VCresMin, "V") + " .. " + si(e.VCresMax, "V") + Responses(run)));
    FitStartUpLine();
}

// Both texts have to go: with the tooltip left, the next FitStartUpLine would bring the old result
// back.
void TStartUpControls::ClearResult() {
    LabelStartUp->clear();
    LabelStartUp->setToolTip(QString());
}

// The results line ends before the legend in the page's top right: on a
// narrow page it is cut with an ellipsis, whole in its tooltip.
void TStartUpControls::FitStartUpLine() {
    const QString full = LabelStartUp->toolTip();
    // isHidden() tells whether the legend itself was hidden, also while the whole page is out of
    // sight behind another tab; isVisible() would be false there and pick the wrong legend.
    const QWidget* legend = !ImageEnvelope->isHidden() ? ImageEnvelope : OtherLegend;
    // From the page's width: a page not shown yet has had no resize event
    // to put the legend in its place.
    const int room = parentWidget()->width() - 8 - legend->width() - 12 - LabelStartUp->x();
    // On a page 1200 px wide with a legend of 250 and the label at x = 240, the room is 1200 - 8 -
    // 250 - 12 - 240 = 690 px. The lower limit of 40 covers a page so narrow that the room turns
    // negative.
    LabelStartUp->setText(LabelStartUp->fontMetrics().elidedText(full, Qt::ElideRight, std::max(room, 40)));
    LabelStartUp->adjustSize();
    Span();
}
